// The printer port on a fake bus: its status after preparation, a character's way out and READY
// 24 processor polls later, the interrupt and a character lost before READY.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "modules/port_module/PDP11A16_PrinterPort.h"
#include "support/fake_bus.h"
#include "support/test_config.h"

namespace {

constexpr uint32_t kStatus = 0177514, kData = 0177516;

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
        port_ = std::make_unique<PDP11A16_PrinterPort>(&config_, "LP");
        ASSERT_GT(port_->IsInitOK(), 0);
        ASSERT_EQ(port_->GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
        bus_.Install(*port_);
        if (linked) {
            ASSERT_EQ(port_->Output.ConnectTo(&sink_.Input), 0);
        }
        port_->PrepareDevice();
    }
    TestConfig config_;
    FakeBus bus_{&config_};
    ByteSink sink_{bus_};
    std::unique_ptr<PDP11A16_PrinterPort> port_;
};

TEST_F(PrinterPortTest, StatusAfterPreparationTellsWhetherTheOutputIsLinked)
{
    Prepare(false);
    EXPECT_EQ(bus_.Read(kStatus), 0100200);
    Prepare(true);
    EXPECT_EQ(bus_.Read(kStatus), 0200);
    EXPECT_EQ(bus_.Read(kData), 0);
    const auto& c = (*port_->GetComponents())[0];
    EXPECT_EQ(c.name, "Printer Port");
    EXPECT_EQ(c.vector, 0200);
    EXPECT_EQ(c.wordCount, 2u);
    EXPECT_EQ(c.latencyNs, 600u);
}

TEST_F(PrinterPortTest, CharacterLeavesAtOnceAndReadyReturns24PollsLater)
{
    Prepare(true);
    bus_.now = 1000000;
    bus_.Write(kData, 0101);
    ASSERT_EQ(sink_.bytes.size(), 1u);
    EXPECT_EQ(sink_.bytes[0], std::make_pair(0101, uint64_t(1000000)));
    EXPECT_EQ(bus_.Read(kStatus), 0);
    EXPECT_EQ(bus_.Read(kData), 0);
    bus_.Write(kData, 0102);  // before READY: lost
    bus_.RunFor(23 * FakeBus::kPollNs);
    EXPECT_EQ(bus_.Read(kStatus), 0);
    bus_.RunFor(FakeBus::kPollNs);
    EXPECT_EQ(bus_.Read(kStatus), 0200);
    EXPECT_EQ(sink_.bytes.size(), 1u);
    EXPECT_TRUE(bus_.interrupts.empty());
}

TEST_F(PrinterPortTest, InterruptOnReadyWhenEnabled)
{
    Prepare(true);
    bus_.Write(kStatus, 0100);  // IE while READY: at once
    EXPECT_EQ(bus_.interrupts, std::vector<uint16_t>{0200});
    EXPECT_EQ(bus_.Read(kStatus), 0300);
    bus_.Write(kData, 'x');
    EXPECT_EQ(bus_.Read(kStatus), 0100);
    EXPECT_FALSE(port_->IsVectorPending(0200));
    bus_.RunFor(24 * FakeBus::kPollNs);
    EXPECT_EQ(bus_.interrupts, (std::vector<uint16_t>{0200, 0200}));
    EXPECT_EQ(bus_.Read(kStatus), 0300);
    bus_.Write(kStatus, 0);  // cancels the request
    EXPECT_FALSE(port_->IsVectorPending(0200));
    EXPECT_EQ(bus_.Read(kStatus), 0200);
    // A reset takes the offline bit from the link as it is now.
    port_->Output.RemovePeer(&sink_.Input);
    sink_.Input.RemovePeer(&port_->Output);
    static_cast<PDP11A16_DeviceInterface&>(*port_).Reset();
    EXPECT_EQ(bus_.Read(kStatus), 0100200);
}

}  // namespace
