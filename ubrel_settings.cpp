// zv, the host program's settings: the main window's geometry and the main section.
#include <algorithm>
#include <string>
#include <vector>

#include "sorvex/ini_filer.h"
#include "ubrel.h"

namespace ubrel {

namespace {

constexpr const char* kDefaultConfigFile = "default.cfg";

}  // namespace

// Reads defaultWidth and defaultHeight from the host, so both must be set before the call.
void SetDefaultWindowGeometry()
{
    Host& h = TheHost();
    RECT desktop{};
    GetClientRect(GetDesktopWindow(), &desktop);
    // Half the leftover space goes on each side: a 1920 wide desktop and a default width of 800
    // give x0 = 560. A default larger than the desktop gives a negative origin.
    h.geometry.x0 = (desktop.right - desktop.left - h.defaultWidth) / 2;
    h.geometry.y0 = (desktop.bottom - desktop.top - h.defaultHeight) / 2;
    h.geometry.width = h.defaultWidth;
    h.geometry.height = h.defaultHeight;
    h.geometry.maximized = false;
}

// Turns the window's screen edges into origin plus size and leaves the maximized flag as it was.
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

// The built-in sizes and the centred geometry go in first, because the reads below pass these
// fields on as their starting values.
void ReadMainSettings()
{
    Host& h = TheHost();
    h.defaultWidth = kBuiltInWidth;
    h.defaultHeight = kBuiltInHeight;
    SetDefaultWindowGeometry();
    h.fastExit = ProgIniReadBool("bFastExit", true, kMainSection);
    // Sizes and positions are taken within the screen's range before any arithmetic on them.
    const int screenWidth = std::max(1, GetSystemMetrics(SM_CXVIRTUALSCREEN));
    // GetSystemMetrics returns 0 on failure; the floor of 1 keeps the limits below in valid order
    // for std::clamp.
    const int screenHeight = std::max(1, GetSystemMetrics(SM_CYVIRTUALSCREEN));
    const auto size = [](const char* key, int value, int screen) {
        return std::clamp(ProgIniReadInt(key, value, kFormatSigned, kMainSection), 0, screen);
    };
    // Negative positions are allowed, since a monitor left of or above the primary one has
    // negative coordinates. With a screen width of 1920, a stored -5000 becomes -1920.
    const auto position = [](const char* key, int value, int screen) {
        return std::clamp(ProgIniReadInt(key, value, kFormatSigned, kMainSection), -screen, screen);
    };
    // The minimums come first because they are the floor for the sizes after them: with a minimum
    // of 400, a stored width of 250 becomes 400.
    h.minWidth = size("nMainWindowMinWidth", h.minWidth, screenWidth);
    h.minHeight = size("nMainWindowMinHeight", h.minHeight, screenHeight);
    h.defaultWidth = std::max(h.minWidth, size("nMainWindowDefaultWidth", h.defaultWidth, screenWidth));
    h.defaultHeight = std::max(h.minHeight, size("nMainWindowDefaultHeight", h.defaultHeight, screenHeight));
    h.geometry.x0 = position("nMainWindow_X0", h.geometry.x0, screenWidth);
    h.geometry.y0 = position("nMainWindow_Y0", h.geometry.y0, screenHeight);
    h.geometry.width = std::max(h.minWidth, size("nMainWindowWidth", h.geometry.width, screenWidth));
    h.geometry.height = std::max(h.minHeight, size("nMainWindowHeight", h.geometry.height, screenHeight));
    h.geometry.maximized = ProgIniReadBool("bMainWindowMaximized", false, kMainSection);

    // The vector starts zeroed, so a buffer left unwritten reads as an empty string.
    std::vector<char> file(kPathSize);
    ProgIniReadString("ConfigFile", file.data(), kMainSection, kPathSize);
    h.configFile = file.data();
    if (h.configFile.empty()) {
        h.configFile = kDefaultConfigFile;
        ProgIniWriteString("ConfigFile", h.configFile.c_str(), kMainSection);
    }
    // Comparing in upper case accepts any casing of the extension: "game.Cfg" stays, "game"
    // becomes "game.cfg". The added extension is kept in memory only.
    if (Upper(h.configFile).find(".CFG") == std::string::npos)
        h.configFile += ".cfg";
}

void SaveWindowSettings()
{
    Host& h = TheHost();
    ProgIniWriteBool("bMainMenu", h.menuBarShown, kMainSection);
    ProgIniWriteBool("bMainWindowMaximized", h.geometry.maximized, kMainSection);
    // A position is stored only while the right edge lies beyond 80: x0 = -750 with width 800 ends
    // at 50, so the earlier entry stays.
    if (h.geometry.x0 + h.geometry.width > 80)
        ProgIniWriteInt("nMainWindow_X0", h.geometry.x0, kFormatSigned, kMainSection);
    if (h.geometry.y0 + h.geometry.height > 0)
        ProgIniWriteInt("nMainWindow_Y0", h.geometry.y0, kFormatSigned, kMainSection);
    ProgIniWriteInt("nMainWindowWidth", h.geometry.width, kFormatSigned, kMainSection);
    ProgIniWriteInt("nMainWindowHeight", h.geometry.height, kFormatSigned, kMainSection);
    // Windows destroys a menu along with the window it is assigned to; one that is not attached
    // must be destroyed explicitly.
    if (!h.menuBarShown && h.mainMenu)
        DestroyMenu(h.mainMenu);
}

}  // namespace ubrel
