/*
 * Drives a DL11W_Line without a processor: tests read and write its registers over the fake bus,
 * hand it received bytes through OnByteReceived, and move emulated time forward with RunFor or
 * RunUntil. What the line does in return collects in FakeLine and its bus as sent bytes, interrupt
 * vectors, messages, commands and wake-up counts, which the tests compare with exact values.
 * Events happen only while bus time is run, so the order of accesses and runs is part of each
 * scenario. Cases that need another configuration or a fresh clock build their own FakeLine
 * instead of using the fixture's.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "fake_line.h"
#include "sorvex/line_status_commands.h"

namespace {

constexpr uint32_t kRcsr = 0177560, kRbuf = 0177562, kXcsr = 0177564, kXbuf = 0177566, kLks = 0177546;
// Ten bit times in nanoseconds, rounded down: 10 * 1000000000 / 9600 = 1041666. The 57600 and 150
// baud values below follow the same rule (173611 and 66666666).
constexpr uint64_t kCharTime9600 = 1041666;

using Event = DL11W_Line::Event;

class LineTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        line_.Start();
        // The clock is assigned, not run. 50 ms is far more than one character time, so the first
        // byte in either direction has no earlier one to be spaced from.
        line_.bus.now = 50000000;  // the line has been idle for a while
    }
    FakeLine line_;
};

}  // namespace

TEST_F(LineTest, PowerUpStateAndTimingValues)
{
    EXPECT_EQ(line_.bus.Read(kXcsr), 0200);
    EXPECT_EQ(line_.bus.Read(kRcsr), 0);
    EXPECT_EQ(line_.bus.Read(kLks), 0200);
    EXPECT_EQ(line_.CharacterTime(), kCharTime9600);
    EXPECT_EQ(line_.CpsInterval(), 0u);
    EXPECT_EQ(line_.TransferDelay(), 14000u);  // 70 cycles at 5 MHz
}

TEST(LineTiming, ProcessorWithoutFrequencyUsesTheDefault)
{
    FakeLine line;
    // A processor frequency of zero gives the same 14000 ns as the default start, so the delay is
    // not worked out from the zero.
    line.Start(0);
    EXPECT_EQ(line.TransferDelay(), 14000u);
}

TEST_F(LineTest, ReceivedBytesArriveOneCharacterTimeApart)
{
    line_.OnByteReceived('a');
    line_.OnByteReceived('b');
    // The first byte goes straight into RBUF and sets DONE; the second stays in the FIFO.
    EXPECT_EQ(line_.RCSR() & 0200, 0200);
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'a');
    uint64_t first = line_.bus.now;
    // One nanosecond before the deadline and then exactly on it, so that a delivery both too early
    // and too late fails.
    line_.bus.RunUntil(first + kCharTime9600 - 1);
    EXPECT_EQ(line_.RCSR() & 0200, 0);
    line_.bus.RunUntil(first + kCharTime9600);
    EXPECT_EQ(line_.RCSR() & 0200, 0200);
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'b');
    // One wake-up per byte received, including the one that had to queue.
    EXPECT_EQ(line_.wakeUps, 2);
}

TEST_F(LineTest, ASlowProgramFindsTheSecondByteWaitingUntilItReads)
{
    line_.OnByteReceived('a');
    line_.OnByteReceived('b');
    // Time alone must not push 'b' over an unread 'a': after five character times RBUF still holds
    // 'a' and the FIFO still holds one byte.
    line_.bus.RunFor(5 * kCharTime9600);  // DONE still set from 'a'
    EXPECT_EQ(line_.RBUF() & 0377, 'a');
    EXPECT_EQ(line_.FifoSize(), 1u);
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'a');
    line_.bus.RunFor(kCharTime9600);
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'b');
}

TEST_F(LineTest, ByteArrivingWhileDoneIsSetWaitsForTheRead)
{
    line_.OnByteReceived('a');
    line_.bus.RunFor(3 * kCharTime9600);
    line_.OnByteReceived('b');  // idle long enough: not scheduled
    // With DONE set there is nothing to time yet. Reading RBUF is what starts the interval, so 'b'
    // comes one character time after the read, however long ago it arrived.
    EXPECT_FALSE(line_.IsPending(Event::DeliverReceivedChar));
    line_.bus.RunFor(10 * kCharTime9600);
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'a');
    uint64_t read = line_.bus.now;
    line_.bus.RunUntil(read + kCharTime9600 - 1);
    EXPECT_EQ(line_.RCSR() & 0200, 0);
    line_.bus.RunUntil(read + kCharTime9600);
    EXPECT_EQ(line_.RBUF() & 0377, 'b');
}

TEST_F(LineTest, ClearingDoneByAWriteReleasesTheWaitingByte)
{
    struct Case {
        const char* name;
        uint32_t address;
        uint16_t value;
    };
    const Case cases[] = {{"RCSR reader enable", kRcsr, 1}, {"RBUF write", kRbuf, 0}};
    for (const Case& c : cases) {
        // A new line for each case, so the FIFO and DONE of the first case cannot decide the
        // second.
        FakeLine l;
        l.Start();
        l.bus.now = 50000000;
        l.OnByteReceived('a');
        l.bus.RunFor(3 * kCharTime9600);
        l.OnByteReceived('b');
        l.bus.Write(c.address, c.value);
        EXPECT_EQ(l.RCSR() & 0200, 0) << c.name;
        l.bus.RunFor(kCharTime9600);
        EXPECT_EQ(l.RCSR() & 0200, 0200) << c.name;
        EXPECT_EQ(l.RBUF() & 0377, 'b') << c.name;
    }
}

TEST_F(LineTest, ReaderEnableSendsGoAndReadsBackZero)
{
    line_.OnByteReceived('a');
    line_.bus.Write(kRcsr, 0101);
    ASSERT_EQ(line_.inputCommands.size(), 1u);
    EXPECT_EQ(line_.inputCommands[0].first, LineStatus::kGo);
    // 0101 is the interrupt enable 0100 plus the reader enable 1. The enable is kept, bit 0 reads
    // as zero, and DONE (0200), set by 'a', has been cleared by the same write, which leaves 0100.
    EXPECT_EQ(line_.bus.Read(kRcsr), 0100);
}

TEST_F(LineTest, ReceiverInterruptFollowsDoneAndEnable)
{
    line_.OnByteReceived('a');
    EXPECT_TRUE(line_.bus.interrupts.empty());
    line_.bus.Write(kRcsr, 0100);  // enabling with DONE set requests at once
    ASSERT_EQ(line_.bus.interrupts.size(), 1u);
    EXPECT_EQ(line_.bus.interrupts[0], 060);
    line_.bus.Read(kRbuf);
    // Reading RBUF clears DONE and withdraws the request. The interrupts list is a log and does
    // not shrink, so withdrawal shows only in IsVectorPending.
    EXPECT_FALSE(line_.IsVectorPending(060));
    // Lets the interval after the read pass, so that 'b' is delivered on arrival and its request
    // is made without running the bus again.
    line_.bus.RunFor(kCharTime9600);
    line_.OnByteReceived('b');
    EXPECT_EQ(line_.bus.interrupts.size(), 2u);
    line_.bus.Write(kRcsr, 0);
    EXPECT_FALSE(line_.IsVectorPending(060));
}

TEST_F(LineTest, FirstCharacterLeavesOneTransferDelayAndOneIntervalAfterItsWrite)
{
    line_.bus.Write(kXbuf, 'x');
    uint64_t written = line_.bus.now;
    EXPECT_EQ(line_.bus.Read(kXcsr) & 0200, 0);
    line_.bus.RunUntil(written + 14000);
    // READY returns once the character has moved from XBUF to the shifter, long before it leaves:
    // 14000 ns after the write against 14000 + 1041666 = 1055666 ns.
    EXPECT_EQ(line_.bus.Read(kXcsr) & 0200, 0200);
    EXPECT_TRUE(line_.output.empty());
    line_.bus.RunUntil(written + 14000 + kCharTime9600);
    ASSERT_EQ(line_.output.size(), 1u);
    EXPECT_EQ(line_.output[0].byte, 'x');
    EXPECT_EQ(line_.output[0].time, written + 14000 + kCharTime9600);
}

TEST_F(LineTest, SecondWriteBeforeReadyIsLost)
{
    line_.bus.Write(kXbuf, 'a');
    line_.bus.Write(kXbuf, 'b');
    line_.bus.RunFor(10 * kCharTime9600);
    ASSERT_EQ(line_.output.size(), 1u);
    EXPECT_EQ(line_.output[0].byte, 'a');
    EXPECT_EQ(line_.bus.Read(kXbuf), 0);
}

namespace {

// A program that refills XBUF each time READY is set, and the times its
// characters leave at.
std::vector<uint64_t> SendBurst(FakeLine& line, int count)
{
    int written = 0;
    // The limit of 100 ms of emulated time ends the loop if the line stops sending; the caller
    // then notices the missing gaps. READY is seen at most 1000 ns late, while the shifter is
    // still busy, so the polling step does not show in the gaps.
    for (uint64_t t = 0; t < 100000000 && line.output.size() < size_t(count); t += 1000) {
        line.bus.RunFor(1000);
        if (written < count && (line.bus.Read(kXcsr) & 0200)) {
            line.bus.Write(kXbuf, uint16_t('0' + written));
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
    // The longer of the two intervals counts. At 9600 baud a limit of 500 characters per second
    // gives 2000000 ns, more than the character time of 1041666; a limit of 0 leaves the baud rate
    // alone in charge.
    const Case cases[] = {{9600, 500, 2000000}, {57600, 0, 173611}, {9600, 0, kCharTime9600}};
    for (const Case& c : cases) {
        FakeLine line;
        line.Start();
        line.OnChangeBaudRate(c.baud);
        line.OnChangeCpsLimit(c.cps);
        std::vector<uint64_t> gaps = SendBurst(line, 5);
        // Five characters have four gaps; fewer means the burst did not finish.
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
    line.bus.Write(kXbuf, 'u');
    // With no character time the steps are counted in processor polls: READY is back within six,
    // and the character leaves after more than six but within twelve.
    line.bus.RunFor(6 * FakeBus::kPollNs);
    EXPECT_EQ(line.XCSR() & 0200, 0200);
    EXPECT_TRUE(line.output.empty());
    line.bus.RunFor(6 * FakeBus::kPollNs);
    ASSERT_EQ(line.output.size(), 1u);

    line.OnByteReceived('a');
    line.OnByteReceived('b');
    line.bus.Read(kRbuf);
    line.bus.RunFor(24 * FakeBus::kPollNs);
    EXPECT_EQ(line.RBUF() & 0377, 'b');
}

TEST_F(LineTest, TransmitterInterruptOnReadyWhenEnabled)
{
    line_.bus.Write(kXcsr, 0100);
    ASSERT_EQ(line_.bus.interrupts.size(), 1u);  // READY was set
    EXPECT_EQ(line_.bus.interrupts[0], 064);
    line_.bus.Write(kXbuf, 'a');
    // Writing XBUF clears READY, which takes back the request. It is made again when READY returns
    // after the transfer delay, and clearing the enable removes it once more.
    EXPECT_FALSE(line_.IsVectorPending(064));
    line_.bus.RunFor(14000);
    EXPECT_TRUE(line_.IsVectorPending(064));
    line_.bus.Write(kXcsr, 0);
    EXPECT_FALSE(line_.IsVectorPending(064));
}

TEST_F(LineTest, LoopModeTurnsTheTransmitterBackToTheReceiver)
{
    line_.bus.Write(kXcsr, 04);
    EXPECT_EQ(line_.messages, "TT: Loop Mode ON\n");
    line_.OnByteReceived('x');  // ignored
    line_.bus.Write(kXbuf, 'L');
    // A looped character takes the same time as a sent one, the transfer delay plus one interval,
    // but ends in RBUF instead of at the output.
    line_.bus.RunFor(14000 + kCharTime9600);
    EXPECT_TRUE(line_.output.empty());
    EXPECT_EQ(line_.bus.Read(kRbuf) & 0377, 'L');
    line_.bus.Write(kXcsr, 0);
    // Repeating the write adds no second OFF message, since only a change of mode is announced.
    line_.bus.Write(kXcsr, 0);
    EXPECT_EQ(line_.messages, "TT: Loop Mode ON\nTT: Loop Mode OFF\n");
}

TEST_F(LineTest, AMessageTranslationWithOtherConversionsIsNotUsed)
{
    // The first translation has %d where the original has %s, so formatting the name with it would
    // misread the argument; the English text is used. The second keeps the %s and is accepted,
    // which shows that each message is judged separately.
    line_.translations = {{"%s: Loop Mode ON\n", "%d: Schleife an\n"}, {"%s: Loop Mode OFF\n", "%s: Schleife aus\n"}};
    line_.bus.Write(kXcsr, 04);
    line_.bus.Write(kXcsr, 0);
    EXPECT_EQ(line_.messages, "TT: Loop Mode ON\nTT: Schleife aus\n");
}

TEST_F(LineTest, LineClock)
{
    EXPECT_EQ(line_.bus.Read(kLks), 0200);
    line_.bus.Write(kLks, 0300);  // tick set: enabling requests at once
    ASSERT_EQ(line_.bus.interrupts.size(), 1u);
    EXPECT_EQ(line_.bus.interrupts[0], 0100);
    // 0300 is the tick 0200 with the enable 0100. Writing the tick bit as one leaves it set.
    EXPECT_EQ(line_.bus.Read(kLks), 0300);
    line_.bus.Write(kLks, 0);  // clears the tick, leaves the enable
    EXPECT_EQ(line_.bus.Read(kLks), 0100);

    FakeLine fresh;
    fresh.Start();
    fresh.bus.Write(kLks, 0100);  // clears the tick first: no request until the next tick
    EXPECT_TRUE(fresh.bus.interrupts.empty());
    fresh.bus.RunUntil(20000000);
    EXPECT_EQ(fresh.bus.Read(kLks), 0300);
    EXPECT_EQ(fresh.bus.interrupts.size(), 1u);
    fresh.bus.RunUntil(40000000);
    // The second request comes although the program never cleared the tick bit.
    EXPECT_EQ(fresh.bus.interrupts.size(), 2u);  // every tick

    DL11W_Line::Layout sixty;
    sixty.lineClockHz = 60;
    FakeLine clock60(sixty);
    clock60.Start();
    ASSERT_EQ(clock60.bus.events.size(), 1u);
    // 1000000000 / 60 rounded down. Right after Start the clock's event is the only one on the
    // bus.
    EXPECT_EQ(clock60.bus.events[0].period, 16666666u);
}

TEST_F(LineTest, BadFrameAndBreak)
{
    line_.OnByteReceived('q');
    line_.bus.Read(kRbuf);
    line_.bus.RunFor(kCharTime9600);
    line_.OnBadFrame(0101);
    // The data 0101 with the error bits 0100000 and 0020000. OnBreakOff removes these two and
    // leaves the data.
    EXPECT_EQ(line_.bus.Read(kRbuf), 0120101);
    line_.OnBreakOff();
    EXPECT_EQ(line_.bus.Read(kRbuf), 0101);
    line_.OnBreakOff();  // without a BREAK: nothing
    line_.OnBreakOn();
    line_.OnBreakOn();
    EXPECT_EQ(line_.bus.Read(kRbuf), 0120101);
    EXPECT_EQ(line_.RCSR() & 0200, 0);  // BREAK does not touch DONE
}

TEST_F(LineTest, SpeedChangesSnapAndAreAnnounced)
{
    line_.OnChangeBaudRate(100);
    EXPECT_EQ(line_.BaudRate(), 150);
    ASSERT_EQ(line_.outputCommands.size(), 1u);
    // The output is told the rate in force, not the one asked for: 100 goes up to 150, as 501 goes
    // up to 550 below.
    EXPECT_EQ(line_.outputCommands[0], (std::pair<std::string, int>{LineStatus::kBaudRateChanged, 150}));
    EXPECT_EQ(line_.messages, "TT: DL11-W Component [Terminal Port] Baud Rate: 150 BPS\n");
    EXPECT_EQ(line_.CharacterTime(), 66666666u);
    line_.messages.clear();
    line_.OnChangeCpsLimit(501);
    EXPECT_EQ(line_.CpsLimit(), 550);
    EXPECT_EQ(line_.messages, "TT: DL11-W Component [Terminal Port] CPS Limit: 550 CPS\n");
    EXPECT_EQ(line_.CpsInterval(), 1000000000u / 550u);
}

TEST_F(LineTest, ResetRestoresTheRegisters)
{
    line_.bus.Write(kXcsr, 0105);
    line_.bus.Write(kRcsr, 0100);
    line_.bus.Write(kLks, 0100);
    line_.OnByteReceived('a');
    line_.OnByteReceived('b');
    line_.Reset();
    EXPECT_EQ(line_.bus.Read(kXcsr), 0200);
    EXPECT_EQ(line_.bus.Read(kRcsr), 0);
    EXPECT_EQ(line_.bus.Read(kLks), 0200);
    EXPECT_EQ(line_.FifoSize(), 0u);
    EXPECT_FALSE(line_.LoopMode());
    ASSERT_FALSE(line_.outputCommands.empty());
    EXPECT_EQ(line_.outputCommands.back().first, LineStatus::kBreakOff);
}

TEST_F(LineTest, FifoIsBoundedAndWarnsOnce)
{
    for (size_t i = 0; i < DL11W_Line::kFifoLimit + 5; i++)
        line_.OnByteReceived('z');
    EXPECT_EQ(line_.FifoSize(), DL11W_Line::kFifoLimit);
    // Of kFifoLimit + 5 bytes one is in RBUF and kFifoLimit are queued, which leaves 4 to drop,
    // with a single warning for them.
    EXPECT_EQ(line_.FifoDropped(), 4u);  // the first went straight into RBUF
    EXPECT_EQ(line_.fifoWarnings, 1);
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
    // Ends only when the full count has been read, so a lost byte shows as a test that does not
    // finish.
    while (got.size() < size_t(count)) {
        if (line.bus.Read(kRcsr) & 0200)
            got.push_back(line.bus.Read(kRbuf) & 0377);
        // On an unpaced line the next byte is delivered by a poll call, so the loop must keep
        // running the bus even when DONE is clear.
        line.bus.RunFor(FakeBus::kPollNs);
    }
    writer.join();
    for (int i = 0; i < count; i++)
        ASSERT_EQ(got[i], i & 0377) << i;
    EXPECT_EQ(line.wakeUps, count);
}

TEST_F(LineTest, UnbalancedAnnouncementsDoNotLeaveTheLockTaken)
{
    // An instruction that announces two writes and completes only the last.
    line_.BusAccess(4, 2, kXbuf);
    // The codes are 2 and 3 before and after a read, 4 and 5 before and after a write. A plain
    // count of announcements would still stand at one after the single completion.
    line_.BusAccess(4, 2, kXcsr);
    line_.BusAccess(5, 2, kXcsr);
    EXPECT_FALSE(line_.RegisterLockHeld());
    // Read-modify-write: before-read, before-write, after-read, after-write.
    line_.BusAccess(2, 2, kRcsr);
    // The write is announced before the read has completed, so the two accesses overlap and the
    // lock must be free only after the last code.
    line_.BusAccess(4, 2, kRcsr);
    line_.BusAccess(3, 2, kRcsr);
    line_.BusAccess(5, 2, kRcsr);
    EXPECT_FALSE(line_.RegisterLockHeld());
}
