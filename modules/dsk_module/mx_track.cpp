/*
 * Converts between the bytes of a sector image and the word stream of one track side. Laying out
 * writes the words in place and sums each sector as it goes. Extracting finds the marker and
 * copies the data words back, without comparing the stored sums. Both use the same order after the
 * marker, so a change to one needs the same change in the other.
 */
#include "modules/dsk_module/mx_track.h"

#include <algorithm>

namespace {
constexpr int kHeaderZeroWords = 10;
constexpr int kMarkerSearchFirst = 4;
constexpr int kMarkerSearchLast = 49;
constexpr int kWordsAfterMarker = 1 + kMxSectorsPerTrack * (kMxSectorWords + 1);
}  // namespace

void LayOutDskTrack(TrackBuffer& track, int cylinder, int side, const uint8_t* sideBytes)
{
    std::vector<uint16_t>& w = track.values;
    int pos = -1;
    // Only the first nonzero word in this range counts: if it is not the marker, the track is laid
    // out anew from word 0.
    for (int i = kMarkerSearchFirst; i <= kMarkerSearchLast && i < static_cast<int>(w.size()); ++i)
        if (w[i] != 0) {
            if (w[i] == kMxMarker)
                pos = i + 1;
            break;
        }
    bool fresh = pos < 0;
    if (fresh) {
        std::fill(w.begin(), w.begin() + kHeaderZeroWords, 0);
        w[kHeaderZeroWords] = kMxMarker;
        pos = kHeaderZeroWords + 1;
    }
    w[pos++] = static_cast<uint16_t>(cylinder);
    for (int s = 0; s < kMxSectorsPerTrack; ++s) {
        uint16_t sum = 0;
        for (int i = 0; i < kMxSectorWords; ++i) {
            const uint8_t* b = sideBytes + (s * kMxSectorWords + i) * 2;
            uint16_t word = static_cast<uint16_t>(b[0] | b[1] << 8);
            w[pos++] = word;
            sum = static_cast<uint16_t>(sum + word);
        }
        w[pos++] = sum;
    }
    if (fresh) {
        for (int i = 0; i < 3; ++i)
            w[pos++] = static_cast<uint16_t>((cylinder * 2 + side) | 0101400);
        // A new track ends at 10 + 1 + 1420 + 3 = 1434 words.
        track.count = pos;
    } else {
        // Words that already lay behind the data stay part of the track.
        track.count = std::max(track.count, pos);
    }
}

bool ExtractDskTrack(const TrackBuffer& track, uint8_t* sideBytes)
{
    const std::vector<uint16_t>& w = track.values;
    int size = static_cast<int>(w.size());
    auto marker = std::find(w.begin(), w.end(), kMxMarker);
    if (marker == w.end())
        return false;
    int pos = static_cast<int>(marker - w.begin()) + 1;
    // With the marker at index 10, pos is 11 and the track must hold at least 1431 words.
    if (pos + kWordsAfterMarker > size)
        return false;
    ++pos;  // the track number
    for (int s = 0; s < kMxSectorsPerTrack; ++s) {
        for (int i = 0; i < kMxSectorWords; ++i) {
            uint16_t word = w[pos++];
            uint8_t* b = sideBytes + (s * kMxSectorWords + i) * 2;
            b[0] = static_cast<uint8_t>(word & 0xFF);
            b[1] = static_cast<uint8_t>(word >> 8);
        }
        ++pos;  // the checksum
    }
    return true;
}
