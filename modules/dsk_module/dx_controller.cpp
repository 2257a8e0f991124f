#include "modules/dsk_module/dx_controller.h"

#include <cstdlib>
#include <cstring>

namespace {

constexpr uint32_t kMs = 1000000;
constexpr uint32_t kByteIntervalNs = 18000;

// CS bits.
constexpr uint16_t kCsGo = 01;
constexpr uint16_t kCsUnit = 020;
constexpr uint16_t kCsDone = 040;
constexpr uint16_t kCsInterruptEnable = 0100;
constexpr uint16_t kCsTransferRequest = 0200;
constexpr uint16_t kCsInit = 040000;
constexpr uint16_t kCsError = 0100000;

// RXES bits.
constexpr uint16_t kEsInitDone = 04;
constexpr uint16_t kEsWriteProtected = 010;
constexpr uint16_t kEsDeletedData = 0100;
constexpr uint16_t kEsDriveReady = 0200;

enum Function {
    kFill = 0,
    kEmpty = 1,
    kWrite = 2,
    kRead = 3,
    kNoOperation = 4,
    kReadStatus = 5,
    kWriteDeleted = 6,
    kReadErrorRegister = 7
};

bool IsSectorFunction(int function)
{
    return function == kWrite || function == kRead || function == kWriteDeleted;
}

}  // namespace

DxImageGeometry ClassifyDxImage(uint64_t fileBytes)
{
    DxImageGeometry g;
    g.accepted = fileBytes <= kDxImageBytes;
    if (g.accepted && fileBytes != kDxImageBytes && fileBytes != 256000) {
        g.logicalLayout = true;
        g.modeText = ":  Mode: DX-DSK";
    }
    return g;
}

DxController::DxController()
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kDxCsAddress;
    registers.vectorCount = 1;
    registers.vector = kDxVector;
    registers.access = 3;
    components_.push_back(registers);
}

uint16_t DxController::Word(uint32_t address)
{
    return tables_ ? tables_->ReadWord(address) : 0;
}

void DxController::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

void DxController::StoreCs()
{
    uint16_t cs = 0;
    if (error_)
        cs |= kCsError;
    if (transferRequest_)
        cs |= kCsTransferRequest;
    if (interruptEnable_)
        cs |= kCsInterruptEnable;
    if (done_)
        cs |= kCsDone;
    StoreWord(kDxCsAddress, cs);
}

uint16_t DxController::UnitStatus(int unit) const
{
    uint16_t status = 0;
    if (units_[unit].mounted)
        status |= kEsDriveReady;
    if (units_[unit].writeProtected)
        status |= kEsWriteProtected;
    return status;
}

void DxController::BusAccess(int kind, int size, uint32_t address)
{
    if (address == kDxCsAddress) {
        if (kind == BeforeRead)
            StoreCs();
        else if (kind == AfterWrite)
            OnCsWritten(size);
    } else if (address == kDxDbAddress) {
        if (kind == AfterWrite)
            OnDbWritten();
        else if (kind == BeforeRead || kind == AfterRead)
            OnDbRead(kind == BeforeRead);
    }
}

void DxController::OnCsWritten(int size)
{
    uint16_t w = Word(kDxCsAddress);
    if (size == 1)
        w &= 0377;
    if (w & kCsInit) {
        ResetController();
        return;
    }
    // A GO while a function runs is ignored: only INIT ends it.
    if ((w & kCsGo) && done_)
        StartFunction(w);
    if (w & kCsInterruptEnable) {
        if (!interruptEnable_ && done_)
            RequestDxInterrupt();
        interruptEnable_ = true;
    } else {
        if (interruptEnable_)
            CancelDxInterrupt();
        interruptEnable_ = false;
    }
    StoreCs();
}

void DxController::StartFunction(uint16_t cs)
{
    function_ = (cs >> 1) & 7;
    if (function_ == kWrite || function_ == kRead) {
        selected_ = (cs & kCsUnit) ? 1 : 0;
        rxes_ = UnitStatus(selected_);
    }
    error_ = transferRequest_ = done_ = deletedData_ = false;
    CancelDxInterrupt();
    switch (function_) {
        case kFill:
        case kEmpty:
            transferRequest_ = true;
            step_ = 0;
            break;
        case kWrite:
        case kRead:
        case kWriteDeleted:
            CancelRxEvent(DxEvent::ActivityOff);
            CancelRxEvent(DxEvent::MotorOff);
            activityLamp_ = true;
            motorLamp_ = true;
            transferRequest_ = true;
            step_ = 1;
            break;
        case kReadStatus: ScheduleRxEvent(DxEvent::ReadStatusDone, 250 * kMs); break;
        case kReadErrorRegister:
            StoreWord(kDxDbAddress, static_cast<uint16_t>(errorCode_));
            CompleteCommand();
            break;
        case kNoOperation: break;  // DONE stays 0 until INIT
    }
}

void DxController::OnDbWritten()
{
    uint16_t db = Word(kDxDbAddress);
    if (function_ == kFill) {
        transferRequest_ = false;
        buffer_[step_++] = static_cast<uint8_t>(db);
        if (step_ == kDxSectorBytes) {
            step_ = 0;
            CompleteCommand();
        } else {
            StoreCs();
            ScheduleRxEvent(DxEvent::TransferReady, kByteIntervalNs);
        }
    } else if (IsSectorFunction(function_) && step_ != 0) {
        TakeSectorAddress(db);
    }
}

void DxController::OnDbRead(bool before)
{
    if (function_ != kEmpty)
        return;
    if (before) {
        transferRequest_ = false;
        StoreWord(kDxDbAddress, buffer_[step_++]);
        StoreCs();
    } else if (step_ == kDxSectorBytes) {
        step_ = 0;
        CompleteCommand();
    } else {
        ScheduleRxEvent(DxEvent::TransferReady, kByteIntervalNs);
    }
}

void DxController::TakeSectorAddress(uint16_t db)
{
    if (step_ == 1) {
        sector_ = db & 0177;
        transferRequest_ = true;
        step_ = 2;
        StoreCs();
        return;
    }
    track_ = db;
    step_ = 0;
    transferRequest_ = false;
    const bool write = function_ != kRead;
    DxUnit& unit = units_[selected_];
    if (!unit.mounted) {
        errorCode_ = 0110;
        FailCommand();
    } else if (track_ >= kRxTracks) {
        errorCode_ = 040;
        FailCommand();
    } else if (sector_ == 0 || sector_ > kRxSectorsPerTrack) {
        errorCode_ = 070;
        StoreCs();
        ScheduleRxEvent(DxEvent::Fail, 332 * kMs);
    } else if (write && unit.writeProtected) {
        errorCode_ = 0100;
        FailCommand();
    } else {
        if (write)
            unit.deleted[track_][sector_] = function_ == kWriteDeleted;
        else
            deletedData_ = unit.deleted[track_][sector_];
        StartSectorTransfer(write, track_, sector_);
        StoreCs();
    }
}

void DxController::StartSectorTransfer(bool write, int track, int sector)
{
    DxUnit& unit = units_[selected_];
    int old = unit.head;
    uint32_t ms = track == old ? 0 : static_cast<uint32_t>(std::abs(old - track)) * 10 + 20;
    unit.head = track;
    ms += (track == old || track == old + 1) ? 5 : 88;
    done_ = false;
    ScheduleRxEvent(DxEvent::Complete, ms * kMs);
    if (write)
        WriteSector(selected_, RxSectorWriteOffset(track, sector, kDxSectorBytes, unit.logicalLayout), kDxSectorBytes,
                    buffer_);
    else
        ReadSector(selected_, RxSectorOffset(track, sector, kDxSectorBytes, unit.logicalLayout), kDxSectorBytes,
                   buffer_);
}

void DxController::CompleteCommand()
{
    ScheduleRxEvent(DxEvent::ActivityOff, 1600 * kMs);
    ScheduleRxEvent(DxEvent::MotorOff, 4000u * kMs);
    done_ = true;
    StoreCs();
    if (function_ != kReadErrorRegister) {
        if (deletedData_)
            rxes_ |= kEsDeletedData;
        StoreWord(kDxDbAddress, rxes_);
        if (!error_)
            errorCode_ = 0;
    }
    function_ = -1;
    if (interruptEnable_)
        RequestDxInterrupt();
}

void DxController::FailCommand()
{
    error_ = true;
    CompleteCommand();
}

void DxController::FinishReadStatus()
{
    rxes_ = UnitStatus(selected_);
    if (deletedData_)
        rxes_ |= kEsDeletedData;
    CompleteCommand();
}

void DxController::OnEvent(DxEvent event)
{
    switch (event) {
        case DxEvent::Complete: CompleteCommand(); break;
        case DxEvent::Fail: FailCommand(); break;
        case DxEvent::ReadStatusDone: FinishReadStatus(); break;
        case DxEvent::TransferReady:
            transferRequest_ = true;
            StoreCs();
            break;
        case DxEvent::ActivityOff: activityLamp_ = false; break;
        case DxEvent::MotorOff: motorLamp_ = false; break;
    }
}

void DxController::ResetController()
{
    // A function still pending would complete into the state INIT sets up.
    CancelRxEvent(DxEvent::Complete);
    CancelRxEvent(DxEvent::Fail);
    CancelRxEvent(DxEvent::ReadStatusDone);
    CancelRxEvent(DxEvent::TransferReady);
    function_ = -1;
    step_ = 0;
    units_[1].head = 0;
    selected_ = 0;
    error_ = interruptEnable_ = transferRequest_ = done_ = deletedData_ = false;
    errorCode_ = 0;
    CancelDxInterrupt();
    StoreCs();
    rxes_ = kEsInitDone | UnitStatus(0);
    if (units_[0].mounted) {
        StartSectorTransfer(false, 1, 1);
        if (!units_[1].mounted)
            errorCode_ = 020;
    } else {
        errorCode_ = 010;
        FailCommand();
    }
}

void DxController::ReadSector(int unit, int64_t byteOffset, uint32_t bytes, uint8_t* buffer)
{
    if (unit >= 0 && unit < kDxUnitCount)
        ReadRxSector(units_[unit].image, byteOffset, bytes, buffer);
}

void DxController::WriteSector(int unit, int64_t byteOffset, uint32_t bytes, const uint8_t* buffer)
{
    if (unit >= 0 && unit < kDxUnitCount)
        WriteRxSector(units_[unit].image, byteOffset, bytes, buffer);
}

void DxController::DetachImage(int unit)
{
    DxUnit& u = units_[unit];
    u.mounted = false;
    u.image.Close();
}

DxController::AttachResult DxController::AttachImage(int unit, const std::string& fullPath, bool create,
                                                     DxImageGeometry& geometry)
{
    DxUnit& u = units_[unit];
    AttachResult result = OpenRxImage(u, fullPath, create, kDxImageBytes, [&geometry](uint64_t length) {
        geometry = ClassifyDxImage(length);
        return geometry.accepted;
    });
    if (result != AttachResult::Attached)
        return result;
    u.logicalLayout = geometry.logicalLayout;
    std::memset(u.deleted, 0, sizeof u.deleted);
    u.mounted = true;
    return result;
}
