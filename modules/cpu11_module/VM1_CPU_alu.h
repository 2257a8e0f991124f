// The 1801VM1's arithmetic: the condition codes, the two- and single-operand operations on words
// (T = uint16_t) and bytes (uint8_t), and the branch conditions.
#pragma once

#include <climits>
#include <cstdint>
#include <type_traits>

// The condition codes as the operations leave them: N and Z as the result they come from, V and C apart,
// so that an operation sets them by storing, without reading the PSW or computing N and Z first.
struct VM1_ConditionCodes {
    static constexpr uint16_t kC = 1, kV = 2, kZ = 4, kN = 8;
    // N is bit 31 and Z that bits 0..15 are 0: a result sign-extended from its width, or one of the four
    // values NZOf gives.
    int32_t nz = 1;
    uint8_t v = 0;
    uint8_t carry = 0;

    static constexpr int32_t NZOf(bool n, bool z) { return n ? (z ? INT32_MIN : -1) : (z ? 0 : 1); }
    bool N() const { return nz < 0; }
    bool Z() const { return uint16_t(nz) == 0; }
    uint16_t Bits() const { return uint16_t((N() ? kN : 0) | (Z() ? kZ : 0) | (v ? kV : 0) | carry); }
    void Load(uint16_t psw)
    {
        nz = NZOf(psw & kN, psw & kZ);
        v = (psw & kV) ? 1 : 0;
        carry = uint8_t(psw & kC);
    }
    // N and Z of a word or byte result, and V (and C).
    template <class T>
    void Result(T r, bool overflow)
    {
        nz = int32_t(std::make_signed_t<T>(r));
        v = overflow;
    }
    template <class T>
    void Result(T r, bool overflow, bool c)
    {
        Result(r, overflow);
        carry = c ? kC : 0;
    }
    // CLC .. CCC and SEC .. SCC.
    void Clear(uint16_t bits) { Load(uint16_t(Bits() & ~bits)); }
    void Raise(uint16_t bits) { Load(uint16_t(Bits() | (bits & (kN | kZ | kV | kC)))); }
};

namespace vm1_alu {

using CC = VM1_ConditionCodes;

// What an instruction does with its destination.
enum OpKind { kMove, kCompare, kModify, kTest };

// Signed overflow of a + b and a - b in the width of T.
template <class T>
bool AdditionOverflows(T a, T b)
{
    std::make_signed_t<T> r;
    return __builtin_add_overflow(std::make_signed_t<T>(a), std::make_signed_t<T>(b), &r);
}
template <class T>
bool SubtractionOverflows(T a, T b)
{
    std::make_signed_t<T> r;
    return __builtin_sub_overflow(std::make_signed_t<T>(a), std::make_signed_t<T>(b), &r);
}

template <class T>
struct Width {
    static constexpr uint16_t kSign = sizeof(T) == 1 ? 0200 : 0100000;
    static constexpr uint16_t kMax = sizeof(T) == 1 ? 0377 : 0177777;
    static constexpr uint16_t kMaxPos = sizeof(T) == 1 ? 0177 : 077777;
};

// Two-operand operations: Do(cc, s, d) sets the flags and gives the result.
template <class T>
struct OpMOV {
    static constexpr int kKind = kMove;
    static T Do(CC& cc, T s, T) { return cc.Result(s, false), s; }
};
template <class T>
struct OpCMP {
    static constexpr int kKind = kCompare;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(s - d);
        cc.Result(r, SubtractionOverflows(s, d), s < d);
        return r;
    }
};
template <class T>
struct OpBIT {
    static constexpr int kKind = kCompare;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(s & d);
        cc.Result(r, false);
        return r;
    }
};
template <class T>
struct OpBIC {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(d & ~s);
        cc.Result(r, false);
        return r;
    }
};
template <class T>
struct OpBIS {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(d | s);
        cc.Result(r, false);
        return r;
    }
};
// ADD and SUB have words only.
struct OpADD {
    static constexpr int kKind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint32_t sum = uint32_t(s) + d;
        uint16_t r = uint16_t(sum);
        cc.Result(r, AdditionOverflows(s, d), sum > 0177777);
        return r;
    }
};
struct OpSUB {
    static constexpr int kKind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint16_t r = uint16_t(d - s);
        cc.Result(r, SubtractionOverflows(d, s), d < s);
        return r;
    }
};
// XOR R,dst: the source register rides in Do's first argument.
struct OpXOR {
    static constexpr int kKind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint16_t r = d ^ s;
        cc.Result(r, false);
        return r;
    }
};

// Single-operand operations: Do(cc, d).
template <class T>
struct OpCLR {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T) { return cc.Result(T(0), false, false), T(0); }
};
template <class T>
struct OpCOM {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(~d);
        cc.Result(r, false, true);
        return r;
    }
};
template <class T>
struct OpINC {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(d + 1);
        cc.Result(r, r == Width<T>::kSign);
        return r;
    }
};
template <class T>
struct OpDEC {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(d - 1);
        cc.Result(r, r == Width<T>::kMaxPos);
        return r;
    }
};
template <class T>
struct OpNEG {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(-d);
        cc.Result(r, r == Width<T>::kSign, r != 0);
        return r;
    }
};
template <class T>
struct OpADC {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = cc.carry;
        T r = T(d + (carry ? 1 : 0));
        cc.Result(r, carry && r == Width<T>::kSign, carry && r == 0);
        return r;
    }
};
template <class T>
struct OpSBC {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = cc.carry;
        T r = T(d - (carry ? 1 : 0));
        cc.Result(r, carry && r == Width<T>::kMaxPos, carry && r == Width<T>::kMax);
        return r;
    }
};
template <class T>
struct OpTST {
    static constexpr int kKind = kTest;
    static T Do(CC& cc, T d) { return cc.Result(d, false, false), d; }
};
template <class T>
struct OpROR {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & 1;
        T r = T((d >> 1) | (cc.carry ? Width<T>::kSign : 0));
        cc.Result(r, bool(r & Width<T>::kSign) != carry, carry);
        return r;
    }
};
template <class T>
struct OpROL {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & Width<T>::kSign;
        T r = T((d << 1) | (cc.carry ? 1 : 0));
        cc.Result(r, bool(r & Width<T>::kSign) != carry, carry);
        return r;
    }
};
template <class T>
struct OpASR {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & 1;
        T r = T((d >> 1) | (d & Width<T>::kSign));
        cc.Result(r, bool(r & Width<T>::kSign) != carry, carry);
        return r;
    }
};
template <class T>
struct OpASL {
    static constexpr int kKind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & Width<T>::kSign;
        T r = T(d << 1);
        cc.Result(r, bool(r & Width<T>::kSign) != carry, carry);
        return r;
    }
};
struct OpSWAB {
    static constexpr int kKind = kModify;
    static uint16_t Do(CC& cc, uint16_t d)
    {
        uint16_t r = uint16_t((d << 8) | (d >> 8));
        cc.Result(uint8_t(r), false, false);
        return r;
    }
};
struct OpSXT {
    static constexpr int kKind = kModify;
    static uint16_t Do(CC& cc, uint16_t)
    {
        uint16_t r = cc.N() ? 0177777 : 0;
        cc.Result(r, false);
        return r;
    }
};

// The branch conditions, numbered as the branches' opcodes: BR .. BLE 1 .. 7, BPL .. BCS 8 .. 15.
[[gnu::always_inline]] inline bool Condition(const CC& cc, int cond)
{
    bool n = cc.N(), z = cc.Z(), v = cc.v, cy = cc.carry;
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

}  // namespace vm1_alu
