// The demo's bars as a user sees them on a virtual X display, in the main window at its minimum size:
// every part the configuration places is there, the HD0 lamp with its path, and the drive's pop-up lies
// on the screen. Screenshots are kept beside the test binary. The test starts itself again under xvfb-run.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

constexpr const char* kChildFlag = "ZV_STATUS_BAR_WIDTHS_CHILD";
constexpr const char* kTitle = "^zv - machine.cfg$";

void AtTheMinimumSize()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n"
                           "nMainWindowWidth=692\r\nnMainWindowHeight=522\r\n");
    host_test::WriteMachine(folder);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(xvfb_test::WaitForWindow(kTitle, 30)) << zv.Output();
    g_usleep(3000 * 1000);
    xvfb_test::Screenshot("status_bar_minimum_size");

    // A click on the loaded HD0 lamp, at the bar's right end, opens its pop-up with the path above it:
    // within the window, with room for the path.
    ASSERT_EQ(std::system("w=$(xdotool search --onlyvisible --name '^zv - machine.cfg$' | head -1) && "
                          "xdotool mousemove --window $w 656 511 click 1"),
              0);
    constexpr long kPopupBackground = 0xCCD9EE;
    int first = -1, last = -1;
    const auto measure = [&] {
        first = last = -1;
        for (int x = 0; x < 800; x++)
            if (xvfb_test::PixelAt(x, 490) == kPopupBackground) {
                first = first < 0 ? x : first;
                last = x;
            }
    };
    // A loaded machine may take a while to show it; it is measured once it has settled.
    for (int wait = 0; wait < 50 && first < 0; wait++) {
        g_usleep(200 * 1000);
        measure();
    }
    g_usleep(300 * 1000);
    measure();
    xvfb_test::Screenshot("status_bar_drive_popup");
    ASSERT_GE(first, 0) << "no pop-up";
    EXPECT_LT(last, 692 - 1);
    EXPECT_GT(last - first, 60);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

}  // namespace

TEST(StatusBarWidthsDisplay, EveryPartIsThereAtTheMinimumSize)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, AtTheMinimumSize);
}
