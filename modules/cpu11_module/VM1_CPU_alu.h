// The 1801VM1's arithmetic: the condition codes, the two- and single-operand operations on words
// (T = uint16_t) and bytes (uint8_t), and the branch conditions.
#pragma once

#include <cstdint>

// N, Z and V in their PSW places, and C apart, so that an operation sets them by storing, without reading
// the PSW first.
struct VM1_ConditionCodes {
    static constexpr uint16_t kC = 1, kV = 2, kZ = 4, kN = 8;
    uint8_t nzv = 0;
    uint8_t carry = 0;

    uint16_t Bits() const { return uint16_t(nzv | carry); }
    void Load(uint16_t psw)
    {
        nzv = uint8_t(psw & (kN | kZ | kV));
        carry = uint8_t(psw & kC);
    }
    void SetNZV(bool n, bool z, bool v) { nzv = uint8_t((n ? kN : 0) | (z ? kZ : 0) | (v ? kV : 0)); }
    void Set(bool n, bool z, bool v, bool c)
    {
        SetNZV(n, z, v);
        carry = c ? kC : 0;
    }
    // CLC .. CCC and SEC .. SCC: one field at a time (read as one word, the two would wait for their
    // separate stores).
    void Clear(uint16_t bits)
    {
        nzv &= uint8_t(~(bits & (kN | kZ | kV)));
        if (bits & kC)
            carry = 0;
    }
    void Raise(uint16_t bits)
    {
        nzv |= uint8_t(bits & (kN | kZ | kV));
        if (bits & kC)
            carry = kC;
    }
};

namespace vm1_alu {

using CC = VM1_ConditionCodes;

// What an instruction does with its destination.
enum OpKind { kMove, kCompare, kModify, kTest };

template <class T>
struct Width {
    static constexpr uint16_t kSign = sizeof(T) == 1 ? 0200 : 0100000;
    static constexpr uint16_t kMax = sizeof(T) == 1 ? 0377 : 0177777;
    static constexpr uint16_t kMaxPos = sizeof(T) == 1 ? 0177 : 077777;
};

// Two-operand operations: Do(cc, s, d) sets the flags and gives the result.
template <class T>
struct OpMOV {
    static constexpr int kind = kMove;
    static T Do(CC& cc, T s, T) { return cc.SetNZV(s & Width<T>::kSign, s == 0, false), s; }
};
template <class T>
struct OpCMP {
    static constexpr int kind = kCompare;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(s - d);
        cc.Set(r & Width<T>::kSign, r == 0, ((s ^ d) & Width<T>::kSign) && !((r ^ d) & Width<T>::kSign), s < d);
        return r;
    }
};
template <class T>
struct OpBIT {
    static constexpr int kind = kCompare;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(s & d);
        cc.SetNZV(r & Width<T>::kSign, r == 0, false);
        return r;
    }
};
template <class T>
struct OpBIC {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(d & ~s);
        cc.SetNZV(r & Width<T>::kSign, r == 0, false);
        return r;
    }
};
template <class T>
struct OpBIS {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T s, T d)
    {
        T r = T(d | s);
        cc.SetNZV(r & Width<T>::kSign, r == 0, false);
        return r;
    }
};
// ADD and SUB have words only.
struct OpADD {
    static constexpr int kind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint32_t sum = uint32_t(s) + d;
        uint16_t r = uint16_t(sum);
        cc.Set(r & 0100000, r == 0, !((s ^ d) & 0100000) && ((r ^ d) & 0100000), sum > 0177777);
        return r;
    }
};
struct OpSUB {
    static constexpr int kind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint16_t r = uint16_t(d - s);
        cc.Set(r & 0100000, r == 0, ((s ^ d) & 0100000) && !((r ^ s) & 0100000), d < s);
        return r;
    }
};
// XOR R,dst: the source register rides in Do's first argument.
struct OpXOR {
    static constexpr int kind = kModify;
    static uint16_t Do(CC& cc, uint16_t s, uint16_t d)
    {
        uint16_t r = d ^ s;
        cc.SetNZV(r & 0100000, r == 0, false);
        return r;
    }
};

// Single-operand operations: Do(cc, d).
template <class T>
struct OpCLR {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T) { return cc.Set(false, true, false, false), T(0); }
};
template <class T>
struct OpCOM {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(~d);
        cc.Set(r & Width<T>::kSign, r == 0, false, true);
        return r;
    }
};
template <class T>
struct OpINC {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(d + 1);
        cc.SetNZV(r & Width<T>::kSign, r == 0, r == Width<T>::kSign);
        return r;
    }
};
template <class T>
struct OpDEC {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(d - 1);
        cc.SetNZV(r & Width<T>::kSign, r == 0, r == Width<T>::kMaxPos);
        return r;
    }
};
template <class T>
struct OpNEG {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        T r = T(-d);
        cc.Set(r & Width<T>::kSign, r == 0, r == Width<T>::kSign, r != 0);
        return r;
    }
};
template <class T>
struct OpADC {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = cc.carry;
        T r = T(d + (carry ? 1 : 0));
        cc.Set(r & Width<T>::kSign, r == 0, carry && r == Width<T>::kSign, carry && r == 0);
        return r;
    }
};
template <class T>
struct OpSBC {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = cc.carry;
        T r = T(d - (carry ? 1 : 0));
        cc.Set(r & Width<T>::kSign, r == 0, carry && r == Width<T>::kMaxPos, carry && r == Width<T>::kMax);
        return r;
    }
};
template <class T>
struct OpTST {
    static constexpr int kind = kTest;
    static T Do(CC& cc, T d) { return cc.Set(d & Width<T>::kSign, d == 0, false, false), d; }
};
template <class T>
struct OpROR {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & 1;
        T r = T((d >> 1) | (cc.carry ? Width<T>::kSign : 0));
        bool n = r & Width<T>::kSign;
        cc.Set(n, r == 0, n != carry, carry);
        return r;
    }
};
template <class T>
struct OpROL {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & Width<T>::kSign;
        T r = T((d << 1) | (cc.carry ? 1 : 0));
        bool n = r & Width<T>::kSign;
        cc.Set(n, r == 0, n != carry, carry);
        return r;
    }
};
template <class T>
struct OpASR {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & 1;
        T r = T((d >> 1) | (d & Width<T>::kSign));
        bool n = r & Width<T>::kSign;
        cc.Set(n, r == 0, n != carry, carry);
        return r;
    }
};
template <class T>
struct OpASL {
    static constexpr int kind = kModify;
    static T Do(CC& cc, T d)
    {
        bool carry = d & Width<T>::kSign;
        T r = T(d << 1);
        bool n = r & Width<T>::kSign;
        cc.Set(n, r == 0, n != carry, carry);
        return r;
    }
};
struct OpSWAB {
    static constexpr int kind = kModify;
    static uint16_t Do(CC& cc, uint16_t d)
    {
        uint16_t r = uint16_t((d << 8) | (d >> 8));
        cc.Set(r & 0200, (r & 0377) == 0, false, false);
        return r;
    }
};
struct OpSXT {
    static constexpr int kind = kModify;
    static uint16_t Do(CC& cc, uint16_t)
    {
        bool n = cc.nzv & CC::kN;
        cc.nzv = n ? CC::kN : CC::kZ;
        return uint16_t(n ? 0177777 : 0);
    }
};

// The branch conditions, numbered as the branches' opcodes: BR .. BLE 1 .. 7, BPL .. BCS 8 .. 15.
[[gnu::always_inline]] inline bool Condition(const CC& cc, int cond)
{
    bool n = cc.nzv & CC::kN, z = cc.nzv & CC::kZ, v = cc.nzv & CC::kV, cy = cc.carry;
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
