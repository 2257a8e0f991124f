/*
 * Checks that counts of seconds since 1970 become the right date and time texts, and that calendar
 * dates become the right counts. The first test compares the formatters that fill a caller's
 * buffer, and those that return a text themselves, with fixed moments. The second converts dates
 * to seconds and formats the result again, so both directions must agree.
 */
#include "sorvex/date_time_texts.h"

#include <gtest/gtest.h>

#include <string>

TEST(DateTimeTexts, FormatsOfKnownMoments)
{
    char buffer[kDateTimeTextSize];
    EXPECT_STREQ(FormatDateTime(0, buffer, ' '), "01/01/1970 00:00:00");
    // 3723 seconds are 1 hour, 2 minutes and 3 seconds. The day comes first, so this is 1 March.
    EXPECT_STREQ(FormatDateTime(951868800u + 3723, buffer, '-'), "01/03/2000-01:02:03");
    EXPECT_STREQ(FormatDateTime(0xFFFFFFFFu, buffer, ' '), "07/02/2106 06:28:15");
    EXPECT_STREQ(FormatDateTimeBlank(0, buffer), "00/00/0000 00:00:00");
    EXPECT_STREQ(FormatDateTimeBlank(94694400u, buffer), "01/01/1973 00:00:00");
    EXPECT_STREQ(FormatDate(951868800u, buffer), "01/03/2000");
    EXPECT_STREQ(FormatIsoDate(951868800u, buffer), "2000-03-01");
    EXPECT_STREQ(FormatTime(86399u, buffer), "23:59:59");

    EXPECT_STREQ(GetDateTimeText(0, 'T'), "01/01/1970T00:00:00");
    EXPECT_STREQ(GetDateTimeBlankText(0), "00/00/0000 00:00:00");
    EXPECT_STREQ(GetDateText(0), "01/01/1970");
    EXPECT_STREQ(GetIsoDateText(0), "1970-01-01");
    EXPECT_STREQ(GetTimeText(3661), "01:01:01");
}

TEST(DateTimeTexts, DateToSecondsMatchesTheCalendar)
{
    struct Case {
        unsigned y, mo, d, h, mi, s;
        uint32_t seconds;
    };
    // The second and third rows are one second apart, across the leap day of 2000.
    const Case cases[] = {
        {1973, 1, 1, 0, 0, 0, 94694400u},        {2000, 3, 1, 0, 0, 0, 951868800u},
        {2000, 2, 29, 23, 59, 59, 951868799u},   {2024, 12, 31, 12, 30, 15, 1735648215u},
        {2099, 12, 31, 23, 59, 59, 4102444799u},
    };
    char buffer[kDateTimeTextSize];
    for (const Case& c : cases) {
        EXPECT_EQ(DateToSeconds(c.y, c.mo, c.d, c.h, c.mi, c.s), c.seconds) << c.y << "-" << c.mo << "-" << c.d;
        char expected[kDateTimeTextSize];
        std::snprintf(expected, sizeof expected, "%02u/%02u/%04u %02u:%02u:%02u", c.d, c.mo, c.y, c.h, c.mi, c.s);
        EXPECT_STREQ(FormatDateTime(c.seconds, buffer, ' '), expected);
    }
}
