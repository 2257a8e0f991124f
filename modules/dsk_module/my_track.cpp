#include "modules/dsk_module/my_track.h"

#include <cstring>

namespace {

constexpr uint8_t kGap = 0x4E;
constexpr uint8_t kSync = 0xA1;
constexpr uint8_t kIdMark = 0xFE;
constexpr uint8_t kDataMark = 0xFB;
constexpr uint8_t kDeletedDataMark = 0xF8;
constexpr uint8_t kSizeCode512 = 2;

class TrackWriter {
public:
    explicit TrackWriter(TrackBuffer& track) : track_(track) {}

    void Put(uint8_t byte, bool marked = false)
    {
        track_.values[at_] = byte;
        track_.marks[at_] = marked;
        crc_ = MyCrcUpdate(crc_, byte);
        ++at_;
    }
    void Fill(uint8_t byte, int n)
    {
        for (int i = 0; i < n; ++i)
            Put(byte);
    }
    // Three marked sync bytes (the CRC preset before the first) and the address mark.
    void Mark(uint8_t mark)
    {
        crc_ = 0xFFFF;
        for (int i = 0; i < 3; ++i)
            Put(kSync, true);
        Put(mark);
    }
    void Crc()
    {
        const uint16_t crc = crc_;
        Put(uint8_t(crc >> 8));
        Put(uint8_t(crc));
    }
    int At() const { return at_; }

private:
    TrackBuffer& track_;
    int at_ = 0;
    uint16_t crc_ = 0xFFFF;
};

// The position after the next A1 A1 A1 and one of the marks at or after from, or -1.
int FindMark(const TrackBuffer& track, int from, uint8_t mark, uint8_t other)
{
    for (int i = from; i + 3 < kMyTrackBytes; ++i)
        if (track.values[i] == kSync && track.values[i + 1] == kSync && track.values[i + 2] == kSync &&
            (track.values[i + 3] == mark || track.values[i + 3] == other))
            return i + 4;
    return -1;
}

}  // namespace

uint16_t MyCrcUpdate(uint16_t crc, uint8_t byte)
{
    crc = uint16_t((crc >> 8) | (crc << 8));
    crc ^= byte;
    crc ^= uint16_t((crc & 0xFF) >> 4);
    crc ^= uint16_t(crc << 12);
    crc ^= uint16_t((crc & 0xFF) << 5);
    return crc;
}

void LayOutMyTrack(TrackBuffer& track, int cylinder, int side, const uint8_t* sideBytes)
{
    TrackWriter w(track);
    for (int r = 1; r <= kMySectorsPerTrack; ++r) {
        w.Fill(kGap, 36);
        w.Fill(0, 12);
        w.Mark(kIdMark);
        w.Put(uint8_t(cylinder));
        w.Put(uint8_t(side));
        w.Put(uint8_t(r));
        w.Put(kSizeCode512);
        w.Crc();
        w.Fill(kGap, 22);
        w.Fill(0, 12);
        w.Mark(kDataMark);
        for (int i = 0; i < kMySectorBytes; ++i)
            w.Put(sideBytes[(r - 1) * kMySectorBytes + i]);
        w.Crc();
    }
    w.Fill(kGap, kMyTrackBytes - w.At());
}

void ExtractMyTrack(const TrackBuffer& track, uint8_t* sideBytes)
{
    std::memset(sideBytes, 0, kMyTrackSideBytes);
    int at = 0;
    for (int n = 0; n < kMySectorsPerTrack; ++n) {
        int id = FindMark(track, at, kIdMark, kIdMark);
        if (id < 0)
            return;
        // An ID field cut by the track's end has a sector number of 0.
        int r = id + 2 < kMyTrackBytes ? track.values[id + 2] : 0;
        if (r == 0 || r > kMySectorsPerTrack)
            r = kMySectorsPerTrack;
        at = id + 3;
        int data = FindMark(track, at, kDataMark, kDeletedDataMark);
        if (data < 0)
            return;
        // A data mark near the end of the track: what would lie past it reads as zeros.
        uint8_t* sector = sideBytes + (r - 1) * kMySectorBytes;
        for (int i = 0; i < kMySectorBytes && data + i < kMyTrackBytes; ++i)
            sector[i] = uint8_t(track.values[data + i]);
        at = data + kMySectorBytes;
    }
}
