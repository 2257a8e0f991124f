// The loaders through the program: each linked both ways to a listening Terminal_IP_Adapter,
// with the test as the machine at the other end of the TCP connection.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <thread>

#include "host_process.h"
#include "support/tcp_peer.h"

namespace {

// A configuration of the tool and the adapter it talks through; settings of the tool follow.
std::string LoaderConfig(const char* type, uint16_t port, const std::string& settings)
{
    return std::string("[modules]\nMain = Main_module.zv\n\n[objects]\nNet = Main:Terminal_IP_Adapter\nLd = Main:") +
           type + "\n\n[links]\nLd <> Net\n\n[Net.ini]\nListen_on_Port = " + std::to_string(port) + "\n\n[Ld.ini]\n" +
           settings;
}

// The machine's end: connects once the program listens.
tcp_peer::Connection ConnectTo(uint16_t port)
{
    for (int i = 0; i < 200; ++i) {
        tcp_peer::Connection c = tcp_peer::Connection::To(port);
        if (c.IsOpen())
            return c;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return {};
}

struct Machine {
    host_test::HostFolder folder;
    uint16_t port = tcp_peer::FreePort();
    std::unique_ptr<host_test::HostProcess> zv;
    tcp_peer::Connection line;

    void Start(const char* type, const std::string& settings)
    {
        folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
        folder.Write("machine.cfg", LoaderConfig(type, port, settings));
        zv = std::make_unique<host_test::HostProcess>(folder, "loader");
        line = ConnectTo(port);
        ASSERT_TRUE(line.IsOpen()) << zv->Output();
    }
    // Stops the program; its output.
    std::string Stop()
    {
        zv->Signal(SIGTERM);
        EXPECT_EQ(zv->WaitForExit(10000), 0);
        return zv->Output();
    }
};

std::string Bytes(std::initializer_list<int> values)
{
    std::string s;
    for (int v : values)
        s.push_back(char(v));
    return s;
}

}  // namespace

TEST(Loaders, OdtScriptWaitsForPromptEchoesAndFields)
{
    Machine m;
    m.folder.Write("s.odt", std::string("1000/012700") + char(0254) + " R0 value\r\n");
    ASSERT_NO_FATAL_FAILURE(m.Start("ODT_Loader", "ScriptFile = s.odt\n"));
    m.line.Send("\r\n@");
    // One second of quiet, then the first digit; it waits for its echo.
    auto sent = std::chrono::steady_clock::now();
    EXPECT_EQ(m.line.Read(1, 5000), "1");
    EXPECT_GE(std::chrono::steady_clock::now() - sent, std::chrono::milliseconds(900));
    m.line.Send("2");  // a wrong echo
    EXPECT_EQ(m.line.Read(1, 300), "");
    const char* next[] = {"0", "0", "0", "/"};
    for (int i = 0; i < 4; ++i) {
        m.line.Send(std::string(1, "1000"[i]));
        EXPECT_EQ(m.line.Read(1), next[i]) << i;
    }
    EXPECT_EQ(m.line.Read(1, 300), "");  // the old contents and a blank first
    m.line.Send("/000000 ");
    for (char c : std::string("012700")) {
        EXPECT_EQ(m.line.Read(1), std::string(1, c));
        m.line.Send(std::string(1, c));
    }
    EXPECT_EQ(m.line.Read(1), "\n");
    EXPECT_EQ(m.line.Read(1, 300), "");
    m.line.Send("\r\n001002/000000 ");
    EXPECT_EQ(m.line.Read(1, 500), "");  // the script has ended
    std::string output = m.Stop();
    EXPECT_NE(output.find("\nODT_Loader: Loading script file: [s.odt]\n"), std::string::npos) << output;
    EXPECT_NE(output.find("\nODT_Loader ERROR: Echo NOT matched: Sent: 1 ; Echo: 2 !!!\n"), std::string::npos)
        << output;
}

TEST(Loaders, OdtWithAnEmptyPromptTakesAnyCharacterAfterALineEnd)
{
    Machine m;
    m.folder.Write("s.odt", "A\r\nB");
    // "\0" is the way a configuration file says "no prompt character".
    ASSERT_NO_FATAL_FAILURE(m.Start("ODT_Loader", "ScriptFile = s.odt\nPromptChar = \\0\n"));
    m.line.Send("\nZ");
    EXPECT_EQ(m.line.Read(2, 5000), "A\r");
    EXPECT_EQ(m.line.Read(1, 300), "");  // the CR waits for the prompt; "@" releases it
    m.line.Send("@");
    EXPECT_EQ(m.line.Read(1), "B");
    m.Stop();
}

TEST(Loaders, ComSenderSendsBytesToSendStampedWithTheHostsTime)
{
    Machine m;
    std::string file(600, 'x');
    m.folder.Write("boot.bin", file);
    ASSERT_NO_FATAL_FAILURE(m.Start("UKNCcomSender", "BootFile = boot.bin\nBytesToSend = 512\n"));
    std::time_t before = std::time(nullptr);
    m.line.Send("@");
    std::string sent = m.line.Read(512, 5000);
    EXPECT_EQ(m.line.Read(1, 500), "");  // exactly 512
    std::time_t after = std::time(nullptr);
    std::string output = m.Stop();
    ASSERT_EQ(sent.size(), 512u) << output;
    EXPECT_EQ(sent.substr(0, 504), file.substr(0, 504));
    EXPECT_EQ(sent.substr(510), "xx");
    auto word = [&](size_t at) { return unsigned(uint8_t(sent[at]) | uint8_t(sent[at + 1]) << 8); };
    uint32_t ticks = word(504) << 16 | word(506);
    std::tm local{};
    bool matched = false;
    for (std::time_t t = before; t <= after; ++t) {
        localtime_r(&t, &local);
        int year = local.tm_year + 1900;
        int age = year > 2003 ? (year - 1972) / 32 : 0;
        unsigned date = unsigned(age << 14 | (local.tm_mon + 1) << 10 | local.tm_mday << 5 | (year - 1972 - 32 * age));
        uint32_t expected = uint32_t(local.tm_hour * 3600 + local.tm_min * 60 + local.tm_sec) * 50;
        matched = matched || (ticks == expected && word(508) == date);
    }
    EXPECT_TRUE(matched) << ticks << " " << std::oct << word(508);
    EXPECT_NE(output.find("\nUKNCcomSender: Loading file: [boot.bin]\n"), std::string::npos) << output;
}

TEST(Loaders, NetLoaderProbesHandshakesAndSendsTheFrame)
{
    Machine m;
    m.folder.Write("net.bin", Bytes({0375, 0101, 0}));
    ASSERT_NO_FATAL_FAILURE(m.Start("UKNC_NET_Loader", "BootFile = net.bin\n"));
    EXPECT_EQ(m.line.Read(3, 5000), "***");  // one probe per tick until answered
    m.line.Send("*");
    std::string got;
    for (int i = 0; i < 20 && got.find('\376') == std::string::npos; ++i)
        got += m.line.Read(1, 1000);
    ASSERT_EQ(got.back(), '\376') << got.size();
    EXPECT_EQ(got.find_first_not_of('*'), got.size() - 1);
    m.line.Send("\377");
    EXPECT_EQ(m.line.Read(1), Bytes({0}));
    m.line.Send("\001");
    EXPECT_EQ(m.line.Read(1), Bytes({0}));
    m.line.Send("\125");  // the key
    EXPECT_EQ(m.line.Read(1), Bytes({0}));
    m.line.Send("\002");
    EXPECT_EQ(m.line.Read(1), Bytes({0}));
    m.line.Send("\003");
    EXPECT_EQ(m.line.Read(1), Bytes({0}));
    m.line.Send("\376");
    EXPECT_EQ(m.line.Read(12), Bytes({0377, 0125, 033, 0373, 002, 0101, 0, 0374, 015, 0, 0377, 0}));
    EXPECT_EQ(m.line.Read(1, 500), "");  // "Load" is off: no more probes
    std::string output = m.Stop();
    EXPECT_NE(output.find("\nUKNC_NET_Loader: Loading file: [net.bin]\n"), std::string::npos) << output;
}

TEST(Loaders, NetLoaderSilenceEndsInTheTimeLimitAndSigtermStillClosesAtOnce)
{
    {
        Machine m;
        m.folder.Write("net.bin", "abc");
        ASSERT_NO_FATAL_FAILURE(m.Start("UKNC_NET_Loader", "BootFile = net.bin\n"));
        m.line.Send("*");
        std::string got;
        for (int i = 0; i < 20 && got.find('\376') == std::string::npos; ++i)
            got += m.line.Read(1, 1000);
        ASSERT_NE(got.find('\376'), std::string::npos);
        EXPECT_TRUE(m.zv->WaitForOutput("\nUKNC_NET_Loader ERROR: No answer from UKNC NET !!!\n", 6000))
            << m.zv->Output();
        EXPECT_EQ(m.line.Read(1, 500), "");
        m.Stop();
    }
    Machine m;
    m.folder.Write("net.bin", "abc");
    ASSERT_NO_FATAL_FAILURE(m.Start("UKNC_NET_Loader", "BootFile = net.bin\n"));
    m.line.Send("*");
    std::string got;
    for (int i = 0; i < 20 && got.find('\376') == std::string::npos; ++i)
        got += m.line.Read(1, 1000);
    ASSERT_NE(got.find('\376'), std::string::npos);
    // The silence would end 3 s after that last answer: the program is gone before, without the error.
    const auto answered = std::chrono::steady_clock::now();
    m.zv->Signal(SIGTERM);
    EXPECT_EQ(m.zv->WaitForExit(10000), 0);
    EXPECT_LT(std::chrono::steady_clock::now() - answered, std::chrono::milliseconds(3000));
    EXPECT_EQ(m.zv->Output().find("No answer from UKNC NET"), std::string::npos) << m.zv->Output();
}

// A FIFO as the loader's file is refused as a file that cannot be read, without waiting for a
// writer: the configuration loads, the machine's prompt sends nothing, and SIGTERM closes at once.
TEST(Loaders, FifoAsTheFileIsRefusedAndTheProgramStaysResponsive)
{
    struct Case {
        const char *type, *key, *error, *prompt;
    } cases[] = {
        {"ODT_Loader", "ScriptFile", "ODT_Loader ERROR: Script file NOT found: [", "\r\n@"},
        {"UKNCcomSender", "BootFile", "UKNCcomSender ERROR: File NOT found: [", "@"},
        {"UKNC_NET_Loader", "BootFile", "UKNC_NET_Loader ERROR: File NOT found: [", "*"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Machine m;
        ASSERT_EQ(mkfifo((m.folder.Start() / "pipe.bin").c_str(), 0600), 0);
        ASSERT_NO_FATAL_FAILURE(m.Start(c.type, std::string(c.key) + " = pipe.bin\n"));
        ASSERT_TRUE(m.zv->WaitForOutput("Config loaded")) << m.zv->Output();
        EXPECT_TRUE(m.zv->WaitForOutput(std::string(c.error) + (m.folder.Start() / "pipe.bin").string() + "] !!!"))
            << m.zv->Output();
        m.line.Send(c.prompt);
        const std::string got = m.line.Read(64, 1500);  // the net loader's probes only
        EXPECT_EQ(got.find_first_not_of('*'), std::string::npos) << got;
        auto asked = std::chrono::steady_clock::now();
        m.zv->Signal(SIGTERM);
        EXPECT_EQ(m.zv->WaitForExit(5000), 0) << m.zv->Output();
        EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::milliseconds(5000));
        struct stat st {};
        ASSERT_EQ(lstat((m.folder.Start() / "pipe.bin").c_str(), &st), 0);
        EXPECT_TRUE(S_ISFIFO(st.st_mode));
    }
}

TEST(Loaders, LogSpeedTesterFillsTheConsoleWithNumberedLinesUntilTheClose)
{
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=machine.cfg\r\n");
    folder.Write("machine.cfg",
                 "[modules]\nMain = Main_module.zv\n\n[objects]\nSpeed = Main:LogSpeedTester\n\n[links]\n"
                 "Speed > Config{TextStream}\n\n[Config.ini]\nInitialStateOf[Log] = 1\n\n[Speed.ini]\n"
                 "InitialStateOf[Test] = 1\n");
    host_test::HostProcess zv(folder, "speed");
    ASSERT_TRUE(zv.WaitForOutput("=== Log Speed Test: 0000001000 ===\n", 20000)) << zv.Output().substr(0, 2000);
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
    std::string log = folder.Read("machine.log");
    size_t first = log.find("=== Log Speed Test: ");
    ASSERT_NE(first, std::string::npos);
    size_t closed = log.find("Config Closed..");
    ASSERT_NE(closed, std::string::npos);
    // Whole lines numbered from 0 up to the close (the log ends lines with CR LF), none after it. The
    // tester starts with the load's initial states, so the load's last two lines ("" and "[s.ss] Config
    // loaded") may come among its first ones, once each.
    size_t n = 0;
    bool blankSeen = false, loadedSeen = false;
    for (size_t at = first; at < closed;) {
        size_t eol = log.find("\r\n", at);
        ASSERT_LT(eol, closed);
        const std::string line = log.substr(at, eol - at);
        if ((line.empty() && !blankSeen) ||
            (line.starts_with("[") && line.ends_with("] Config loaded") && !loadedSeen)) {
            (line.empty() ? blankSeen : loadedSeen) = true;
            at = eol + 2;
            continue;
        }
        char expected[40];
        std::snprintf(expected, sizeof expected, "=== Log Speed Test: %010zu ===", n);
        ASSERT_EQ(line, expected);
        at = eol + 2;
        ++n;
    }
    EXPECT_GT(n, 1000u);
    EXPECT_EQ(log.find("=== Log Speed Test: ", closed), std::string::npos);
}
