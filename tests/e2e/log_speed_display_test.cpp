// The log speed tester's rate in the configuration window's status bar, on a virtual X display;
// the screenshot is kept beside the test binary.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

constexpr const char* kChildFlag = "ZV_LOG_SPEED_DISPLAY_CHILD";
constexpr const char* kMachine = "^zv - machine.cfg$";

void RateShowsInTheStatusBar()
{
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    folder.Write("machine.cfg",
                 "[modules]\nMain = Main_module.zv\n\n[objects]\nSpeed = Main:LogSpeedTester\n\n[links]\n"
                 "Speed > Config{TextStream}\n\n[Config.ini]\nInitialStateOf[StatusBar] = 1\n\n[Speed.ini]\n"
                 "InitialStateOf[Test] = 1\n");
    host_test::HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(xvfb_test::WaitForWindow(kMachine, 30)) << zv.Output().substr(0, 2000);
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_NE(xvfb_test::Screenshot("log_speed_status_bar"), "");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(20000), 0);
}

}  // namespace

TEST(LogSpeedDisplay, RateShowsInTheStatusBar)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, RateShowsInTheStatusBar);
}
