// XCSR bit 0 on the test line at 9600 baud (bit time 104,166 ns, 10-bit time 1,041,666 ns):
// what the far end gets for short and long BREAKs, garbled characters, loop mode and reset.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "fake_line.h"
#include "sorvex/line_status_commands.h"

namespace {

constexpr uint32_t RBUF = 0177562, XCSR = 0177564, XBUF = 0177566;
constexpr uint64_t Bit = 104166, TenBits = 1041666, Transfer = 14000;
constexpr uint16_t LOOP = 04, BREAK = 01;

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
        line = std::make_unique<FakeLine>();
        line->Start();
        line->bus.now = t0 = 50000000;
    }
    // The BREAK commands sent on the output, with their times.
    std::vector<Command> Breaks() const
    {
        std::vector<Command> out;
        for (size_t i = 0; i < line->outputCommands.size(); ++i) {
            const auto& [name, value] = line->outputCommands[i];
            if (name == LineStatus::kBadFrame || name == LineStatus::kBreakOn || name == LineStatus::kBreakOff)
                out.push_back({name, value, line->outputCommandTimes[i]});
        }
        return out;
    }
    std::vector<int> Bytes() const
    {
        std::vector<int> out;
        for (const auto& o : line->output)
            out.push_back(o.byte);
        return out;
    }
    void Pulse(uint64_t length)
    {
        line->bus.Write(XCSR, BREAK);
        line->bus.RunFor(length);
        line->bus.Write(XCSR, 0);
    }

    std::unique_ptr<FakeLine> line;
    uint64_t t0 = 0;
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
        {5 * Bit, {0360}, {}},
        {9 * Bit, {0}, {}},
        {9 * Bit + 7 * Bit / 10, {}, {{"BadFrame", 0, TenBits}, {"BreakOn", 0, TenBits}, {"BreakOff", 1041, TenBits}}},
        {50000000, {}, {{"BadFrame", 0, TenBits}, {"BreakOn", 0, TenBits}, {"BreakOff", 50000, 50000000}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.length);
        Restart();
        Pulse(c.length);
        line->bus.RunFor(2 * TenBits);
        EXPECT_EQ(Bytes(), c.bytes);
        std::vector<Command> want = c.commands;
        for (Command& w : want)
            w.time += t0;
        EXPECT_EQ(Breaks(), want);
        EXPECT_EQ(line->bus.Read(XCSR) & BREAK, 0);
    }
}

TEST_F(BreakTest, SettingTwiceAndClearingUnsetDoNothing)
{
    line->bus.Write(XCSR, 0);
    line->bus.Write(XCSR, BREAK);
    EXPECT_EQ(line->bus.Read(XCSR) & BREAK, BREAK);
    line->bus.RunFor(5 * Bit);
    line->bus.Write(XCSR, BREAK);  // not a new BREAK: the decision stays at one 10-bit time
    line->bus.RunFor(TenBits - 5 * Bit);
    EXPECT_EQ(Breaks().size(), 2u);
    EXPECT_EQ(Breaks()[1], (Command{"BreakOn", 0, t0 + TenBits}));
}

TEST_F(BreakTest, UnpacedLineAnnouncesAtOnce)
{
    line->OnChangeBaudRate(0);
    line->bus.Write(XCSR, BREAK);
    EXPECT_EQ(Breaks(), (std::vector<Command>{{"BadFrame", 0, t0}, {"BreakOn", 0, t0}}));
    line->bus.RunFor(3000000);
    line->bus.Write(XCSR, 0);
    EXPECT_EQ(Breaks().back(), (Command{"BreakOff", 3000, t0 + 3000000}));
}

// In loop mode the own receiver gets the character, a long BREAK as 0, with no error bits.
TEST_F(BreakTest, LoopModeReceivesTheCharacter)
{
    line->bus.Write(XCSR, LOOP);
    line->bus.Write(XCSR, LOOP | BREAK);
    line->bus.RunFor(300000);
    line->bus.Write(XCSR, LOOP);
    line->bus.RunFor(TenBits);
    EXPECT_EQ(line->bus.Read(RBUF), 0374);
    line->bus.Write(XCSR, LOOP | BREAK);
    line->bus.RunFor(50000000);
    line->bus.Write(XCSR, LOOP);
    EXPECT_EQ(line->bus.Read(RBUF), 0);
    EXPECT_TRUE(Breaks().empty());
    EXPECT_TRUE(line->output.empty());
}

TEST_F(BreakTest, ResetEndsTheBreakOnceAndTheNextCharacterLeaves)
{
    line->bus.Write(XCSR, BREAK);
    line->bus.RunFor(5000000);
    line->Reset();
    line->bus.RunFor(TenBits);
    std::vector<Command> b = Breaks();
    ASSERT_EQ(b.size(), 3u);
    EXPECT_EQ(b[2], (Command{"BreakOff", 0, t0 + 5000000}));
    line->bus.Write(XBUF, 'A');
    line->bus.RunFor(Transfer + 2 * TenBits);
    EXPECT_EQ(Bytes(), std::vector<int>{'A'});
    // A reset before the decision: the pending BREAK reports nothing.
    line->bus.Write(XCSR, BREAK);
    line->bus.RunFor(Bit);
    line->Reset();
    line->bus.RunFor(2 * TenBits);
    EXPECT_EQ(Breaks().size(), 4u);  // the reset's BreakOff 0 alone
}

// A long BREAK swallows the character in the shifter and those written during it.
TEST_F(BreakTest, CharactersDuringALongBreakAreNotSent)
{
    line->bus.Write(XBUF, 'x');
    line->bus.RunFor(Transfer + Bit);
    line->bus.Write(XCSR, BREAK);
    line->bus.RunFor(TenBits);
    line->bus.Write(XBUF, 'y');
    line->bus.RunFor(3 * TenBits);
    line->bus.Write(XCSR, 0);
    line->bus.RunFor(3 * TenBits);
    EXPECT_TRUE(Bytes().empty());
}

// (b) worked by hand: the BREAK starts, 0101 is written and enters the shifter 14 us later, the
// BREAK ends 300 us after its start: n1 = 3, n2 = 3; the far end reads the transmitter's bits
// from position 3 on into its positions 3..9: 0100 with the stop position clear, so it arrives
// as "BadFrame" 0100 at the character's completion.
TEST_F(BreakTest, BreakBeforeTheCharacterGarblesIt)
{
    line->bus.Write(XCSR, BREAK);
    line->bus.Write(XBUF, 0101);
    line->bus.RunFor(300000);
    line->bus.Write(XCSR, 0);
    line->bus.RunFor(2 * TenBits);
    EXPECT_TRUE(Bytes().empty());
    EXPECT_EQ(Breaks(), (std::vector<Command>{{"BadFrame", 0100, t0 + Transfer + TenBits}}));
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
    } cases[] = {{500000, {0361}, {}}, {1000000, {}, {{"BadFrame", 1, Transfer + TenBits}}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.end);
        Restart();
        line->bus.Write(XBUF, 0377);
        line->bus.RunFor(Transfer + 200000);
        line->bus.Write(XCSR, BREAK);
        line->bus.RunFor(c.end - 200000);
        line->bus.Write(XCSR, 0);
        line->bus.RunFor(2 * TenBits);
        EXPECT_EQ(Bytes(), c.bytes);
        std::vector<Command> want = c.commands;
        for (Command& w : want)
            w.time += t0;
        EXPECT_EQ(Breaks(), want);
    }
}

// A decision event left from an earlier BREAK (set, cleared, set again) must not announce the
// second one before its own 10-bit time, nor a short second pulse as a BREAK.
TEST_F(BreakTest, AStaleDecisionDoesNotAnnounceTheNextBreak)
{
    Pulse(300000);             // a character, 0374
    line->bus.RunFor(200000);  // set again 500 us after the first set
    line->bus.Write(XCSR, BREAK);
    line->bus.now = t0 + TenBits;  // the first BREAK's decision time
    line->RunEvent(Event::OnBreakStart);
    EXPECT_TRUE(Breaks().empty());
    line->bus.now = t0 + 1100000;
    line->bus.Write(XCSR, 0);  // 600 us: n = 6
    line->bus.RunFor(2 * TenBits);
    EXPECT_EQ(Bytes(), (std::vector<int>{0374, 0340}));
    EXPECT_TRUE(Breaks().empty());
}

}  // namespace
