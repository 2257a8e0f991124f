// The MX word stream of a track side made from a sector (DSK) image, and back.
#pragma once

#include "modules/dsk_module/trk_image.h"

#include <cstdint>

constexpr int kMxSectorsPerTrack = 11;
constexpr int kMxSectorWords = 128;
constexpr int kMxTrackSideBytes = kMxSectorsPerTrack * kMxSectorWords * 2;  // 2816
constexpr uint16_t kMxMarker = 0363;

// Puts the 11 sectors of one track side (2816 bytes, low byte first) onto the track:
// a new track gets 10 zero words, the marker, the track number, 11 x (128 words,
// checksum) and 3 trailer words; a track that already has its marker near the start
// keeps its layout and gets the data after the marker.
void LayOutDskTrack(TrackBuffer& track, int cylinder, int side, const uint8_t* sideBytes);

// Takes the 11 sectors back out of a track (the words after the marker and the track
// number, skipping each checksum); false when the track holds no complete set.
bool ExtractDskTrack(const TrackBuffer& track, uint8_t* sideBytes);
