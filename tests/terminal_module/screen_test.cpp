/*
 * Checks what the terminal puts in its screen cells: wrapping, scrolling into the history, the
 * code tables, graphics and clearing. Tests write bytes with Feed and read back the cursor, the
 * visible rows through Row and ScreenCell, or the whole buffer through BufferRow, where the screen
 * begins at kScreenTop and the history lies at lower indexes. The code tables are also called
 * directly.
 */
#include <gtest/gtest.h>

#include <string>

#include "fake_terminal.h"
#include "modules/terminal_module/vt_code_tables.h"

namespace {

// Adds 32 to both numbers, so Goto(23, 79) sends 55 and 111. The arguments are not range-checked.
std::string Goto(int row, int col)
{
    return std::string("\033Y") + char(32 + row) + char(32 + col);
}

}  // namespace

TEST(TerminalScreen, WrapsAtColumn80AndHoldsTheLastCell)
{
    FakeTerminal t;
    t.Feed(Goto(10, 0) + std::string(80, 'x'));
    EXPECT_EQ(t.CursorRow(), 11);
    EXPECT_EQ(t.CursorColumn(), 0);

    // On the last row a wrap would scroll, so it stays pending: the column reads 80, one past the
    // last cell, until z arrives.
    t.Feed("\033H" + std::string("top") + Goto(23, 0) + std::string(80, 'y'));
    EXPECT_EQ(t.CursorRow(), 23);
    EXPECT_EQ(t.CursorColumn(), 80);
    EXPECT_EQ(t.Row(0), "top");  // not scrolled yet

    t.Feed("z");
    EXPECT_EQ(t.Row(23), "z");
    EXPECT_EQ(t.Row(22), std::string(80, 'y'));
    EXPECT_EQ(t.CursorColumn(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.BufferRow(VT_TerminalEngine::kScreenTop - 1)), 3), "top");
}

TEST(TerminalScreen, ScrollBackKeepsOldRowsUntilTheBufferIsFull)
{
    FakeTerminal t;
    const int scrollBack = VT_TerminalEngine::kScreenTop;  // 1176 rows
    t.Feed("first" + Goto(23, 0));
    // 1175 line feeds lower OldestRow from 1176 to 1. One more uses the last free row; the next
    // discards the oldest, so the blank row that followed "first" becomes row 0.
    for (int i = 0; i < scrollBack - 1; i++)
        t.Feed("\n");
    EXPECT_EQ(t.OldestRow(), 1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.BufferRow(1)), 5), "first");
    t.Feed("\n");
    EXPECT_EQ(t.OldestRow(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.BufferRow(0)), 5), "first");
    t.Feed("\n");
    EXPECT_EQ(t.OldestRow(), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(t.BufferRow(0)), 5), "     ");
}

TEST(TerminalScreen, CodeTablesAndRussianLetters)
{
    FakeTerminal t;
    t.Feed("\301");  // KOI-8 а
    EXPECT_EQ(t.ScreenCell(0, 0), 0340);
    // In this half the letter cases are swapped: a gives the capital 0300 and A the small 0340.
    t.Feed("\016aA\017a");                // SO: Russian half
    EXPECT_EQ(t.ScreenCell(0, 1), 0300);  // А
    EXPECT_EQ(t.ScreenCell(0, 2), 0340);  // а
    EXPECT_EQ(t.ScreenCell(0, 3), 'a');
    EXPECT_EQ(VT_CodeTables::Receive(0336), 0367);  // ч
    EXPECT_EQ(VT_CodeTables::Receive(0376), 0327);  // Ч
    EXPECT_EQ(VT_CodeTables::Receive(0244), 0244);
    EXPECT_EQ(VT_CodeTables::Receive(0250), 050);
    EXPECT_EQ(VT_CodeTables::Receive(0212), 040);
}

TEST(TerminalScreen, UpperCaseDisplayTable)
{
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay('a'), 0300);   // А
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0340), 'A');   // а -> A
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0376), '@');   // ю
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0367), '^');   // ч
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0300), 0300);  // capitals stay
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay('A'), 'A');
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0177), 0210);
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0244), 0244);
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(0245), 0261);
    EXPECT_EQ(VT_CodeTables::UpperCaseDisplay(5), 040);
}

TEST(TerminalScreen, Solid177AndGraphics)
{
    FakeTerminal t;
    t.Feed("\177");
    EXPECT_EQ(t.ScreenCell(0, 0), VT_CodeTables::kSolidBlock);
    t.settings.solid177 = false;
    t.Feed("\177\377");
    EXPECT_EQ(t.CursorColumn(), 1);

    // ESC F turns graphics on and ESC G turns them off. A code without a graphic, such as b,
    // prints as it is; the eight cells start at column 1, after the block.
    t.Feed("\033Fafgij~b\033Ga");
    const uint8_t expect[] = {0240, 0260, 0261, 0205, 0211, 0247, 'b', 'a'};
    for (int i = 0; i < 8; i++)
        EXPECT_EQ(t.ScreenCell(0, 1 + i), expect[i]) << i;
}

TEST(TerminalScreen, ClearBlanksEverythingAndHomes)
{
    FakeTerminal t;
    t.Feed("abc\n\n");
    t.ClearAll();
    EXPECT_EQ(t.Row(0), "");
    EXPECT_EQ(t.CursorRow(), 0);
    EXPECT_EQ(t.OldestRow(), VT_TerminalEngine::kScreenTop);
}

TEST(TerminalScreen, EveryByteInEveryStateKeepsTheCursorOnTheScreen)
{
    // Each byte value after each of these, at each of the corners and with the wrap pending; then text.
    const std::string states[] = {
        "",     "\033",  "\033Y",  "\033Y\070", "\033E",    "\033E\033",      "\033F",
        "\016", "\033[", "\033[?", "\033[1;",   "\033\007", "\033E\033F\016",
    };
    const std::string places[] = {"", Goto(0, 79), Goto(23, 0), Goto(23, 79), Goto(23, 79) + "x"};
    for (const std::string& place : places) {
        for (const std::string& state : states) {
            for (int b = 0; b < 256; b++) {
                // 5 places, 13 states and 256 bytes make 16640 terminals; a new one for each keeps
                // parser and cursor state from carrying over.
                FakeTerminal t;
                t.Feed(place + state + char(b));
                ASSERT_TRUE(CursorOnScreen(t)) << "byte " << b << " after " << ::testing::PrintToString(place + state);
                // 100 characters overrun an 80-column row, so a cursor left in a bad place would
                // show up in the wrap or scroll.
                t.Feed(std::string(100, 'y'));
                ASSERT_TRUE(CursorOnScreen(t))
                    << "text after byte " << b << " after " << ::testing::PrintToString(place + state);
                ASSERT_LE(t.Parser().StoredCount(), VT_EscParserClass::kSequenceCells - 1);
            }
        }
    }
}
