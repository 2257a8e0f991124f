// The HX service behind a real DL11-W: the reply enters the line's receiver from inside the line's
// own transmit completion, and the program reads it from RBUF.
#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "modules/dsk_module/HX_tool.h"
#include "modules/port_module/PDP11A16_DL11W.h"
#include "support/fake_bus.h"
#include "support/test_config.h"

namespace {

using namespace std::string_literals;

constexpr uint32_t kRcsr = 0177560, kRbuf = 0177562, kXcsr = 0177564, kXbuf = 0177566;
// Ten bits at 9600 baud take 10 / 9600 s, here in nanoseconds.
constexpr uint64_t kCharTime9600 = 1041666;

TEST(HxBehindDl11w, SizeRequestSentThroughXbufIsAnsweredInRbuf)
{
    TestConfig config;
    std::string image = config.GetFolder() + "unit0.dsk";
    std::ofstream(image, std::ios::binary) << std::string(819200, '\0');
    config.WriteValue("HX.ini", "HX0", image.c_str());
    FakeBus bus(&config);
    PDP11A16_DL11W_Class dl(&config, "TT");
    HX_tool hx(&config, "HX");
    ASSERT_GT(dl.IsInitOK(), 0);
    ASSERT_GT(hx.IsInitOK(), 0);
    ASSERT_EQ(dl.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
    bus.Install(dl);
    ASSERT_EQ(dl.Output.ConnectTo(&hx.HostInput), 0);
    ASSERT_EQ(hx.HostOutput.ConnectTo(&dl.Input), 0);
    dl.LoadInitialStates();
    hx.LoadInitialStates();
    dl.PrepareDevice();
    static_cast<PDP11A16_DeviceInterface&>(dl).Reset();
    bus.RunFor(10 * kCharTime9600);

    // The s suffix keeps the zero bytes, where a plain literal would end. The request's sum is 'C'
    // + 's' + 0 = 0266, low byte first; the reply gives 1600 blocks as \100\006\000\000.
    const std::string request = "\001\375\003Cs\000\266\000"s;
    const std::string expected = "\375\006Rs\100\006\000\000\013\001"s;
    std::string received;
    size_t next = 0;
    // Bounds the wait if no reply comes: 100000 steps of 1000 are about 96 character times, for 18
    // bytes exchanged.
    for (int step = 0; step < 100000 && received.size() < expected.size(); ++step) {
        // Bit 7 says the transmitter can take another byte.
        if (next < request.size() && (bus.Read(kXcsr) & 0200))
            bus.Write(kXbuf, uint8_t(request[next++]));
        // Reading RBUF also clears the receiver's done bit, so a character is collected once.
        if (bus.Read(kRcsr) & 0200)
            received.push_back(char(bus.Read(kRbuf) & 0377));
        bus.RunFor(1000);
    }
    EXPECT_TRUE(received == expected) << received.size();
}

}  // namespace
