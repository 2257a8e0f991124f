// zv, the host program: its settings file, the main window with its menu and work area, the
// top-level configuration created through the main module, the single running instance, the
// banner, loading and starting the configured file, and the message loop until the
// configuration is gone.
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "modules/builtin_modules/builtin_modules.h"
#include "modules/main_module/main_module.h"
#include "platform/os/instance_channel.h"
#include "platform/os/time.h"
#include "platform/win/layer.h"
#include "platform/win/win_api.h"
#include "sorvex/WFObject.h"
#include "sorvex/app_print.h"
#include "sorvex/build_stamp.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/main_classes.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr const char* kMainSection = "Main";
constexpr const char* kRecentSection = "RecentConfigs";
constexpr const char* kWindowClass = "UbrelAppClass";
constexpr const char* kVersion = "v0.92";
constexpr const char* kDefaultConfigFile = "default.cfg";
constexpr uint32_t kTitleStringId = 501;
constexpr int kMaxRecentConfigs = 15;
constexpr int kBuiltInWidth = 800;
constexpr int kBuiltInHeight = 600;
constexpr size_t kProgramNameSize = 151;
constexpr size_t kTitleSize = 1024;
constexpr size_t kLanguageSize = 256;
constexpr size_t kPathSize = 4096;
constexpr char kDash = '\x97';
constexpr LPARAM kPopupActivation = 0x4D;
constexpr uint32_t kPopupSettleMs = 90;
constexpr uint32_t kPreviousInstanceWaitMs = 3000;
// Posted to the main window when another instance's request waits on the instance channel.
constexpr UINT kServeInstanceRequests = WM_APP + 0x40;
constexpr UINT kLoadIdentifierProbe = WM_APP + 1;

enum MenuId : UINT {
    kIdExit = 40001,
    kIdSystemMenuBar = 40002,
    kIdMenuBar = 40003,
    kIdResetGeometry = 40005,
    kIdAbout = 40006,
    kIdClose = 40007,
    kIdOpen = 40008,
    kIdRecentFirst = 40009,
    kIdLanguageFirst = 41000,
};

struct WindowGeometry {
    int x0 = 0;
    int y0 = 0;
    int width = kBuiltInWidth;
    int height = kBuiltInHeight;
    bool maximized = false;
    bool minimized = false;
};

class ConsoleMirror;

struct Host {
    HINSTANCE instance = nullptr;
    std::string startFolder;
    std::string programName;
    HostInfo* info = nullptr;
    ConfigInterface* config = nullptr;
    std::string configFile;
    std::string title;
    std::string language;
    uint16_t uiLanguageId = 0;
    bool russianTwin = false;
    bool languageFound = false;
    std::vector<std::string> languages;
    std::vector<std::string> recent;
    HMENU mainMenu = nullptr;
    WindowGeometry geometry;
    bool fastExit = true;
    // Until the configuration object exists a close only waits here (SIGTERM, another instance).
    bool started = false;
    bool closeWaiting = false;
    int minWidth = 692;
    int minHeight = 522;
    int defaultWidth = kBuiltInWidth;
    int defaultHeight = kBuiltInHeight;
    bool menuBarShown = true;
    int recentInMenu = 7;
    uint32_t activationCount = 0;
    uint32_t popupActivationTime = 0;
    bool activationPending = false;
    int eraseCount = 0;
    HBRUSH background = nullptr;
    platform::InstanceChannel channel;
    ConsoleMirror* mirror = nullptr;
};

Host& TheHost()
{
    static Host host;
    return host;
}

std::string Cut(std::string text, size_t size)
{
    if (text.size() >= size)
        text.resize(size - 1);
    return text;
}

const char* Tr(const char* text)
{
    return LngTranslate(text);
}

std::string Upper(std::string text)
{
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool IsRussianName(const std::string& name)
{
    return name == "\xD0\xF3\xF1\xF1\xEA\xE8\xE9" || name == "Russian";
}

// ---------------------------------------------------------------------------------------------
// Resources: the product title, the About box, its logo and the window icon.

const char kProductTitle[] = "PDP-11 Machine Emulator ";

// The About box's line that shows the product's title.
constexpr int kAboutTitleItem = 100;

const DialogTemplate& AboutTemplate()
{
    static const DialogTemplate about = [] {
        DialogTemplate t;
        t.style = WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT;
        t.cx = 240;
        t.cy = 110;
        t.caption = "PDP-11 Machine Emulator";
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
            int lamp = (x - 8) % 17;
            if (x >= 8 && x < 8 + 11 * 17 && lamp < 9 && y >= 8 && y < 20)
                p = (x / 17) % 3 == 0 ? 0xF0B040 : 0xE06030;
        }
    return pixels;
}

std::vector<uint32_t> MakeIcon(int size)
{
    std::vector<uint32_t> pixels(static_cast<size_t>(size) * size, 0xFF203060);
    for (int y = size / 4; y < size / 2; ++y)
        for (int x = 3; x < size - 3; ++x)
            if ((x - 3) % 5 < 3)
                pixels[static_cast<size_t>(y) * size + x] = 0xFFF0B040;
    return pixels;
}

void RegisterHostResources()
{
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
    LoadStringLang(kTitleStringId, title, sizeof(title), TheHost().uiLanguageId);
    return title;
}

// ---------------------------------------------------------------------------------------------
// Without a display nothing is shown: the configuration console's text goes to standard output.

class ConsoleMirror : public SocketOwnerClass {
public:
    explicit ConsoleMirror(ConfigInterface* config)
        : ObjectClass(config, "tool", "ConsoleMirror", "ConsoleMirror", nullptr, false),
          input_("stream", "TextStream", "", this, MakeCallback<&ConsoleMirror::Receive>(this))
    {
    }

    // Links to the configuration's "Log" output, which hands over what it kept so far.
    void Attach(ObjectClass* configObject)
    {
        SocketOwnerInterface* owner = configObject->GetSocketOwner();
        if (!owner)
            return;
        for (SocketClass* socket : owner->GetOwnSockets())
            if (std::strcmp(socket->GetAlias(), "Log") == 0 && std::strcmp(socket->GetType(), "TextStream") == 0 &&
                socket->GetDirection() == kOutputSocket && input_.ConnectTo(socket) == kLinked)
                return;
    }

private:
    void Receive(SocketData data, SocketClass*)
    {
        std::fputs(platform::win::TextToUtf8(SocketText(data)).c_str(), stdout);
        std::fflush(stdout);
    }

    Input_SocketClass input_;
};

// ---------------------------------------------------------------------------------------------

void DispatchOne(const MSG& msg)
{
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
}

// Dispatches what is queued; false when a WM_QUIT was among it.
bool DispatchPending()
{
    MSG msg;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT)
            return false;
        DispatchOne(msg);
    }
    return true;
}

void SetDefaultWindowGeometry()
{
    Host& h = TheHost();
    RECT desktop{};
    GetClientRect(GetDesktopWindow(), &desktop);
    h.geometry.x0 = (desktop.right - desktop.left - h.defaultWidth) / 2;
    h.geometry.y0 = (desktop.bottom - desktop.top - h.defaultHeight) / 2;
    h.geometry.width = h.defaultWidth;
    h.geometry.height = h.defaultHeight;
    h.geometry.maximized = false;
}

void KeepWindowRect(HWND window)
{
    RECT r{};
    GetWindowRect(window, &r);
    Host& h = TheHost();
    h.geometry.x0 = r.left;
    h.geometry.y0 = r.top;
    h.geometry.width = r.right - r.left;
    h.geometry.height = r.bottom - r.top;
}

void ReadMainSettings()
{
    Host& h = TheHost();
    h.defaultWidth = kBuiltInWidth;
    h.defaultHeight = kBuiltInHeight;
    SetDefaultWindowGeometry();
    h.fastExit = ProgIniReadBool("bFastExit", true, kMainSection);
    // Sizes and positions are taken within the screen's range before any arithmetic on them.
    const int screenWidth = std::max(1, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    const int screenHeight = std::max(1, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    const auto size = [](const char* key, int value, int screen) {
        return std::clamp(ProgIniReadInt(key, value, kFormatSigned, kMainSection), 0, screen);
    };
    const auto position = [](const char* key, int value, int screen) {
        return std::clamp(ProgIniReadInt(key, value, kFormatSigned, kMainSection), -screen, screen);
    };
    h.minWidth = size("nMainWindowMinWidth", h.minWidth, screenWidth);
    h.minHeight = size("nMainWindowMinHeight", h.minHeight, screenHeight);
    h.defaultWidth = std::max(h.minWidth, size("nMainWindowDefaultWidth", h.defaultWidth, screenWidth));
    h.defaultHeight = std::max(h.minHeight, size("nMainWindowDefaultHeight", h.defaultHeight, screenHeight));
    h.geometry.x0 = position("nMainWindow_X0", h.geometry.x0, screenWidth);
    h.geometry.y0 = position("nMainWindow_Y0", h.geometry.y0, screenHeight);
    h.geometry.width = std::max(h.minWidth, size("nMainWindowWidth", h.geometry.width, screenWidth));
    h.geometry.height = std::max(h.minHeight, size("nMainWindowHeight", h.geometry.height, screenHeight));
    h.geometry.maximized = ProgIniReadBool("bMainWindowMaximized", false, kMainSection);

    std::vector<char> file(kPathSize);
    ProgIniReadString("ConfigFile", file.data(), kMainSection, kPathSize);
    h.configFile = file.data();
    if (h.configFile.empty()) {
        h.configFile = kDefaultConfigFile;
        ProgIniWriteString("ConfigFile", h.configFile.c_str(), kMainSection);
    }
    if (Upper(h.configFile).find(".CFG") == std::string::npos)
        h.configFile += ".cfg";
}

void SetTitle(const std::string& configFile)
{
    Host& h = TheHost();
    h.title = Cut(configFile.empty() ? h.programName : h.programName + " - " + configFile, kTitleSize);
    if (h.info && h.info->mainWindow)
        SetWindowTextA(h.info->mainWindow, h.title.c_str());
}

void CheckSystemMenuBarItem(HWND window, bool checked)
{
    CheckMenuItem(GetSystemMenu(window, FALSE), kIdSystemMenuBar, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void ReadRecentConfigs()
{
    Host& h = TheHost();
    h.recent.clear();
    for (int i = 1; i <= kMaxRecentConfigs; ++i) {
        const std::string key = FormatText("RecentConfigFile_#%i", i);
        std::vector<char> path(kPathSize);
        if (ProgIniReadString(key.c_str(), path.data(), kRecentSection, kPathSize) > 0)
            h.recent.emplace_back(path.data());
    }
}

HMENU BuildMainMenu(HWND window, const char* language)
{
    Host& h = TheHost();
    HMENU bar = CreateMenu();
    HMENU file = CreatePopupMenu();
    unsigned windowsMajor = GetVersion() & 0xFF;
    h.languages = LngCollectLanguages("zv", h.startFolder.c_str());

    // A later rebuild without a language keeps the one already set.
    bool given = language && language[0];
    bool chosen = given;
    if (given) {
        h.language = Cut(language, kLanguageSize);
    } else if (h.language.empty()) {
        char stored[kLanguageSize] = {};
        ProgIniReadString("sLanguage", stored, kMainSection, kLanguageSize);
        h.language = stored;
        if (h.language.empty()) {
            ProgIniWriteString("sLanguage", "", kMainSection);
            h.russianTwin = windowsMajor >= 5 && GetUserDefaultUILanguage() == kLangRussian;
        }
        h.languageFound = false;
        std::string found;
        for (const std::string& name : h.languages)
            if (h.russianTwin ? IsRussianName(name) : name == h.language) {
                found = name;
                h.languageFound = true;
                break;
            }
        h.language = found;
        chosen = true;
    }
    if (chosen) {
        LngSetLanguage("zv", h.startFolder.c_str(), h.language.c_str(), LngProgramTable(), true);
        LngSetLanguage("Sorvex", h.startFolder.c_str(), h.language.c_str(), LngProgramTable(), false);
    }

    h.menuBarShown = ProgIniReadBool("bMainMenu", true, kMainSection);
    h.recentInMenu = ProgIniReadInt("nRecentConfigsInMenu", 7, kFormatSigned, kMainSection);
    if (static_cast<unsigned>(h.recentInMenu) > kMaxRecentConfigs) {
        h.recentInMenu = kMaxRecentConfigs;
        ProgIniWriteInt("nRecentConfigsInMenu", h.recentInMenu, kFormatSigned, kMainSection);
    }
    ReadRecentConfigs();

    AppendMenuA(file, MF_STRING, kIdOpen, Tr("Open"));
    if (!h.recent.empty() && h.recentInMenu > 0) {
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
        size_t shown = std::min(h.recent.size(), static_cast<size_t>(h.recentInMenu));
        for (size_t i = 0; i < shown; ++i)
            AppendMenuA(file, MF_STRING, kIdRecentFirst + i, h.recent[i].c_str());
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
    }
    AppendMenuA(file, MF_STRING, kIdClose, Tr("Close"));
    AppendMenuA(file, MF_STRING, kIdExit, Tr("Exit"));
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(file), Tr("File"));

    HMENU view = CreatePopupMenu();
    AppendMenuA(view, MF_STRING | MF_CHECKED, kIdMenuBar, Tr("Menu Bar"));
    if (h.languages.empty()) {
        AppendMenuA(view, MF_STRING | MF_MENUBREAK | MF_GRAYED, kIdLanguageFirst, "Change Language..");
    } else {
        HMENU languages = CreatePopupMenu();
        for (size_t i = 0; i < h.languages.size(); ++i)
            AppendMenuA(languages, MF_STRING | (h.languages[i] == h.language ? MF_GRAYED : 0), kIdLanguageFirst + i,
                        h.languages[i].c_str());
        AppendMenuA(view, MF_POPUP | MF_MENUBREAK, reinterpret_cast<UINT_PTR>(languages), "Change Language..");
    }
    AppendMenuA(view, MF_STRING, kIdResetGeometry, Tr("Reset Main Window Size and Position"));
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(view), Tr("View"));

    HMENU help = CreatePopupMenu();
    AppendMenuA(help, MF_STRING, kIdAbout, Tr("About.."));
    AppendMenuA(bar, MF_POPUP, reinterpret_cast<UINT_PTR>(help), Tr("Help"));

    HMENU old = h.mainMenu;
    if (h.menuBarShown) {
        if (given)
            ProgIniWriteString("sLanguage", h.language.c_str(), kMainSection);
        HMENU attached = GetMenu(window);
        SetMenu(window, bar);
        if (attached && attached != old)
            DestroyMenu(attached);
        CheckSystemMenuBarItem(window, true);
    } else {
        CheckSystemMenuBarItem(window, false);
    }
    if (old)
        DestroyMenu(old);
    h.uiLanguageId = IsRussianName(h.language) ? kLangRussian : 0;
    h.mainMenu = bar;
    return bar;
}

void ShowMenuBar(HWND window, bool shown)
{
    Host& h = TheHost();
    SetMenu(window, shown ? h.mainMenu : nullptr);
    CheckSystemMenuBarItem(window, shown);
    h.menuBarShown = shown;
    ProgIniWriteBool("bMainMenu", shown, kMainSection);
}

// Reopens the menu with the current list in section RecentConfigs.
void UpdateRecentConfigs(bool clearOneMore)
{
    Host& h = TheHost();
    std::string current = h.config ? h.config->GetConfigFile() : "";
    if (!h.recent.empty() && h.recent.front() == current && !clearOneMore)
        return;
    std::vector<std::string> list{current};
    for (const std::string& entry : h.recent)
        if (entry != current && list.size() < kMaxRecentConfigs)
            list.push_back(entry);
    h.recent = list;
    size_t count = clearOneMore ? list.size() + 1 : list.size();
    for (size_t i = 0; i < count && i < kMaxRecentConfigs; ++i) {
        ProgIniWriteString(FormatText("RecentConfigFile_#%zu", i + 1).c_str(), i < list.size() ? list[i].c_str() : "",
                           kRecentSection);
    }
    BuildMainMenu(h.info->mainWindow, "");
}

// Removes entry i of the recent list from the settings, one more key written empty at the end.
void ForgetRecentConfig(size_t i)
{
    Host& h = TheHost();
    h.recent.erase(h.recent.begin() + static_cast<std::ptrdiff_t>(i));
    for (size_t k = 0; k <= h.recent.size() && k < kMaxRecentConfigs; ++k) {
        ProgIniWriteString(FormatText("RecentConfigFile_#%zu", k + 1).c_str(),
                           k < h.recent.size() ? h.recent[k].c_str() : "", kRecentSection);
    }
}

bool IsConfigLoaded()
{
    ConfigInterface* config = TheHost().config;
    return config != nullptr && !config->IsConfigNotLoaded();
}

void CloseConfigFile()
{
    Host& h = TheHost();
    if (IsConfigLoaded()) {
        ProgIniWriteString("ConfigFile", h.config->GetConfigFile(), kMainSection);
        UpdateRecentConfigs(false);
        h.config->CloseConfig();
    }
    SetTitle("");
}

void PrintShortBanner()
{
    std::string line(39, kDash);
    std::string banner = "\n" + line + ProductTitle() + kVersion + "\n" + line + "\n\n";
    AppPrint(banner.c_str());
}

void OpenConfigFile(const char* file)
{
    Host& h = TheHost();
    if (!h.config)
        return;
    if (file) {
        std::string name = file;
        CloseConfigFile();
        h.configFile = Cut(name, kPathSize);
    } else {
        std::vector<char> chosen(kPathSize);
        std::snprintf(chosen.data(), chosen.size(), "%s", h.configFile.c_str());
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = h.info->mainWindow;
        ofn.lpstrFilter = "*.cfg\0*.cfg\0\0";
        ofn.lpstrFile = chosen.data();
        ofn.nMaxFile = static_cast<DWORD>(chosen.size());
        ofn.lpstrInitialDir = h.startFolder.c_str();
        ofn.lpstrDefExt = "cfg";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        if (!GetOpenFileNameA(&ofn))
            return;
        CloseConfigFile();
        std::string path = chosen.data();
        if (Upper(path).rfind(Upper(h.startFolder), 0) == 0)
            path.erase(0, h.startFolder.size());
        h.configFile = path;
    }
    PrintShortBanner();
    h.config->LoadConfig(h.configFile.c_str());
    if (IsConfigLoaded()) {
        SetTitle(h.configFile);
        h.config->StartEmulation(nullptr);
        UpdateRecentConfigs(false);
    }
}

// ---------------------------------------------------------------------------------------------
// About box.

WNDPROC gAboutDialogProc = nullptr;

void CentreOnOwner(HWND dialog)
{
    RECT box{};
    RECT area{};
    GetWindowRect(dialog, &box);
    HWND owner = GetParent(dialog);
    GetWindowRect(owner ? owner : GetDesktopWindow(), &area);
    int width = box.right - box.left;
    int height = box.bottom - box.top;
    SetWindowPos(dialog, nullptr, area.left + (area.right - area.left - width) / 2,
                 area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
}

LRESULT CALLBACK AboutLogoProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_ERASEBKGND) {
        HDC hdc = reinterpret_cast<HDC>(wParam);
        RECT client{};
        GetClientRect(dialog, &client);
        FillRect(hdc, &client, GetSysColorBrush(COLOR_3DFACE));
        if (HBITMAP logo = LoadBitmapA(TheHost().instance, "declogo")) {
            HDC memory = CreateCompatibleDC(hdc);
            HGDIOBJ old = SelectObject(memory, logo);
            BitBlt(hdc, 136, 12, 200, 40, memory, 0, 0, MERGECOPY);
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
            while (!title.empty() && title.back() == ' ')
                title.pop_back();
            SetWindowTextA(dialog, title.c_str());
            SetDlgItemTextA(dialog, kAboutTitleItem, title.c_str());
            CentreOnOwner(dialog);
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

void ShowAbout(HWND window)
{
    DialogBoxLang(TheHost().instance, "AboutDlg", window, &AboutDlgProc, TheHost().uiLanguageId);
}

// ---------------------------------------------------------------------------------------------
// Main window.

WorkfieldOwnerInterface* ConfigWorkfieldOwner()
{
    ConfigInterface* config = TheHost().config;
    return config ? config->GetOwner()->GetWorkfieldOwner() : nullptr;
}

WFObject* WorkArea()
{
    return TheHost().info ? TheHost().info->workArea : nullptr;
}

void TellWorkArea(bool active)
{
    if (WFObject* area = WorkArea())
        area->OnActivate(active);
}

// Popup lists keep the frame active while they are open; the count follows WM_NCACTIVATE.
LRESULT OnNcActivate(HWND window, WPARAM wParam, LPARAM lParam)
{
    Host& h = TheHost();
    bool active = LOWORD(wParam) != 0;
    uint32_t now = platform::GetTickCount();
    if (active && lParam == kPopupActivation) {
        ++h.activationCount;
        h.popupActivationTime = now;
    } else if (!active && lParam == kPopupActivation) {
        if (now - h.popupActivationTime > kPopupSettleMs) {
            h.popupActivationTime = 0;
            if (h.activationCount)
                --h.activationCount;
        }
    } else if (active && lParam != 0) {
        ++h.activationCount;
    } else if (active) {
        if (h.activationCount)
            return 0;
        h.activationCount = 1;
    } else if (h.activationCount) {
        --h.activationCount;
    }
    if (active && h.activationCount == 1) {
        if (h.geometry.minimized)
            h.activationPending = true;
        else
            TellWorkArea(true);
        return DefWindowProcA(window, WM_NCACTIVATE, wParam, lParam);
    }
    if (h.activationCount == 0) {
        h.activationPending = false;
        TellWorkArea(false);
        return DefWindowProcA(window, WM_NCACTIVATE, wParam, lParam);
    }
    return 0;
}

// Writes ConfigFile back when a configuration is loaded and deletes the configuration object,
// also after a failed load, so the shared block, the keyboard hook and the lock keys are given back.
void ReleaseConfig()
{
    Host& h = TheHost();
    if (!h.config)
        return;
    if (!h.config->IsConfigNotLoaded())
        ProgIniWriteString("ConfigFile", h.config->GetConfigFile(), kMainSection);
    ObjectClass* owner = h.config->GetOwner();
    h.config = nullptr;
    SetAppPrintConfig(nullptr);
    ObjectClass::Release(owner);
    delete h.mirror;
    h.mirror = nullptr;
}

void OnMainWindowClose(HWND window)
{
    Host& h = TheHost();
    if (!h.geometry.maximized && !h.geometry.minimized)
        KeepWindowRect(window);
    if (h.fastExit)
        ShowWindow(window, SW_HIDE);
    ReleaseConfig();
}

void OnMenuCommand(HWND window, UINT id)
{
    Host& h = TheHost();
    switch (id) {
        case kIdExit:
            if (IsConfigLoaded())
                ProgIniWriteString("ConfigFile", h.config->GetConfigFile(), kMainSection);
            KeepWindowRect(window);
            PostMessageA(window, WM_CLOSE, 0, 0);
            PostQuitMessage(0);
            return;
        case kIdMenuBar:
            ShowMenuBar(window, false);
            MessageBoxA(window, Tr("RightClick on Title to SHOW/HIDE Menu Bar.."), "Attention!", MB_ICONINFORMATION);
            return;
        case kIdResetGeometry:
            SetDefaultWindowGeometry();
            if (IsZoomed(window))
                ShowWindow(window, SW_RESTORE);
            MoveWindow(window, h.geometry.x0, h.geometry.y0, h.geometry.width, h.geometry.height, TRUE);
            return;
        case kIdAbout: ShowAbout(window); return;
        case kIdClose: CloseConfigFile(); return;
        case kIdOpen: OpenConfigFile(nullptr); return;
    }
    if (id >= kIdRecentFirst && id < kIdRecentFirst + kMaxRecentConfigs && id - kIdRecentFirst < h.recent.size()) {
        size_t i = id - kIdRecentFirst;
        if (GetKeyState(VK_CONTROL) < 0) {
            ForgetRecentConfig(i);
            BuildMainMenu(window, "");
        } else {
            std::string file = h.recent[i];
            CloseConfigFile();
            OpenConfigFile(file.c_str());
        }
    } else if (id >= kIdLanguageFirst && id - kIdLanguageFirst < h.languages.size()) {
        std::string language = h.languages[id - kIdLanguageFirst];
        BuildMainMenu(window, language.c_str());
        if (h.config)
            h.config->SetLanguage(h.language.c_str());
    }
}

LRESULT CALLBACK MainWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Host& h = TheHost();
    switch (message) {
        case WM_CREATE: {
            HMENU system = GetSystemMenu(window, FALSE);
            InsertMenuA(system, 5, MF_BYPOSITION | MF_SEPARATOR, 0, nullptr);
            InsertMenuA(system, 6, MF_BYPOSITION | MF_STRING | MF_CHECKED, kIdSystemMenuBar, Tr("Menu Bar"));
            return 0;
        }
        case WM_DESTROY:
            // The work area is destroyed with its parent right after this.
            if (h.info)
                h.info->workArea = nullptr;
            PostQuitMessage(0);
            return 0;
        case WM_CLOSE:
            if (!h.started) {
                h.closeWaiting = true;
                return 0;
            }
            OnMainWindowClose(window);
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_SIZE:
            if (wParam == SIZE_MAXIMIZED || wParam == SIZE_RESTORED) {
                h.geometry.maximized = wParam == SIZE_MAXIMIZED;
                h.geometry.minimized = false;
                if (h.activationPending) {
                    h.activationPending = false;
                    TellWorkArea(true);
                }
            } else if (wParam == SIZE_MINIMIZED) {
                h.geometry.minimized = true;
            }
            if (!h.geometry.maximized && !h.geometry.minimized)
                KeepWindowRect(window);
            if (WFObject* area = WorkArea())
                area->SetPosition(0, 0, LOWORD(lParam), HIWORD(lParam));
            return 0;
        case WM_NCACTIVATE: return OnNcActivate(window, wParam, lParam);
        case WM_GETMINMAXINFO: {
            auto* info = reinterpret_cast<MINMAXINFO*>(lParam);
            info->ptMinTrackSize.x = h.minWidth;
            info->ptMinTrackSize.y = h.minHeight;
            return 0;
        }
        case WM_ERASEBKGND:
            if (h.eraseCount < 2) {
                ++h.eraseCount;
                RECT client{};
                GetClientRect(window, &client);
                FillRect(reinterpret_cast<HDC>(wParam), &client, h.background);
            }
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_SYSCOLORCHANGE:
        case WM_THEMECHANGED:
            if (WFObject* area = WorkArea())
                PostMessageA(area->GetFrameWindow(), message, wParam, lParam);
            if (message == WM_SYSCOLORCHANGE)
                if (WorkfieldOwnerInterface* owner = ConfigWorkfieldOwner())
                    owner->OnSysColorChange();
            return 0;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
            if (WorkfieldOwnerInterface* owner = ConfigWorkfieldOwner()) {
                if (owner->OnKeyMessage(window, message, wParam, lParam) == 0)
                    return DefWindowProcA(window, message, wParam, lParam);
            }
            return 0;
        case WM_MOUSEWHEEL:
            if (WFObject* area = WorkArea())
                area->OnMouseWheel(window, message, wParam, lParam);
            return 0;
        case WM_SYSCOMMAND:
            if (wParam == kIdSystemMenuBar) {
                ShowMenuBar(window, !h.menuBarShown);
                return 0;
            }
            break;
        case WM_COMMAND: OnMenuCommand(window, LOWORD(wParam)); return 0;
        case kServeInstanceRequests:
            h.channel.ServeRequests([](const platform::InstanceRequest& request, int64_t* reply) {
                HWND target = reinterpret_cast<HWND>(static_cast<uintptr_t>(request.window));
                if (!IsWindow(target))
                    return false;
                if (request.message == WM_CLOSE) {
                    *reply = PostMessageA(target, WM_CLOSE, 0, 0);
                    return true;
                }
                if (request.message == kLoadIdentifierProbe) {
                    *reply = SendMessageA(target, kLoadIdentifierProbe, 0, 0);
                    return true;
                }
                return false;
            });
            return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void RegisterModuleCallback(const char* fileName, InternalsRecord* moduleRoot)
{
    RegisterModuleRecord(fileName, moduleRoot);
}

std::string ProgramBaseName()
{
    std::error_code error;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    std::string name = error ? std::string("zv") : exe.stem().string();
    return Cut(name, kProgramNameSize);
}

// A failure message box of start-up: the Russian twin when the user's language is Russian and no
// language file was found.
void StartFailure(const char* english, const char* russian)
{
    Host& h = TheHost();
    const char* text = russian && h.russianTwin && !h.languageFound ? russian : Tr(english);
    MessageBoxA(nullptr, text, nullptr, 0);
}

void StartFailureWithReason(const char* reason)
{
    MessageBoxA(nullptr, FormatTranslated("It is impossible to create object [Config]: \n%s", reason).c_str(), nullptr,
                0);
}

ConfigInterface* CreateTopLevelConfig(InternalsRecord* module)
{
    Host& h = TheHost();
    if (InternalsRecord* setLanguage = module->Find("SetModuleLanguage"))
        if (setLanguage->value && !h.language.empty())
            reinterpret_cast<SetModuleLanguageFunction>(setLanguage->value)(h.language.c_str());
    InternalsRecord* create = module->Find("CreateObject");
    if (!create || !create->value) {
        StartFailure("CreateObject  -  Not Found !!!", "CreateObject  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return nullptr;
    }
    auto createObject = reinterpret_cast<CreateObjectFunction>(create->value);
    ObjectClass* object = createObject(reinterpret_cast<ConfigInterface*>(h.info), "Config", "");
    if (!object) {
        StartFailure("Object [Config]  -  Not Found !!!",
                     "\xCE\xE1\xFA\xE5\xEA\xF2 [Config]  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return nullptr;
    }
    const char* refusal = nullptr;
    std::string reason;
    InterfaceClass* found = nullptr;
    if (object->GetGeneration() != GlobalClass::kGeneration) {
        reason = FormatGenerationError("Config");
        refusal = reason.c_str();
    } else if (object->IsInitOK() == 0) {
        reason = object->GetErrorText();
        refusal = reason.c_str();
    } else if (!(found = object->FindInterface("ConfigInterface"))) {
        StartFailure("[Config] object does not have [ConfigInterface] interface !!!",
                     "\xD3 \xEE\xE1\xFA\xE5\xEA\xF2\xE0 [Config] \xED\xE5\xF2 \xE8\xED\xF2\xE5\xF0\xF4\xE5\xE9\xF1\xE0 "
                     "[ConfigInterface] !!!");
        ObjectClass::Release(object);
        return nullptr;
    } else if (found->GetGeneration() != GlobalClass::kGeneration) {
        reason = FormatGenerationError("ConfigInterface");
        refusal = reason.c_str();
    }
    if (refusal) {
        StartFailureWithReason(refusal);
        ObjectClass::Release(object);
        return nullptr;
    }
    return static_cast<ConfigInterface*>(found);
}

// Closes the instance that ran before this one; the socket it listens on while it is closing.
std::string ClosePreviousInstance(HWND mainWindow)
{
    Host& h = TheHost();
    std::string previous;
    auto record = platform::ReadRunningInstance();
    if (record && record->socketPath != h.channel.GetSocketPath() &&
        platform::SendInstanceRequest(record->socketPath, {record->mainWindow, WM_CLOSE, 0, 0})) {
        AppPrint(Tr("Previous Instance Found and Destroyed..\n"));
        previous = record->socketPath;
    }
    if (h.channel.IsOpen())
        platform::WriteRunningInstance(
            {static_cast<uint32_t>(reinterpret_cast<uintptr_t>(mainWindow)), h.channel.GetSocketPath()});
    return previous;
}

void PrintBanner()
{
    std::string line(40, kDash);
    AppPrint(("\n" + line).c_str());
    AppPrint(ProductTitle().c_str());
    AppPrint(kVersion);
    AppPrint("\n");
    AppPrint(Tr("      Build: "));
    AppPrint(ZV_BUILD_DATE_TIME "\n");
    AppPrint((line + "\n\n").c_str());
}

void ReleaseStuckControlKeys()
{
    BYTE keys[256];
    GetKeyboardState(keys);
    keys[VK_CONTROL] = keys[VK_LCONTROL] = keys[VK_RCONTROL] = 0;
    SetKeyboardState(keys);
}

void SaveWindowSettings()
{
    Host& h = TheHost();
    ProgIniWriteBool("bMainMenu", h.menuBarShown, kMainSection);
    ProgIniWriteBool("bMainWindowMaximized", h.geometry.maximized, kMainSection);
    if (h.geometry.x0 + h.geometry.width > 80)
        ProgIniWriteInt("nMainWindow_X0", h.geometry.x0, kFormatSigned, kMainSection);
    if (h.geometry.y0 + h.geometry.height > 0)
        ProgIniWriteInt("nMainWindow_Y0", h.geometry.y0, kFormatSigned, kMainSection);
    ProgIniWriteInt("nMainWindowWidth", h.geometry.width, kFormatSigned, kMainSection);
    ProgIniWriteInt("nMainWindowHeight", h.geometry.height, kFormatSigned, kMainSection);
    if (!h.menuBarShown && h.mainMenu)
        DestroyMenu(h.mainMenu);
}

void RunMessageLoop()
{
    Host& h = TheHost();
    MSG msg;
    while (!h.info->quit) {
        if (!PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT)
            break;
        if (h.config && (msg.message == WM_LBUTTONDOWN || msg.message == WM_RBUTTONDOWN ||
                         msg.message == WM_MBUTTONDOWN || msg.message == WM_MOUSEWHEEL))
            if (uint32_t* counter = h.config->GetActivityCounter())
                ++*counter;
        DispatchOne(msg);
    }
}

int WinMain(HINSTANCE instance)
{
    Host& h = TheHost();
    h.instance = instance;
    platform::win::StartWindowLayer();
    InitCommonControls();
    RegisterHostResources();
    HostInfo* info = GetHostInfo();
    h.info = info;
    info->internalsRoot = InitBuiltInModules();
    h.background = GetSysColorBrush(COLOR_3DFACE);

    WNDCLASSA wc{};
    wc.style = CS_OWNDC;
    wc.lpfnWndProc = &MainWndProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconA(instance, "Ubrel");
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = h.background;
    wc.lpszClassName = kWindowClass;
    if (!RegisterClassA(&wc))
        LogMessage("RegisterClass UbrelAppClass -- ERROR", 'W', __FILE__, __LINE__);

    h.programName = ProgramBaseName();
    std::error_code error;
    h.startFolder = std::filesystem::current_path(error).string();
    if (h.startFolder.empty() || h.startFolder.back() != '/')
        h.startFolder += '/';
    h.startFolder = Cut(h.startFolder, kPathSize);
    info->startFolder = h.startFolder.c_str();
    info->programName = h.programName.c_str();
    InitIniFolder(h.startFolder.c_str());
    SetIniProgramName(h.programName.c_str());

    ReadMainSettings();
    SetTitle(h.configFile);
    DWORD style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | (h.geometry.maximized ? WS_MAXIMIZE : 0);
    HWND window = CreateWindowExA(0, kWindowClass, h.title.c_str(), style, h.geometry.x0, h.geometry.y0,
                                  h.geometry.width, h.geometry.height, nullptr, nullptr, instance, nullptr);
    info->mainWindow = window;
    info->quit = false;
    platform::win::SetMainWindow(window);
    if (!h.channel.Open([window] { PostMessageA(window, kServeInstanceRequests, 0, 0); }))
        LogMessage("Instance channel -- ERROR: other running copies are not reached", 'W', __FILE__, __LINE__);

    BuildMainMenu(window, "");
    SetFocus(window);
    SetForegroundWindow(window);
    DispatchPending();

    WorkFieldParams params;
    InitWorkFieldParams(&params);
    RECT client{};
    GetClientRect(window, &client);
    params.x = 0;
    params.y = 0;
    params.width = client.right;
    params.height = client.bottom;
    params.parent = window;
    params.child = 1;
    params.docked = 1;
    info->workArea = new WFObject(params, nullptr);
    info->registerModule = &RegisterModuleCallback;
    info->printHook = nullptr;

    InternalsRecord* module = LoadModuleFile(info, "Main_module.zv");
    if (!module) {
        StartFailure("Main_module.zv  -  Not Found !!!", "Main_module.zv  -  \xCD\xE5 \xED\xE0\xE9\xE4\xE5\xED !!!");
        return 0;
    }
    h.config = CreateTopLevelConfig(module);
    if (!h.config)
        return 0;
    SetAppPrintConfig(h.config);
    if (platform::win::IsHeadless()) {
        h.mirror = new ConsoleMirror(h.config);
        h.mirror->Attach(h.config->GetOwner());
    }

    ShowWindow(window, SW_SHOW);
    info->workArea->Show(SW_SHOW);
    info->workArea->OnActivate(true);
    DispatchPending();

    std::string previous = ClosePreviousInstance(window);
    PrintBanner();
    h.config->SetLanguage(h.language.c_str());
    if (!previous.empty())
        platform::WaitForInstanceEnd(previous, kPreviousInstanceWaitMs);
    h.started = true;
    if (h.closeWaiting)
        PostMessageA(window, WM_CLOSE, 0, 0);
    h.config->LoadConfig(h.configFile.c_str());
    ReleaseStuckControlKeys();
    if (DispatchPending() && h.config) {
        SetFocus(window);
        h.config->StartEmulation(nullptr);
        RunMessageLoop();
    }

    // A loop ended by WM_QUIT alone still closes the configuration in order.
    ReleaseConfig();
    SaveWindowSettings();
    h.channel.Close();
    if (IsEmulationThreadLeftRunning()) {
        // Everything is written; the thread still runs in objects that the process's end would destroy.
        std::fflush(nullptr);
        _exit(0);
    }
    platform::Sleep(100);
    return 0;
}

void ReportSoundTrouble(const char* text)
{
    LogMessage(text, 'E', __FILE__, __LINE__);
}

}  // namespace

// SIGTERM from the first instant on closes in order: taken before any initialiser of the program
// or its libraries runs, so before anything is written.
void TakeCloseSignalsFirst()
{
    platform::win::InstallCloseSignals();
}
[[gnu::section(".preinit_array"), gnu::used]] void (*const kTakeCloseSignalsFirst)() = &TakeCloseSignalsFirst;

int main()
{
    OpenErrorLog();
    platform::win::SetSoundErrorReport(&ReportSoundTrouble);
    return WinMain(GetModuleHandleA(nullptr));
}
