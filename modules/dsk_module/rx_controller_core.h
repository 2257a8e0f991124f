// What the RX01-type (DX) and RX02-type (DY) floppy controllers share on the PDP-11 bus:
// the CS and DB registers at one address pair and vector, two units, the function start,
// the sector and track steps of a read or write, the sector transfer with its seek and
// rotation time, the completion, the read status, the drive lamps and INIT. Each
// controller adds its own functions, status bits and buffer transfers.
//
// DriveUnit derives from RxUnit. Event lists the function's events first, then ActivityOff
// and MotorOff, and also holds Complete, Fail and ReadStatusDone.
#pragma once

#include "modules/dsk_module/drive_indicators.h"
#include "modules/dsk_module/rx_layout.h"
#include "sorvex/PDP11A16_classes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t kRxCsAddress = 0177170;
constexpr uint32_t kRxDbAddress = 0177172;
constexpr uint16_t kRxVector = 0264;
constexpr int kRxUnitCount = 2;

// Seek time of a sector transfer: 0 on the head's track, else perTrackMs for every track
// moved plus settleMs.
struct RxSeekTiming {
    uint32_t perTrackMs;
    uint32_t settleMs;
};

template <class DriveUnit, class Event, size_t BufferBytes>
class RxControllerCore : public PDP11A16_DeviceClass {
public:
    static constexpr int kUnitCount = kRxUnitCount;

    // Bus INIT (also CS bit 14).
    void Reset() override { ResetController(); }
    virtual void ResetController();
    void OnEvent(Event event);

    // Sector transfers on the image of a unit; an offset before the image start reads
    // zeros and writes nothing. A write is false when the file could not take it.
    void ReadSector(int unit, int64_t byteOffset, uint32_t bytes, uint8_t* buffer);
    bool WriteSector(int unit, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer);
    void DetachImage(int unit);

    DriveUnit& Unit(int unit) { return units_[unit]; }
    ImageUnit& Image(int unit) { return units_[unit].image; }
    const char* ImageModeText(int unit) const { return units_[unit].modeText; }
    bool IsMotorOn() const { return motorLamp_; }
    bool IsActive(int unit) const { return activityLamp_ && unit == selected_; }
    DriveIndicators Indicators(int unit) const
    {
        return {motorLamp_, IsActive(unit), units_[unit].writeProtected, units_[unit].head};
    }
    uint16_t ExtendedStatus() const { return status_; }
    int ErrorCode() const { return errorCode_; }

protected:
    // CS bits and functions both controllers know.
    static constexpr uint16_t kCsGo = 01;
    static constexpr uint16_t kCsInterruptEnable = 0100;
    static constexpr int kFill = 0;
    static constexpr int kEmpty = 1;
    static constexpr int kWrite = 2;
    static constexpr int kRead = 3;
    static constexpr int kReadStatus = 5;
    static constexpr int kWriteDeleted = 6;
    // The error code of a write the unit cannot take.
    static constexpr int kErrorWriteProtected = 0100;

    explicit RxControllerCore(RxSeekTiming seek);

    // Events in emulated time; scheduling a pending event again moves it.
    virtual void ScheduleControllerEvent(Event event, uint32_t delayNs, bool periodic) = 0;
    virtual void CancelControllerEvent(Event event) = 0;

    // The extended status bits of a unit as read status reports them.
    virtual uint16_t UnitStatus(int unit) const = 0;
    // The bytes of a sector on the unit's medium.
    virtual int SectorBytes(int unit) const = 0;
    // CS bits of the controller's own beside ERROR, TR, IE and DONE.
    virtual uint16_t OwnCsBits() const { return 0; }
    // GO and IE of a CS word without INIT, in the controller's order; CS is rewritten after.
    virtual void OnCommandWritten(uint16_t cs) = 0;
    virtual void OnDbWritten() = 0;
    virtual void OnDbRead(bool /*before*/) {}
    // DB at a completion: the extended status; the error code is cleared when the
    // function ended without error.
    virtual void PostStatus();

    void RequestRxInterrupt() { RequestInterrupt(kRxVector, 7, 1, 1); }
    void CancelRxInterrupt() { CancelInterrupt(kRxVector); }
    uint16_t Word(uint32_t address);
    void StoreWord(uint32_t address, uint16_t value);
    void StoreCs();
    // IE from a CS word: setting it while DONE requests the interrupt, clearing it withdraws one.
    void TakeInterruptEnable(uint16_t cs);
    // The function of a GO; a read or write selects its unit and takes that unit's status.
    // ERROR, TR and DONE drop and a pending interrupt is withdrawn.
    void BeginFunction(uint16_t cs);
    // A read or write sector starts: lamps on, the sector awaited.
    void StartDriveFunction();
    void StartReadStatus();
    void CancelFunctionEvents();
    // Step 1 of a read or write sector.
    void TakeSector(int sector);
    // Step 2: the track, then the checks both controllers make; true when the function may
    // go on, false when it has failed or its failure is scheduled.
    bool TakeTrack(uint16_t track);
    // Seeks the selected unit to track and moves the sector between image and buffer at
    // once; the completion is scheduled after the seek and rotation time. A write the file
    // could not take fails then with the write-protect error; false for it.
    bool StartSectorTransfer(bool write, int track, int sector);
    void CompleteCommand();
    void FailCommand();

    DriveUnit units_[kRxUnitCount];
    std::atomic<int> selected_{0};
    int function_ = -1;
    int step_ = 0;
    int errorCode_ = 0;
    int sector_ = 0;
    int track_ = 0;
    bool done_ = false;
    bool error_ = false;
    bool transferRequest_ = false;
    bool interruptEnable_ = false;
    uint16_t status_ = 0;  // the extended status
    uint8_t buffer_[BufferBytes] = {};

private:
    uint16_t CsValue();
    void OnCsWritten(uint16_t w);
    uint16_t ReadDb();
    void WriteDb(uint16_t);
    void AfterDbRead();
    void FinishReadStatus();

    const RxSeekTiming seek_;
    std::atomic<bool> activityLamp_{false};
    std::atomic<bool> motorLamp_{false};
};
