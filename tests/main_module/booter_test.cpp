/*
 * Checks the RT-11 date and time encodings and the block loader without any bus, device or
 * processor object. BootBench hands LoadBootBlocks a disk held in memory, a memory array and a
 * callback that lists register writes, so a test can compare everything a boot leaves behind. Its
 * disk blocks are filled with their number plus one.
 */
#include "modules/main_module/Booter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

TEST(BooterDateTest, Rt11DateWordAcrossTheAgeChange)
{
    // The low five bits hold the year from 1972 and the top two bits count further 32-year ages:
    // 2014 is 42 years on, so age 1 and year 10, with month 9 and day 30 between them.
    EXPECT_EQ(Rt11DateWord(2014, 9, 30), 063712);
    EXPECT_EQ(Rt11DateWord(2003, 12, 31), 031777);
    // 32 years no longer fit in five bits, so the year field returns to 0 and the age becomes 1.
    EXPECT_EQ(Rt11DateWord(2004, 1, 1), 042040);
    EXPECT_EQ(Rt11DateWord(1972, 1, 1), 02040);
}

TEST(BooterDateTest, TimeOfDayInLineClockTicks)
{
    // 12 * 3600 * 50 is 2160000 ticks, which is 32 * 65536 + 62848, or 040 and 0172600 in octal.
    uint32_t ticks = Rt11TimeTicks(12, 0, 0, 50);
    EXPECT_EQ(ticks >> 16, 040u);
    EXPECT_EQ(ticks & 0xFFFF, 0172600u);
    EXPECT_EQ(Rt11TimeTicks(23, 59, 59, 60), 86399u * 60);
}

}  // namespace

namespace {

struct BootBench {
    // Two bytes more than 64 KB, so Word stays inside the array even at address 0177777.
    uint8_t memory[0200002] = {};
    std::vector<std::pair<std::string, uint16_t>> registers;
    std::vector<uint8_t> disk = std::vector<uint8_t>(8 * 512);
    int readableBlocks = 8;

    BootBench()
    {
        for (size_t i = 0; i < disk.size(); ++i)
            disk[i] = static_cast<uint8_t>(i / 512 + 1);
    }
    BootLoadResult Boot(const BootOptions& options, const BootDateTime& now)
    {
        auto read = [this](uint32_t block, int bytes, uint8_t* buffer) {
            // With 4 readable blocks, 2048 bytes asked from block 2 give 1024, a short read; past
            // the end the room is negative and counts as 0.
            int room = (readableBlocks - static_cast<int>(block)) * 512;
            int n = std::min(bytes, std::max(room, 0));
            std::copy(disk.begin() + block * 512, disk.begin() + block * 512 + n, buffer);
            return n;
        };
        auto set = [this](const char* name, uint16_t value) { registers.emplace_back(name, value); };
        return LoadBootBlocks(read, memory, set, options, now);
    }
    uint16_t Word(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
};

using Registers = std::vector<std::pair<std::string, uint16_t>>;

TEST(BooterLoadTest, ColdBootLoadsBlockZeroAndStillWritesTheDate)
{
    BootBench b;
    BootOptions o;
    o.unit = 3;
    EXPECT_EQ(b.Boot(o, {2014, 9, 30, 12, 0, 0}), BootLoadResult::Started);
    EXPECT_EQ(b.memory[0], 1);
    EXPECT_EQ(b.memory[0777], 1);
    EXPECT_EQ(b.memory[01000], 0);
    EXPECT_EQ(b.registers, (Registers{{"R0", 3}, {"PC", 0}, {"PSW", 0340}}));
    EXPECT_EQ(b.Word(05000), 040);
    EXPECT_EQ(b.Word(05002), 0172600);
    EXPECT_EQ(b.Word(05004), 063712);
}

TEST(BooterLoadTest, Rt11WarmBootStartsAt1000)
{
    BootBench b;
    BootOptions o;
    o.unit = 1;
    o.rt11WarmBoot = true;
    o.dateOnly = true;
    EXPECT_EQ(b.Boot(o, {2004, 1, 1, 12, 0, 0}), BootLoadResult::Started);
    // A completed warm boot leaves no boot block at address 0, unlike the failed one in the next
    // test.
    EXPECT_EQ(b.Word(0), 0);
    EXPECT_EQ(b.memory[01000], 3);
    EXPECT_EQ(b.memory[04777], 6);
    EXPECT_EQ(b.Word(04722), 1);
    EXPECT_EQ(b.registers, (Registers{{"R0", 1}, {"PC", 0}, {"PSW", 0340}, {"SP", 010000}, {"PC", 01000}}));
    // With dateOnly the two time words stay 0 and only the date is stored.
    EXPECT_EQ(b.Word(05000), 0);
    EXPECT_EQ(b.Word(05002), 0);
    EXPECT_EQ(b.Word(05004), 042040);
}

TEST(BooterLoadTest, UnreadableBlocksAreReported)
{
    BootBench b;
    b.readableBlocks = 0;
    EXPECT_EQ(b.Boot({}, {}), BootLoadResult::BootBlockUnreadable);
    EXPECT_TRUE(b.registers.empty());
    EXPECT_EQ(b.Word(05004), 0);

    BootBench w;
    w.readableBlocks = 4;  // blocks 2 to 5 are cut short
    BootOptions o;
    o.rt11WarmBoot = true;
    EXPECT_EQ(w.Boot(o, {2014, 9, 30, 0, 0, 0}), BootLoadResult::SystemBlocksUnreadable);
    EXPECT_EQ(w.registers, (Registers{{"R0", 0}, {"PC", 0}, {"PSW", 0340}}));
    EXPECT_EQ(w.Word(0), 0x0101);  // the cold start stays in place
    EXPECT_EQ(w.Word(05004), 063712);
}

}  // namespace
