// The Winchester disk controller behind the DW device: nine registers from 0174000,
// one drive of 4 heads x 16 sectors x 512 bytes with 153, 306 or 615 cylinders, a
// 256-word sector buffer moved one word at a time through the data register with an
// interrupt per word. While busy, its first eight registers vanish from the bus.
// The device object supplies the events in emulated time.
#pragma once

#include "modules/dsk_module/drive_indicators.h"
#include "modules/dsk_module/image_unit.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kDwBaseAddress = 0174000;
constexpr uint32_t kDwErrorAddress = 0174004;
constexpr uint32_t kDwSectorAddress = 0174006;
constexpr uint32_t kDwDataAddress = 0174010;
constexpr uint32_t kDwCylinderAddress = 0174012;
constexpr uint32_t kDwHeadAddress = 0174014;
constexpr uint32_t kDwStatusAddress = 0174016;
constexpr uint32_t kDwControlAddress = 0174020;
constexpr uint16_t kDwVector = 0300;
constexpr uint64_t kDwNewImageBytes = 5013504;

enum class DwEvent { ReadReady, SeekDone, ActivityOff };
constexpr size_t kDwEventCount = 3;

class DwController : public PDP11A16_DeviceClass {
public:
    using Event = DwEvent;
    static constexpr size_t kEventCount = kDwEventCount;
    static constexpr int kUnitCount = 1;

    DwController();

    // Bus INIT (also bit 3 of 0174020).
    void Reset() override { ResetController(); }
    void ResetController();
    void OnEvent(DwEvent event);
    // Emulation start: busy without a medium, the heads on cylinder 0.
    void PowerUp();

    // Opens (or creates) the image; a file a little shorter than an accepted size is
    // extended to it first. sectorsFromOne: the program numbers sectors from 1.
    ImageAttachResult AttachImage(const std::string& fullPath, bool create, bool sectorsFromOne);
    // The same for the one drive (unit 0): images named *.DSK number their sectors from 1.
    ImageAttachResult AttachImage(int unit, const std::string& fullPath, bool create);
    void DetachImage(int unit);

    // Whole blocks of unit 0, cut at the end of the medium; the bytes moved.
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer);
    int WriteBlocks(int unit, uint32_t block, int bytes, const void* buffer);

    ImageUnit& Image(int /*unit*/) { return image_; }
    // The lamps show nothing without a medium; the object adds its Power state to the motor.
    DriveIndicators Indicators(int /*unit*/) const
    {
        return {medium_, medium_ && activity_, medium_ && writeProtected_, medium_ ? position_.load() : 0};
    }
    bool HasMedium() const { return medium_; }
    bool IsWriteProtected() const { return writeProtected_; }
    bool IsActive() const { return activity_; }
    bool IsBusy() const { return busy_; }
    int HighestCylinder() const { return highestCylinder_; }
    int HeadPosition() const { return position_; }

protected:
    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleControllerEvent(DwEvent event, uint32_t delayNs, bool periodic) = 0;
    virtual void CancelControllerEvent(DwEvent event) = 0;

private:
    void RequestDwInterrupt() { RequestInterrupt(kDwVector, 7, 1, 1); }
    uint16_t Word(uint32_t address);
    void StoreWord(uint32_t address, uint16_t value);
    uint16_t ErrorValue();
    uint16_t StatusValue();
    uint16_t ControlValue();
    void StoreError();
    void StoreStatus();
    void StoreControl();
    void SetBusy(bool busy);
    // Register handlers.
    void ClearDoneOnTouch();
    uint16_t ReadIdentification();
    void WriteIdentification(uint16_t);
    void AfterErrorRead();
    void WriteError(uint16_t);
    uint16_t SectorValue();
    void WriteSector(uint16_t value);
    uint16_t ReadData();
    void AfterDataRead();
    void WriteData(uint16_t);
    uint16_t CylinderValue();
    void WriteCylinder(uint16_t);
    uint16_t HeadValue();
    void WriteHead(uint16_t value);
    void AfterStatusRead();
    void WriteCommand(uint16_t value);
    void WriteControl(uint16_t value);
    void AfterDataAccess();
    void OnCommand(uint8_t command);
    void StartReadSector();
    void FinishWriteSector();
    void FinishFormatTrack();
    void Restore();
    void ReadSectorDone();
    void SeekDone();
    // Clamps the task file to the drive, setting IDNF; then converts a sector counted
    // from 1. The block addressed.
    uint32_t CheckAddress();
    // Moves the heads to the cylinder; the time of the seek in ms.
    uint32_t Seek();
    void StartActivity();
    void ReadBufferBlock(uint32_t block);
    void WriteBufferBlock(uint32_t block);
    void TransferFailed();

    ImageUnit image_;  // Size() in 512-byte blocks
    std::atomic<bool> medium_{false};
    std::atomic<bool> writeProtected_{false};
    std::atomic<bool> activity_{false};
    std::atomic<bool> busy_{false};
    std::atomic<int> highestCylinder_{-1};
    std::atomic<int> position_{0};
    bool sectorsFromOne_ = false;

    int sector_ = 0;
    int cylinder_ = 0;
    int head_ = 0;
    uint8_t command_ = 0;
    bool drq_ = false;
    bool dataRequest_ = false;
    bool err_ = false;
    bool abrt_ = false;
    bool idnf_ = false;
    bool crc_ = false;
    bool done_ = true;
    bool interruptEnable_ = false;
    uint16_t buffer_[256] = {};
    int index_ = 0;
};
