// Status-bar parts through the program on a virtual X display, driven with xdotool: the demo machine with a DY
// floppy and an HD, paced at 1000 KIPS, shows its speed; the limit menu sets the speed limit; a click on the
// empty drive lamp opens the file chooser, a typed new name creates and attaches the image, Ctrl+click ejects
// it. Screenshots are kept beside the test binary. The test starts itself again under xvfb-run.
#include <gtest/gtest.h>

#include <gdk/gdk.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;
using host_test::ReadFile;

constexpr const char* kChildFlag = "ZV_STATUS_BAR_PARTS_CHILD";
constexpr const char* kTitle = "^zv - machine.cfg$";

std::string Replaced(std::string text, const std::string& from, const std::string& to)
{
    size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

// The demo machine (which has a hard disk) with a floppy and four status-bar parts in the configuration's bar, in
// place of the demo's own.
void WriteMachineWithParts(const HostFolder& folder)
{
    std::string cfg = host_test::DemoConfig("InitialStateOf[Log]=1\n");
    cfg = Replaced(cfg,
                   "Config + PowerButton + Bus\nConfig + ResetButton + Bus\nConfig + PauseButton + Bus\n"
                   "Config + Speed + CPU\nConfig + SpeedLimit + CPU\nConfig + HDLamp + HD\n",
                   "");
    cfg = Replaced(cfg, "VT = Term:Terminal\n",
                   "VT = Term:Terminal\nFloppy = Dsk:DY\nMips = Main:SB_CPU_MIPS\n"
                   "Limit = Main:SB_CPU_MIPS_Limit\nDrive = Main:SB_DriveButton\nMedia = Main:SB_StorageMediaButton\n");
    cfg = Replaced(cfg, "Bus & CPU | Board | TT | HD | Booter\n",
                   "Bus & CPU | Board | TT | HD | Booter | Floppy\nConfig + Mips + CPU\nConfig + Limit + CPU\n"
                   "Config + Drive + Floppy\nConfig + Media + HD\n");
    cfg = Replaced(cfg, "CPU_SpeedLimit_KIPS = True\n", "CPU_SpeedLimit_KIPS=250\n");
    folder.Write("machine.cfg", cfg);
    host_test::WriteDemoImages(folder);
}

bool WaitForFileText(const HostFolder& folder, const std::string& name, const std::string& text, int seconds = 20)
{
    for (int i = 0; i < seconds * 50; ++i) {
        if (folder.Read(name).find(text) != std::string::npos)
            return true;
        g_usleep(20 * 1000);
    }
    return false;
}

bool WaitForFileWithout(const HostFolder& folder, const std::string& name, const std::string& text)
{
    for (int i = 0; i < 1000; ++i) {
        if (folder.Read(name).find(text) == std::string::npos)
            return true;
        g_usleep(20 * 1000);
    }
    return false;
}

// xdotool with the main window's id as $w.
int Xdo(const std::string& commands)
{
    const std::string command =
        std::string("w=$(xdotool search --onlyvisible --name '") + kTitle + "' | head -1) && xdotool " + commands;
    return std::system(command.c_str());
}

void RunOnDisplay()
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n"
                           "nMainWindowWidth=800\r\nnMainWindowHeight=600\r\n");
    WriteMachineWithParts(folder);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Emulation Started..")) << zv.Output();
    ASSERT_TRUE(xvfb_test::WaitForWindow(kTitle, 30));
    g_usleep(2600 * 1000);
    xvfb_test::Screenshot("status_bar_parts_speed");

    // The limit button lies in the lower half of the window: its list opens above it. Its fourth row is 2.000.
    ASSERT_EQ(Xdo("mousemove --window $w 216 588 click 1"), 0);
    g_usleep(800 * 1000);
    xvfb_test::Screenshot("status_bar_parts_limit_list");
    ASSERT_EQ(Xdo("mousemove --window $w 216 263 sleep 0.2 click 1"), 0);
    g_usleep(800 * 1000);

    // The empty lamp: the file chooser, a new name typed and confirmed.
    ASSERT_EQ(Xdo("mousemove --window $w 272 588 click 1"), 0);
    ASSERT_TRUE(xvfb_test::WaitForWindow("^Open$", 20));
    g_usleep(1000 * 1000);
    xvfb_test::Screenshot("status_bar_parts_file_chooser");
    ASSERT_EQ(std::system("d=$(xdotool search --onlyvisible --name '^Open$' | head -1) && "
                          "eval $(xdotool getwindowgeometry --shell $d) && "
                          "xdotool mousemove $((X + WIDTH / 2)) $((Y + 20)) sleep 0.3 type --delay 30 newfloppy && "
                          "xdotool sleep 0.3 key Return"),
              0);
    // The question whether to make the new file, over the chooser.
    for (int i = 0; i < 200 && xvfb_test::CountWindows("^Open$") < 2; i++)
        g_usleep(50 * 1000);
    ASSERT_EQ(xvfb_test::CountWindows("^Open$"), 2);
    ASSERT_EQ(std::system("d=$(xdotool search --onlyvisible --name '^Open$' | tail -1) && "
                          "eval $(xdotool getwindowgeometry --shell $d) && "
                          "xdotool mousemove $((X + WIDTH / 2)) $((Y + HEIGHT / 2)) sleep 0.3 key Return"),
              0);
    const std::filesystem::path image = folder.Start() / "newfloppy.DSK";
    ASSERT_TRUE(WaitForFileText(folder, "machine.log", "Floppy: DY0 attached to [")) << folder.Read("machine.log");
    EXPECT_TRUE(std::filesystem::exists(image));
    if (std::filesystem::exists(image)) {
        EXPECT_EQ(std::filesystem::file_size(image), 512512u);
    }
    EXPECT_TRUE(WaitForFileText(folder, "machine.cfg", "DY0=newfloppy.DSK")) << folder.Read("machine.cfg");
    g_usleep(800 * 1000);
    xvfb_test::Screenshot("status_bar_parts_drive_attached");

    // Ctrl+click ejects.
    ASSERT_EQ(Xdo("mousemove --window $w 272 588 keydown ctrl click 1 keyup ctrl"), 0);
    EXPECT_TRUE(WaitForFileWithout(folder, "machine.cfg", "DY0=newfloppy.DSK")) << folder.Read("machine.cfg");

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    // Without a session bus the chooser's settings stay in memory: no warnings of the libraries.
    EXPECT_EQ(Find(zv.Output(), "dconf"), std::string::npos) << zv.Output();
    EXPECT_EQ(Find(zv.Output(), "-WARNING **"), std::string::npos) << zv.Output();
    const std::string cfg = folder.Read("machine.cfg");
    const size_t cpu = Find(cfg, "[CPU.ini]");
    EXPECT_NE(Find(cfg, "CPU_SpeedLimit_KIPS=2000", cpu), std::string::npos) << cfg;
}

TEST(StatusBarPartsDisplay, SpeedLimitAndDriveThroughTheProgram)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, RunOnDisplay);
}

}  // namespace
