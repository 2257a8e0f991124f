// HX protocol requests as a machine sends them: packets with their length and checksum.
#pragma once

#include <cstdint>
#include <string>

namespace hx_request {

inline std::string Le16(uint32_t v)
{
    return {char(v), char(v >> 8)};
}

inline std::string Le32(uint32_t v)
{
    return {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
}

// 001, the kind (short 0375 or long 0376), the length, the body and its sum (or the sum given).
inline std::string Packet(const std::string& body, bool longPacket = false, int sum = -1)
{
    unsigned s = 0;
    for (char c : body)
        s += uint8_t(c);
    if (sum >= 0)
        s = unsigned(sum);
    std::string p = std::string("\001") + char(longPacket ? 0376 : 0375) + char(body.size());
    if (longPacket)
        p += char(body.size() >> 8);
    return p + body + Le16(s);
}

}  // namespace hx_request
