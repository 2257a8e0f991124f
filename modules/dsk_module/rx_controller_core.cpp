/*
 * Runs the command cycle common to both floppy controllers. A CS write either resets the
 * controller or goes to the derived class, which starts a function through the helpers here. A
 * read or write then takes its sector and track, moves the data at once and schedules an event.
 * That event ends in CompleteCommand, which raises DONE, posts the status and requests the
 * interrupt. The flags are the real state, and the CS word in the bus tables is a copy that
 * StoreCs must refresh after they change.
 */
#include "modules/dsk_module/rx_controller_core.h"

#include "modules/dsk_module/dx_controller.h"
#include "modules/dsk_module/dy_controller.h"

#include <cstdlib>

namespace {

constexpr uint32_t kMs = 1000000;

// CS bits.
constexpr uint16_t kCsUnit = 020;
constexpr uint16_t kCsDone = 040;
constexpr uint16_t kCsTransferRequest = 0200;
constexpr uint16_t kCsInit = 040000;
constexpr uint16_t kCsError = 0100000;

// Extended status bits.
constexpr uint16_t kEsInitDone = 04;

}  // namespace

template <class DriveUnit, class Event, size_t BufferBytes>
RxControllerCore<DriveUnit, Event, BufferBytes>::RxControllerCore(RxSeekTiming seek) : seek_(seek)
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kRxCsAddress;
    registers.vectorCount = 1;
    registers.vector = kRxVector;
    registers.access = 3;
    using Core = RxControllerCore<DriveUnit, Event, BufferBytes>;
    Registers<Core>(registers,
                    {{0, &Core::CsValue, &Core::OnCsWritten, 0177777, RegisterRead::Effects},
                     {2, &Core::ReadDb, &Core::WriteDb, 0177777, RegisterRead::Effects, false, &Core::AfterDbRead}});
}

template <class DriveUnit, class Event, size_t BufferBytes>
uint16_t RxControllerCore<DriveUnit, Event, BufferBytes>::Word(uint32_t address)
{
    // Without bus tables a read gives 0 and StoreWord does nothing.
    return tables_ ? tables_->ReadWord(address) : 0;
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::StoreCs()
{
    StoreWord(kRxCsAddress, CsValue());
}

// Builds CS from the flags on each call, so a register read does not depend on the last StoreCs.
template <class DriveUnit, class Event, size_t BufferBytes>
uint16_t RxControllerCore<DriveUnit, Event, BufferBytes>::CsValue()
{
    uint16_t cs = OwnCsBits();
    if (error_)
        cs |= kCsError;
    if (transferRequest_)
        cs |= kCsTransferRequest;
    if (interruptEnable_)
        cs |= kCsInterruptEnable;
    if (done_)
        cs |= kCsDone;
    return cs;
}

template <class DriveUnit, class Event, size_t BufferBytes>
uint16_t RxControllerCore<DriveUnit, Event, BufferBytes>::ReadDb()
{
    // The hook runs before the fetch, so a controller can still put the word to be read into the
    // table.
    OnDbRead(true);
    return Word(kRxDbAddress);
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::WriteDb(uint16_t)
{
    OnDbWritten();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::AfterDbRead()
{
    OnDbRead(false);
}

// A byte write passes the even byte alone.
template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::OnCsWritten(uint16_t w)
{
    // INIT overrides the other bits of the word: no function starts, and ResetController stores CS
    // itself.
    if (w & kCsInit) {
        ResetController();
        return;
    }
    OnCommandWritten(w);
    StoreCs();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::TakeInterruptEnable(uint16_t cs)
{
    if (cs & kCsInterruptEnable) {
        // Only the change of IE from 0 to 1 requests an interrupt; writing IE again while it is
        // set does not.
        if (!interruptEnable_ && done_)
            RequestRxInterrupt();
        interruptEnable_ = true;
    } else {
        if (interruptEnable_)
            CancelRxInterrupt();
        interruptEnable_ = false;
    }
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::BeginFunction(uint16_t cs)
{
    // Bits 1 to 3 hold the function and bit 4 the unit: CS 027 gives (027 >> 1) & 7 = 3, a read,
    // on unit 1. Read status leaves selected_ alone here, so it reports on the unit selected
    // before.
    function_ = (cs >> 1) & 7;
    if (function_ == kWrite || function_ == kRead) {
        selected_ = (cs & kCsUnit) ? 1 : 0;
        status_ = UnitStatus(selected_);
    }
    error_ = transferRequest_ = done_ = false;
    CancelRxInterrupt();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::StartDriveFunction()
{
    // The switch-off events of the previous command may still be pending and would put the lamps
    // out in the middle of this one.
    CancelControllerEvent(Event::ActivityOff);
    CancelControllerEvent(Event::MotorOff);
    activityLamp_ = true;
    motorLamp_ = true;
    transferRequest_ = true;
    step_ = 1;
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::StartReadStatus()
{
    ScheduleControllerEvent(Event::ReadStatusDone, 250 * kMs, false);
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::FinishReadStatus()
{
    // The status is taken when the delay ends, so it shows the unit as it is then and not as it
    // was at the GO.
    status_ = UnitStatus(selected_);
    CompleteCommand();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::CancelFunctionEvents()
{
    // Relies on the order of the Event enumerators: everything before ActivityOff belongs to a
    // function. The lamp events are left to run.
    for (int e = 0; e < static_cast<int>(Event::ActivityOff); ++e)
        CancelControllerEvent(static_cast<Event>(e));
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::TakeSector(int sector)
{
    // The number is stored unchecked; TakeTrack tests it once the track is known too.
    sector_ = sector;
    transferRequest_ = true;
    step_ = 2;
    StoreCs();
}

template <class DriveUnit, class Event, size_t BufferBytes>
bool RxControllerCore<DriveUnit, Event, BufferBytes>::TakeTrack(uint16_t track)
{
    track_ = track;
    step_ = 0;
    transferRequest_ = false;
    // The first failing check sets the error code: a missing image, then the track, then the
    // sector. The first two fail at once, while a bad sector fails only after 332 ms, so the
    // caller must not go on although DONE is still low.
    if (!units_[selected_].mounted) {
        errorCode_ = 0110;
        FailCommand();
    } else if (track_ >= kRxTracks) {
        errorCode_ = 040;
        FailCommand();
    } else if (sector_ == 0 || sector_ > kRxSectorsPerTrack) {
        errorCode_ = 070;
        ScheduleControllerEvent(Event::Fail, 332 * kMs, false);
    } else {
        return true;
    }
    return false;
}

template <class DriveUnit, class Event, size_t BufferBytes>
bool RxControllerCore<DriveUnit, Event, BufferBytes>::StartSectorTransfer(bool write, int track, int sector)
{
    const int unitNumber = selected_;
    DriveUnit& unit = units_[unitNumber];
    int old = unit.head;
    // The old head position sets the delay, so it is read before the head moves. Staying on track
    // 10 takes 5 ms, going from 10 to 11 takes perTrackMs + settleMs + 5, and going from 10 to 13
    // takes 3 * perTrackMs + settleMs + 88.
    uint32_t ms = track == old ? 0 : static_cast<uint32_t>(std::abs(old - track)) * seek_.perTrackMs + seek_.settleMs;
    unit.head = track;
    ms += (track == old || track == old + 1) ? 5 : 88;
    done_ = false;
    const int bytes = SectorBytes(unitNumber);
    const uint32_t size = static_cast<uint32_t>(bytes);
    bool stored = true;
    // The image is read or written now and only the completion waits, so an INIT during the delay
    // cancels the event but does not undo a write.
    if (write)
        stored = WriteSector(unitNumber, RxSectorWriteOffset(track, sector, bytes, unit.logicalLayout), size, buffer_);
    else
        ReadSector(unitNumber, RxSectorOffset(track, sector, bytes, unit.logicalLayout), size, buffer_);
    // ERROR itself goes up only when the Fail event fires; until then the program sees a function
    // still running.
    if (!stored)
        errorCode_ = kErrorWriteProtected;
    ScheduleControllerEvent(stored ? Event::Complete : Event::Fail, ms * kMs, false);
    return stored;
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::CompleteCommand()
{
    ScheduleControllerEvent(Event::ActivityOff, 1600 * kMs, false);
    // 4000 ms are 4,000,000,000 ns, close to the 32-bit limit of 4,294,967,295, so a delay above
    // 4294 ms would wrap.
    ScheduleControllerEvent(Event::MotorOff, 4000u * kMs, false);
    // DONE and the status are in the registers before the interrupt is requested, so its handler
    // finds them ready.
    done_ = true;
    StoreCs();
    PostStatus();
    function_ = -1;
    if (interruptEnable_)
        RequestRxInterrupt();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::PostStatus()
{
    StoreWord(kRxDbAddress, status_);
    if (!error_)
        errorCode_ = 0;
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::FailCommand()
{
    // Must come before CompleteCommand, which stores CS with the ERROR bit and whose PostStatus
    // clears the error code while error_ is false.
    error_ = true;
    CompleteCommand();
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::OnEvent(Event event)
{
    switch (event) {
        case Event::Complete: CompleteCommand(); break;
        case Event::Fail: FailCommand(); break;
        case Event::ReadStatusDone: FinishReadStatus(); break;
        case Event::ActivityOff: activityLamp_ = false; break;
        case Event::MotorOff: motorLamp_ = false; break;
        default: break;  // the controller's own
    }
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::ResetController()
{
    // A function still pending would complete into the state INIT sets up.
    CancelFunctionEvents();
    function_ = -1;
    step_ = 0;
    // Unit 0 keeps its old head position here because the read of track 1 below works out its seek
    // time from it.
    units_[1].head = 0;
    selected_ = 0;
    // With IE dropped, the completion of INIT interrupts only if the program sets IE again before
    // it.
    error_ = interruptEnable_ = transferRequest_ = done_ = false;
    errorCode_ = 0;
    CancelRxInterrupt();
    StoreCs();
    status_ = kEsInitDone | UnitStatus(0);
    if (units_[0].mounted) {
        // Reads track 1, sector 1 of unit 0 into the buffer. It works on selected_, which
        // therefore has to be 0 by now, and DONE comes up when the transfer completes.
        StartSectorTransfer(false, 1, 1);
        if (!units_[1].mounted)
            errorCode_ = 020;
    } else {
        errorCode_ = 010;
        FailCommand();
    }
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::ReadSector(int unit, int64_t byteOffset, uint32_t bytes,
                                                                 uint8_t* buffer)
{
    if (unit >= 0 && unit < kRxUnitCount)
        ReadRxSector(units_[unit].image, byteOffset, bytes, buffer);
}

template <class DriveUnit, class Event, size_t BufferBytes>
bool RxControllerCore<DriveUnit, Event, BufferBytes>::WriteSector(int unit, int64_t byteOffset, uint32_t bytes,
                                                                  const uint8_t* buffer)
{
    if (unit < 0 || unit >= kRxUnitCount)
        return false;
    DriveUnit& u = units_[unit];
    // In the physical layout a write beyond the end of a short file first extends it to the whole
    // medium; 0 turns this off for the logical layout.
    const uint64_t wholeBytes =
        u.logicalLayout ? 0 : static_cast<uint64_t>(kRxTracks) * kRxSectorsPerTrack * SectorBytes(unit);
    return WriteRxSector(u.image, byteOffset, bytes, buffer, wholeBytes);
}

template <class DriveUnit, class Event, size_t BufferBytes>
void RxControllerCore<DriveUnit, Event, BufferBytes>::DetachImage(int unit)
{
    DriveUnit& u = units_[unit];
    // From here on TakeTrack fails with 0110 for this unit.
    u.mounted = false;
    u.image.Close();
}

// The member bodies are visible only in this source file, so a further controller type needs its
// own instantiation here to link.
template class RxControllerCore<DxUnit, DxEvent, kDxSectorBytes>;
template class RxControllerCore<DyUnit, DyEvent, kDyBufferBytes>;
