// A work field kept in a separate window, on a virtual X display: made so by its state in the
// configuration, or by a Ctrl+click on its tab and a restart, the window opens at start and SIGTERM
// closes the program in order within 5 s. The test starts itself again under xvfb-run; the second
// run does the work.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

constexpr const char* kChildFlag = "ZV_SEPARATE_WINDOW_DISPLAY_CHILD";

void WriteTerminalAlone(const HostFolder& folder, const std::string& terminalSection)
{
    folder.Write("m.cfg",
                 "[modules]\r\nTM = Terminal_module.zv\r\n[objects]\r\nTerm = TM:Terminal\r\n" + terminalSection);
    folder.Write("zv.ini", "[Main]\r\nConfigFile=m.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n"
                           "nMainWindowWidth=700\r\nnMainWindowHeight=500\r\n");
}

// The separate window shows, the main window answers, and SIGTERM ends the program within 5 s.
void ExpectSeparateWindowAndOrderlyEnd(HostFolder& folder, const std::string& shot)
{
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(xvfb_test::WaitForWindow("^m.cfg :: Term$", 30)) << zv.Output();
    ASSERT_TRUE(xvfb_test::WaitForWindow("^zv - m.cfg$", 10)) << zv.Output();
    g_usleep(1000 * 1000);
    xvfb_test::Screenshot(shot);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(5000), 0) << zv.Output();
    EXPECT_NE(Find(folder.Read("m.cfg"), "InitialStateOf[SeparateWindow]=1"), std::string::npos)
        << folder.Read("m.cfg");
}

void OpenFromTheConfiguration()
{
    HostFolder folder;
    WriteTerminalAlone(folder, "[Term.ini]\r\nInitialStateOf[SeparateWindow]=1\r\n");
    ExpectSeparateWindowAndOrderlyEnd(folder, "separate_window_from_configuration");
}

void OpenAfterCtrlClickAndRestart()
{
    HostFolder folder;
    WriteTerminalAlone(folder, "");
    {
        HostProcess zv(folder, "zv", false);
        ASSERT_TRUE(xvfb_test::WaitForWindow("^zv - m.cfg$", 30)) << zv.Output();
        g_usleep(1000 * 1000);
        xvfb_test::Screenshot("separate_window_tabs");
        // The second tab ("Term"), right of "Console" at the strip's top left.
        std::string window = std::to_string(xvfb_test::WindowId("^zv - m.cfg$"));
        ASSERT_EQ(
            std::system(("xdotool mousemove --window " + window + " 75 34 keydown ctrl click 1 keyup ctrl").c_str()),
            0);
        ASSERT_TRUE(xvfb_test::WaitForWindow(" :: ", 10)) << zv.Output();
        zv.Signal(SIGTERM);
        ASSERT_EQ(zv.WaitForExit(5000), 0) << zv.Output();
    }
    ExpectSeparateWindowAndOrderlyEnd(folder, "separate_window_after_restart");
}

}  // namespace

TEST(SeparateWindowDisplay, StateInTheConfigurationOpensTheWindowAndSigtermCloses)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, OpenFromTheConfiguration);
}

TEST(SeparateWindowDisplay, CtrlClickOnTheTabThenRestartOpensTheWindowAndSigtermCloses)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, OpenAfterCtrlClickAndRestart);
}
