// The COM-port and TCP adapters in the real program: a TCP client and a pseudo-terminal joined by
// a Terminal_IP_Adapter linked both ways to a Terminal_ComPort_Adapter.
#include <csignal>
#include <string>

#include "host_process.h"
#include "support/pseudo_terminal.h"
#include "support/tcp_peer.h"

namespace {

std::string AllBytes()
{
    std::string bytes;
    for (int i = 0; i < 256; ++i)
        bytes.push_back(char(i));
    return bytes;
}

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
    uint16_t port = tcp_peer::FreePort();
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=links.cfg\r\n");
    folder.Write("links.cfg", LinkedConfig(port, terminal.SlavePath()));

    host_test::HostProcess zv(folder, "links");
    const std::string listening = "Net: Listening on IP [127.0.0.1] ; port [" + std::to_string(port) + "]\n";
    ASSERT_TRUE(zv.WaitForOutput(listening)) << zv.Output();
    tcp_peer::Connection client = tcp_peer::Connection::To(port);
    ASSERT_TRUE(client.IsOpen());
    EXPECT_TRUE(zv.WaitForOutput("Net: Accepted connection from IP [127.0.0.1]\n")) << zv.Output();

    ASSERT_TRUE(client.Send(AllBytes()));
    std::string atTerminal = terminal.Read(256);
    EXPECT_TRUE(atTerminal == AllBytes()) << atTerminal.size();
    ASSERT_TRUE(terminal.Write(AllBytes()));
    std::string atClient = client.Read(256);
    EXPECT_TRUE(atClient == AllBytes()) << atClient.size();

    // After the client, the listening line once more.
    client.Close();
    EXPECT_TRUE(zv.WaitForOutput("Net: Connection lost !!!\n" + listening)) << zv.Output();

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

TEST(HostLinks, PortHeldByAnotherListenerDropsTheAdapter)
{
    uint16_t port = tcp_peer::FreePort();
    tcp_peer::Server holder(port);
    host_test::HostFolder folder;
    folder.Write("zv.ini", "[Main]\r\nConfigFile=links.cfg\r\n");
    folder.Write("links.cfg", LinkedConfig(port, "ttyNoSuchPort9"));

    host_test::HostProcess zv(folder, "held");
    EXPECT_TRUE(zv.WaitForOutput("Port [" + std::to_string(port) + "] already in use !!!")) << zv.Output();
    EXPECT_TRUE(zv.WaitForOutput("Failed to open [/dev/ttyNoSuchPort9]")) << zv.Output();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

}  // namespace
