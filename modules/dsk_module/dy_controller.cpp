/*
 * Runs double-density floppy functions whose buffer contents and error report go straight to and
 * from emulated memory. A GO fixes the density and the function, and the following DB writes
 * supply its parameters, with step_ telling which one is due. Fill and empty take a word count and
 * a bus address, read and write take a sector and a track, and the error report takes an address
 * only. Sector transfers go through the shared core once the GO's density matches the medium's.
 */
#include "modules/dsk_module/dy_controller.h"

#include <cstring>

namespace {

constexpr uint32_t kMs = 1000000;
constexpr RxSeekTiming kDySeek{6, 25};

// CS bits.
constexpr uint16_t kCsDensity = 0400;
constexpr uint16_t kCsAlwaysOne = 04000;

// RX2ES bits.
constexpr uint16_t kEsDensityError = 020;
constexpr uint16_t kEsDoubleDensity = 040;
constexpr uint16_t kEsDriveReady = 0200;
constexpr uint16_t kEsUnit1 = 0400;
constexpr uint16_t kEsWordCountOverflow = 02000;
constexpr uint16_t kEsNonExistentMemory = 04000;

constexpr int kReadErrorCode = 7;  // 4 sets the density: nothing more

}  // namespace

DyImageGeometry ClassifyDyImage(uint64_t fileBytes)
{
    DyImageGeometry g;
    // Larger files are refused and match no branch below. The exact sizes are tested before the
    // ranges, or 256000 would fall into the logical single-density case; 300000 bytes, for
    // example, becomes logical double density.
    g.accepted = fileBytes <= 512512;
    if (fileBytes == 512512) {
        g.doubleDensity = true;
    } else if (fileBytes == 256256 || fileBytes == 256000) {
        g.modeText = ":  Mode: DX-IMG";
    } else if (fileBytes < 256256) {
        g.logicalLayout = true;
        g.modeText = ":  Mode: DX-DSK";
    } else if (fileBytes < 512512) {
        g.doubleDensity = true;
        g.logicalLayout = true;
        g.modeText = ":  Mode: DY-DSK";
    }
    return g;
}

DyController::DyController() : RxControllerCore(kDySeek) {}

uint16_t DyController::OwnCsBits() const
{
    // The density bit echoes the last accepted GO, not the density of the medium, which UnitStatus
    // reports.
    return density_ ? kCsAlwaysOne | kCsDensity : kCsAlwaysOne;
}

uint16_t DyController::UnitStatus(int unit) const
{
    uint16_t status = unit == 1 ? kEsUnit1 : 0;
    if (units_[unit].mounted)
        status |= kEsDriveReady;
    if (units_[unit].doubleDensity)
        status |= kEsDoubleDensity;
    return status;
}

void DyController::OnCommandWritten(uint16_t cs)
{
    // Taken ahead of the GO test, so a write without GO can still change the interrupt enable.
    TakeInterruptEnable(cs);
    if (!(cs & kCsGo))
        return;
    if (!done_) {
        // A GO while a function runs aborts it.
        CancelFunctionEvents();
        // The aborting write starts nothing itself: its function and density bits are dropped, and
        // a further GO is needed.
        FailCommand();
        return;
    }
    density_ = (cs & kCsDensity) != 0;
    BeginFunction(cs);
    switch (function_) {
        case kRead:
        case kWrite: StartDriveFunction(); break;
        case kFill:
        case kEmpty:
        case kReadErrorCode:
            transferRequest_ = true;
            // Step 1 makes OnDbWritten treat the next word as the word count, or as the bus
            // address for the error report.
            step_ = 1;
            break;
        case kReadStatus: StartReadStatus(); break;
        default:  // set density, write deleted data: nothing more
            break;
    }
}

void DyController::OnDbWritten()
{
    uint16_t v = Word(kDyDbAddress);
    if ((function_ == kFill || function_ == kEmpty) && step_ == 1) {
        wordCount_ = v & 0377;
        transferRequest_ = true;
        step_ = 2;
        StoreCs();
    } else if ((function_ == kFill || function_ == kEmpty) && step_ == 2) {
        busAddress_ = v;
        step_ = 0;
        transferRequest_ = false;
        // The limit is one sector of the GO's density, 256 or 128 bytes. A count of 100 words is
        // refused in single density but moves 200 bytes in double density. Checking here also
        // keeps MoveBuffer inside buffer_.
        if (wordCount_ > (density_ ? 128 : 64)) {
            status_ |= kEsWordCountOverflow;
            errorCode_ = 0230;
            FailCommand();
        } else {
            MoveBuffer(function_ == kFill, busAddress_);
        }
    } else if ((function_ == kWrite || function_ == kRead) && step_ == 1) {
        TakeSector(v);
    } else if ((function_ == kWrite || function_ == kRead) && step_ == 2) {
        if (TakeTrack(v))
            StartOnMedium();
        StoreCs();
    } else if (function_ == kReadErrorCode && step_ == 1) {
        busAddress_ = v;
        step_ = 0;
        transferRequest_ = false;
        // The report is written 144 microseconds later by the event, so busAddress_ has to keep
        // its value until then.
        ScheduleControllerEvent(DyEvent::ReadErrorCode, 144000, false);
    }
}

void DyController::StartOnMedium()
{
    const DyUnit& unit = units_[selected_];
    // A density mismatch takes precedence over write protection. Either failure is delivered by an
    // event 83 ms later, and the image is not touched.
    if (density_ != unit.doubleDensity) {
        status_ |= kEsDensityError;
        errorCode_ = 0240;
        ScheduleControllerEvent(DyEvent::Fail, 83 * kMs, false);
    } else if (function_ == kWrite && unit.writeProtected) {
        errorCode_ = kErrorWriteProtected;
        ScheduleControllerEvent(DyEvent::Fail, 83 * kMs, false);
    } else {
        StartSectorTransfer(function_ == kWrite, track_, sector_);
    }
}

void DyController::MoveBuffer(bool fill, uint16_t address)
{
    if (!tables_)
        return;
    uint8_t* memory = tables_->Memory();
    // A short fill leaves zeros behind its data: 10 words set 20 bytes and the rest of the buffer
    // is 0.
    if (fill)
        std::memset(buffer_, 0, sizeof buffer_);
    int bytes = 2 * wordCount_;
    for (int i = 0; i < bytes; ++i) {
        // Addresses wrap at 64 KB, so the byte after 0177777 comes from or goes to address 0.
        uint32_t a = static_cast<uint16_t>(address + i);
        // Fill reads memory and empty writes it, hence the different checks. Bytes moved before
        // the first refused address stay moved, and the function still ends through
        // CompleteCommand with the error already flagged.
        if (fill ? !tables_->IsReadable(a) : !tables_->IsWritable(a)) {
            status_ |= kEsNonExistentMemory;
            error_ = true;
            break;
        }
        if (fill)
            buffer_[i] = memory[a];
        else
            memory[a] = buffer_[i];
    }
    CompleteCommand();
}

void DyController::ReadErrorCode()
{
    const int unit = selected_;
    // Bits 020 and 0100 describe units 0 and 1 whichever is selected, while 040 and 0200 describe
    // the selected unit. With unit 1 selected, mounted and double density, unit 0 single density
    // and a double-density GO, the byte is 0341.
    uint8_t flags = density_ ? 01 : 0;
    if (units_[0].doubleDensity)
        flags |= 020;
    if (units_[unit].mounted)
        flags |= 040;
    if (units_[1].doubleDensity)
        flags |= 0100;
    if (unit == 1)
        flags |= 0200;
    const uint8_t bytes[8] = {
        static_cast<uint8_t>(errorCode_),
        static_cast<uint8_t>(wordCount_),
        static_cast<uint8_t>(units_[0].head),
        static_cast<uint8_t>(units_[1].head),
        static_cast<uint8_t>(track_),
        static_cast<uint8_t>(sector_),
        flags,
        static_cast<uint8_t>(units_[unit].head),
    };
    if (!tables_)
        return;
    uint8_t* memory = tables_->Memory();
    for (int i = 0; i < 8; ++i) {
        uint32_t a = static_cast<uint16_t>(busAddress_ + i);
        // Each byte is checked on its own, so a report that runs into unwritable memory is left
        // partly stored.
        if (!tables_->IsWritable(a)) {
            status_ |= kEsNonExistentMemory;
            error_ = true;
            break;
        }
        memory[a] = bytes[i];
    }
    CompleteCommand();
}

void DyController::OnEvent(DyEvent event)
{
    if (event != DyEvent::ReadErrorCode) {
        RxControllerCore::OnEvent(event);
        return;
    }
    ReadErrorCode();
}

void DyController::ResetController()
{
    // Cleared before the core's reset, so a CS value stored during it no longer carries the
    // density bit.
    density_ = false;
    RxControllerCore::ResetController();
}

void DyController::DetachImage(int unit)
{
    units_[unit].doubleDensity = false;
    RxControllerCore::DetachImage(unit);
}

ImageAttachResult DyController::AttachImage(int unit, const std::string& fullPath, bool create)
{
    DyImageGeometry geometry;
    DyUnit& u = units_[unit];
    // Cleared before opening, so a failed attach does not leave the old medium's density behind.
    u.doubleDensity = false;
    ImageAttachResult result = OpenRxImage(u, fullPath, create, kDyNewImageBytes, [&geometry](uint64_t length) {
        geometry = ClassifyDyImage(length);
        return geometry.accepted;
    });
    if (result != ImageAttachResult::Attached)
        return result;
    u.doubleDensity = geometry.doubleDensity;
    u.logicalLayout = geometry.logicalLayout;
    u.modeText = geometry.modeText;
    // Set after the layout fields, so the unit does not report ready with the previous image's
    // density or layout.
    u.mounted = true;
    return result;
}
