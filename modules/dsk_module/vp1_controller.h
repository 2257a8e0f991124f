// The 1801VP1-128 floppy controller of the MY board behind the "VP1-128" device: four
// double-sided drives with MFM tracks of 6250 bytes kept in memory, one byte every 32 us,
// the sync-mark hunt, words assembled high byte first and written low byte first with the
// CRC appended when the program stops supplying data. The device object supplies the
// events and the time in emulated ns.
#pragma once

#include "modules/dsk_module/drive_indicators.h"
#include "modules/dsk_module/image_unit.h"
#include "modules/dsk_module/trk_image.h"
#include "modules/dsk_module/unit_write_back.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr uint32_t kVp1CsrAddress = 0177130;
constexpr uint32_t kVp1DataAddress = 0177132;
constexpr int kVp1DriveCount = 4;
constexpr int kVp1Cylinders = 80;
// Cylinder 80 is a track the head reaches beyond the last cylinder; it is never loaded or saved.
constexpr int kVp1TracksPerSide = kVp1Cylinders + 1;
constexpr uint64_t kVp1ImageBytes = 819200;

enum class Vp1Event { MotorUp, Ready, StepDone, Settle, Index, IndexOff, ByteTime };
constexpr size_t kVp1EventCount = 7;
enum class Vp1ImageKind { None, Dsk, Trk };

struct Vp1Drive {
    ImageUnit image;  // a DSK image keeps its read-only handle here
    std::string fullPath;
    Vp1ImageKind kind = Vp1ImageKind::None;
    std::string trkHeader;
    // Side s, cylinder c at s * 81 + c; allocated once, never again (the board's thread reads them).
    std::vector<TrackBuffer> tracks;
    std::vector<uint32_t> buildTick;  // when the track was last laid out from the DSK file
    std::vector<uint8_t> built;
    std::atomic<int> head{0};
    std::atomic<bool> writeProtected{false};
    std::atomic<bool> loaded{false};
    PendingChanges changes;

    Vp1Drive();
    TrackBuffer& Track(int side, int cylinder) { return tracks[side * kVp1TracksPerSide + cylinder]; }
};

class Vp1Controller : public PDP11A16_DeviceClass {
public:
    using Event = Vp1Event;
    static constexpr size_t kEventCount = kVp1EventCount;
    static constexpr int kUnitCount = kVp1DriveCount;

    Vp1Controller();

    // Power-up: heads on cylinder 0, no drive selected, then bus INIT.
    void PowerUp();
    // Bus INIT.
    void Reset() override;
    void OnEvent(Vp1Event event);

    // Loads a medium: a path ending in ".TRK" is a track image, any other a DSK image; create
    // makes a missing file first. The drive is left without medium on failure.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);
    void DetachImage(int unit);

    Vp1Drive& Drive(int unit) { return drives_[unit]; }
    ImageUnit& Image(int unit) { return drives_[unit].image; }
    bool IsMotorOn() const { return motor_; }
    bool IsSelected(int unit) const { return unit == selected_; }
    DriveIndicators Indicators(int unit) const
    {
        return {motor_, IsSelected(unit), drives_[unit].writeProtected, drives_[unit].head};
    }

    // True when the drive's changes are due for write-back at nowTick.
    bool IsWriteBackDue(int unit, uint32_t nowTick) const { return drives_[unit].changes.IsDue(nowTick); }
    // Writes the drive's changed tracks to its file (nothing for a write-protected medium);
    // false when that failed, in which case the changes stay pending.
    bool WriteBack(int unit);

protected:
    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleControllerEvent(Vp1Event event, uint32_t delayNs, bool periodic) = 0;
    virtual void CancelControllerEvent(Vp1Event event) = 0;
    // The emulated time in ns.
    virtual uint64_t Now() = 0;

private:
    void StoreWord(uint32_t address, uint16_t value);
    void ComposeStatus();
    uint16_t StatusValue();
    void WriteCsr(uint16_t w);
    uint16_t ReadData();
    void WriteData(uint16_t w);
    void OnCsrWritten(uint16_t w);
    void ResetSearch();
    void BuildTrack(int cylinder);
    void SearchMark();
    void ReadByte();
    void WriteByte();
    // A write transfer (the bytes stored in write mode) ends: the program reads the data register,
    // the motor stops, the selection changes or the bus resets.
    void EndWriteTransfer();
    TrackBuffer* TrackUnderHead();
    bool SaveDskTracks(Vp1Drive& drive);

    Vp1Drive drives_[kVp1DriveCount];
    uint16_t latch_ = 0;
    uint16_t crc_ = 0;
    bool a1Seen_ = false;
    int underrun_ = 0;
    // Status flags.
    bool index_ = false, crcOk_ = false, crcWriting_ = false, transferRequest_ = false;
    bool writeProtect_ = false, ready_ = false, track0_ = false;
    // Latched CSR bits.
    bool writeMarker_ = false, markerSearch_ = false, step_ = false, direction_ = false;
    int side_ = 0;
    std::atomic<bool> motor_{false};
    bool upToSpeed_ = false, settled_ = false, stepReady_ = true;
    int stepState_ = 0;  // 0 settled, 1 last step inward, -1 outward
    bool writeMode_ = false, writeBlocked_ = false, byteToggle_ = false;
    int writingDrive_ = -1;  // the drive the running write transfer stores its bytes on
    std::atomic<int> selected_{-1};
    int position_ = 0;
    int searchMode_ = 1;  // 1 hunting the sync mark, 2 reading
    uint64_t markerSearchStart_ = 0;
    bool markerSearchArmed_ = false;
};
