/*
 * Maps track and sector to a byte offset in a floppy image and moves sectors between image and
 * buffer. An image holds the sectors either in physical order or in logical order, where
 * interleave and skew are undone. Reads fill up with zeros what the file lacks, and writes can
 * extend it.
 */
#include "modules/dsk_module/rx_layout.h"

#include <cstring>

int64_t RxSectorOffset(int track, int sector, int sectorBytes, bool logicalLayout)
{
    if (!logicalLayout)
        return (static_cast<int64_t>(track) * kRxSectorsPerTrack + sector - 1) * sectorBytes;
    // Each track is skewed by 6 sectors and every second sector follows in logical order. With 26
    // sectors, track 2, sector 1 gives skew 6 and q = -6 + 26 = 20, so logical 10.
    int skew = (6 * track - 6) % kRxSectorsPerTrack;
    int q = sector - 1 - skew;
    if (q < 0)
        q += kRxSectorsPerTrack;
    int logical = (q % 2 == 0) ? q / 2 : (q + 25) / 2;
    return (static_cast<int64_t>(track - 1) * kRxSectorsPerTrack + logical) * sectorBytes;
}

int64_t RxSectorWriteOffset(int track, int sector, int sectorBytes, bool logicalLayout)
{
    // The logical layout starts at track 1; the -1 makes WriteRxSector drop the data and still
    // report success.
    if (logicalLayout && track == 0)
        return -1;
    return RxSectorOffset(track, sector, sectorBytes, logicalLayout);
}

void ReadRxSector(ImageUnit& image, int64_t byteOffset, uint32_t bytes, uint8_t* buffer)
{
    if (bytes == 0)
        return;
    // A file gone under the program (its handle lost) reads as zeros, as the space beyond its end.
    std::memset(buffer, 0, bytes);
    if (!image.IsOpen())
        return;
    uint64_t size = image.Size();
    if (byteOffset < 0 || static_cast<uint64_t>(byteOffset) >= size)
        return;
    uint64_t available = size - static_cast<uint64_t>(byteOffset);
    // If the file ends 100 bytes into a 128-byte sector, the last 28 stay zero.
    image.Read(static_cast<uint64_t>(byteOffset), buffer, available < bytes ? available : bytes);
}

bool WriteRxSector(ImageUnit& image, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer, uint64_t wholeBytes)
{
    if (bytes == 0 || byteOffset < 0)
        return true;
    if (!image.IsOpen())
        return false;
    const uint64_t end = static_cast<uint64_t>(byteOffset) + bytes;
    // Writing the last byte gives the file its full size. As wholeBytes lies beyond end, that zero
    // cannot fall on the sector's data.
    if (end > image.Size() && wholeBytes > end) {
        const uint8_t zero = 0;
        if (!image.Write(wholeBytes - 1, &zero, 1))
            return false;
        image.SetSize(wholeBytes);
    }
    if (!image.Write(static_cast<uint64_t>(byteOffset), buffer, bytes))
        return false;
    if (end > image.Size())
        image.SetSize(end);
    return true;
}

ImageAttachResult OpenRxImage(RxUnit& unit, const std::string& fullPath, bool create, uint64_t newBytes,
                              const std::function<bool(uint64_t length)>& accepted)
{
    unit.writeProtected = IsImageFileWriteProtected(fullPath);
    // Stays false even on success; mounting the unit is left to the caller.
    unit.mounted = false;
    unit.image.Close();
    if (!OpenOrCreateImage(unit.image, fullPath, create, newBytes))
        return ImageAttachResult::NotFound;
    uint64_t length = unit.image.FileLength();
    if (!accepted(length)) {
        unit.image.Close();
        return ImageAttachResult::WrongSize;
    }
    unit.image.SetSize(length);
    return ImageAttachResult::Attached;
}
