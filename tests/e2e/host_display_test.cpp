// The program on a virtual X display: its main window with the menu bar and the console tab is
// shown; a screenshot is kept beside the test binary. The test starts itself again under
// xvfb-run; the second run does the work.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/host_process.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;
using host_test::WriteMachine;

constexpr const char* kChildFlag = "ZV_HOST_DISPLAY_CHILD";

bool InPath(const std::string& program)
{
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits until a visible window with a title matching the pattern exists. Polls rather than
// `xdotool search --sync`, which fails when another window goes away during the search.
bool WaitForWindow(const std::string& pattern, int seconds)
{
    const std::string command = "for i in $(seq " + std::to_string(seconds * 10) +
                                "); do xdotool search --onlyvisible --name '" + pattern +
                                "' >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1";
    return std::system(command.c_str()) == 0;
}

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

// Runs the named test again under xvfb-run, where the child flag makes it do the work.
void RunUnderXvfb(const std::string& test)
{
    if (!InPath("xvfb-run") || !InPath("xdotool")) {
        const char* ci = std::getenv("CI");
        if (ci && std::string(ci) == "true")
            FAIL() << "xvfb-run or xdotool is missing (tools/install-deps installs them)";
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    }
    std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    std::string command = std::string("env -u WAYLAND_DISPLAY ") + kChildFlag +
                          "=1 GDK_BACKEND=x11 NO_AT_BRIDGE=1 ASAN_OPTIONS=detect_leaks=0 timeout 120 xvfb-run -a -s "
                          "'-screen 0 800x600x24' '" +
                          self + "' --gtest_filter=" + test;
    int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << command;
    EXPECT_EQ(WEXITSTATUS(status), 0) << command;
}

TEST(HostDisplay, FileMenuClosesAndReopensFromTheRecentList)
{
    if (std::getenv(kChildFlag))
        CloseAndReopenFromTheRecentList();
    else
        RunUnderXvfb("HostDisplay.FileMenuClosesAndReopensFromTheRecentList");
}

TEST(HostDisplay, MainWindowAppearsOnVirtualDisplay)
{
    if (std::getenv(kChildFlag)) {
        RunOnDisplay();
        return;
    }
    RunUnderXvfb("HostDisplay.MainWindowAppearsOnVirtualDisplay");
}

}  // namespace
