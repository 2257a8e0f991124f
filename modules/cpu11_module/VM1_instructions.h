// The 1801VM1's instruction list: the one place where an opcode range, its mnemonic, its operands, its
// cost class, its extra cycles, its vector and its operation are written. The processor's handlers take
// their cost and vector from their entry; the dispatch table and the disassembler are generated from it.
#pragma once

#include <cstdint>
#include <span>

class VM1_CPU_Class;

// Runs the instruction (opcode, the PC after the opcode, the fetch's latency in cycles).
using VM1_Handler = void (*)(VM1_CPU_Class&, uint16_t, uint16_t, uint32_t);

// What follows the mnemonic in the trace, and which handler of the entry's set runs.
enum class VM1_Operands : uint8_t {
    Alone,              // HALT, WAIT, RESET: the mnemonic ends the line
    ReturnFrame,        // RTI, RTT: where the new PC and PSW come from
    TrapFrame,          // BPT, IOT: the pushes and the vector
    RestoreFrame,       // START, STEP: the HALT-mode save area
    Reserved,           // "Strange Opcode"
    SetPriority,        // SPL: not supported (a reserved instruction)
    ConditionCode,      // a named condition-code operation
    ConditionBits,      // BIC_PSW and BIS_PSW with the four bits
    Jump,               // JMP dst
    Return,             // RTS R (RETURN for the PC)
    Branch,             // the target address
    Call,               // JSR R,dst (CALL dst for the PC)
    Single,             // dst, word
    SingleByte,         // dst, byte
    Mark,               // the count
    SignExtend,         // SXT dst, no comment
    Double,             // src,dst, words
    DoubleByte,         // src,dst, bytes
    MoveByte,           // MOVB src,dst
    Xor,                // XOR R,dst
    SubtractOneBranch,  // SOB R,target
    EmulatorTrap,       // EMT with its octal code
    Trap,               // TRAP with its decimal code
    MoveToPSW,          // MTPS src
    MoveFromPSW,        // MFPS dst
};

// The cycle model's classes: which operand columns and access costs an instruction adds to its fetch
// and extra cycles.
enum class VM1_CostClass : uint8_t {
    Fixed,             // no operand
    SingleModify,      // single-operand read-modify-write
    SingleRead,        // TST, TSTB
    Move,              // MOV, MOVB
    Compare,           // CMP, BIT and byte forms
    DoubleModify,      // BIC, BIS, ADD, SUB and byte forms
    Jump,              // JMP
    JumpToSubroutine,  // JSR
    MoveToPSW,         // MTPS
    Xor,               // XOR
};

// A handler of an entry's set and the static cost it counts itself, fixed by its operand forms
// (kCostOfOpcode: the one the dispatch table gives the opcode).
struct VM1_Form {
    static constexpr uint32_t kCostOfOpcode = ~uint32_t(0);
    VM1_Handler handler;
    uint32_t cost;
};

struct VM1_Instruction {
    uint16_t mask;
    uint16_t match;  // an opcode belongs to the first entry with (opcode & mask) == match
    const char* mnemonic;
    VM1_Operands operands;
    VM1_CostClass cost;
    uint16_t extraCycles;
    uint16_t vector;  // of the trap instructions
    // By the operands' forms (the modes, and the PC's own forms) for one or two operands, else one.
    const VM1_Form* forms;
};

std::span<const VM1_Instruction> VM1_InstructionList();
// The entry of an instruction word (a 64K index built once from the list).
const VM1_Instruction& VM1_InstructionOf(uint16_t opcode);
// The static part of an instruction's cost: fetch, operand modes, access costs and extra cycles.
uint32_t VM1_StaticCycles(uint16_t opcode);
