/*
 * Checks that a block reports its requested size while 16 further bytes behind it stay writable,
 * even for size 0.
 */
#include "sorvex/dbuf_class.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(DBufClass, OwnsSizePlusSpareBytes)
{
    DBufClass empty(0);
    EXPECT_EQ(empty.GetSize(), 0);
    ASSERT_NE(empty.GetData(), nullptr);
    std::memset(empty.GetData(), 0, 16);  // the spare bytes are usable (ASan checks)

    DBufClass block(1000);
    EXPECT_EQ(block.GetSize(), 1000);
    std::memset(block.GetData(), 0x55, 1016);
}
