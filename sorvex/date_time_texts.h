// Date and time texts from a count of seconds since 1970-01-01 00:00:00.
// No time-zone adjustment is made: callers that want local time pass local seconds.
#pragma once

#include <cstddef>
#include <cstdint>

// Size of the buffers the Format... functions fill.
constexpr size_t kDateTimeTextSize = 64;

// "%02u/%02u/%04u%c%02u:%02u:%02u": day, month, year, separator, hours, minutes, seconds.
char* FormatDateTime(uint32_t seconds, char* buffer, char separator);
// "%02u/%02u/%04u %02u:%02u:%02u"; 0 seconds gives "00/00/0000 00:00:00".
char* FormatDateTimeBlank(uint32_t seconds, char* buffer);
// "%02u/%02u/%04u": day, month, year.
char* FormatDate(uint32_t seconds, char* buffer);
// "%04u-%02u-%02u": year, month, day.
char* FormatIsoDate(uint32_t seconds, char* buffer);
// "%02u:%02u:%02u": hours, minutes, seconds.
char* FormatTime(uint32_t seconds, char* buffer);

// The same texts in a buffer of the calling thread, valid until its next call of the same function.
const char* GetDateTimeText(uint32_t seconds, char separator);
const char* GetDateTimeBlankText(uint32_t seconds);
const char* GetDateText(uint32_t seconds);
const char* GetIsoDateText(uint32_t seconds);
const char* GetTimeText(uint32_t seconds);

// Seconds from 1970-01-01 00:00:00 to the moment; exact for the years 1973 to 2099
// (every year divisible by 4 counts as a leap year).
uint32_t DateToSeconds(unsigned year, unsigned month, unsigned day, unsigned hours, unsigned minutes, unsigned seconds);
