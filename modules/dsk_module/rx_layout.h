// Where a sector of an RX-type floppy lies in its image file, and the sector
// transfers on that file.
#pragma once

#include "modules/dsk_module/image_unit.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

constexpr int kRxTracks = 77;
constexpr int kRxSectorsPerTrack = 26;

// Byte offset of (track, sector 1..26) in an image: a physical image holds every
// track in order; a logical image holds tracks 1 to 76 in the RT-11 interleave, so
// most sectors of track 0 fall before its start (a negative offset).
int64_t RxSectorOffset(int track, int sector, int sectorBytes, bool logicalLayout);

// Where a written sector goes; -1 for every sector of track 0 of a logical image, whose
// sectors 22, 24 and 26 would otherwise overwrite track 1's first three.
int64_t RxSectorWriteOffset(int track, int sector, int sectorBytes, bool logicalLayout);

// Reads a sector at byteOffset of the medium (Size() in bytes): what lies before the
// start or beyond the end of the medium, or on a unit whose file is not open, reads as zeros.
void ReadRxSector(ImageUnit& image, int64_t byteOffset, uint32_t bytes, uint8_t* buffer);
// Writes a sector, growing the medium when it ends inside it (to wholeBytes at once when that is
// larger: a short physical image becomes whole, since a length between the physical sizes would
// attach as a logical image); an offset before the start writes nothing. False when the file
// could not take the sector (it cannot be written, or the unit's handle was lost).
bool WriteRxSector(ImageUnit& image, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer, uint64_t wholeBytes);

// What every unit of an RX-type controller keeps beside its image. Flags are set on the
// user-interface thread and read by the emulation thread, and back.
struct RxUnit {
    ImageUnit image;  // Size() in bytes
    std::atomic<int> head{0};
    std::atomic<bool> mounted{false};
    std::atomic<bool> writeProtected{false};
    std::atomic<bool> logicalLayout{false};
    const char* modeText = "";  // how the image is laid out, shown in the attach message
};

// Opens (or creates at newBytes) the image of a unit, which is left without medium: the write
// protection comes from the file, the medium size from its length when accepted takes it;
// otherwise the file is closed again.
ImageAttachResult OpenRxImage(RxUnit& unit, const std::string& fullPath, bool create, uint64_t newBytes,
                              const std::function<bool(uint64_t length)>& accepted);
