// The 1801VM1's instruction handlers: operand forms and addressing, the instruction bodies, the chained
// dispatch, and the handler sets an entry of the instruction list builds from its facts.
#pragma once

#include <array>
#include <utility>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/cpu11_module/VM1_CPU_alu.h"
#include "modules/cpu11_module/VM1_CPU_cycles.h"
#include "modules/cpu11_module/VM1_instructions.h"

// The dispatch table that runs, generated from the instruction list once (Prepare): each opcode's handler,
// and its static cost for the handlers whose forms do not fix it.
namespace vm1_dispatch {
[[gnu::visibility("hidden")]] extern VM1_Handler gHandlers[65536];
[[gnu::visibility("hidden")]] extern uint16_t gCosts[65536];
void Prepare();
}  // namespace vm1_dispatch

// What an entry of the instruction list gives its handlers at compile time.
struct VM1_RowFacts {
    VM1_CostClass cost;
    uint16_t extraCycles;
    uint16_t vector;
};

struct VM1_Exec {
    using C = VM1_CPU_Class;
    using Handler = VM1_Handler;
    static constexpr uint32_t kCostOfOpcode = VM1_Form::kCostOfOpcode;

    // --- operand forms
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
    // The mode of a form; -1 for kOtherPC, whose mode is the opcode's.
    static constexpr int ModeOfForm(int form)
    {
        return form < 8 ? form : form == kImmediate ? 2 : form == kAbsolute ? 3 : -1;
    }

    // Effective address of an operand of form F (1..9); pc is the running PC.
    template <int F>
    static uint16_t EAf(C& c, unsigned reg, bool byte, uint16_t& pc)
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
            return c.ReadStep<uint16_t>(a, kBusErrorReadAbsent);
        } else if constexpr (F == 4) {
            r[reg] = uint16_t(r[reg] - ((byte && reg < 6) ? 1 : 2));
            return r[reg];
        } else if constexpr (F == 5) {
            r[reg] = uint16_t(r[reg] - 2);
            return c.ReadStep<uint16_t>(r[reg], kBusErrorReadAbsent);
        } else if constexpr (F == 6 || F == 7) {
            uint16_t x = c.ReadStep<uint16_t>(pc, kBusErrorReadAbsent);
            pc = uint16_t(pc + 2);
            r[7] = pc;
            uint16_t a = uint16_t(x + (reg == 7 ? pc : r[reg]));
            if constexpr (F == 6)
                return a;
            else
                return c.ReadStep<uint16_t>(a, kBusErrorReadAbsent);
        } else if constexpr (F == kImmediate) {
            uint16_t a = pc;
            pc = uint16_t(pc + 2);
            r[7] = pc;
            return a;
        } else {
            static_assert(F == kAbsolute);
            uint16_t a = c.ReadStep<uint16_t>(pc, kBusErrorReadAbsent);
            pc = uint16_t(pc + 2);
            r[7] = pc;
            return a;
        }
    }
    // Effective address of an operand of mode 1..7 (R7 in any mode), with the PC of the register file.
    static uint16_t EA(C& c, int mode, unsigned reg, bool byte)
    {
        uint16_t pc = c.r_[7];
        switch (mode) {
            case 1: return EAf<1>(c, reg, byte, pc);
            case 2: return EAf<2>(c, reg, byte, pc);
            case 3: return EAf<3>(c, reg, byte, pc);
            case 4: return EAf<4>(c, reg, byte, pc);
            case 5: return EAf<5>(c, reg, byte, pc);
            case 6: return EAf<6>(c, reg, byte, pc);
            default: return EAf<7>(c, reg, byte, pc);
        }
    }
    // Effective address of a memory operand of form F (not 0); for kOtherPC the mode comes from the opcode.
    template <int F>
    static uint16_t Address(C& c, int mode, unsigned reg, bool byte, uint16_t& pc)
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
    static T Operand(C& c, int mode, unsigned reg, uint16_t& pc, BusErrorKind failKind)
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

    // --- instructions with operands
    // Two-operand instructions: the flags of a move are set before its destination's address is taken.
    template <class Op, class T, int SF, int DF>
    static uint16_t Two(C& c, uint16_t op, uint16_t pc)
    {
        constexpr bool kByte = sizeof(T) == 1;
        const int dmode = (op >> 3) & 7;
        const unsigned reg = DF == kOtherPC ? 7 : op & 7;
        T s = Operand<T, SF>(c, (op >> 9) & 7, (op >> 6) & 7, pc, kBusErrorReadAbsent);
        if constexpr (Op::kKind == vm1_alu::kMove)
            Op::Do(c.cc_, s, 0);
        if (IsRegister<DF>(dmode)) {
            uint16_t& r = c.r_[reg];
            if constexpr (Op::kKind == vm1_alu::kMove)
                r = kByte ? uint16_t(int16_t(int8_t(s))) : s;  // MOVB to a register stores the byte sign-extended
            else if constexpr (Op::kKind == vm1_alu::kCompare)
                Op::Do(c.cc_, s, T(r));
            else if constexpr (kByte)
                r = uint16_t((r & 0177400) | Op::Do(c.cc_, s, uint8_t(r)));
            else
                r = Op::Do(c.cc_, s, r);
        } else if constexpr (DF != 0) {
            uint16_t a = Address<DF>(c, dmode, reg, kByte, pc);
            if constexpr (Op::kKind == vm1_alu::kMove) {
                c.WriteStep<T>(a, s, kBusErrorWriteAbsent, kBusErrorOp2WriteReadOnly);
            } else if constexpr (Op::kKind == vm1_alu::kCompare) {
                Op::Do(c.cc_, s, c.ReadStep<T>(a, kBusErrorOp2ReadAbsent));
            } else {
                if constexpr (!kByte)
                    a &= 0177776;
                T d = c.RmwRead<T>(a, kBusErrorOp2RwAbsent, kBusErrorOp2WriteReadOnly);
                c.RmwStore<T>(a, Op::Do(c.cc_, s, d));
            }
        }
        return DF == kOtherPC ? uint16_t(c.r_[7]) : pc;
    }

    // Single-operand instructions.
    template <class Op, class T, int DF>
    static uint16_t One(C& c, uint16_t op, uint16_t pc)
    {
        constexpr bool kByte = sizeof(T) == 1;
        const int dmode = (op >> 3) & 7;
        const unsigned reg = DF == kOtherPC ? 7 : op & 7;
        if (IsRegister<DF>(dmode)) {
            uint16_t& r = c.r_[reg];
            T v = Op::Do(c.cc_, T(r));
            if constexpr (Op::kKind != vm1_alu::kTest)
                r = kByte ? uint16_t((r & 0177400) | v) : v;
        } else if constexpr (DF != 0) {
            uint16_t a = Address<DF>(c, dmode, reg, kByte, pc);
            if constexpr (Op::kKind == vm1_alu::kTest) {
                Op::Do(c.cc_, c.ReadStep<T>(a, kBusErrorReadAbsent));
            } else {
                if constexpr (!kByte)
                    a &= 0177776;
                T d = c.RmwRead<T>(a, kBusErrorRwAbsent, kBusErrorWriteReadOnly);
                c.RmwStore<T>(a, Op::Do(c.cc_, d));
            }
        }
        return DF == kOtherPC ? uint16_t(c.r_[7]) : pc;
    }
    // XOR with its source register.
    template <int DF>
    static uint16_t XOR(C& c, uint16_t op, uint16_t pc)
    {
        using vm1_alu::OpXOR;
        const uint16_t s = c.r_[(op >> 6) & 7];
        const int dmode = (op >> 3) & 7;
        const unsigned reg = DF == kOtherPC ? 7 : op & 7;
        if (IsRegister<DF>(dmode)) {
            c.r_[reg] = OpXOR::Do(c.cc_, s, c.r_[reg]);
        } else if constexpr (DF != 0) {
            uint16_t a = uint16_t(Address<DF>(c, dmode, reg, false, pc) & ~1);
            uint16_t d = c.RmwRead<uint16_t>(a, kBusErrorRwAbsent, kBusErrorWriteReadOnly);
            c.RmwStore<uint16_t>(a, OpXOR::Do(c.cc_, s, d));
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
    template <uint32_t Cost>
    [[gnu::always_inline]] static inline void AddStaticCost(C& c, uint16_t op, uint32_t latency)
    {
        if constexpr (Cost == kCostOfOpcode)
            c.AddCycles(vm1_dispatch::gCosts[op] + latency);
        else
            c.AddCycles(Cost + latency);
    }
    template <Body B, uint32_t Cost>
    [[gnu::noclone, gnu::no_icf]] static void Chained(C& c, uint16_t op, uint16_t pc, uint32_t latency)
    {
        AddStaticCost<Cost>(c, op, latency);
        Next(c, B(c, op, pc));
    }
    // An instruction fetched from plain memory; the rest goes back to the loop.
    [[gnu::always_inline]] static inline void Next(C& c, uint16_t pc)
    {
        uint16_t a = pc & 0177776;
        uint32_t e = c.entries_[a];
        if (~e & vm1_access::kFastRead)
            return;
        if (--c.budget_ < 0) {
            c.budget_ = 0;
            return;
        }
        c.instrAddr_ = pc;
        uint16_t op = vm1_access::Load<uint16_t>(c.memory_, a);
        pc = uint16_t(pc + 2);
        c.r_[7] = pc;
        vm1_dispatch::gHandlers[op](c, op, pc, e >> BusAddressTables::kCycleShift);
    }
    // A handler that leaves the chain: the loop looks after it.
    template <void (*F)(C&, uint16_t), uint32_t Cost>
    static void Alone(C& c, uint16_t op, uint16_t, uint32_t latency)
    {
        AddStaticCost<Cost>(c, op, latency);
        F(c, op);
    }

    // --- instructions through the register file: they give the PC from there
    static uint16_t MFPS(C& c, uint16_t op, uint16_t)
    {
        uint8_t b = uint8_t(c.PSW());
        int mode = (op >> 3) & 7, reg = op & 7;
        if (mode == 0) {
            c.r_[reg] = uint16_t(int16_t(int8_t(b)));
        } else {
            uint16_t a = EA(c, mode, reg, true);
            c.RmwRead<uint8_t>(a, kBusErrorRwAbsent, kBusErrorWriteReadOnly);
            c.RmwStore<uint8_t>(a, b);
        }
        c.cc_.Result(b, false);
        return c.r_[7];
    }
    static void MTPS(C& c, uint16_t op)
    {
        int mode = (op >> 3) & 7, reg = op & 7;
        uint8_t b = mode == 0 ? uint8_t(c.r_[reg]) : c.ReadStep<uint8_t>(EA(c, mode, reg, true), kBusErrorReadAbsent);
        uint16_t psw = uint16_t((c.status_ & 0177400) | (b & 0357));
        if (c.traceCountdown_ != 0)
            psw |= C::kT;
        c.SetPSW(psw);
    }

    // --- program control
    template <int Cond>
    static uint16_t Branch(C& c, uint16_t op, uint16_t pc)
    {
        if (vm1_alu::Condition(c.cc_, Cond)) {
            pc = uint16_t(pc + 2 * int8_t(op & 0377));
            c.r_[7] = pc;
        }
        return pc;
    }
    // The target of JMP and JSR of form F: the effective address without the final access.
    template <int F>
    static uint16_t JumpTarget(C& c, uint16_t op, uint16_t& pc)
    {
        const int mode = (op >> 3) & 7, reg = op & 7;
        if (IsRegister<F>(mode))
            c.RaiseFault(kBusErrorIllegalRegister, uint32_t(reg));
        if constexpr (F == 0)
            return 0;
        else
            return uint16_t(Address<F>(c, mode, F == kOtherPC ? 7 : reg, false, pc) & ~1);
    }
    template <int F>
    static uint16_t JMP(C& c, uint16_t op, uint16_t pc)
    {
        c.r_[7] = JumpTarget<F>(c, op, pc);
        return c.r_[7];
    }
    template <int F>
    static uint16_t JSR(C& c, uint16_t op, uint16_t pc)
    {
        const int reg = (op >> 6) & 7;
        const uint16_t target = JumpTarget<F>(c, op, pc);
        c.Push(c.r_[reg]);
        c.r_[reg] = pc;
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
        c.cc_.Clear(op);
        return pc;
    }
    static uint16_t CCSet(C& c, uint16_t op, uint16_t pc)
    {
        c.cc_.Raise(op);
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
    template <uint16_t Vector>
    static void TrapTo(C& c, uint16_t)
    {
        c.TrapToVector(Vector);
    }
    static void START(C& c, uint16_t) { c.StartFromHaltMode(false); }
    static void STEP(C& c, uint16_t) { c.StartFromHaltMode(true); }
    static void Reserved(C& c, uint16_t) { c.ReservedInstructionTrap(); }

    // --- static costs of the handlers
    // Where the cost class fixes the cost, the entry's own; else the opcode's.
    static constexpr uint32_t RowCost(VM1_RowFacts r)
    {
        return r.cost == VM1_CostClass::Fixed ? vm1_cycles::StaticCost(r.cost, r.extraCycles, 0, 0) : kCostOfOpcode;
    }
    // The static cost of a handler of the given operand forms; the mode of kOtherPC is the opcode's.
    static constexpr uint32_t FormCost(VM1_RowFacts r, int sourceForm, int destinationForm)
    {
        const int sm = ModeOfForm(sourceForm), dm = ModeOfForm(destinationForm);
        return sm < 0 || dm < 0 ? kCostOfOpcode : vm1_cycles::StaticCost(r.cost, r.extraCycles, sm, dm);
    }
    // The operands whose forms choose the handler: 2 source and destination, 1 destination, else 0.
    static constexpr int FormedOperands(VM1_Operands form)
    {
        using F = VM1_Operands;
        switch (form) {
            case F::Double:
            case F::DoubleByte:
            case F::MoveByte: return 2;
            case F::Single:
            case F::SingleByte:
            case F::SignExtend:
            case F::Xor:
            case F::Jump:
            case F::Call: return 1;
            default: return 0;
        }
    }
    // The handler of an opcode in its entry's set, and the size of the set.
    static constexpr int HandlerIndex(VM1_Operands form, uint16_t op)
    {
        const int destination = FormOf((op >> 3) & 7, op & 7);
        switch (FormedOperands(form)) {
            case 2: return FormOf((op >> 9) & 7, (op >> 6) & 7) * kForms + destination;
            case 1: return destination;
            default: return 0;
        }
    }
    static constexpr int HandlerCount(VM1_Operands form)
    {
        const int n = FormedOperands(form);
        return n == 2 ? kForms * kForms : n == 1 ? kForms : 1;
    }
};

// The handler sets an entry builds from its facts: each gives kForms<facts>, its handlers with the cost
// each counts.
namespace vm1_sets {
using X = VM1_Exec;

template <VM1_Handler H, uint32_t Cost>
inline constexpr VM1_Form kForm{H, Cost};

// One handler that runs B and goes on with the chain.
template <X::Body B>
struct Chain {
    template <VM1_RowFacts R>
    static constexpr std::array<VM1_Form, 1> kForms = {kForm<&X::Chained<B, X::RowCost(R)>, X::RowCost(R)>};
};
// One handler that leaves the chain.
template <void (*F)(VM1_CPU_Class&, uint16_t)>
struct Leave {
    template <VM1_RowFacts R>
    static constexpr std::array<VM1_Form, 1> kForms = {kForm<&X::Alone<F, X::RowCost(R)>, X::RowCost(R)>};
};
// A trap to the entry's vector.
struct Trap {
    template <VM1_RowFacts R>
    static constexpr auto kForms = Leave<&X::TrapTo<R.vector>>::template kForms<R>;
};
// A handler per destination form: Forms::kOf<F> runs the instruction with a destination of form F.
template <class Forms>
struct Destination {
    template <VM1_RowFacts R, int... I>
    static constexpr std::array<VM1_Form, X::kForms> Set(std::integer_sequence<int, I...>)
    {
        return {kForm<&X::Chained<Forms::template kOf<I>, X::FormCost(R, 0, I)>, X::FormCost(R, 0, I)>...};
    }
    template <VM1_RowFacts R>
    static constexpr auto kForms = Set<R>(std::make_integer_sequence<int, X::kForms>());
};
template <class Op, class T>
struct OneForms {
    template <int F>
    static constexpr X::Body kOf = &X::One<Op, T, F>;
};
struct XorForms {
    template <int F>
    static constexpr X::Body kOf = &X::XOR<F>;
};
struct JumpForms {
    template <int F>
    static constexpr X::Body kOf = &X::JMP<F>;
};
struct CallForms {
    template <int F>
    static constexpr X::Body kOf = &X::JSR<F>;
};
// An operation with one operand, XOR, JMP and JSR.
template <class Op, class T>
using One = Destination<OneForms<Op, T>>;
using Xor = Destination<XorForms>;
using Jump = Destination<JumpForms>;
using Call = Destination<CallForms>;
// A handler per source and destination form (source form * kForms + destination form).
template <class Op, class T>
struct Two {
    template <VM1_RowFacts R, int... I>
    static constexpr std::array<VM1_Form, X::kForms * X::kForms> Set(std::integer_sequence<int, I...>)
    {
        return {kForm<
            &X::Chained<&X::Two<Op, T, I / X::kForms, I % X::kForms>, X::FormCost(R, I / X::kForms, I % X::kForms)>,
            X::FormCost(R, I / X::kForms, I % X::kForms)>...};
    }
    template <VM1_RowFacts R>
    static constexpr auto kForms = Set<R>(std::make_integer_sequence<int, X::kForms * X::kForms>());
};

}  // namespace vm1_sets
