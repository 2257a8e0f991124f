// A ROM program holds the DL11-W's BREAK bit through 4096 SOB passes at a slow speed limit, then
// ends its line: a console tool in dump mode 1 shows the BREAK once, and SIGTERM closes the program.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>

#include "e2e/host_process.h"
#include "support/text_count.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

// 0160000: set XCSR's BREAK bit; 4096 SOB passes; clear it; CR and LF to XBUF; BR .
const uint16_t kRom[] = {012737, 1,       0177564, 012700,  010000,  077001, 005037, 0177564, 012737,
                         015,    0177566, 0105737, 0177564, 0100375, 012737, 012,    0177566, 000777};

std::string Rom()
{
    std::string bytes;
    for (uint16_t w : kRom)
        bytes += {char(w & 0377), char(w >> 8)};
    return bytes;
}

class LongBreak : public ::testing::TestWithParam<int> {};

TEST_P(LongBreak, IsShownOnceAndTheProgramCloses)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=break.cfg\r\n");
    folder.Write("break.rom", Rom());
    folder.Write("break.cfg", "[modules]\r\nMain = Main_module.zv\r\nCpu11 = CPU11_module.zv\r\n"
                              "Port = Port_module.zv\r\n"
                              "[objects]\r\nBus = Main:PDP11A16\r\nCPU = Cpu11:1801VM1\r\nBoard = Cpu11:MS1201\r\n"
                              "TT = Port:DL11-W\r\nCon = Main:Console\r\n"
                              "[links]\r\nBus & CPU | Board | TT\r\nTT > Con\r\n"
                              "[Board.ini]\r\nBootROM_DataFile = break.rom\r\n"
                              "[CPU.ini]\r\nCPU_SpeedLimit_KIPS = " +
                                  std::to_string(GetParam()) +
                                  "\r\n"
                                  "[Con.ini]\r\nDumpMode = 1\r\nInitialStateOf[Log] = 1\r\n");
    HostProcess zv(folder, "zv");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (folder.Read("Con.log").find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(5000), 0) << zv.Output();
    const std::string log = folder.Read("Con.log");
    EXPECT_EQ(Count(log, "\xAB"
                         "1000\xBB"),
              1u)
        << log;
    EXPECT_NE(log.find("\r\n"), std::string::npos) << log;
}

INSTANTIATE_TEST_SUITE_P(SpeedLimits, LongBreak, ::testing::Values(25, 50, 100));

}  // namespace
