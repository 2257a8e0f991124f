// XCSR bit 0 on the test line at 9600 baud (bit time 104,166 ns, 10-bit time 1,041,666 ns):
// what the far end gets for short and long BREAKs, garbled characters, loop mode and reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_line.h"
#include "sorvex/line_status_commands.h"

namespace {

constexpr uint32_t kRbuf = 0177562, kXcsr = 0177564, kXbuf = 0177566;
constexpr uint64_t kBit = 104166, kTenBits = 1041666, kTransfer = 14000;
constexpr uint16_t kLoop = 04, kBreak = 01;

using Event = DL11W_Line::Event;

struct Command {
    std::string name;
    int value;
    uint64_t time;
    bool operator==(const Command&) const = default;
};

class BreakTest : public ::testing::Test {
protected:
    void SetUp() override { Restart(); }
    // A fresh line, idle for a while.
    void Restart()
    {
        line_ = std::make_unique<FakeLine>();
        line_->Start();
        line_->bus.now = t0_ = 50000000;
    }
    // The BREAK commands sent on the output, with their times.
    std::vector<Command> Breaks() const
    {
        std::vector<Command> out;
        for (size_t i = 0; i < line_->outputCommands.size(); ++i) {
            const auto& [name, value] = line_->outputCommands[i];
            if (name == LineStatus::kBadFrame || name == LineStatus::kBreakOn || name == LineStatus::kBreakOff)
                out.push_back({name, value, line_->outputCommandTimes[i]});
        }
        return out;
    }
    std::vector<int> Bytes() const
    {
        std::vector<int> out;
        for (const auto& o : line_->output)
            out.push_back(o.byte);
        return out;
    }
    void Pulse(uint64_t length)
    {
        line_->bus.Write(kXcsr, kBreak);
        line_->bus.RunFor(length);
        line_->bus.Write(kXcsr, 0);
    }

    std::unique_ptr<FakeLine> line_;
    uint64_t t0_ = 0;
};

// From an idle transmitter: up to 9 bit times a character at the far end, its data bits below
// the BREAK's last bit position 0; longer, a BREAK with its length.
TEST_F(BreakTest, PulsesFromAnIdleTransmitter)
{
    struct Case {
        uint64_t length;
        std::vector<int> bytes;
        std::vector<Command> commands;  // times relative to the set
    } cases[] = {
        {50000, {0377}, {}},
        {300000, {0374}, {}},
        {5 * kBit, {0360}, {}},
        {9 * kBit, {0}, {}},
        {9 * kBit + 7 * kBit / 10,
         {},
         {{"BadFrame", 0, kTenBits}, {"BreakOn", 0, kTenBits}, {"BreakOff", 1041, kTenBits}}},
        {50000000, {}, {{"BadFrame", 0, kTenBits}, {"BreakOn", 0, kTenBits}, {"BreakOff", 50000, 50000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Restart();
        Pulse(c.length);
        line_->bus.RunFor(2 * kTenBits);
        EXPECT_EQ(Bytes(), c.bytes);
        std::vector<Command> want = c.commands;
        for (Command& w : want)
            w.time += t0_;
        EXPECT_EQ(Breaks(), want);
        EXPECT_EQ(line_->bus.Read(kXcsr) & kBreak, 0);
    }
}

TEST_F(BreakTest, SettingTwiceAndClearingUnsetDoNothing)
{
    line_->bus.Write(kXcsr, 0);
    line_->bus.Write(kXcsr, kBreak);
    EXPECT_EQ(line_->bus.Read(kXcsr) & kBreak, kBreak);
    line_->bus.RunFor(5 * kBit);
    line_->bus.Write(kXcsr, kBreak);  // not a new BREAK: the decision stays at one 10-bit time
    line_->bus.RunFor(kTenBits - 5 * kBit);
    EXPECT_EQ(Breaks().size(), 2u);
    EXPECT_EQ(Breaks()[1], (Command{"BreakOn", 0, t0_ + kTenBits}));
}

TEST_F(BreakTest, UnpacedLineAnnouncesAtOnce)
{
    line_->OnChangeBaudRate(0);
    line_->bus.Write(kXcsr, kBreak);
    EXPECT_EQ(Breaks(), (std::vector<Command>{{"BadFrame", 0, t0_}, {"BreakOn", 0, t0_}}));
    line_->bus.RunFor(3000000);
    line_->bus.Write(kXcsr, 0);
    EXPECT_EQ(Breaks().back(), (Command{"BreakOff", 3000, t0_ + 3000000}));
}

// In loop mode the own receiver gets the character, a long BREAK as 0, with no error bits.
TEST_F(BreakTest, LoopModeReceivesTheCharacter)
{
    line_->bus.Write(kXcsr, kLoop);
    line_->bus.Write(kXcsr, kLoop | kBreak);
    line_->bus.RunFor(300000);
    line_->bus.Write(kXcsr, kLoop);
    line_->bus.RunFor(kTenBits);
    EXPECT_EQ(line_->bus.Read(kRbuf), 0374);
    line_->bus.Write(kXcsr, kLoop | kBreak);
    line_->bus.RunFor(50000000);
    line_->bus.Write(kXcsr, kLoop);
    EXPECT_EQ(line_->bus.Read(kRbuf), 0);
    EXPECT_TRUE(Breaks().empty());
    EXPECT_TRUE(line_->output.empty());
}

TEST_F(BreakTest, ResetEndsTheBreakOnceAndTheNextCharacterLeaves)
{
    line_->bus.Write(kXcsr, kBreak);
    line_->bus.RunFor(5000000);
    line_->Reset();
    line_->bus.RunFor(kTenBits);
    std::vector<Command> b = Breaks();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2], (Command{"BreakOff", 0, t0_ + 5000000}));
    line_->bus.Write(kXbuf, 'A');
    line_->bus.RunFor(kTransfer + 2 * kTenBits);
    EXPECT_EQ(Bytes(), std::vector<int>{'A'});
    // A reset before the decision: the pending BREAK reports nothing.
    line_->bus.Write(kXcsr, kBreak);
    line_->bus.RunFor(kBit);
    line_->Reset();
    line_->bus.RunFor(2 * kTenBits);
    EXPECT_EQ(Breaks().size(), 4u);  // the reset's BreakOff 0 alone
}

// A long BREAK swallows the character in the shifter and those written during it.
TEST_F(BreakTest, CharactersDuringALongBreakAreNotSent)
{
    line_->bus.Write(kXbuf, 'x');
    line_->bus.RunFor(kTransfer + kBit);
    line_->bus.Write(kXcsr, kBreak);
    line_->bus.RunFor(kTenBits);
    line_->bus.Write(kXbuf, 'y');
    line_->bus.RunFor(3 * kTenBits);
    line_->bus.Write(kXcsr, 0);
    line_->bus.RunFor(3 * kTenBits);
    EXPECT_TRUE(Bytes().empty());
}

// (b) worked by hand: the BREAK starts, 0101 is written and enters the shifter 14 us later, the
// BREAK ends 300 us after its start: n1 = 3, n2 = 3; the far end reads the transmitter's bits
// from position 3 on into its positions 3..9: 0100 with the stop position clear, so it arrives
// as "BadFrame" 0100 at the character's completion.
TEST_F(BreakTest, BreakBeforeTheCharacterGarblesIt)
{
    line_->bus.Write(kXcsr, kBreak);
    line_->bus.Write(kXbuf, 0101);
    line_->bus.RunFor(300000);
    line_->bus.Write(kXcsr, 0);
    line_->bus.RunFor(2 * kTenBits);
    EXPECT_TRUE(Bytes().empty());
    EXPECT_EQ(Breaks(), (std::vector<Command>{{"BadFrame", 0100, t0_ + kTransfer + kTenBits}}));
}

// (c) worked by hand: 0377 enters the shifter; the BREAK holds the line from 200 us to 500 us of
// it (nStart 2, nEnd 4): data bits 1..3 read 0, 0361 arrives on time; held to 1 ms (nEnd 9, past
// 9.25 bit times) bits 1..7 read 0 and the stop bit is missing: "BadFrame" 1.
TEST_F(BreakTest, BreakDuringTheCharacterClearsItsBits)
{
    struct Case {
        uint64_t end;
        std::vector<int> bytes;
        std::vector<Command> commands;
    } cases[] = {{500000, {0361}, {}}, {1000000, {}, {{"BadFrame", 1, kTransfer + kTenBits}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Restart();
        line_->bus.Write(kXbuf, 0377);
        line_->bus.RunFor(kTransfer + 200000);
        line_->bus.Write(kXcsr, kBreak);
        line_->bus.RunFor(c.end - 200000);
        line_->bus.Write(kXcsr, 0);
        line_->bus.RunFor(2 * kTenBits);
        EXPECT_EQ(Bytes(), c.bytes);
        std::vector<Command> want = c.commands;
        for (Command& w : want)
            w.time += t0_;
        EXPECT_EQ(Breaks(), want);
    }
}

// A decision event left from an earlier BREAK (set, cleared, set again) must not announce the
// second one before its own 10-bit time, nor a short second pulse as a BREAK.
TEST_F(BreakTest, AStaleDecisionDoesNotAnnounceTheNextBreak)
{
    Pulse(300000);              // a character, 0374
    line_->bus.RunFor(200000);  // set again 500 us after the first set
    line_->bus.Write(kXcsr, kBreak);
    line_->bus.now = t0_ + kTenBits;  // the first BREAK's decision time
    line_->RunEvent(Event::OnBreakStart);
    EXPECT_TRUE(Breaks().empty());
    line_->bus.now = t0_ + 1100000;
    line_->bus.Write(kXcsr, 0);  // 600 us: n = 6
    line_->bus.RunFor(2 * kTenBits);
    EXPECT_EQ(Bytes(), (std::vector<int>{0374, 0340}));
    EXPECT_TRUE(Breaks().empty());
}

// The rate set to Maximal while a short BREAK is pending (the terminal's menu, between the set and the
// clear): on a line without pacing every BREAK is one, so it is reported whole; it has no bits to count.
TEST_F(BreakTest, RateSetToMaximalWhileABreakIsPendingReportsTheBreak)
{
    struct Case {
        const char* what;
        bool characterFirst;  // (c): the character is on the line when the BREAK begins
        bool characterAfter;  // (b): it is written during the BREAK
    } cases[] = {{"idle", false, false}, {"character on the line", true, false}, {"character after", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Restart();
        if (c.characterFirst) {
            line_->bus.Write(kXbuf, 0101);
            line_->bus.RunFor(kTransfer + 200000);
        }
        line_->bus.Write(kXcsr, kBreak);
        if (c.characterAfter)
            line_->bus.Write(kXbuf, 0101);
        line_->bus.RunFor(300000);
        line_->OnChangeBaudRate(0);
        line_->bus.Write(kXcsr, 0);
        line_->bus.RunFor(2 * kTenBits);
        const std::vector<Command> breaks = Breaks();
        ASSERT_EQ(breaks.size(), 3u);
        EXPECT_EQ(breaks[1].name, "BreakOn");
        EXPECT_EQ(breaks[2].name, "BreakOff");
        EXPECT_EQ(line_->bus.Read(kXcsr) & kBreak, 0);
    }
}

}  // namespace
