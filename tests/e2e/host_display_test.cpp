// The program on a virtual X display: its main window with the menu bar and the console tab is
// shown; a screenshot is kept beside the test binary. The test starts itself again under
// xvfb-run; the second run does the work.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;
using host_test::WriteMachine;
using xvfb_test::WaitForWindow;

constexpr const char* kChildFlag = "ZV_HOST_DISPLAY_CHILD";

void RunOnDisplay()
{
    HostFolder folder;
    folder.Write(
        "zv.ini",
        "[Main]\r\nConfigFile=missing.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=60\r\nnMainWindowHeight=522\r\n");
    HostProcess zv(folder, "zv", false);
    // The window's title names the configuration file.
    ASSERT_TRUE(WaitForWindow("^zv - missing.cfg$", 30)) << zv.Output();
    ASSERT_TRUE(gdk_init_check(nullptr, nullptr));
    g_usleep(1500 * 1000);  // painted by the next few ticks
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, 800, 600);
    ASSERT_NE(shot, nullptr);
    std::string path = std::string(ZV_TEST_BINARY_DIR) + "/host_main_window.png";
    EXPECT_TRUE(gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr));
    std::printf("screenshot: %s\n", path.c_str());
    // Something was painted: the picture is not one colour.
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int stride = gdk_pixbuf_get_rowstride(shot);
    int channels = gdk_pixbuf_get_n_channels(shot);
    bool varied = false;
    for (int y = 0; y < 600 && !varied; y += 7)
        for (int x = 0; x < 800 && !varied; x += 7) {
            const guchar* p = pixels + y * stride + x * channels;
            varied = p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2];
        }
    EXPECT_TRUE(varied);
    g_object_unref(shot);

    // Help, About.. from the menu bar opens the About box titled with the product's name.
    ASSERT_EQ(std::system("w=$(xdotool search --onlyvisible --name '^zv - missing.cfg$' | head -1) && "
                          "xdotool mousemove --window $w 110 12 click 1 sleep 0.5 key Down Return"),
              0);
    EXPECT_TRUE(WaitForWindow("^PDP-11 Machine Emulator$", 10));
    g_usleep(500 * 1000);
    GdkPixbuf* about = gdk_pixbuf_get_from_window(root, 0, 0, 800, 600);
    ASSERT_NE(about, nullptr);
    std::string aboutPath = std::string(ZV_TEST_BINARY_DIR) + "/host_about_box.png";
    EXPECT_TRUE(gdk_pixbuf_save(about, aboutPath.c_str(), "png", nullptr, nullptr));
    g_object_unref(about);
    std::system("xdotool key Return");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

// Chooses the item that is n steps down in the File menu.
void ChooseFromFileMenu(const std::string& windowName, int steps)
{
    std::string keys;
    for (int i = 0; i < steps; ++i)
        keys += " Down";
    std::string command = "w=$(xdotool search --onlyvisible --name '" + windowName +
                          "' | head -1) && xdotool mousemove --window $w 20 12 click 1 sleep 0.5 key" + keys +
                          " Return";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Waits until the file in the start folder holds the text.
bool WaitForFileText(const HostFolder& folder, const std::string& name, const std::string& text)
{
    for (int i = 0; i < 1000; ++i) {
        if (folder.Read(name).find(text) != std::string::npos)
            return true;
        g_usleep(20 * 1000);
    }
    return false;
}

// With a display the console is not on standard output: its log and the window title tell.
void CloseAndReopenFromTheRecentList()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=60\r\n");
    WriteMachine(folder);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    ASSERT_TRUE(WaitForWindow("^zv - machine.cfg$", 30));
    // File: Open, Close, Exit.
    ChooseFromFileMenu("^zv - machine.cfg$", 2);
    ASSERT_TRUE(WaitForWindow("^zv$", 10));
    EXPECT_NE(host_test::Find(folder.Read("zv.ini"), "RecentConfigFile_#1=machine.cfg"), std::string::npos)
        << folder.Read("zv.ini");
    std::filesystem::remove(folder.Start() / "machine.log");
    // File: Open, machine.cfg, Close, Exit.
    ChooseFromFileMenu("^zv$", 2);
    ASSERT_TRUE(WaitForWindow("^zv - machine.cfg$", 10));
    EXPECT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started.."));
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

TEST(HostDisplay, FileMenuClosesAndReopensFromTheRecentList)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, CloseAndReopenFromTheRecentList);
}

TEST(HostDisplay, MainWindowAppearsOnVirtualDisplay)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, RunOnDisplay);
}

// Ended (Ctrl+C, or another copy starting) while a menu of the bar is open: the menu closes with the window,
// and the toolkit has nothing to complain about.
void EndWithTheFileMenuOpen()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=missing.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=60\r\n");
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForWindow("^zv - missing.cfg$", 30)) << zv.Output();
    ASSERT_EQ(std::system("w=$(xdotool search --onlyvisible --name '^zv - missing.cfg$' | head -1) && "
                          "xdotool mousemove --window $w 20 12 click 1 sleep 0.5"),
              0);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(zv.Output().find("CRITICAL"), std::string::npos) << zv.Output();
    EXPECT_EQ(zv.Output().find("WARNING"), std::string::npos) << zv.Output();
}

TEST(HostDisplay, EndingWithAMenuOpenClosesItQuietly)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, EndWithTheFileMenuOpen);
}

}  // namespace
