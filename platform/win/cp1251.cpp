// Windows-1251 bytes and Unicode.
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {
// Converts text between Windows-1251 and UTF-8, one character at a time by way of its Unicode code
// point. ASCII maps to itself, bytes from 0xC0 up map by a fixed offset, and the 64 bytes between
// them go through kHigh. Each string function uses the single-character function for its
// direction. What Windows-1251 can't hold, or what isn't decoded as UTF-8, comes out as a question
// mark.
const uint16_t kHigh[128] = {0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, 0x20AC, 0x2030, 0x0409,
                             0x2039, 0x040A, 0x040C, 0x040B, 0x040F, 0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
                             0x2013, 0x2014, 0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, 0x00A0,
                             0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, 0x0401, 0x00A9, 0x0404, 0x00AB,
                             0x00AC, 0x00AD, 0x00AE, 0x0407, 0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6,
                             0x00B7, 0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457};
}  // namespace

uint32_t Cp1251ToUnicode(unsigned char c)
{
    if (c < 0x80)
        return c;
    // The top 64 bytes follow Unicode's order: 0xC0 gives 0x0410 and 0xFF gives 0x044F.
    if (c >= 0xC0)
        return 0x0410u + (c - 0xC0u);
    return kHigh[c - 0x80];
}

int UnicodeToCp1251(uint32_t cp)
{
    if (cp < 0x80)
        return static_cast<int>(cp);
    if (cp >= 0x0410 && cp <= 0x044F)
        return static_cast<int>(0xC0 + (cp - 0x0410));
    // Only the first 64 entries are filled in; the index found is the distance from 0x80.
    for (int i = 0; i < 64; ++i)
        if (kHigh[i] == cp)
            return 0x80 + i;
    return -1;
}

std::string Cp1251ToUtf8(const std::string& s)
{
    std::string out;
    out.reserve(s.size() * 2);
    // The bytes must be unsigned: as a signed char, 0xC0 would be negative and pass for a huge
    // code point.
    for (unsigned char c : s) {
        uint32_t u = Cp1251ToUnicode(c);
        if (u < 0x80)
            out += static_cast<char>(u);
        else if (u < 0x800) {
            // 0x0410 is split into 0x10 and 0x10, giving the bytes D0 90.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Three bytes are the most needed, as table values have 16 bits: 0x20AC becomes E2 82
            // AC.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::string Utf8ToCp1251(const std::string& s)
{
    std::string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t u;
        size_t n;
        if (c < 0x80) {
            u = c;
            n = 1;
        } else if ((c & 0xE0) == 0xC0 && i + 1 < s.size()) {
            u = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
            n = 2;
        } else if ((c & 0xF0) == 0xE0 && i + 2 < s.size()) {
            u = ((c & 0x0Fu) << 12) | ((static_cast<unsigned char>(s[i + 1]) & 0x3Fu) << 6) |
                (static_cast<unsigned char>(s[i + 2]) & 0x3Fu);
            n = 3;
        } else if ((c & 0xF8) == 0xF0 && i + 3 < s.size()) {
            // Windows-1251 has nothing above 0xFFFF, so the value isn't decoded; all four bytes
            // become one question mark.
            u = 0xFFFD;
            n = 4;
        } else {
            u = 0xFFFD;
            // A stray or cut-off byte is skipped alone, so the loop moves on and decoding resumes
            // at the next byte.
            n = 1;
        }
        int b = UnicodeToCp1251(u);
        out += b >= 0 ? static_cast<char>(b) : '?';
        i += n;
    }
    return out;
}

}  // namespace platform::win::detail
