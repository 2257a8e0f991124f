// The printer port on a fake bus: its status after preparation, a character's way out and READY
// 24 processor polls later, the interrupt and a character lost before READY.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/port_module/PDP11A16_PrinterPort.h"
#include "support/fake_bus.h"
#include "support/test_config.h"

namespace {

constexpr uint32_t STATUS = 0177514, DATA = 0177516;

// Takes the bytes of a "ByteStream" output, with the bus time they came at.
class ByteSink : public SocketOwnerClass {
public:
    explicit ByteSink(FakeBus& bus)
        : ObjectClass(nullptr, "tool", "ByteSink", "", nullptr, false),
          Input("stream", "ByteStream", "", this, MakeCallback<&ByteSink::Receive>(this)), bus_(bus)
    {
    }
    Input_SocketClass Input;
    std::vector<std::pair<int, uint64_t>> bytes;

private:
    void Receive(SocketData data, SocketClass*) { bytes.emplace_back(int(data), bus_.now); }
    FakeBus& bus_;
};

class PrinterPortTest : public ::testing::Test {
protected:
    void Prepare(bool linked)
    {
        port = std::make_unique<PDP11A16_PrinterPort>(&config, "LP");
        ASSERT_GT(port->IsInitOK(), 0);
        ASSERT_EQ(port->GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
        bus.Install(*port);
        if (linked) {
            ASSERT_EQ(port->Output.ConnectTo(&sink.Input), 0);
        }
        port->PrepareDevice();
    }
    TestConfig config;
    FakeBus bus{&config};
    ByteSink sink{bus};
    std::unique_ptr<PDP11A16_PrinterPort> port;
};

TEST_F(PrinterPortTest, StatusAfterPreparationTellsWhetherTheOutputIsLinked)
{
    Prepare(false);
    EXPECT_EQ(bus.Read(STATUS), 0100200);
    Prepare(true);
    EXPECT_EQ(bus.Read(STATUS), 0200);
    EXPECT_EQ(bus.Read(DATA), 0);
    const auto& c = (*port->GetComponents())[0];
    EXPECT_EQ(c.name, "Printer Port");
    EXPECT_EQ(c.vector, 0200);
    EXPECT_EQ(c.wordCount, 2u);
    EXPECT_EQ(c.latencyNs, 600u);
}

TEST_F(PrinterPortTest, CharacterLeavesAtOnceAndReadyReturns24PollsLater)
{
    Prepare(true);
    bus.now = 1000000;
    bus.Write(DATA, 0101);
    ASSERT_EQ(sink.bytes.size(), 1u);
    EXPECT_EQ(sink.bytes[0], std::make_pair(0101, uint64_t(1000000)));
    EXPECT_EQ(bus.Read(STATUS), 0);
    EXPECT_EQ(bus.Read(DATA), 0);
    bus.Write(DATA, 0102);  // before READY: lost
    bus.RunFor(23 * FakeBus::PollNs);
    EXPECT_EQ(bus.Read(STATUS), 0);
    bus.RunFor(FakeBus::PollNs);
    EXPECT_EQ(bus.Read(STATUS), 0200);
    EXPECT_EQ(sink.bytes.size(), 1u);
    EXPECT_TRUE(bus.interrupts.empty());
}

TEST_F(PrinterPortTest, InterruptOnReadyWhenEnabled)
{
    Prepare(true);
    bus.Write(STATUS, 0100);  // IE while READY: at once
    EXPECT_EQ(bus.interrupts, std::vector<uint16_t>{0200});
    EXPECT_EQ(bus.Read(STATUS), 0300);
    bus.Write(DATA, 'x');
    EXPECT_EQ(bus.Read(STATUS), 0100);
    EXPECT_FALSE(port->IsVectorPending(0200));
    bus.RunFor(24 * FakeBus::PollNs);
    EXPECT_EQ(bus.interrupts, (std::vector<uint16_t>{0200, 0200}));
    EXPECT_EQ(bus.Read(STATUS), 0300);
    bus.Write(STATUS, 0);  // cancels the request
    EXPECT_FALSE(port->IsVectorPending(0200));
    EXPECT_EQ(bus.Read(STATUS), 0200);
    // A reset takes the offline bit from the link as it is now.
    port->Output.RemovePeer(&sink.Input);
    sink.Input.RemovePeer(&port->Output);
    static_cast<PDP11A16_DeviceInterface&>(*port).Reset();
    EXPECT_EQ(bus.Read(STATUS), 0100200);
}

}  // namespace
