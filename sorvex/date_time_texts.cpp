/*
 * Breaks a count of seconds into calendar fields and formats them as text, and in DateToSeconds
 * goes the other way by counting days. The Format functions write to the caller's buffer; the Get
 * functions wrap them with a buffer per function and thread, so a date text and a time text can be
 * used together.
 */
#include "sorvex/date_time_texts.h"

#include <ctime>

#include "sorvex/string_format.h"

namespace {

struct CalendarFields {
    unsigned year, month, day, hours, minutes, seconds;
};

CalendarFields BreakDown(uint32_t seconds)
{
    // The count is unsigned, so with a 64-bit time_t moments after January 2038 still work.
    const time_t t = static_cast<time_t>(seconds);
    tm fields{};
    gmtime_r(&t, &fields);
    return {static_cast<unsigned>(fields.tm_year + 1900), static_cast<unsigned>(fields.tm_mon + 1),
            static_cast<unsigned>(fields.tm_mday),        static_cast<unsigned>(fields.tm_hour),
            static_cast<unsigned>(fields.tm_min),         static_cast<unsigned>(fields.tm_sec)};
}

// The size handed on is kDateTimeTextSize, whatever the caller really has, so a smaller buffer
// breaks the contract.
char* Filled(char* buffer, const std::string& text)
{
    CopyToBuffer(buffer, kDateTimeTextSize, text);
    return buffer;
}

}  // namespace

char* FormatDateTime(uint32_t seconds, char* buffer, char separator)
{
    const CalendarFields f = BreakDown(seconds);
    return Filled(buffer, FormatText("%02u/%02u/%04u%c%02u:%02u:%02u", f.day, f.month, f.year, separator, f.hours,
                                     f.minutes, f.seconds));
}

char* FormatDateTimeBlank(uint32_t seconds, char* buffer)
{
    // Without this case 0 would read "01/01/1970 00:00:00".
    if (seconds == 0)
        return Filled(buffer, FormatText("%02u/%02u/%04u %02u:%02u:%02u", 0u, 0u, 0u, 0u, 0u, 0u));
    return FormatDateTime(seconds, buffer, ' ');
}

char* FormatDate(uint32_t seconds, char* buffer)
{
    const CalendarFields f = BreakDown(seconds);
    return Filled(buffer, FormatText("%02u/%02u/%04u", f.day, f.month, f.year));
}

char* FormatIsoDate(uint32_t seconds, char* buffer)
{
    const CalendarFields f = BreakDown(seconds);
    return Filled(buffer, FormatText("%04u-%02u-%02u", f.year, f.month, f.day));
}

char* FormatTime(uint32_t seconds, char* buffer)
{
    const CalendarFields f = BreakDown(seconds);
    return Filled(buffer, FormatText("%02u:%02u:%02u", f.hours, f.minutes, f.seconds));
}

const char* GetDateTimeText(uint32_t seconds, char separator)
{
    thread_local char text[kDateTimeTextSize];
    return FormatDateTime(seconds, text, separator);
}

const char* GetDateTimeBlankText(uint32_t seconds)
{
    thread_local char text[kDateTimeTextSize];
    return FormatDateTimeBlank(seconds, text);
}

const char* GetDateText(uint32_t seconds)
{
    thread_local char text[kDateTimeTextSize];
    return FormatDate(seconds, text);
}

const char* GetIsoDateText(uint32_t seconds)
{
    thread_local char text[kDateTimeTextSize];
    return FormatIsoDate(seconds, text);
}

const char* GetTimeText(uint32_t seconds)
{
    thread_local char text[kDateTimeTextSize];
    return FormatTime(seconds, text);
}

uint32_t DateToSeconds(unsigned year, unsigned month, unsigned day, unsigned hours, unsigned minutes, unsigned seconds)
{
    // The table holds common years; the loop below adds the leap day once February has passed.
    // 1972-03-01 gives 730 + 31 + 29 = 790 days.
    static constexpr unsigned kDaysInMonth[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    uint32_t days = 0;
    for (unsigned y = 1970; y < year; ++y)
        days += (y % 4 == 0) ? 366 : 365;
    // The limit of 12 keeps the table index in range for a larger month.
    for (unsigned m = 1; m < month && m <= 12; ++m)
        days += kDaysInMonth[m - 1] + ((m == 2 && year % 4 == 0) ? 1 : 0);
    // Days count from 1, so the first of a month adds nothing.
    days += day - 1;
    return days * 86400u + hours * 3600u + minutes * 60u + seconds;
}
