// The MFM tracks of the MY drives: the CRC of their fields, a track laid out from one
// side of a sector (DSK) image, and the sectors taken back out of a track.
#pragma once

#include "modules/dsk_module/trk_image.h"

#include <cstdint>

constexpr int kMySectorsPerTrack = 10;
constexpr int kMySectorBytes = 512;
constexpr int kMyTrackSideBytes = kMySectorsPerTrack * kMySectorBytes;  // 5120

// CRC-16-CCITT (0x1021, most significant bit first), one byte.
uint16_t MyCrcUpdate(uint16_t crc, uint8_t byte);

// Lays the ten sectors of one track side (5120 bytes in file order) out as an MFM track:
// per sector the gap, the marked A1 A1 A1 FE ID field with its CRC, the gap, the marked
// A1 A1 A1 FB data field with its CRC; 0x4E up to the track's end. The count stays.
void LayOutMyTrack(TrackBuffer& track, int cylinder, int side, const uint8_t* sideBytes);

// Takes the ten sectors back out of a track into sideBytes (5120 bytes, zeroed first): the
// data after each A1 A1 A1 FB (or F8) behind an A1 A1 A1 FE ID field goes to the slot of the
// ID's sector number (0 or above 10 counting as 10); data bytes past the track's end are zeros.
void ExtractMyTrack(const TrackBuffer& track, uint8_t* sideBytes);
