// The TCP adapters against real loopback peers, driven tick by tick as the clock drives them.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <netdb.h>
#include <string>
#include <thread>

#include "modules/main_module/Console_IP_Adapter.h"
#include "modules/main_module/Terminal_IP_Adapter.h"
#include "support/manual_ticks.h"
#include "support/stream_endpoint.h"
#include "support/tcp_peer.h"
#include "support/test_config.h"
#include "support/text_count.h"

namespace {

using manual_ticks::gNow;

// Bundles one adapter with its configuration and two endpoints: line carries the data both ways,
// log collects the status text. The adapter is declared last and so destroyed first, while the
// configuration it was given and the sockets it is linked to still exist.
template <class Adapter>
class AdapterRig {
public:
    // settings holds key=value entries separated by newlines, and each one is written to Net.ini
    // before the adapter is constructed. type must fit the adapter: the tests use ByteStream for
    // the terminal adapter and TextStream for the console adapter.
    explicit AdapterRig(const std::string& settings, const char* type = "ByteStream") : line(type), log("TextStream")
    {
        std::string rest = settings;
        // For "Listen_on_Port=5\nReConnect=2" the first pass finds the newline at 16, writes
        // Listen_on_Port and keeps "ReConnect=2". The second pass finds no newline, so substr
        // takes the whole entry and rest becomes empty, which ends the loop.
        while (!rest.empty()) {
            size_t eol = rest.find('\n');
            std::string entry = rest.substr(0, eol);
            rest = eol == std::string::npos ? "" : rest.substr(eol + 1);
            size_t eq = entry.find('=');
            config.WriteValue("Net.ini", entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str());
        }
        adapter = std::make_unique<Adapter>(&config, "Net");
        // A failed adapter is kept but neither linked nor loaded, so a test can still read its
        // error text. The links have to be made before LoadInitialStates, because an adapter
        // without a data stream closes its sockets there.
        if (adapter->GetInitState() > 0) {
            adapter->GetSocketOwner()->Connect(&line.in, "");
            adapter->GetSocketOwner()->Connect(&line.out, "");
            adapter->GetSocketOwner()->Connect(&log.in, "Log");
            adapter->LoadInitialStates();
        }
    }
    // Ticks (and, for the terminal adapter, fast ticks) until the condition holds, at most n times.
    template <class Condition>
    bool TickUntil(Condition condition, int n = 200)
    {
        // The condition is tested before each round, so one that already holds costs no tick, and
        // once more after the loop, so a change made in the last round counts. The sleep gives the
        // loopback connection real time, at least 400 ms over 200 rounds; it does not move gNow,
        // so delays pass only when a test raises gNow.
        for (int i = 0; i < n && !condition(); ++i) {
            config.RunTicks();
            config.RunFastTicks();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return condition();
    }
    void Tick(int n = 1)
    {
        // The condition never holds, so exactly n rounds run.
        TickUntil([] { return false; }, n);
    }
    std::string Log() { return log.Text(); }

    TestConfig config;
    StreamEndpoint line;
    StreamEndpoint log;
    std::unique_ptr<Adapter> adapter;
};

class IpAdaptersTest : public ::testing::Test {
protected:
    // The manual clock is in place before a test body builds its rig and is removed only after the
    // body's local objects are destroyed, so an adapter lives on one clock from start to end.
    void SetUp() override { manual_ticks::Install(1000); }
    void TearDown() override { manual_ticks::Remove(); }
};

TEST_F(IpAdaptersTest, ListeningTerminalAdapterServesOneClientAtATimeAndListensAgainAfterIt)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> rig("Listen_on_Port=" + std::to_string(port));
    ASSERT_EQ(rig.adapter->GetInitState(), 1) << rig.adapter->GetErrorText();
    rig.Tick(3);
    // No Listen_on_IP is given, so this text also pins the default address, the loopback one.
    const std::string listening = "Net: Listening on IP [127.0.0.1] ; port [" + std::to_string(port) + "]\n";
    EXPECT_EQ(Count(rig.Log(), listening), 1u) << rig.Log();

    tcp_peer::Connection client = tcp_peer::Connection::To(port);
    ASSERT_TRUE(client.IsOpen());
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; }));
    EXPECT_NE(rig.Log().find("Net: Accepted connection from IP [127.0.0.1]\n"), std::string::npos);
    EXPECT_EQ(rig.adapter->Connect.GetState(), 1);

    // A second client waits in the backlog and gets nothing.
    tcp_peer::Connection second = tcp_peer::Connection::To(port);
    // The system completes this connection without the adapter accepting it, so the byte stays in
    // the socket of the second client. Were both clients served at once, the line would get a "2"
    // besides "xyz".
    second.Send("2");
    client.Send("xyz");
    ASSERT_TRUE(rig.TickUntil([&] { return rig.line.Bytes() == "xyz"; })) << rig.line.Bytes();
    for (char c : std::string("hello"))
        rig.line.out.Write(uint8_t(c));
    rig.Tick(2);
    EXPECT_EQ(client.Read(5), "hello");
    // The first number is what was queued, the second what the socket took. The line ends in a
    // carriage return without a newline, so the next status can overwrite it.
    EXPECT_NE(rig.Log().find("Net: send[5:5]\r"), std::string::npos) << rig.Log();
    EXPECT_NE(rig.Log().find("Net: recv[3]\r"), std::string::npos);

    // Checked again after the further ticks: the byte of the waiting client still has not come
    // through.
    EXPECT_EQ(rig.line.Bytes(), "xyz");

    // The waiting client is served next; after it, the listening line is written once more.
    client.Close();
    EXPECT_TRUE(rig.TickUntil([&] { return rig.line.Bytes() == "xyz2"; }));
    second.Close();
    // The first listening line is from the start, the second from the loss of the last client.
    // Going from the first client straight to the waiting one writes none, or the count would
    // reach 3.
    ASSERT_TRUE(rig.TickUntil([&] { return Count(rig.Log(), listening) == 2; })) << rig.Log();
    EXPECT_EQ(Count(rig.Log(), "Net: Connection lost !!!\n"), 2u);
    EXPECT_EQ(rig.adapter->Connected.GetState(), 0);
    // More idle ticks must not repeat the line.
    rig.Tick(3);
    EXPECT_EQ(Count(rig.Log(), listening), 2u);
}

TEST_F(IpAdaptersTest, ConstructionFailuresDropTheObjectWithTheirText)
{
    uint16_t port = tcp_peer::FreePort();
    // Keeps the port occupied for the whole test, so the first case fails on the port. The second
    // case uses the same port but must report its address, so the address error takes precedence
    // over the occupied port.
    tcp_peer::Server holder(port);
    struct Case {
        std::string settings, error;
    } cases[] = {
        {"Listen_on_Port=" + std::to_string(port), "Port [" + std::to_string(port) + "] already in use !!!"},
        {"Listen_on_Port=" + std::to_string(port) + "\nListen_on_IP=10.1.2.300",
         "No local IP address [10.1.2.300] !!!"},
        {"Connect_to_Port=7", "No valid data for IP connection !!!\n"},
        {"Connect_to_IP=127.0.0.1", "No valid data for IP connection !!!\n"},
        {"Connect_to_IP=10.1.2.300\nConnect_to_Port=7",
         "IP address [10.1.2.300] not found: " + std::string(gai_strerror(EAI_NONAME)) + " !!!"},
    };
    for (const Case& c : cases) {
        AdapterRig<Terminal_IP_Adapter> rig(c.settings);
        // The constructor does not throw: the failure shows in IsInitOK and GetErrorText of an
        // object that still exists.
        EXPECT_EQ(rig.adapter->IsInitOK(), 0) << c.settings;
        EXPECT_EQ(std::string(rig.adapter->GetErrorText()), c.error);
    }
}

TEST_F(IpAdaptersTest, EveryAddressIsAskedForByZerosAndNamedAllLocalIps)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Console_IP_Adapter> rig("Listen_on_IP=0.0.0.0\nListen_on_Port=" + std::to_string(port), "TextStream");
    ASSERT_EQ(rig.adapter->GetInitState(), 1) << rig.adapter->GetErrorText();
    rig.Tick(2);
    // The log replaces the zero address with words, while the port is still written as a number.
    EXPECT_NE(rig.Log().find("Net: Listening on IP [ALL LOCAL IPs] ; port [" + std::to_string(port) + "]\n"),
              std::string::npos)
        << rig.Log();
}

// Host names are looked up: "localhost" to listen on and to connect to.
TEST_F(IpAdaptersTest, HostNamesAreResolvedForListeningAndConnecting)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> listening("Listen_on_IP=localhost\nListen_on_Port=" + std::to_string(port));
    ASSERT_EQ(listening.adapter->GetInitState(), 1) << listening.adapter->GetErrorText();
    listening.Tick(2);
    // The log keeps the name as it was configured, not the address it was resolved to.
    EXPECT_NE(listening.Log().find("Net: Listening on IP [localhost] ; port [" + std::to_string(port) + "]\n"),
              std::string::npos)
        << listening.Log();
    tcp_peer::Connection client = tcp_peer::Connection::To(port);
    ASSERT_TRUE(client.IsOpen());
    EXPECT_TRUE(listening.TickUntil([&] { return listening.adapter->Connected.GetState() == 1; }));

    uint16_t serverPort = tcp_peer::FreePort();
    // The server has to listen before the connecting rig gets its first tick, otherwise the first
    // attempt would be refused.
    tcp_peer::Server server(serverPort);
    AdapterRig<Terminal_IP_Adapter> connecting("Connect_to_IP=localhost\nConnect_to_Port=" +
                                               std::to_string(serverPort));
    ASSERT_EQ(connecting.adapter->GetInitState(), 1) << connecting.adapter->GetErrorText();
    ASSERT_TRUE(connecting.TickUntil([&] { return connecting.adapter->Connected.GetState() == 1; }))
        << connecting.Log();
    EXPECT_NE(
        connecting.Log().find("Net: Connected to IP [localhost] ; port [" + std::to_string(serverPort) + "] !!!\n"),
        std::string::npos)
        << connecting.Log();
    // The adapter can report Connected before this call, because the system finishes the handshake
    // while the connection waits in the server's backlog. The byte sent next shows that the link
    // also carries data.
    tcp_peer::Connection peer = server.Accept();
    ASSERT_TRUE(peer.IsOpen());
    peer.Send("n");
    EXPECT_TRUE(connecting.TickUntil([&] { return connecting.line.Bytes() == "n"; }));
}

TEST_F(IpAdaptersTest, LostConnectionWaitsTheReconnectDelayThenConnectsAgain)
{
    uint16_t port = tcp_peer::FreePort();
    tcp_peer::Server server(port);
    // ReConnect is a number of seconds, so 2 means that 2000 ms of gNow must pass after the loss.
    AdapterRig<Terminal_IP_Adapter> rig("Connect_to_IP=127.0.0.1\nConnect_to_Port=" + std::to_string(port) +
                                        "\nReConnect=2");
    ASSERT_EQ(rig.adapter->GetInitState(), 1) << rig.adapter->GetErrorText();
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
    tcp_peer::Connection first = server.Accept();
    ASSERT_TRUE(first.IsOpen());
    EXPECT_NE(rig.Log().find("Net: Connected to IP [127.0.0.1] ; port [" + std::to_string(port) + "] !!!\n"),
              std::string::npos)
        << rig.Log();

    first.Close();
    ASSERT_TRUE(rig.TickUntil([&] { return rig.Log().find("Connection lost !!!") != std::string::npos; }));
    EXPECT_EQ(rig.adapter->Connected.GetState(), 0);
    // Losing an outgoing connection switches Connect off together with Connected. Both are 1 again
    // after the reconnect at the end.
    EXPECT_EQ(rig.adapter->Connect.GetState(), 0);
    rig.Tick(3);
    // gNow has not moved since the loss, so the countdown still shows the full 2 seconds. The
    // leading carriage return lets each countdown text overwrite the one before it.
    EXPECT_NE(rig.Log().find("\rNet: ReConnect delay: 2 sec"), std::string::npos) << "[" << rig.Log() << "]";
    gNow += 1000;
    rig.Tick(3);
    EXPECT_NE(rig.Log().find("\rNet: ReConnect delay: 1 sec"), std::string::npos);
    // After 1000 of the 2000 ms the server must not have seen any attempt.
    EXPECT_FALSE(server.Accept(50).IsOpen());
    // Now the full 2000 ms have passed, and the next ticks may connect without anything setting
    // Connect.
    gNow += 1000;
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
    EXPECT_TRUE(server.Accept().IsOpen());
    EXPECT_EQ(rig.adapter->Connect.GetState(), 1);
}

TEST_F(IpAdaptersTest, ReconnectZeroWaitsForConnectAndConnectOffClosesTheConnection)
{
    uint16_t port = tcp_peer::FreePort();
    tcp_peer::Server server(port);
    AdapterRig<Terminal_IP_Adapter> rig("Connect_to_IP=127.0.0.1\nConnect_to_Port=" + std::to_string(port) +
                                        "\nReConnect=0");
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
    tcp_peer::Connection first = server.Accept();
    first.Close();
    ASSERT_TRUE(rig.TickUntil([&] { return rig.Log().find("Connection lost !!!") != std::string::npos; }));
    // 100 seconds go by, far beyond a normal delay, and there is still no attempt. The notice
    // comes once, not on each of the five ticks.
    gNow += 100000;
    rig.Tick(5);
    EXPECT_EQ(Count(rig.Log(), "Net: ReConnect disabled..\n"), 1u) << rig.Log();
    EXPECT_FALSE(server.Accept(50).IsOpen());

    // With automatic reconnect disabled, switching Connect on starts the next attempt.
    rig.adapter->Connect.ChangeState(1);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
    tcp_peer::Connection second = server.Accept();
    ASSERT_TRUE(second.IsOpen());

    // Turning Connect off closes the connection; on again connects at the next tick.
    rig.log.Clear();
    rig.adapter->Connect.ChangeState(0);
    // No tick runs between the change and this check, so the close and its log line happen inside
    // ChangeState itself. The log was cleared before it, so the whole text can be compared.
    EXPECT_EQ(rig.Log(), "Net: Connection closed.\n");
    EXPECT_EQ(rig.adapter->Connected.GetState(), 0);
    EXPECT_TRUE(second.WaitForClose());
    rig.adapter->Connect.ChangeState(1);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
    EXPECT_TRUE(server.Accept().IsOpen());
}

TEST_F(IpAdaptersTest, RefusedConnectIsTriedAgainOnANewSocket)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> rig("Connect_to_IP=127.0.0.1\nConnect_to_Port=" + std::to_string(port));
    // Nothing listens on the port yet, so the connect is refused. The ticking stops at the first
    // failure line.
    ASSERT_TRUE(rig.TickUntil([&] { return rig.Log().find("Socket connect failed") != std::string::npos; }))
        << rig.Log();
    EXPECT_NE(rig.Log().find("Net: Socket connect failed with error code [" + std::to_string(ECONNREFUSED) + "] !!!\n"),
              std::string::npos)
        << rig.Log();
    // The same adapter now finds a server on the same port and gets through without a change of
    // Connect, so a refusal leads to further attempts.
    tcp_peer::Server server(port);
    EXPECT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; })) << rig.Log();
}

TEST_F(IpAdaptersTest, FullQueueDropsTheNextByteSaysSoOnceAndAShortSendKeepsItsRest)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> rig("Listen_on_Port=" + std::to_string(port));
    std::string queued;
    // Byte i is i*7 + i/256 cut to 8 bits. The second term shifts every block of 256: byte 0 is 0,
    // byte 256 is 1792 + 1, which leaves 1. Without it each block would be equal, and blocks in
    // the wrong order would pass the comparison.
    for (size_t i = 0; i < IP_AdapterBaseClass::kQueueDropLimit; ++i)
        queued.push_back(char(i * 7 + i / 256));
    // No client is connected and no tick runs, so nothing leaves the queue and it fills exactly to
    // the drop limit. The two bytes after it are both dropped but reported once, and neither
    // belongs to the expected data.
    for (char c : queued)
        rig.line.out.Write(uint8_t(c));
    rig.line.out.Write('!');  // one byte past the limit
    rig.line.out.Write('?');

    // A client that reads nothing for a while: once the socket buffers are full a send is short.
    tcp_peer::Connection client = tcp_peer::Connection::To(port, 4096);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; }));
    const std::string batch = queued.substr(0, IP_AdapterBaseClass::kQueueLimit);
    std::string sent = queued;
    // Searches the whole log for a send that took less than was queued: "send[5:5]" is complete,
    // "send[100:40]" is short. Both numbers must parse, so other text is passed over.
    auto shortSend = [&] {
        std::string log = rig.Log();
        for (size_t at = log.find("send["); at != std::string::npos; at = log.find("send[", at + 1)) {
            unsigned queuedCount = 0, sentCount = 0;
            if (std::sscanf(log.c_str() + at, "send[%u:%u]", &queuedCount, &sentCount) == 2 && sentCount < queuedCount)
                return true;
        }
        return false;
    };
    for (int round = 0; round < 200; ++round) {
        rig.Tick(1);
        // The check comes before the refill. After a short send the rest is still queued, and
        // another batch on top of it could pass the drop limit, so that sent would no longer be
        // what the client must receive.
        if (shortSend())
            break;
        for (char c : batch)
            rig.line.out.Write(uint8_t(c));
        sent += batch;
    }
    ASSERT_TRUE(shortSend());
    std::string got;
    // Reading makes room in the socket, and the tick then sends more of the rest. The round limit
    // ends the loop if data was lost.
    for (int i = 0; i < 4000 && got.size() < sent.size(); ++i) {
        got += client.Read(sent.size() - got.size(), 5);
        rig.Tick(1);
    }
    EXPECT_EQ(got.size(), sent.size());
    // Compared as a bool, so a mismatch does not print both long strings.
    EXPECT_TRUE(got == sent);
    // Nothing may follow: neither the two dropped bytes nor a part of the rest sent twice.
    EXPECT_EQ(client.Read(1, 100), "");
    EXPECT_EQ(Count(rig.Log(), "Net: Send queue full: data dropped !!!\n"), 1u) << rig.Log().substr(0, 400);
}

// Each connection has its own session: what the machine sent for a client that left, before or
// after it left, is not handed to the next client.
TEST_F(IpAdaptersTest, NextClientGetsNothingOfThePreviousSession)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> rig("Listen_on_Port=" + std::to_string(port));
    auto write = [&](const std::string& text) {
        for (char c : text)
            rig.line.out.Write(uint8_t(c));
    };
    write("greeting\n");  // before the first client: kept for it
    tcp_peer::Connection a = tcp_peer::Connection::To(port);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; }));
    EXPECT_EQ(a.Read(9), "greeting\n");
    a.Send("D 1000 123456\r");
    ASSERT_TRUE(rig.TickUntil([&] { return rig.line.Bytes() == "D 1000 123456\r"; }));
    a.Close();
    // No tick has run since the close, so the adapter still counts A as connected and queues this
    // text. It must be discarded when the loss is noticed.
    write("001000/ 123456\n");  // the answer to A, queued as A leaves
    ASSERT_TRUE(rig.TickUntil([&] { return rig.Log().find("Connection lost !!!") != std::string::npos; }));
    // Also written without a client, like the greeting, but after a session has ended, so it is
    // not kept.
    write("late for A\n");  // after A left

    tcp_peer::Connection b = tcp_peer::Connection::To(port);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; }));
    write("B");
    rig.Tick(3);
    // Up to 100 bytes are asked for, so any leftover of A's session would show up beside the "B".
    EXPECT_EQ(b.Read(100, 300), "B");
}

// A peer that asks for more than it reads: its requests wait in its socket while the replies to
// the earlier ones wait in the queue, and every reply arrives whole.
TEST_F(IpAdaptersTest, RequestsWaitWhileTheirRepliesWaitForASlowReader)
{
    constexpr size_t kReplySize = 65000;
    class Responder : public ToolClass {
    public:
        // ObjectClass is a virtual base, so this most derived class has to initialize it directly.
        Responder()
            : ObjectClass(nullptr, "tool", "Responder", "", nullptr, false),
              in("stream", "ByteStream", "", this, MakeCallback<&Responder::Answer>(this)),
              out("stream", "ByteStream", "", this)
        {
        }
        Input_SocketClass in;
        Output_SocketClass out;

    private:
        // Runs inside the delivery of one request byte and writes the whole reply before it
        // returns, so each byte the adapter passes on adds 65000 bytes to its queue at once.
        void Answer(SocketData data, SocketClass*)
        {
            // The reply counts up from the request byte and wraps at 256: for 'A' it is 65, 66 and
            // so on to 255, then 0. Replies mixed up or cut short therefore differ from the
            // expected text.
            for (size_t i = 0; i < kReplySize; ++i)
                out.Write(uint8_t(data + i));
        }
    } responder;
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Terminal_IP_Adapter> rig("Listen_on_Port=" + std::to_string(port));
    // responder is declared before the rig, so it outlives the adapter that is linked to it.
    rig.adapter->GetSocketOwner()->Connect(&responder.in, "");
    rig.adapter->GetSocketOwner()->Connect(&responder.out, "");
    tcp_peer::Connection client = tcp_peer::Connection::To(port, 4096);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->Connected.GetState() == 1; }));
    // More replies than the queue could ever hold at once.
    const std::string requests = "ABCDEFGHIJKLMNOPQRSTUVWX";
    // 24 requests of 65000 bytes make 1,560,000 bytes. If the adapter read all the requests at
    // once, their replies would overflow the queue.
    ASSERT_GT(requests.size() * kReplySize, IP_AdapterBaseClass::kQueueDropLimit);
    client.Send(requests);
    std::string expected;
    for (char r : requests)
        for (size_t i = 0; i < kReplySize; ++i)
            expected.push_back(char(uint8_t(r) + i));
    std::string got;
    // At most 4096 bytes are read after each tick, so all the replies take at least 381 rounds.
    for (int i = 0; i < 20000 && got.size() < expected.size(); ++i) {
        rig.Tick(1);
        got += client.Read(4096, 5);
    }
    EXPECT_EQ(got.size(), expected.size()) << rig.Log().substr(0, 2000);
    EXPECT_TRUE(got == expected);
    // The adapter must hold back its reading rather than drop part of a reply.
    EXPECT_EQ(rig.Log().find("data dropped"), std::string::npos);
}

TEST_F(IpAdaptersTest, ConsoleAdapterDeliversOneReceiveAsOneTextAndSendsTexts)
{
    uint16_t port = tcp_peer::FreePort();
    AdapterRig<Console_IP_Adapter> rig("Listen_on_Port=" + std::to_string(port) + "\nExtended_Log=1", "TextStream");
    ASSERT_EQ(rig.adapter->GetInitState(), 1) << rig.adapter->GetErrorText();
    tcp_peer::Connection client = tcp_peer::Connection::To(port);
    ASSERT_TRUE(rig.TickUntil([&] { return rig.adapter->GetConnectionState() == 2; }));
    client.Send("AB\r\n");
    ASSERT_TRUE(rig.TickUntil([&] { return !rig.line.Texts().empty(); }));
    // The four bytes arrive as one text with the carriage return and the newline kept.
    EXPECT_EQ(rig.line.Texts(), std::vector<std::string>{"AB\r\n"});
    // With Extended_Log=1 the receive line ends in a newline and stays in the log. The terminal
    // test without that setting expects a carriage return.
    EXPECT_NE(rig.Log().find("Net: recv[4]\n"), std::string::npos);
    rig.line.out.WriteText("line one\n");
    rig.Tick(1);
    EXPECT_EQ(client.Read(9), "line one\n");
}

TEST_F(IpAdaptersTest, UnlinkedAdapterClosesItsSocketsAfterTheLoad)
{
    uint16_t port = tcp_peer::FreePort();
    TestConfig config;
    config.WriteValue("Net.ini", "Listen_on_Port", std::to_string(port).c_str());
    // Built without AdapterRig, which would link the data streams. Only the log is connected, and
    // it does not count as an input or output stream.
    Terminal_IP_Adapter adapter(&config, "Net");
    StreamEndpoint log("TextStream");
    adapter.GetSocketOwner()->Connect(&log.in, "Log");
    adapter.LoadInitialStates();
    EXPECT_EQ(adapter.GetConnectionState(), 0);
    EXPECT_EQ(log.Text(), "Net: No input or output stream linked - closing IP sockets..\n");
    EXPECT_NE(config.GetErrors().find("Net: No input or output stream linked"), std::string::npos);
    // The adapter is still alive here, so the refused connection shows that the load closed the
    // listening socket, not the destructor.
    EXPECT_FALSE(tcp_peer::Connection::To(port).IsOpen());
}

}  // namespace
