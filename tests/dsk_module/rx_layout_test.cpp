/*
 * Checks how a track and sector become a byte offset in an RX floppy image. A logical image
 * follows the interleave and begins with track 1, while a physical one holds track 0 first and
 * sectors in plain order. Reads and writes have separate functions, which differ for track 0 of a
 * logical image.
 */
#include "modules/dsk_module/rx_layout.h"

#include <gtest/gtest.h>

namespace {

TEST(RxLayoutTest, LogicalImageFollowsTheInterleave)
{
    struct Case {
        int track, sector;
        int64_t imageSector;
    };
    // On track 1 the sectors run 1, 3, 5 and so on, then 2, 4. Each further track starts 6 sectors
    // later: track 2 begins with sector 7.
    const Case cases[] = {
        {1, 1, 0},  {1, 3, 1},  {1, 2, 13}, {1, 26, 25}, {2, 7, 26}, {76, 1, 75 * 26 + 9},
        {0, 22, 0}, {0, 24, 1}, {0, 26, 2},
    };
    for (const Case& c : cases)
        EXPECT_EQ(RxSectorOffset(c.track, c.sector, 128, true), c.imageSector * 128)
            << "track " << c.track << " sector " << c.sector;
    for (int s = 1; s <= 26; ++s) {
        if (s != 22 && s != 24 && s != 26) {
            EXPECT_LT(RxSectorOffset(0, s, 256, true), 0) << s;
        }
    }
}

TEST(RxLayoutTest, EveryLogicalSectorOfATrackIsUsedOnce)
{
    for (int track = 1; track <= 76; ++track) {
        std::vector<int> seen(26, 0);
        for (int s = 1; s <= 26; ++s) {
            // Track 1 begins at image sector 0, hence the track - 1.
            int64_t off = RxSectorOffset(track, s, 128, true) / 128 - (track - 1) * 26;
            // Also guards the index into seen.
            ASSERT_GE(off, 0);
            ASSERT_LT(off, 26);
            ++seen[off];
        }
        EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), 26) << track;
    }
}

TEST(RxLayoutTest, PhysicalImageHoldsTracksInOrder)
{
    EXPECT_EQ(RxSectorOffset(0, 1, 256, false), 0);
    EXPECT_EQ(RxSectorOffset(1, 1, 256, false), 26 * 256);
    EXPECT_EQ(RxSectorOffset(76, 26, 256, false), 512512 - 256);
}

}  // namespace

namespace {

// Reading sectors 22, 24 and 26 of track 0 gives image sectors 0 to 2, which belong to track 1; a
// write there would overwrite its data.
TEST(RxLayoutTest, TrackZeroOfALogicalImageIsNeverWritten)
{
    for (int s = 1; s <= 26; ++s)
        EXPECT_EQ(RxSectorWriteOffset(0, s, 128, true), -1) << s;
    EXPECT_EQ(RxSectorWriteOffset(0, 22, 128, false), 21 * 128);
    EXPECT_EQ(RxSectorWriteOffset(1, 3, 128, true), 128);
}

}  // namespace
