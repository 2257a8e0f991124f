#include "modules/terminal_module/vt_code_tables.h"

#include <array>

namespace VT_CodeTables {

namespace {

// Code page 1251: lower-case Russian letters are 0340 (а) to 0377 (я) in
// alphabetical order, capitals 040 lower.
constexpr uint8_t CyrLower(int alphabetIndex)
{
    return uint8_t(0340 + alphabetIndex);
}

// Alphabetical index of each letter in KOI-8 order: ю а б ц д е ф г х и й к л м н о
// п я р с т у ж в ь ы з ш э щ ч ъ.
constexpr int kKoiOrder[32] = {30, 0,  1,  22, 4,  5,  20, 3, 21, 8,  9, 10, 11, 12, 13, 14,
                               15, 31, 16, 17, 18, 19, 6,  2, 28, 27, 7, 24, 29, 25, 23, 26};

// For each lower-case letter а..я (alphabetical), the KOI-7 Latin character with
// the same code: а A, б B, в W, г G, д D, е E, ж V, з Z, и I, й J, к K, л L, м M,
// н N, о O, п P, р R, с S, т T, у U, ф F, х H, ц C, ч ^, ш [, щ ], ъ _, ы Y, ь X,
// э \, ю @, я Q.
constexpr char kLatinTwin[33] = "ABWGDEVZIJKLMNOPRSTUFHC^[]_YX\\@Q";

constexpr std::array<uint8_t, 256> MakeReceiveTable()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; b++) {
        if (b < 040 || (b >= 0200 && b < 0240))
            t[b] = 040;
        else if (b < 0177)
            t[b] = uint8_t(b);
        else if (b == 0177 || b == 0377)
            t[b] = kSolidBlock;
        else if (b < 0300)
            t[b] = b == 0244 ? 0244 : uint8_t(b - 0200);
        else if (b < 0340)
            t[b] = CyrLower(kKoiOrder[b - 0300]);
        else
            t[b] = uint8_t(CyrLower(kKoiOrder[b - 0340]) - 040);
    }
    return t;
}

constexpr std::array<uint8_t, 256> MakeUpperCaseTable()
{
    std::array<uint8_t, 256> t{};
    for (int b = 0; b < 256; b++) {
        if (b < 040)
            t[b] = 040;
        else if (b >= 0140 && b <= 0176)
            t[b] = uint8_t(CyrLower(kKoiOrder[b - 0140]) - 040);
        else if (b == 0177)
            t[b] = 0210;
        else if (b >= 0200 && b <= 0217)
            t[b] = 0206;
        else if (b >= 0220 && b <= 0237)
            t[b] = 0207;
        else if (b >= 0240 && b <= 0257)
            t[b] = b == 0244 ? 0244 : 0261;
        else if (b >= 0260 && b <= 0277)
            t[b] = 0266;
        else if (b >= 0340)
            t[b] = uint8_t(kLatinTwin[b - 0340]);
        else
            t[b] = uint8_t(b);
    }
    return t;
}

constexpr std::array<uint8_t, 256> kReceiveTable = MakeReceiveTable();
constexpr std::array<uint8_t, 256> kUpperCaseTable = MakeUpperCaseTable();

}  // namespace

uint8_t Receive(uint8_t b)
{
    return kReceiveTable[b];
}

uint8_t UpperCaseDisplay(uint8_t b)
{
    return kUpperCaseTable[b];
}

}  // namespace VT_CodeTables
