// The COM-port and TCP adapters in the real program: a TCP client and a pseudo-terminal joined by
// a Terminal_IP_Adapter linked both ways to a Terminal_ComPort_Adapter.
#include <csignal>
#include <string>

#include "host_process.h"
#include "support/hx_request.h"
#include "support/pseudo_terminal.h"
#include "support/tcp_peer.h"

namespace {

std::string AllBytes()
{
    std::string bytes;
    // The counter is an int because a char could never reach 256 to end the loop.
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    return bytes;
}

// The [Log] link brings the adapter's messages to the console, where the tests wait for them. The
// slave may be a full path or a bare name; a bare one is reported back under /dev/.
std::string LinkedConfig(uint16_t port, const std::string& slave)
{
    return "[modules]\r\nMain = Main_module.zv\r\n"
           "[objects]\r\nNet = Main:Terminal_IP_Adapter\r\nCom = Main:Terminal_ComPort_Adapter\r\n"
           "[links]\r\nNet <> Com\r\nNet[Log] > Config\r\n"
           "[Net.ini]\r\nListen_on_Port = " +
           std::to_string(port) + "\r\n[Com.ini]\r\nPortName = " + slave + "\r\n";
}

TEST(HostLinks, TcpClientAndPseudoTerminalExchangeEveryByteValueThroughTheProgram)
{
    PseudoTerminal terminal;
    ASSERT_TRUE(terminal.IsOpen());
    // Picked before the program starts, since the configuration file has to name it.
    uint16_t port = tcp_peer::FreePort();
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=links.cfg\r\n");
    folder.Write("links.cfg", LinkedConfig(port, terminal.SlavePath()));

    host_test::HostProcess zv(folder, "links");
    const std::string listening = "Net: Listening on IP [127.0.0.1] ; port [" + std::to_string(port) + "]\n";
    ASSERT_TRUE(zv.WaitForOutput(listening)) << zv.Output();
    tcp_peer::Connection client = tcp_peer::Connection::To(port);
    ASSERT_TRUE(client.IsOpen());
    // A TCP connect can succeed before the program accepts, so this line is what shows the adapter
    // has taken the client.
    EXPECT_TRUE(zv.WaitForOutput("Net: Accepted connection from IP [127.0.0.1]\n")) << zv.Output();

    ASSERT_TRUE(client.Send(AllBytes()));
    std::string atTerminal = terminal.Read(256);
    // Compared as a bool so that a failure prints the length received, not 256 raw bytes.
    EXPECT_TRUE(atTerminal == AllBytes()) << atTerminal.size();
    ASSERT_TRUE(terminal.Write(AllBytes()));
    std::string atClient = client.Read(256);
    EXPECT_TRUE(atClient == AllBytes()) << atClient.size();

    // After the client, the listening line once more.
    client.Close();
    // The listening line alone would match the one printed at startup; joined to the loss message
    // it can only be the later one.
    EXPECT_TRUE(zv.WaitForOutput("Net: Connection lost !!!\n" + listening)) << zv.Output();

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

// A disk service behind a TCP adapter and a client with a small receive buffer that asks for
// eight READs of 65,000 bytes at once: the replies come whole, one after the other.
TEST(HostLinks, EveryReplyOfManyLargeRequestsReachesASlowReader)
{
    using namespace std::string_literals;
    uint16_t port = tcp_peer::FreePort();
    host_test::HostFolder folder;
    std::string image(65536, '\0');
    // The i / 509 term makes every 512-byte block start with its own number (byte 512 is 1, byte
    // 1024 is 2), so a block out of place changes the data.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 3 + i / 509) & 0xFF);
    folder.Write("unit0.dsk", image);
    folder.Write("zv.ini", "[Main]\r\nConfigFile=hx.cfg\r\n");
    folder.Write("hx.cfg", "[modules]\r\nMain = Main_module.zv\r\nDsk = DSK_module.zv\r\n"
                           "[objects]\r\nHX = Dsk:HX\r\nHost = Main:Terminal_IP_Adapter\r\n"
                           "[links]\r\nHX <> Host\r\nHost[Log] > Config\r\n"
                           "[Host.ini]\r\nListen_on_Port = " +
                               std::to_string(port) + "\r\n[HX.ini]\r\nHX0 = unit0.dsk\r\n");
    host_test::HostProcess zv(folder, "hx");
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    tcp_peer::Connection machine = tcp_peer::Connection::To(port, 4096);
    ASSERT_TRUE(machine.IsOpen());

    constexpr size_t kCount = 65000;
    // The s suffix keeps the zero byte after CR, which a plain C string would lose.
    const std::string read = hx_request::Packet("CR\000"s + hx_request::Le32(0) + hx_request::Le16(kCount));
    // The sum starts at 0226, which is 'R' + 'D' (82 + 68 = 150), so the loop adds just the data.
    unsigned sum = 0226;
    // Through uint8_t, as bytes from 128 up would count as negative where char is signed.
    for (char c : image.substr(0, kCount))
        sum += uint8_t(c);
    // The length covers RD and the data, 65002, which still fits 16 bits; the lead byte, the
    // length itself and the checksum are left out of it.
    const std::string reply =
        "\376"s + hx_request::Le16(kCount + 2) + "RD" + image.substr(0, kCount) + hx_request::Le16(sum & 0xFFFF);
    std::string requests, expected;
    for (int i = 0; i < 8; ++i) {
        requests += read;
        expected += reply;
    }
    // One reply is 1 + 2 + 2 + 65000 + 2 = 65007 bytes, times eight.
    ASSERT_EQ(expected.size(), 520056u);
    // All requests go out before the first read, so replies pile up against the small receive
    // buffer.
    machine.Send(requests);
    const std::string got = machine.Read(expected.size(), 60000);
    EXPECT_EQ(got.size(), expected.size());
    EXPECT_TRUE(got == expected);
    EXPECT_EQ(host_test::Find(zv.Output(), "data dropped"), std::string::npos) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

TEST(HostLinks, PortHeldByAnotherListenerDropsTheAdapter)
{
    uint16_t port = tcp_peer::FreePort();
    // Takes the port before the program starts and holds it until the test ends.
    tcp_peer::Server holder(port);
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=links.cfg\r\n");
    folder.Write("links.cfg", LinkedConfig(port, "ttyNoSuchPort9"));

    host_test::HostProcess zv(folder, "held");
    // Both adapters fail here, each with its own message; the waits search the whole output, so
    // either may come first.
    EXPECT_TRUE(zv.WaitForOutput("Port [" + std::to_string(port) + "] already in use !!!")) << zv.Output();
    EXPECT_TRUE(zv.WaitForOutput("Failed to open [/dev/ttyNoSuchPort9]")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

}  // namespace
