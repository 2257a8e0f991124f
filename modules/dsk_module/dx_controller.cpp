/*
 * Moves 128-byte sectors between the program, a sector buffer and a unit's image, one byte per DB
 * access. A GO in CS starts a function; fill and empty then step through the buffer on DB writes
 * and reads, while the drive functions take a sector and then a track from DB before the core
 * transfers the sector. step_ is shared by both uses: a buffer index for fill and empty, an
 * address stage for the drive functions. Deleted-data marks are kept per unit beside the image and
 * reach the program through the status word.
 */
#include "modules/dsk_module/dx_controller.h"

#include <cstring>

namespace {

constexpr uint32_t kByteIntervalNs = 18000;
constexpr RxSeekTiming kDxSeek{10, 20};

// RXES bits.
constexpr uint16_t kEsWriteProtected = 010;
constexpr uint16_t kEsDeletedData = 0100;
constexpr uint16_t kEsDriveReady = 0200;

constexpr int kNoOperation = 4;
constexpr int kReadErrorRegister = 7;

}  // namespace

DxImageGeometry ClassifyDxImage(uint64_t fileBytes)
{
    DxImageGeometry g;
    g.accepted = fileBytes <= kDxImageBytes;
    // Only the two exact sizes keep the physical layout; another accepted length, such as 100000
    // bytes, is taken as logical.
    if (g.accepted && fileBytes != kDxImageBytes && fileBytes != 256000) {
        g.logicalLayout = true;
        g.modeText = ":  Mode: DX-DSK";
    }
    return g;
}

DxController::DxController() : RxControllerCore(kDxSeek) {}

uint16_t DxController::UnitStatus(int unit) const
{
    uint16_t status = 0;
    if (units_[unit].mounted)
        status |= kEsDriveReady;
    if (units_[unit].writeProtected)
        status |= kEsWriteProtected;
    return status;
}

void DxController::OnCommandWritten(uint16_t cs)
{
    // A GO while a function runs is ignored: only INIT ends it.
    if ((cs & kCsGo) && done_)
        StartFunction(cs);
    // Taken from each CS write, including one whose GO was ignored above.
    TakeInterruptEnable(cs);
}

void DxController::StartFunction(uint16_t cs)
{
    BeginFunction(cs);
    deletedData_ = false;
    switch (function_) {
        case kFill:
        case kEmpty:
            transferRequest_ = true;
            step_ = 0;
            break;
        case kWrite:
        case kRead:
        case kWriteDeleted: StartDriveFunction(); break;
        case kReadStatus: StartReadStatus(); break;
        case kReadErrorRegister:
            // The code must be in DB before completion, because PostStatus leaves DB alone for
            // this function.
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
        // The request drops with each byte and returns 18 microseconds later through
        // TransferReady; the 128th byte completes the function instead.
        transferRequest_ = false;
        buffer_[step_++] = static_cast<uint8_t>(db);
        if (step_ == kDxSectorBytes) {
            step_ = 0;
            CompleteCommand();
        } else {
            StoreCs();
            ScheduleControllerEvent(DxEvent::TransferReady, kByteIntervalNs, false);
        }
    } else if ((function_ == kWrite || function_ == kRead || function_ == kWriteDeleted) && step_ != 0) {
        TakeSectorAddress(db);
    }
}

void DxController::OnDbRead(bool before)
{
    if (function_ != kEmpty)
        return;
    if (before) {
        // The byte is put in DB before the bus read finishes, so that same read returns it. step_
        // has then already advanced, and the call after the read sees 128 once the last byte is
        // gone.
        transferRequest_ = false;
        StoreWord(kDxDbAddress, buffer_[step_++]);
        StoreCs();
    } else if (step_ == kDxSectorBytes) {
        step_ = 0;
        CompleteCommand();
    } else {
        ScheduleControllerEvent(DxEvent::TransferReady, kByteIntervalNs, false);
    }
}

void DxController::TakeSectorAddress(uint16_t db)
{
    if (step_ == 1) {
        // Bits above the low seven are dropped: 0232 selects sector 26.
        TakeSector(db & 0177);
        return;
    }
    if (!TakeTrack(db)) {
        StoreCs();
        return;
    }
    const bool write = function_ != kRead;
    DxUnit& unit = units_[selected_];
    // Checked after both address words are in but before the transfer starts, so a refused write
    // changes neither the sector nor its mark.
    if (write && unit.writeProtected) {
        errorCode_ = kErrorWriteProtected;
        FailCommand();
        return;
    }
    if (!write)
        deletedData_ = unit.deleted[track_][sector_];
    // A sector the file did not take keeps its mark.
    if (StartSectorTransfer(write, track_, sector_) && write)
        unit.deleted[track_][sector_] = function_ == kWriteDeleted;
    StoreCs();
}

void DxController::PostStatus()
{
    // DB keeps the error code after the error register was read.
    if (function_ == kReadErrorRegister)
        return;
    // Merged before the core posts the status, otherwise the mark would miss it.
    if (deletedData_)
        status_ |= kEsDeletedData;
    RxControllerCore::PostStatus();
}

void DxController::OnEvent(DxEvent event)
{
    if (event != DxEvent::TransferReady) {
        RxControllerCore::OnEvent(event);
        return;
    }
    transferRequest_ = true;
    StoreCs();
}

void DxController::ResetController()
{
    deletedData_ = false;
    RxControllerCore::ResetController();
}

ImageAttachResult DxController::AttachImage(int unit, const std::string& fullPath, bool create)
{
    DxImageGeometry geometry;
    DxUnit& u = units_[unit];
    ImageAttachResult result = OpenRxImage(u, fullPath, create, kDxImageBytes, [&geometry](uint64_t length) {
        geometry = ClassifyDxImage(length);
        return geometry.accepted;
    });
    if (result != ImageAttachResult::Attached)
        return result;
    u.logicalLayout = geometry.logicalLayout;
    u.modeText = geometry.modeText;
    // The marks belong to the previous medium and would otherwise show up on the new one.
    std::memset(u.deleted, 0, sizeof u.deleted);
    u.mounted = true;
    return result;
}
