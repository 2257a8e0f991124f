// The main window as a user meets it on a virtual X display without a window manager: the
// geometry kept over closes and starts, the modifier keys after a menu, the modal About box, the
// minimum size and the file chooser on a small screen. Screenshots are kept beside the test binary.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;
using host_test::WriteMachine;
using xvfb_test::Geometry;
using xvfb_test::Screenshot;
using xvfb_test::WaitForGeometry;
using xvfb_test::WaitForWindow;
using xvfb_test::WindowGeometry;
using xvfb_test::WindowId;

constexpr const char* kChildFlag = "ZV_HOST_WINDOW_CHILD";
constexpr const char* kScreen = "1024x768";
constexpr const char* kNoConfig = "^zv - missing.cfg$";
constexpr const char* kMachine = "^zv - machine.cfg$";

void Xdotool(const std::string& arguments)
{
    std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

std::string Id(const std::string& pattern)
{
    return std::to_string(WindowId(pattern));
}

// Puts the pointer into the window, so that the keys typed go to it (no window manager gives it the focus).
void PointInto(const std::string& pattern)
{
    Xdotool("mousemove --window " + Id(pattern) + " 400 300 sleep 0.3");
}

// The program's visible windows, its popup menus among them.
int ProgramWindows()
{
    std::string ids = xvfb_test::Shell("xdotool search --onlyvisible --class '^zv$' 2>/dev/null");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

// Opens a menu of the menu bar by a click on its title and waits until it shows (unless none is expected).
void OpenMenu(const std::string& pattern, int x, bool opens = true)
{
    int before = ProgramWindows();
    Xdotool("mousemove --window " + Id(pattern) + " " + std::to_string(x) + " 12 click 1");
    for (int i = 0; opens && i < 100 && ProgramWindows() <= before; ++i)
        g_usleep(50 * 1000);
    g_usleep(opens ? 200 * 1000 : 700 * 1000);
}

constexpr int kFileMenu = 20, kViewMenu = 60, kHelpMenu = 110;
constexpr int kRecentItemY = 90;

std::string Setting(const std::string& ini, const std::string& key)
{
    size_t at = ini.find("\n" + key + "=");
    if (at == std::string::npos)
        return "(missing)";
    size_t start = at + key.size() + 2;
    return ini.substr(start, ini.find_first_of("\r\n", start) - start);
}

Geometry SavedGeometry(const HostFolder& folder)
{
    std::string ini = folder.Read("zv.ini");
    return Geometry{
        std::atoi(Setting(ini, "nMainWindow_X0").c_str()), std::atoi(Setting(ini, "nMainWindow_Y0").c_str()),
        std::atoi(Setting(ini, "nMainWindowWidth").c_str()), std::atoi(Setting(ini, "nMainWindowHeight").c_str())};
}

void SetMenuBar(const HostFolder& folder, bool shown)
{
    std::string ini = folder.Read("zv.ini");
    std::string from = shown ? "bMainMenu=0" : "bMainMenu=1", to = shown ? "bMainMenu=1" : "bMainMenu=0";
    size_t at = ini.find(from);
    if (at != std::string::npos)
        folder.Write("zv.ini", ini.replace(at, from.size(), to));
}

enum class Close { WindowManager, Signal, FileExit, AltF4 };

void CloseBy(HostProcess& zv, Close how, const std::string& pattern)
{
    switch (how) {
        case Close::WindowManager: ASSERT_TRUE(xvfb_test::RequestClose(WindowId(pattern))); break;
        case Close::Signal: zv.Signal(SIGTERM); break;
        case Close::FileExit:
            OpenMenu(pattern, kFileMenu);
            Xdotool("key Up Return");  // Exit is the last item
            break;
        case Close::AltF4:
            PointInto(pattern);
            Xdotool("key alt+F4");
            break;
    }
}

void GeometryHoldsOverClosesAndStarts()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\n");
    const Geometry kept{40, 100, 900, 650};
    struct Round {
        Close close;
        bool menuBar;
    };
    const Round rounds[] = {{Close::WindowManager, true}, {Close::Signal, true},  {Close::FileExit, true},
                            {Close::AltF4, true},         {Close::Signal, false}, {Close::WindowManager, false}};
    int number = 0;
    for (const Round& round : rounds) {
        SCOPED_TRACE("round " + std::to_string(++number));
        if (!round.menuBar && number > 1)
            SetMenuBar(folder, false);
        HostProcess zv(folder, "zv", false);
        ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
        if (number == 1) {
            // A fresh start: the default size, centred; then the user's own.
            EXPECT_EQ(WaitForGeometry(kNoConfig, Geometry{112, 84, 800, 600}), (Geometry{112, 84, 800, 600}));
            Xdotool("windowsize " + Id(kNoConfig) + " 900 650 windowmove " + Id(kNoConfig) + " 40 100");
        }
        EXPECT_EQ(WaitForGeometry(kNoConfig, kept), kept);
        if (number == 2)
            Screenshot("host_window_900x650");
        CloseBy(zv, round.close, kNoConfig);
        EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
        EXPECT_EQ(SavedGeometry(folder), kept) << folder.Read("zv.ini");
    }
    // View, Reset Main Window Size and Position: the size of a fresh start, centred.
    SetMenuBar(folder, true);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    EXPECT_EQ(WaitForGeometry(kNoConfig, kept), kept);
    OpenMenu(kNoConfig, kViewMenu);
    Xdotool("key Up Return");
    const Geometry reset{112, 84, 800, 600};
    EXPECT_EQ(WaitForGeometry(kNoConfig, reset), reset);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(SavedGeometry(folder), reset) << folder.Read("zv.ini");
}

// Alt+Space opens the window menu; after Escape, Alt is up again: a Space is a Space and "c"
// chooses nothing.
void AltIsUpAfterTheWindowMenu()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    PointInto(kNoConfig);
    Xdotool("key alt+space sleep 0.7");
    Screenshot("host_window_menu");
    Xdotool("key Escape sleep 0.5 type --delay 150 'x c'");
    g_usleep(1500 * 1000);
    Screenshot("host_after_window_menu_typing");
    EXPECT_TRUE(zv.Running()) << zv.Output();
    // The window menu did not open again: Escape would close it, Return would choose from it.
    Xdotool("key Return");
    g_usleep(700 * 1000);
    EXPECT_TRUE(zv.Running()) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

// Ctrl pressed after File opened, then a click on a recent item: the item leaves the list and
// the running configuration stays.
void CtrlClickRemovesARecentItem()
{
    HostFolder folder;
    WriteMachine(folder);
    folder.Write("other.cfg", folder.Read("machine.cfg"));
    folder.Write("zv.ini",
                 "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n[RecentConfigs]\r\n"
                 "RecentConfigFile_#1=machine.cfg\r\nRecentConfigFile_#2=other.cfg\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kMachine, 30)) << zv.Output();
    for (int i = 0; i < 200 && folder.Read("machine.log").find("Emulation Started..") == std::string::npos; ++i)
        g_usleep(50 * 1000);
    OpenMenu(kMachine, kFileMenu);
    Screenshot("host_file_menu_recent");
    // File: Open, machine.cfg, other.cfg, Close, Exit; the pointer goes to the third row.
    Xdotool("keydown ctrl sleep 0.3 mousemove --window " + Id(kMachine) + " 60 " + std::to_string(kRecentItemY) +
            " sleep 0.3 click 1 sleep 0.3 keyup ctrl");
    std::string ini;
    for (int i = 0; i < 100; ++i) {
        ini = folder.Read("zv.ini");
        if (ini.find("other.cfg") == std::string::npos)
            break;
        g_usleep(50 * 1000);
    }
    EXPECT_EQ(ini.find("other.cfg"), std::string::npos) << ini;
    EXPECT_EQ(Setting(ini, "RecentConfigFile_#1"), "machine.cfg") << ini;
    EXPECT_EQ(Setting(ini, "RecentConfigFile_#2"), "") << ini;
    EXPECT_TRUE(WaitForWindow(kMachine, 2));
    EXPECT_EQ(folder.Read("machine.log").find("Config Closed"), std::string::npos) << folder.Read("machine.log");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

// A second About while one is open is refused: the main window and its menus are disabled.
void AboutBoxIsModal()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    const std::string about = "^PDP-11 Machine Emulator$";
    OpenMenu(kNoConfig, kHelpMenu);
    Xdotool("key Down Return");
    ASSERT_TRUE(WaitForWindow(about, 10));
    // Help, About.. again, by the pointer: the bar opens no menu, the click lands on the disabled window.
    OpenMenu(kNoConfig, kHelpMenu, false);
    Xdotool("mousemove --window " + Id(kNoConfig) + " 130 37 click 1 sleep 0.7");
    Screenshot("host_about_is_modal");
    EXPECT_EQ(xvfb_test::CountWindows(about), 1);
    // Closed (its OK button has the focus), the main window takes commands again.
    Xdotool("key Return sleep 0.7");
    EXPECT_EQ(xvfb_test::CountWindows(about), 0);
    OpenMenu(kNoConfig, kHelpMenu);
    Xdotool("mousemove --window " + Id(kNoConfig) + " 130 37 click 1");
    EXPECT_TRUE(WaitForWindow(about, 10));
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

// The window is not made smaller than its minimum tracking size.
void MinimumSizeHolds()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nnMainWindow_X0=10\r\nnMainWindow_Y0=20\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    Xdotool("windowsize " + Id(kNoConfig) + " 300 200");
    const Geometry least{10, 20, 692, 522};
    EXPECT_EQ(WaitForGeometry(kNoConfig, least), least);
    Screenshot("host_window_minimum_size");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(SavedGeometry(folder), least) << folder.Read("zv.ini");
}

// Maximised without a window manager the window keeps its size, and its work field is laid out for that
// size: the console's frame ends at the window's bottom edge, not below it.
void MaximisedWindowLaysOutForItsSize()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nbMainWindowMaximized=1\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    std::optional<Geometry> g = WindowGeometry(kNoConfig);
    ASSERT_TRUE(g);
    // Until the field is painted both pixels are alike.
    long background = 0, bottomEdge = 0;
    for (int i = 0; i < 200 && background == bottomEdge; i++) {
        if (i > 0)
            g_usleep(50 * 1000);
        background = xvfb_test::PixelAt(g->x + g->width / 2, g->y + g->height - 60);
        bottomEdge = xvfb_test::PixelAt(g->x + g->width / 2, g->y + g->height - 2);
    }
    Screenshot("host_window_maximised");
    EXPECT_NE(background, bottomEdge) << std::hex << background << " " << *g;
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(Setting(folder.Read("zv.ini"), "bMainWindowMaximized"), "1");
}

// File, Open: the chooser lies within the screen, centred on the main window.
void FileChooserFitsTheScreen()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow(kNoConfig, 30)) << zv.Output();
    OpenMenu(kNoConfig, kFileMenu);
    Xdotool("key Down Return");
    const std::string chooser = "^Open$";
    ASSERT_TRUE(WaitForWindow(chooser, 10));
    g_usleep(1000 * 1000);
    Screenshot("host_file_chooser");
    std::optional<Geometry> g = WindowGeometry(chooser);
    ASSERT_TRUE(g);
    EXPECT_GE(g->x, 0) << *g;
    EXPECT_GE(g->y, 0) << *g;
    EXPECT_LE(g->x + g->width, 1024) << *g;
    EXPECT_LE(g->y + g->height, 768) << *g;
    // Centred on the main window (800 x 600 in the middle of the screen).
    EXPECT_NEAR(g->x + g->width / 2, 512, 2) << *g;
    EXPECT_NEAR(g->y + g->height / 2, 384, 2) << *g;
    Xdotool("key Escape");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

TEST(HostWindow, AboutBoxIsModal)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, AboutBoxIsModal, kScreen);
}

TEST(HostWindow, MinimumSizeHolds)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, MinimumSizeHolds, kScreen);
}

TEST(HostWindow, MaximisedWindowLaysOutForItsSize)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, MaximisedWindowLaysOutForItsSize, kScreen);
}

TEST(HostWindow, FileChooserFitsTheScreen)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, FileChooserFitsTheScreen, kScreen);
}

TEST(HostWindow, GeometryHoldsOverClosesAndStarts)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, GeometryHoldsOverClosesAndStarts, kScreen);
}

TEST(HostWindow, AltIsUpAfterTheWindowMenu)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, AltIsUpAfterTheWindowMenu, kScreen);
}

TEST(HostWindow, CtrlClickRemovesARecentItem)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, CtrlClickRemovesARecentItem, kScreen);
}

}  // namespace
