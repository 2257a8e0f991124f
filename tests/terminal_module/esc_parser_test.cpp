/*
 * Tests the sequence parser from two sides: what fed bytes do to screen and cursor, and how AddSeq
 * accepts or refuses entries in the tables. The tables are shared by the terminals of the process,
 * so a test that adds entries has to put the old table back. Warnings go through a sink that the
 * fixture sets before each test and removes after it, and they collect in one list.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_terminal.h"

namespace {

// Outside the fixture because the sink is a plain function, which has no access to a test's
// members.
std::vector<std::string> gWarningLines;

void CaptureWarning(const char* line, const char* source)
{
    gWarningLines.push_back(line);
    EXPECT_STREQ(source, "modules/terminal_module/VT_terminal");
}

class EscParserTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gWarningLines.clear();
        SetParserWarningSink(CaptureWarning);
    }
    void TearDown() override { SetParserWarningSink(nullptr); }

    FakeTerminal t_;
};

void Noop(VT_TerminalEngine*) {}

}  // namespace

TEST_F(EscParserTest, SequencesAndControlsInsideThem)
{
    struct Case {
        const char* name;
        std::string input;
        std::string row0, row1;
        int col, row;
    };
    // The leading line feed puts the cursor in row 1, where a wrong ESC A would show as a move to
    // row 0. A second ESC, CAN or SUB ends the sequence, so the A prints; 001 is merely dropped,
    // and the A still completes ESC A.
    const Case cases[] = {
        {"ESC ESC A prints A", "\n\033\033A", "", "A", 1, 1},
        {"ESC A moves up", "\nX\033A", "", "X", 1, 0},
        {"unregistered printable after ESC is dropped", "\033QZ", "Z", "", 1, 0},
        {"ESC CAN A prints A", "\033\030A", "A", "", 1, 0},
        {"ESC SUB A prints A", "\033\032A", "A", "", 1, 0},
        {"unregistered control inside ESC is dropped", "\n\033\001A", "", "", 0, 0},
        {"control outside a sequence is dropped", "\001A", "A", "", 1, 0},
        {"0240 and above outside a sequence print", "\244", "\244", "", 1, 0},
    };
    for (const Case& c : cases) {
        FakeTerminal term;
        term.Feed(c.input);
        EXPECT_EQ(term.Row(0), c.row0) << c.name;
        EXPECT_EQ(term.Row(1), c.row1) << c.name;
        EXPECT_EQ(term.CursorColumn(), c.col) << c.name;
        EXPECT_EQ(term.CursorRow(), c.row) << c.name;
        EXPECT_EQ(term.Parser().Depth(), 0) << c.name;
    }
}

TEST_F(EscParserTest, BellInsideSequenceRingsAndSequenceSurvives)
{
    // The bell rings at once, and the A after it still completes ESC A, from row 2 to row 1.
    t_.Feed("\n\n\033\007A");
    EXPECT_TRUE(t_.TakeBell());
    EXPECT_EQ(t_.CursorRow(), 1);
    EXPECT_EQ(t_.Row(1), "");
}

TEST_F(EscParserTest, WildcardTakesControlBytesAsParameters)
{
    // Row byte ESC (033 - 040 < 0: row unchanged), column byte 045 -> column 5.
    t_.Feed("\n\n\033Y\033\045X");
    EXPECT_EQ(t_.CursorRow(), 2);
    EXPECT_EQ(t_.Row(2), "     X");
}

TEST_F(EscParserTest, SetOneDropsEscape)
{
    // Set 1 has no entry for ESC, so it is dropped and the A prints. After 027 the same two bytes
    // move the cursor up again.
    t_.Feed("\n\033E\033A");
    EXPECT_EQ(t_.Parser().ActiveSet(), 1);
    EXPECT_EQ(t_.Row(1), "A");
    t_.Feed("\027\033A");
    EXPECT_EQ(t_.Parser().ActiveSet(), 0);
    EXPECT_EQ(t_.CursorRow(), 0);
}

TEST_F(EscParserTest, LongRunInsideSequenceNeverPassesTheLastCell)
{
    std::string s = "\n\033";
    for (int i = 0; i < 100; i++)
        s += '\001';
    s += 'A';
    t_.Feed(s);
    EXPECT_EQ(t_.Parser().StoredCount(), 0);  // ended with the sequence
    EXPECT_EQ(t_.CursorRow(), 0);             // ESC A still arrived
    // Left unfinished, so that the count can be read at its limit; ending the sequence would set
    // it to 0.
    t_.Feed(std::string("\033") + std::string(100, '\001'));
    EXPECT_EQ(t_.Parser().StoredCount(), VT_EscParserClass::kSequenceCells - 1);
}

TEST_F(EscParserTest, ConflictsAreRefusedWithTwoWarningLines)
{
    // The cases go into set 1's table, which is as it was again when the test ends.
    struct RestoreSetOne {
        // The destructor also runs when an ASSERT leaves the test early, so later tests find the
        // old table.
        ParserStage saved = *EscParserRoot(1);
        ~RestoreSetOne() { *EscParserRoot(1) = saved; }
    } restore;
    struct Case {
        const char* first;
        const char* second;
        const char* rule;
    };
    // The second sequence of each pair clashes with the first: it ends where the first goes on,
    // goes on where the first ends, repeats it, or ends at an any-byte place where the first goes
    // on. In the last two pairs, 001 after the first byte stands for any byte.
    const Case cases[] = {
        {"\001\002X", "\001\002", "[b:End]pStage->vElements[i].ch == ch"},
        {"\001\003", "\001\003Y", "[b:End]pStage->vElements[i].pNextStage == NULL"},
        {"\003\001", "\003\001", "[1:End]pStage->AnyByte.SeqFun != NULL"},
        {"\004\001\001", "\004\001", "[1:End]pStage->AnyByte.pNextStage != NULL"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(AddSeq(1, c.first, Noop)) << c.rule;
        // Drops whatever the first entry reported, so that the two lines counted belong to the
        // refusal.
        gWarningLines.clear();
        EXPECT_FALSE(AddSeq(1, c.second, Noop)) << c.rule;
        ASSERT_EQ(gWarningLines.size(), 2u) << c.rule;
        EXPECT_EQ(gWarningLines[0], std::string("AddSeq-[") + c.second + "]");
        EXPECT_EQ(gWarningLines[1], c.rule);
    }
    gWarningLines.clear();
    EXPECT_FALSE(AddSeq(0, "", Noop));
    ASSERT_EQ(gWarningLines.size(), 2u);
    EXPECT_EQ(gWarningLines[1], "=== NO AddSeq RETURN ===");
}

TEST_F(EscParserTest, BuiltTablesHaveNoConflicts)
{
    // The tables are built by the first terminal; building them into fresh tries
    // is not possible, so check that every registered sequence is reachable.
    ParserStage* esc = EscParserRoot(0)->Find(033)->pNextStage;
    ASSERT_NE(esc, nullptr);
    for (char c : std::string("=>[\\ABCDEFGHIJKZ"))
        EXPECT_NE(esc->Find(uint8_t(c))->SeqFun, nullptr) << c;
    // ESC Y is followed by two any-byte stages, for row and column; the function hangs on the
    // second.
    ParserStage* y = esc->Find('Y')->pNextStage;
    ASSERT_NE(y, nullptr);
    ASSERT_NE(y->AnyByte.pNextStage, nullptr);
    EXPECT_NE(y->AnyByte.pNextStage->AnyByte.SeqFun, nullptr);
    EXPECT_EQ(EscParserRoot(1)->Find(033), nullptr);
    EXPECT_EQ(EscParserRoot(1)->Find(011), nullptr);
    EXPECT_TRUE(gWarningLines.empty());
}

TEST_F(EscParserTest, ParsersAreNamedInCreationOrder)
{
    FakeTerminal second;
    std::string a = t_.Parser().GetName(), b = second.Parser().GetName();
    EXPECT_EQ(a.rfind("EscParser", 0), 0u);
    EXPECT_NE(a, b);
    // A name without a number counts as 1, so "EscParser" is followed by "EscParser_2" and
    // "EscParser_7" by "EscParser_8". The number follows the 10 characters of "EscParser_".
    EXPECT_EQ(b, "EscParser_" + std::to_string(std::stoi(a.size() > 10 ? a.substr(10) : "1") + 1));
}
