// The MS7004 keyboard and its converter in the real program: headless, the two linked to each
// other find each other once; on a virtual X display, keys typed into a terminal with the keyboard
// attached reach the demo machine as the converter's characters, and a held key repeats by the
// keyboard's own timing.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <string>

#include "e2e/host_process.h"
#include "e2e/xvfb_display.h"
#include "support/tcp_peer.h"
#include "support/text_count.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

TEST(MS7004Program, LinkedKeyboardIsFoundOnceAndUnlinkedAsciiSocketsAreReported)
{
    HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=keys.cfg\r\n");
    folder.Write("keys.cfg", "[modules]\r\nMain = Main_module.zv\r\nTerm = Terminal_module.zv\r\n"
                             "[objects]\r\nConv = Term:MS7004_Converter\r\nKbd = Term:MS7004\r\n"
                             "[links]\r\nKbd{ByteStream}[MS7004] > Conv{ByteStream}[MS7004]\r\n"
                             "Conv{ByteStream}[MS7004] > Kbd{ByteStream}[MS7004]\r\n");
    HostProcess zv(folder, "zv");
    ASSERT_TRUE(zv.WaitForOutput("Conv: ASCII output stream NOT linked !!!")) << zv.Output();
    ASSERT_TRUE(zv.WaitForOutput("Conv: MS 7004 keyboard found..")) << zv.Output();
    g_usleep(500 * 1000);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0);
    std::string out = zv.Output();
    EXPECT_EQ(Count(out, "Conv: MS 7004 keyboard found..\n"), 1u) << out;
    EXPECT_EQ(Count(out, "Conv: ASCII input stream NOT linked !!!\n"), 1u) << out;
    EXPECT_EQ(out.find("Kbd: MS7004"), std::string::npos) << out;
    EXPECT_EQ(out.find("Conv: MS7004"), std::string::npos) << out;
    EXPECT_EQ(out.find("keyboard ERROR"), std::string::npos) << out;
}

constexpr const char* kChildFlag = "ZV_MS7004_CHILD";

// The demo machine with a terminal on its DL11-W: the keyboard attached to the terminal, the
// converter's characters into the line, the machine's output to the terminal, the converter, the
// configuration's console, whose log the test reads, and byte for byte to a client of the adapter Tap.
void WriteTerminalMachine(const HostFolder& folder, uint16_t tapPort)
{
    folder.Write("zv.ini", "[Main]\r\nConfigFile=keys.cfg\r\nnMainWindow_X0=0\r\nnMainWindow_Y0=0\r\n");
    folder.Write("demo.rom", host_test::DemoFile("demo.rom"));
    folder.Write("keys.cfg", "[modules]\r\nMain = Main_module.zv\r\nCpu11 = CPU11_module.zv\r\n"
                             "Port = Port_module.zv\r\nTerm = Terminal_module.zv\r\n"
                             "[objects]\r\nBus = Main:PDP11A16\r\nCPU = Cpu11:1801VM1\r\nBoard = Cpu11:MS1201\r\n"
                             "TT = Port:DL11-W\r\nTerminal = Term:Terminal\r\nConv = Term:MS7004_Converter\r\n"
                             "Kbd = Term:MS7004\r\nTap = Main:Terminal_IP_Adapter\r\n"
                             "[links]\r\nBus & CPU | Board | TT\r\n"
                             "TT > Terminal | Conv{ByteStream}[ASCII] | Config{ByteStream} | Tap\r\n"
                             "Conv{ByteStream}[ASCII] > TT\r\n"
                             "Kbd{ByteStream}[MS7004] > Conv{ByteStream}[MS7004]\r\n"
                             "Conv{ByteStream}[MS7004] > Kbd{ByteStream}[MS7004]\r\n"
                             "Terminal[Keyboard] + Kbd\r\n"
                             "[Board.ini]\r\nBootROM_DataFile = demo.rom\r\n"
                             "[TT.ini]\r\nDL11W_LineClock_ComponentDisabled = 1\r\n"
                             "[Config.ini]\r\nInitialStateOf[Log]=1\r\n"
                             "[Tap.ini]\r\nListen_on_Port = " +
                                 std::to_string(tapPort) + "\r\n");
}

// What the machine echoed after its greeting, as the console log has it (whole lines).
std::string Echoed(const HostFolder& folder)
{
    std::string log = folder.Read("keys.log");
    size_t prompt = log.find("type ? for help");
    return prompt == std::string::npos ? "" : log.substr(prompt);
}

bool WaitForEcho(const HostFolder& folder, const std::string& text, int seconds = 10)
{
    for (int i = 0; i < seconds * 20; ++i) {
        if (Echoed(folder).find(text) != std::string::npos)
            return true;
        g_usleep(50 * 1000);
    }
    return false;
}

// What the tap received until it ends with the text, or until the time is up.
std::string ReadUntil(tcp_peer::Connection& tap, const std::string& text, int seconds = 20)
{
    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!got.ends_with(text) && std::chrono::steady_clock::now() < end)
        got += tap.Read(1, 100);
    return got;
}

void TypeIntoTheTerminal()
{
    HostFolder folder;
    const uint16_t tapPort = tcp_peer::FreePort();
    WriteTerminalMachine(folder, tapPort);
    HostProcess zv(folder, "zv", false);
    ASSERT_TRUE(xvfb_test::WaitForWindow("^zv - keys.cfg$", 30)) << zv.Output();
    ASSERT_TRUE(WaitForEcho(folder, "type ? for help", 30)) << folder.Read("keys.log");
    // The adapter passes on what the machine printed before it took the connection.
    tcp_peer::Connection tap = tcp_peer::Connection::To(tapPort);
    const std::string prompt = ReadUntil(tap, "type ? for help\r\n@ ");
    ASSERT_TRUE(prompt.ends_with("type ? for help\r\n@ ")) << prompt;
    EXPECT_EQ(Count(folder.Read("keys.log"), "MS 7004 keyboard found.."), 1u) << folder.Read("keys.log");
    std::string window = std::to_string(xvfb_test::WindowId("^zv - keys.cfg$"));
    // The terminal's tab in front, the pointer in the window so that the keys go there.
    ASSERT_EQ(std::system(("xdotool mousemove --window " + window + " 400 300 sleep 0.5").c_str()), 0);
    xvfb_test::Screenshot("ms7004_terminal");
    // Letters, Shift, and F6, which the converter makes its key string "preryw ", one character a tick. A key
    // string typed while one still goes out is dropped (Return is one), so Return waits for the echo of the
    // string's last character; the log shows whole lines.
    ASSERT_EQ(std::system("xdotool type --delay 120 'zv' && xdotool key --delay 120 shift+k F6"), 0);
    EXPECT_EQ(tap.Read(10, 20000), "zvKpreryw ");
    ASSERT_EQ(std::system("xdotool key Return"), 0);
    EXPECT_TRUE(WaitForEcho(folder, "zvKpreryw \r\n")) << Echoed(folder);
    // Held for one second: the keyboard's first repeat comes after 700 ms, then about every 105 ms
    // (the X server would have given some nine repeats by its own timing).
    ASSERT_EQ(std::system("xdotool keydown x sleep 1 keyup x sleep 0.3 key Return"), 0);
    EXPECT_TRUE(WaitForEcho(folder, "x\r\n")) << Echoed(folder);
    std::string echoed = Echoed(folder);
    size_t line = echoed.find("preryw \r\n");
    std::string held = line == std::string::npos ? "" : echoed.substr(line + 9);
    size_t repeats = Count(held, "x") - 1;
    EXPECT_GE(repeats, 2u) << held;
    EXPECT_LE(repeats, 4u) << held;
    xvfb_test::Screenshot("ms7004_terminal_typed");
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(), 0) << zv.Output();
}

TEST(MS7004Program, KeysTypedIntoTheTerminalReachTheMachineAsTheConvertersCharacters)
{
    xvfb_test::OnVirtualDisplay(kChildFlag, TypeIntoTheTerminal, "1024x768");
}

}  // namespace
