// zv, the host program's menus: the main menu, the recent files, opening and closing the
// configuration file, and the menu commands.
#include <algorithm>
#include <string>
#include <vector>

#include "sorvex/app_print.h"
#include "sorvex/config_interface.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"
#include "ubrel.h"

namespace ubrel {

namespace {

// Builds the main menu and carries out its commands, keeping the recent files and the language in
// step with the settings. BuildMainMenu makes a whole new menu each time, rereading the languages
// and recent files, so a change is first written to the settings and then shown by a rebuild.
// OnMenuCommand turns an id back into an index into the lists in Host from which the menu was
// made. CloseConfigFile and OpenConfigFile switch files within the one configuration object, which
// itself stays alive.
constexpr const char* kRecentSection = "RecentConfigs";
constexpr size_t kTitleSize = 1024;
constexpr size_t kLanguageSize = 256;
constexpr int kMaxRecentConfigs = 15;

bool IsRussianName(const std::string& name)
{
    // Decides both which language is picked when the system's language is Russian and which
    // language id the resources are read with.
    return name == "\xD0\xF3\xF1\xF1\xEA\xE8\xE9" || name == "Russian";
}

void CheckSystemMenuBarItem(HWND window, bool checked)
{
    CheckMenuItem(GetSystemMenu(window, FALSE), kIdSystemMenuBar, MF_BYCOMMAND | (checked ? MF_CHECKED : MF_UNCHECKED));
}

void ReadRecentConfigs()
{
    Host& h = TheHost();
    // Empty keys are skipped and the entries behind them move up, so an index in h.recent need not
    // match the number in the key.
    h.recent.clear();
    for (int i = 1; i <= kMaxRecentConfigs; ++i) {
        const std::string key = FormatText("RecentConfigFile_#%i", i);
        std::vector<char> path(kPathSize);
        if (ProgIniReadString(key.c_str(), path.data(), kRecentSection, kPathSize) > 0)
            h.recent.emplace_back(path.data());
    }
}

}  // namespace

void SetTitle(const std::string& configFile)
{
    Host& h = TheHost();
    h.title = Cut(configFile.empty() ? h.programName : h.programName + " - " + configFile, kTitleSize);
    // Before the window exists only h.title is set, and WinMain creates the window with it. With a
    // file the title reads like "zv - test.cfg".
    if (h.info && h.info->mainWindow)
        SetWindowTextA(h.info->mainWindow, h.title.c_str());
}

HMENU BuildMainMenu(HWND window, const char* language)
{
    // A given language replaces the current one. Without one, the stored name is used only while
    // none is set, and it counts only if it is among the languages found; otherwise h.language
    // stays empty and the next rebuild searches again.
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
            // Reached only when no language is stored, so a stored choice takes precedence over
            // the system's language.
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
        // Done only after a language was chosen, and before the first Tr below, so that the new
        // menu is built with its texts.
        LngSetLanguage("zv", h.startFolder.c_str(), h.language.c_str(), LngProgramTable(), true);
        LngSetLanguage("Sorvex", h.startFolder.c_str(), h.language.c_str(), LngProgramTable(), false);
    }

    h.menuBarShown = ProgIniReadBool("bMainMenu", true, kMainSection);
    h.recentInMenu = ProgIniReadInt("nRecentConfigsInMenu", 7, kFormatSigned, kMainSection);
    // The cast turns a negative number into a huge one, so -1 and 20 both end up as 15 and are
    // written back corrected. Zero is allowed and leaves the recent files out of the menu.
    if (static_cast<unsigned>(h.recentInMenu) > kMaxRecentConfigs) {
        h.recentInMenu = kMaxRecentConfigs;
        ProgIniWriteInt("nRecentConfigsInMenu", h.recentInMenu, kFormatSigned, kMainSection);
    }
    ReadRecentConfigs();

    AppendMenuA(file, MF_STRING, kIdOpen, Tr("Open"));
    if (!h.recent.empty() && h.recentInMenu > 0) {
        AppendMenuA(file, MF_SEPARATOR, 0, nullptr);
        // The ids run from kIdRecentFirst, 40009, to 40023 at most, well below the first language
        // id 41000.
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
        // The id carries the index into h.languages. The current language is greyed, so it cannot
        // be chosen again.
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
        // SetMenu does not destroy the menu it replaces. One that is attached but not kept in
        // h.mainMenu is destroyed here, the kept one further down, after the window has let go of
        // it.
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
    // Kept even while the bar is hidden, so that ShowMenuBar can attach it later.
    h.mainMenu = bar;
    return bar;
}

void ShowMenuBar(HWND window, bool shown)
{
    Host& h = TheHost();
    // Null only detaches the menu; h.mainMenu still holds it for the next time.
    SetMenu(window, shown ? h.mainMenu : nullptr);
    CheckSystemMenuBarItem(window, shown);
    h.menuBarShown = shown;
    ProgIniWriteBool("bMainMenu", shown, kMainSection);
}

namespace {

// Reopens the menu with the current list in section RecentConfigs.
void UpdateRecentConfigs(bool clearOneMore)
{
    Host& h = TheHost();
    std::string current = h.config ? h.config->GetConfigFile() : "";
    // With the current file already on top there is nothing to write, and the menu is not rebuilt.
    if (!h.recent.empty() && h.recent.front() == current && !clearOneMore)
        return;
    // The current file moves to the front and the others keep their order: a, b, c with c current
    // becomes c, a, b. A new file added to a full list of 15 pushes out the last one.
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
    // Removing a from a, b, c writes b, c and an empty third key. Without that empty key the
    // rebuild, which reads the list from the settings, would find c twice.
    for (size_t k = 0; k <= h.recent.size() && k < kMaxRecentConfigs; ++k) {
        ProgIniWriteString(FormatText("RecentConfigFile_#%zu", k + 1).c_str(),
                           k < h.recent.size() ? h.recent[k].c_str() : "", kRecentSection);
    }
}

bool IsConfigLoaded()
{
    // The configuration object exists for nearly the whole run, with or without a file, so both
    // conditions are needed.
    ConfigInterface* config = TheHost().config;
    return config != nullptr && !config->IsConfigNotLoaded();
}

void CloseConfigFile()
{
    Host& h = TheHost();
    if (IsConfigLoaded()) {
        // The name is saved and put into the recent list before CloseConfig, while the
        // configuration still has its file.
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
        // Copied first, because file may point into a string that closing changes: CloseConfigFile
        // can replace the whole recent list.
        std::string name = file;
        CloseConfigFile();
        h.configFile = Cut(name, kPathSize);
    } else {
        std::vector<char> chosen(kPathSize);
        CopyToBuffer(chosen.data(), chosen.size(), h.configFile);
        OPENFILENAMEA ofn{};
        ofn.lStructSize = sizeof(ofn);
        ofn.hwndOwner = h.info->mainWindow;
        // A description and a pattern, each ended by a zero, with an empty string closing the
        // list.
        ofn.lpstrFilter = "*.cfg\0*.cfg\0\0";
        ofn.lpstrFile = chosen.data();
        ofn.nMaxFile = static_cast<DWORD>(chosen.size());
        ofn.lpstrInitialDir = h.startFolder.c_str();
        ofn.lpstrDefExt = "cfg";
        ofn.Flags = OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
        // Cancelling returns before anything is closed, so the running configuration goes on
        // undisturbed.
        if (!GetOpenFileNameA(&ofn))
            return;
        CloseConfigFile();
        std::string path = chosen.data();
        // A path below the start folder is stored relative to it, compared without regard to case:
        // with the folder /home/zv/, the choice /home/zv/cfg/a.cfg becomes cfg/a.cfg.
        if (Upper(path).rfind(Upper(h.startFolder), 0) == 0)
            path.erase(0, h.startFolder.size());
        h.configFile = path;
    }
    PrintShortBanner();
    h.config->LoadConfig(h.configFile.c_str());
    // After a failed load the title stays without a file name, as CloseConfigFile left it, and
    // neither the emulation nor the recent list is touched.
    if (IsConfigLoaded()) {
        SetTitle(h.configFile);
        h.config->StartEmulation(nullptr);
        UpdateRecentConfigs(false);
    }
}

}  // namespace

void OnMenuCommand(HWND window, UINT id)
{
    Host& h = TheHost();
    switch (id) {
        case kIdExit:
            if (IsConfigLoaded())
                ProgIniWriteString("ConfigFile", h.config->GetConfigFile(), kMainSection);
            KeepWindowRect(window);
            // The quit message is delivered only after the posted messages, so the close is still
            // handled before the loop ends.
            PostMessageA(window, WM_CLOSE, 0, 0);
            PostQuitMessage(0);
            return;
        case kIdMenuBar:
            ShowMenuBar(window, false);
            MessageBoxA(window, Tr("RightClick on Title to SHOW/HIDE Menu Bar.."), "Attention!", MB_ICONINFORMATION);
            return;
        case kIdResetGeometry:
            SetDefaultWindowGeometry();
            // A maximised window is restored first, so that the default rectangle applies to a
            // normal window.
            if (IsZoomed(window))
                ShowWindow(window, SW_RESTORE);
            MoveWindow(window, h.geometry.x0, h.geometry.y0, h.geometry.width, h.geometry.height, TRUE);
            return;
        case kIdAbout: ShowAbout(window); return;
        case kIdClose: CloseConfigFile(); return;
        case kIdOpen: OpenConfigFile(nullptr); return;
    }
    // The index is checked against the list as well as the id range, since fewer than 15 files may
    // be known.
    if (id >= kIdRecentFirst && id < kIdRecentFirst + kMaxRecentConfigs && id - kIdRecentFirst < h.recent.size()) {
        size_t i = id - kIdRecentFirst;
        // With Ctrl held, a click removes the entry from the list instead of opening the file.
        if (GetKeyState(VK_CONTROL) < 0) {
            ForgetRecentConfig(i);
            BuildMainMenu(window, "");
        } else {
            // Taken as a copy, because CloseConfigFile may rebuild h.recent and with it the
            // string.
            std::string file = h.recent[i];
            CloseConfigFile();
            OpenConfigFile(file.c_str());
        }
    } else if (id >= kIdLanguageFirst && id - kIdLanguageFirst < h.languages.size()) {
        // A copy again: BuildMainMenu fills h.languages anew while it still uses the name.
        std::string language = h.languages[id - kIdLanguageFirst];
        BuildMainMenu(window, language.c_str());
        if (h.config)
            h.config->SetLanguage(h.language.c_str());
    }
}

}  // namespace ubrel
