// The demo machine as a user meets it, headless: the boot disk's greeting with today's date, then
// the monitor's greeting and prompt, and the monitor's commands typed into the console line (through
// a TCP adapter beside the terminal), each answer read from the console on standard output.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>

#include "e2e/host_process.h"
#include "support/tcp_peer.h"

namespace {

using host_test::HostFolder;
using host_test::HostProcess;

const std::string kGreeting = "zv monitor for the 1801VM1 - type ? for help\r\n";
const std::string kPrompt = "@ ";
const std::string kHelp = "?, H     this help\r\n"
                          "E a      examine: show the word at octal address a\r\n"
                          "D a v    deposit the octal word v at a and show it\r\n"
                          "G a      go: start the program at a\r\n"
                          "B        boot from HD unit 0\r\n";

// The host's local date as the boot program writes it ("19-Dec-2026"), and the second of its day.
std::string DateText(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    char text[16];
    std::strftime(text, sizeof text, "%d-%b-%Y", &local);
    return text;
}
int SecondOfDay(std::time_t t)
{
    std::tm local{};
    localtime_r(&t, &local);
    return local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec;
}

// The built demo in a start folder of its own, with a TCP adapter that types into the console line.
class DemoMonitor : public ::testing::Test {
protected:
    void SetUp() override { Start("", true); }

    // boardLines: more lines of the board's section; withDisk: the demo's disk image is there.
    void Start(const std::string& boardLines, bool withDisk)
    {
        const uint16_t port = tcp_peer::FreePort();
        std::string cfg = host_test::DemoFile("demo.cfg");
        cfg.insert(cfg.find("[objects]\n") + 10, "Net = Main:Terminal_IP_Adapter\n");
        cfg.insert(cfg.find("[links]\n") + 8, "Net > TT\n");
        cfg.insert(cfg.find("[Board.ini]\n") + 12, boardLines);
        cfg += "\n[Net.ini]\nListen_on_Port = " + std::to_string(port) + "\n";
        folder_.Write("zv.ini", host_test::DemoFile("zv.ini"));
        folder_.Write("demo.cfg", cfg);
        host_test::WriteDemoImages(folder_);
        if (!withDisk)
            std::filesystem::remove(folder_.Start() / "demo-hd.dsk");
        started_ = std::time(nullptr);
        zv_ = std::make_unique<HostProcess>(folder_, "demo");
        ASSERT_TRUE(zv_->WaitForOutput(kGreeting + kPrompt, 30000)) << zv_->Output();
        seen_ = Output().find(kGreeting + kPrompt) + kGreeting.size() + kPrompt.size();
        for (int i = 0; i < 100 && !keys_.IsOpen(); ++i) {
            keys_ = tcp_peer::Connection::To(port);
            if (!keys_.IsOpen())
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(keys_.IsOpen());
    }
    void TearDown() override
    {
        keys_.Close();
        zv_->Signal(SIGTERM);
        EXPECT_EQ(zv_->WaitForExit(10000), 0) << zv_->Output();
    }

    std::string Output() const { return host_test::WithoutStartMessage(zv_->Output()); }

    // Types the keys and a Return; the machine's output up to its next prompt (the echo and the answer).
    std::string Type(const std::string& typed)
    {
        EXPECT_TRUE(keys_.Send(typed + "\r"));
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        for (;;) {
            const std::string out = Output();
            const size_t prompt = out.find("\r\n" + kPrompt, seen_);
            if (prompt != std::string::npos) {
                const size_t end = prompt + 2 + kPrompt.size();
                std::string answer = out.substr(seen_, end - seen_);
                seen_ = end;
                return answer;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                ADD_FAILURE() << "no prompt after " << typed << ":\n" << out.substr(seen_);
                return "";
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }

    // Checks the boot program's lines at the start of text: its greeting, and today's date with the
    // time of day that the booter left, taken while the test ran (a run across midnight may see either day).
    void ExpectBootLines(const std::string& text)
    {
        const std::time_t now = std::time(nullptr);
        const std::regex lines("\r\nzv boot disk: hello from HD unit 0\r\n"
                               "Today is ([0-9]{2}-[A-Z][a-z]{2}-[0-9]{4}), ([0-9]{2}):([0-9]{2}):([0-9]{2})\r\n");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(text, m, lines, std::regex_constants::match_continuous)) << text;
        EXPECT_TRUE(m[1] == DateText(started_) || m[1] == DateText(now)) << m[1] << " " << DateText(now);
        const int second = std::stoi(m[2]) * 3600 + std::stoi(m[3]) * 60 + std::stoi(m[4]);
        const int after = (second - SecondOfDay(started_) + 86400) % 86400;
        EXPECT_LE(after, int(now - started_) + 1) << m.str(0);
    }

    HostFolder folder_;
    std::unique_ptr<HostProcess> zv_;
    tcp_peer::Connection keys_;
    std::time_t started_ = 0;
    size_t seen_ = 0;  // the output read so far
};

TEST_F(DemoMonitor, BootDiskGreetsWithTodaysDateThenTheMonitorPrompts)
{
    const std::string out = Output();
    const size_t booted = out.find("\r\nzv boot disk:");
    ASSERT_NE(booted, std::string::npos) << out;
    ExpectBootLines(out.substr(booted));
    const std::string monitor = "\r\n" + kGreeting + kPrompt;
    EXPECT_EQ(out.find(monitor, booted), seen_ - monitor.size()) << out;
}

TEST_F(DemoMonitor, CommandsAnswerAsTyped)
{
    const struct {
        const char* keys;
        std::string shown;  // the echo, then the answer
    } cases[] = {
        {"?", "?\r\n" + kHelp},
        {"help", "help\r\n" + kHelp},
        {"d 1000 123456", "d 1000 123456\r\n001000/ 123456\r\n"},
        {"E 1000", "E 1000\r\n001000/ 123456\r\n"},
        {"examine  1000  ", "examine  1000  \r\n001000/ 123456\r\n"},
        {"E 17\b\x7f"
         "1000",
         "E 17\b \b\b \b1000\r\n001000/ 123456\r\n"},     // Backspace and DEL erase
        {"E 1001", "E 1001\r\n? bus error\r\n"},          // odd
        {"E 170000", "E 170000\r\n? bus error\r\n"},      // nothing there
        {"D 160000 1", "D 160000 1\r\n? bus error\r\n"},  // the ROM
        {"E 177560", "E 177560\r\n177560/ 000100\r\n"},   // the console's receiver, interrupt on
        {"X", "X\r\n?\r\n"},
        {"E", "E\r\n?\r\n"},
        {"E 8", "E 8\r\n?\r\n"},
        {"E 200000", "E 200000\r\n?\r\n"},
        {"E 1000 2", "E 1000 2\r\n?\r\n"},
        {"D 1000", "D 1000\r\n?\r\n"},
        {"B 0", "B 0\r\n?\r\n"},
        {"G 1001", "G 1001\r\n? bus error\r\n"},
        // A HALT, then a program that counts at 3100 and halts.
        {"D 1000 0", "D 1000 0\r\n001000/ 000000\r\n"},
        {"G 1000", "G 1000\r\nhalted at PC 001002\r\n"},
        {"D 3000 005237", "D 3000 005237\r\n003000/ 005237\r\n"},
        {"D 3002 3100", "D 3002 3100\r\n003002/ 003100\r\n"},
        {"D 3004 0", "D 3004 0\r\n003004/ 000000\r\n"},
        {"D 3100 41", "D 3100 41\r\n003100/ 000041\r\n"},
        {"g 3000", "g 3000\r\nhalted at PC 003006\r\n"},
        {"E 3100", "E 3100\r\n003100/ 000042\r\n"},
        // MUL, which this processor has not, and a bus error with the stack pointer where nothing is.
        {"D 4000 070000", "D 4000 070000\r\n004000/ 070000\r\n"},
        {"G 4000", "G 4000\r\n? reserved instruction\r\n"},
        {"D 6000 012706", "D 6000 012706\r\n006000/ 012706\r\n"},
        {"D 6002 170000", "D 6002 170000\r\n006002/ 170000\r\n"},
        {"D 6004 005737", "D 6004 005737\r\n006004/ 005737\r\n"},
        {"D 6006 170000", "D 6006 170000\r\n006006/ 170000\r\n"},
        {"G 6000", "G 6000\r\n? double bus error\r\n"},
        {"", "\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Type(c.keys), c.shown + kPrompt) << c.keys;
}

// The transmitter's interrupt turned on by hand: the monitor takes it and keeps answering (it
// polls the transmitter), and the next trap back to the prompt turns it off again. READY (0200)
// depends on whether the echo's last character is still going out.
TEST_F(DemoMonitor, TransmitterInterruptTurnedOnByHandIsServedUntilTheNextTrap)
{
    const struct {
        const char* keys;
        const char* shown;  // a pattern
    } cases[] = {
        {"D 177564 100", "D 177564 100\r\n177564/ 000[13]00\r\n"},
        {"E 177564", "E 177564\r\n177564/ 000[13]00\r\n"},
        {"D 1000 1", "D 1000 1\r\n001000/ 000001\r\n"},
        {"E 1001", "E 1001\r\n\\? bus error\r\n"},
        {"E 177564", "E 177564\r\n177564/ 000[02]00\r\n"},
    };
    for (const auto& c : cases) {
        const std::string shown = Type(c.keys);
        EXPECT_TRUE(std::regex_match(shown, std::regex(c.shown + kPrompt))) << c.keys << ": " << shown;
    }
}

TEST_F(DemoMonitor, BootCommandRunsTheDiskProgramAgain)
{
    const std::string shown = Type("b");
    ASSERT_EQ(shown.rfind("b\r\n", 0), 0u) << shown;
    ExpectBootLines(shown.substr(3));
    EXPECT_EQ(shown.substr(shown.find("\r\n\r\n", 3)), "\r\n\r\n" + kGreeting + kPrompt) << shown;
}

// A machine with 8 KB of RAM and its disk image gone: the booter cannot start the disk, so the processor
// starts in the monitor, which finds the end of RAM and keeps its stack there.
class DemoMonitorSmallMachine : public DemoMonitor {
protected:
    void SetUp() override { Start("RAM_Size_Kb = 8\n", false); }
};

TEST_F(DemoMonitorSmallMachine, MonitorServesBelowTheEndOfRamAndHasNoDiskToBoot)
{
    EXPECT_EQ(Output().find("zv boot disk:"), std::string::npos) << Output();
    const struct {
        const char* keys;
        std::string shown;
    } cases[] = {
        {"D 17000 7", "D 17000 7\r\n017000/ 000007\r\n"},
        {"E 20000", "E 20000\r\n? bus error\r\n"},
        {"B", "B\r\n? no boot disk\r\n"},
        {"E 17000", "E 17000\r\n017000/ 000007\r\n"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Type(c.keys), c.shown + kPrompt) << c.keys;
}

}  // namespace
