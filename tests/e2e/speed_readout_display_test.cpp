// The processor's speed readout in the demo's status bar on a virtual X display, driven with xdotool: while
// Reset is held and for the two seconds after its release, and across Power switched off and on, the "F:"
// and MIPS fields show nothing new (no figure counted across the stop); a window later they show a figure
// again. Screenshots are kept beside the test binary. The test starts itself again under xvfb-run.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

constexpr const char* kChildFlag = "ZV_SPEED_READOUT_CHILD";
constexpr const char* kTitle = "^zv - machine.cfg$";
// On the 800x600 window: the bar's text row, the "F:" field, the MIPS field and the Power and Reset buttons.
constexpr int kBarTop = 582, kBarBottom = 596;
constexpr int kFrequencyLeft = 240, kFrequencyRight = 480, kMipsLeft = 492, kMipsRight = 575;
constexpr int kPowerX = 62, kResetX = 138, kButtonY = 589;
// "F:" without a figure is narrower.
constexpr int kLabelOnlyWidth = 40;

// The pixels of the bar's text row between left and right of a screenshot.
std::vector<guchar> Field(const std::string& png, int left, int right)
{
    std::vector<guchar> field;
    GdkPixbuf* shot = gdk_pixbuf_new_from_file(png.c_str(), nullptr);
    if (!shot)
        return field;
    const int stride = gdk_pixbuf_get_rowstride(shot), channels = gdk_pixbuf_get_n_channels(shot);
    const guchar* pixels = gdk_pixbuf_get_pixels(shot);
    for (int y = kBarTop; y < kBarBottom; ++y)
        for (int x = left; x < right; ++x)
            field.insert(field.end(), pixels + y * stride + x * channels, pixels + y * stride + x * channels + 3);
    g_object_unref(shot);
    return field;
}

// From the first to the last column with dark (text) pixels in a field, in pixels; 0 without any.
int InkWidth(const std::vector<guchar>& field, int width)
{
    int first = -1, last = -1;
    const int rows = kBarBottom - kBarTop;
    for (int x = 0; x < width; ++x)
        for (int y = 0; y < rows && !field.empty(); ++y) {
            const guchar* p = &field[(y * width + x) * 3];
            if (p[0] + p[1] + p[2] < 200) {
                first = first < 0 ? x : first;
                last = x;
            }
        }
    return first < 0 ? 0 : last - first + 1;
}

void Xdo(const std::string& commands)
{
    const std::string command =
        std::string("w=$(xdotool search --onlyvisible --name '") + kTitle + "' | head -1) && xdotool " + commands;
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
}

// Waits (at most 10 s) until the "F:" field shows a figure other than the one in the field before; the
// screenshot that shows it.
std::string WaitForNewFigure(const std::string& name, const std::vector<guchar>& before = {})
{
    std::string shot;
    for (int i = 0; i < 20; ++i) {
        shot = xvfb_test::Screenshot(name);
        const auto field = Field(shot, kFrequencyLeft, kFrequencyRight);
        if (field != before && InkWidth(field, kFrequencyRight - kFrequencyLeft) > kLabelOnlyWidth)
            break;
        g_usleep(500 * 1000);
    }
    return shot;
}

// A stop has begun; xdotool's end ends it 0.6 s later. From its start until two seconds after its end no new
// figure may come: every screenshot shows the fields as they were when the stop began. Then a new figure comes.
void ExpectNothingNewUntilTwoSecondsAfter(const std::string& stop, const std::string& end)
{
    const std::string first = xvfb_test::Screenshot(stop + "_begun");
    const auto frequency = Field(first, kFrequencyLeft, kFrequencyRight), mips = Field(first, kMipsLeft, kMipsRight);
    Xdo("sleep 0.6 " + end);
    const auto released = std::chrono::steady_clock::now();
    for (int i = 0; std::chrono::steady_clock::now() - released < std::chrono::milliseconds(1900); ++i) {
        const std::string shot = xvfb_test::Screenshot(stop + "_after_" + std::to_string(i));
        EXPECT_EQ(Field(shot, kFrequencyLeft, kFrequencyRight), frequency) << shot;
        EXPECT_EQ(Field(shot, kMipsLeft, kMipsRight), mips) << shot;
        g_usleep(150 * 1000);
    }
    const std::string later = WaitForNewFigure(stop + "_later", frequency);
    const auto field = Field(later, kFrequencyLeft, kFrequencyRight);
    EXPECT_NE(field, frequency) << later;
    EXPECT_GT(InkWidth(field, kFrequencyRight - kFrequencyLeft), kLabelOnlyWidth) << later;
}

void RunOnDisplay()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n"
                           "nMainWindowWidth=800\r\nnMainWindowHeight=600\r\n");
    host_test::WriteMachine(folder);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(xvfb_test::WaitForWindow(kTitle, 30));
    WaitForNewFigure("speed_readout_start");

    // Reset held for 0.6 s.
    Xdo("mousemove --window $w " + std::to_string(kResetX) + " " + std::to_string(kButtonY) + " mousedown 1");
    ExpectNothingNewUntilTwoSecondsAfter("speed_readout_reset", "mouseup 1");

    // Power off for 0.6 s and on again.
    const std::string power = "mousemove --window $w " + std::to_string(kPowerX) + " " + std::to_string(kButtonY);
    Xdo(power + " click 1");
    ExpectNothingNewUntilTwoSecondsAfter("speed_readout_power", power + " click 1");

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

TEST(SpeedReadoutDisplay, NoFigureAcrossResetOrPower)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, RunOnDisplay);
}

}  // namespace
