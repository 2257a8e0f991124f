// 1801VM1 instruction execution: decode table with static cycle costs,
// operand addressing, memory access steps and the instruction handlers.
//
// Cycle model: every instruction costs fetch (8) + its operands' mode cycles
// and access costs + its extra cycles; those static parts are precomputed per
// opcode. The latencies L of the addresses touched are added as the accesses
// happen, and so are the costs of stack and vector accesses of the few
// instructions that make them (push 6, pop 7, plus L).
//
// Processor rules where the handbook is silent or differs:
// - JMP and JSR use their own per-mode cycles in place of the single-operand
//   mode column; their index and deferred words cost 7 + L each.
// - MTPS uses its own per-mode cycles in place of the source mode column.
#include <array>
#include <cassert>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <utility>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/cpu11_module/VM1_instructions.h"

using Handler = VM1_Handler;

struct VM1_CPU_Class::Decoded {
    Handler handler;
    uint32_t cost;
};

using namespace vm1_access;

struct VM1_Exec {
    using C = VM1_CPU_Class;

    // --- condition codes
    static void SetCC(C& c, bool n, bool z, bool v, bool carry)
    {
        SetNZV(c, n, z, v);
        c.carry_ = carry ? C::kC : 0;
    }
    static void SetNZV(C& c, bool n, bool z, bool v)
    {
        c.nzv_ = uint8_t((n ? C::kN : 0) | (z ? C::kZ : 0) | (v ? C::kV : 0));
    }

    // --- effective address of an operand (mode 1..7); the caller handles mode 0
    static uint16_t EA(C& c, int mode, int reg, bool byte)
    {
        uint16_t* r = c.r_;
        switch (mode) {
            case 1: return r[reg];
            case 2: {
                uint16_t a = r[reg];
                r[reg] = uint16_t(a + ((byte && reg < 6) ? 1 : 2));
                return a;
            }
            case 3: {
                uint16_t a = r[reg];
                r[reg] = uint16_t(a + 2);
                return c.ReadStep<uint16_t>(a, BusErrorReadAbsent);
            }
            case 4: {
                r[reg] = uint16_t(r[reg] - ((byte && reg < 6) ? 1 : 2));
                return r[reg];
            }
            case 5: {
                r[reg] = uint16_t(r[reg] - 2);
                return c.ReadStep<uint16_t>(r[reg], BusErrorReadAbsent);
            }
            case 6: {
                uint16_t x = c.ReadStep<uint16_t>(r[7], BusErrorReadAbsent);
                r[7] = uint16_t(r[7] + 2);
                return uint16_t(x + r[reg]);
            }
            default: {
                uint16_t x = c.ReadStep<uint16_t>(r[7], BusErrorReadAbsent);
                r[7] = uint16_t(r[7] + 2);
                return c.ReadStep<uint16_t>(uint16_t(x + r[reg]), BusErrorReadAbsent);
            }
        }
    }

    static uint8_t DstByteRead(C& c, uint16_t op, BusErrorKind failKind)
    {
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0)
            return uint8_t(c.r_[reg]);
        return uint8_t(c.ReadStep<uint8_t>(EA(c, mode, reg, true), failKind));
    }

    // --- operands of the handler sets
    // The PC runs through a chain of handlers in a host register (the register file keeps its copy
    // up to date, for everything else): each handler gets the PC after its opcode and gives the PC
    // after itself. The handler sets have a form per operand: the modes 0..7 with R0..R6 (modes 6
    // and 7 with R7 as well), and the PC's own forms.
    static constexpr int kImmediate = 8;  // (PC)+
    static constexpr int kAbsolute = 9;   // @(PC)+
    static constexpr int kOtherPC = 10;   // R7 in modes 0, 1, 4, 5: through the register file
    static constexpr int kForms = 11;
    static constexpr int FormOf(int mode, int reg)
    {
        if (reg != 7 || mode == 6 || mode == 7)
            return mode;
        return mode == 2 ? kImmediate : mode == 3 ? kAbsolute : kOtherPC;
    }

    // Effective address of an operand of form F (1..9); pc is the running PC.
    template <int F>
    static uint16_t EAf(C& c, int reg, bool byte, uint16_t& pc)
    {
        uint16_t* r = c.r_;
        if constexpr (F == 1) {
            return r[reg];
        } else if constexpr (F == 2) {
            uint16_t a = r[reg];
            r[reg] = uint16_t(a + ((byte && reg < 6) ? 1 : 2));
            return a;
        } else if constexpr (F == 3) {
            uint16_t a = r[reg];
            r[reg] = uint16_t(a + 2);
            return c.ReadStep<uint16_t>(a, BusErrorReadAbsent);
        } else if constexpr (F == 4) {
            r[reg] = uint16_t(r[reg] - ((byte && reg < 6) ? 1 : 2));
            return r[reg];
        } else if constexpr (F == 5) {
            r[reg] = uint16_t(r[reg] - 2);
            return c.ReadStep<uint16_t>(r[reg], BusErrorReadAbsent);
        } else if constexpr (F == 6 || F == 7) {
            uint16_t x = c.ReadStep<uint16_t>(pc, BusErrorReadAbsent);
            pc = uint16_t(pc + 2);
            r[7] = pc;
            uint16_t a = uint16_t(x + (reg == 7 ? pc : r[reg]));
            if constexpr (F == 6)
                return a;
            else
                return c.ReadStep<uint16_t>(a, BusErrorReadAbsent);
        } else if constexpr (F == kImmediate) {
            uint16_t a = pc;
            pc = uint16_t(pc + 2);
            r[7] = pc;
            return a;
        } else {
            static_assert(F == kAbsolute);
            uint16_t a = c.ReadStep<uint16_t>(pc, BusErrorReadAbsent);
            pc = uint16_t(pc + 2);
            r[7] = pc;
            return a;
        }
    }
    // Effective address of a memory operand of form F (not 0); for kOtherPC the mode comes from the opcode.
    template <int F>
    static uint16_t Address(C& c, int mode, int reg, bool byte, uint16_t& pc)
    {
        if constexpr (F == kOtherPC) {
            uint16_t a = EA(c, mode, 7, byte);
            pc = c.r_[7];
            return a;
        } else {
            return EAf<F>(c, reg, byte, pc);
        }
    }
    // Reads an operand of form F (words: T = uint16_t, bytes: uint8_t).
    template <class T, int F>
    static T Operand(C& c, int mode, int reg, uint16_t& pc, BusErrorKind failKind)
    {
        if constexpr (F == 0) {
            return T(c.r_[reg]);
        } else {
            if (F == kOtherPC && mode == 0)
                return T(c.r_[7]);
            return c.ReadStep<T>(Address<F>(c, mode, reg, sizeof(T) == 1, pc), failKind);
        }
    }
    // Whether a destination of form F is a register (R7 for kOtherPC in mode 0).
    template <int F>
    static bool IsRegister(int mode)
    {
        return F == 0 || (F == kOtherPC && mode == 0);
    }

    enum OpKind { kMove, kCompare, kModify, kTest };

    // Operand widths: words (T = uint16_t) or bytes (uint8_t).
    template <class T>
    struct Width {
        static constexpr uint16_t kSign = sizeof(T) == 1 ? 0200 : 0100000;
        static constexpr uint16_t kMax = sizeof(T) == 1 ? 0377 : 0177777;
        static constexpr uint16_t kMaxPos = sizeof(T) == 1 ? 0177 : 077777;
    };

    // Two-operand operations: Do(c, s, d) sets the flags and gives the result.
    template <class T>
    struct OpMOV {
        static constexpr int kind = kMove;
        static T Do(C& c, T s, T) { return SetNZV(c, s & Width<T>::kSign, s == 0, false), s; }
    };
    template <class T>
    struct OpCMP {
        static constexpr int kind = kCompare;
        static T Do(C& c, T s, T d)
        {
            T r = T(s - d);
            SetCC(c, r & Width<T>::kSign, r == 0, ((s ^ d) & Width<T>::kSign) && !((r ^ d) & Width<T>::kSign), s < d);
            return r;
        }
    };
    template <class T>
    struct OpBIT {
        static constexpr int kind = kCompare;
        static T Do(C& c, T s, T d)
        {
            T r = T(s & d);
            SetNZV(c, r & Width<T>::kSign, r == 0, false);
            return r;
        }
    };
    template <class T>
    struct OpBIC {
        static constexpr int kind = kModify;
        static T Do(C& c, T s, T d)
        {
            T r = T(d & ~s);
            SetNZV(c, r & Width<T>::kSign, r == 0, false);
            return r;
        }
    };
    template <class T>
    struct OpBIS {
        static constexpr int kind = kModify;
        static T Do(C& c, T s, T d)
        {
            T r = T(d | s);
            SetNZV(c, r & Width<T>::kSign, r == 0, false);
            return r;
        }
    };
    // ADD and SUB have words only.
    struct OpADD {
        static constexpr int kind = kModify;
        static uint16_t Do(C& c, uint16_t s, uint16_t d)
        {
            uint32_t sum = uint32_t(s) + d;
            uint16_t r = uint16_t(sum);
            SetCC(c, r & 0100000, r == 0, !((s ^ d) & 0100000) && ((r ^ d) & 0100000), sum > 0177777);
            return r;
        }
    };
    struct OpSUB {
        static constexpr int kind = kModify;
        static uint16_t Do(C& c, uint16_t s, uint16_t d)
        {
            uint16_t r = uint16_t(d - s);
            SetCC(c, r & 0100000, r == 0, ((s ^ d) & 0100000) && !((r ^ s) & 0100000), d < s);
            return r;
        }
    };

    // Two-operand instructions: the flags of a move are set before its destination's address is taken.
    template <class Op, class T, int SF, int DF>
    static uint16_t Two(C& c, uint16_t op, uint16_t pc)
    {
        constexpr bool byte = sizeof(T) == 1;
        const int dmode = (op >> 3) & 7, reg = DF == kOtherPC ? 7 : op & 7;
        T s = Operand<T, SF>(c, (op >> 9) & 7, (op >> 6) & 7, pc, BusErrorReadAbsent);
        if constexpr (Op::kind == kMove)
            Op::Do(c, s, 0);
        if (IsRegister<DF>(dmode)) {
            uint16_t& r = c.r_[reg];
            if constexpr (Op::kind == kMove)
                r = byte ? uint16_t(int16_t(int8_t(s))) : s;  // MOVB to a register stores the byte sign-extended
            else if constexpr (Op::kind == kCompare)
                Op::Do(c, s, T(r));
            else if constexpr (byte)
                r = uint16_t((r & 0177400) | Op::Do(c, s, uint8_t(r)));
            else
                r = Op::Do(c, s, r);
        } else if constexpr (DF != 0) {
            uint16_t a = Address<DF>(c, dmode, reg, byte, pc);
            if constexpr (Op::kind == kMove) {
                c.WriteStep<T>(a, s, BusErrorWriteAbsent, BusErrorOp2WriteReadOnly);
            } else if constexpr (Op::kind == kCompare) {
                Op::Do(c, s, c.ReadStep<T>(a, BusErrorOp2ReadAbsent));
            } else {
                if constexpr (!byte)
                    a &= 0177776;
                T d = c.RmwRead<T>(a, BusErrorOp2RWAbsent, BusErrorOp2WriteReadOnly);
                c.RmwStore<T>(a, Op::Do(c, s, d));
            }
        }
        return DF == kOtherPC ? uint16_t(c.r_[7]) : pc;
    }

    // Single-operand operations.
    template <class T>
    struct OpCLR {
        static constexpr int kind = kModify;
        static T Do(C& c, T) { return SetCC(c, false, true, false, false), T(0); }
    };
    template <class T>
    struct OpCOM {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            T r = T(~d);
            SetCC(c, r & Width<T>::kSign, r == 0, false, true);
            return r;
        }
    };
    template <class T>
    struct OpINC {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            T r = T(d + 1);
            SetNZV(c, r & Width<T>::kSign, r == 0, r == Width<T>::kSign);
            return r;
        }
    };
    template <class T>
    struct OpDEC {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            T r = T(d - 1);
            SetNZV(c, r & Width<T>::kSign, r == 0, r == Width<T>::kMaxPos);
            return r;
        }
    };
    template <class T>
    struct OpNEG {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            T r = T(-d);
            SetCC(c, r & Width<T>::kSign, r == 0, r == Width<T>::kSign, r != 0);
            return r;
        }
    };
    template <class T>
    struct OpADC {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = c.carry_;
            T r = T(d + (carry ? 1 : 0));
            SetCC(c, r & Width<T>::kSign, r == 0, carry && r == Width<T>::kSign, carry && r == 0);
            return r;
        }
    };
    template <class T>
    struct OpSBC {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = c.carry_;
            T r = T(d - (carry ? 1 : 0));
            SetCC(c, r & Width<T>::kSign, r == 0, carry && r == Width<T>::kMaxPos, carry && r == Width<T>::kMax);
            return r;
        }
    };
    template <class T>
    struct OpTST {
        static constexpr int kind = kTest;
        static T Do(C& c, T d) { return SetCC(c, d & Width<T>::kSign, d == 0, false, false), d; }
    };
    template <class T>
    struct OpROR {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = d & 1;
            T r = T((d >> 1) | (c.carry_ ? Width<T>::kSign : 0));
            bool n = r & Width<T>::kSign;
            SetCC(c, n, r == 0, n != carry, carry);
            return r;
        }
    };
    template <class T>
    struct OpROL {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = d & Width<T>::kSign;
            T r = T((d << 1) | (c.carry_ ? 1 : 0));
            bool n = r & Width<T>::kSign;
            SetCC(c, n, r == 0, n != carry, carry);
            return r;
        }
    };
    template <class T>
    struct OpASR {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = d & 1;
            T r = T((d >> 1) | (d & Width<T>::kSign));
            bool n = r & Width<T>::kSign;
            SetCC(c, n, r == 0, n != carry, carry);
            return r;
        }
    };
    template <class T>
    struct OpASL {
        static constexpr int kind = kModify;
        static T Do(C& c, T d)
        {
            bool carry = d & Width<T>::kSign;
            T r = T(d << 1);
            bool n = r & Width<T>::kSign;
            SetCC(c, n, r == 0, n != carry, carry);
            return r;
        }
    };
    struct OpSWAB {
        static constexpr int kind = kModify;
        static uint16_t Do(C& c, uint16_t d)
        {
            uint16_t r = uint16_t((d << 8) | (d >> 8));
            SetCC(c, r & 0200, (r & 0377) == 0, false, false);
            return r;
        }
    };
    struct OpSXT {
        static constexpr int kind = kModify;
        static uint16_t Do(C& c, uint16_t)
        {
            bool n = c.nzv_ & C::kN;
            c.nzv_ = n ? C::kN : C::kZ;
            return uint16_t(n ? 0177777 : 0);
        }
    };
    // XOR R,dst: the source register rides in Do's first argument.
    struct OpXOR {
        static constexpr int kind = kModify;
        static uint16_t Do(C& c, uint16_t s, uint16_t d)
        {
            uint16_t r = d ^ s;
            SetNZV(c, r & 0100000, r == 0, false);
            return r;
        }
    };

    // Single-operand instructions, and XOR with its source register.
    template <class Op, class T, int DF>
    static uint16_t One(C& c, uint16_t op, uint16_t pc)
    {
        constexpr bool byte = sizeof(T) == 1;
        const int dmode = (op >> 3) & 7, reg = DF == kOtherPC ? 7 : op & 7;
        if (IsRegister<DF>(dmode)) {
            uint16_t& r = c.r_[reg];
            T v = Op::Do(c, T(r));
            if constexpr (Op::kind != kTest)
                r = byte ? uint16_t((r & 0177400) | v) : v;
        } else if constexpr (DF != 0) {
            uint16_t a = Address<DF>(c, dmode, reg, byte, pc);
            if constexpr (Op::kind == kTest) {
                Op::Do(c, c.ReadStep<T>(a, BusErrorReadAbsent));
            } else {
                if constexpr (!byte)
                    a &= 0177776;
                T d = c.RmwRead<T>(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
                c.RmwStore<T>(a, Op::Do(c, d));
            }
        }
        return DF == kOtherPC ? uint16_t(c.r_[7]) : pc;
    }
    template <int DF>
    static uint16_t XOR(C& c, uint16_t op, uint16_t pc)
    {
        const uint16_t s = c.r_[(op >> 6) & 7];
        const int dmode = (op >> 3) & 7, reg = DF == kOtherPC ? 7 : op & 7;
        if (IsRegister<DF>(dmode)) {
            c.r_[reg] = OpXOR::Do(c, s, c.r_[reg]);
        } else if constexpr (DF != 0) {
            uint16_t a = uint16_t(Address<DF>(c, dmode, reg, false, pc) & ~1);
            uint16_t d = c.RmwRead<uint16_t>(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStore<uint16_t>(a, OpXOR::Do(c, s, d));
        }
        return DF == kOtherPC ? uint16_t(c.r_[7]) : pc;
    }

    // --- chained dispatch
    // The common handlers run the next instruction themselves while the
    // chain's budget lasts, so that every handler has a dispatch site of its
    // own (the host predicts those far better than one shared site). The loop
    // bounds the chain, so a build without sibling calls keeps a shallow stack.
    // Not cloned nor merged: the compiler would otherwise split the common tail
    // of all of them into one function, and so one shared dispatch site.
    // A handler counts its instruction's static cost (a constant where its operand forms fix it) and the
    // fetch's latency in one add before it runs: one change of the cycle count per instruction.
    using Body = uint16_t (*)(C&, uint16_t op, uint16_t pc);
    static constexpr uint32_t kCostOfOpcode = ~uint32_t(0);
    template <uint32_t Cost>
    [[gnu::always_inline]] static inline void AddStaticCost(C& c, uint16_t op, uint32_t latency)
    {
        if constexpr (Cost == kCostOfOpcode) {
            c.AddCycles(c.decode_[op].cost + latency);
        } else {
            assert(Cost == c.decode_[op].cost);
            c.AddCycles(Cost + latency);
        }
    }
    template <Body B, uint32_t Cost = kCostOfOpcode>
    [[gnu::noclone, gnu::no_icf]] static void Chained(C& c, uint16_t op, uint16_t pc, uint32_t latency)
    {
        AddStaticCost<Cost>(c, op, latency);
        Next(c, B(c, op, pc));
    }
    // An instruction fetched from plain memory; the rest goes back to the loop.
    [[gnu::always_inline]] static inline void Next(C& c, uint16_t pc)
    {
        if (c.budget_ <= 0)
            return;
        uint16_t a = pc & 0177776;
        uint32_t e = c.entries_[a];
        if ((e & kFastRead) != kFastRead)
            return;
        --c.budget_;
        c.instrAddr_ = pc;
        uint16_t op = Load<uint16_t>(c.memory_, a);
        pc = uint16_t(pc + 2);
        c.r_[7] = pc;
        const C::Decoded& d = c.decode_[op];
        d.handler(c, op, pc, e >> BusAddressTables::kCycleShift);
    }

    // Handler sets indexed by (source form * kForms + destination form), or by destination form.
    template <class Op, class T, int... I>
    static constexpr std::array<Handler, kForms * kForms> TwoSet(std::integer_sequence<int, I...>)
    {
        return {&Chained<&Two<Op, T, I / kForms, I % kForms>, TwoCost<Op>(I / kForms, I % kForms)>...};
    }
    template <class Op, class T>
    static constexpr std::array<Handler, kForms * kForms>
        kTwo = TwoSet<Op, T>(std::make_integer_sequence<int, kForms * kForms>());
    template <class Op, class T, int... I>
    static constexpr std::array<Handler, kForms> OneSet(std::integer_sequence<int, I...>)
    {
        return {
            &Chained<&One<Op, T, I>,
                     FormCost(Op::kind == kTest ? VM1_CostClass::SingleRead : VM1_CostClass::SingleModify, 0, I)>...};
    }
    template <class Op, class T>
    static constexpr std::array<Handler, kForms> kOne = OneSet<Op, T>(std::make_integer_sequence<int, kForms>());
    template <int... I>
    static constexpr std::array<Handler, kForms> XorSet(std::integer_sequence<int, I...>)
    {
        return {&Chained<&XOR<I>, FormCost(VM1_CostClass::Xor, 0, I)>...};
    }
    template <Handler H>
    static constexpr Handler kAlone[1] = {H};
    // A handler that leaves the chain: the loop looks after it.
    template <void (*F)(C&, uint16_t)>
    static void Alone(C& c, uint16_t op, uint16_t, uint32_t latency)
    {
        AddStaticCost<kCostOfOpcode>(c, op, latency);
        F(c, op);
    }

    // The handlers below that address through the register file give the PC from there.
    static uint16_t MFPS(C& c, uint16_t op, uint16_t)
    {
        uint8_t b = uint8_t(c.PSW());
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0) {
            c.r_[reg] = uint16_t(int16_t(int8_t(b)));
        } else {
            uint16_t a = EA(c, mode, reg, true);
            c.RmwRead<uint8_t>(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStore<uint8_t>(a, b);
        }
        SetNZV(c, b & 0200, b == 0, false);
        return c.r_[7];
    }
    static void MTPS(C& c, uint16_t op)
    {
        uint8_t b = DstByteRead(c, op, BusErrorReadAbsent);
        uint16_t psw = uint16_t((c.status_ & 0177400) | (b & 0357));
        if (c.traceCountdown_ != 0)
            psw |= C::kT;
        c.SetPSW(psw);
    }

    // --- program control
    [[gnu::always_inline]] static bool Condition(const C& c, int cond)
    {
        bool n = c.nzv_ & C::kN, z = c.nzv_ & C::kZ, v = c.nzv_ & C::kV, cy = c.carry_;
        switch (cond) {
            case 1: return true;          // BR
            case 2: return !z;            // BNE
            case 3: return z;             // BEQ
            case 4: return n == v;        // BGE
            case 5: return n != v;        // BLT
            case 6: return !z && n == v;  // BGT
            case 7: return z || n != v;   // BLE
            case 8: return !n;            // BPL
            case 9: return n;             // BMI
            case 10: return !cy && !z;    // BHI
            case 11: return cy || z;      // BLOS
            case 12: return !v;           // BVC
            case 13: return v;            // BVS
            case 14: return !cy;          // BCC
            default: return cy;           // BCS
        }
    }
    template <int Cond>
    static uint16_t Branch(C& c, uint16_t op, uint16_t pc)
    {
        if (Condition(c, Cond)) {
            pc = uint16_t(pc + 2 * int8_t(op & 0377));
            c.r_[7] = pc;
        }
        return pc;
    }
    static uint16_t JumpTarget(C& c, uint16_t op)
    {
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0)
            c.RaiseFault(BusErrorIllegalRegister, uint32_t(reg));
        return uint16_t(EA(c, mode, reg, false) & ~1);
    }
    static uint16_t JMP(C& c, uint16_t op, uint16_t)
    {
        c.r_[7] = JumpTarget(c, op);
        return c.r_[7];
    }
    static uint16_t JSR(C& c, uint16_t op, uint16_t)
    {
        int reg = (op >> 6) & 7;
        uint16_t target = JumpTarget(c, op);
        c.Push(c.r_[reg]);
        c.r_[reg] = c.r_[7];
        c.r_[7] = target;
        return target;
    }
    static uint16_t RTS(C& c, uint16_t op, uint16_t)
    {
        int reg = op & 7;
        c.r_[7] = c.r_[reg];
        c.r_[reg] = c.Pop();
        return c.r_[7];
    }
    static uint16_t MARK(C& c, uint16_t op, uint16_t)
    {
        c.r_[6] = uint16_t(c.r_[6] + 2 * (op & 077) + 2);
        c.r_[7] = c.r_[5];
        c.r_[5] = c.Pop();
        return c.r_[7];
    }
    static uint16_t SOB(C& c, uint16_t op, uint16_t pc)
    {
        int reg = (op >> 6) & 7;
        uint16_t count = uint16_t(c.r_[reg] - 1);
        c.r_[reg] = count;
        if (reg == 7)
            pc = count;
        if (count != 0) {
            pc = uint16_t(pc - 2 * (op & 077));
            c.r_[7] = pc;
        }
        return pc;
    }
    static uint16_t CCClear(C& c, uint16_t op, uint16_t pc)
    {
        // One field at a time: read as one word, the two would wait for their separate stores.
        c.nzv_ &= uint8_t(~(op & 016));
        if (op & C::kC)
            c.carry_ = 0;
        return pc;
    }
    static uint16_t CCSet(C& c, uint16_t op, uint16_t pc)
    {
        c.nzv_ |= uint8_t(op & 016);
        if (op & C::kC)
            c.carry_ = C::kC;
        return pc;
    }
    static void ReturnFromInterrupt(C& c, bool rtt)
    {
        uint16_t old = c.status_;
        c.r_[7] = c.Pop();
        uint16_t psw = uint16_t(c.Pop() & 0377);
        c.SetPSW(psw);
        bool oldT = old & C::kT, newT = psw & C::kT;
        if (!rtt) {
            if (oldT || newT)
                c.traceCountdown_ = 1;
        } else if (oldT) {
            c.traceCountdown_ = 1;
        } else if (newT) {
            c.traceCountdown_ = 2;
        }
        if (c.traceCountdown_)
            c.Arm();
    }
    static void RTI(C& c, uint16_t) { ReturnFromInterrupt(c, false); }
    static void RTT(C& c, uint16_t) { ReturnFromInterrupt(c, true); }
    static void HALT(C& c, uint16_t) { c.HaltInstruction(); }
    static void WAIT(C& c, uint16_t) { c.WaitInstruction(); }
    static void RESET(C& c, uint16_t) { c.ResetInstruction(); }
    static void BPT(C& c, uint16_t) { c.TrapToVector(014); }
    static void IOT(C& c, uint16_t) { c.TrapToVector(020); }
    static void EMT(C& c, uint16_t) { c.TrapToVector(030); }
    static void TRAP(C& c, uint16_t) { c.TrapToVector(034); }
    static void START(C& c, uint16_t) { c.StartFromHaltMode(false); }
    static void STEP(C& c, uint16_t) { c.StartFromHaltMode(true); }
    static void Reserved(C& c, uint16_t) { c.ReservedInstructionTrap(); }

    // --- static costs by class
    // Mode cycles of the operand columns.
    static constexpr uint32_t kSourceModeCycles[8] = {0, 2, 2, 2, 3, 3, 2, 2};
    static constexpr uint32_t kExtraReads[8] = {0, 0, 0, 1, 0, 1, 1, 2};
    static constexpr uint32_t SecondModeCycles(int mode, bool srcReg)
    {
        constexpr uint32_t t[8][2] = {{1, 0}, {1, 8}, {1, 8}, {1, 8}, {2, 9}, {2, 9}, {1, 8}, {1, 8}};
        return t[mode][srcReg ? 1 : 0];
    }
    // MOV column by source class: register, mode 7, other.
    static constexpr uint32_t MoveModeCycles(int mode, int srcMode)
    {
        constexpr uint32_t t[8][3] = {{0, 1, 1},  {7, 2, 1}, {11, 2, 4}, {6, 1, 1},
                                      {11, 2, 4}, {7, 2, 2}, {6, 1, 1},  {8, 1, 1}};
        return t[mode][srcMode == 0 ? 0 : srcMode == 7 ? 1 : 2];
    }
    // Static cost of an operand access: mode cycles, index/deferred reads, the access itself.
    static constexpr uint32_t AccessCost(int mode, uint32_t modeCycles, uint32_t accessCost)
    {
        return mode == 0 ? modeCycles : modeCycles + accessCost + 7 * kExtraReads[mode];
    }
    static constexpr uint32_t SourceCost(int mode) { return AccessCost(mode, kSourceModeCycles[mode], 7); }

    static constexpr uint32_t StaticCost(const VM1_Instruction& in, uint16_t op)
    {
        return CostOf(in.cost, in.extraCycles, (op >> 9) & 7, (op >> 3) & 7);
    }
    static constexpr uint32_t CostOf(VM1_CostClass k, uint32_t extraCycles, int sm, int dm)
    {
        using K = VM1_CostClass;
        uint32_t cost = 8 + extraCycles;
        switch (k) {
            case K::Fixed: break;
            case K::SingleModify: cost += AccessCost(dm, kSourceModeCycles[dm], 13); break;
            case K::SingleRead: cost += SourceCost(dm); break;
            case K::Move: cost += SourceCost(sm) + AccessCost(dm, MoveModeCycles(dm, sm), 10); break;
            case K::Compare: cost += SourceCost(sm) + AccessCost(dm, SecondModeCycles(dm, sm == 0), 7); break;
            case K::DoubleModify: cost += SourceCost(sm) + AccessCost(dm, SecondModeCycles(dm, sm == 0), 13); break;
            // The JMP/JSR rule: their own per-mode cycles (see the top of this file).
            case K::Jump: cost += 7 * kExtraReads[dm] + (dm == 1 ? 2 : (dm == 2 || dm == 4) ? 4 : 0); break;
            case K::JumpToSubroutine: cost += 7 * kExtraReads[dm] + (dm == 1 ? 2 : (dm == 2 || dm == 4) ? 3 : 0); break;
            case K::MoveToPSW:
                cost += dm == 0 ? 12 : 7 * (1 + kExtraReads[dm]) + ((dm == 1 || dm == 2 || dm == 4) ? 5 : 6);
                break;
            case K::Xor: cost += dm == 0 ? 0 : AccessCost(dm, kSourceModeCycles[dm], 13) + 2; break;
        }
        return cost;
    }

    // The static cost of a handler of the given operand forms; the mode of kOtherPC is the opcode's.
    static constexpr int ModeOfForm(int form)
    {
        return form < 8 ? form : form == kImmediate ? 2 : form == kAbsolute ? 3 : -1;
    }
    static constexpr uint32_t FormCost(VM1_CostClass k, int sourceForm, int destinationForm)
    {
        const int sm = ModeOfForm(sourceForm), dm = ModeOfForm(destinationForm);
        return sm < 0 || dm < 0 ? kCostOfOpcode : CostOf(k, 0, sm, dm);
    }
    template <class Op>
    static constexpr uint32_t TwoCost(int sourceForm, int destinationForm)
    {
        using K = VM1_CostClass;
        return FormCost(Op::kind == kMove      ? K::Move
                        : Op::kind == kCompare ? K::Compare
                                               : K::DoubleModify,
                        sourceForm, destinationForm);
    }
    static constexpr uint32_t FixedCost(uint32_t extraCycles)
    {
        return CostOf(VM1_CostClass::Fixed, extraCycles, 0, 0);
    }

    static constexpr int HandlerIndex(VM1_Operands form, uint16_t op)
    {
        using F = VM1_Operands;
        const int destination = FormOf((op >> 3) & 7, op & 7);
        switch (form) {
            case F::Double:
            case F::DoubleByte:
            case F::MoveByte: return FormOf((op >> 9) & 7, (op >> 6) & 7) * kForms + destination;
            case F::Single:
            case F::SingleByte:
            case F::SignExtend:
            case F::Xor: return destination;
            default: return 0;
        }
    }
};

namespace {

using F = VM1_Operands;
using K = VM1_CostClass;
using X = VM1_Exec;
using W = uint16_t;
using B = uint8_t;
template <class Op>
constexpr const Handler* kWordOne = X::kOne<Op, W>.data();
template <class Op>
constexpr const Handler* kByteOne = X::kOne<Op, B>.data();
template <class Op>
constexpr const Handler* kWordTwo = X::kTwo<Op, W>.data();
template <class Op>
constexpr const Handler* kByteTwo = X::kTwo<Op, B>.data();
template <void (*F)(VM1_CPU_Class&, uint16_t)>
constexpr const Handler* kAlone = X::kAlone<&X::Alone<F>>;
template <X::Body H, uint32_t Cost = X::kCostOfOpcode>
constexpr const Handler* kChained = X::kAlone<&X::Chained<H, Cost>>;
template <int Cond>
constexpr const Handler* kBranch = X::kAlone<&X::Chained<&X::Branch<Cond>, X::FixedCost(3)>>;
constexpr std::array<Handler, X::kForms> kXor = X::XorSet(std::make_integer_sequence<int, X::kForms>());

// In order: an opcode takes the first entry it matches, so exceptions stand before their ranges.
constexpr VM1_Instruction kInstructions[] = {
    {0177777, 0000000, "HALT", F::Alone, K::Fixed, 0, 0, kAlone<X::HALT>},
    {0177777, 0000001, "WAIT", F::Alone, K::Fixed, 0, 0, kAlone<X::WAIT>},
    {0177777, 0000002, "RTI", F::ReturnFrame, K::Fixed, 5, 0, kAlone<X::RTI>},
    {0177777, 0000003, "BPT", F::TrapFrame, K::Fixed, 16, 014, kAlone<X::BPT>},
    {0177777, 0000004, "IOT", F::TrapFrame, K::Fixed, 16, 020, kAlone<X::IOT>},
    {0177777, 0000005, "RESET", F::Alone, K::Fixed, 720, 0, kAlone<X::RESET>},
    {0177777, 0000006, "RTT", F::ReturnFrame, K::Fixed, 5, 0, kAlone<X::RTT>},
    {0177774, 0000010, "START", F::RestoreFrame, K::Fixed, 0, 0, kAlone<X::START>},
    {0177777, 0000017, "", F::Reserved, K::Fixed, 0, 0, kAlone<X::Reserved>},
    {0177774, 0000014, "STEP", F::RestoreFrame, K::Fixed, 0, 0, kAlone<X::STEP>},
    {0177700, 0000100, "JMP", F::Jump, K::Jump, 8, 0, kChained<X::JMP>},
    {0177770, 0000200, "RTS", F::Return, K::Fixed, 8, 0, kChained<X::RTS, X::FixedCost(8)>},
    {0177770, 0000230, "SPL", F::SetPriority, K::Fixed, 0, 0, kAlone<X::Reserved>},
    {0177777, 0000240, "NOP", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000241, "CLC", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000242, "CLV", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000244, "CLZ", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000250, "CLN", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000257, "CCC", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177760, 0000240, "BIC_PSW", F::ConditionBits, K::Fixed, 0, 0, kChained<X::CCClear, X::FixedCost(0)>},
    {0177777, 0000261, "SEC", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177777, 0000262, "SEV", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177777, 0000264, "SEZ", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177777, 0000270, "SEN", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177777, 0000277, "SCC", F::ConditionCode, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177760, 0000260, "BIS_PSW", F::ConditionBits, K::Fixed, 0, 0, kChained<X::CCSet, X::FixedCost(0)>},
    {0177700, 0000300, "SWAB", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpSWAB>},
    {0177400, 0000400, "BR", F::Branch, K::Fixed, 3, 0, kBranch<1>},
    {0177400, 0001000, "BNE", F::Branch, K::Fixed, 3, 0, kBranch<2>},
    {0177400, 0001400, "BEQ", F::Branch, K::Fixed, 3, 0, kBranch<3>},
    {0177400, 0002000, "BGE", F::Branch, K::Fixed, 3, 0, kBranch<4>},
    {0177400, 0002400, "BLT", F::Branch, K::Fixed, 3, 0, kBranch<5>},
    {0177400, 0003000, "BGT", F::Branch, K::Fixed, 3, 0, kBranch<6>},
    {0177400, 0003400, "BLE", F::Branch, K::Fixed, 3, 0, kBranch<7>},
    {0177000, 0004000, "JSR", F::Call, K::JumpToSubroutine, 10, 0, kChained<X::JSR>},
    {0177700, 0005000, "CLR", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpCLR<W>>},
    {0177700, 0005100, "COM", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpCOM<W>>},
    {0177700, 0005200, "INC", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpINC<W>>},
    {0177700, 0005300, "DEC", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpDEC<W>>},
    {0177700, 0005400, "NEG", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpNEG<W>>},
    {0177700, 0005500, "ADC", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpADC<W>>},
    {0177700, 0005600, "SBC", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpSBC<W>>},
    {0177700, 0005700, "TST", F::Single, K::SingleRead, 0, 0, kWordOne<X::OpTST<W>>},
    {0177700, 0006000, "ROR", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpROR<W>>},
    {0177700, 0006100, "ROL", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpROL<W>>},
    {0177700, 0006200, "ASR", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpASR<W>>},
    {0177700, 0006300, "ASL", F::Single, K::SingleModify, 0, 0, kWordOne<X::OpASL<W>>},
    {0177700, 0006400, "MARK", F::Mark, K::Fixed, 8, 0, kChained<X::MARK, X::FixedCost(8)>},
    {0177700, 0006700, "SXT", F::SignExtend, K::SingleModify, 0, 0, kWordOne<X::OpSXT>},
    {0170000, 0010000, "MOV", F::Double, K::Move, 0, 0, kWordTwo<X::OpMOV<W>>},
    {0170000, 0020000, "CMP", F::Double, K::Compare, 0, 0, kWordTwo<X::OpCMP<W>>},
    {0170000, 0030000, "BIT", F::Double, K::Compare, 0, 0, kWordTwo<X::OpBIT<W>>},
    {0170000, 0040000, "BIC", F::Double, K::DoubleModify, 0, 0, kWordTwo<X::OpBIC<W>>},
    {0170000, 0050000, "BIS", F::Double, K::DoubleModify, 0, 0, kWordTwo<X::OpBIS<W>>},
    {0170000, 0060000, "ADD", F::Double, K::DoubleModify, 0, 0, kWordTwo<X::OpADD>},
    {0177000, 0074000, "XOR", F::Xor, K::Xor, 0, 0, kXor.data()},
    {0177000, 0077000, "SOB", F::SubtractOneBranch, K::Fixed, 8, 0, kChained<X::SOB, X::FixedCost(8)>},
    {0177400, 0100000, "BPL", F::Branch, K::Fixed, 3, 0, kBranch<8>},
    {0177400, 0100400, "BMI", F::Branch, K::Fixed, 3, 0, kBranch<9>},
    {0177400, 0101000, "BHI", F::Branch, K::Fixed, 3, 0, kBranch<10>},
    {0177400, 0101400, "BLOS", F::Branch, K::Fixed, 3, 0, kBranch<11>},
    {0177400, 0102000, "BVC", F::Branch, K::Fixed, 3, 0, kBranch<12>},
    {0177400, 0102400, "BVS", F::Branch, K::Fixed, 3, 0, kBranch<13>},
    {0177400, 0103000, "BCC", F::Branch, K::Fixed, 3, 0, kBranch<14>},
    {0177400, 0103400, "BCS", F::Branch, K::Fixed, 3, 0, kBranch<15>},
    {0177400, 0104000, "EMT", F::EmulatorTrap, K::Fixed, 16, 030, kAlone<X::EMT>},
    {0177400, 0104400, "TRAP", F::Trap, K::Fixed, 16, 034, kAlone<X::TRAP>},
    {0177700, 0105000, "CLRB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpCLR<B>>},
    {0177700, 0105100, "COMB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpCOM<B>>},
    {0177700, 0105200, "INCB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpINC<B>>},
    {0177700, 0105300, "DECB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpDEC<B>>},
    {0177700, 0105400, "NEGB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpNEG<B>>},
    {0177700, 0105500, "ADCB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpADC<B>>},
    {0177700, 0105600, "SBCB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpSBC<B>>},
    {0177700, 0105700, "TSTB", F::SingleByte, K::SingleRead, 0, 0, kByteOne<X::OpTST<B>>},
    {0177700, 0106000, "RORB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpROR<B>>},
    {0177700, 0106100, "ROLB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpROL<B>>},
    {0177700, 0106200, "ASRB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpASR<B>>},
    {0177700, 0106300, "ASLB", F::SingleByte, K::SingleModify, 0, 0, kByteOne<X::OpASL<B>>},
    {0177700, 0106400, "MTPS", F::MoveToPSW, K::MoveToPSW, 0, 0, kAlone<X::MTPS>},
    {0177700, 0106700, "MFPS", F::MoveFromPSW, K::SingleModify, 0, 0, kChained<X::MFPS>},
    {0170000, 0110000, "MOVB", F::MoveByte, K::Move, 0, 0, kByteTwo<X::OpMOV<B>>},
    {0170000, 0120000, "CMPB", F::DoubleByte, K::Compare, 0, 0, kByteTwo<X::OpCMP<B>>},
    {0170000, 0130000, "BITB", F::DoubleByte, K::Compare, 0, 0, kByteTwo<X::OpBIT<B>>},
    {0170000, 0140000, "BICB", F::DoubleByte, K::DoubleModify, 0, 0, kByteTwo<X::OpBIC<B>>},
    {0170000, 0150000, "BISB", F::DoubleByte, K::DoubleModify, 0, 0, kByteTwo<X::OpBIS<B>>},
    {0170000, 0160000, "SUB", F::Double, K::DoubleModify, 0, 0, kWordTwo<X::OpSUB>},
    {0000000, 0000000, "", F::Reserved, K::Fixed, 0, 0, kAlone<X::Reserved>},
};
static_assert(std::size(kInstructions) < 256, "entries are indexed by a byte");

struct Index {
    uint8_t entry[65536];
    Index()
    {
        // From the last entry to the first, so that each opcode ends at the first entry it matches.
        for (size_t i = std::size(kInstructions); i-- > 0;) {
            const VM1_Instruction& in = kInstructions[i];
            const uint32_t free = ~uint32_t(in.mask) & 0177777;
            for (uint32_t x = free;; x = (x - 1) & free) {
                entry[in.match | x] = uint8_t(i);
                if (x == 0)
                    break;
            }
        }
    }
};

const Index& TheIndex()
{
    static const Index index;
    return index;
}

}  // namespace

std::span<const VM1_Instruction> VM1_InstructionList()
{
    return kInstructions;
}

const VM1_Instruction& VM1_InstructionOf(uint16_t opcode)
{
    return kInstructions[TheIndex().entry[opcode]];
}

uint32_t VM1_StaticCycles(uint16_t opcode)
{
    return VM1_Exec::StaticCost(VM1_InstructionOf(opcode), opcode);
}

// The dispatch table that runs: each opcode's handler and static cost, generated from the list.
const VM1_CPU_Class::Decoded* VM1_DecodeTable()
{
    static const auto* table = [] {
        static VM1_CPU_Class::Decoded t[65536];
        for (uint32_t op = 0; op < 65536; ++op) {
            const VM1_Instruction& in = VM1_InstructionOf(uint16_t(op));
            t[op] = {in.handlers[VM1_Exec::HandlerIndex(in.operands, uint16_t(op))],
                     VM1_Exec::StaticCost(in, uint16_t(op))};
        }
        return t;
    }();
    return table;
}

// ---------------------------------------------------------------- access steps

template <class T>
T VM1_CPU_Class::SlowRead(uint16_t a, BusErrorKind failKind)
{
    uint32_t e = entries_[a];
    if (!(e & BusAddressTables::kReadable))
        RaiseFault(failKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    pending_ = {BeforeRead, int(sizeof(T)), a};
    Announce();
    T v = Load<T>(memory_, a);
    CompletePendingRead();
    return v;
}

template <class T>
void VM1_CPU_Class::SlowWrite(uint16_t a, T v, BusErrorKind absentKind, BusErrorKind readOnlyKind)
{
    uint32_t e = entries_[a];
    if (!(e & BusAddressTables::kWritable))
        RaiseFault((e & BusAddressTables::kReadable) ? readOnlyKind : absentKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    if (e & BusAddressTables::kRam) {
        Store<T>(memory_, a, v);
        return;
    }
    pending_ = {BeforeWrite, int(sizeof(T)), a};
    Announce();
    Store<T>(memory_, a, v);
    pending_.kind = AfterWrite;
}

template <class T>
T VM1_CPU_Class::RmwRead(uint16_t a, BusErrorKind absentKind, BusErrorKind readOnlyKind)
{
    uint32_t e = entries_[a];
    if ((e & kFastRmw) != kFastRmw) {
        if (!(e & BusAddressTables::kReadable))
            RaiseFault(absentKind, a);
        if (!(e & BusAddressTables::kWritable))
            RaiseFault(readOnlyKind, a);
    }
    AddCycles(uint32_t(2 * (e >> BusAddressTables::kCycleShift)));
    if (!(e & BusAddressTables::kRam)) {
        pending_ = {BeforeRead, int(sizeof(T)), a};
        Announce();
        pending_.kind = BeforeWrite;
        Announce();
        pending_.kind = AfterWrite;
        T v = Load<T>(memory_, a);
        CompletePendingRead();
        return v;
    }
    return Load<T>(memory_, a);
}

template <class T>
void VM1_CPU_Class::RmwStore(uint16_t a, T v)
{
    Store<T>(memory_, a, v);
}

template uint16_t VM1_CPU_Class::SlowRead<uint16_t>(uint16_t, BusErrorKind);
template uint8_t VM1_CPU_Class::SlowRead<uint8_t>(uint16_t, BusErrorKind);
template void VM1_CPU_Class::SlowWrite<uint16_t>(uint16_t, uint16_t, BusErrorKind, BusErrorKind);
template void VM1_CPU_Class::SlowWrite<uint8_t>(uint16_t, uint8_t, BusErrorKind, BusErrorKind);

void VM1_CPU_Class::CompletePendingRead()
{
    if (pending_.address == -1)
        return;
    PendingAccess p = pending_;
    Publish();
    cachedTables_->Callback(uint32_t(p.address))(AfterRead, p.size, uint32_t(p.address));
    if (pending_.kind == BeforeRead)
        pending_.Clear();
}

void VM1_CPU_Class::IssueAfterWrite()
{
    PendingAccess p = pending_;
    pending_.Clear();
    if (p.kind != AfterWrite)
        return;
    Publish();
    cachedTables_->Callback(uint32_t(p.address))(AfterWrite, p.size, uint32_t(p.address));
}

void VM1_CPU_Class::RaiseFault(BusErrorKind kind, uint32_t address)
{
    throw BusFault{kind, int32_t(address & 0177777)};
}

// ---------------------------------------------------------------- one instruction

inline void VM1_CPU_Class::ExecuteOne()
{
    const Decoded* const table = decode_;
    uint16_t pc = r_[7];
    instrAddr_ = pc;
    --budget_;
    uint16_t a = pc & 0177776;
    uint32_t e = entries_[a];
    if ((e & kFastRead) != kFastRead) {
        FetchFromRegister(pc, e);
    } else {
        uint16_t op = Load<uint16_t>(memory_, a);
        r_[7] = uint16_t(pc + 2);
        const Decoded& d = table[op];
        d.handler(*this, op, uint16_t(pc + 2), e >> BusAddressTables::kCycleShift);
    }
    // The chain stopped at the instruction that left an AfterWrite, if any.
    if (pending_.address != -1)
        IssueAfterWrite();
}

// A fetch from an address that is not plain memory: counted before the
// callbacks, which may fail it.
void VM1_CPU_Class::FetchFromRegister(uint16_t pc, uint32_t e)
{
    uint16_t a = pc & 0177776;
    if (!(e & BusAddressTables::kReadable)) {
        r_[7] = uint16_t(pc + 2);
        RaiseFault(BusErrorFetchAbsent, a);
    }
    pending_ = {BeforeRead, 2, a};
    Announce();
    uint16_t op = Load<uint16_t>(memory_, a);
    CompletePendingRead();
    r_[7] = uint16_t(pc + 2);
    const Decoded& d = decode_[op];
    d.handler(*this, op, uint16_t(pc + 2), e >> BusAddressTables::kCycleShift);
}

void VM1_CPU_Class::RunInstructions()
{
    for (;;) {
        JoinBudget();
        if (budget_ <= 0)
            return;
        if (slowPath_.load(std::memory_order_relaxed) != 0) {
            int verdict = SlowPath();
            JoinBudget();
            if (verdict == kEndSlice)
                return;
            if (verdict == kUnitSpent) {
                --budget_;
                continue;
            }
        }
        // While the slow path stays armed, it looks before every instruction: no chain.
        int chain = slowPath_.load(std::memory_order_relaxed) != 0 ? 1 : kChainLength;
        budgetAside_ = budget_ > chain ? budget_ - chain : 0;
        budget_ -= budgetAside_;
        ExecuteOne();
    }
}
