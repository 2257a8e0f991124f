#include "modules/dsk_module/dy_controller.h"

#include "modules/dsk_module/rx_layout.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMs = 1000000;

// CS bits.
constexpr uint16_t kCsGo = 01;
constexpr uint16_t kCsUnit = 020;
constexpr uint16_t kCsDone = 040;
constexpr uint16_t kCsInterruptEnable = 0100;
constexpr uint16_t kCsTransferRequest = 0200;
constexpr uint16_t kCsDensity = 0400;
constexpr uint16_t kCsAlwaysOne = 04000;
constexpr uint16_t kCsInit = 040000;
constexpr uint16_t kCsError = 0100000;

// RX2ES bits.
constexpr uint16_t kEsInitDone = 04;
constexpr uint16_t kEsDensityError = 020;
constexpr uint16_t kEsDoubleDensity = 040;
constexpr uint16_t kEsDriveReady = 0200;
constexpr uint16_t kEsUnit1 = 0400;
constexpr uint16_t kEsWordCountOverflow = 02000;
constexpr uint16_t kEsNonExistentMemory = 04000;

enum Function {
    kFill = 0,
    kEmpty = 1,
    kWrite = 2,
    kRead = 3,
    kSetDensity = 4,
    kReadStatus = 5,
    kWriteDeleted = 6,
    kReadErrorCode = 7
};

}  // namespace

DyImageGeometry ClassifyDyImage(uint64_t fileBytes)
{
    DyImageGeometry g;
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

DyController::DyController()
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kDyCsAddress;
    registers.vectorCount = 1;
    registers.vector = kDyVector;
    registers.access = 3;
    components_.push_back(registers);
}

uint16_t DyController::Word(uint32_t address)
{
    return tables_ ? tables_->ReadWord(address) : 0;
}

void DyController::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

void DyController::StoreCs()
{
    uint16_t cs = kCsAlwaysOne;
    if (error_)
        cs |= kCsError;
    if (density_)
        cs |= kCsDensity;
    if (transferRequest_)
        cs |= kCsTransferRequest;
    if (interruptEnable_)
        cs |= kCsInterruptEnable;
    if (done_)
        cs |= kCsDone;
    StoreWord(kDyCsAddress, cs);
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

void DyController::BusAccess(int kind, int size, uint32_t address)
{
    if (address == kDyCsAddress && kind == 2)
        StoreCs();
    else if (address == kDyCsAddress && kind == 5)
        OnCsWritten(size);
    else if (address == kDyDbAddress && kind == 5)
        OnDbWritten();
}

void DyController::CancelFunctionEvents()
{
    CancelRxEvent(DyEvent::Complete);
    CancelRxEvent(DyEvent::Fail);
    CancelRxEvent(DyEvent::ReadStatusDone);
    CancelRxEvent(DyEvent::ReadErrorCode);
}

void DyController::OnCsWritten(int size)
{
    uint16_t w = Word(kDyCsAddress);
    if (size == 1)
        w &= 0377;
    if (w & kCsInit) {
        ResetController();
        return;
    }
    if (w & kCsInterruptEnable) {
        if (!interruptEnable_ && done_)
            RequestDyInterrupt();
        interruptEnable_ = true;
    } else {
        if (interruptEnable_)
            CancelDyInterrupt();
        interruptEnable_ = false;
    }
    if (w & kCsGo) {
        if (!done_) {
            CancelFunctionEvents();
            error_ = true;
            CompleteCommand();
        } else {
            density_ = (w & kCsDensity) != 0;
            function_ = (w >> 1) & 7;
            if (function_ == kWrite || function_ == kRead) {
                selected_ = (w & kCsUnit) ? 1 : 0;
                rx2es_ = UnitStatus(selected_);
            }
            error_ = false;
            transferRequest_ = false;
            done_ = false;
            CancelDyInterrupt();
            switch (function_) {
                case kRead:
                case kWrite:
                    CancelRxEvent(DyEvent::ActivityOff);
                    CancelRxEvent(DyEvent::MotorOff);
                    activityLamp_ = true;
                    motorLamp_ = true;
                    [[fallthrough]];
                case kFill:
                case kEmpty:
                case kReadErrorCode:
                    transferRequest_ = true;
                    step_ = 1;
                    break;
                case kReadStatus: StartReadStatus(); break;
                default:  // set density, write deleted data: nothing more
                    break;
            }
        }
    }
    StoreCs();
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
        if (wordCount_ > (density_ ? 128 : 64)) {
            rx2es_ |= kEsWordCountOverflow;
            errorCode_ = 0230;
            error_ = true;
            CompleteCommand();
        } else {
            MoveBuffer(function_ == kFill, busAddress_);
        }
    } else if ((function_ == kWrite || function_ == kRead) && step_ == 1) {
        sector_ = v;
        transferRequest_ = true;
        StoreCs();
        step_ = 2;
    } else if ((function_ == kWrite || function_ == kRead) && step_ == 2) {
        track_ = v;
        step_ = 0;
        transferRequest_ = false;
        const DyUnit& unit = units_[selected_];
        if (!unit.mounted) {
            errorCode_ = 0110;
            error_ = true;
            CompleteCommand();
        } else if (track_ > 76) {
            errorCode_ = 040;
            error_ = true;
            CompleteCommand();
        } else if (sector_ == 0 || sector_ > 26) {
            errorCode_ = 070;
            ScheduleRxEvent(DyEvent::Fail, 332 * kMs);
        } else if (density_ != unit.doubleDensity) {
            rx2es_ |= kEsDensityError;
            errorCode_ = 0240;
            ScheduleRxEvent(DyEvent::Fail, 83 * kMs);
        } else if (function_ == kWrite && unit.writeProtected) {
            errorCode_ = 0100;
            ScheduleRxEvent(DyEvent::Fail, 83 * kMs);
        } else {
            StartSectorTransfer(function_ == kWrite, track_, sector_, density_);
        }
        StoreCs();
    } else if (function_ == kReadErrorCode && step_ == 1) {
        busAddress_ = v;
        step_ = 0;
        transferRequest_ = false;
        ScheduleRxEvent(DyEvent::ReadErrorCode, 144000);
    }
}

void DyController::StartSectorTransfer(bool write, int track, int sector, bool doubleDensity)
{
    DyUnit& unit = units_[selected_];
    int old = unit.head;
    uint32_t seek = track == old ? 0 : static_cast<uint32_t>(std::abs(old - track)) * 6 + 25;
    unit.head = track;
    uint32_t rotation = (track == old || track == old + 1) ? 5 : 88;
    done_ = false;
    ScheduleRxEvent(DyEvent::Complete, (seek + rotation) * kMs);
    uint32_t size = doubleDensity ? 256 : 128;
    int sectorBytes = static_cast<int>(size);
    if (write)
        WriteSector(selected_, RxSectorWriteOffset(track, sector, sectorBytes, unit.logicalLayout), size, buffer_);
    else
        ReadSector(selected_, RxSectorOffset(track, sector, sectorBytes, unit.logicalLayout), size, buffer_);
}

void DyController::MoveBuffer(bool fill, uint16_t address)
{
    if (!tables_)
        return;
    uint8_t* memory = tables_->Memory();
    if (fill)
        std::memset(buffer_, 0, sizeof buffer_);
    int bytes = 2 * wordCount_;
    for (int i = 0; i < bytes; ++i) {
        uint32_t a = static_cast<uint16_t>(address + i);
        if (fill ? !tables_->IsReadable(a) : !tables_->IsWritable(a)) {
            rx2es_ |= kEsNonExistentMemory;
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

void DyController::CompleteCommand()
{
    ScheduleRxEvent(DyEvent::ActivityOff, 1600 * kMs);
    ScheduleRxEvent(DyEvent::MotorOff, 4000u * kMs);
    done_ = true;
    StoreCs();
    StoreWord(kDyDbAddress, rx2es_);
    if (!error_)
        errorCode_ = 0;
    function_ = -1;
    if (interruptEnable_)
        RequestDyInterrupt();
}

void DyController::FailCommand()
{
    error_ = true;
    CompleteCommand();
}

void DyController::StartReadStatus()
{
    done_ = false;
    StoreCs();
    ScheduleRxEvent(DyEvent::ReadStatusDone, 250 * kMs);
}

void DyController::FinishReadStatus()
{
    rx2es_ = UnitStatus(selected_);
    StoreWord(kDyDbAddress, rx2es_);
    CompleteCommand();
}

void DyController::ReadErrorCode()
{
    const int unit = selected_;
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
        if (!tables_->IsWritable(a)) {
            rx2es_ |= kEsNonExistentMemory;
            error_ = true;
            break;
        }
        memory[a] = bytes[i];
    }
    CompleteCommand();
}

void DyController::OnEvent(DyEvent event)
{
    switch (event) {
        case DyEvent::Complete: CompleteCommand(); break;
        case DyEvent::Fail: FailCommand(); break;
        case DyEvent::ReadStatusDone: FinishReadStatus(); break;
        case DyEvent::ReadErrorCode: ReadErrorCode(); break;
        case DyEvent::ActivityOff: activityLamp_ = false; break;
        case DyEvent::MotorOff: motorLamp_ = false; break;
    }
}

void DyController::ResetController()
{
    // A function still pending would complete into the state INIT sets up.
    CancelFunctionEvents();
    function_ = -1;
    step_ = 0;
    units_[1].head = 0;
    selected_ = 0;
    error_ = interruptEnable_ = transferRequest_ = done_ = density_ = false;
    errorCode_ = 0;
    CancelDyInterrupt();
    StoreCs();
    rx2es_ = kEsInitDone | (UnitStatus(0) & (kEsDriveReady | kEsDoubleDensity));
    if (units_[0].mounted) {
        StartSectorTransfer(false, 1, 1, units_[0].doubleDensity);
        if (!units_[1].mounted)
            errorCode_ = 020;
    } else {
        errorCode_ = 010;
        error_ = true;
        CompleteCommand();
    }
}

void DyController::ReadSector(int unit, int64_t byteOffset, uint32_t bytes, uint8_t* buffer)
{
    if (unit >= 0 && unit < kDyUnitCount)
        ReadRxSector(units_[unit].image, byteOffset, bytes, buffer);
}

void DyController::WriteSector(int unit, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer)
{
    if (unit >= 0 && unit < kDyUnitCount)
        WriteRxSector(units_[unit].image, byteOffset, bytes, buffer);
}

void DyController::DetachImage(int unit)
{
    DyUnit& u = units_[unit];
    u.mounted = false;
    u.doubleDensity = false;
    u.image.Close();
}

DyController::AttachResult DyController::AttachImage(int unit, const std::string& fullPath, bool create,
                                                     DyImageGeometry& geometry)
{
    DyUnit& u = units_[unit];
    u.doubleDensity = false;
    AttachResult result = OpenRxImage(u, fullPath, create, kDyNewImageBytes, [&geometry](uint64_t length) {
        geometry = ClassifyDyImage(length);
        return geometry.accepted;
    });
    if (result != AttachResult::Attached)
        return result;
    u.doubleDensity = geometry.doubleDensity;
    u.logicalLayout = geometry.logicalLayout;
    u.mounted = true;
    return result;
}
