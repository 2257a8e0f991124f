/*
 * Feeds the tracer sequences of program counters, without running a processor, and compares the
 * text it writes. The fixture puts a few instructions into a TestMemory, builds the input for a
 * step from its own settings, and takes the expected lines from the disassembler, so the tests are
 * about order, blank lines, folding and pending text. The tracer keeps state between calls: the
 * order of Trace calls decides what counts as a jump or a repeated loop, and a fold's banner
 * appears when something ends the loop.
 */
#include "modules/cpu11_module/VM1_trace.h"

#include <gtest/gtest.h>

#include <string>

#include "VM1_disasm_test_memory.h"
#include "support/text_count.h"

namespace {

constexpr uint16_t kLoopA = 01000;  // INC R0
constexpr uint16_t kLoopB = 01002;  // CMP R0, R1
// The offset byte 0375 is -3 words, counted from the next instruction: 01006 - 6 = 01000.
constexpr uint16_t kLoopC = 01004;  // BNE kLoopA
constexpr uint16_t kAfter = 01006;  // NOP
constexpr uint16_t kAway = 01010;   // NOP
// Offset 0377 is -1 word, so the branch goes from 01022 back to 01020, a loop of one instruction.
constexpr uint16_t kSelf = 01020;   // BR .
constexpr uint16_t kCall = 01030;   // JSR PC, @#2000
constexpr uint16_t kHandler = 02000;
// This lies above the RAM that TestMemory makes readable, so there is no instruction to show here.
constexpr uint16_t kAbsent = 0170000;

// The first number is the count of instructions in the loop, the second the count of passes,
// including the one written out.
std::string Banner(int lines, int loops)
{
    return "\n^^^ Last [" + std::to_string(lines) + "] lines [" + std::to_string(loops) + "] loops ^^^\n\n";
}

class VM1_Trace : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The five words fill kLoopA to kAway without a gap, so going from kLoopC to kAfter is a
        // plain step and not a jump.
        memory_.SetWords(kLoopA, {005200, 020001, 001375, 0240, 0240});
        memory_.SetWord(kSelf, 0777);
        memory_.SetWords(kCall, {004737, kHandler});
        memory_.SetWord(kHandler, 0240);
    }

    VM1_TraceInput Input(uint16_t pc) const
    {
        VM1_TraceInput in{};
        in.regs.r[7] = pc;
        in.regs.psw = 0;
        // The limits and fault fields are read from the fixture at each call, so a test can change
        // them between two traces.
        in.maxLoopCommandsToHide = maxLoop_;
        in.stepMode = stepMode_;
        in.faultNesting = faultNesting_;
        in.lastFaultInstruction = lastFault_;
        return in;
    }
    void Trace(uint16_t pc) { tracer_.TraceInstruction(memory_, Input(pc)); }
    void Passes(int n)
    {
        for (int i = 0; i < n; ++i) {
            Trace(kLoopA);
            Trace(kLoopB);
            Trace(kLoopC);
        }
    }
    // The line the tracer writes for an instruction, without the empty line that marks a jump.
    std::string L(uint16_t pc) const { return VM1_Disassemble(memory_, Input(pc).regs, false).text; }

    TestMemory memory_;
    // The tracer is built with a reference to memory_, which therefore has to be declared before
    // it.
    VM1_Tracer tracer_{memory_};
    int maxLoop_ = 32;
    bool stepMode_ = false;
    int faultNesting_ = 0;
    uint16_t lastFault_ = 0;
};

}  // namespace

TEST_F(VM1_Trace, LoopLeftFromItsLastInstructionIsFoldedIntoOneBanner)
{
    Passes(100);
    Trace(kAfter);
    // The leading empty line belongs to the first trace, which counts as a jump. kAfter has none,
    // because it follows the BNE directly.
    EXPECT_EQ(memory_.disasm, "\n" + L(kLoopA) + L(kLoopB) + L(kLoopC) + Banner(3, 100) + L(kAfter));
}

TEST_F(VM1_Trace, LoopLeftInsideAPassShowsTheCutPass)
{
    Passes(99);
    Trace(kLoopA);
    Trace(kLoopB);
    Trace(kAway);
    // The banner counts the 99 whole passes. The unfinished one is written out after it, with the
    // empty line for the jump back to kLoopA.
    EXPECT_EQ(memory_.disasm, "\n" + L(kLoopA) + L(kLoopB) + L(kLoopC) + Banner(3, 99) + "\n" + L(kLoopA) + L(kLoopB) +
                                  "\n" + L(kAway));
}

TEST_F(VM1_Trace, NoFoldingForLongLoopsStepModeOrZeroLimit)
{
    struct Case {
        int maxLoop;
        bool stepMode;
    };
    // The loop has three instructions, so a limit of 2 is just too small for it. The other cases
    // have either step mode on or a limit of zero.
    for (const Case c : {Case{2, false}, Case{32, true}, Case{0, false}}) {
        memory_.disasm.clear();
        // A new tracer for each case keeps loop history from the case before out of the result.
        VM1_Tracer fresh(memory_);
        maxLoop_ = c.maxLoop;
        stepMode_ = c.stepMode;
        for (int i = 0; i < 5; ++i)
            for (uint16_t pc : {kLoopA, kLoopB, kLoopC})
                fresh.TraceInstruction(memory_, Input(pc));
        EXPECT_EQ(Count(memory_.disasm, L(kLoopC)), 5u) << c.maxLoop << " " << c.stepMode;
        EXPECT_EQ(Count(memory_.disasm, "^^^"), 0u);
        EXPECT_EQ(Count(memory_.disasm, "\n" + L(kLoopA)), 5u) << "every jump back is marked";
    }
}

TEST_F(VM1_Trace, InterruptBreakingABranchToItselfWritesBannerThenPendingText)
{
    for (int i = 0; i < 50; ++i)
        Trace(kSelf);
    // The text is queued while the fold is still open, so the expected order shows that the banner
    // is written first, then the pending text, then the handler's line.
    memory_.pending += "\n################\nInterrupt: Vector[060]\n################\n";
    tracer_.MarkInterruptEntry();
    Trace(kHandler);
    EXPECT_EQ(memory_.disasm, "\n" + L(kSelf) + Banner(1, 50) +
                                  "\n################\nInterrupt: Vector[060]\n################\n" + "\n" +
                                  L(kHandler));
    EXPECT_FALSE(tracer_.FollowsCallOrInterrupt()) << "the traced instruction clears the mark";
}

TEST_F(VM1_Trace, DiagnosticLineEndsAFoldAndGoesToTheCaller)
{
    for (int i = 0; i < 10; ++i)
        Trace(kSelf);
    // The line is returned and not added to disasm, which gains only the banner. The count stays
    // at 10, so the diagnostic itself is not taken as another pass.
    const std::string line = tracer_.DiagnosticLine(memory_, Input(kSelf));
    EXPECT_EQ(line, "001020: BR    001020\n");
    EXPECT_EQ(memory_.disasm, "\n" + L(kSelf) + Banner(1, 10));
    EXPECT_EQ(tracer_.DiagnosticLine(memory_, Input(kAbsent)), "") << "an unreadable instruction has no line";
}

TEST_F(VM1_Trace, RepeatedBusErrorsAtAnUnreadableAddressAreReportedThreeTimes)
{
    memory_.SetWord(004, kHandler);
    lastFault_ = kAbsent;
    // Each round is a fetch that fails at kAbsent, then a bus error text, then the handler. The
    // handler's line appears all five times, while the text is dropped after the third.
    for (int i = 0; i < 5; ++i) {
        Trace(kAbsent);
        memory_.pending += "BUS ERROR\n";
        Trace(kHandler);
    }
    EXPECT_EQ(Count(memory_.disasm, "BUS ERROR\n"), 3u);
    EXPECT_EQ(Count(memory_.disasm, L(kHandler)), 5u);
    // Texts that were not written have still been taken, so they cannot come out later with
    // another instruction.
    EXPECT_TRUE(memory_.pending.empty());

    // The suppression does not stick: a text queued with no failed fetch before it is written
    // again, although lastFault_ is unchanged.
    memory_.pending += "OTHER\n";
    Trace(kLoopA);
    EXPECT_EQ(Count(memory_.disasm, "OTHER\n"), 1u);

    faultNesting_ = 3;
    memory_.pending += "NESTED\n";
    Trace(kLoopB);
    EXPECT_EQ(Count(memory_.disasm, "NESTED\n"), 0u) << "nested faults are not written";
}

TEST_F(VM1_Trace, UnreadableInstructionWritesNothingAndTheNextLineIsAJump)
{
    Trace(kLoopA);
    Trace(kAbsent);
    Trace(kLoopB);
    // kLoopB is the next address after kLoopA, yet it gets the empty line, because the failed
    // fetch between them broke the sequence.
    EXPECT_EQ(memory_.disasm, "\n" + L(kLoopA) + "\n" + L(kLoopB));
}

TEST_F(VM1_Trace, LeavingTheWindowWritesFoldAndPendingText)
{
    Passes(2);
    Trace(kLoopA);
    // No instruction is traced after this, so LeaveWindow itself has to write the queued text, and
    // does so before its own notice.
    memory_.pending += "PENDING\n";
    tracer_.LeaveWindow();
    EXPECT_EQ(memory_.disasm, "\n" + L(kLoopA) + L(kLoopB) + L(kLoopC) + "\n" + L(kLoopA) + "PENDING\n" +
                                  "\n~~~~~~~~~~~~~~~~ Out of DisAsm Window ~~~~~~~~~~~~~~~~~\n");
}

TEST_F(VM1_Trace, CallsAndInterruptEntriesAreMarkedUntilTheNextTrace)
{
    // Tracing the JSR sets the mark by itself, while an interrupt has no instruction to trace and
    // needs MarkInterruptEntry.
    Trace(kCall);
    EXPECT_TRUE(tracer_.FollowsCallOrInterrupt());
    Trace(kHandler);
    EXPECT_FALSE(tracer_.FollowsCallOrInterrupt());
    tracer_.MarkInterruptEntry();
    EXPECT_TRUE(tracer_.FollowsCallOrInterrupt());
}

TEST_F(VM1_Trace, TranslatedBanner)
{
    // The key is the whole untranslated format string, with its line breaks. The translation keeps
    // both %i in the same order: lines, then loops.
    memory_.SetTranslation("\n^^^ Last [%i] lines [%i] loops ^^^\n\n", "\n^^^ [%i] строк [%i] раз ^^^\n\n");
    Trace(kSelf);
    Trace(kSelf);
    Trace(kAfter);
    EXPECT_NE(memory_.disasm.find("\n^^^ [1] строк [2] раз ^^^\n\n"), std::string::npos) << memory_.disasm;
}
