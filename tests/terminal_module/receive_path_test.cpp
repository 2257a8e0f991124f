/*
 * Drives a FakeTerminal through its receive side and checks the screen, the queue and the bytes
 * sent back to the host. Feed queues and handles bytes in one go, while OnByteReceived and
 * ReceiveText only queue, so DrainReceived must run before anything shows. The hold-screen tests
 * share one cycle: a line feed that would scroll stops and sends XOFF, later bytes stay queued,
 * and an XON or switching hold off runs the held line feed. The last two tests cover random
 * traffic and a second thread that queues.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <thread>

#include "fake_terminal.h"

using State = VT_TerminalEngine::State;

namespace {

// Starts with hold on and the cursor in the bottom row, where the next line feed would have to
// scroll.
class HoldScreen : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The position bytes carry an offset of 32: 067 is 55, giving row 23, and 040 is 32,
        // giving column 0.
        t_.Feed("\033Y\067\040");  // row 23
        t_.SetHold(1);
    }
    FakeTerminal t_;
};

}  // namespace

TEST_F(HoldScreen, FirstLineFeedOnTheLastRowStopsTheHost)
{
    t_.Feed("A\r\nB");
    EXPECT_TRUE(t_.LineFeedHeld());
    EXPECT_TRUE(t_.XoffSent());
    EXPECT_EQ(t_.sent, "\023");
    EXPECT_EQ(t_.Row(23), "A");             // not scrolled
    EXPECT_EQ(t_.ReceivedQueueSize(), 1u);  // B waits
    EXPECT_EQ(t_.holdColors.back(), VT_TerminalEngine::kStoppedColor);
    EXPECT_TRUE(t_.HoldIndicator());

    // The release runs the held line feed inside SendToHost, so A is in row 22 before any drain; B
    // still waits in the queue for DrainReceived.
    t_.SendToHost(VT_TerminalEngine::kXon);  // a key without Shift
    EXPECT_EQ(t_.sent, "\023\021");
    EXPECT_FALSE(t_.LineFeedHeld());
    EXPECT_EQ(t_.Row(22), "A");  // the held line feed scrolled
    t_.DrainReceived();
    EXPECT_EQ(t_.Row(23), "B");
    t_.Feed("\n");  // the next line feed stops again
    EXPECT_TRUE(t_.LineFeedHeld());
}

TEST_F(HoldScreen, TextWrappingOffTheLastRowWaitsForTheRelease)
{
    // A full bottom row: the next character's wrap is the line feed that stops.
    const std::string full(80, 'A');
    // B is already out of the queue when its wrap stops, so the terminal has to keep it: only C is
    // counted as waiting, yet both appear after the release.
    t_.Feed(full + "BC");
    EXPECT_TRUE(t_.LineFeedHeld());
    EXPECT_EQ(t_.sent, "\023");
    EXPECT_EQ(t_.Row(23), full);            // whole while the user reads it
    EXPECT_EQ(t_.ReceivedQueueSize(), 1u);  // C waits

    t_.SendToHost(VT_TerminalEngine::kXon);
    t_.DrainReceived();
    EXPECT_EQ(t_.Row(22), full);
    EXPECT_EQ(t_.Row(23), "BC");
    EXPECT_EQ(t_.CursorColumn(), 2);
}

TEST_F(HoldScreen, XonWithShiftLetsAPageScroll)
{
    t_.Feed("\n");
    ASSERT_TRUE(t_.LineFeedHeld());
    t_.shiftDown = true;
    t_.SendToHost(VT_TerminalEngine::kXon);
    t_.shiftDown = false;
    // The held line feed is the first of the page and 22 remain, so 1 + 22 = 23 lines scroll
    // before the counter is spent and the next one stops.
    EXPECT_EQ(t_.HoldPageCounter(), 22);
    std::string lines;
    for (int i = 0; i < 22; i++)
        lines += "\n";
    t_.Feed(lines);
    EXPECT_FALSE(t_.LineFeedHeld());
    t_.Feed("\n");
    EXPECT_TRUE(t_.LineFeedHeld());  // 23 lines scrolled, then stopped
}

TEST_F(HoldScreen, TurningHoldOffReleasesTheStop)
{
    t_.Feed("\nX");
    ASSERT_TRUE(t_.LineFeedHeld());
    t_.SetHold(0);
    EXPECT_EQ(t_.sent, "\023\021");
    EXPECT_FALSE(t_.XoffSent());
    t_.DrainReceived();
    EXPECT_EQ(t_.Row(23), "X");
    EXPECT_EQ(t_.holdColors.back(), VT_TerminalEngine::kSystemButtonFace);
}

TEST(TerminalReceive, WithHoldTheTwentyFourthLineFeedFromTheTopStops)
{
    FakeTerminal t;
    t.SetHold(1);
    t.Feed(std::string(23, '\n'));  // down to row 23
    EXPECT_EQ(t.CursorRow(), 23);
    EXPECT_EQ(t.sent, "");
    t.Feed("\nZ");
    EXPECT_TRUE(t.LineFeedHeld());
    EXPECT_EQ(t.sent, "\023");
    EXPECT_EQ(t.OldestRow(), VT_TerminalEngine::kScreenTop);  // nothing scrolled
    EXPECT_EQ(t.ReceivedQueueSize(), 1u);
}

TEST(TerminalReceive, WithoutHoldLineFeedsAlwaysScroll)
{
    FakeTerminal t;
    std::string s = "\033Y\067\040";
    for (int i = 0; i < 50; i++)
        s += "\n";
    t.Feed(s);
    EXPECT_FALSE(t.XoffSent());
    EXPECT_EQ(t.sent, "");
    EXPECT_EQ(t.OldestRow(), VT_TerminalEngine::kScreenTop - 50);
}

TEST(TerminalReceive, HostIgnoringXoffIsGivenUpWithoutXon)
{
    FakeTerminal t;
    t.SendToHost(VT_TerminalEngine::kXoff);  // typed by the user
    EXPECT_TRUE(t.XoffSent());
    // The wait runs on from the XOFF and is tested as bytes arrive: after 300 ticks it still
    // stands, after 300 + 51 = 351 it is dropped. Both bytes print, since an XOFF alone holds
    // nothing back here.
    t.tick += 300;
    t.Feed("a");
    EXPECT_TRUE(t.XoffSent());
    t.tick += 51;
    t.Feed("b");
    EXPECT_FALSE(t.XoffSent());
    EXPECT_EQ(t.sent, "\023");  // no XON
    EXPECT_EQ(t.scrollLock, (std::vector<bool>{true, false}));
    EXPECT_EQ(t.Row(0), "ab");
}

TEST(TerminalReceive, BytesAreStrippedUpToTheLimit)
{
    FakeTerminal t;
    // 0240 is within the strip limit and loses its high bit, giving 040; 0241 is above it. 0301
    // also keeps its bit and goes through the code table to 0340.
    t.Feed("\240\241\301\203");
    EXPECT_EQ(t.ScreenCell(0, 0), ' ');
    EXPECT_EQ(t.ScreenCell(0, 1), 041);  // 0241 stays 0241, printed through the table as "!"
    EXPECT_EQ(t.ScreenCell(0, 2), 0340);
    EXPECT_EQ(t.CursorColumn(), 3);  // 0203 became 003: dropped
}

TEST(TerminalReceive, SmartHoldUndoesTheHoldOfAnAnsiSequence)
{
    FakeTerminal t;
    t.Feed("\033[?25l");
    EXPECT_EQ(t.states[State::Hold].value, 0);
    EXPECT_EQ(t.SmartHoldState(), 0);
    t.Feed("\033[1;2H");
    EXPECT_EQ(t.states[State::Hold].value, 0);
    t.Feed("\033[");
    EXPECT_EQ(t.states[State::Hold].value, 1);
    t.Feed("\033\\");
    EXPECT_EQ(t.states[State::Hold].value, 0);

    FakeTerminal plain;
    plain.settings.smartHold = false;
    plain.Feed("\033[?25l");
    EXPECT_EQ(plain.states[State::Hold].value, 1);
}

TEST(TerminalReceive, TextLinesPrintUnchangedAtTheNextTick)
{
    FakeTerminal t;
    // The tab fills up to column 8, and the newline alone also returns to column 0, so C starts
    // row 1 without a CR.
    t.ReceiveText("A\tB\nC\001\033\301");
    EXPECT_EQ(t.Row(0), "");  // nothing before the tick
    t.DrainReceived();
    EXPECT_EQ(t.Row(0), "A       B");
    EXPECT_EQ(t.Row(1), "C\301");  // no parsing, no table: ESC and 001 ignored
}

TEST(TerminalReceive, TextAndBytesKeepTheirOrder)
{
    FakeTerminal t;
    t.OnByteReceived('1');
    t.ReceiveText("2");
    t.OnByteReceived('3');
    t.DrainReceived();
    EXPECT_EQ(t.Row(0), "123");
}

TEST(TerminalReceive, FirstOutputActivatesTheWorkfieldOnce)
{
    FakeTerminal t;
    t.Feed("a");
    t.Feed("b");
    t.ReceiveText("c");
    EXPECT_EQ(t.activations, 1);
    FakeTerminal quiet;
    quiet.settings.focusOnFirstOutput = false;
    quiet.Feed("a");
    EXPECT_EQ(quiet.activations, 0);
}

TEST(TerminalReceive, QueueIsBoundedAndWarnsOnce)
{
    FakeTerminal t;
    for (size_t i = 0; i < VT_TerminalEngine::kQueueLimit + 10; i++)
        t.OnByteReceived('x');
    EXPECT_EQ(t.ReceivedQueueSize(), VT_TerminalEngine::kQueueLimit);
    EXPECT_EQ(t.ReceivedDropped(), 10u);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{"received"}));
}

TEST(TerminalReceive, RandomTrafficKeepsTheScreenWhole)
{
    // Random bytes in chunks, with hold-screen stops let go, text lines, the history view and
    // settings changed between them: the cursor, the view and the hold counter stay in range.
    for (unsigned seed = 0; seed < 150; seed++) {
        std::mt19937 rng(seed);
        FakeTerminal t;
        t.SetHold(seed % 3 == 0);
        t.settings.solid177 = rng() % 2;
        t.settings.destructiveTabs = rng() % 2;
        t.settings.holdPageRows = 1 + int(rng() % 24);
        t.settings.strip8BitHighLimit = 0177 + int(rng() % 0201);
        t.states[State::SlowMultiByte].value = rng() % 2;
        const std::string controls = "\033\033\033ABCDEFGHIJKYZ=>[\\\n\r\t";
        for (int chunk = 0; chunk < 80; chunk++) {
            std::string bytes;
            for (int i = 0; i < 40; i++) {
                unsigned k = rng() % 5;
                // Two picks in five are any byte at all. The cursor addresses aim at the edges: 7
                // and o give row 23, column 79, while w gives 87, a row past the last.
                bytes += k == 0   ? std::string(1, char(rng() % 040))
                         : k == 1 ? std::string(1, controls[rng() % controls.size()])
                         : k == 2 ? std::string(rng() % 2 ? "\033Y7o" : "\033Yw ") + char(rng())
                                  : std::string(1, char(rng()));
            }
            if (rng() % 16 == 0) {
                // ReceiveText takes a C string, so the bytes are cut at the first zero; with none,
                // find returns end() and nothing is erased.
                bytes.erase(std::find(bytes.begin(), bytes.end(), '\0'), bytes.end());
                t.ReceiveText(bytes.c_str());
                t.DrainReceived();
            } else {
                t.Feed(bytes);
            }
            if (rng() % 4 == 0) {
                t.shiftDown = rng() % 2;
                t.SendToHost(VT_TerminalEngine::kXon);
            }
            if (rng() % 8 == 0)
                t.ViewPageUp();
            if (rng() % 16 == 0)
                t.SetHold(rng() % 2);
            t.tick += rng() % 500;
            t.SendPendingTyping();
            t.UpdateCpsDisplay();
            ASSERT_TRUE(CursorOnScreen(t)) << "seed " << seed << ", chunk " << chunk;
            ASSERT_GE(t.ViewTop(), t.OldestRow()) << "seed " << seed;
            ASSERT_LE(t.ViewTop(), VT_TerminalEngine::kScreenTop) << "seed " << seed;
            ASSERT_GE(t.HoldPageCounter(), 0) << "seed " << seed;
        }
    }
}

TEST(TerminalReceiveThreaded, WriterThreadQueuesWhileTheUiThreadDrains)
{
    FakeTerminal t;
    const int count = 20000;
    // Each ten bytes form one line of a to h, CR and LF, so 20000 bytes make 2000 lines. The last
    // line feed leaves the cursor on an empty row 23 and the last text in row 22.
    std::thread writer([&] {
        for (int i = 0; i < count; i++)
            t.OnByteReceived(i % 10 == 9 ? '\n' : i % 10 == 8 ? '\r' : 'a' + i % 10);
    });
    for (int i = 0; i < 200; i++)
        t.DrainReceived();
    // Joining first means that no byte can arrive after the final drain.
    writer.join();
    t.DrainReceived();
    EXPECT_EQ(t.ReceivedQueueSize(), 0u);
    EXPECT_EQ(t.Row(22), "abcdefgh");
}
