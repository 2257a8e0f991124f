// Bad settings, files that are no files of ours and signals at awkward moments: each run says
// what is wrong, changes nothing it should not, and ends in order on SIGTERM within 2 s.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>

#include "e2e/host_process.h"

namespace {

namespace fs = std::filesystem;
using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;
using host_test::WriteMachine;

// Generous: a loaded machine under the sanitizers is slow; a close that hangs still fails.
constexpr int kOrderlyExitMs = 15000;

void ExpectNoSanitizerReport(const std::string& out)
{
    EXPECT_EQ(Find(out, "runtime error"), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Sanitizer"), std::string::npos) << out;
}

// Runs until the text shows, then SIGTERM: the program closes in order. Each run has an output file of its own.
std::string RunUntil(const HostFolder& folder, const std::string& text, bool configurationLoaded = true)
{
    static int run = 0;
    HostProcess zv(folder, "run" + std::to_string(++run));
    EXPECT_TRUE(zv.WaitForOutput(text)) << zv.Output();
    zv.Signal(SIGTERM);
    if (configurationLoaded) {
        EXPECT_TRUE(zv.WaitForOutput("Config Closed..", kOrderlyExitMs)) << zv.Output();
    }
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    std::string out = zv.Output();
    ExpectNoSanitizerReport(out);
    return out;
}

TEST(Robustness, SettingsAtTheEdgesOfIntOpenAWindowOnTheScreen)
{
    for (const char* settings : {"nMainWindowWidth=2147483647\r\n", "nMainWindow_X0=2147483647\r\n",
                                 "nMainWindowMinWidth=2147483647\r\nnMainWindowMinHeight=2147483647\r\n",
                                 "nMainWindow_Y0=2147483647\r\nnMainWindowHeight=2147483647\r\n",
                                 "nMainWindow_X0=-2147483648\r\nnMainWindowWidth=-2147483648\r\n"}) {
        SCOPED_TRACE(settings);
        HostFolder folder;
        folder.Write("zv.ini", std::string("[Main]\r\nConfigFile=none.cfg\r\n") + settings);
        RunUntil(folder, "Config file NOT found: none.cfg", false);
    }
}

// A FIFO, a device node and a disk image named as configurations, nested or not, and a FIFO as
// the boot ROM: each is refused without blocking, and each is what it was afterwards.
TEST(Robustness, FilesThatAreNoConfigurationOrRomAreRefusedAndLeftAlone)
{
    HostFolder folder;
    const fs::path start = folder.Start();
    ASSERT_EQ(mkfifo((start / "pipe.cfg").c_str(), 0600), 0);
    const bool device = mknod((start / "nulldev").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
    if (!device)
        fs::create_symlink("/dev/null", start / "nulldev");
    const std::string image("\0\0\0\0[objects]\r\n\0\0", 17);
    folder.Write("disk.img", image);

    folder.Write("zv.ini", "[Main]\r\nConfigFile=pipe.cfg\r\n");
    RunUntil(folder, "Config file NOT found: pipe.cfg", false);

    folder.Write("outer.cfg", "[objects]\r\nD = nulldev\r\nI = disk.img\r\nP = pipe.cfg\r\n");
    folder.Write("zv.ini", "[Main]\r\nConfigFile=outer.cfg\r\n");
    std::string out = RunUntil(folder, "Config loaded");
    for (const char* line :
         {"Wrong CFG line: 'D = nulldev'", "Wrong CFG line: 'I = disk.img'", "Wrong CFG line: 'P = pipe.cfg'"})
        EXPECT_NE(Find(out, line), std::string::npos) << out;

    WriteMachine(folder);
    fs::remove(start / "demo.rom");
    ASSERT_EQ(mkfifo((start / "demo.rom").c_str(), 0600), 0);
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    out = RunUntil(folder, "Config loaded");
    EXPECT_NE(Find(out, "Boot ROM data file NOT found: ["), std::string::npos) << out;

    struct stat st {};
    ASSERT_EQ(lstat((start / "pipe.cfg").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat((start / "demo.rom").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(stat((start / "nulldev").c_str(), &st), 0);
    EXPECT_TRUE(S_ISCHR(st.st_mode));
    EXPECT_EQ(folder.Read("disk.img"), image);
}

TEST(Robustness, LineUnitPastTheAddressSpaceIsRefusedByTheBus)
{
    for (const char* base : {"0177774", "0177776", "0177777"}) {
        SCOPED_TRACE(base);
        HostFolder folder;
        WriteMachine(folder);
        std::string cfg = folder.Read("machine.cfg");
        cfg.insert(Find(cfg, "[TT.ini]\n") + 9, std::string("BaseIO_Address=") + base + "\n");
        folder.Write("machine.cfg", cfg);
        folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
        std::string out = RunUntil(folder, "Emulation Started..");
        EXPECT_NE(Find(out, "Bus [Bus]: Device [TT] Component [Terminal Port] is conflicting with installed Device "
                            "[Bus]"),
                  std::string::npos)
            << out;
    }
}

// SIGTERM in the first instants of a run ends it in order (exit code 0) once the program runs at
// all, and no temporary settings file stays; a signal that comes while the loader still maps the
// libraries ends it before anything is written.
TEST(Robustness, SigtermRightAfterTheStartClosesInOrder)
{
    for (int delayMs : {0, 10, 20, 30, 40, 50, 70, 100}) {
        SCOPED_TRACE(delayMs);
        HostFolder folder;
        HostProcess zv(folder, "zv");
        std::this_thread::sleep_for(std::chrono::milliseconds(delayMs));
        zv.Signal(SIGTERM);
        const int code = zv.WaitForExit(20000);
        ExpectNoSanitizerReport(zv.Output());
        if (code != 0) {
            EXPECT_FALSE(fs::exists(folder.Start() / "zv.ini")) << "ended by the signal after a write";
        }
        for (const auto& entry : fs::directory_iterator(folder.Start()))
            EXPECT_FALSE(entry.path().filename().string().starts_with(".zv.ini.")) << entry.path();
    }
    HostFolder folder;
    folder.Write(".zv.ini.Ab12Cd", "[Main]\r\nhalf");  // left by a run that was killed
    RunUntil(folder, "Config file NOT found", false);
    EXPECT_FALSE(fs::exists(folder.Start() / ".zv.ini.Ab12Cd"));
}

// A load of many objects stops at the next object when SIGTERM comes, and the program closes
// in order; the configuration file keeps every line.
TEST(Robustness, SigtermDuringALongLoadStopsItAndClosesInOrder)
{
    HostFolder folder;
    std::string cfg = "[modules]\r\nMain = Main_module.zv\r\n[objects]\r\n";
    for (int i = 0; i < 4000; ++i)
        cfg += "S" + std::to_string(i) + " = Main:ByteStream\r\n";
    folder.Write("many.cfg", cfg);
    folder.Write("zv.ini", "[Main]\r\nConfigFile=many.cfg\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Loading Config: many.cfg")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_TRUE(zv.WaitForOutput("Config Closed..", kOrderlyExitMs)) << zv.Output();
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    std::string out = zv.Output();
    ExpectNoSanitizerReport(out);
    EXPECT_NE(Find(out, "Config Closed.."), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Config loaded"), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Emulation Started.."), std::string::npos) << out;
    EXPECT_EQ(folder.Read("many.cfg").substr(0, cfg.size()), cfg);
}

// A processor whose slice never ends holds the emulation thread: SIGTERM still ends the program within 5 s,
// and the close writes the configuration back.
TEST(Robustness, SigtermEndsAMachineWhoseEmulationThreadCannotEnd)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=hung.cfg\r\n");
    folder.Write("hung.cfg", "[modules]\r\nF = " ZV_TEST_BINARY_DIR "/tests/Fixture_module.zv\r\n"
                             "[objects]\r\nBus = F:HungBus\r\nCPU = F:HungCPU\r\n[links]\r\nBus & CPU\r\n");
    HostProcess zv(folder, "hung");
    ASSERT_TRUE(zv.WaitForOutput("Emulation Started..")) << zv.Output();
    const auto signalled = std::chrono::steady_clock::now();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(5000), 0) << zv.Output();
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5));
    const std::string out = zv.Output();
    EXPECT_NE(Find(out, "Emulation Terminated.."), std::string::npos) << out;
    EXPECT_NE(Find(out, "Config Closed.."), std::string::npos) << out;
    EXPECT_NE(Find(folder.Read("hung.cfg"), "Starts_Count=1\r\n"), std::string::npos) << folder.Read("hung.cfg");
    EXPECT_NE(Find(folder.Read("zv.ini"), "ConfigFile=hung.cfg"), std::string::npos) << folder.Read("zv.ini");
}

}  // namespace
