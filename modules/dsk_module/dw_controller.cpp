/*
 * Emulates a one-drive disk controller: register accesses and delayed events drive a state machine
 * over an image file. A command clears the old result, then starts timed work or waits for 256
 * data words; busy closes the registers until ReadReady or SeekDone ends the work. The flags in
 * the object hold the state, and the Store methods copy them to the words on the bus, so a changed
 * flag needs its Store call. File access happens at once; the delays hold back only the
 * completion.
 */
#include "modules/dsk_module/dw_controller.h"

#include "modules/dsk_module/block_image.h"

#include <cstdlib>
#include <cstring>

namespace {

// Event delays are in nanoseconds. The longest one, a seek over 614 cylinders with 30 ms added, is
// 1,872,000,000 and still fits 32 bits.
constexpr uint32_t kMs = 1000000;
constexpr uint16_t kIdentification = 0401;
constexpr int kHeads = 4;
constexpr int kSectors = 16;
// 4 heads of 16 sectors of 512 bytes make 32,768 bytes, so the accepted sizes are exactly 153, 306
// and 615 cylinders.
constexpr uint32_t kCylinderBytes = kHeads * kSectors * kImageBlockBytes;
// A file this much shorter than an accepted size is extended to it.
constexpr uint64_t kMostMissingBytes = 33280;
constexpr uint64_t kAcceptedSizes[] = {5013504, 10027008, 20152320};

// Error register.
constexpr uint16_t kErrorCrc = 040000;
constexpr uint16_t kErrorIdnf = 010000;
constexpr uint16_t kErrorAbrt = 02000;
// Status register.
constexpr uint16_t kStatusReady = 050000;
constexpr uint16_t kStatusDataRequest = 04000;
constexpr uint16_t kStatusError = 0400;
// Control and status register.
constexpr uint16_t kControlBusy = 0100000;
constexpr uint16_t kControlAlwaysOne = 0400;
constexpr uint16_t kControlDrq = 0200;
constexpr uint16_t kControlInterruptEnable = 0100;
constexpr uint16_t kControlReset = 010;
constexpr uint16_t kControlDone = 01;

enum Command : uint8_t { kRestore = 020, kReadSector = 040, kWriteSector = 060, kFormatTrack = 0120 };

bool IsAccepted(uint64_t bytes)
{
    for (uint64_t size : kAcceptedSizes)
        if (bytes == size)
            return true;
    return false;
}

}  // namespace

DwController::DwController()
{
    DeviceComponent range;
    range.wordCount = 9;
    range.baseAddress = kDwBaseAddress;
    range.vectorCount = 1;
    range.vector = kDwVector;
    range.access = 3;
    // 0174002 is a plain word: the image keeps what was written, and a touch leaves done alone.
    constexpr RegisterRead kEffects = RegisterRead::Effects;
    // The control register at offset 020 has no handler that clears done, so a program can poll it
    // there without losing it.
    Registers<DwController>(range,
                            {{0, &DwController::ReadIdentification, &DwController::WriteIdentification, 0177777,
                              kEffects, false, &DwController::ClearDoneOnTouch},
                             {4, &DwController::ErrorValue, &DwController::WriteError, 0177777, kEffects, false,
                              &DwController::AfterErrorRead},
                             {6, &DwController::SectorValue, &DwController::WriteSector, 0177777, kEffects, false,
                              &DwController::ClearDoneOnTouch},
                             {010, &DwController::ReadData, &DwController::WriteData, 0177777, kEffects, false,
                              &DwController::AfterDataRead},
                             {012, &DwController::CylinderValue, &DwController::WriteCylinder, 0177777, kEffects, false,
                              &DwController::ClearDoneOnTouch},
                             {014, &DwController::HeadValue, &DwController::WriteHead, 0177777, kEffects, false,
                              &DwController::ClearDoneOnTouch},
                             {016, &DwController::StatusValue, &DwController::WriteCommand, 0177777, kEffects, false,
                              &DwController::AfterStatusRead},
                             {020, &DwController::ControlValue, &DwController::WriteControl, 0177777, kEffects}});
}

uint16_t DwController::Word(uint32_t address)
{
    // Without bus tables a read gives 0 and StoreWord does nothing, so the state methods can run
    // before the tables exist.
    return tables_ ? tables_->ReadWord(address) : 0;
}

void DwController::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

uint16_t DwController::ErrorValue()
{
    return static_cast<uint16_t>((crc_ ? kErrorCrc : 0) | (idnf_ ? kErrorIdnf : 0) | (abrt_ ? kErrorAbrt : 0));
}

uint16_t DwController::StatusValue()
{
    return static_cast<uint16_t>(kStatusReady | (dataRequest_ ? kStatusDataRequest : 0) | (err_ ? kStatusError : 0));
}

uint16_t DwController::ControlValue()
{
    uint16_t v = kControlAlwaysOne;
    if (busy_)
        v |= kControlBusy;
    if (drq_)
        v |= kControlDrq;
    if (interruptEnable_)
        v |= kControlInterruptEnable;
    if (done_)
        v |= kControlDone;
    return v;
}

void DwController::StoreError()
{
    StoreWord(kDwErrorAddress, ErrorValue());
}

void DwController::StoreStatus()
{
    StoreWord(kDwStatusAddress, StatusValue());
}

void DwController::StoreControl()
{
    StoreWord(kDwControlAddress, ControlValue());
}

void DwController::SetBusy(bool busy)
{
    // Without a medium nothing brings the registers back.
    busy = busy || !medium_;
    // The loop below goes by byte address and stops short of the control register, which stays
    // open so that a program can watch busy.
    busy_ = busy;
    if (tables_)
        for (uint32_t a = kDwBaseAddress; a < kDwControlAddress; ++a) {
            tables_->SetReadable(a, !busy);
            tables_->SetWritable(a, !busy);
        }
    StoreControl();
}

void DwController::PowerUp()
{
    position_ = 0;
    SetBusy(!medium_);
}

void DwController::ClearDoneOnTouch()
{
    // Touching a register after a completion clears done; the image keeps it until the next change.
    StoreControl();
    done_ = false;
}

uint16_t DwController::ReadIdentification()
{
    // Reading the identification also withdraws a pending data request.
    drq_ = false;
    StoreControl();
    return kIdentification;
}

void DwController::WriteIdentification(uint16_t)
{
    ClearDoneOnTouch();
    // Puts the constant back over what the program wrote.
    StoreWord(kDwBaseAddress, kIdentification);
    drq_ = false;
    StoreControl();
}

void DwController::AfterErrorRead()
{
    ClearDoneOnTouch();
    StoreError();
}

void DwController::WriteError(uint16_t)
{
    ClearDoneOnTouch();
    StoreError();
}

uint16_t DwController::SectorValue()
{
    // The low byte comes from the controller, the high byte from the word as it stands on the bus.
    return static_cast<uint16_t>((Word(kDwSectorAddress) & 0177400) | sector_);
}

void DwController::WriteSector(uint16_t value)
{
    ClearDoneOnTouch();
    // Five bits admit 0 to 31; CheckAddress deals with 16 and above when a command uses the
    // sector.
    sector_ = value & 037;
}

uint16_t DwController::ReadData()
{
    uint16_t v = buffer_[index_];
    // The index wraps from 255 to 0, and AfterDataAccess takes that 0 as the end of the block.
    index_ = (index_ + 1) & 0377;
    return v;
}

void DwController::AfterDataRead()
{
    ClearDoneOnTouch();
    AfterDataAccess();
}

// A byte write to the data or cylinder register keeps the other byte of the image.
void DwController::WriteData(uint16_t)
{
    ClearDoneOnTouch();
    buffer_[index_] = Word(kDwDataAddress);
    index_ = (index_ + 1) & 0377;
    AfterDataAccess();
}

uint16_t DwController::CylinderValue()
{
    return static_cast<uint16_t>(cylinder_);
}

void DwController::WriteCylinder(uint16_t)
{
    ClearDoneOnTouch();
    // Ten bits admit 0 to 1023, more than the largest drive has; the limit is applied in
    // CheckAddress or FinishFormatTrack.
    cylinder_ = Word(kDwCylinderAddress) & 01777;
}

uint16_t DwController::HeadValue()
{
    return static_cast<uint16_t>(head_);
}

void DwController::WriteHead(uint16_t value)
{
    ClearDoneOnTouch();
    head_ = value & 07;
}

void DwController::AfterStatusRead()
{
    ClearDoneOnTouch();
    StoreStatus();
}

void DwController::WriteCommand(uint16_t value)
{
    ClearDoneOnTouch();
    OnCommand(static_cast<uint8_t>(value));
    StoreStatus();
}

void DwController::WriteControl(uint16_t value)
{
    // Reset comes before the enable bit is taken over, so a write of 0110 resets the controller
    // and also gets an interrupt when the restore completes.
    if (value & kControlReset)
        ResetController();
    interruptEnable_ = (value & kControlInterruptEnable) != 0;
    StoreControl();
}

void DwController::AfterDataAccess()
{
    // Words remain in the block: each one raises the request again, with its own interrupt when
    // enabled.
    if (index_ != 0) {
        drq_ = true;
        if (interruptEnable_)
            RequestDwInterrupt();
        StoreControl();
        return;
    }
    drq_ = false;
    switch (command_) {
        case kReadSector:
            dataRequest_ = false;
            StoreStatus();
            done_ = true;
            // With the command gone, further data accesses move the index but complete nothing.
            command_ = 0;
            if (interruptEnable_)
                RequestDwInterrupt();
            break;
        case kWriteSector: FinishWriteSector(); break;
        case kFormatTrack: FinishFormatTrack(); break;
        default: break;
    }
    StoreControl();
}

void DwController::OnCommand(uint8_t command)
{
    command_ = command;
    done_ = false;
    // Results of the previous command go before the new one can set its own.
    err_ = abrt_ = crc_ = idnf_ = false;
    index_ = 0;
    switch (command) {
        case kRestore: Restore(); break;
        case kReadSector: StartReadSector(); break;
        case kWriteSector:
        case kFormatTrack:
            // The controller waits for 256 data words.
            drq_ = true;
            dataRequest_ = true;
            if (interruptEnable_)
                RequestDwInterrupt();
            StoreControl();
            break;
        default:
            // An unknown command ends at once with done, error and abort set, and requests no
            // interrupt.
            SetBusy(false);
            done_ = err_ = abrt_ = true;
            StoreError();
            command_ = 0;
            StoreControl();
            break;
    }
}

uint32_t DwController::CheckAddress()
{
    // The highest cylinder is -1 without a medium and then counts as 0, so clamping cannot give a
    // negative cylinder.
    int highest = highestCylinder_ < 0 ? 0 : highestCylinder_.load();
    // An address outside the drive is flagged and clamped, and the clamped block is still
    // returned; a caller that must not touch it has to test idnf_.
    if (cylinder_ > highest || head_ >= kHeads || sector_ >= kSectors) {
        if (cylinder_ > highest)
            cylinder_ = highest;
        if (head_ >= kHeads)
            head_ = kHeads - 1;
        if (sector_ >= kSectors)
            sector_ = kSectors - 1;
        idnf_ = err_ = true;
        StoreStatus();
        StoreError();
    }
    // Sector 1 becomes 0 and sector 0 wraps to 15. This changes the register value itself, so the
    // method must run once per command.
    if (sectorsFromOne_)
        sector_ = (sector_ - 1) & 017;
    // Cylinder 2, head 1, sector 5 give (2 * 4 + 1) * 16 + 5 = block 149.
    return static_cast<uint32_t>((cylinder_ * kHeads + head_) * kSectors + sector_);
}

uint32_t DwController::Seek()
{
    int old = position_;
    // 3 ms per cylinder plus 20 ms, or nothing when the head is already there: from 10 to 12 takes
    // 26 ms.
    uint32_t ms = cylinder_ == old ? 0 : static_cast<uint32_t>(std::abs(old - cylinder_)) * 3 + 20;
    position_ = cylinder_;
    return ms;
}

void DwController::StartActivity()
{
    // A switch-off left from the previous command would otherwise darken the lamp during this one.
    CancelControllerEvent(DwEvent::ActivityOff);
    activity_ = true;
}

void DwController::TransferFailed()
{
    err_ = crc_ = true;
    StoreStatus();
    StoreError();
}

void DwController::ReadBufferBlock(uint32_t block)
{
    uint8_t bytes[kImageBlockBytes] = {};
    size_t got = 0;
    if (BlockBytesOnMedium(image_.Size(), block, kImageBlockBytes) == kImageBlockBytes)
        got = ReadImageBlocks(image_, 0, block, kImageBlockBytes, bytes);
    // A partly read block counts as failed, and its data is given as zeros throughout.
    if (got != kImageBlockBytes) {
        std::memset(bytes, 0, sizeof bytes);
        TransferFailed();
    }
    // The low byte comes first in the file: 0x34, 0x12 become 0x1234.
    for (int i = 0; i < 256; ++i)
        buffer_[i] = static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8);
}

void DwController::WriteBufferBlock(uint32_t block)
{
    uint8_t bytes[kImageBlockBytes];
    for (int i = 0; i < 256; ++i) {
        bytes[2 * i] = static_cast<uint8_t>(buffer_[i]);
        bytes[2 * i + 1] = static_cast<uint8_t>(buffer_[i] >> 8);
    }
    // A write-protected file drops the write without an error.
    if (WriteBlocks(0, block, kImageBlockBytes, bytes) != kImageBlockBytes && !writeProtected_)
        TransferFailed();
}

void DwController::StartReadSector()
{
    SetBusy(true);
    StartActivity();
    uint32_t block = CheckAddress();
    // Taken before Seek moves the position, because the extra 8 ms depend on the old one. From 10
    // to 12 the total is 26 + 2 + 8 = 36 ms; from 10 to 11 it is 25 ms.
    int old = position_;
    uint32_t ms = Seek() + 2;
    if (cylinder_ != old && cylinder_ != old + 1)
        ms += 8;
    ScheduleControllerEvent(DwEvent::ReadReady, ms * kMs, false);
    // The buffer is filled now, but the closed registers keep the program from it until
    // ReadSectorDone.
    ReadBufferBlock(block);
}

void DwController::ReadSectorDone()
{
    SetBusy(false);
    dataRequest_ = true;
    ScheduleControllerEvent(DwEvent::ActivityOff, 500 * kMs, false);
    StoreStatus();
    // The first word is placed in the data register before the request is raised.
    StoreWord(kDwDataAddress, buffer_[0]);
    drq_ = true;
    if (interruptEnable_)
        RequestDwInterrupt();
    StoreControl();
}

void DwController::FinishWriteSector()
{
    SetBusy(true);
    StartActivity();
    dataRequest_ = false;
    // Cleared so that later data accesses cannot start the same write again.
    command_ = 0;
    idnf_ = false;
    uint32_t block = CheckAddress();
    StoreStatus();
    int old = position_;
    uint32_t ms = Seek() + 2;
    if (cylinder_ != old && cylinder_ != old + 1)
        ms += 8;
    ScheduleControllerEvent(DwEvent::SeekDone, ms * kMs, false);
    // With a clamped address the write is skipped, since it would overwrite a sector the program
    // did not name; SeekDone still completes the command.
    if (!idnf_)
        WriteBufferBlock(block);
}

void DwController::FinishFormatTrack()
{
    SetBusy(true);
    StartActivity();
    dataRequest_ = false;
    command_ = 0;
    StoreStatus();
    // A track outside the drive is not formatted (clamping would zero another one).
    int highest = highestCylinder_ < 0 ? 0 : highestCylinder_.load();
    bool outside = cylinder_ > highest || head_ >= kHeads;
    if (outside) {
        if (cylinder_ > highest)
            cylinder_ = highest;
        if (head_ >= kHeads)
            head_ = kHeads - 1;
        idnf_ = err_ = true;
        StoreStatus();
        StoreError();
    }
    // Runs after the clamping, so the head position stays on the drive, and before the early
    // return, so a refused format completes too.
    ScheduleControllerEvent(DwEvent::SeekDone, (Seek() + 12) * kMs, false);
    if (outside)
        return;
    uint8_t zeros[kSectors * kImageBlockBytes] = {};
    // The sector register plays no part: cylinder 2, head 1 clear blocks 144 to 159. The 256 words
    // the program sent only start the format; the track is filled with zeros.
    uint32_t first = static_cast<uint32_t>((cylinder_ * kHeads + head_) * kSectors);
    if (WriteBlocks(0, first, sizeof zeros, zeros) != static_cast<int>(sizeof zeros) && !writeProtected_)
        TransferFailed();
}

void DwController::Restore()
{
    SetBusy(true);
    int old = position_;
    uint32_t ms = old == 0 ? 0 : static_cast<uint32_t>(old) * 3 + 20;
    position_ = 0;
    // Scheduled even with a delay of 0, so that completion goes through SeekDone in every case.
    ScheduleControllerEvent(DwEvent::SeekDone, ms * kMs, false);
}

// Common end of restore, write and format. The lamp stays on for another 500 ms, unless a new
// command cancels the switch-off.
void DwController::SeekDone()
{
    SetBusy(false);
    ScheduleControllerEvent(DwEvent::ActivityOff, 500 * kMs, false);
    done_ = true;
    if (interruptEnable_)
        RequestDwInterrupt();
    StoreControl();
}

void DwController::OnEvent(DwEvent event)
{
    switch (event) {
        case DwEvent::ReadReady: ReadSectorDone(); break;
        case DwEvent::SeekDone: SeekDone(); break;
        case DwEvent::ActivityOff: activity_ = false; break;
    }
}

void DwController::ResetController()
{
    // A completion still pending would end the restore below early.
    CancelControllerEvent(DwEvent::ReadReady);
    CancelControllerEvent(DwEvent::SeekDone);
    err_ = idnf_ = abrt_ = crc_ = done_ = drq_ = false;
    index_ = 0;
    command_ = 0;
    sector_ = cylinder_ = head_ = 0;
    // Clears all nine words, the plain one at 0174002 included; Restore then stores the control
    // word again with busy set.
    for (uint32_t a = kDwBaseAddress; a <= kDwControlAddress; a += 2)
        StoreWord(a, 0);
    Restore();
}

int DwController::ReadBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    int n = unit == 0 ? BlockBytesOnMedium(image_.Size(), block, bytes) : 0;
    if (n == 0)
        return 0;
    // Bytes the file lacks are filled with zeros and still count in the result; a closed image
    // gives 0.
    ReadImageBlocks(image_, 0, block, n, buffer);
    return image_.IsOpen() ? n : 0;
}

int DwController::WriteBlocks(int unit, uint32_t block, int bytes, const void* buffer)
{
    int n = unit == 0 ? BlockBytesOnMedium(image_.Size(), block, bytes) : 0;
    if (n == 0)
        return 0;
    // The result is the caller's count, without the zeros that pad the last block.
    return WriteImageBlocks(image_, 0, block, n, buffer) ? n : 0;
}

ImageAttachResult DwController::AttachImage(const std::string& fullPath, bool create, bool sectorsFromOne)
{
    writeProtected_ = IsImageFileWriteProtected(fullPath);
    // The old medium goes first, so a failed attach leaves the drive empty and its registers busy.
    DetachImage(0);
    if (!OpenOrCreateImage(image_, fullPath, create, kDwNewImageBytes))
        return ImageAttachResult::NotFound;
    uint64_t length = image_.FileLength();
    for (uint64_t size : kAcceptedSizes) {
        if (length >= size || size - length > kMostMissingBytes)
            continue;
        // A zero byte at the last offset makes the file whole.
        const uint8_t zero = 0;
        if (image_.Write(size - 1, &zero, 1))
            image_.ReleaseWriteHandle();
        // Read again because the extension can fail; the file then keeps its short length and is
        // refused below.
        length = image_.FileLength();
        break;
    }
    if (!IsAccepted(length)) {
        image_.Close();
        return ImageAttachResult::WrongSize;
    }
    image_.SetSize(length / kImageBlockBytes);
    // Cylinders count from 0: 5,013,504 bytes are 153 cylinders, so the highest is 152.
    highestCylinder_ = static_cast<int>(length / kCylinderBytes) - 1;
    sectorsFromOne_ = sectorsFromOne;
    // Must precede SetBusy(false), which keeps the registers closed while there is no medium.
    medium_ = true;
    SetBusy(false);
    return ImageAttachResult::Attached;
}

ImageAttachResult DwController::AttachImage(int /*unit*/, const std::string& fullPath, bool create)
{
    size_t dot = fullPath.rfind('.');
    // The extension chooses the sector numbering: a name ending in .dsk, in either case, counts
    // sectors from 1, and other names count from 0.
    return AttachImage(fullPath, create,
                       dot != std::string::npos && SameTextIgnoringCase(fullPath.substr(dot + 1), "DSK"));
}

void DwController::DetachImage(int /*unit*/)
{
    image_.Close();
    medium_ = false;
    highestCylinder_ = -1;
    SetBusy(true);
}
