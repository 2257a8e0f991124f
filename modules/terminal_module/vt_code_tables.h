// The terminal's two code tables: received bytes (KOI-8 with the Russian/Latin
// selection already applied) to code page 1251 screen bytes, and the upper-case
// display of screen bytes.
#pragma once

#include <cstdint>

namespace VT_CodeTables {

// Screen byte that the painter draws as a solid block.
inline constexpr uint8_t kSolidBlock = 0240;

// Received byte -> code page 1251 screen byte.
uint8_t Receive(uint8_t b);

// Screen byte -> byte shown while upper-case display is on.
uint8_t UpperCaseDisplay(uint8_t b);

}  // namespace VT_CodeTables
