// The RX01-type single-density floppy controller behind the DX device: its CS and DB
// registers, the 128-byte sector buffer moved one byte at a time through DB, the
// functions, error codes, deleted-data marks and timings on the PDP-11 bus. The device
// object supplies the events in emulated time.
#pragma once

#include "modules/dsk_module/image_unit.h"
#include "modules/dsk_module/rx_layout.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstdint>
#include <string>

constexpr uint32_t kDxCsAddress = 0177170;
constexpr uint32_t kDxDbAddress = 0177172;
constexpr uint16_t kDxVector = 0264;
constexpr int kDxUnitCount = 2;
constexpr int kDxSectorBytes = 128;
constexpr uint64_t kDxImageBytes = 256256;

// How an image of a given size is laid out.
struct DxImageGeometry {
    bool accepted = false;
    bool logicalLayout = false;
    const char* modeText = "";  // shown in the attach message
};
DxImageGeometry ClassifyDxImage(uint64_t fileBytes);

enum class DxEvent { Complete, Fail, ReadStatusDone, TransferReady, ActivityOff, MotorOff };

struct DxUnit : RxUnit {
    // Deleted-data marks by track and sector (1..26); kept in memory only.
    bool deleted[kRxTracks][kRxSectorsPerTrack + 1] = {};
};

class DxController : public PDP11A16_DeviceClass {
public:
    using Event = DxEvent;
    using Geometry = DxImageGeometry;
    using AttachResult = RxAttachResult;
    static constexpr size_t kEventCount = 6;
    static constexpr int kUnitCount = kDxUnitCount;
    static constexpr uint64_t kNewImageBytes = kDxImageBytes;

    DxController();

    void BusAccess(int kind, int size, uint32_t address) override;
    // Bus INIT (also CS bit 14).
    void Reset() override { ResetController(); }
    void ResetController();
    void OnEvent(DxEvent event);

    // Sector transfers on the image of a unit; an offset before the image start reads
    // zeros and writes nothing.
    void ReadSector(int unit, int64_t byteOffset, uint32_t bytes, uint8_t* buffer);
    void WriteSector(int unit, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer);

    // Opens (or creates) a unit's image and takes its layout from its size; the unit
    // is left without medium when the file is missing or its size is refused.
    AttachResult AttachImage(int unit, const std::string& fullPath, bool create, DxImageGeometry& geometry);
    void DetachImage(int unit);

    DxUnit& Unit(int unit) { return units_[unit]; }
    bool IsMotorOn() const { return motorLamp_; }
    bool IsActive(int unit) const { return activityLamp_ && unit == selected_; }
    uint16_t ExtendedStatus() const { return rxes_; }
    int ErrorCode() const { return errorCode_; }

protected:
    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleRxEvent(DxEvent event, uint32_t delayNs) = 0;
    virtual void CancelRxEvent(DxEvent event) = 0;

private:
    void RequestDxInterrupt() { RequestInterrupt(kDxVector, 7, 1, 1); }
    void CancelDxInterrupt() { CancelInterrupt(kDxVector); }
    uint16_t Word(uint32_t address);
    void StoreWord(uint32_t address, uint16_t value);
    void StoreCs();
    void OnCsWritten(int size);
    void StartFunction(uint16_t cs);
    void OnDbWritten();
    void OnDbRead(bool before);
    void TakeSectorAddress(uint16_t db);
    void StartSectorTransfer(bool write, int track, int sector);
    void CompleteCommand();
    void FailCommand();
    void FinishReadStatus();
    uint16_t UnitStatus(int unit) const;

    DxUnit units_[kDxUnitCount];
    std::atomic<int> selected_{0};
    int function_ = -1;
    int step_ = 0;  // parameter step, or the byte index of a buffer transfer
    int errorCode_ = 0;
    int sector_ = 0;
    int track_ = 0;
    bool done_ = false;
    bool error_ = false;
    bool transferRequest_ = false;
    bool interruptEnable_ = false;
    bool deletedData_ = false;
    std::atomic<bool> activityLamp_{false};
    std::atomic<bool> motorLamp_{false};
    uint16_t rxes_ = 0;
    uint8_t buffer_[kDxSectorBytes] = {};
};
