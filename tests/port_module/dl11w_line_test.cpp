#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_line.h"
#include "sorvex/line_status_commands.h"

namespace {

constexpr uint32_t RCSR = 0177560, RBUF = 0177562, XCSR = 0177564, XBUF = 0177566, LKS = 0177546;
constexpr uint64_t CharTime9600 = 1041666;

using Event = DL11W_Line::Event;

class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line.Start();
        line.bus.now = 50000000;  // the line has been idle for a while
    }
    FakeLine line;
};

}  // namespace

TEST_F(LineTest, PowerUpStateAndTimingValues)
{
    EXPECT_EQ(line.bus.Read(XCSR), 0200);
    EXPECT_EQ(line.bus.Read(RCSR), 0);
    EXPECT_EQ(line.bus.Read(LKS), 0200);
    EXPECT_EQ(line.CharacterTime(), CharTime9600);
    EXPECT_EQ(line.CpsInterval(), 0u);
    EXPECT_EQ(line.TransferDelay(), 14000u);  // 70 cycles at 5 MHz
}

TEST(LineTiming, ProcessorWithoutFrequencyUsesTheDefault)
{
    FakeLine line;
    line.Start(0);
    EXPECT_EQ(line.TransferDelay(), 14000u);
}

TEST_F(LineTest, ReceivedBytesArriveOneCharacterTimeApart)
{
    line.OnByteReceived('a');
    line.OnByteReceived('b');
    EXPECT_EQ(line.RCSR() & 0200, 0200);
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'a');
    uint64_t first = line.bus.now;
    line.bus.RunUntil(first + CharTime9600 - 1);
    EXPECT_EQ(line.RCSR() & 0200, 0);
    line.bus.RunUntil(first + CharTime9600);
    EXPECT_EQ(line.RCSR() & 0200, 0200);
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'b');
    EXPECT_EQ(line.wakeUps, 2);
}

TEST_F(LineTest, ASlowProgramFindsTheSecondByteWaitingUntilItReads)
{
    line.OnByteReceived('a');
    line.OnByteReceived('b');
    line.bus.RunFor(5 * CharTime9600);  // DONE still set from 'a'
    EXPECT_EQ(line.RBUF() & 0377, 'a');
    EXPECT_EQ(line.FifoSize(), 1u);
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'a');
    line.bus.RunFor(CharTime9600);
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'b');
}

TEST_F(LineTest, ByteArrivingWhileDoneIsSetWaitsForTheRead)
{
    line.OnByteReceived('a');
    line.bus.RunFor(3 * CharTime9600);
    line.OnByteReceived('b');  // idle long enough: not scheduled
    EXPECT_FALSE(line.IsPending(Event::DeliverReceivedChar));
    line.bus.RunFor(10 * CharTime9600);
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'a');
    uint64_t read = line.bus.now;
    line.bus.RunUntil(read + CharTime9600 - 1);
    EXPECT_EQ(line.RCSR() & 0200, 0);
    line.bus.RunUntil(read + CharTime9600);
    EXPECT_EQ(line.RBUF() & 0377, 'b');
}

TEST_F(LineTest, ClearingDoneByAWriteReleasesTheWaitingByte)
{
    struct Case {
        const char* name;
        uint32_t address;
        uint16_t value;
    };
    const Case cases[] = {{"RCSR reader enable", RCSR, 1}, {"RBUF write", RBUF, 0}};
    for (const Case& c : cases) {
        FakeLine l;
        l.Start();
        l.bus.now = 50000000;
        l.OnByteReceived('a');
        l.bus.RunFor(3 * CharTime9600);
        l.OnByteReceived('b');
        l.bus.Write(c.address, c.value);
        EXPECT_EQ(l.RCSR() & 0200, 0) << c.name;
        l.bus.RunFor(CharTime9600);
        EXPECT_EQ(l.RCSR() & 0200, 0200) << c.name;
        EXPECT_EQ(l.RBUF() & 0377, 'b') << c.name;
    }
}

TEST_F(LineTest, ReaderEnableSendsGoAndReadsBackZero)
{
    line.OnByteReceived('a');
    line.bus.Write(RCSR, 0101);
    ASSERT_EQ(line.inputCommands.size(), 1u);
    EXPECT_EQ(line.inputCommands[0].first, LineStatus::kGo);
    EXPECT_EQ(line.bus.Read(RCSR), 0100);
}

TEST_F(LineTest, ReceiverInterruptFollowsDoneAndEnable)
{
    line.OnByteReceived('a');
    EXPECT_TRUE(line.bus.interrupts.empty());
    line.bus.Write(RCSR, 0100);  // enabling with DONE set requests at once
    ASSERT_EQ(line.bus.interrupts.size(), 1u);
    EXPECT_EQ(line.bus.interrupts[0], 060);
    line.bus.Read(RBUF);
    EXPECT_FALSE(line.IsVectorPending(060));
    line.bus.RunFor(CharTime9600);
    line.OnByteReceived('b');
    EXPECT_EQ(line.bus.interrupts.size(), 2u);
    line.bus.Write(RCSR, 0);
    EXPECT_FALSE(line.IsVectorPending(060));
}

TEST_F(LineTest, FirstCharacterLeavesOneTransferDelayAndOneIntervalAfterItsWrite)
{
    line.bus.Write(XBUF, 'x');
    uint64_t written = line.bus.now;
    EXPECT_EQ(line.bus.Read(XCSR) & 0200, 0);
    line.bus.RunUntil(written + 14000);
    EXPECT_EQ(line.bus.Read(XCSR) & 0200, 0200);
    EXPECT_TRUE(line.output.empty());
    line.bus.RunUntil(written + 14000 + CharTime9600);
    ASSERT_EQ(line.output.size(), 1u);
    EXPECT_EQ(line.output[0].byte, 'x');
    EXPECT_EQ(line.output[0].time, written + 14000 + CharTime9600);
}

TEST_F(LineTest, SecondWriteBeforeReadyIsLost)
{
    line.bus.Write(XBUF, 'a');
    line.bus.Write(XBUF, 'b');
    line.bus.RunFor(10 * CharTime9600);
    ASSERT_EQ(line.output.size(), 1u);
    EXPECT_EQ(line.output[0].byte, 'a');
    EXPECT_EQ(line.bus.Read(XBUF), 0);
}

namespace {

// A program that refills XBUF each time READY is set, and the times its
// characters leave at.
std::vector<uint64_t> SendBurst(FakeLine& line, int count)
{
    int written = 0;
    for (uint64_t t = 0; t < 100000000 && line.output.size() < size_t(count); t += 1000) {
        line.bus.RunFor(1000);
        if (written < count && (line.bus.Read(XCSR) & 0200)) {
            line.bus.Write(XBUF, uint16_t('0' + written));
            written++;
        }
    }
    std::vector<uint64_t> gaps;
    for (size_t i = 1; i < line.output.size(); i++)
        gaps.push_back(line.output[i].time - line.output[i - 1].time);
    return gaps;
}

}  // namespace

TEST(LineTransmitter, CharactersLeaveOneIntervalApart)
{
    struct Case {
        int baud, cps;
        uint64_t gap;
    };
    const Case cases[] = {{9600, 500, 2000000}, {57600, 0, 173611}, {9600, 0, CharTime9600}};
    for (const Case& c : cases) {
        FakeLine line;
        line.Start();
        line.OnChangeBaudRate(c.baud);
        line.OnChangeCpsLimit(c.cps);
        std::vector<uint64_t> gaps = SendBurst(line, 5);
        ASSERT_EQ(gaps.size(), 4u) << c.baud;
        for (uint64_t g : gaps)
            EXPECT_EQ(g, c.gap) << c.baud << " " << c.cps;
    }
}

TEST(LineTransmitter, UnpacedLineUsesProcessorPolls)
{
    FakeLine line;
    line.Start();
    line.OnChangeBaudRate(0);
    EXPECT_EQ(line.messages, "TT: DL11-W Component [Terminal Port] Baud Rate: Maximal\n");
    EXPECT_EQ(line.CharacterTime(), 0u);
    line.bus.Write(XBUF, 'u');
    line.bus.RunFor(6 * FakeBus::PollNs);
    EXPECT_EQ(line.XCSR() & 0200, 0200);
    EXPECT_TRUE(line.output.empty());
    line.bus.RunFor(6 * FakeBus::PollNs);
    ASSERT_EQ(line.output.size(), 1u);

    line.OnByteReceived('a');
    line.OnByteReceived('b');
    line.bus.Read(RBUF);
    line.bus.RunFor(24 * FakeBus::PollNs);
    EXPECT_EQ(line.RBUF() & 0377, 'b');
}

TEST_F(LineTest, TransmitterInterruptOnReadyWhenEnabled)
{
    line.bus.Write(XCSR, 0100);
    ASSERT_EQ(line.bus.interrupts.size(), 1u);  // READY was set
    EXPECT_EQ(line.bus.interrupts[0], 064);
    line.bus.Write(XBUF, 'a');
    EXPECT_FALSE(line.IsVectorPending(064));
    line.bus.RunFor(14000);
    EXPECT_TRUE(line.IsVectorPending(064));
    line.bus.Write(XCSR, 0);
    EXPECT_FALSE(line.IsVectorPending(064));
}

TEST_F(LineTest, LoopModeTurnsTheTransmitterBackToTheReceiver)
{
    line.bus.Write(XCSR, 04);
    EXPECT_EQ(line.messages, "TT: Loop Mode ON\n");
    line.OnByteReceived('x');  // ignored
    line.bus.Write(XBUF, 'L');
    line.bus.RunFor(14000 + CharTime9600);
    EXPECT_TRUE(line.output.empty());
    EXPECT_EQ(line.bus.Read(RBUF) & 0377, 'L');
    line.bus.Write(XCSR, 0);
    line.bus.Write(XCSR, 0);
    EXPECT_EQ(line.messages, "TT: Loop Mode ON\nTT: Loop Mode OFF\n");
}

TEST_F(LineTest, AMessageTranslationWithOtherConversionsIsNotUsed)
{
    line.translations = {{"%s: Loop Mode ON\n", "%d: Schleife an\n"}, {"%s: Loop Mode OFF\n", "%s: Schleife aus\n"}};
    line.bus.Write(XCSR, 04);
    line.bus.Write(XCSR, 0);
    EXPECT_EQ(line.messages, "TT: Loop Mode ON\nTT: Schleife aus\n");
}

TEST_F(LineTest, LineClock)
{
    EXPECT_EQ(line.bus.Read(LKS), 0200);
    line.bus.Write(LKS, 0300);  // tick set: enabling requests at once
    ASSERT_EQ(line.bus.interrupts.size(), 1u);
    EXPECT_EQ(line.bus.interrupts[0], 0100);
    EXPECT_EQ(line.bus.Read(LKS), 0300);
    line.bus.Write(LKS, 0);  // clears the tick, leaves the enable
    EXPECT_EQ(line.bus.Read(LKS), 0100);

    FakeLine fresh;
    fresh.Start();
    fresh.bus.Write(LKS, 0100);  // clears the tick first: no request until the next tick
    EXPECT_TRUE(fresh.bus.interrupts.empty());
    fresh.bus.RunUntil(20000000);
    EXPECT_EQ(fresh.bus.Read(LKS), 0300);
    EXPECT_EQ(fresh.bus.interrupts.size(), 1u);
    fresh.bus.RunUntil(40000000);
    EXPECT_EQ(fresh.bus.interrupts.size(), 2u);  // every tick

    DL11W_Line::Layout sixty;
    sixty.lineClockHz = 60;
    FakeLine clock60(sixty);
    clock60.Start();
    ASSERT_EQ(clock60.bus.events.size(), 1u);
    EXPECT_EQ(clock60.bus.events[0].period, 16666666u);
}

TEST_F(LineTest, BadFrameAndBreak)
{
    line.OnByteReceived('q');
    line.bus.Read(RBUF);
    line.bus.RunFor(CharTime9600);
    line.OnBadFrame(0101);
    EXPECT_EQ(line.bus.Read(RBUF), 0120101);
    line.OnBreakOff();
    EXPECT_EQ(line.bus.Read(RBUF), 0101);
    line.OnBreakOff();  // without a BREAK: nothing
    line.OnBreakOn();
    line.OnBreakOn();
    EXPECT_EQ(line.bus.Read(RBUF), 0120101);
    EXPECT_EQ(line.RCSR() & 0200, 0);  // BREAK does not touch DONE
}

TEST_F(LineTest, SpeedChangesSnapAndAreAnnounced)
{
    line.OnChangeBaudRate(100);
    EXPECT_EQ(line.BaudRate(), 150);
    ASSERT_EQ(line.outputCommands.size(), 1u);
    EXPECT_EQ(line.outputCommands[0], (std::pair<std::string, int>{LineStatus::kBaudRateChanged, 150}));
    EXPECT_EQ(line.messages, "TT: DL11-W Component [Terminal Port] Baud Rate: 150 BPS\n");
    EXPECT_EQ(line.CharacterTime(), 66666666u);
    line.messages.clear();
    line.OnChangeCpsLimit(501);
    EXPECT_EQ(line.CpsLimit(), 550);
    EXPECT_EQ(line.messages, "TT: DL11-W Component [Terminal Port] CPS Limit: 550 CPS\n");
    EXPECT_EQ(line.CpsInterval(), 1000000000u / 550u);
}

TEST_F(LineTest, ResetRestoresTheRegisters)
{
    line.bus.Write(XCSR, 0105);
    line.bus.Write(RCSR, 0100);
    line.bus.Write(LKS, 0100);
    line.OnByteReceived('a');
    line.OnByteReceived('b');
    line.Reset();
    EXPECT_EQ(line.bus.Read(XCSR), 0200);
    EXPECT_EQ(line.bus.Read(RCSR), 0);
    EXPECT_EQ(line.bus.Read(LKS), 0200);
    EXPECT_EQ(line.FifoSize(), 0u);
    EXPECT_FALSE(line.LoopMode());
    ASSERT_FALSE(line.outputCommands.empty());
    EXPECT_EQ(line.outputCommands.back().first, LineStatus::kBreakOff);
}

TEST_F(LineTest, FifoIsBoundedAndWarnsOnce)
{
    for (size_t i = 0; i < DL11W_Line::kFifoLimit + 5; i++)
        line.OnByteReceived('z');
    EXPECT_EQ(line.FifoSize(), DL11W_Line::kFifoLimit);
    EXPECT_EQ(line.FifoDropped(), 4u);  // the first went straight into RBUF
    EXPECT_EQ(line.fifoWarnings, 1);
}

TEST(LineThreaded, BytesFromAnotherThreadAreNeitherLostNorReordered)
{
    FakeLine line;
    line.Start();
    line.OnChangeBaudRate(0);
    const int count = 3000;
    std::thread writer([&] {
        for (int i = 0; i < count; i++)
            line.OnByteReceived(i & 0377);
    });
    // The emulation side reads RBUF whenever DONE is set and runs the poll calls.
    std::vector<int> got;
    while (got.size() < size_t(count)) {
        if (line.bus.Read(RCSR) & 0200)
            got.push_back(line.bus.Read(RBUF) & 0377);
        line.bus.RunFor(FakeBus::PollNs);
    }
    writer.join();
    for (int i = 0; i < count; i++)
        ASSERT_EQ(got[i], i & 0377) << i;
    EXPECT_EQ(line.wakeUps, count);
}

TEST_F(LineTest, UnbalancedAnnouncementsDoNotLeaveTheLockTaken)
{
    // An instruction that announces two writes and completes only the last.
    line.BusAccess(4, 2, XBUF);
    line.BusAccess(4, 2, XCSR);
    line.BusAccess(5, 2, XCSR);
    EXPECT_FALSE(line.RegisterLockHeld());
    // Read-modify-write: before-read, before-write, after-read, after-write.
    line.BusAccess(2, 2, RCSR);
    line.BusAccess(4, 2, RCSR);
    line.BusAccess(3, 2, RCSR);
    line.BusAccess(5, 2, RCSR);
    EXPECT_FALSE(line.RegisterLockHeld());
}
