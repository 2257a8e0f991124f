// zv, the host program's shared part: the host's state and the calls its start-up, menus,
// settings and about box make to each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/os/instance_channel.h"
#include "platform/win/win_api.h"
#include "sorvex/main_classes.h"

namespace ubrel {

constexpr const char* kMainSection = "Main";
constexpr const char* kVersion = "v0.92";
constexpr int kBuiltInWidth = 800;
constexpr int kBuiltInHeight = 600;
constexpr size_t kPathSize = 4096;
constexpr char kDash = '\x97';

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
};

Host& TheHost();
std::string Cut(std::string text, size_t size);
const char* Tr(const char* text);
std::string Upper(std::string text);

// Window geometry and the main settings.
void SetDefaultWindowGeometry();
void KeepWindowRect(HWND window);
void ReadMainSettings();
void SaveWindowSettings();

// The menus, the recent files and the window title.
void SetTitle(const std::string& configFile);
HMENU BuildMainMenu(HWND window, const char* language);
void ShowMenuBar(HWND window, bool shown);
void OnMenuCommand(HWND window, UINT id);

// The about box with its resources: the product title, the logo and the window icon.
void RegisterHostResources();
std::string ProductTitle();
void ShowAbout(HWND window);

}  // namespace ubrel
