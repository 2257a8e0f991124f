// The static cycles of every cost class in every addressing mode, as the cycle model gives them (fetch 8,
// operand mode columns, access costs, 7 per index or deferred word, extra cycles), read from the table.
#include <gtest/gtest.h>

#include "modules/cpu11_module/VM1_instructions.h"

namespace {

struct CostRow {
    const char* name;
    uint16_t opcode;  // destination field 0; the row runs it through the eight destination modes (register 1)
    VM1_CostClass cost;
    // Indexed by the destination mode itself, so cycles[0] is register mode and cycles[7] is the
    // indexed deferred one.
    uint32_t cycles[8];
};

using K = VM1_CostClass;

// A memory source does not add a fixed amount across a row, so each of these rows needs its own
// eight numbers. MOV (R2) costs 10 more than MOV R2 in mode 0 (18 against 8), but 3 more in mode 1
// (28 against 25).
const CostRow kRows[] = {
    {"CLR dst", 0005000, K::SingleModify, {8, 23, 23, 30, 24, 31, 30, 37}},
    {"ASLB dst", 0106300, K::SingleModify, {8, 23, 23, 30, 24, 31, 30, 37}},
    {"MFPS dst", 0106700, K::SingleModify, {8, 23, 23, 30, 24, 31, 30, 37}},
    {"TST dst", 0005700, K::SingleRead, {8, 17, 17, 24, 18, 25, 24, 31}},
    {"MOV R2,dst", 0010200, K::Move, {8, 25, 29, 31, 29, 32, 31, 40}},
    {"MOV (R2),dst", 0011200, K::Move, {18, 28, 31, 35, 31, 36, 35, 42}},
    {"MOVB @X(R2),dst", 0117200, K::Move, {32, 43, 43, 49, 43, 50, 49, 56}},
    {"CMP R2,dst", 0020200, K::Compare, {8, 23, 23, 30, 24, 31, 30, 37}},
    {"BITB (R2)+,dst", 0132200, K::Compare, {18, 25, 25, 32, 26, 33, 32, 39}},
    {"ADD R2,dst", 0060200, K::DoubleModify, {8, 29, 29, 36, 30, 37, 36, 43}},
    {"SUB -(R2),dst", 0164200, K::DoubleModify, {19, 32, 32, 39, 33, 40, 39, 46}},
    {"JMP dst", 0000100, K::Jump, {16, 18, 20, 23, 20, 23, 23, 30}},
    {"JSR R5,dst", 0004500, K::JumpToSubroutine, {18, 20, 21, 25, 21, 25, 25, 32}},
    {"MTPS src", 0106400, K::MoveToPSW, {20, 20, 20, 28, 20, 28, 28, 35}},
    {"XOR R2,dst", 0074200, K::Xor, {8, 25, 25, 32, 26, 33, 32, 39}},
};

struct FixedRow {
    const char* name;
    uint16_t opcode;
    uint32_t cycles;
};

// Opcodes here are complete and run as they stand, since their low bits are not a destination
// field: 0077102 holds a register and an offset. Unassigned codes such as 0000007 are listed too,
// because the table must give a class and a cost for every 16-bit word.
const FixedRow kFixed[] = {
    {"HALT", 0000000, 8},     {"WAIT", 0000001, 8},    {"RTI", 0000002, 13},     {"BPT", 0000003, 24},
    {"IOT", 0000004, 24},     {"RESET", 0000005, 728}, {"RTT", 0000006, 13},     {"START", 0000012, 8},
    {"STEP", 0000016, 8},     {"RTS R5", 0000205, 16}, {"CLC", 0000241, 8},      {"SCC", 0000277, 8},
    {"BR", 0000777, 11},      {"BCS", 0103777, 11},    {"MARK", 0006403, 16},    {"SOB", 0077102, 16},
    {"EMT", 0104017, 24},     {"TRAP", 0104400, 24},   {"reserved", 0000007, 8}, {"SPL", 0000233, 8},
    {"reserved", 0170000, 8},
};

}  // namespace

TEST(VM1_CostTable, EveryClassInEveryModeCostsWhatTheCycleModelGives)
{
    for (const CostRow& row : kRows) {
        for (uint16_t mode = 0; mode < 8; ++mode) {
            // The OR works because the row leaves the six destination bits zero. CLR in mode 2
            // becomes 0005000 | 020 | 1 = 0005021, which is CLR (R1)+ and must cost cycles[2] =
            // 23.
            const uint16_t op = uint16_t(row.opcode | (mode << 3) | 1);
            SCOPED_TRACE(::testing::Message() << row.name << " mode " << mode << " (" << std::oct << op << ")");
            EXPECT_EQ(VM1_InstructionOf(op).cost, row.cost);
            EXPECT_EQ(VM1_StaticCycles(op), row.cycles[mode]);
        }
    }
    for (const FixedRow& row : kFixed) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(VM1_InstructionOf(row.opcode).cost, K::Fixed);
        EXPECT_EQ(VM1_StaticCycles(row.opcode), row.cycles);
    }
}

TEST(VM1_CostTable, EveryOpcodeHasExactlyTheFirstEntryItMatches)
{
    const auto list = VM1_InstructionList();
    // The counter is 32 bits wide because a uint16_t would wrap from 0177777 to 0 and the loop
    // would never end.
    for (uint32_t op = 0; op < 0200000; ++op) {
        const VM1_Instruction& in = VM1_InstructionOf(uint16_t(op));
        ASSERT_EQ(op & in.mask, in.match) << std::oct << op;
        for (const VM1_Instruction& earlier : list) {
            // Entries are compared by address, so the list must share its storage with the
            // references VM1_InstructionOf returns. A copied list would never reach this break,
            // and the opcode's own entry would then fail the check below.
            if (&earlier == &in)
                break;
            ASSERT_NE(op & earlier.mask, earlier.match) << std::oct << op << " belongs to " << earlier.mnemonic;
        }
    }
}
