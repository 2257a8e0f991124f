// The console's text without a window: ring, colours, CR, tabs, trimming, scrolling and the log.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "sorvex/console2.h"
#include "sorvex/test_start_folder.h"
#include "support/manual_ticks.h"

namespace {

// Background passed with each print. Given as the text colour too, it means the default colour.
constexpr COLORREF kBack = 0xC9C7B5;

using manual_ticks::gNow;

// Runs each test on a hand-driven clock starting at 5000, so time passes only when a test raises
// gNow. TearDown removes the clock again.
class ConsoleTextTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestStartFolder();
        manual_ticks::Install(5000);
    }
    void TearDown() override { manual_ticks::Remove(); }

    static std::string ReadFile(const std::string& path)
    {
        // Binary mode keeps the CR LF pairs visible to the comparisons. A file that can't be
        // opened reads as an empty string.
        std::ifstream in(path, std::ios::binary);
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }
};

TEST_F(ConsoleTextTest, KeepsTheLastLinesOfAFullRing)
{
    ConsoleText text(400);
    for (int i = 1; i <= 400; ++i)
        text.Print(("line " + std::to_string(i) + "\n").c_str(), -1, kBack);
    text.Print("line 401", -1, kBack);
    auto lines = text.GetLines();
    ASSERT_EQ(lines.size(), 400u);
    EXPECT_EQ(lines.front(), "line 2");
    EXPECT_EQ(lines[398], "line 400");
    EXPECT_EQ(lines.back(), "line 401");
    EXPECT_EQ(text.GetLineCount(), 400);
}

TEST_F(ConsoleTextTest, CarriageReturnOverwritesTheLine)
{
    // A CR only marks the line for replacement. The next printable character clears all of it, so
    // "ABC\rX" leaves "X" and not "XBC", while a line feed straight after the CR keeps the text.
    struct Case {
        const char* input;
        std::vector<std::string> lines;
    } cases[] = {
        {"A\rB\n", {"B", ""}},
        {"ABC\rX", {"X"}},
        {"A\r\n", {"A", ""}},
        {"one\ntwo\rthree\n", {"one", "three", ""}},
    };
    for (const Case& c : cases) {
        ConsoleText text(10);
        text.Print(c.input, -1, kBack);
        EXPECT_EQ(text.GetLines(), c.lines) << c.input;
    }
}

TEST_F(ConsoleTextTest, TabStopsCountFromTheLineStart)
{
    ConsoleText text(10);
    text.Print("\tX\n\tX\nab\tX", -1, kBack);
    auto lines = text.GetLines();
    ASSERT_EQ(lines.size(), 3u);
    // Fresh console: the counter starts at 0, so X lands at column 8; after LF it is 1, so column 7.
    EXPECT_EQ(lines[0].find('X'), 8u);
    EXPECT_EQ(lines[1].find('X'), 7u);
    // The counter is 1 after the line feed and 3 after "ab"; five spaces bring it to 8, which puts
    // X at index 2 + 5 = 7.
    EXPECT_EQ(lines[2].find('X'), 7u);
}

TEST_F(ConsoleTextTest, LineColourIsTheColourWhenItsLineFeedArrives)
{
    ConsoleText text(10);
    text.Print("plain\n", -1, kBack);
    text.Print("red ", 0x0000FF, kBack);
    text.Print("still red\n", -1, kBack);    // a default colour mid-line keeps the colour
    text.Print("back\n", kBack, kBack);      // the background colour counts as default
    text.Print("green", 0x1000FF00, kBack);  // only the low 24 bits
    auto colours = text.GetLineColors();
    // Three finished lines plus the open one, which reports its current colour. The default takes
    // effect at the start of a line, so "back" does not inherit the red.
    ASSERT_EQ(colours.size(), 4u);
    EXPECT_EQ(colours[0], -1);
    EXPECT_EQ(colours[1], 0x0000FF);
    EXPECT_EQ(colours[2], -1);
    EXPECT_EQ(colours[3], 0x00FF00);
    EXPECT_EQ(text.GetLines()[1], "red still red");
}

TEST_F(ConsoleTextTest, LongLineDropsItsFirstCharactersButTheLogKeepsThemAll)
{
    std::string path = TestStartFolder() + "long.log";
    std::string line;
    for (int i = 0; i < 5000; ++i)
        line += static_cast<char>('a' + i % 26);
    {
        ConsoleText text(10);
        text.SetLogFile("long.log");
        EXPECT_EQ(text.GetLogFile(), path);
        text.StartLog();
        text.Print(line.substr(0, 4500).c_str(), -1, kBack);
        // After 4096 characters the first 512 go, leaving 3584; the other 404 make 3988, which is
        // 4500 - 512.
        EXPECT_EQ(text.GetCurrentLine(), line.substr(512, 4500 - 512));
        // 4096 characters fit: each time the buffer is full, 512 more leave it.
        text.Print(line.substr(4500).c_str(), -1, kBack);
        // 108 characters fill the buffer again, another 512 leave it, and the last 392 bring it to
        // 3976, which is 5000 - 1024.
        EXPECT_EQ(text.GetCurrentLine(), line.substr(1024));
        text.Print("\n", -1, kBack);
        EXPECT_EQ(text.GetLines()[0], line.substr(1024));
        text.FlushLog(true);
        // The log gets the characters as they are printed, before any trimming, and the line feed
        // is written as CR LF.
        EXPECT_EQ(ReadFile(path), line + "\r\n");
    }
}

TEST_F(ConsoleTextTest, LineAtTheBufferLimitIsTrimmedOnlyWhenTheNextCharacterComes)
{
    ConsoleText text(4);
    std::string full(ConsoleText::kLineBufferSize, 'x');
    text.Print(full.c_str(), -1, kBack);
    EXPECT_EQ(text.GetCurrentLine().size(), 4096u);
    // Only this character forces the cut: 4096 - 512 + 1 = 3585 remain.
    text.Print("y", -1, kBack);
    EXPECT_EQ(text.GetCurrentLine().size(), 4096u - 512u + 1u);
    EXPECT_EQ(text.GetCurrentLine().back(), 'y');
}

TEST_F(ConsoleTextTest, LogStatesAndPendingText)
{
    std::string path = TestStartFolder() + "states.log";
    ConsoleText text(10);
    text.SetLogFile(path.c_str());
    text.Print("before\n", -1, kBack);  // state 0: nothing logged
    text.StartLog();
    text.Print("on\n", -1, kBack);
    EXPECT_EQ(ReadFile(path), "");  // pending until a second has passed
    gNow += 1001;
    // Without force, pending text is written only once more than a second has passed, hence the
    // 1001 ms step. Passing true writes it at once.
    text.FlushLog(false);
    EXPECT_EQ(ReadFile(path), "on\r\n");
    text.StopLog();
    text.Print("stopped\n", -1, kBack);
    // Resumes the same log after StopLog: new text is appended, and what was printed in between
    // stays out.
    text.StartLog();
    text.Print("again\n", -1, kBack);
    text.FlushLog(true);
    EXPECT_EQ(ReadFile(path), "on\r\nagain\r\n");
    text.Print("unfinished", -1, kBack);
    // Closing writes the pending text, including a line without its line feed, and adds no line
    // end. The state returns to 0.
    text.CloseLog();
    EXPECT_EQ(ReadFile(path), "on\r\nagain\r\nunfinished");
    EXPECT_EQ(text.GetLogState(), 0);
}

TEST_F(ConsoleTextTest, StopWithoutAnOpenLogLeavesLoggingOff)
{
    std::string path = TestStartFolder() + "reopened.log";
    ConsoleText text(10);
    text.SetLogFile(path.c_str());
    text.StartLog();
    text.CloseLog();
    // With no file open, stopping must leave state 0 and not a stopped state, so that the next
    // StartLog opens the file again.
    text.StopLog();  // as a configuration's close turns its Log state off after closing the file
    EXPECT_EQ(text.GetLogState(), 0);
    text.StartLog();
    text.Print("fresh\n", -1, kBack);
    text.CloseLog();
    EXPECT_EQ(ReadFile(path), "fresh\r\n");
}

TEST_F(ConsoleTextTest, LogPathRule)
{
    ConsoleText text(1);
    // Paths with a drive or a leading double backslash are kept as given; a relative one is placed
    // under the start folder.
    text.SetLogFile("C:\\logs\\a.log");
    EXPECT_EQ(text.GetLogFile(), "C:\\logs\\a.log");
    text.SetLogFile("\\\\server\\a.log");
    EXPECT_EQ(text.GetLogFile(), "\\\\server\\a.log");
    text.SetLogFile("sub/a.log");
    EXPECT_EQ(text.GetLogFile(), TestStartFolder() + "sub/a.log");
}

TEST_F(ConsoleTextTest, ManualScrollStopsFollowingForTwentySeconds)
{
    ConsoleText text(100);
    text.SetRows(5);
    for (int i = 0; i < 20; ++i)
        text.Print(("l" + std::to_string(i) + "\n").c_str(), -1, kBack);
    ConsoleView view;
    text.TakeView(&view);
    EXPECT_TRUE(view.following);
    int bottom = text.GetScrollPosition();
    text.ScrollLines(-3);
    EXPECT_EQ(text.GetScrollPosition(), bottom - 3);
    text.TakeView(&view);
    EXPECT_FALSE(view.following);
    // 20 printed lines and the open one make 21, so with 5 rows the bottom view starts at index
    // 16. Three lines up is index 13, "l13".
    EXPECT_EQ(view.rows.front().text, "l13");
    EXPECT_EQ(view.rows.size(), 6u);  // one more, partly visible row

    gNow += 10000;
    // Ten seconds after the scroll the view is still held, so new text must not move its first
    // row.
    text.Print("x\n", -1, kBack);
    text.TakeView(&view);
    EXPECT_FALSE(view.following);
    EXPECT_EQ(view.rows.front().text, "l13");

    // 21 more seconds exceed the twenty, whether counted from the scroll or from the last print,
    // so the next print returns the view to the end.
    gNow += 21000;
    text.Print("y\n", -1, kBack);
    text.TakeView(&view);
    EXPECT_TRUE(view.following);
    EXPECT_EQ(view.rows.back().text, "");
    // The last row is the empty open line, so the newest text is one row above it.
    EXPECT_EQ(view.rows[view.rows.size() - 2].text, "y");
}

TEST_F(ConsoleTextTest, ScrollingStopsAtBothEnds)
{
    ConsoleText text(100);
    text.SetRows(3);
    for (int i = 0; i < 6; ++i)
        text.Print(("l" + std::to_string(i) + "\n").c_str(), -1, kBack);
    text.ScrollLines(-50);
    ConsoleView view;
    text.TakeView(&view);
    EXPECT_EQ(view.rows.front().text, "l0");
    EXPECT_EQ(text.GetScrollPosition(), 0);
    // Seven lines with 3 rows allow positions 0 to 4. Stopping at the lower end also turns
    // following back on.
    text.ScrollLines(50);
    text.TakeView(&view);
    EXPECT_TRUE(view.following);
    EXPECT_EQ(text.GetScrollPosition(), view.lineCount - 3);
}

TEST_F(ConsoleTextTest, ScrolledViewSurvivesTheRingWrapping)
{
    ConsoleText text(8);
    text.SetRows(3);
    for (int i = 0; i < 8; ++i)
        text.Print(("l" + std::to_string(i) + "\n").c_str(), -1, kBack);
    text.ScrollLines(-50);  // at the oldest line
    // These 22 lines push the viewed line out of the ring. The clock stands still, so the view
    // stays scrolled and must move to the oldest line still kept, "l23".
    for (int i = 8; i < 30; ++i)
        text.Print(("l" + std::to_string(i) + "\n").c_str(), -1, kBack);
    ConsoleView view;
    text.TakeView(&view);
    auto lines = text.GetLines();
    ASSERT_FALSE(view.rows.empty());
    EXPECT_EQ(view.rows.front().text, lines.front());
    EXPECT_LE(view.rows.size(), 4u);
}

TEST_F(ConsoleTextTest, ClearEmptiesEverything)
{
    ConsoleText text(10);
    // Leaves a second line, a colour and a moved tab counter behind for Clear to reset.
    text.Print("a\nb\tc", 0xFF, kBack);
    text.Clear();
    EXPECT_EQ(text.GetLines(), std::vector<std::string>{""});
    EXPECT_EQ(text.GetLineCount(), 1);
    text.Print("\tX", -1, kBack);
    // Column 8 shows that the tab counter is back at 0; after a mere line feed it would be 7.
    EXPECT_EQ(text.GetCurrentLine().find('X'), 8u);
}

TEST_F(ConsoleTextTest, HorizontalOffsetStaysWithinTheVisibleLines)
{
    ConsoleText text(10);
    text.SetRows(4);
    text.Print(std::string(100, 'w').c_str(), -1, kBack);
    text.SetHorizontalOffset(500, 40);
    ConsoleView view;
    text.TakeView(&view);
    // The longest visible line has 100 characters and 40 fit, so the offset is limited to 100 - 40
    // = 60.
    EXPECT_EQ(view.horizontalOffset, 60);
    text.ScrollColumns(-100, 40);
    text.TakeView(&view);
    EXPECT_EQ(view.horizontalOffset, 0);
}

TEST_F(ConsoleTextTest, ViewTextJoinsTheShownLines)
{
    ConsoleText text(10);
    text.SetRows(10);
    text.Print("a\nb\nc", -1, kBack);
    // Lines are joined by CR LF with none after the last, and unused rows add nothing.
    EXPECT_EQ(text.ViewText(), "a\r\nb\r\nc");
    ConsoleText empty(10);
    EXPECT_EQ(empty.ViewText(), "");
}

}  // namespace
