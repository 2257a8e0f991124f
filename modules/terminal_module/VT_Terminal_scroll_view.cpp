// The terminal's scroll bar and wheel over the history, its popup menu and the clipboard.
#include <algorithm>
#include <cstring>

#include "modules/terminal_module/VT_Terminal.h"
#include "platform/win/win_api.h"
#include "sorvex/lng.h"

namespace {

constexpr int kWholeBar = 0x70000000;
// Rows for one wheel message, whatever the size of its delta.
constexpr int kWheelRows = 4;
constexpr uint32_t kRussianLocale = 0x0419;

}  // namespace

void VT_TerminalClass::UpdateScrollBar(int viewRow, int lastRow)
{
    SCROLLINFO si{};
    si.cbSize = sizeof si;
    si.nPage = kRows;
    if (lastRow >= 0)
        si.nMax = lastRow;
    if (viewRow >= 0)
        si.nPos = viewRow;
    // With no history the last row is the last screen row: 23 if kRows were 24. A page as large as
    // the range leaves nothing to scroll, and SIF_DISABLENOSCROLL then greys the bar instead of
    // hiding it.
    if (viewRow == 0 && lastRow == kRows - 1) {
        si.nMax = kWholeBar;
        si.nPage = kWholeBar;
    }
    if (scrollBarHidden_ || !scrollWindow_)
        return;
    si.fMask = SIF_RANGE | SIF_PAGE | SIF_POS | SIF_DISABLENOSCROLL | SIF_TRACKPOS;
    si.nMin = 0;
    SetScrollInfo(scrollWindow_, SB_VERT, &si, TRUE);
}

void VT_TerminalClass::ShowHistoryScrollBar()
{
    if (scrollWindow_)
        ShowScrollBar(scrollWindow_, SB_VERT, TRUE);
    scrollBarShown_ = true;
    scrollBarHidden_ = false;
    Layout();
    // The item keeps its id and only its text changes, so the same command serves both directions.
    if (popupMenu_)
        ModifyMenuA(popupMenu_, kScrollBarMenuId, MF_BYCOMMAND | MF_STRING, kScrollBarMenuId,
                    LngTranslate("Hide Scroll Bar"));
}

void VT_TerminalClass::HideHistoryScrollBar()
{
    if (scrollWindow_)
        ShowScrollBar(scrollWindow_, SB_VERT, FALSE);
    scrollBarShown_ = false;
    scrollBarHidden_ = true;
    Layout();
    if (popupMenu_)
        ModifyMenuA(popupMenu_, kScrollBarMenuId, MF_BYCOMMAND | MF_STRING, kScrollBarMenuId,
                    LngTranslate("Show Scroll Bar"));
}

LRESULT VT_TerminalClass::OnScrollMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_VSCROLL:
            switch (LOWORD(wParam)) {
                case SB_LINEUP: ViewRowUp(); break;
                case SB_LINEDOWN: ViewRowDown(); break;
                case SB_PAGEUP: ViewPageUp(); break;
                case SB_PAGEDOWN: ViewPageDown(); break;
                case SB_THUMBTRACK: ScrollViewToRow(HIWORD(wParam)); break;
                case SB_ENDSCROLL: MarkChange(); break;
                default: break;
            }
            AfterViewStep();
            // Runs the timer's work at once instead of waiting for the next tick.
            OnTimer();
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // Nothing is drawn, but BeginPaint validates the window; without it Windows would go
            // on sending WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ERASEBKGND: return 0;
        case WM_DESTROY:
            // Cleared so that UpdateScrollBar and the show and hide methods skip the destroyed
            // window.
            scrollWindow_ = nullptr;
            SetWindowLongPtrA(hwnd, GWLP_USERDATA, 0);
            WindowGone();
            return 0;
        default: return DefWindowProcA(hwnd, message, wParam, lParam);
    }
}

LRESULT VT_TerminalClass::OnMouseWheel(HWND, UINT, WPARAM wParam, LPARAM)
{
    // The cast to short keeps the sign: a high word of 0xFF88 is -120, a turn towards the user.
    int d = short(HIWORD(wParam));
    // The key messages keep ctrlDown; with a keyboard attached they go to it, and the wheel's own
    // key state tells.
    const bool ctrl = GetKeyboard() != nullptr ? (LOWORD(wParam) & MK_CONTROL) != 0 : ctrlDown_;
    if (!ctrl) {
        for (int i = 0; i < kWheelRows && d != 0; i++) {
            if (d < 0)
                ViewRowDown();
            else
                ViewRowUp();
        }
    } else if (!fontTables_.Empty()) {
        const std::vector<int>& heights = fontTables_.Heights();
        int h = cellHeight_;
        auto at = std::find(heights.begin(), heights.end(), h);
        // The list must be in ascending order. A listed height above the first one has an entry
        // before it, so at - 1 is valid.
        if (d < 0 && h > heights.front()) {
            FontSize.SetValue(at == heights.end() ? heights.back() : *(at - 1));
        } else if (d > 0) {
            int fit = FitFontToWindow();
            // A height that is not listed steps from the largest entry below it.
            auto above = std::upper_bound(heights.begin(), heights.end(), h);
            // With heights 12, 16 and 20, a cell height of 16 and a fit of 20, this chooses 20.
            // Once the cell height equals the fit, FontSize is set to 0 in place of a fixed
            // height.
            if (h < fit && above != heights.end())
                FontSize.SetValue(*above);
            if (cellHeight_ == fit)
                FontSize.SetValue(0);
        }
    }
    AfterViewStep();
    return 1;
}

void VT_TerminalClass::CopyScreenToClipboard()
{
    std::string text = CopyText();
    // Tested before the clipboard is opened, so an empty copy leaves its old contents in place.
    if (text.empty() || !workWindow_)
        return;
    if (!OpenClipboard(workWindow_))
        return;
    EmptyClipboard();
    // CF_LOCALE tells Windows which code page to use when it converts the CF_TEXT below to
    // Unicode; without it the current input language would decide.
    HGLOBAL locale = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, sizeof(uint32_t));
    if (void* p = GlobalLock(locale)) {
        std::memcpy(p, &kRussianLocale, sizeof kRussianLocale);
        GlobalUnlock(locale);
        SetClipboardData(CF_LOCALE, locale);
    }
    // One byte more for the terminating zero that CF_TEXT requires. After a successful
    // SetClipboardData the block belongs to the system and must not be freed here.
    HGLOBAL block = GlobalAlloc(GMEM_MOVEABLE | GMEM_DDESHARE, text.size() + 1);
    if (void* p = GlobalLock(block)) {
        std::memcpy(p, text.c_str(), text.size() + 1);
        GlobalUnlock(block);
        SetClipboardData(CF_TEXT, block);
    }
    if (workDc_) {
        RECT client{};
        GetClientRect(workWindow_, &client);
        HDC memory = CreateCompatibleDC(workDc_);
        HBITMAP picture = CreateCompatibleBitmap(workDc_, client.right, client.bottom);
        HGDIOBJ old = SelectObject(memory, picture);
        BitBlt(memory, 0, 0, client.right, client.bottom, workDc_, 0, 0, SRCCOPY);
        // The bitmap has to be out of the memory DC before it is handed to the clipboard, which
        // then owns it; only the DC is deleted here.
        SelectObject(memory, old);
        DeleteDC(memory);
        SetClipboardData(CF_BITMAP, picture);
    }
    CloseClipboard();
}

void VT_TerminalClass::PasteClipboard()
{
    std::string text;
    if (!OpenClipboard(workWindow_))
        return;
    if (HANDLE data = GetClipboardData(CF_TEXT)) {
        const char* bytes = static_cast<const char*>(GlobalLock(data));
        // The block need not end in a zero: read no further than its size.
        if (bytes)
            text.assign(bytes, strnlen(bytes, GlobalSize(data)));
        GlobalUnlock(data);
    }
    // The text is already a copy, so the clipboard is closed before PasteText and other programs
    // need not wait for it. Without CF_TEXT data, PasteText gets length 0.
    CloseClipboard();
    PasteText(text.data(), text.size());
}
