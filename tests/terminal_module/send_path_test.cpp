/*
 * Checks what the terminal engine sends, asks and displays, using a fake terminal that records
 * sent bytes, commands, warnings, menus and CPS texts. The tests set its tick and run time by
 * hand, so pacing and time windows do not depend on real waiting. Typed bytes either leave at once
 * or enter a queue that SendPendingTyping empties. Line settings follow a second path: a query
 * goes to the input, the answer comes back as a reported value or list handle, and the menus are
 * built from it.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_terminal.h"
#include "sorvex/line_status_commands.h"

using State = VT_TerminalEngine::State;
using LineSetting = VT_TerminalEngine::LineSetting;

TEST(TerminalSend, ZeroIsNeverSent)
{
    FakeTerminal t;
    t.SendToHost(0);
    EXPECT_EQ(t.sent, "");
    EXPECT_EQ(t.TypingQueueSize(), 0u);
}

TEST(TerminalSend, SlowMultiBytePacesByTheLinesRunTime)
{
    FakeTerminal t;
    t.states[State::SlowMultiByte].value = 1;
    // Plain char may be signed, so the cast makes \377 arrive as 255 and not as a negative number.
    for (char c : std::string("\033P\200\377"))
        t.SendToHost(uint8_t(c));
    EXPECT_EQ(t.sent, "");
    t.runTimeReply = 1000;
    t.SendPendingTyping();
    EXPECT_EQ(t.sent, "\033");
    t.runTimeReply = 1004;  // less than 5 emulated ms later
    t.SendPendingTyping();
    EXPECT_EQ(t.sent, "\033");
    // The limit is inclusive: 1005 - 1000 is exactly 5, so P goes out, while 1004 was one short.
    t.runTimeReply = 1005;
    t.SendPendingTyping();
    EXPECT_EQ(t.sent, "\033P");
    t.SendPendingTyping();  // paused machine: run time stands still
    EXPECT_EQ(t.sent, "\033P");
    t.runTimeReply = -1;  // a line that does not report
    FakeTerminal mute;
    mute.states[State::SlowMultiByte].value = 1;
    mute.SendToHost(0200);
    mute.SendToHost(0377);
    mute.SendPendingTyping();
    mute.SendPendingTyping();
    EXPECT_EQ(mute.sent, "\200\377");  // one per tick, values unchanged
    // The run time is asked for on the output side, even when no answer follows.
    EXPECT_EQ(mute.outputCommands.front().first, LineStatus::kReportRunTimeMs);
}

TEST(TerminalSend, WithoutSlowMultiByteAKeyWaitsBehindQueuedBytes)
{
    FakeTerminal t;
    t.SendToHost('k');
    EXPECT_EQ(t.sent, "k");
    t.states[State::SlowMultiByte].value = 1;
    t.SendToHost('p');  // a paste still queued
    t.states[State::SlowMultiByte].value = 0;
    // A byte may skip the queue only when the queue is empty. Here p is still waiting, so x is
    // queued behind it although pacing is off again; sending it at once would give "kxp".
    t.SendToHost('x');
    EXPECT_EQ(t.sent, "k");
    t.SendPendingTyping();
    t.SendPendingTyping();
    EXPECT_EQ(t.sent, "kpx");
}

TEST(TerminalSend, AnswerbackIsNotRepeatedWithin100ms)
{
    FakeTerminal t;
    t.Feed("\005");
    EXPECT_EQ(t.sent, "\003\003");
    t.tick += 50;
    t.Feed("\005");
    EXPECT_EQ(t.sent, "\003\003");
    // This request comes 200 after the answered one and 150 after the ignored one, so it is due by
    // either count. The ESC Z right behind it gets its own reply, which the answerback interval
    // does not hold back.
    t.tick += 150;
    t.Feed("\005\033Z");
    EXPECT_EQ(t.sent, "\003\003\003\003\033/Z");
}

TEST(TerminalSend, AnswerbackIsPacedWithSlowMultiByte)
{
    FakeTerminal t;
    t.states[State::SlowMultiByte].value = 1;
    // The explicit length 4 keeps the zero and the C in the string; without it the constructor
    // would stop at the zero itself and the test would prove nothing.
    t.settings.answerback = std::string("AB\0C", 4);
    t.Feed("\005");
    EXPECT_EQ(t.TypingQueueSize(), 2u);  // up to the first zero byte
    t.runTimeReply = 10;
    t.SendPendingTyping();
    t.runTimeReply = 20;
    t.SendPendingTyping();
    EXPECT_EQ(t.sent, "AB");
}

TEST(TerminalSend, TypingQueueIsBoundedAndWarnsOnce)
{
    FakeTerminal t;
    t.states[State::SlowMultiByte].value = 1;
    // Nothing drains the queue here, so the last three bytes find it full: they are dropped and
    // counted, and three drops still give a single warning.
    for (size_t i = 0; i < VT_TerminalEngine::kQueueLimit + 3; i++)
        t.SendToHost('a');
    EXPECT_EQ(t.TypingQueueSize(), VT_TerminalEngine::kQueueLimit);
    EXPECT_EQ(t.TypingDropped(), 3u);
    EXPECT_EQ(t.warnings, (std::vector<std::string>{"typing"}));
}

TEST(TerminalLineReports, MenusFromTheLinesLists)
{
    static const int32_t bauds[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 57600};
    auto items = VT_TerminalEngine::BuildMenuItems(LineSetting::BaudRate, 9600, bauds);
    std::string texts;
    for (auto& i : items)
        texts += i.text + "/" + std::to_string(i.textOffset) + " ";
    // The list is ascending but the menu descends, with entry 0 shown first as Max. Each digit
    // fewer adds 8 to the offset: 57600 has 4, 9600 has 12, 600 has 20.
    EXPECT_EQ(texts, "Max/11 57600/4 19200/4 9600/12 4800/12 2400/12 1200/12 600/20 300/20 150/20 ");

    static const int32_t cps[] = {0, 500, 900};
    items = VT_TerminalEngine::BuildMenuItems(LineSetting::CpsLimit, 0, cps);
    ASSERT_EQ(items.size(), 3u);
    EXPECT_EQ(items[0].textOffset, 9);
    EXPECT_EQ(items[1].text, "900");
    EXPECT_EQ(items[1].textOffset, 11);

    // An empty list still gives one item, made from the current value: -1 (unknown) reads Max,
    // 2400 reads as itself.
    items = VT_TerminalEngine::BuildMenuItems(LineSetting::BaudRate, -1, {});
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].text, "Max");
    items = VT_TerminalEngine::BuildMenuItems(LineSetting::BaudRate, 2400, {});
    EXPECT_EQ(items[0].text, "2400");
    EXPECT_EQ(items[0].textOffset, 12);

    static const int32_t small[] = {300, 1200};  // a first entry other than 0 is not offered
    items = VT_TerminalEngine::BuildMenuItems(LineSetting::BaudRate, 300, small);
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].value, 1200);
    EXPECT_EQ(items[0].textOffset, 9);
}

namespace {

// A terminal whose input answers the line queries as a serial line does.
class AnsweredTerminal : public FakeTerminal {
public:
    int baud = 9600;
    // Stays 0 until a test registers a list; FindValueList gives an empty list for 0.
    int listHandle = 0;
    int changes = 0;

protected:
    // Answers from inside the call, so the values are in place when QueryLineSettings returns. The
    // CPS queries match no branch and stay unanswered.
    void SendInputCommand(const char* name, int value) override
    {
        FakeTerminal::SendInputCommand(name, value);
        std::string n = name;
        if (n == LineStatus::kReportBaudRate)
            OnLineValueReported(LineSetting::BaudRate, baud);
        else if (n == LineStatus::kReportBaudRatesArray)
            OnLineListReported(LineSetting::BaudRate, listHandle);
        else if (n == LineStatus::kChangeBaudRate) {
            changes++;
            baud = value < 150 ? 150 : value;  // the line snaps
            OnLineValueChanged(LineSetting::BaudRate, baud);
        }
    }
};

}  // namespace

TEST(TerminalLineReports, QueryBuildsMenusAndKeepsParametersInStep)
{
    static const int32_t bauds[] = {0, 150, 300, 600, 1200, 2400, 4800, 9600, 19200, 57600};
    AnsweredTerminal t;
    t.listHandle = LineStatus::RegisterValueList(bauds);
    ASSERT_NE(t.listHandle, 0);
    t.QueryLineSettings();
    EXPECT_EQ(t.LineValue(LineSetting::BaudRate), 9600);
    EXPECT_EQ(t.LineList(LineSetting::BaudRate).size(), 10u);
    EXPECT_EQ(t.lineParams[0], 9600);
    EXPECT_EQ(t.lineParams[1], 0);  // no CPS answer
    ASSERT_EQ(t.menus.size(), 2u);
    EXPECT_EQ(t.menus[0].second.size(), 10u);
    EXPECT_EQ(t.menus[1].second.size(), 1u);
    EXPECT_EQ(t.changes, 0);  // setting the parameter sent nothing back

    // Choosing 100 from a menu: one change command, the snapped value comes back
    // without a second one.
    t.ChooseLineParam(LineSetting::BaudRate, 100);
    EXPECT_EQ(t.changes, 1);
    EXPECT_EQ(t.lineParams[0], 150);
}

TEST(TerminalLineReports, UnlinkedInputLeavesTheRateUnknownAndAsksNoList)
{
    FakeTerminal t;
    t.QueryLineSettings();
    EXPECT_EQ(t.LineValue(LineSetting::BaudRate), -1);
    for (auto& c : t.inputCommands)
        EXPECT_TRUE(c.first != std::string(LineStatus::kReportBaudRatesArray) &&
                    c.first != std::string(LineStatus::kReportCpsLimitsArray));
}

TEST(TerminalLineReports, ValueListHandlesAreStable)
{
    // Static because registration keeps the array's address, not a copy: the data() check below
    // expects the very same pointer.
    static const int32_t a[] = {1, 2};
    static const int32_t b[] = {3};
    int ha = LineStatus::RegisterValueList(a);
    int hb = LineStatus::RegisterValueList(b);
    EXPECT_NE(ha, 0);
    EXPECT_NE(ha, hb);
    EXPECT_EQ(LineStatus::RegisterValueList(a), ha);
    EXPECT_EQ(LineStatus::FindValueList(ha).data(), a);
    // Zero and unknown handles give an empty list, so a caller needs no separate error path.
    EXPECT_TRUE(LineStatus::FindValueList(0).empty());
    EXPECT_TRUE(LineStatus::FindValueList(9999).empty());
}

TEST(TerminalCps, CountsOverTwoSecondWindows)
{
    FakeTerminal t;
    t.UpdateCpsDisplay();  // starts the window
    t.tick += 1000;
    t.Feed(std::string(960, 'a'));
    t.UpdateCpsDisplay();
    EXPECT_TRUE(t.cpsTexts.empty());
    t.tick += 1000;
    t.Feed(std::string(960, 'a'));
    t.UpdateCpsDisplay();
    ASSERT_EQ(t.cpsTexts.size(), 1u);
    // 1920 characters over 2000 ticks make 960 a second; the expected text shows one more. The
    // first call only opened the window, and the one at 1000 was too early to show anything.
    EXPECT_EQ(t.cpsTexts[0], " CPS:    961 ");
    t.tick += 200;
    t.UpdateCpsDisplay();
    EXPECT_EQ(t.cpsTexts.back(), " CPS: ");
}
