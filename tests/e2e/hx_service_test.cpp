// The HX service in the real program: a TCP client stands for the machine on the host side, a
// second one for the terminal; requests and replies byte for byte, the image file, the log.
#include <chrono>
#include <csignal>
#include <string>

#include "host_process.h"
#include "support/hx_request.h"
#include "support/tcp_peer.h"

namespace {

using namespace std::string_literals;
using hx_request::Le16;
using hx_request::Packet;

// The service between two TCP adapters, HX0 on unit0.dsk, its log on the console.
void WriteHxMachine(const host_test::HostFolder& folder, uint16_t hostPort, uint16_t ttyPort)
{
    folder.Write("zv.ini", "[Main]\r\nConfigFile=hx.cfg\r\n");
    // Both adapters are of one class and differ in their port: Host carries the protocol, Tty the
    // terminal's bytes. The link from HX[Log] to Config brings the service's log to the output the
    // tests wait on.
    folder.Write("hx.cfg", "[modules]\r\nMain = Main_module.zv\r\nDsk = DSK_module.zv\r\n"
                           "[objects]\r\nHX = Dsk:HX\r\nHost = Main:Terminal_IP_Adapter\r\n"
                           "Tty = Main:Terminal_IP_Adapter\r\n"
                           "[links]\r\nHX <> Host\r\nHX[TTY] <> Tty\r\nHX[Log] > Config\r\n"
                           "[Host.ini]\r\nListen_on_Port = " +
                               std::to_string(hostPort) + "\r\n[Tty.ini]\r\nListen_on_Port = " +
                               std::to_string(ttyPort) + "\r\n[HX.ini]\r\nHX0 = unit0.dsk\r\n");
}

TEST(HxService, AMachineOnTcpReadsAndWritesTheImageByteForByte)
{
    uint16_t hostPort = tcp_peer::FreePort(), ttyPort = tcp_peer::FreePort();
    host_test::HostFolder folder;
    // 819200 bytes are 1600 blocks of 512, the count the size request has to return.
    std::string image(819200, '\0');
    // The term i / 512 makes neighbouring blocks differ: block 0 starts with 0, block 7 with 7.
    // With i * 5 alone all blocks would be equal, and a read from a wrong block would pass.
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char((i * 5 + i / 512) & 0xFF);
    folder.Write("unit0.dsk", image);
    WriteHxMachine(folder, hostPort, ttyPort);
    host_test::HostProcess zv(folder, "hx");
    ASSERT_TRUE(zv.WaitForOutput("HX: Ready\n")) << zv.Output();
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    // The adapters listen from their construction on; they accept at their next tick.
    tcp_peer::Connection machine = tcp_peer::Connection::To(hostPort);
    tcp_peer::Connection terminal = tcp_peer::Connection::To(ttyPort);
    ASSERT_TRUE(machine.IsOpen() && terminal.IsOpen());

    // READ of unit 0, block 0, 512 bytes.
    machine.Send("\001\375\011CR\000\000\000\000\000\000\002\227\000"s);
    // The checksum adds up the bytes after the length field. 0226 is 'R' + 'D' (82 + 68 = 150),
    // the part before the data.
    unsigned sum = 0226;
    // Where char is signed, bytes above 127 would be added as negative numbers without the cast.
    for (char c : image.substr(0, 512))
        sum += uint8_t(c);
    // 519 = 1 type byte + 2 length bytes + "RD" + 512 data bytes + 2 checksum bytes. The length
    // \002\002 is 514, "RD" and the data.
    std::string reply = machine.Read(519);
    EXPECT_TRUE(reply == "\376\002\002RD"s + image.substr(0, 512) + Le16(sum & 0xFFFF)) << reply.size();
    EXPECT_TRUE(zv.WaitForOutput("HX: READ :  Unit: 0  |  Block:      0  |  ByteCount:   512  \n")) << zv.Output();

    // The size reply holds \100\006, low byte first: 64 + 6 * 256 = 1600. Its checksum is 82 + 115
    // + 64 + 6 = 267, sent as \013\001. Block 1600 is thus the first one past the end, and reading
    // it fails. Unit 3 has no image and reports size 0. Boot returns block 0 bare, without header
    // or checksum.
    struct Case {
        const char* what;
        std::string request, reply;
    } cases[] = {
        {"size", "\001\375\003Cs\000\266\000"s, "\375\006Rs\100\006\000\000\013\001"s},
        {"read at the end", Packet("CR\000"s + "\100\006\000\000"s + Le16(512)), "\375\002RF\230\000"s},
        {"size of unit 3", Packet("Cs\003"s), "\375\006Rs\000\000\000\000\305\000"s},
        {"read of unit 3", Packet("CR\003\000\000\000\000"s + Le16(512)), "\375\002RF\230\000"s},
        {"boot", "\004\010\000"s, image.substr(0, 512)},
        {"echo", "\001\373EcHoABC\000"s, "ABC"},
        {"empty echo", "\001\373EcHo\000"s, "\000"s},
    };
    for (const Case& c : cases) {
        machine.Send(c.request);
        // Exactly the expected length is read, so surplus bytes of one reply would turn up at the
        // start of the next.
        std::string got = machine.Read(c.reply.size());
        EXPECT_TRUE(got == c.reply) << c.what << " " << got.size();
    }
    EXPECT_TRUE(zv.WaitForOutput("HX: SIZE :  Unit: 0  |  Blocks:  1600\n")) << zv.Output();

    std::string data(512, 'w');
    // Unit 0, block 7, 512 bytes. The packet goes out twice: first with a checksum the service
    // must reject, leaving the image as it was, then correctly.
    std::string write = "CW\000"s + "\007\000\000\000"s + Le16(512) + data;
    machine.Send(Packet(write, true, 1));
    EXPECT_TRUE(machine.Read(2) == "\375\000"s);
    EXPECT_TRUE(zv.WaitForOutput("HX: CheckSum ERROR !!!\n")) << zv.Output();
    EXPECT_TRUE(folder.Read("unit0.dsk") == image);
    machine.Send(Packet(write, true));
    EXPECT_TRUE(machine.Read(6) == "\375\002RY\253\000"s);
    // Only bytes 3584 to 4095, block 7, may have changed.
    EXPECT_TRUE(folder.Read("unit0.dsk") == image.substr(0, 7 * 512) + data + image.substr(8 * 512));

    // What is not protocol reaches the terminal, and the terminal's bytes the machine, in order.
    machine.Send("\001A"s);
    EXPECT_EQ(terminal.Read(2), "\001A"s);
    terminal.Send("typed");
    EXPECT_EQ(machine.Read(5), "typed");

    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(10000), 0);
}

TEST(HxService, AFloodOfBreakRequestsNeitherDelaysRepliesNorTheClose)
{
    using Clock = std::chrono::steady_clock;
    uint16_t hostPort = tcp_peer::FreePort(), ttyPort = tcp_peer::FreePort();
    host_test::HostFolder folder;
    folder.Write("unit0.dsk", std::string(819200, '\0'));
    WriteHxMachine(folder, hostPort, ttyPort);
    host_test::HostProcess zv(folder, "hx");
    ASSERT_TRUE(zv.WaitForOutput("Config loaded")) << zv.Output();
    tcp_peer::Connection machine = tcp_peer::Connection::To(hostPort);
    ASSERT_TRUE(machine.IsOpen());

    // 400 requests of 8 bytes put 3200 bytes in front of the size request, all in one send.
    std::string breaks;
    for (int i = 0; i < 400; ++i)
        breaks += "\001\373BrEaK\377"s;
    auto start = Clock::now();
    machine.Send(breaks + "\001\375\003Cs\000\266\000"s);
    // The first ten bytes to arrive must be the size reply, so the break requests themselves get
    // no answer.
    EXPECT_TRUE(machine.Read(10, 5000) == "\375\006Rs\100\006\000\000\013\001"s);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));

    // The clock starts again, so that the close has five seconds of its own.
    start = Clock::now();
    zv.Signal(SIGTERM);
    EXPECT_EQ(zv.WaitForExit(5000), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
}

}  // namespace
