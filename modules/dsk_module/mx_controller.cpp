/*
 * Emulates a floppy controller as a state machine driven by register accesses and timed events. A
 * control word written by the program selects a drive, runs the spindle, steps the head and arms a
 * transfer; the transfer itself begins at the next index pulse and then moves one word per event
 * between the track in memory and the data register. The latch holds the true control and status
 * bits, and StoreCsr must follow a change to make it visible on the bus. Changed tracks reach the
 * image file later, through WriteBack.
 */
#include "modules/dsk_module/mx_controller.h"

#include "modules/dsk_module/mx_track.h"
#include "platform/os/time.h"

#include <algorithm>

namespace {

constexpr uint32_t kUs = 1000;
constexpr uint32_t kMs = 1000000;

// Covers select, the copied bits and go. Overrun, index, write protect, track 0 and transfer
// request lie outside it, so a program cannot set them by writing.
constexpr uint16_t kWritableBits = 070376;
constexpr uint16_t kDisable = 02;
constexpr uint16_t kSelect = 014;
constexpr uint16_t kStep = 020;
constexpr uint16_t kDirection = 040;
constexpr uint16_t kSpindle = 0100;
constexpr uint16_t kTimer = 0200;
constexpr uint16_t kOverrun = 0400;
constexpr uint16_t kIndex = 01000;
constexpr uint16_t kWriteProtect = 02000;
constexpr uint16_t kTrack0 = 04000;
constexpr uint16_t kSide = 010000;
constexpr uint16_t kWrite = 020000;
constexpr uint16_t kGo = 040000;
constexpr uint16_t kTransferRequest = 0100000;
// Select and go are left out because OnCsrWritten treats them separately: select may change the
// drive, and go matters when it rises.
constexpr uint16_t kCopiedBits = kWrite | kSide | kTimer | kSpindle | kDirection | kStep | kDisable;

}  // namespace

MxController::MxController()
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kMxCsrAddress;
    registers.latencyNs = 600;
    registers.access = 3;
    Registers<MxController>(registers,
                            {{0, &MxController::ReadCsr, &MxController::WriteCsr, 0177777, RegisterRead::Effects, false,
                              &MxController::StoreCsr},
                             {2, &MxController::ReadData, &MxController::WriteData, 0177777, RegisterRead::Effects}});
}

uint16_t MxController::Word(uint32_t address)
{
    return tables_ ? tables_->ReadWord(address) : 0;
}

void MxController::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

// A read clears the index timer bit once it is shown.
uint16_t MxController::ReadCsr()
{
    // The latch is stored before the timer bit is dropped, so this read still returns the bit and
    // the next one no longer does.
    StoreCsr();
    latch_ &= ~kTimer;
    return Word(kMxCsrAddress);
}

void MxController::WriteCsr(uint16_t)
{
    OnCsrWritten();
}

uint16_t MxController::ReadData()
{
    // During a write transfer the request asks for a word from the program, so only a write to the
    // data register may answer it.
    if (!writeActive_) {
        latch_ &= ~kTransferRequest;
        StoreCsr();
    }
    return readLatch_;
}

// The written word as the image holds it (a byte write's other byte as it was).
void MxController::WriteData(uint16_t)
{
    writeLatch_ = Word(kMxDataAddress);
    // The register word goes back to the last word read, while writeLatch_ keeps the program's
    // word for the next OnWriteWord.
    StoreWord(kMxDataAddress, readLatch_);
    if (writeActive_) {
        latch_ &= ~kTransferRequest;
        StoreCsr();
    }
}

// Works from the word already in the register and compares it with the present state, so most
// actions happen on a change of a bit. The order matters: selection and latch are brought up to
// date first, since the steps after them test the latch and the selected drive.
void MxController::OnCsrWritten()
{
    const uint16_t w = Word(kMxCsrAddress) & kWritableBits;
    const int select = (w & kSelect) >> 2;
    // A new drive starts disabled and not ready. If the disable bit is clear, the enable step
    // below runs in this same call and the ready delay starts afresh.
    if (select != selected_) {
        selected_ = select;
        enabled_ = false;
        ready_ = false;
    }
    MxDrive& drive = drives_[select];
    latch_ = static_cast<uint16_t>((latch_ & ~kSelect) | (select << 2));
    latch_ = drive.writeProtected ? (latch_ | kWriteProtect) : (latch_ & ~kWriteProtect);

    if (w & kGo) {
        // Only a rising go bit clears request and overrun; writing the word again with go still
        // set leaves both as they are.
        if (!(latch_ & kGo))
            latch_ = static_cast<uint16_t>((latch_ & ~(kTransferRequest | kOverrun)) | kGo);
    } else {
        latch_ &= ~kGo;
    }
    latch_ = static_cast<uint16_t>((latch_ & ~kCopiedBits) | (w & kCopiedBits));

    if (!enabled_ && !(w & kDisable)) {
        enabled_ = true;
        // With the spindle still starting, nothing is scheduled here; the SpindleUp event starts
        // the ready delay instead.
        if (spindleUp_)
            ScheduleControllerEvent(MxEvent::DriveReady, 30 * kMs, false);
    } else if (enabled_ && (w & kDisable)) {
        enabled_ = false;
        ready_ = false;
    }

    if ((w & kSpindle) && !spindleOn_) {
        spindleOn_ = true;
        ScheduleControllerEvent(MxEvent::SpindleUp, 500 * kMs, false);
    } else if (!(w & kSpindle) && spindleOn_) {
        spindleOn_ = false;
        spindleUp_ = false;
        CancelControllerEvent(MxEvent::SpindleUp);
        CancelControllerEvent(MxEvent::Index);
        if (writeActive_)
            StopWrite();
        if (readActive_)
            StopRead();
    }

    // Writing the bit as 1 starts the 500 us period. The copy in the latch is dropped at once,
    // because there the bit means that the period has elapsed.
    if (w & kTimer)
        ScheduleControllerEvent(MxEvent::Timer, 500 * kUs, true);
    latch_ &= ~kTimer;

    if (enabled_) {
        latch_ = drive.head == 0 ? (latch_ | kTrack0) : (latch_ & ~kTrack0);
        // The step bit is a command and clears itself. The head moves at once, but stepReady_
        // holds back further steps and the index for 11 ms. At the last track (79 of 80) with the
        // direction bit set, or at track 0 with it clear, nothing moves and no delay starts.
        if (latch_ & kStep) {
            latch_ &= ~kStep;
            if (stepReady_ && !writeActive_) {
                bool stepped = false;
                if ((latch_ & kDirection) && drive.head < drive.trackCount - 1) {
                    ++drive.head;
                    latch_ &= ~kTrack0;
                    stepped = true;
                } else if (!(latch_ & kDirection) && drive.head > 0) {
                    --drive.head;
                    stepped = true;
                }
                if (stepped) {
                    stepReady_ = false;
                    ScheduleControllerEvent(MxEvent::StepDone, 11 * kMs, false);
                }
            }
        }
    }

    // Clearing go or turning the direction round ends a transfer at once. The request is withdrawn
    // too, so the program does not see a word offered or wanted by a transfer that is over.
    if (writeActive_ && (!(latch_ & kWrite) || !(latch_ & kGo))) {
        latch_ &= ~kTransferRequest;
        StopWrite();
    }
    if (readActive_ && (!(latch_ & kGo) || (latch_ & kWrite))) {
        latch_ &= ~kTransferRequest;
        StopRead();
    }
    StoreCsr();
}

void MxController::StartWrite()
{
    writeActive_ = true;
    // Remembered because the control word that ends the transfer may already have selected another
    // drive by the time StopWrite runs; the change must be noted on the drive where it began.
    writeDrive_ = selected_;
    drives_[writeDrive_].changes.NoteTransfer(true, platform::GetTickCount());
    ScheduleControllerEvent(MxEvent::WriteWord, 128 * kUs, true);
}

void MxController::StopWrite()
{
    writeActive_ = false;
    CancelControllerEvent(MxEvent::WriteWord);
    // The write-back clock starts when the write transfer ends.
    drives_[writeDrive_].changes.NoteTransfer(false, platform::GetTickCount());
}

void MxController::StopRead()
{
    readActive_ = false;
    synchronized_ = false;
    CancelControllerEvent(MxEvent::ReadWord);
}

TrackBuffer& MxController::CurrentTrack()
{
    MxDrive& drive = drives_[selected_];
    int side = (latch_ & kSide) ? 1 : 0;
    // Memory holds all tracks of side 0 and then all of side 1, so side 1 with the head at 5 is
    // index kTrkCylinders + 5. A DSK file alternates the sides instead.
    return drive.tracks[side * kTrkCylinders + drive.head];
}

// Fills the track from the file just before it is read. A modified track is skipped, as memory is
// then newer than the file; TRK tracks were all loaded at attach.
void MxController::PrepareTrackForRead()
{
    MxDrive& drive = drives_[selected_];
    TrackBuffer& track = CurrentTrack();
    if (drive.kind != MxImageKind::Dsk || track.modified || !drive.image.IsOpen())
        return;
    int side = (latch_ & kSide) ? 1 : 0;
    int cylinder = drive.head;
    // Zeroed first, so a short read leaves zeros in the rest of the track.
    uint8_t bytes[kMxTrackSideBytes] = {};
    // Cylinder 3, side 1 is the block 3 * 2 + 1 = 7 in the file.
    drive.image.Read(static_cast<uint64_t>(cylinder * 2 + side) * kMxTrackSideBytes, bytes, sizeof bytes);
    LayOutDskTrack(track, cylinder, side, bytes);
}

void MxController::OnIndex()
{
    MxDrive& drive = drives_[selected_];
    if (!spindleUp_ || !enabled_ || !ready_ || !stepReady_ || !drive.loaded)
        return;
    latch_ |= kIndex;
    StoreCsr();
    ScheduleControllerEvent(MxEvent::IndexOff, 3125 * kUs, false);
    // Each index marks the start of the track, which keeps the word position in step with the
    // rotation.
    position_ = 0;
    if ((latch_ & kGo) && (latch_ & kWrite) && !writeActive_) {
        StartWrite();
    } else if ((latch_ & kGo) && !(latch_ & kWrite)) {
        // A read that runs on past an index keeps its word event and its track content; it only
        // loses synchronization and has to find a marker again.
        if (!readActive_) {
            PrepareTrackForRead();
            ScheduleControllerEvent(MxEvent::ReadWord, 128 * kUs, true);
        }
        readActive_ = true;
        synchronized_ = false;
    }
}

void MxController::OnWriteWord()
{
    MxDrive& drive = drives_[selected_];
    if (ready_ && stepReady_ && drive.loaded) {
        TrackBuffer& track = CurrentTrack();
        track.values[position_] = writeLatch_;
        track.modified = true;
        // The count is the end of the furthest word written: writing position 9 makes it at least
        // 10, and rewriting position 3 later does not shrink it.
        track.count = std::max(track.count, position_ + 1);
    }
    // A request still pending means the program supplied no new word since the last event, so the
    // previous word was used again.
    if (latch_ & kTransferRequest)
        latch_ |= kOverrun;
    latch_ |= kTransferRequest;
    StoreCsr();
    position_ = (position_ + 1) % kMxTrackWords;
}

void MxController::OnReadWord()
{
    MxDrive& drive = drives_[selected_];
    uint16_t word = CurrentTrack().values[position_];
    position_ = (position_ + 1) % kMxTrackWords;
    bool live = ready_ && drive.loaded;
    // Words before the first marker pass by without a request. The marker itself is the first word
    // handed to the program.
    if (!synchronized_) {
        if (!live || word != kMxMarker)
            return;
        synchronized_ = true;
    }
    if (latch_ & kTransferRequest)
        latch_ |= kOverrun;
    latch_ |= kTransferRequest;
    StoreCsr();
    // Once synchronized, the transfer keeps its pace even if the medium goes away or the head is
    // moving; the program then gets zeros.
    readLatch_ = (live && stepReady_) ? word : 0;
    StoreWord(kMxDataAddress, readLatch_);
}

void MxController::OnEvent(MxEvent event)
{
    switch (event) {
        case MxEvent::Timer:
            latch_ |= kTimer;
            StoreCsr();
            break;
        case MxEvent::StepDone:
            // Track 0 is reported when the step has ended, not when the head position changes.
            if (drives_[selected_].head == 0) {
                latch_ |= kTrack0;
                StoreCsr();
            }
            stepReady_ = true;
            break;
        case MxEvent::DriveReady:
            // A drive disabled in the meantime does not become ready.
            if (enabled_)
                ready_ = true;
            break;
        case MxEvent::SpindleUp:
            spindleUp_ = true;
            ScheduleControllerEvent(MxEvent::Index, 200 * kMs, true);
            // Covers a drive enabled before the spindle was up; one enabled afterwards gets its
            // delay from OnCsrWritten.
            if (enabled_ && drives_[selected_].loaded)
                ScheduleControllerEvent(MxEvent::DriveReady, 30 * kMs, false);
            break;
        case MxEvent::Index: OnIndex(); break;
        case MxEvent::IndexOff:
            latch_ &= ~kIndex;
            StoreCsr();
            break;
        case MxEvent::WriteWord: OnWriteWord(); break;
        case MxEvent::ReadWord: OnReadWord(); break;
    }
}

void MxController::PowerUp()
{
    for (MxDrive& d : drives_)
        d.head = 0;
    latch_ = kTrack0;
    enabled_ = true;
    StoreCsr();
    Reset();
}

void MxController::Reset()
{
    // Only overrun is cleared; the selection, the spindle and a running transfer carry on.
    latch_ &= ~kOverrun;
    StoreCsr();
}

bool MxController::SaveDskTracks(MxDrive& drive)
{
    bool ok = true;
    for (int cylinder = 0; cylinder < kTrkCylinders; ++cylinder)
        for (int side = 0; side < 2; ++side) {
            TrackBuffer& track = drive.tracks[side * kTrkCylinders + cylinder];
            if (!track.modified)
                continue;
            // Cleared before the attempt and set again if the write fails, so a retry writes just
            // the tracks that are still missing from the file.
            track.modified = false;
            uint8_t bytes[kMxTrackSideBytes];
            // A track in a foreign format has no sectors to give back.
            if (!ExtractDskTrack(track, bytes))
                continue;
            uint64_t offset = static_cast<uint64_t>(cylinder * 2 + side) * kMxTrackSideBytes;
            if (!drive.image.Write(offset, bytes, sizeof bytes)) {
                track.modified = true;
                ok = false;
            }
        }
    drive.image.ReleaseWriteHandle();
    return ok;
}

bool MxController::WriteBack(int unit)
{
    MxDrive& drive = drives_[unit];
    // Take claims the pending changes for this attempt; after a failure Retry puts them back with
    // a new time.
    if (!drive.changes.Take())
        return true;
    if (!drive.loaded)
        return true;
    if (drive.writeProtected) {
        // The program wrote past the write protection: the changes stay in memory only.
        if (std::any_of(drive.tracks.begin(), drive.tracks.end(), [](const TrackBuffer& t) { return t.modified; }))
            drive.image.ReportFault(ImageFault::ReadOnly);
        // Reported as success, since trying again could not store anything either.
        return true;
    }
    bool ok = true;
    if (drive.kind == MxImageKind::Trk) {
        // A TRK file is rebuilt whole from the header and all tracks, even if a single word
        // changed. The claim then follows the path to the file as it now stands.
        ok = ReplaceFileContent(drive.fullPath, FormatTrkImage(drive.trkHeader, TrkForm::MX, drive.tracks));
        if (ok)
            drive.image.Claim().Follow(drive.fullPath);
    } else if (drive.kind == MxImageKind::Dsk)
        ok = SaveDskTracks(drive);
    if (!ok)
        drive.changes.Retry(platform::GetTickCount());
    return ok;
}

void MxController::DetachImage(int unit)
{
    MxDrive& drive = drives_[unit];
    // Cleared first, so the event handlers stop using the medium before its file and kind go.
    // Pending changes are dropped at the end, so WriteBack has to come before if they are to be
    // kept.
    drive.loaded = false;
    drive.image.Close();
    drive.kind = MxImageKind::None;
    drive.fullPath.clear();
    drive.changes.Clear();
}

ImageAttachResult MxController::AttachImage(int unit, const std::string& fullPath, bool create)
{
    DetachImage(unit);
    MxDrive& drive = drives_[unit];
    drive.writeProtected = IsImageFileWriteProtected(fullPath);
    if (IsTrkImagePath(fullPath)) {
        switch (LoadTrkFile(fullPath, create, TrkForm::MX, drive.trkHeader, drive.tracks)) {
            case TrkLoadResult::NotFound: return ImageAttachResult::NotFound;
            case TrkLoadResult::WrongHeader: return ImageAttachResult::WrongHeader;
            case TrkLoadResult::Loaded: break;
        }
        drive.kind = MxImageKind::Trk;
        drive.trackCount = kTrkCylinders;
    } else {
        if (!OpenOrCreateImage(drive.image, fullPath, create, kMxImageBytes80))
            return ImageAttachResult::NotFound;
        uint64_t length = drive.image.FileLength();
        // The length alone decides the geometry: 450560 bytes give the full track count, 225280
        // give half of it, and any other size is refused.
        if (length != kMxImageBytes80 && length != kMxImageBytes40) {
            drive.image.Close();
            return ImageAttachResult::WrongSize;
        }
        // Nothing of an earlier medium stays on the tracks, which stay where the emulation thread reads them.
        for (TrackBuffer& track : drive.tracks)
            EmptyTrack(track);
        drive.kind = MxImageKind::Dsk;
        drive.trackCount = length == kMxImageBytes40 ? kTrkCylinders / 2 : kTrkCylinders;
    }
    drive.fullPath = fullPath;
    drive.head = 0;
    // Set last, when tracks, kind and track count are in place, because the event handlers and
    // WriteBack accept the medium from here on.
    drive.loaded = true;
    return ImageAttachResult::Attached;
}
