/*
 * Runs short machine-code programs on the processor and checks registers, flags, cycle counts and
 * device callbacks after them. A test puts instruction words into memory with Load, sets registers
 * or the PSW, and runs a given number of instructions through Step or ExecuteInstructions. The
 * fixture starts each test with PC 02000, SP 01000 and PSW 0, which is why programs are loaded at
 * 02000 and the first push lands at 0776. Tests that run several cases on one processor set PC and
 * the other registers they depend on again before each case. Device tests map a RecordingDevice
 * over register addresses and compare its log, where the order of the entries matters.
 */
#include "vm1_fixture.h"

namespace {

// One instruction with its operands, the PSW before it, and both registers and the four flags
// after it. Both registers are checked, so a row also shows that the operand it does not write
// stays unchanged.
struct CCCase {
    const char* name;
    std::vector<uint16_t> code;  // at 02000
    uint16_t r0, r1, pswIn;
    uint16_t expectR0, expectR1, expectNZVC;
};

class VM1ConditionCodes : public VM1Test, public ::testing::WithParamInterface<CCCase> {};

TEST_P(VM1ConditionCodes, ResultAndFlags)
{
    const CCCase& c = GetParam();
    uint16_t a = 02000;
    // Load takes an initializer list, which a vector cannot be turned into, so the words go in one
    // at a time.
    for (uint16_t w : c.code)
        Load(a, {w}), a += 2;
    cpu_.SetR(0, c.r0);
    cpu_.SetR(1, c.r1);
    cpu_.SetPSW(c.pswIn);
    Step();
    EXPECT_EQ(cpu_.R(0), c.expectR0) << c.name;
    EXPECT_EQ(cpu_.R(1), c.expectR1) << c.name;
    // The mask keeps the four flags, so a row says nothing about priority, T or the high byte.
    EXPECT_EQ(cpu_.PSW() & 017, c.expectNZVC) << c.name;
}

// Values of the flag bits in the PSW, from bit 3 down to bit 0.
constexpr uint16_t kN = 8, kZ = 4, kV = 2, kC = 1;

// In two-operand rows R0 is the source and R1 the destination when the opcode ends in 01: SUB
// 0160001 with R0 = 2 and R1 = 1 gives 1 - 2 = 0177777 with N and C. CMP subtracts the other way
// round, R0 - R1. Shifts and rotates set V to N xor C: ROR of 2 with carry in gives 0100001, so N
// = 1, C = 0 and V = 1. Rows that start with C set show whether an instruction keeps it, as INC
// does, or replaces it, as CMP does.
INSTANTIATE_TEST_SUITE_P(
    EdgeValues, VM1ConditionCodes,
    ::testing::Values(CCCase{"ADD overflow", {060001}, 077777, 1, 0, 077777, 0100000, kN | kV},
                      CCCase{"ADD carry to zero", {060001}, 0177777, 1, 0, 0177777, 0, kZ | kC},
                      CCCase{"SUB overflow", {0160001}, 1, 0100000, 0, 1, 077777, kV},
                      CCCase{"SUB borrow", {0160001}, 2, 1, 0, 2, 0177777, kN | kC},
                      CCCase{"CMP equal", {020001}, 5, 5, kC, 5, 5, kZ},
                      CCCase{"CMP overflow", {020001}, 0100000, 1, 0, 0100000, 1, kV},
                      CCCase{"NEG 0100000", {005400}, 0100000, 0, 0, 0100000, 0, kN | kV | kC},
                      CCCase{"NEG 0", {005400}, 0, 0, kC, 0, 0, kZ},
                      CCCase{"INC 077777", {005200}, 077777, 0, kC, 0100000, 0, kN | kV | kC},
                      CCCase{"DEC 0100000", {005300}, 0100000, 0, 0, 077777, 0, kV},
                      CCCase{"DEC 1", {005300}, 1, 0, 0, 0, 0, kZ},
                      CCCase{"ASR 0100001", {006200}, 0100001, 0, 0, 0140000, 0, kN | kC},
                      CCCase{"ASL 0100000", {006300}, 0100000, 0, 0, 0, 0, kZ | kV | kC},
                      CCCase{"ROR with carry in", {006000}, 2, 0, kC, 0100001, 0, kN | kV},
                      CCCase{"ROL top bit out", {006100}, 0100000, 0, 0, 0, 0, kZ | kV | kC},
                      CCCase{"SWAB", {000300}, 0000377, 0, kC, 0177400, 0, kZ},
                      CCCase{"SWAB negative low", {000300}, 0100000, 0, 0, 0000200, 0, kN},
                      CCCase{"SXT N set", {006700}, 0, 0, kN | kV, 0177777, 0, kN},
                      CCCase{"SXT N clear", {006700}, 5, 0, kC | kV, 0, 0, kZ | kC},
                      CCCase{"ADC carry", {005500}, 0177777, 0, kC, 0, 0, kZ | kC},
                      CCCase{"ADC to 0100000", {005500}, 077777, 0, kC, 0100000, 0, kN | kV},
                      CCCase{"SBC 077777 no carry", {005600}, 077777, 0, 0, 077777, 0, 0},
                      CCCase{"SBC 077777 carry", {005600}, 077777, 0, kC, 077776, 0, 0},
                      CCCase{"SBC 0100000 carry", {005600}, 0100000, 0, kC, 077777, 0, kV},
                      CCCase{"SBC 0 carry", {005600}, 0, 0, kC, 0177777, 0, kN | kC},
                      CCCase{"MOVB #200,R0", {0112700, 0200}, 0, 0, 0, 0177600, 0, kN},
                      CCCase{"MOVB R1,R0 positive", {0110100}, 0177777, 0177, kC, 0177, 0177, kC},
                      CCCase{"XOR R1,R0", {074100}, 0177777, 0100000, kC, 077777, 0100000, kC},
                      CCCase{"XOR to zero", {074100}, 5, 5, 0, 0, 5, kZ},
                      CCCase{"MFPS R0 with PSW 0200", {0106700}, 0, 0, 0200, 0177600, 0, kN},
                      CCCase{"CLRB keeps high byte", {0105000}, 0177777, 0, kN | kC, 0177400, 0, kZ},
                      CCCase{"INCB 0177", {0105200}, 0177, 0, 0, 0200, 0, kN | kV},
                      CCCase{"COMB", {0105100}, 0177400, 0, 0, 0177777, 0, kN | kC},
                      CCCase{"TST negative", {005700}, 0100000, 0, kV | kC, 0100000, 0, kN},
                      CCCase{"BIC", {040100}, 0177777, 0177700, kC, 077, 0177700, kC},
                      CCCase{"BIS", {050100}, 1, 0100000, 0, 0100001, 0100000, kN},
                      CCCase{"CMPB unsigned", {0120001}, 1, 0377, 0, 1, 0377, kC},
                      // N and Z both set, as only the condition-code operations and the
                      // PSW loads leave them
                      CCCase{"NOP keeps all four", {0240}, 0, 0, kN | kZ | kV | kC, 0, 0, kN | kZ | kV | kC},
                      CCCase{"CLN keeps Z", {0250}, 0, 0, kN | kZ | kV | kC, 0, 0, kZ | kV | kC},
                      CCCase{"CLZ keeps N", {0244}, 0, 0, kN | kZ, 0, 0, kN},
                      CCCase{"SEN beside Z", {0270}, 0, 0, kZ, 0, 0, kN | kZ},
                      CCCase{"SCC", {0277}, 0, 0, 0, 0, 0, kN | kZ | kV | kC},
                      CCCase{"SXT with N and Z", {006700}, 5, 0, kN | kZ, 0177777, 0, kN},
                      CCCase{"MFPS R0 with N and Z", {0106700}, 0, 0, kN | kZ, 014, 0, 0}));

// With V and C clear, N alone satisfies BLT and Z alone satisfies BLOS, so each branch must test
// its own flags and not take one as the opposite of the other.
TEST_F(VM1Test, BranchesSeeNAndZSetTogether)
{
    const struct {
        const char* name;
        uint16_t opcode;  // branch to .+4
        bool taken;
    } cases[] = {{"BEQ", 001401, true},   {"BNE", 001001, false}, {"BMI", 0100401, true}, {"BPL", 0100001, false},
                 {"BLE", 003401, true},   {"BGT", 003001, false}, {"BLT", 002401, true},  {"BGE", 002001, false},
                 {"BLOS", 0101401, true}, {"BHI", 0101001, false}};
    for (const auto& c : cases) {
        cpu_.SetR(7, 02000);
        cpu_.SetPSW(kN | kZ);
        Load(02000, {c.opcode});
        Step();
        // The offset field is 1 word, counted from the address after the branch: 02002 + 2 =
        // 02004.
        EXPECT_EQ(cpu_.PC(), c.taken ? 02004 : 02002) << c.name;
    }
}

TEST_F(VM1Test, MtpsKeepsTClearWithoutPendingTraceTrap)
{
    Load(02000, {0106427, 0377});  // MTPS #377
    Step();
    // 0377 without the T bit (020) is 0357.
    EXPECT_EQ(cpu_.PSW(), 0357);
}

TEST_F(VM1Test, MtpsKeepsHighByte)
{
    cpu_.SetPSW(04000);
    Load(02000, {0106427, 020});  // MTPS #020
    Step();
    // The operand 020 is just the T bit, which MTPS does not load, so the low byte ends as 0 and
    // the high byte stays 04000.
    EXPECT_EQ(cpu_.PSW(), 04000);
}

TEST_F(VM1Test, CycleCounts)
{
    Load(02000, {010001});  // MOV R0,R1
    EXPECT_EQ(Step(), 8u);
    // The first instruction was one word long, so PC now stands at 02002 and the next one has to
    // be loaded there.
    Load(02002, {012701, 1});  // MOV #1,R1
    EXPECT_EQ(Step(), 18u);
    EXPECT_EQ(cpu_.R(1), 1);
}

// JMP and JSR add their own per-mode cycles, not the single-operand mode
// column; their index and deferred words cost 7 each (no latency here).
TEST_F(VM1Test, JumpCyclesUseTheirOwnModeCosts)
{
    struct Case {
        const char* name;
        std::vector<uint16_t> code;
        // The terms are 8 for the fetch, 8 for JMP or 10 for JSR, then the mode's cost. The 6 that
        // ends each JSR sum comes on top of the static cost, which the cost table gives as 8 + 10
        // + 2 = 20 for JSR R5 in mode 1.
        uint64_t cycles;
        // The autodecrement row lands on 02776 because R1 is lowered from 03000 before it is used.
        // In the PC-relative row the offset counts from the word after it: 02004 + 0774 = 03000.
        uint16_t pc;
    } cases[] = {
        {"JMP (R1)", {0111}, 8 + 8 + 2, 03000},
        {"JMP (R1)+", {0121}, 8 + 8 + 4, 03000},
        {"JMP @#3000", {0137, 03000}, 8 + 8 + 7, 03000},
        {"JMP 3000 (PC-relative)", {0167, 0774}, 8 + 8 + 7, 03000},
        {"JSR PC,(R1)", {04711}, 8 + 10 + 2 + 6, 03000},
        {"JSR PC,-(R1)", {04741}, 8 + 10 + 3 + 6, 02776},
        {"JSR PC,@#3000", {04737, 03000}, 8 + 10 + 7 + 6, 03000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cpu_.SetR(7, 02000);
        // (R1)+ and -(R1) change R1 and JSR lowers SP, so each case needs them set again.
        cpu_.SetR(1, 03000);
        cpu_.SetR(6, 01000);
        uint16_t a = 02000;
        for (uint16_t w : c.code)
            Load(a, {w}), a += 2;
        EXPECT_EQ(Step(), c.cycles);
        EXPECT_EQ(cpu_.PC(), c.pc);
    }
}

TEST_F(VM1Test, SobFromSlowRamCosts21)
{
    for (uint32_t a = 0; a < 0160000; ++a)
        bus_.tables.SetLatencyNs(a, 1000);
    bus_.tables.ConvertLatencies(5000);
    cpu_.SetR(2, 2);
    Load(02000, {077201});  // SOB R2,.
    // SOB costs 16 in the cost table; the other 5 cycles come from the latency given to the RAM
    // above.
    EXPECT_EQ(Step(), 21u);
    EXPECT_EQ(cpu_.R(2), 1);
    // R2 went from 2 to 1, which is not zero, so SOB branches back to itself.
    EXPECT_EQ(cpu_.PC(), 02000);
}

TEST_F(VM1Test, WordAccessToOddAddressUsesEvenAddress)
{
    Load(03000, {01234});
    cpu_.SetR(0, 03001);
    Load(02000, {011001});  // MOV (R0),R1
    Step();
    EXPECT_EQ(cpu_.R(1), 01234);
    // An odd word address must not be reported either; the access simply drops bit 0.
    EXPECT_TRUE(debugOut_.empty());
}

TEST_F(VM1Test, ByteAutoIncrementOfSPStepsByTwo)
{
    cpu_.SetR(6, 01000);
    cpu_.SetR(2, 03000);
    Load(02000, {0112600, 0112201});  // MOVB (SP)+,R0 ; MOVB (R2)+,R1
    // SP moves by 2 even for a byte, which keeps the stack on word addresses, while R2 moves by 1
    // and becomes odd.
    Step(2);
    EXPECT_EQ(cpu_.R(6), 01002);
    EXPECT_EQ(cpu_.R(2) & 1, 1);
}

TEST_F(VM1Test, JsrRtsAndMark)
{
    // JSR PC,@#3000 ; at 3000: RTS PC
    Load(02000, {004737, 03000});
    Load(03000, {000207});
    Step();
    EXPECT_EQ(cpu_.PC(), 03000);
    EXPECT_EQ(cpu_.R(6), 0776);
    // The saved return address is the one after the two-word JSR.
    EXPECT_EQ(Word(0776), 02004);
    Step();
    EXPECT_EQ(cpu_.PC(), 02004);
    EXPECT_EQ(cpu_.R(6), 01000);
}

TEST_F(VM1Test, MarkInHandbookCallingSequence)
{
    // Caller: MOV R5,-(SP); MOV #11,-(SP); MOV #22,-(SP); MOV #MARK 2,-(SP); MOV SP,R5; JSR PC,SUB
    // SUB: RTS R5 -> executes the MARK on the stack, which returns to the caller with R5 restored.
    cpu_.SetR(5, 0123456);
    // The pushes put R5 at 0776, 011 at 0774, 022 at 0772 and the MARK word at 0770, whose address
    // goes to R5. JSR then saves 02024 at 0766 and jumps to 02024 + 0754 = 03000. RTS R5 takes PC
    // = 0770 from R5 and pops 02024 into R5, leaving SP at 0770 as well.
    Load(02000, {010546, 012746, 011, 012746, 022, 012746, 006402, 010605, 004767, 0754});  // SUB at 03000
    Load(03000, {000205});
    Step(7);                              // through RTS R5
    EXPECT_EQ(cpu_.PC(), cpu_.R(6) + 0);  // PC points at the MARK word on the stack
    // MARK 2 skips two arguments: SP becomes 0772 + 2 * 2 = 0776, PC takes 02024 from R5, and the
    // old R5 is popped from 0776, which brings SP back to 01000.
    Step();                               // MARK 2
    EXPECT_EQ(cpu_.PC(), 02024);
    EXPECT_EQ(cpu_.R(5), 0123456);
    EXPECT_EQ(cpu_.R(6), 01000);
}

TEST_F(VM1Test, BranchesAndSob)
{
    cpu_.SetR(3, 3);
    Load(02000, {077301, 0});  // SOB R3,. ; HALT
    // R3 runs 3, 2, 1, 0. The third SOB falls through, so the run stops at 02002 before the HALT
    // there is executed.
    Step(3);
    EXPECT_EQ(cpu_.R(3), 0);
    EXPECT_EQ(cpu_.PC(), 02002);
    cpu_.SetPSW(kZ);
    // Replaces the HALT that PC now points at; the target is 02004 + 2 = 02006.
    Load(02002, {001401});  // BEQ .+4
    Step();
    EXPECT_EQ(cpu_.PC(), 02006);
}

TEST_F(VM1Test, SliceOfOneRunsOneInstruction)
{
    Load(02000, {005200, 005200, 005200});
    cpu_.ExecuteInstructions(1);
    EXPECT_EQ(cpu_.R(0), 1);
    EXPECT_EQ(cpu_.GetInstructionCount(), 1u);
}

TEST_F(VM1Test, ClrOfDeviceRegisterCallbackOrder)
{
    RecordingDevice dev;
    bus_.Map(dev, 0177560, 2);
    Load(02000, {005037, 0177560});  // CLR @#177560
    Step();
    // CLR reads its destination before writing it, and both Before callbacks come ahead of both
    // After callbacks. A device that reacts to a read therefore sees the write announced first.
    std::vector<std::string> want = {"BeforeRead 2 177560", "BeforeWrite 2 177560", "AfterRead 2 177560",
                                     "AfterWrite 2 177560"};
    EXPECT_EQ(dev.log, want);
    EXPECT_EQ(Word(0177560), 0);
}

TEST_F(VM1Test, OnlyTheLastOfTwoAnnouncedWritesGetsAfterWrite)
{
    RecordingDevice dev;
    bus_.Map(dev, 0177560, 4);
    // Pointing SP just above the device makes the two pushes of the trap land on its registers.
    cpu_.SetR(6, 0177564);
    // The IOT vector: the new PC at 020 and the new PSW at 022.
    Load(020, {03000, 0});
    Load(02000, {000004});  // IOT pushes PSW to 177562 and PC to 177560
    Step();
    std::vector<std::string> want = {"BeforeWrite 2 177562", "BeforeWrite 2 177560", "AfterWrite 2 177560"};
    EXPECT_EQ(dev.log, want);
    EXPECT_EQ(cpu_.PC(), 03000);
}

TEST_F(VM1Test, ByteRegisterOddByteIsBusErrorWithoutCallback)
{
    RecordingDevice dev;
    bus_.Map(dev, 0177560, 1, 1);  // a read-only byte register: its odd byte is not there
    // The bus error vector, so that the failing access ends at a known address.
    Load(04, {04000, 0});
    Load(02000, {0113700, 0177560, 0113700, 0177561});  // MOVB @#177560,R0; MOVB @#177561,R0
    Step();
    EXPECT_EQ(dev.log, (std::vector<std::string>{"BeforeRead 1 177560", "AfterRead 1 177560"}));
    EXPECT_EQ(cpu_.PC(), 02004);
    // Cleared so that the next check sees the odd-byte access alone.
    dev.log.clear();
    Step();
    EXPECT_TRUE(dev.log.empty()) << "the register's callback hears nothing of its odd byte";
    // The trap is taken within the same step, so PC is already at the handler and not after the
    // MOVB.
    EXPECT_EQ(cpu_.PC(), 04000);
}

}  // namespace

// A limit asked between two slices (by the bus trimming towards an event) shortens the next one,
// and only that one.
TEST_F(VM1Test, LimitAskedBetweenSlicesShortensTheNextSliceOnly)
{
    // 64 instructions, more than the 50 that the two slices ask for, so the run stays inside the
    // INCs even if the limit has no effect.
    for (uint16_t a = 02000; a < 02200; a += 2)
        Load(a, {005200});  // INC R0
    cpu_.SetR(0, 0);
    cpu_.LimitRun(3);
    cpu_.ExecuteInstructions(40);
    EXPECT_EQ(cpu_.R(0), 3);
    cpu_.ExecuteInstructions(10);
    // 3 from the shortened slice plus the full 10 of the second one; a limit that stayed in force
    // would give 6.
    EXPECT_EQ(cpu_.R(0), 13);
}
