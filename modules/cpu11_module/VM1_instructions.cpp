// The 1801VM1's instruction list, the index of every opcode to its entry, and the dispatch table
// generated from them.
#include <cstddef>
#include <iterator>

#include "modules/cpu11_module/VM1_CPU_handlers.h"

namespace {

using namespace vm1_alu;
using namespace vm1_sets;
using F = VM1_Operands;
using K = VM1_CostClass;
using W = uint16_t;
using B = uint8_t;

// Every handler of a set counts the static cost its entry gives the opcodes it runs.
template <size_t N>
constexpr bool FormsCostTheirOpcodes(VM1_Operands operands, VM1_RowFacts facts, const std::array<VM1_Form, N>& forms)
{
    // Two formed operands fill 12 opcode bits, a mode and a register each, so 4096 combinations
    // are tried; otherwise the low six bits give 64. The bits above them stay 0 in these trial
    // values.
    const uint32_t operandFields = X::FormedOperands(operands) == 2 ? 010000 : 0100;
    for (uint32_t op = 0; op < operandFields; ++op) {
        // Opcodes can share a handler, so its one stored cost has to hold for each of them.
        const uint32_t cost = forms[size_t(X::HandlerIndex(operands, uint16_t(op)))].cost;
        // Forms marked kCostOfOpcode are passed over. For the others the source mode is bits 11-9
        // and the destination mode bits 5-3: 01203 means source mode 1 with register 2 and
        // destination mode 0 with register 3.
        if (cost != VM1_Form::kCostOfOpcode &&
            cost != vm1_cycles::StaticCost(facts.cost, facts.extraCycles, (op >> 9) & 7, (op >> 3) & 7))
            return false;
    }
    return true;
}

// An entry: its facts written once, its handler set built from them.
template <VM1_Operands Operands, class Set, VM1_CostClass Cost = K::Fixed, uint16_t ExtraCycles = 0,
          uint16_t Vector = 0>
constexpr VM1_Instruction Row(uint16_t mask, uint16_t match, const char* mnemonic)
{
    // Made from template arguments, so it is a constant that can select kForms and take part in
    // the static asserts; function parameters such as mask could not.
    constexpr VM1_RowFacts kFacts{Cost, ExtraCycles, Vector};
    // Refers to a static member of the set, so the pointer stored in the entry stays valid for the
    // life of the program.
    constexpr const auto& kForms = Set::template kForms<kFacts>;
    // Prepare indexes the array by HandlerIndex without a bounds test; a set of the wrong size
    // stops the build here.
    static_assert(kForms.size() == size_t(X::HandlerCount(Operands)), "one handler per form of the operands");
    // A changed cost class or cycle count that the handlers do not follow fails to compile.
    static_assert(FormsCostTheirOpcodes(Operands, kFacts, kForms), "a handler counts its entry's cost");
    return {mask, match, mnemonic, Operands, Cost, ExtraCycles, Vector, kForms.data()};
}

// In order: an opcode takes the first entry it matches, so exceptions stand before their ranges.
constexpr VM1_Instruction kInstructions[] = {
    Row<F::Alone, Leave<X::HALT>>(0177777, 0000000, "HALT"),
    Row<F::Alone, Leave<X::WAIT>>(0177777, 0000001, "WAIT"),
    Row<F::ReturnFrame, Leave<X::RTI>, K::Fixed, 5>(0177777, 0000002, "RTI"),
    Row<F::TrapFrame, Trap, K::Fixed, 16, 014>(0177777, 0000003, "BPT"),
    Row<F::TrapFrame, Trap, K::Fixed, 16, 020>(0177777, 0000004, "IOT"),
    Row<F::Alone, Leave<X::RESET>, K::Fixed, 720>(0177777, 0000005, "RESET"),
    Row<F::ReturnFrame, Leave<X::RTT>, K::Fixed, 5>(0177777, 0000006, "RTT"),
    Row<F::RestoreFrame, Leave<X::START>>(0177774, 0000010, "START"),
    Row<F::Reserved, Leave<X::Reserved>>(0177777, 0000017, ""),
    Row<F::RestoreFrame, Leave<X::STEP>>(0177774, 0000014, "STEP"),
    Row<F::Jump, Jump, K::Jump, 8>(0177700, 0000100, "JMP"),
    Row<F::Return, Chain<X::RTS>, K::Fixed, 8>(0177770, 0000200, "RTS"),
    Row<F::SetPriority, Leave<X::Reserved>>(0177770, 0000230, "SPL"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000240, "NOP"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000241, "CLC"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000242, "CLV"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000244, "CLZ"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000250, "CLN"),
    Row<F::ConditionCode, Chain<X::CCClear>>(0177777, 0000257, "CCC"),
    Row<F::ConditionBits, Chain<X::CCClear>>(0177760, 0000240, "BIC_PSW"),
    Row<F::ConditionCode, Chain<X::CCSet>>(0177777, 0000261, "SEC"),
    Row<F::ConditionCode, Chain<X::CCSet>>(0177777, 0000262, "SEV"),
    Row<F::ConditionCode, Chain<X::CCSet>>(0177777, 0000264, "SEZ"),
    Row<F::ConditionCode, Chain<X::CCSet>>(0177777, 0000270, "SEN"),
    Row<F::ConditionCode, Chain<X::CCSet>>(0177777, 0000277, "SCC"),
    Row<F::ConditionBits, Chain<X::CCSet>>(0177760, 0000260, "BIS_PSW"),
    Row<F::Single, One<OpSWAB, W>, K::SingleModify>(0177700, 0000300, "SWAB"),
    Row<F::Branch, Chain<X::Branch<1>>, K::Fixed, 3>(0177400, 0000400, "BR"),
    Row<F::Branch, Chain<X::Branch<2>>, K::Fixed, 3>(0177400, 0001000, "BNE"),
    Row<F::Branch, Chain<X::Branch<3>>, K::Fixed, 3>(0177400, 0001400, "BEQ"),
    Row<F::Branch, Chain<X::Branch<4>>, K::Fixed, 3>(0177400, 0002000, "BGE"),
    Row<F::Branch, Chain<X::Branch<5>>, K::Fixed, 3>(0177400, 0002400, "BLT"),
    Row<F::Branch, Chain<X::Branch<6>>, K::Fixed, 3>(0177400, 0003000, "BGT"),
    Row<F::Branch, Chain<X::Branch<7>>, K::Fixed, 3>(0177400, 0003400, "BLE"),
    Row<F::Call, Call, K::JumpToSubroutine, 10>(0177000, 0004000, "JSR"),
    Row<F::Single, One<OpCLR<W>, W>, K::SingleModify>(0177700, 0005000, "CLR"),
    Row<F::Single, One<OpCOM<W>, W>, K::SingleModify>(0177700, 0005100, "COM"),
    Row<F::Single, One<OpINC<W>, W>, K::SingleModify>(0177700, 0005200, "INC"),
    Row<F::Single, One<OpDEC<W>, W>, K::SingleModify>(0177700, 0005300, "DEC"),
    Row<F::Single, One<OpNEG<W>, W>, K::SingleModify>(0177700, 0005400, "NEG"),
    Row<F::Single, One<OpADC<W>, W>, K::SingleModify>(0177700, 0005500, "ADC"),
    Row<F::Single, One<OpSBC<W>, W>, K::SingleModify>(0177700, 0005600, "SBC"),
    Row<F::Single, One<OpTST<W>, W>, K::SingleRead>(0177700, 0005700, "TST"),
    Row<F::Single, One<OpROR<W>, W>, K::SingleModify>(0177700, 0006000, "ROR"),
    Row<F::Single, One<OpROL<W>, W>, K::SingleModify>(0177700, 0006100, "ROL"),
    Row<F::Single, One<OpASR<W>, W>, K::SingleModify>(0177700, 0006200, "ASR"),
    Row<F::Single, One<OpASL<W>, W>, K::SingleModify>(0177700, 0006300, "ASL"),
    Row<F::Mark, Chain<X::MARK>, K::Fixed, 8>(0177700, 0006400, "MARK"),
    Row<F::SignExtend, One<OpSXT, W>, K::SingleModify>(0177700, 0006700, "SXT"),
    Row<F::Double, Two<OpMOV<W>, W>, K::Move>(0170000, 0010000, "MOV"),
    Row<F::Double, Two<OpCMP<W>, W>, K::Compare>(0170000, 0020000, "CMP"),
    Row<F::Double, Two<OpBIT<W>, W>, K::Compare>(0170000, 0030000, "BIT"),
    Row<F::Double, Two<OpBIC<W>, W>, K::DoubleModify>(0170000, 0040000, "BIC"),
    Row<F::Double, Two<OpBIS<W>, W>, K::DoubleModify>(0170000, 0050000, "BIS"),
    Row<F::Double, Two<OpADD, W>, K::DoubleModify>(0170000, 0060000, "ADD"),
    Row<F::Xor, Xor, K::Xor>(0177000, 0074000, "XOR"),
    Row<F::SubtractOneBranch, Chain<X::SOB>, K::Fixed, 8>(0177000, 0077000, "SOB"),
    Row<F::Branch, Chain<X::Branch<8>>, K::Fixed, 3>(0177400, 0100000, "BPL"),
    Row<F::Branch, Chain<X::Branch<9>>, K::Fixed, 3>(0177400, 0100400, "BMI"),
    Row<F::Branch, Chain<X::Branch<10>>, K::Fixed, 3>(0177400, 0101000, "BHI"),
    Row<F::Branch, Chain<X::Branch<11>>, K::Fixed, 3>(0177400, 0101400, "BLOS"),
    Row<F::Branch, Chain<X::Branch<12>>, K::Fixed, 3>(0177400, 0102000, "BVC"),
    Row<F::Branch, Chain<X::Branch<13>>, K::Fixed, 3>(0177400, 0102400, "BVS"),
    Row<F::Branch, Chain<X::Branch<14>>, K::Fixed, 3>(0177400, 0103000, "BCC"),
    Row<F::Branch, Chain<X::Branch<15>>, K::Fixed, 3>(0177400, 0103400, "BCS"),
    Row<F::EmulatorTrap, Trap, K::Fixed, 16, 030>(0177400, 0104000, "EMT"),
    Row<F::Trap, Trap, K::Fixed, 16, 034>(0177400, 0104400, "TRAP"),
    Row<F::SingleByte, One<OpCLR<B>, B>, K::SingleModify>(0177700, 0105000, "CLRB"),
    Row<F::SingleByte, One<OpCOM<B>, B>, K::SingleModify>(0177700, 0105100, "COMB"),
    Row<F::SingleByte, One<OpINC<B>, B>, K::SingleModify>(0177700, 0105200, "INCB"),
    Row<F::SingleByte, One<OpDEC<B>, B>, K::SingleModify>(0177700, 0105300, "DECB"),
    Row<F::SingleByte, One<OpNEG<B>, B>, K::SingleModify>(0177700, 0105400, "NEGB"),
    Row<F::SingleByte, One<OpADC<B>, B>, K::SingleModify>(0177700, 0105500, "ADCB"),
    Row<F::SingleByte, One<OpSBC<B>, B>, K::SingleModify>(0177700, 0105600, "SBCB"),
    Row<F::SingleByte, One<OpTST<B>, B>, K::SingleRead>(0177700, 0105700, "TSTB"),
    Row<F::SingleByte, One<OpROR<B>, B>, K::SingleModify>(0177700, 0106000, "RORB"),
    Row<F::SingleByte, One<OpROL<B>, B>, K::SingleModify>(0177700, 0106100, "ROLB"),
    Row<F::SingleByte, One<OpASR<B>, B>, K::SingleModify>(0177700, 0106200, "ASRB"),
    Row<F::SingleByte, One<OpASL<B>, B>, K::SingleModify>(0177700, 0106300, "ASLB"),
    Row<F::MoveToPSW, Leave<X::MTPS>, K::MoveToPSW>(0177700, 0106400, "MTPS"),
    Row<F::MoveFromPSW, Chain<X::MFPS>, K::SingleModify>(0177700, 0106700, "MFPS"),
    Row<F::MoveByte, Two<OpMOV<B>, B>, K::Move>(0170000, 0110000, "MOVB"),
    Row<F::DoubleByte, Two<OpCMP<B>, B>, K::Compare>(0170000, 0120000, "CMPB"),
    Row<F::DoubleByte, Two<OpBIT<B>, B>, K::Compare>(0170000, 0130000, "BITB"),
    Row<F::DoubleByte, Two<OpBIC<B>, B>, K::DoubleModify>(0170000, 0140000, "BICB"),
    Row<F::DoubleByte, Two<OpBIS<B>, B>, K::DoubleModify>(0170000, 0150000, "BISB"),
    Row<F::Double, Two<OpSUB, W>, K::DoubleModify>(0170000, 0160000, "SUB"),
    Row<F::Reserved, Leave<X::Reserved>>(0000000, 0000000, ""),
};
// Index narrows entry numbers to uint8_t; in a longer list they would be cut to eight bits and
// lead opcodes to wrong entries.
static_assert(std::size(kInstructions) < 256, "entries are indexed by a byte");

// Maps each of the 65536 opcodes to its entry number, so a lookup is one array read and not a
// search through the masks.
struct Index {
    // Has no initialiser: the last entry, with mask 0 and match 0, is written first and covers all
    // 65536 places.
    uint8_t entry[65536];
    Index()
    {
        // From the last entry to the first, so that each opcode ends at the first entry it matches.
        for (size_t i = std::size(kInstructions); i-- > 0;) {
            const VM1_Instruction& in = kInstructions[i];
            // The bits the entry leaves open. JMP has the mask 0177700, so 077 is free and it
            // covers 000100 to 000177.
            const uint32_t free = ~uint32_t(in.mask) & 0177777;
            // Steps through every subset of the free bits from the largest down: subtracting 1
            // borrows through the fixed bits, and the mask clears them again. For START free is 3,
            // so x runs 3, 2, 1, 0 and fills 000013 down to 000010.
            for (uint32_t x = free;; x = (x - 1) & free) {
                // A later write replaces an earlier one. 000017 first goes to STEP, which covers
                // 000014 to 000017, then to the reserved entry that stands before it; 000240
                // passes from BIC_PSW to NOP in the same way.
                entry[in.match | x] = uint8_t(i);
                // Tested after the store and not in the loop head, because 0 is itself a value to
                // store and 0 - 1 would wrap, giving free again and an endless loop.
                if (x == 0)
                    break;
            }
        }
    }
};

const Index& TheIndex()
{
    // Built on the first call; the language makes concurrent first calls wait. It can also be used
    // during static initialisation, since kInstructions is a compile-time constant.
    static const Index index;
    return index;
}

}  // namespace

// The list in matching order, with the catch-all last. A caller that searches it by mask and match
// must take the first hit. The span refers to static data and owns nothing.
std::span<const VM1_Instruction> VM1_InstructionList()
{
    return kInstructions;
}

// Defined for every opcode, since the catch-all takes what no other entry matches; such an opcode
// comes back with the Reserved kind and an empty mnemonic. The reference stays valid for the life
// of the program.
const VM1_Instruction& VM1_InstructionOf(uint16_t opcode)
{
    return kInstructions[TheIndex().entry[opcode]];
}

uint32_t VM1_StaticCycles(uint16_t opcode)
{
    const VM1_Instruction& in = VM1_InstructionOf(opcode);
    // Both mode fields are cut out even where those bits belong to the opcode itself, as in a
    // branch. MOV (R1)+, R2 is 012102, which gives source mode 2 and destination mode 0.
    return vm1_cycles::StaticCost(in.cost, in.extraCycles, (opcode >> 9) & 7, (opcode >> 3) & 7);
}

// Indexed by the full opcode. Static storage starts at zero, so Prepare has to run before a
// handler is called through it.
VM1_Handler vm1_dispatch::gHandlers[65536];
// RESET alone has 720 extra cycles, more than a byte holds.
uint16_t vm1_dispatch::gCosts[65536];

// Flattens the entry lookup, the choice of form and the cost into two arrays, so both can be had
// from the opcode with one read each.
void vm1_dispatch::Prepare()
{
    // The initialiser of a local static runs once: the first call fills both tables, later calls
    // leave them alone, and a call from another thread meanwhile waits until they are full.
    static const bool prepared = [] {
        // The counter is wider than an opcode, as a uint16_t would wrap from 65535 to 0 and never
        // end the loop.
        for (uint32_t op = 0; op < 65536; ++op) {
            const VM1_Instruction& in = VM1_InstructionOf(uint16_t(op));
            // The operand kind decides how the opcode's bits map to a place in the entry's handler
            // set, whose size Row has checked against that kind.
            gHandlers[op] = in.forms[X::HandlerIndex(in.operands, uint16_t(op))].handler;
            gCosts[op] = uint16_t(VM1_StaticCycles(uint16_t(op)));
        }
        return true;
    }();
    (void)prepared;
}
