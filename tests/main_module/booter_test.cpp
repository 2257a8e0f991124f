#include "modules/main_module/booter.h"

#include <gtest/gtest.h>

namespace {

TEST(BooterDateTest, Rt11DateWordAcrossTheAgeChange)
{
    EXPECT_EQ(Rt11DateWord(2014, 9, 30), 063712);
    EXPECT_EQ(Rt11DateWord(2003, 12, 31), 031777);
    EXPECT_EQ(Rt11DateWord(2004, 1, 1), 042040);
    EXPECT_EQ(Rt11DateWord(1972, 1, 1), 02040);
}

TEST(BooterDateTest, TimeOfDayInLineClockTicks)
{
    uint32_t ticks = Rt11TimeTicks(12, 0, 0, 50);
    EXPECT_EQ(ticks >> 16, 040u);
    EXPECT_EQ(ticks & 0xFFFF, 0172600u);
    EXPECT_EQ(Rt11TimeTicks(23, 59, 59, 60), 86399u * 60);
}

}  // namespace
