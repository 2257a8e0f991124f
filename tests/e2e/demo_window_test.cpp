// The demo as a new user meets it after `make run`: tools/run-demo seeds the run folder from the built demo
// and starts the program there. On a virtual X display, driven with xdotool: the main window opens on the
// terminal's tab with the disk's and the monitor's greetings; help, deposit, examine and boot answer; the
// status bar shows the speed; closing the window writes the settings back and exits 0, and a second start
// keeps them and ends on SIGTERM. Headless: the console on standard output, ended by Ctrl+C. The terminal's
// text is read as a user copies it: Print Screen puts its rows on the clipboard. Screenshots are kept beside
// the test binary; "demo_running.png" is the README's picture: copy it over docs/demo.png to refresh that.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"
#include "support/text_count.h"

namespace {

namespace fs = std::filesystem;
using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

constexpr const char* kChildFlag = "ZV_DEMO_WINDOW_CHILD";
constexpr const char* kWindow = "^zv - demo.cfg$";
constexpr const char* kDiskGreeting = "zv boot disk: hello from HD unit 0";
constexpr const char* kMonitorGreeting = "zv monitor for the 1801VM1 - type ? for help";
constexpr const char* kPrompt = "\n@";

// `make run`: a script that runs tools/run-demo on the built program and demo, with the start folder as the run
// folder.
std::string MakeRun(const HostFolder& folder)
{
    const fs::path script = folder.Root() / "make-run";
    host_test::WriteFile(script, "#!/bin/sh\nexec sh '" ZV_SOURCE_DIR "/tools/run-demo' '" ZV_TEST_BINARY_DIR
                                 "/zv' '" ZV_DEMO_DIR "' '" +
                                     folder.Start().string() + "'\n");
    fs::permissions(script, fs::perms::owner_all);
    return script.string();
}

// "Today is DD-Mon-YYYY", as the disk's program writes the date the booter left.
std::string TodayLine()
{
    const std::time_t now = std::time(nullptr);
    char text[32];
    std::strftime(text, sizeof text, "Today is %d-%b-%Y", std::localtime(&now));
    return text;
}

void Xdo(const std::string& arguments)
{
    const std::string command = "xdotool " + arguments;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// What the terminal shows, as Print Screen copies it (the clipboard's text has its rows end in LF).
std::string ScreenText()
{
    Xdo("key Print");
    g_usleep(200 * 1000);
    gchar* copied = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    std::string text = copied ? copied : "";
    g_free(copied);
    return text;
}

// Waits until the terminal shows the text the given number of times; the screen's text.
std::string WaitForScreen(const std::string& text, size_t times = 1, int seconds = 20)
{
    std::string screen;
    for (int i = 0; i < seconds * 2; ++i) {
        screen = ScreenText();
        if (Count(screen, text) >= times)
            break;
        g_usleep(300 * 1000);
    }
    return screen;
}

// The visible windows of the display (a drop-down list has neither name nor class).
int VisibleWindows()
{
    const std::string ids = xvfb_test::Shell("xdotool search --onlyvisible --name '' 2>/dev/null");
    return static_cast<int>(std::count(ids.begin(), ids.end(), '\n'));
}

// A line typed into the terminal and ended with Return.
void TypeLine(const std::string& line)
{
    Xdo("type --delay 100 '" + line + "'");
    Xdo("key Return");
}

// In the first [section] of an INI text, the value of key ("(missing)" when absent).
std::string Setting(const std::string& ini, const std::string& section, const std::string& key)
{
    const size_t start = Find(ini, "[" + section + "]");
    const size_t at = Find(ini, "\n" + key + "=", start);
    if (at == std::string::npos || Find(ini, "\n[", start + 1) < at)
        return "(missing)";
    const size_t value = at + key.size() + 2;
    return ini.substr(value, ini.find_first_of("\r\n", value) - value);
}

// The status bar's free field on the 800x600 window, and its text row.
constexpr int kFreeFieldLeft = 240, kFreeFieldRight = 480, kBarTextTop = 582, kBarTextBottom = 596;
// "F:" without a figure is narrower.
constexpr int kLabelOnlyWidth = 40;

// From the first to the last column with dark (text) pixels in the bar's text row between left and right of a
// screenshot, in pixels; 0 without any.
int InkWidth(const std::string& png, int left, int right)
{
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!shot)
        return 0;
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    int first = -1, last = -1;
    for (int x = left; x < right; ++x)
        for (int y = kBarTextTop; y < kBarTextBottom; ++y) {
            const guchar* p = pixels + y * stride + x * channels;
            if (p[0] + p[1] + p[2] < 200) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
    g_object_unref(shot);
    return first < 0 ? 0 : last - first + 1;
}

void MeetTheDemo()
{
    ASSERT_TRUE(gtk_init_check(nullptr, nullptr));
    HostFolder folder;
    const std::string makeRun = MakeRun(folder);
    HostProcess zv(folder, "demo", false, makeRun);
    ASSERT_TRUE(xvfb_test::WaitForWindow(kWindow, 30)) << zv.Output();
    const std::string window = std::to_string(xvfb_test::WindowId(kWindow));
    // Without a window manager the keys go to the window under the pointer.
    Xdo("mousemove --window " + window + " 400 300 sleep 0.3");

    // The terminal's tab is in front: the copied text is the machine's, not the console's load report.
    std::string screen = WaitForScreen(kMonitorGreeting);
    xvfb_test::Screenshot("demo_greeting");
    const size_t disk = Find(screen, kDiskGreeting);
    EXPECT_EQ(disk, 1u) << "the disk's greeting on the screen's second row: " << screen;
    EXPECT_NE(Find(screen, TodayLine(), disk), std::string::npos) << screen;
    EXPECT_NE(Find(screen, std::string(kMonitorGreeting) + kPrompt, disk), std::string::npos) << screen;
    EXPECT_EQ(Find(screen, "Emulation Started"), std::string::npos) << screen;

    TypeLine("?");
    screen = WaitForScreen("B        boot from HD unit 0\n@");
    for (const char* line : {"@ ?\n?, H     this help\n", "E a      examine: ", "D a v    deposit ", "G a      go: "})
        EXPECT_NE(Find(screen, line), std::string::npos) << line << " in " << screen;
    xvfb_test::Screenshot("demo_help");

    TypeLine("D 3000 123456");
    TypeLine("e 3000");
    screen = WaitForScreen("003000/ 123456\n", 2);
    EXPECT_EQ(Count(screen, "003000/ 123456\n"), 2u) << screen;
    xvfb_test::Screenshot("demo_deposit_examine");

    TypeLine("B");
    screen = WaitForScreen(kMonitorGreeting, 2);
    EXPECT_EQ(Count(screen, kDiskGreeting), 2u) << screen;
    EXPECT_EQ(Count(screen, TodayLine()), 2u) << screen;
    xvfb_test::Screenshot("demo_booted");

    // The status bar's speed: the clock rate of the processor is written in the bar's free field (that it is
    // near the true 5 MHz the screenshot shows).
    const std::string running = xvfb_test::Screenshot("demo_running");
    EXPECT_GT(InkWidth(running, kFreeFieldLeft, kFreeFieldRight), kLabelOnlyWidth) << running;

    // A speed limit chosen in the status bar's list is written back when the window closes.
    const int windows = VisibleWindows();
    Xdo("mousemove --window " + window + " 708 589 click 1");
    for (int i = 0; i < 100 && VisibleWindows() <= windows; ++i)
        g_usleep(50 * 1000);
    g_usleep(300 * 1000);
    xvfb_test::Screenshot("demo_limit_list");
    Xdo("mousemove --window " + window + " 708 263 sleep 0.2 click 1 sleep 0.8");
    ASSERT_TRUE(xvfb_test::RequestClose(xvfb_test::WindowId(kWindow)));
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_EQ(Setting(folder.Read("demo.cfg"), "CPU.ini", "CPU_SpeedLimit_KIPS"), "2000") << folder.Read("demo.cfg");
    EXPECT_EQ(Setting(folder.Read("zv.ini"), "Main", "nMainWindowWidth"), "800") << folder.Read("zv.ini");
    EXPECT_EQ(folder.Read("demo-hd.dsk"), host_test::DemoFile("demo-hd.dsk"));

    // A second start keeps what was written back and ends in order on SIGTERM.
    HostProcess again(folder, "demo-again", false, makeRun);
    ASSERT_TRUE(xvfb_test::WaitForWindow(kWindow, 30)) << again.Output();
    Xdo("mousemove --window " + std::to_string(xvfb_test::WindowId(kWindow)) + " 400 300 sleep 0.3");
    WaitForScreen(kMonitorGreeting);
    xvfb_test::Screenshot("demo_second_start");
    again.Signal(SIGTERM);
    EXPECT_EQ(again.WaitForExit(), 0) << again.Output();
    EXPECT_EQ(Setting(folder.Read("demo.cfg"), "CPU.ini", "CPU_SpeedLimit_KIPS"), "2000") << folder.Read("demo.cfg");
}

TEST(DemoWindow, NewUserTypesIntoTheMonitorBootsTheDiskAndCloses)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, MeetTheDemo);
}

TEST(DemoHeadless, ConsoleOnStandardOutputAndCtrlCEndsIt)
{
    HostFolder folder;
    HostProcess zv(folder, "demo", true, MakeRun(folder));
    ASSERT_TRUE(zv.WaitForOutput(kMonitorGreeting, 30000)) << zv.Output();
    const std::string out = zv.Output();
    EXPECT_LT(Find(out, kDiskGreeting), Find(out, kMonitorGreeting)) << out;
    zv.Signal(SIGINT);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace
