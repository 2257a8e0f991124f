// zv, the host program's about box with its resources: the product title, the logo and the
// window icon.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/win/layer.h"
#include "sorvex/lng.h"
#include "ubrel.h"

namespace ubrel {

namespace {

// Supplies the host's built-in resources and shows the about box made from them.
// RegisterHostResources registers the title string, the dialog template and two pictures computed
// pixel by pixel; WinMain calls it before it loads the window icon. ProductTitle reads the title
// back in the current interface language for the banners and the dialog. ShowAbout opens the
// dialog, whose procedure sets the title, centres the box and then puts AboutLogoProc in front to
// paint the logo.
constexpr uint32_t kTitleStringId = 501;

// Resources: the product title, the About box, its logo and the window icon.

const char kProductTitle[] = "PDP-11 Machine Emulator ";

// The About box's line that shows the product's title.
constexpr int kAboutTitleItem = 100;

const DialogTemplate& AboutTemplate()
{
    // Built once and kept for the whole run, because the resource table holds its address.
    static const DialogTemplate about = [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 240;
        t.cy = 110;
        t.caption = "PDP-11 Machine Emulator";
        // Items that are never addressed have the id -1. The OK button is centred: (240 - 50) / 2
        // gives its x of 95.
        t.items = {
            {"STATIC", "PDP-11 Machine Emulator", kAboutTitleItem, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 40, 240,
             10},
            {"STATIC", kVersion, -1, WS_CHILD | WS_VISIBLE | SS_CENTER, 0, 0, 54, 240, 10},
            {"STATIC", "", -1, WS_CHILD | WS_VISIBLE | SS_ETCHEDHORZ, 0, 10, 70, 220, 2},
            {"BUTTON", "OK", IDOK, WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON, 0, 95, 84, 50, 14},
        };
        return t;
    }();
    return about;
}

// The logo: a dark panel with eleven lamps over a light bar, drawn here.
std::vector<uint32_t> MakeLogo(int width, int height)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0x203060);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint32_t& p = pixels[static_cast<size_t>(y) * width + x];
            if (y >= height - 8 && y < height - 4)
                p = 0xC0C8D0;
            // Lamps are 9 pixels wide and start every 17: the first covers x 8 to 16, the second
            // 25 to 33, the eleventh 178 to 186. Left of x = 8 the remainder is negative and would
            // pass the width test, hence the separate lower bound.
            int lamp = (x - 8) % 17;
            if (x >= 8 && x < 8 + 11 * 17 && lamp < 9 && y >= 8 && y < 20)
                p = (x / 17) % 3 == 0 ? 0xF0B040 : 0xE06030;
        }
    return pixels;
}

std::vector<uint32_t> MakeIcon(int size)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0xFF203060);
    // For size 32 this fills rows 8 to 15 with bars 3 pixels wide and 2 apart, starting at x = 3;
    // the sixth, at 28, is cut to one pixel by the right margin.
    for (int y = size / 4; y < size / 2; ++y)
        for (int x = 3; x < size - 3; ++x)
            if ((x - 3) % 5 < 3)
                pixels[static_cast<size_t>(y) * size + x] = 0xFFF0B040;
    return pixels;
}

}  // namespace

void RegisterHostResources()
{
    // The string's length leaves out the terminating zero. The dialog is found by its name, so its
    // number is 0.
    static const LngResource resources[] = {
        {"STRING", kTitleStringId, nullptr, kLangEnglish, kProductTitle, sizeof(kProductTitle) - 1},
        {"DIALOG", 0, "AboutDlg", kLangEnglish, &AboutTemplate(), sizeof(DialogTemplate)},
    };
    LngRegisterResources(resources);
    std::vector<uint32_t> logo = MakeLogo(200, 40);
    platform::win::RegisterBitmapResource("declogo", 200, 40, logo.data());
    std::vector<uint32_t> icon = MakeIcon(32);
    platform::win::RegisterIconResource("Ubrel", 32, 32, icon.data());
}

std::string ProductTitle()
{
    char title[256];
    // The language id is 0 until BuildMainMenu sets it, and it changes with the chosen language,
    // so the title is read anew at each call.
    LoadStringLang(kTitleStringId, title, sizeof(title), TheHost().uiLanguageId);
    return title;
}

namespace {

// ---------------------------------------------------------------------------------------------
// About box.

WNDPROC gAboutDialogProc = nullptr;

void CentreOnOwner(HWND dialog)
{
    RECT box{};
    RECT area{};
    GetWindowRect(dialog, &box);
    // Without an owner the box is centred on the desktop. An owner 800 wide at x = 100 and a box
    // 400 wide give 100 + (800 - 400) / 2 = 300.
    HWND owner = GetParent(dialog);
    GetWindowRect(owner ? owner : GetDesktopWindow(), &area);
    int width = box.right - box.left;
    int height = box.bottom - box.top;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

LRESULT CALLBACK AboutLogoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    // Only the erase is handled here; the return value 1 says that the background is done, so the
    // dialog does not paint over the logo.
    if (message == WM_ERASEBKGND) {
        HDC hdc = reinterpret_cast<HDC>(wParam);
        RECT client{};
        GetClientRect(dialog, &client);
        FillRect(hdc, &client, GetSysColorBrush(COLOR_3DFACE));
        if (HBITMAP logo = LoadBitmapA(TheHost().instance, "declogo")) {
            HDC memory = CreateCompatibleDC(hdc);
            HGDIOBJ old = SelectObject(memory, logo);
            // MERGECOPY combines the picture with the brush selected in the target; the default
            // white brush leaves its colours unchanged.
            BitBlt(hdc, 136, 12, 200, 40, memory, 0, 0, MERGECOPY);
            // The logo must be out of the memory context before it can be deleted, so the old
            // bitmap goes back first.
            SelectObject(memory, old);
            DeleteDC(memory);
            DeleteObject(logo);
        }
        return 1;
    }
    return CallWindowProcA(gAboutDialogProc, dialog, message, wParam, lParam);
}

INT_PTR CALLBACK AboutDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG: {
            // The title in the chosen language, without its trailing blanks.
            std::string title = ProductTitle();
            // The blank at the end of the title serves the banner and would show up in the caption
            // and the centred line.
            while (!title.empty() && title.back() == ' ')
                title.pop_back();
            SetWindowTextA(dialog, title.c_str());
            SetDlgItemTextA(dialog, kAboutTitleItem, title.c_str());
            CentreOnOwner(dialog);
            // The former procedure is kept because AboutLogoProc passes on every message except
            // the erase. It is stored anew at each opening.
            gAboutDialogProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(dialog, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&AboutLogoProc)));
            return TRUE;
        }
        case WM_COMMAND:
            // OK, or Escape (IDCANCEL: the box has no Cancel button).
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

void ShowAbout(HWND window)
{
    DialogBoxLang(TheHost().instance, "AboutDlg", window, &AboutDlgProc, TheHost().uiLanguageId);
}

}  // namespace ubrel
