#include "modules/main_module/booter.h"

uint16_t Rt11DateWord(int year, int month, int day)
{
    int age = year > 2003 ? (year - 1972) / 32 : 0;
    int yearBits = year - 1972 - 32 * age;
    return static_cast<uint16_t>((age & 3) << 14 | (month & 017) << 10 | (day & 037) << 5 | (yearBits & 037));
}

uint32_t Rt11TimeTicks(int hours, int minutes, int seconds, int lineClockHz)
{
    return static_cast<uint32_t>(hours * 3600 + minutes * 60 + seconds) * static_cast<uint32_t>(lineClockHz);
}
