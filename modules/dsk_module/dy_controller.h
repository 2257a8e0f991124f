// The RX02-type double-density floppy controller behind the DY device: its CS and DB
// registers, functions, error codes, sector buffer, DMA and timings on the PDP-11 bus.
// The device object supplies the events in emulated time.
#pragma once

#include "modules/dsk_module/image_unit.h"
#include "modules/dsk_module/rx_layout.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstdint>

constexpr uint32_t kDyCsAddress = 0177170;
constexpr uint32_t kDyDbAddress = 0177172;
constexpr uint16_t kDyVector = 0264;
constexpr int kDyUnitCount = 2;
constexpr uint64_t kDyNewImageBytes = 512512;

// How an image of a given size is laid out.
struct DyImageGeometry {
    bool accepted = false;
    bool doubleDensity = false;
    bool logicalLayout = false;
    const char* modeText = "";  // shown in the attach message
};
DyImageGeometry ClassifyDyImage(uint64_t fileBytes);

enum class DyEvent { Complete, Fail, ReadStatusDone, ReadErrorCode, ActivityOff, MotorOff };

struct DyUnit : RxUnit {
    std::atomic<bool> doubleDensity{false};
};

class DyController : public PDP11A16_DeviceClass {
public:
    using Event = DyEvent;
    using Geometry = DyImageGeometry;
    using AttachResult = RxAttachResult;
    static constexpr size_t kEventCount = 6;
    static constexpr int kUnitCount = kDyUnitCount;
    static constexpr uint64_t kNewImageBytes = kDyNewImageBytes;

    DyController();

    void BusAccess(int kind, int size, uint32_t address) override;
    // Bus INIT (also CS bit 14).
    void Reset() override { ResetController(); }
    void ResetController();
    void OnEvent(DyEvent event);

    // Sector transfers on the image of a unit; an offset before the image start reads
    // zeros and writes nothing.
    void ReadSector(int unit, int64_t byteOffset, uint32_t bytes, uint8_t* buffer);
    void WriteSector(int unit, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer);

    // Opens (or creates) a unit's image and takes its layout from its size; the unit
    // is left without medium when the file is missing or its size is refused.
    AttachResult AttachImage(int unit, const std::string& fullPath, bool create, DyImageGeometry& geometry);
    void DetachImage(int unit);

    DyUnit& Unit(int unit) { return units_[unit]; }
    bool IsMotorOn() const { return motorLamp_; }
    bool IsActive(int unit) const { return activityLamp_ && unit == selected_; }
    uint16_t ExtendedStatus() const { return rx2es_; }
    int ErrorCode() const { return errorCode_; }

protected:
    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleRxEvent(DyEvent event, uint32_t delayNs) = 0;
    virtual void CancelRxEvent(DyEvent event) = 0;

private:
    void RequestDyInterrupt() { RequestInterrupt(kDyVector, 7, 1, 1); }
    void CancelDyInterrupt() { CancelInterrupt(kDyVector); }
    uint16_t Word(uint32_t address);
    void StoreWord(uint32_t address, uint16_t value);
    void StoreCs();
    void OnCsWritten(int size);
    void OnDbWritten();
    void CancelFunctionEvents();
    void StartSectorTransfer(bool write, int track, int sector, bool doubleDensity);
    void MoveBuffer(bool fill, uint16_t address);
    void CompleteCommand();
    void FailCommand();
    void StartReadStatus();
    void FinishReadStatus();
    void ReadErrorCode();
    uint16_t UnitStatus(int unit) const;

    DyUnit units_[kDyUnitCount];
    std::atomic<int> selected_{0};
    int function_ = -1;
    int step_ = 0;
    int errorCode_ = 0;
    int sector_ = 0;
    int track_ = 0;
    bool density_ = false;
    int wordCount_ = 0;
    uint16_t busAddress_ = 0;
    bool done_ = false;
    bool error_ = false;
    bool transferRequest_ = false;
    bool interruptEnable_ = false;
    std::atomic<bool> activityLamp_{false};
    std::atomic<bool> motorLamp_{false};
    uint16_t rx2es_ = 0;
    uint8_t buffer_[512] = {};
};
