// The five character tables of the terminal's keyboard: a code page 1251 character of the host's layout to the
// byte the terminal sends (0: nothing). Table 1 gives the KOI-7 Russian letters of the US key positions, table 2
// the Latin letters of the keys of Russian letters, table 3 the same with the Latin letters' case exchanged,
// tables 4 and 5 the "RUS" layout with Russian and with Latin letters.
#pragma once

#include <cstddef>
#include <cstdint>

namespace VT_KeyTables {

uint8_t Translate(int table, uint8_t c);

}  // namespace VT_KeyTables
