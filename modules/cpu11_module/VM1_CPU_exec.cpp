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
#include <cstdio>
#include <cstring>
#include <utility>

#include "modules/cpu11_module/VM1_CPU.h"

using Handler = void (*)(VM1_CPU_Class&, uint16_t);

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
        c.psw_ = uint16_t((c.psw_ & ~017) | (n ? C::kN : 0) | (z ? C::kZ : 0) | (v ? C::kV : 0) | (carry ? C::kC : 0));
    }
    static void SetNZV(C& c, bool n, bool z, bool v)
    {
        c.psw_ = uint16_t((c.psw_ & ~(C::kN | C::kZ | C::kV)) | (n ? C::kN : 0) | (z ? C::kZ : 0) | (v ? C::kV : 0));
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
                return c.ReadWordStep(a, BusErrorReadAbsent);
            }
            case 4: {
                r[reg] = uint16_t(r[reg] - ((byte && reg < 6) ? 1 : 2));
                return r[reg];
            }
            case 5: {
                r[reg] = uint16_t(r[reg] - 2);
                return c.ReadWordStep(r[reg], BusErrorReadAbsent);
            }
            case 6: {
                uint16_t x = c.ReadWordStep(r[7], BusErrorReadAbsent);
                r[7] = uint16_t(r[7] + 2);
                return uint16_t(x + r[reg]);
            }
            default: {
                uint16_t x = c.ReadWordStep(r[7], BusErrorReadAbsent);
                r[7] = uint16_t(r[7] + 2);
                return c.ReadWordStep(uint16_t(x + r[reg]), BusErrorReadAbsent);
            }
        }
    }

    static uint8_t DstByteRead(C& c, uint16_t op, int failKind)
    {
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0)
            return uint8_t(c.r_[reg]);
        return uint8_t(c.ReadByteStep(EA(c, mode, reg, true), failKind));
    }

    // Read-modify-write of a word destination: f(d) gives the result.

    // --- operands with the mode known at compile time
    template <int Mode>
    static uint16_t EAt(C& c, int reg, bool byte)
    {
        uint16_t* r = c.r_;
        if constexpr (Mode == 1) {
            return r[reg];
        } else if constexpr (Mode == 2) {
            uint16_t a = r[reg];
            r[reg] = uint16_t(a + ((byte && reg < 6) ? 1 : 2));
            return a;
        } else if constexpr (Mode == 4) {
            r[reg] = uint16_t(r[reg] - ((byte && reg < 6) ? 1 : 2));
            return r[reg];
        } else {
            return EA(c, Mode, reg, byte);
        }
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

    template <class Op, int SM, int DM>
    static void TwoWord(C& c, uint16_t op)
    {
        uint16_t s;
        if constexpr (SM == 0)
            s = c.r_[(op >> 6) & 7];
        else
            s = c.ReadWordStep(EAt<SM>(c, (op >> 6) & 7, false), BusErrorReadAbsent);
        int reg = op & 7;
        if constexpr (Op::kind == kMove) {
            Op::Do(c, s, 0);
            if constexpr (DM == 0)
                c.r_[reg] = s;
            else
                c.WriteWordStep(EAt<DM>(c, reg, false), s, BusErrorWriteAbsent, BusErrorOp2WriteReadOnly);
        } else if constexpr (Op::kind == kCompare) {
            uint16_t d;
            if constexpr (DM == 0)
                d = c.r_[reg];
            else
                d = c.ReadWordStep(EAt<DM>(c, reg, false), BusErrorOp2ReadAbsent);
            Op::Do(c, s, d);
        } else if constexpr (DM == 0) {
            c.r_[reg] = Op::Do(c, s, c.r_[reg]);
        } else {
            uint16_t a = uint16_t(EAt<DM>(c, reg, false) & ~1);
            uint16_t d = c.RmwReadWord(a, BusErrorOp2RWAbsent, BusErrorOp2WriteReadOnly);
            c.RmwStoreWord(a, Op::Do(c, s, d));
        }
    }

    template <class Op, int SM, int DM>
    static void TwoByte(C& c, uint16_t op)
    {
        uint8_t s;
        if constexpr (SM == 0)
            s = uint8_t(c.r_[(op >> 6) & 7]);
        else
            s = uint8_t(c.ReadByteStep(EAt<SM>(c, (op >> 6) & 7, true), BusErrorReadAbsent));
        int reg = op & 7;
        if constexpr (Op::kind == kMove) {
            Op::Do(c, s, 0);
            // MOVB to a register stores the byte sign-extended.
            if constexpr (DM == 0)
                c.r_[reg] = uint16_t(int16_t(int8_t(s)));
            else
                c.WriteByteStep(EAt<DM>(c, reg, true), s, BusErrorWriteAbsent, BusErrorOp2WriteReadOnly);
        } else if constexpr (Op::kind == kCompare) {
            uint8_t d;
            if constexpr (DM == 0)
                d = uint8_t(c.r_[reg]);
            else
                d = uint8_t(c.ReadByteStep(EAt<DM>(c, reg, true), BusErrorOp2ReadAbsent));
            Op::Do(c, s, d);
        } else if constexpr (DM == 0) {
            c.r_[reg] = uint16_t((c.r_[reg] & 0177400) | Op::Do(c, s, uint8_t(c.r_[reg])));
        } else {
            uint16_t a = EAt<DM>(c, reg, true);
            uint8_t d = c.RmwReadByte(a, BusErrorOp2RWAbsent, BusErrorOp2WriteReadOnly);
            c.RmwStoreByte(a, Op::Do(c, s, d));
        }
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
            bool carry = c.psw_ & C::kC;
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
            bool carry = c.psw_ & C::kC;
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
            T r = T((d >> 1) | ((c.psw_ & C::kC) ? Width<T>::kSign : 0));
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
            T r = T((d << 1) | ((c.psw_ & C::kC) ? 1 : 0));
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
            bool n = c.psw_ & C::kN;
            c.psw_ = uint16_t((c.psw_ & ~(C::kZ | C::kV)) | (n ? 0 : C::kZ));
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

    template <class Op, int DM>
    static void OneWord(C& c, uint16_t op)
    {
        int reg = op & 7;
        if constexpr (DM == 0) {
            uint16_t r = Op::Do(c, c.r_[reg]);
            if constexpr (Op::kind != kTest)
                c.r_[reg] = r;
        } else if constexpr (Op::kind == kTest) {
            Op::Do(c, c.ReadWordStep(EAt<DM>(c, reg, false), BusErrorReadAbsent));
        } else {
            uint16_t a = uint16_t(EAt<DM>(c, reg, false) & ~1);
            uint16_t d = c.RmwReadWord(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStoreWord(a, Op::Do(c, d));
        }
    }
    template <class Op, int DM>
    static void OneByte(C& c, uint16_t op)
    {
        int reg = op & 7;
        if constexpr (DM == 0) {
            uint8_t r = Op::Do(c, uint8_t(c.r_[reg]));
            if constexpr (Op::kind != kTest)
                c.r_[reg] = uint16_t((c.r_[reg] & 0177400) | r);
        } else if constexpr (Op::kind == kTest) {
            Op::Do(c, uint8_t(c.ReadByteStep(EAt<DM>(c, reg, true), BusErrorReadAbsent)));
        } else {
            uint16_t a = EAt<DM>(c, reg, true);
            uint8_t d = c.RmwReadByte(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStoreByte(a, Op::Do(c, d));
        }
    }
    template <int DM>
    static void XOR(C& c, uint16_t op)
    {
        uint16_t s = c.r_[(op >> 6) & 7];
        int reg = op & 7;
        if constexpr (DM == 0) {
            c.r_[reg] = OpXOR::Do(c, s, c.r_[reg]);
        } else {
            uint16_t a = uint16_t(EAt<DM>(c, reg, false) & ~1);
            uint16_t d = c.RmwReadWord(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStoreWord(a, OpXOR::Do(c, s, d));
        }
    }

    // --- chained dispatch
    // The common handlers run the next instruction themselves while nothing
    // needs the slice loop, so that every handler has a dispatch site of its
    // own (the host predicts those far better than one shared site). The loop
    // bounds the chain, so a build without sibling calls keeps a shallow stack.
    template <Handler H>
    static void Chained(C& c, uint16_t op)
    {
        H(c, op);
        Next(c);
    }
    [[gnu::always_inline]] static inline void Next(C& c)
    {
        if (c.pending_.address != -1)
            c.IssueAfterWrite();
        if (--c.chain_ <= 0 || c.budget_ <= 0 || c.slowPath_.load(std::memory_order_relaxed) != 0)
            return;
        uint16_t pc = c.r_[7];
        uint16_t a = pc & 0177776;
        uint32_t e = c.ent_[a];
        if ((e & kFastRead) != kFastRead)
            return;
        --c.budget_;
        c.instrAddr_ = pc;
        uint16_t op = Word(c.mem_, a);
        c.r_[7] = uint16_t(pc + 2);
        const C::Decoded& d = c.decode_[op];
        c.CountInstruction(d.cost + (e >> BusAddressTables::kCycleShift));
        d.handler(c, op);
    }

    // Handler tables indexed by (source mode << 3 | destination mode), or by destination mode.
    template <class Op, bool Byte, int... I>
    static const Handler* TwoTable(std::integer_sequence<int, I...>)
    {
        static const Handler t[] = {
            (Byte ? &Chained<&TwoByte<Op, I / 8, I % 8>> : &Chained<&TwoWord<Op, I / 8, I % 8>>)...};
        return t;
    }
    template <class Op, bool Byte>
    static const Handler* Two()
    {
        return TwoTable<Op, Byte>(std::make_integer_sequence<int, 64>());
    }
    template <class Op, bool Byte, int... I>
    static const Handler* OneTable(std::integer_sequence<int, I...>)
    {
        static const Handler t[] = {(Byte ? &Chained<&OneByte<Op, I>> : &Chained<&OneWord<Op, I>>)...};
        return t;
    }
    template <class Op, bool Byte>
    static const Handler* One()
    {
        return OneTable<Op, Byte>(std::make_integer_sequence<int, 8>());
    }
    template <int... I>
    static const Handler* XorTable(std::integer_sequence<int, I...>)
    {
        static const Handler t[] = {&Chained<&XOR<I>>...};
        return t;
    }

    static void MFPS(C& c, uint16_t op)
    {
        uint8_t b = uint8_t(c.psw_);
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0) {
            c.r_[reg] = uint16_t(int16_t(int8_t(b)));
        } else {
            uint16_t a = EA(c, mode, reg, true);
            c.RmwReadByte(a, BusErrorRWAbsent, BusErrorWriteReadOnly);
            c.RmwStoreByte(a, b);
        }
        SetNZV(c, b & 0200, b == 0, false);
    }
    static void MTPS(C& c, uint16_t op)
    {
        uint8_t b = DstByteRead(c, op, BusErrorReadAbsent);
        uint16_t psw = uint16_t((c.psw_ & 0177400) | (b & 0357));
        if (c.traceCountdown_ != 0)
            psw |= C::kT;
        c.SetPSW(psw);
    }

    // --- program control
    static bool Condition(uint16_t psw, int cond)
    {
        bool n = psw & C::kN, z = psw & C::kZ, v = psw & C::kV, cy = psw & C::kC;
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
    static void Branch(C& c, uint16_t op)
    {
        if (Condition(c.psw_, Cond))
            c.r_[7] = uint16_t(c.r_[7] + 2 * int8_t(op & 0377));
    }
    static uint16_t JumpTarget(C& c, uint16_t op)
    {
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0)
            c.RaiseFault(BusErrorIllegalRegister, uint32_t(reg));
        return uint16_t(EA(c, mode, reg, false) & ~1);
    }
    static void JMP(C& c, uint16_t op) { c.r_[7] = JumpTarget(c, op); }
    static void JSR(C& c, uint16_t op)
    {
        int reg = (op >> 6) & 7;
        uint16_t target = JumpTarget(c, op);
        c.Push(c.r_[reg]);
        c.r_[reg] = c.r_[7];
        c.r_[7] = target;
    }
    static void RTS(C& c, uint16_t op)
    {
        int reg = op & 7;
        c.r_[7] = c.r_[reg];
        c.r_[reg] = c.Pop();
    }
    static void MARK(C& c, uint16_t op)
    {
        c.r_[6] = uint16_t(c.r_[6] + 2 * (op & 077) + 2);
        c.r_[7] = c.r_[5];
        c.r_[5] = c.Pop();
    }
    static void SOB(C& c, uint16_t op)
    {
        int reg = (op >> 6) & 7;
        if (--c.r_[reg] != 0)
            c.r_[7] = uint16_t(c.r_[7] - 2 * (op & 077));
    }
    static void CCClear(C& c, uint16_t op) { c.psw_ &= uint16_t(~(op & 017)); }
    static void CCSet(C& c, uint16_t op) { c.psw_ |= uint16_t(op & 017); }
    static void ReturnFromInterrupt(C& c, bool rtt)
    {
        uint16_t old = c.psw_;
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

    // --- decode table
    // Mode cycles of the operand columns.
    static uint32_t SrcModeCycles(int mode) { return (const uint32_t[]){0, 2, 2, 2, 3, 3, 2, 2}[mode]; }
    static uint32_t ExtraReads(int mode) { return (const uint32_t[]){0, 0, 0, 1, 0, 1, 1, 2}[mode]; }
    static uint32_t SecondModeCycles(int mode, bool srcReg)
    {
        static const uint32_t t[8][2] = {{1, 0}, {1, 8}, {1, 8}, {1, 8}, {2, 9}, {2, 9}, {1, 8}, {1, 8}};
        return t[mode][srcReg ? 1 : 0];
    }
    // MOV column by source class: register, mode 7, other.
    static uint32_t MovModeCycles(int mode, int srcMode)
    {
        static const uint32_t t[8][3] = {{0, 1, 1},  {7, 2, 1}, {11, 2, 4}, {6, 1, 1},
                                         {11, 2, 4}, {7, 2, 2}, {6, 1, 1},  {8, 1, 1}};
        return t[mode][srcMode == 0 ? 0 : srcMode == 7 ? 1 : 2];
    }
    // Static cost of an operand access: mode cycles, index/deferred reads, the access itself.
    static uint32_t AccessCost(int mode, uint32_t modeCycles, uint32_t accessCost)
    {
        return mode == 0 ? modeCycles : modeCycles + accessCost + 7 * ExtraReads(mode);
    }

    static void Set(C::Decoded* t, uint32_t from, uint32_t to, Handler h, uint32_t extra, int kind)
    {
        for (uint32_t op = from; op <= to; ++op) {
            int sm = (op >> 9) & 7, dm = (op >> 3) & 7;
            uint32_t cost = 8 + extra;
            switch (kind) {
                case 0: break;                                                 // no operand
                case 1: cost += AccessCost(dm, SrcModeCycles(dm), 13); break;  // single-operand RMW
                case 2: cost += AccessCost(dm, SrcModeCycles(dm), 7); break;   // TST
                case 3:                                                        // MOV
                    cost += AccessCost(sm, SrcModeCycles(sm), 7) + AccessCost(dm, MovModeCycles(dm, sm), 10);
                    break;
                case 4:  // CMP, BIT
                    cost += AccessCost(sm, SrcModeCycles(sm), 7) + AccessCost(dm, SecondModeCycles(dm, sm == 0), 7);
                    break;
                case 5:  // BIC, BIS, ADD, SUB
                    cost += AccessCost(sm, SrcModeCycles(sm), 7) + AccessCost(dm, SecondModeCycles(dm, sm == 0), 13);
                    break;
                case 6:  // JMP, JSR
                    cost += 7 * ExtraReads(dm) + (dm == 1 ? 2 : (dm == 2 || dm == 4) ? (extra == 8 ? 4 : 3) : 0);
                    break;
                case 7:  // MTPS
                    cost += dm == 0 ? 12 : 7 * (1 + ExtraReads(dm)) + ((dm == 1 || dm == 2 || dm == 4) ? 5 : 6);
                    break;
                case 8:  // XOR
                    cost += dm == 0 ? 0 : AccessCost(dm, SrcModeCycles(dm), 13) + 2;
                    break;
            }
            t[op] = {h, cost};
        }
    }

    // A single-operand group of 64 opcodes, by destination mode.
    static void SetOne(C::Decoded* t, uint32_t base, const Handler* byMode, uint32_t extra, int kind)
    {
        for (uint32_t dm = 0; dm < 8; ++dm)
            Set(t, base | (dm << 3), base | (dm << 3) | 7, byMode[dm], extra, kind);
    }
    // A two-operand group of 4096 opcodes, by source and destination mode.
    static void SetTwo(C::Decoded* t, uint32_t base, const Handler* byModes, int kind)
    {
        for (uint32_t op = base; op < base + 010000; ++op)
            Set(t, op, op, byModes[((op >> 9) & 7) * 8 + ((op >> 3) & 7)], 0, kind);
    }

    static const C::Decoded* BuildTable()
    {
        static C::Decoded table[65536];
        Set(table, 0, 0177777, Reserved, 0, 0);
        Set(table, 0, 0, HALT, 0, 0);
        Set(table, 1, 1, WAIT, 0, 0);
        Set(table, 2, 2, RTI, 5, 0);
        Set(table, 3, 3, BPT, 16, 0);
        Set(table, 4, 4, IOT, 16, 0);
        Set(table, 5, 5, RESET, 720, 0);
        Set(table, 6, 6, RTT, 5, 0);
        Set(table, 010, 013, START, 0, 0);
        Set(table, 014, 016, STEP, 0, 0);
        Set(table, 0100, 0177, Chained<JMP>, 8, 6);
        Set(table, 0200, 0207, Chained<RTS>, 8, 0);
        Set(table, 0240, 0257, Chained<CCClear>, 0, 0);
        Set(table, 0260, 0277, Chained<CCSet>, 0, 0);
        static const Handler branches[16] = {nullptr,
                                             Chained<Branch<1>>,
                                             Chained<Branch<2>>,
                                             Chained<Branch<3>>,
                                             Chained<Branch<4>>,
                                             Chained<Branch<5>>,
                                             Chained<Branch<6>>,
                                             Chained<Branch<7>>,
                                             Chained<Branch<8>>,
                                             Chained<Branch<9>>,
                                             Chained<Branch<10>>,
                                             Chained<Branch<11>>,
                                             Chained<Branch<12>>,
                                             Chained<Branch<13>>,
                                             Chained<Branch<14>>,
                                             Chained<Branch<15>>};
        for (uint32_t i = 1; i < 8; ++i)
            Set(table, i << 8, (i << 8) | 0377, branches[i], 3, 0);
        for (uint32_t i = 0; i < 8; ++i)
            Set(table, 0100000 | (i << 8), 0100000 | (i << 8) | 0377, branches[8 + i], 3, 0);
        Set(table, 004000, 004777, Chained<JSR>, 10, 6);
        const Handler* wordOps[12] = {
            One<OpCLR<uint16_t>, false>(), One<OpCOM<uint16_t>, false>(), One<OpINC<uint16_t>, false>(),
            One<OpDEC<uint16_t>, false>(), One<OpNEG<uint16_t>, false>(), One<OpADC<uint16_t>, false>(),
            One<OpSBC<uint16_t>, false>(), One<OpTST<uint16_t>, false>(), One<OpROR<uint16_t>, false>(),
            One<OpROL<uint16_t>, false>(), One<OpASR<uint16_t>, false>(), One<OpASL<uint16_t>, false>()};
        const Handler* byteOps[12] = {
            One<OpCLR<uint8_t>, true>(), One<OpCOM<uint8_t>, true>(), One<OpINC<uint8_t>, true>(),
            One<OpDEC<uint8_t>, true>(), One<OpNEG<uint8_t>, true>(), One<OpADC<uint8_t>, true>(),
            One<OpSBC<uint8_t>, true>(), One<OpTST<uint8_t>, true>(), One<OpROR<uint8_t>, true>(),
            One<OpROL<uint8_t>, true>(), One<OpASR<uint8_t>, true>(), One<OpASL<uint8_t>, true>()};
        for (uint32_t i = 0; i < 12; ++i) {
            uint32_t base = 005000 + (i << 6);
            SetOne(table, base, wordOps[i], 0, i == 7 ? 2 : 1);
            SetOne(table, 0100000 | base, byteOps[i], 0, i == 7 ? 2 : 1);
        }
        SetOne(table, 0000300, One<OpSWAB, false>(), 0, 1);
        SetOne(table, 0006700, One<OpSXT, false>(), 0, 1);
        for (uint32_t r = 0; r < 8; ++r)
            SetOne(table, 074000 | (r << 6), XorTable(std::make_integer_sequence<int, 8>()), 0, 8);
        Set(table, 006400, 006477, Chained<MARK>, 8, 0);
        Set(table, 077000, 077777, Chained<SOB>, 8, 0);
        Set(table, 0104000, 0104377, EMT, 16, 0);
        Set(table, 0104400, 0104777, TRAP, 16, 0);
        Set(table, 0106400, 0106477, MTPS, 0, 7);
        Set(table, 0106700, 0106777, Chained<MFPS>, 0, 1);
        SetTwo(table, 010000, Two<OpMOV<uint16_t>, false>(), 3);
        SetTwo(table, 020000, Two<OpCMP<uint16_t>, false>(), 4);
        SetTwo(table, 030000, Two<OpBIT<uint16_t>, false>(), 4);
        SetTwo(table, 040000, Two<OpBIC<uint16_t>, false>(), 5);
        SetTwo(table, 050000, Two<OpBIS<uint16_t>, false>(), 5);
        SetTwo(table, 060000, Two<OpADD, false>(), 5);
        SetTwo(table, 0110000, Two<OpMOV<uint8_t>, true>(), 3);
        SetTwo(table, 0120000, Two<OpCMP<uint8_t>, true>(), 4);
        SetTwo(table, 0130000, Two<OpBIT<uint8_t>, true>(), 4);
        SetTwo(table, 0140000, Two<OpBIC<uint8_t>, true>(), 5);
        SetTwo(table, 0150000, Two<OpBIS<uint8_t>, true>(), 5);
        SetTwo(table, 0160000, Two<OpSUB, false>(), 5);
        return table;
    }

    static const C::Decoded* Table()
    {
        static const C::Decoded* table = BuildTable();
        return table;
    }
};

const VM1_CPU_Class::Decoded* VM1_DecodeTable()
{
    return VM1_Exec::Table();
}

uint32_t VM1_StaticCycles(uint16_t opcode)
{
    return VM1_Exec::Table()[opcode].cost;
}

// ---------------------------------------------------------------- access steps

uint16_t VM1_CPU_Class::SlowReadWord(uint16_t a, int failKind)
{
    uint32_t e = ent_[a];
    if (!(e & BusAddressTables::kReadable))
        RaiseFault(failKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    pending_ = {BeforeRead, 2, a};
    IssuePendingAccess();
    uint16_t v = Word(mem_, a);
    CompletePendingRead();
    return v;
}

uint8_t VM1_CPU_Class::SlowReadByte(uint16_t a, int failKind)
{
    uint32_t e = ent_[a];
    if (!(e & BusAddressTables::kReadable))
        RaiseFault(failKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    pending_ = {BeforeRead, 1, a};
    IssuePendingAccess();
    uint8_t v = mem_[a];
    CompletePendingRead();
    return v;
}

void VM1_CPU_Class::SlowWriteWord(uint16_t a, uint16_t v, int absentKind, int readOnlyKind)
{
    uint32_t e = ent_[a];
    if (!(e & BusAddressTables::kWritable))
        RaiseFault((e & BusAddressTables::kReadable) ? readOnlyKind : absentKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    if (e & BusAddressTables::kRam) {
        PutWord(mem_, a, v);
        return;
    }
    pending_ = {BeforeWrite, 2, a};
    IssuePendingAccess();
    PutWord(mem_, a, v);
    pending_.kind = AfterWrite;
}

void VM1_CPU_Class::SlowWriteByte(uint16_t a, uint8_t v, int absentKind, int readOnlyKind)
{
    uint32_t e = ent_[a];
    if (!(e & BusAddressTables::kWritable))
        RaiseFault((e & BusAddressTables::kReadable) ? readOnlyKind : absentKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    if (e & BusAddressTables::kRam) {
        mem_[a] = v;
        return;
    }
    pending_ = {BeforeWrite, 1, a};
    IssuePendingAccess();
    mem_[a] = v;
    pending_.kind = AfterWrite;
}

uint16_t VM1_CPU_Class::RmwReadWord(uint16_t a, int absentKind, int readOnlyKind)
{
    uint32_t e = ent_[a];
    if ((e & kFastRmw) != kFastRmw) {
        if (!(e & BusAddressTables::kReadable))
            RaiseFault(absentKind, a);
        if (!(e & BusAddressTables::kWritable))
            RaiseFault(readOnlyKind, a);
    }
    AddCycles(uint32_t(2 * (e >> BusAddressTables::kCycleShift)));
    if (!(e & BusAddressTables::kRam)) {
        pending_ = {BeforeRead, 2, a};
        IssuePendingAccess();
        pending_.kind = BeforeWrite;
        IssuePendingAccess();
        pending_.kind = AfterWrite;
        uint16_t v = Word(mem_, a);
        CompletePendingRead();
        return v;
    }
    return Word(mem_, a);
}

uint8_t VM1_CPU_Class::RmwReadByte(uint16_t a, int absentKind, int readOnlyKind)
{
    uint32_t e = ent_[a];
    if ((e & kFastRmw) != kFastRmw) {
        if (!(e & BusAddressTables::kReadable))
            RaiseFault(absentKind, a);
        if (!(e & BusAddressTables::kWritable))
            RaiseFault(readOnlyKind, a);
    }
    AddCycles(uint32_t(2 * (e >> BusAddressTables::kCycleShift)));
    if (!(e & BusAddressTables::kRam)) {
        pending_ = {BeforeRead, 1, a};
        IssuePendingAccess();
        pending_.kind = BeforeWrite;
        IssuePendingAccess();
        pending_.kind = AfterWrite;
        uint8_t v = mem_[a];
        CompletePendingRead();
        return v;
    }
    return mem_[a];
}

void VM1_CPU_Class::RmwStoreWord(uint16_t a, uint16_t v)
{
    PutWord(mem_, a, v);
}
void VM1_CPU_Class::RmwStoreByte(uint16_t a, uint8_t v)
{
    mem_[a] = v;
}

void VM1_CPU_Class::CompletePendingRead()
{
    if (pending_.address == -1)
        return;
    PendingAccess p = pending_;
    t_->Callback(uint32_t(p.address))(AfterRead, p.size, uint32_t(p.address));
    if (pending_.kind == BeforeRead)
        pending_.Clear();
}

void VM1_CPU_Class::IssueAfterWrite()
{
    PendingAccess p = pending_;
    pending_.Clear();
    if (p.kind == AfterWrite)
        t_->Callback(uint32_t(p.address))(AfterWrite, p.size, uint32_t(p.address));
}

void VM1_CPU_Class::RaiseFault(int kind, uint32_t address)
{
    faultAddress_ = uint16_t(address);
    faultRaisedByProcessor_ = true;
    throw kind;
}

// ---------------------------------------------------------------- one instruction

inline void VM1_CPU_Class::ExecuteOne()
{
    const Decoded* const table = decode_;
    uint16_t pc = r_[7];
    instrAddr_ = pc;
    uint16_t a = pc & 0177776;
    uint32_t e = ent_[a];
    if ((e & kFastRead) != kFastRead) {
        FetchFromRegister(pc, e);
        return;
    }
    uint16_t op = Word(mem_, a);
    r_[7] = uint16_t(pc + 2);
    const Decoded& d = table[op];
    // The instruction counts here, with its static cost and the fetch latency.
    CountInstruction(d.cost + (e >> BusAddressTables::kCycleShift));
    d.handler(*this, op);
    if (pending_.address != -1)
        IssueAfterWrite();
}

// A fetch from an address that is not plain memory: counted before the
// callbacks, which may fail it.
void VM1_CPU_Class::FetchFromRegister(uint16_t pc, uint32_t e)
{
    uint16_t a = pc & 0177776;
    Count();
    if (!(e & BusAddressTables::kReadable)) {
        r_[7] = uint16_t(pc + 2);
        RaiseFault(BusErrorFetchAbsent, a);
    }
    pending_ = {BeforeRead, 2, a};
    IssuePendingAccess();
    uint16_t op = Word(mem_, a);
    CompletePendingRead();
    r_[7] = uint16_t(pc + 2);
    const Decoded& d = decode_[op];
    AddCycles(d.cost + (e >> BusAddressTables::kCycleShift));
    d.handler(*this, op);
    if (pending_.address != -1)
        IssueAfterWrite();
}

void VM1_CPU_Class::RunInstructions()
{
    while (budget_ > 0) {
        --budget_;
        if (slowPath_.load(std::memory_order_relaxed) != 0) {
            int verdict = SlowPath();
            if (verdict == kEndSlice)
                return;
            if (verdict == kUnitSpent) {
                Count();
                continue;
            }
        }
        chain_ = kChainLength;
        ExecuteOne();
    }
}
