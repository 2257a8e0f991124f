// Where a sector of an RX-type floppy lies in its image file.
#pragma once

#include <cstdint>

constexpr int kRxTracks = 77;
constexpr int kRxSectorsPerTrack = 26;

// Byte offset of (track, sector 1..26) in an image: a physical image holds every
// track in order; a logical image holds tracks 1 to 76 in the RT-11 interleave, so
// most sectors of track 0 fall before its start (a negative offset).
int64_t RxSectorOffset(int track, int sector, int sectorBytes, bool logicalLayout);
