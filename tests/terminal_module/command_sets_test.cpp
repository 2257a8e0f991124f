/*
 * Feeds control bytes and escape sequences to a FakeTerminal and compares the cursor, the rows,
 * the change counts and the state variables with what is expected. The bytes are written in octal,
 * 033 being ESC. What a sequence selects lasts from one Feed to the next: after ESC E the terminal
 * stays in set 1, where single control bytes are commands, until 027 brings set 0 back. The order
 * of the feeds within a test therefore matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_terminal.h"

namespace {

// ESC Y takes row and column as one byte each, 32 added: Goto(5, 3) sends 045 and 043, Goto(23,
// 79) sends 067 and 0157.
std::string Goto(int row, int col)
{
    return std::string("\033Y") + char(32 + row) + char(32 + col);
}

}  // namespace

TEST(TerminalCommands, CursorMovesAtTheEdges)
{
    struct Case {
        const char* name;
        std::string input;
        int row, col;
        unsigned changes;  // screen changes made by the last byte's function
    };
    // Each input ends with the byte that completes the function under test. In ESC Y a coordinate
    // out of range leaves its own part of the cursor alone: 070 is row 24, so the row stays 5
    // while 040 still sets column 0. The string with zero bytes needs its length, or it would end
    // at the first of them. TAB counts one change for each cell passed, 8 from column 0 and 2 from
    // column 70; from column 72 on there is no further stop, and it moves one cell at most.
    const Case cases[] = {
        {"ESC A at row 0", "\033A", 0, 0, 0},
        {"ESC A", Goto(5, 3) + "\033A", 4, 3, 1},
        {"ESC B at row 23", Goto(23, 7) + "\033B", 23, 7, 0},
        {"ESC B", Goto(3, 7) + "\033B", 4, 7, 1},
        {"ESC C wraps to the next row", Goto(4, 79) + "\033C", 5, 0, 1},
        {"ESC C from the last cell to the first", Goto(23, 79) + "\033C", 0, 0, 1},
        {"ESC D wraps back", Goto(5, 0) + "\033D", 4, 79, 1},
        {"BS at home stays", "\010", 0, 0, 1},
        {"BS in column 0", Goto(5, 0) + "\010", 4, 79, 1},
        {"ESC H", Goto(9, 9) + "\033H", 0, 0, 1},
        {"CR", Goto(9, 9) + "\r", 9, 0, 1},
        {"LF keeps the column", Goto(9, 9) + "\n", 10, 9, 1},
        {"ESC Y last cell", "\033Y\067\157", 23, 79, 1},
        {"ESC Y row out of range", Goto(5, 5) + "\033Y\070\040", 5, 0, 1},
        {"ESC Y bytes below 040", Goto(5, 5) + std::string("\033Y\0\0", 4), 5, 5, 1},
        {"TAB from 0", "\t", 0, 8, 8},
        {"TAB from 70", Goto(0, 70) + "\t", 0, 72, 2},
        {"TAB from 72", Goto(0, 72) + "\t", 0, 73, 1},
        {"TAB at 79", Goto(0, 79) + "\t", 0, 79, 0},
        {"set 1 up", Goto(5, 5) + "\033E\034", 4, 5, 1},
        {"set 1 down", Goto(5, 5) + "\033E\035", 6, 5, 1},
        {"set 1 home", Goto(5, 5) + "\033E\010", 0, 0, 1},
        {"set 1 right", Goto(5, 79) + "\033E\031", 6, 0, 1},
        {"set 1 left", Goto(5, 0) + "\033E\032", 4, 79, 1},
        {"set 1 CR LF", Goto(5, 5) + "\033E\025", 6, 0, 2},
    };
    for (const Case& c : cases) {
        FakeTerminal t;
        // Brings the terminal to the starting position; for inputs of a single byte, such as TAB,
        // this part is empty.
        t.Feed(c.input.substr(0, c.input.size() - 1));
        t.ClearChangeCounts();
        unsigned before = t.ChangeCount();
        // The last byte alone, so that its own change can be seen; receiving a
        // byte counts one change.
        t.Feed(c.input.substr(c.input.size() - 1));
        EXPECT_EQ(t.CursorRow(), c.row) << c.name;
        EXPECT_EQ(t.CursorColumn(), c.col) << c.name;
        EXPECT_EQ(t.ChangeCount() - before, 1 + c.changes) << c.name;
    }
}

TEST(TerminalCommands, MovingOffTheLastRowEndsAPendingWrap)
{
    // After the last cell of the screen is filled the wrap waits in row 23; a move to
    // another row leaves the cursor on the last column there, and text goes on from it.
    const std::string filled = Goto(23, 79) + "x";
    struct Case {
        const char* name;
        std::string move;
        int row;
    };
    // 052 is row 10, and 0177 is column 95, which is out of range, so that ESC Y changes the row
    // alone.
    const Case cases[] = {
        {"ESC A", "\033A", 22},
        {"ESC I", "\033I", 22},
        {"ESC Y with the column out of range", "\033Y\052\177", 10},
        {"set 1 up", "\033E\034", 22},
    };
    for (const Case& c : cases) {
        FakeTerminal t;
        t.Feed(filled + c.move);
        EXPECT_EQ(t.CursorRow(), c.row) << c.name;
        EXPECT_EQ(t.CursorColumn(), 79) << c.name;
        // The first letter fills column 79 and the second starts the next row. With the wrap still
        // pending, the first would already have gone to the next row.
        t.Feed("ab");
        EXPECT_EQ(t.ScreenCell(c.row, 79), 'a') << c.name;
        EXPECT_EQ(t.ScreenCell(c.row + 1, 0), 'b') << c.name;
        EXPECT_EQ(t.CursorRow(), c.row + 1) << c.name;
        EXPECT_EQ(t.CursorColumn(), 1) << c.name;
    }
}

TEST(TerminalCommands, TabsBlankThePassedCells)
{
    FakeTerminal t;
    // The TAB blanks columns 0 to 7, which leaves 12 of the 20 letters. With destructiveTabs off,
    // the second TAB goes from column 8 to 16 and leaves the cells as they are.
    t.Feed(std::string(20, 'x') + "\r\t");
    EXPECT_EQ(t.Row(0), "        " + std::string(12, 'x'));
    t.settings.destructiveTabs = false;
    t.Feed("\t");
    EXPECT_EQ(t.Row(0), "        " + std::string(12, 'x'));
    EXPECT_EQ(t.CursorColumn(), 16);
}

TEST(TerminalCommands, EraseInsertAndDelete)
{
    FakeTerminal t;
    // Row cuts trailing blanks, so erased cells show as a shorter text: erasing from column 4
    // leaves "0123".
    t.Feed("0123456789\r\n0123456789\r\n0123456789" + Goto(0, 4) + "\033K");
    EXPECT_EQ(t.Row(0), "0123");
    t.Feed(Goto(1, 8) + "\033J");
    EXPECT_EQ(t.Row(1), "01234567");
    EXPECT_EQ(t.Row(2), "");
    // From here on the terminal is in set 1, and the later bytes need no ESC. 023 inserts a blank
    // at column 1; the two 024 then delete that blank and the "1" behind it.
    t.Feed(Goto(0, 1) + "\033E\023");
    EXPECT_EQ(t.Row(0), "0 123");
    t.Feed("\024\024");
    EXPECT_EQ(t.Row(0), "023");
    t.Feed("\013");  // set 1: erase to end of line
    EXPECT_EQ(t.Row(0), "0");
    t.Feed("\037");  // set 1: erase to end of screen
    EXPECT_EQ(t.Row(1), "");
    EXPECT_EQ(t.CursorColumn(), 1);
}

TEST(TerminalCommands, ReverseLineFeedOnRowZeroLosesTheBottomRow)
{
    FakeTerminal t;
    // The line feed in row 23 scrolls "top" out to the buffer row above the screen and moves
    // "bottom" to row 22. The reverse line feed brings "bottom" back to row 23 and drops "last",
    // while the row above the screen has to stay unchanged.
    t.Feed("top" + Goto(23, 0) + "bottom\r\nlast");
    std::string scrolled(reinterpret_cast<const char*>(t.BufferRow(VT_TerminalEngine::kScreenTop - 1)), 3);
    t.Feed("\033H\033I");
    EXPECT_EQ(t.Row(0), "");
    EXPECT_EQ(t.Row(23), "bottom");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.BufferRow(VT_TerminalEngine::kScreenTop - 1)), 3), scrolled);
    t.Feed(Goto(5, 0) + "\033I");
    EXPECT_EQ(t.CursorRow(), 4);
}

TEST(TerminalCommands, RollUpThenDownRestoresAllRows)
{
    FakeTerminal t;
    // With the cursor's empty row this fills 48 rows: 0 to 23 above the screen, 24 to 46 and the
    // empty row on it.
    for (int i = 0; i < 47; i++)
        t.Feed(std::to_string(i) + "\r\n");
    std::string before;
    for (int r = VT_TerminalEngine::kScreenTop - 24; r < VT_TerminalEngine::kBufferRows; r++)
        before.append(reinterpret_cast<const char*>(t.BufferRow(r)), 80);
    t.Feed("\033E\022");
    EXPECT_EQ(t.Row(23), "0");  // the topmost of the 48 rows comes to the bottom
    EXPECT_EQ(t.Row(0), "25");
    // 026 turns the rows back by one, and 027 returns to set 0.
    t.Feed("\026\027");
    std::string after;
    for (int r = VT_TerminalEngine::kScreenTop - 24; r < VT_TerminalEngine::kBufferRows; r++)
        after.append(reinterpret_cast<const char*>(t.BufferRow(r)), 80);
    EXPECT_EQ(before, after);
}

TEST(TerminalCommands, VerticalTabAndFormFeedInsertTheirStrings)
{
    FakeTerminal t;
    t.Feed("ab\013c");
    EXPECT_EQ(t.Row(1), "  c");  // "\n" stands for VT
    // The string holds the codes for FF and VT themselves. They must not insert their strings
    // again, or FF would call itself without end; only X and Y arrive.
    t.settings.ffString = "\014X\013Y";
    t.Feed("\014");
    EXPECT_EQ(t.Row(1), "  cXY");
}

TEST(TerminalCommands, StatesSwitchedByTheHost)
{
    FakeTerminal t;
    t.Feed("\016");
    EXPECT_EQ(t.states[VT_TerminalEngine::State::RusLat].value, 1);
    t.Feed("\017");
    EXPECT_EQ(t.states[VT_TerminalEngine::State::RusLat].value, 0);
    t.states[VT_TerminalEngine::State::RusLat].held = true;
    t.Feed("\016");
    EXPECT_EQ(t.states[VT_TerminalEngine::State::RusLat].value, 0);  // held: unchanged

    t.Feed("\033=");
    EXPECT_EQ(t.states[VT_TerminalEngine::State::Ext].value, 1);
    t.Feed("\033E");  // set 1 turns the alternate keypad off
    EXPECT_EQ(t.states[VT_TerminalEngine::State::Ext].value, 0);
    // Set 1 drops ESC, so 027 has to come before the two sequences.
    t.Feed("\027\033=\033>");
    EXPECT_EQ(t.states[VT_TerminalEngine::State::Ext].value, 0);

    t.Feed("\007");
    EXPECT_TRUE(t.TakeBell());
    EXPECT_FALSE(t.TakeBell());
}
