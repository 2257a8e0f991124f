/*
 * Checks the conversion between the sector bytes of one track side and the word stream on an MX
 * track. LayOutDskTrack() builds marker, cylinder, eleven sectors with checksums and closing
 * words, and ExtractDskTrack() finds the marker and takes the bytes back out. Both work on
 * TrackBuffers from MakeEmptyTracks().
 */
#include "modules/dsk_module/mx_track.h"

#include <gtest/gtest.h>

namespace {

std::vector<uint8_t> SampleSide()
{
    std::vector<uint8_t> bytes(kMxTrackSideBytes);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

TEST(MxTrackTest, DskTrackBecomesTheMxWordStream)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    TrackBuffer& t = tracks[80 + 12];
    std::vector<uint8_t> side = SampleSide();
    LayOutDskTrack(t, 12, 1, side.data());

    // 10 zeros, marker and cylinder, 11 * 129 sector words and 3 closing words make 1434.
    EXPECT_EQ(t.count, 1434);
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(t.values[i], 0);
    EXPECT_EQ(t.values[10], 0363);
    EXPECT_EQ(t.values[11], 12);
    for (int s = 0; s < 11; ++s) {
        uint16_t sum = 0;
        for (int i = 0; i < 128; ++i) {
            int b = (s * 128 + i) * 2;
            uint16_t word = static_cast<uint16_t>(side[b] | side[b + 1] << 8);
            ASSERT_EQ(t.values[12 + s * 129 + i], word);
            sum = static_cast<uint16_t>(sum + word);
        }
        EXPECT_EQ(t.values[12 + s * 129 + 128], sum);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(t.values[1431 + i], (12 * 2 + 1) | 0101400);
    EXPECT_EQ(t.values[1434], 0);
}

TEST(MxTrackTest, ExistingMarkerKeepsTheLayout)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    TrackBuffer& t = tracks[0];
    t.values[30] = 0363;
    t.values[2] = 0777;  // before the search range: ignored
    t.count = 100;
    std::vector<uint8_t> side = SampleSide();
    LayOutDskTrack(t, 0, 0, side.data());
    EXPECT_EQ(t.values[2], 0777);
    EXPECT_EQ(t.values[31], 0);
    EXPECT_EQ(t.values[32], static_cast<uint16_t>(side[0] | side[1] << 8));
    // Data starts two words after the marker at 30, and the count of 100 is replaced by the end of
    // the last checksum, 1451.
    EXPECT_EQ(t.count, 32 + 11 * 129);

    std::vector<uint8_t> back(kMxTrackSideBytes);
    ASSERT_TRUE(ExtractDskTrack(t, back.data()));
    EXPECT_EQ(back, side);
}

TEST(MxTrackTest, ExtractStaysInsideTheTrack)
{
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    std::vector<uint8_t> out(kMxTrackSideBytes, 0xEE);
    EXPECT_FALSE(ExtractDskTrack(tracks[0], out.data()));  // no marker at all
    tracks[1].values[kMxTrackWords - 100] = 0363;          // too late for 11 sectors
    EXPECT_FALSE(ExtractDskTrack(tracks[1], out.data()));
    // A failed extraction leaves the output as it was.
    EXPECT_EQ(out[0], 0xEE);
}

}  // namespace
