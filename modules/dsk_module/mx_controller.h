// The MX floppy controller behind the MX device: four double-sided drives whose tracks
// it keeps in memory and hands to the program word by word, with index pulses, head
// steps, the timer flag and the write-back of changed tracks, on the PDP-11 bus. The
// device object supplies the events in emulated time.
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

constexpr uint32_t kMxCsrAddress = 0177130;
constexpr uint32_t kMxDataAddress = 0177132;
constexpr int kMxDriveCount = 4;
constexpr uint64_t kMxImageBytes80 = 450560;
constexpr uint64_t kMxImageBytes40 = 225280;

enum class MxEvent { Timer, StepDone, DriveReady, SpindleUp, Index, IndexOff, WriteWord, ReadWord };
constexpr size_t kMxEventCount = 8;
enum class MxImageKind { None, Dsk, Trk };

struct MxDrive {
    ImageUnit image;       // a DSK image keeps its read-only handle here
    std::string fullPath;  // the file the medium came from
    std::atomic<int> head{0};
    int trackCount = 80;
    MxImageKind kind = MxImageKind::None;
    std::atomic<bool> writeProtected{false};
    std::atomic<bool> loaded{false};
    std::string trkHeader;
    // Allocated once, never again (the emulation thread reads them while the user changes the disk).
    std::vector<TrackBuffer> tracks = MakeEmptyTracks(TrkForm::MX);
    PendingChanges changes;
};

class MxController : public PDP11A16_DeviceClass {
public:
    using Event = MxEvent;
    static constexpr size_t kEventCount = kMxEventCount;
    static constexpr int kUnitCount = kMxDriveCount;

    MxController();

    // Power-up: heads on track 0, drive 0 enabled, then bus INIT.
    void PowerUp();
    // Bus INIT.
    void Reset() override;
    void OnEvent(MxEvent event);

    // Loads a medium: a path ending in ".TRK" is a track image, any other a DSK image;
    // create makes a missing file first. The drive is left without medium on failure.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);
    void DetachImage(int unit);

    MxDrive& Drive(int unit) { return drives_[unit]; }
    ImageUnit& Image(int unit) { return drives_[unit].image; }
    bool IsSpindleOn() const { return spindleOn_; }
    bool IsActive(int unit) const { return unit == selected_ && enabled_; }
    DriveIndicators Indicators(int unit) const
    {
        return {spindleOn_, IsActive(unit), drives_[unit].writeProtected, drives_[unit].head};
    }

    // True when the drive's changes are due for write-back at nowTick.
    bool IsWriteBackDue(int unit, uint32_t nowTick) const { return drives_[unit].changes.IsDue(nowTick); }
    // Writes the drive's changed tracks to its file (nothing for a write-protected
    // medium); false when that failed, in which case the changes stay pending.
    bool WriteBack(int unit);

protected:
    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleControllerEvent(MxEvent event, uint32_t delayNs, bool periodic) = 0;
    virtual void CancelControllerEvent(MxEvent event) = 0;

private:
    void StoreWord(uint32_t address, uint16_t value);
    uint16_t Word(uint32_t address);
    void StoreCsr() { StoreWord(kMxCsrAddress, latch_); }
    uint16_t ReadCsr();
    void WriteCsr(uint16_t);
    uint16_t ReadData();
    void WriteData(uint16_t);
    void OnCsrWritten();
    void StartWrite();
    void StopWrite();
    void StopRead();
    void OnIndex();
    void OnWriteWord();
    void OnReadWord();
    void PrepareTrackForRead();
    TrackBuffer& CurrentTrack();
    bool SaveDskTracks(MxDrive& drive);

    MxDrive drives_[kMxDriveCount];
    uint16_t latch_ = 0;
    uint16_t writeLatch_ = 0;
    uint16_t readLatch_ = 0;
    std::atomic<bool> spindleOn_{false};
    bool spindleUp_ = false;
    std::atomic<int> selected_{0};
    std::atomic<bool> enabled_{true};
    bool ready_ = false;
    bool stepReady_ = true;
    bool readActive_ = false;
    bool writeActive_ = false;
    int writeDrive_ = 0;  // the drive the running write transfer started on
    bool synchronized_ = false;
    int position_ = 0;
};
