// The 1801VM1's cycle model: the cycles of the access steps, of the trap, interrupt and fault sequences,
// and the static cost of an instruction by its cost class and operand modes. Timing is this model's own,
// not the handbook's. Where the handbook is silent or differs:
// - JMP and JSR use their own per-mode cycles in place of the single-operand mode column; their index and
//   deferred words cost a word read each.
// - MTPS uses its own per-mode cycles in place of the source mode column.
#pragma once

#include <cstdint>

#include "modules/cpu11_module/VM1_instructions.h"

namespace vm1_cycles {

// Access steps; each adds L, the latency in cycles of its address (a read-modify-write adds 2 L).
inline constexpr uint32_t kFetch = 8;
inline constexpr uint32_t kWordRead = 7;     // index word, deferred pointer, pop, the vectors read as steps
inline constexpr uint32_t kWordWrite = 6;    // push, SEL1, the HALT save area
inline constexpr uint32_t kOperandRead = 7;  // source operand, second operand of CMP and BIT, TST
inline constexpr uint32_t kMoveWrite = 10;
inline constexpr uint32_t kModify = 13;  // read-modify-write
inline constexpr uint32_t kPush = kWordWrite;
inline constexpr uint32_t kPop = kWordRead;

// Sequences.
inline constexpr uint32_t kTrapVector = 14;       // a trap's new PC and PSW from the image, + 2 L(vector)
inline constexpr uint32_t kInterruptVector = 62;  // an interrupt's, + 2 L(vector)
inline constexpr uint32_t kFailedAccess = 64;     // a failed step, in place of its cost
inline constexpr uint32_t kFaultRetry = 16;       // a report of a bus error that failed while being reported
inline constexpr uint32_t kWaitPoll = 4;          // one look of WAIT

// Mode cycles of the source and single-operand columns, and the index or deferred words a mode reads.
inline constexpr uint32_t kSourceModeCycles[8] = {0, 2, 2, 2, 3, 3, 2, 2};
inline constexpr uint32_t kExtraReads[8] = {0, 0, 0, 1, 0, 1, 1, 2};

// The column of the second operand of CMP and BIT and of the destination of BIC, BIS, ADD and SUB.
constexpr uint32_t SecondModeCycles(int mode, bool sourceIsRegister)
{
    constexpr uint32_t kCycles[8][2] = {{1, 0}, {1, 8}, {1, 8}, {1, 8}, {2, 9}, {2, 9}, {1, 8}, {1, 8}};
    return kCycles[mode][sourceIsRegister ? 1 : 0];
}

// The MOV destination column by the source's mode: register, mode 7, other.
constexpr uint32_t MoveModeCycles(int mode, int sourceMode)
{
    constexpr uint32_t kCycles[8][3] = {{0, 1, 1},  {7, 2, 1}, {11, 2, 4}, {6, 1, 1},
                                        {11, 2, 4}, {7, 2, 2}, {6, 1, 1},  {8, 1, 1}};
    return kCycles[mode][sourceMode == 0 ? 0 : sourceMode == 7 ? 1 : 2];
}

// The static cost of an operand: its mode cycles, its index and deferred words, its access.
constexpr uint32_t OperandCost(int mode, uint32_t modeCycles, uint32_t accessCycles)
{
    return mode == 0 ? modeCycles : modeCycles + accessCycles + kWordRead * kExtraReads[mode];
}

constexpr uint32_t SourceCost(int mode)
{
    return OperandCost(mode, kSourceModeCycles[mode], kOperandRead);
}

// The static cost of an instruction of a cost class with the given source and destination modes: fetch,
// operand modes, access costs and the extra cycles; the latencies come as the accesses happen.
constexpr uint32_t StaticCost(VM1_CostClass k, uint32_t extraCycles, int sm, int dm)
{
    using K = VM1_CostClass;
    uint32_t cost = kFetch + extraCycles;
    switch (k) {
        case K::Fixed: break;
        case K::SingleModify: cost += OperandCost(dm, kSourceModeCycles[dm], kModify); break;
        case K::SingleRead: cost += SourceCost(dm); break;
        case K::Move: cost += SourceCost(sm) + OperandCost(dm, MoveModeCycles(dm, sm), kMoveWrite); break;
        case K::Compare: cost += SourceCost(sm) + OperandCost(dm, SecondModeCycles(dm, sm == 0), kOperandRead); break;
        case K::DoubleModify: cost += SourceCost(sm) + OperandCost(dm, SecondModeCycles(dm, sm == 0), kModify); break;
        case K::Jump: cost += kWordRead * kExtraReads[dm] + (dm == 1 ? 2 : (dm == 2 || dm == 4) ? 4 : 0); break;
        case K::JumpToSubroutine:
            cost += kWordRead * kExtraReads[dm] + (dm == 1 ? 2 : (dm == 2 || dm == 4) ? 3 : 0);
            break;
        case K::MoveToPSW:
            cost +=
                dm == 0 ? 12 : kOperandRead + kWordRead * kExtraReads[dm] + ((dm == 1 || dm == 2 || dm == 4) ? 5 : 6);
            break;
        case K::Xor: cost += dm == 0 ? 0 : OperandCost(dm, kSourceModeCycles[dm], kModify) + 2; break;
    }
    return cost;
}

}  // namespace vm1_cycles
