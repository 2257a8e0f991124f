#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "e2e/host_process.h"

namespace {

using host_test::Find;
using host_test::HostFolder;
using host_test::HostProcess;

// The bus and its processor; at true speed a slice is one instruction, so the stop is never late.
const char kMachine[] = "[modules]\r\n"
                        "Main = Main_module.zv\r\n"
                        "CPU = CPU11_module.zv\r\n"
                        "[objects]\r\n"
                        "Bus = Main:PDP11A16\r\n"
                        "CPU = CPU:1801VM1\r\n"
                        "[links]\r\n"
                        "Bus & CPU\r\n"
                        "[CPU.ini]\r\n"
                        "CPU_SpeedLimit_KIPS = 1\r\n";

const char kBusOnly[] = "[modules]\r\n"
                        "Main = Main_module.zv\r\n"
                        "[objects]\r\n"
                        "Bus = Main:PDP11A16\r\n";

// Milliseconds until the output holds the text, polled every millisecond; -1 after timeoutMs.
long MillisecondsUntil(const HostProcess& zv, const std::string& text, int timeoutMs)
{
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        const long elapsed = static_cast<long>(
            std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
        if (zv.Output().find(text) != std::string::npos)
            return elapsed;
        if (elapsed > timeoutMs)
            return -1;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

TEST(EmulationRun, MachineStartsAndStopsThenClosesOnSigterm)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    folder.Write("machine.cfg", kMachine);
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("\nEmulation Started..\n")) << zv.Output();
    zv.Signal(SIGTERM);
    // The close is bounded: the stop waits at most a few tens of milliseconds. The bound leaves
    // room for a loaded machine under the sanitizers, yet stays far below a stop that hangs.
    const long closedAfter = MillisecondsUntil(zv, "Config Closed..", 5000);
    EXPECT_GE(closedAfter, 0) << zv.Output();
    EXPECT_LT(closedAfter, 1500) << zv.Output();
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();

    const std::string out = zv.Output();
    const size_t started = Find(out, "\nEmulation Started..\n\n");
    const size_t stopped = Find(out, "\nEmulation Stopped..\n", started);
    const size_t closed = Find(out, "Config Closed..\n\n", stopped);
    EXPECT_NE(closed, std::string::npos) << out;
    EXPECT_EQ(Find(out, "Terminated"), std::string::npos) << out;
}

TEST(EmulationRun, BusWithoutProcessorIsExcludedAndNothingRuns)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=bus.cfg\r\n");
    folder.Write("bus.cfg", kBusOnly);
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Config: Bus [Bus] excluded from emulation: No CPU on bus..\n")) << zv.Output();
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    const std::string out = zv.Output();
    EXPECT_NE(Find(out, "Config Closed..\n\n"), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Emulation Started"), std::string::npos) << out;
    EXPECT_EQ(Find(out, "Emulation Stopped"), std::string::npos) << out;
}

}  // namespace

// Also run by the thread-checking build: the emulation, printing and signal threads of a whole
// run, started and closed by SIGTERM, end without a reported race (which would change the exit code).
TEST(EmulationRunThreaded, DemoMachineRunsAndClosesOnSigterm)
{
    HostFolder folder;
    for (const char* name : {"zv.ini", "demo.cfg"})
        folder.Write(name, host_test::DemoFile(name));
    host_test::WriteDemoImages(folder);
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("\nEmulation Started..\n")) << zv.Output();
    ASSERT_TRUE(zv.WaitForOutput("type ? for help\r\n@ ")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
    EXPECT_NE(zv.Output().find("Config Closed.."), std::string::npos) << zv.Output();
}
