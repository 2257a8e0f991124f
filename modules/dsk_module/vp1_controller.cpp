/*
 * Emulates a floppy controller with a status and a data register, driven by timed events. A status
 * write starts changes of motor, drive, side and cylinder; ByteTime events then advance position_
 * along the track and search, read or write the byte there. Words pass through latch_ one byte at
 * a time, and transferRequest_ tells the program that one is ready or wanted. The work is done on
 * tracks in memory: those of a sector image are laid out from the file as the head reaches them
 * and extracted again by WriteBack, those of a text image are loaded and saved whole.
 */
#include "modules/dsk_module/vp1_controller.h"

#include "modules/dsk_module/my_track.h"
#include "platform/os/time.h"

#include <algorithm>

namespace {

// Event delays are in nanoseconds, while kBuildIntervalMs is compared with the millisecond tick
// count.
constexpr uint32_t kUs = 1000;
constexpr uint32_t kMs = 1000000;

// CSR written
constexpr uint16_t kDriveSelect = 017;
constexpr uint16_t kMotor = 020;
constexpr uint16_t kSide = 040;
constexpr uint16_t kDirection = 0100;
constexpr uint16_t kStep = 0200;
constexpr uint16_t kMarkerSearch = 0400;
constexpr uint16_t kWriteMarker = 01000;
// CSR read
constexpr uint16_t kTrack0 = 1;
constexpr uint16_t kReady = 2;
constexpr uint16_t kWriteProtect = 4;
// The same bit as kStep: the register means different things read and written, so a program cannot
// read back what it wrote.
constexpr uint16_t kTransferRequest = 0200;
constexpr uint16_t kCrc = 040000;
constexpr uint16_t kIndex = 0100000;

constexpr uint32_t kByteTimeNs = 32 * kUs;
constexpr uint32_t kMarkerSearchNs = 8000;
constexpr uint32_t kBuildIntervalMs = 3000;

}  // namespace

// Gives the buffers their full size once, so that AttachImage can refill them without moving
// memory. The three vectors share one index, side * kVp1TracksPerSide + cylinder.
Vp1Drive::Vp1Drive()
    : tracks(2 * kVp1TracksPerSide), buildTick(2 * kVp1TracksPerSide, 0), built(2 * kVp1TracksPerSide, 0)
{
    for (TrackBuffer& t : tracks) {
        t.values.assign(kMyTrackBytes, 0);
        t.marks.assign(kMyTrackBytes, 0);
    }
}

Vp1Controller::Vp1Controller()
{
    DeviceComponent registers;
    registers.wordCount = 2;
    registers.baseAddress = kVp1CsrAddress;
    registers.latencyNs = 400;
    registers.access = 3;
    Registers<Vp1Controller>(
        registers, {{0, &Vp1Controller::StatusValue, &Vp1Controller::WriteCsr, 0177777, RegisterRead::Effects},
                    {2, &Vp1Controller::ReadData, &Vp1Controller::WriteData, 0177777, RegisterRead::Effects}});
}

void Vp1Controller::StoreWord(uint32_t address, uint16_t value)
{
    if (tables_)
        tables_->WriteWord(address, value);
}

void Vp1Controller::ComposeStatus()
{
    StoreWord(kVp1CsrAddress, StatusValue());
}

uint16_t Vp1Controller::StatusValue()
{
    uint16_t s = 0;
    if (selected_ >= 0 && track0_)
        s |= kTrack0;
    if (ready_)
        s |= kReady;
    if (writeProtect_)
        s |= kWriteProtect;
    if (transferRequest_)
        s |= kTransferRequest;
    // The bit has two meanings: in write mode that the check bytes are being written, otherwise
    // that the block read had a matching CRC.
    if (writeMode_ ? crcWriting_ : crcOk_)
        s |= kCrc;
    if (index_)
        s |= kIndex;
    return s;
}

TrackBuffer* Vp1Controller::TrackUnderHead()
{
    int unit = selected_;
    if (unit < 0)
        return nullptr;
    return &drives_[unit].Track(side_, drives_[unit].head);
}

// A byte write passes the even byte alone.
void Vp1Controller::WriteCsr(uint16_t w)
{
    OnCsrWritten(w);
    ComposeStatus();
}

uint16_t Vp1Controller::ReadData()
{
    // Reading the data register is what ends write mode. If a block was begun with an A1 and its
    // CRC not yet started, further writing is blocked until ResetSearch or Reset lifts it.
    if (writeMode_) {
        writeMode_ = false;
        EndWriteTransfer();
        if (a1Seen_)
            writeBlocked_ = true;
    }
    transferRequest_ = false;
    underrun_ = 0;
    return latch_;
}

void Vp1Controller::WriteData(uint16_t w)
{
    latch_ = w;
    // The first word of a transfer enters write mode and starts at its low byte; later words must
    // leave byteToggle_ alone, or they would upset the byte order.
    if (!writeMode_) {
        writeMode_ = true;
        byteToggle_ = false;
    }
    // The program has answered in time, so WriteByte takes the next word from latch_ instead of
    // turning to the CRC.
    transferRequest_ = false;
    underrun_ = 0;
}

void Vp1Controller::OnCsrWritten(uint16_t w)
{
    // 1. Motor
    if ((w & kMotor) && !motor_) {
        motor_ = true;
        index_ = false;
        ScheduleControllerEvent(Vp1Event::MotorUp, 500 * kMs, false);
        // One turn is 200 ms, the same as 6250 byte times of 32 us, so the index event and the
        // wrap of position_ agree.
        ScheduleControllerEvent(Vp1Event::Index, 200 * kMs, true);
        ScheduleControllerEvent(Vp1Event::ByteTime, kByteTimeNs, true);
    } else if (!(w & kMotor) && motor_) {
        motor_ = false;
        // Closes the transfer while the motor stops, since no further ByteTime comes. StepDone and
        // Settle are not cancelled: a step already begun still finishes.
        EndWriteTransfer();
        CancelControllerEvent(Vp1Event::MotorUp);
        CancelControllerEvent(Vp1Event::Index);
        CancelControllerEvent(Vp1Event::ByteTime);
        CancelControllerEvent(Vp1Event::Ready);
        upToSpeed_ = false;
        settled_ = false;
        ready_ = false;
        position_ = 0;
    }
    // 2. Selection: the lowest set bit wins.
    int select = -1;
    // With 06 written, unit 1 is selected.
    for (int u = 0; u < kVp1DriveCount; ++u)
        if (w & (1 << u)) {
            select = u;
            break;
        }
    const bool driveChanged = select != selected_;
    if (driveChanged) {
        // Uses writingDrive_, so the changes are noted on the drive that was written and not on
        // the one now selected.
        EndWriteTransfer();
        selected_ = select;
        settled_ = false;
        stepReady_ = true;
        stepState_ = 0;
        ready_ = false;
        if (select < 0) {
            writeProtect_ = false;
            index_ = false;
        } else {
            writeProtect_ = drives_[select].writeProtected;
            // With the motor still running up nothing is scheduled here, because MotorUp does it:
            // the drive is then ready 500 + 35 ms after the motor was switched on.
            if (upToSpeed_ && drives_[select].loaded)
                ScheduleControllerEvent(Vp1Event::Ready, 35 * kMs, false);
        }
    }
    // 3. Side
    const int side = (w & kSide) ? 1 : 0;
    const bool sideChanged = side != side_;
    side_ = side;
    if (select >= 0 && (sideChanged || driveChanged))
        BuildTrack(drives_[select].head);
    // 4. Latched bits
    writeMarker_ = w & kWriteMarker;
    direction_ = w & kDirection;
    step_ = w & kStep;
    // 5. Step
    if (select >= 0 && step_ && stepReady_) {
        Vp1Drive& drive = drives_[select];
        bool stepped = false;
        if (direction_) {
            // The head may go one past the last cylinder. That position has a buffer in memory but
            // no sectors in the image, so no track is built for it.
            if (drive.head < kVp1Cylinders) {
                ++drive.head;
                if (drive.head < kVp1Cylinders)
                    BuildTrack(drive.head);
                track0_ = false;
                stepped = true;
            }
        } else if (drive.head > 0) {
            // track0_ is not set here but by StepDone, once the movement is over. At cylinder 0 an
            // outward step does nothing and starts no event.
            --drive.head;
            BuildTrack(drive.head);
            stepped = true;
        }
        if (stepped) {
            stepReady_ = false;
            settled_ = false;
            ScheduleControllerEvent(Vp1Event::StepDone, 2800 * kUs, false);
            // A Settle left over from the step before would declare the head settled in the middle
            // of this one. After the last step of a row it takes 2.8 + 15 ms until settled_ is
            // true.
            if (stepState_ != 0)
                CancelControllerEvent(Vp1Event::Settle);
            stepState_ = direction_ ? 1 : -1;
        }
    }
    // 6. Marker search (GOR)
    const bool was = markerSearch_;
    markerSearch_ = w & kMarkerSearch;
    // While writing, the bit is stored but starts no search, which would clear the CRC state of
    // the running transfer.
    if (writeMode_)
        return;
    if (markerSearch_ && !was) {
        markerSearchStart_ = Now();
        TrackBuffer* track = TrackUnderHead();
        // A search counts if the head is over recorded bytes, now or at a later byte time while
        // the bit is held.
        markerSearchArmed_ = track && position_ < track->count;
    } else if (!markerSearch_ && was) {
        // Pulses of 8 us or less are ignored. A longer one restarts the search as the bit falls,
        // and gives a sector image the chance to be read afresh.
        if (Now() - markerSearchStart_ > kMarkerSearchNs && markerSearchArmed_) {
            ResetSearch();
            if (selected_ >= 0)
                BuildTrack(drives_[selected_].head);
        }
    }
}

void Vp1Controller::ResetSearch()
{
    // Mode 1 looks for a marked A1, mode 2 reads words. The write block goes too, so a new search
    // is how a program may write again after an aborted block.
    searchMode_ = 1;
    crcOk_ = false;
    crcWriting_ = false;
    a1Seen_ = false;
    writeBlocked_ = false;
    transferRequest_ = false;
}

void Vp1Controller::BuildTrack(int cylinder)
{
    const int unit = selected_;
    if (unit < 0 || cylinder >= kVp1Cylinders)
        return;
    Vp1Drive& drive = drives_[unit];
    if (drive.kind != Vp1ImageKind::Dsk)
        return;
    const int index = side_ * kVp1TracksPerSide + cylinder;
    TrackBuffer& track = drive.tracks[index];
    const uint32_t now = platform::GetTickCount();
    // A modified track holds data the file does not have yet, and laying it out again would lose
    // it. Others are reused for three seconds and then read again; the unsigned difference holds
    // when the tick count wraps, and built tells a track never laid out from one built at tick 0.
    if (track.modified || (drive.built[index] && now - drive.buildTick[index] < kBuildIntervalMs))
        return;
    drive.built[index] = 1;
    drive.buildTick[index] = now;
    uint8_t bytes[kMyTrackSideBytes] = {};
    // The file alternates the sides, so cylinder 3 of side 1 is block 7, while the buffers in
    // memory hold one side after the other.
    const uint64_t offset = uint64_t(cylinder * 2 + side_) * kMyTrackSideBytes;
    if (drive.image.IsOpen())
        drive.image.Read(offset, bytes, sizeof bytes);
    LayOutMyTrack(track, cylinder, side_, bytes);
}

void Vp1Controller::OnEvent(Vp1Event event)
{
    const int unit = selected_;
    const bool medium = unit >= 0 && drives_[unit].loaded;
    switch (event) {
        case Vp1Event::MotorUp:
            upToSpeed_ = true;
            if (medium)
                ScheduleControllerEvent(Vp1Event::Ready, 35 * kMs, false);
            break;
        case Vp1Event::Ready:
            settled_ = true;
            ready_ = true;
            break;
        case Vp1Event::StepDone:
            // The head counts as being at track 0 when the step is over, not when it begins.
            if (unit >= 0 && drives_[unit].head == 0)
                track0_ = true;
            stepReady_ = true;
            ScheduleControllerEvent(Vp1Event::Settle, 15 * kMs, false);
            break;
        case Vp1Event::Settle:
            settled_ = true;
            stepState_ = 0;
            break;
        case Vp1Event::Index:
            // The position starts again even without a medium; the index pulse, 3.125 ms long,
            // needs a loaded drive at full speed.
            position_ = 0;
            if (upToSpeed_ && medium) {
                index_ = true;
                ScheduleControllerEvent(Vp1Event::IndexOff, 3125 * kUs, false);
            }
            break;
        case Vp1Event::IndexOff: index_ = false; break;
        case Vp1Event::ByteTime:
            if (!medium)
                break;
            // While the motor runs up or the head moves, no byte is transferred, but the position
            // below still advances, as the disk keeps turning.
            if (upToSpeed_ && settled_ && stepReady_) {
                if (writeMode_) {
                    WriteByte();
                } else if (!markerSearch_) {
                    if (searchMode_ == 2)
                        ReadByte();
                    else
                        SearchMark();
                } else if (TrackBuffer* track = TrackUnderHead(); track && position_ < track->count) {
                    // While the bit is held nothing is read, and once 8 us have passed each byte
                    // time over recorded bytes resets the search.
                    markerSearchArmed_ = true;
                    if (Now() - markerSearchStart_ > kMarkerSearchNs)
                        ResetSearch();
                }
            }
            position_ = position_ + 1 < kMyTrackBytes ? position_ + 1 : 0;
            break;
    }
    ComposeStatus();
}

void Vp1Controller::SearchMark()
{
    TrackBuffer* track = TrackUnderHead();
    // The mark tells the start of a block from an ordinary A1 among the data.
    if (!track || track->values[position_] != 0xA1 || !track->marks[position_])
        return;
    searchMode_ = 2;
    byteToggle_ = false;
    // The CRC begins with the A1 itself: ReadByte takes the same position, so the byte enters the
    // CRC and becomes the high half of the first word.
    crc_ = 0xFFFF;
    ReadByte();
}

void Vp1Controller::ReadByte()
{
    // A running CRC reaches 0 once a block's own check bytes have passed through it. The test
    // comes one byte time after the word was completed and needs that word still unread; crcOk_
    // then stays set until the search is reset.
    if (transferRequest_ && crc_ == 0)
        crcOk_ = true;
    TrackBuffer* track = TrackUnderHead();
    const uint8_t byte = (track && settled_ && stepReady_) ? uint8_t(track->values[position_]) : 0;
    crc_ = MyCrcUpdate(crc_, byte);
    // Words are read high byte first.
    if (!byteToggle_) {
        latch_ = uint16_t((latch_ & 0x00FF) | (byte << 8));
    } else {
        latch_ = uint16_t((latch_ & 0xFF00) | byte);
        // Requested after the second byte, when both halves of latch_ belong to the same word.
        transferRequest_ = true;
    }
    StoreWord(kVp1DataAddress, latch_);
    byteToggle_ = !byteToggle_;
}

void Vp1Controller::WriteByte()
{
    // Returns before the byte order and the request change, so a blocked program gets no further
    // requests.
    if (writeBlocked_)
        return;
    auto data = [this](uint8_t byte) {
        // The first A1 of a block restarts the CRC, which leaves the gap before it out; the A1s
        // that follow count as data. Writing the check bytes clears a1Seen_ for the next block.
        if (byte == 0xA1 && !a1Seen_) {
            crc_ = 0xFFFF;
            a1Seen_ = true;
        }
        crc_ = MyCrcUpdate(crc_, byte);
        return byte;
    };
    auto filler = [this] {
        // Shifts the old CRC out, eight bits per filler byte: 0x1234 becomes 0x3400, then 0.
        crc_ = uint16_t((crc_ & 0xFF) << 8);
        return uint8_t(0);
    };
    uint8_t byte;
    // Words are written low byte first.
    if (!byteToggle_) {
        // underrun_ counts the words sent since the program last wrote one. At 0 the latch is
        // sent, at 1 the two check bytes, from 2 on zeros. A program therefore ends a block with
        // its CRC simply by not supplying the next word.
        if (underrun_ == 0) {
            byte = data(uint8_t(latch_));
            crcWriting_ = false;
        } else if (underrun_ == 1) {
            byte = uint8_t(crc_ >> 8);
            crcWriting_ = true;
            a1Seen_ = false;
        } else {
            byte = filler();
            crcWriting_ = false;
        }
    } else {
        // crcWriting_ carries the choice made for the first byte over to the second, so that both
        // check bytes go out together.
        if (crcWriting_)
            byte = uint8_t(crc_);
        else if (underrun_ == 0)
            byte = data(uint8_t(latch_ >> 8));
        else
            byte = filler();
        // Raised with the second byte, which leaves the program one byte time, 32 us, to supply
        // the next word.
        transferRequest_ = true;
        ++underrun_;
    }
    byteToggle_ = !byteToggle_;
    const int unit = selected_;
    // On a protected drive the requests and the CRC have run as usual by now, but nothing is
    // stored.
    if (unit < 0 || drives_[unit].writeProtected)
        return;
    Vp1Drive& drive = drives_[unit];
    TrackBuffer& track = drive.Track(side_, drive.head);
    track.values[position_] = byte;
    // A1 and C2 are the two bytes whose mark a TRK file can carry.
    track.marks[position_] = writeMarker_ && (byte == 0xA1 || byte == 0xC2);
    track.modified = true;
    // The track grows to the written position: a byte at position 100 of an empty track makes
    // count 101.
    if (track.count < position_ + 1)
        track.count = position_ + 1;
    // Noted at the first byte stored and not again until the transfer ends. Until then
    // PendingChanges is not due, so a half-written track does not go to the file.
    if (writingDrive_ != unit) {
        writingDrive_ = unit;
        drive.changes.NoteTransfer(true, platform::GetTickCount());
    }
}

void Vp1Controller::EndWriteTransfer()
{
    // Repeated calls do nothing, so whatever may end a transfer can call this without asking
    // whether one runs.
    if (writingDrive_ < 0)
        return;
    // The write-back clock starts when the write transfer ends.
    drives_[writingDrive_].changes.NoteTransfer(false, platform::GetTickCount());
    writingDrive_ = -1;
}

void Vp1Controller::PowerUp()
{
    for (Vp1Drive& d : drives_)
        d.head = 0;
    selected_ = -1;
    Reset();
}

void Vp1Controller::Reset()
{
    if (tables_)
        tables_->WriteWord(kVp1CsrAddress, 0);
    // Writing 0 goes the same way as a program's write: it stops the motor, cancels its events and
    // deselects the drive. The heads stay where they are; PowerUp alone moves them to 0.
    OnCsrWritten(0);
    crcOk_ = false;
    crcWriting_ = false;
    transferRequest_ = false;
    underrun_ = 0;
    writeMode_ = false;
    EndWriteTransfer();
    a1Seen_ = false;
    writeBlocked_ = false;
    searchMode_ = 1;
    ComposeStatus();
}

bool Vp1Controller::SaveDskTracks(Vp1Drive& drive)
{
    bool ok = true;
    for (int cylinder = 0; cylinder < kVp1Cylinders; ++cylinder)
        for (int side = 0; side < 2; ++side) {
            TrackBuffer& track = drive.Track(side, cylinder);
            if (!track.modified)
                continue;
            // Cleared before the copy, so that a byte written by the emulation thread meanwhile
            // sets it again and the track is saved once more.
            track.modified = false;
            uint8_t bytes[kMyTrackSideBytes];
            ExtractMyTrack(track, bytes);
            const uint64_t offset = uint64_t(cylinder * 2 + side) * kMyTrackSideBytes;
            if (!drive.image.Write(offset, bytes, sizeof bytes)) {
                // A failed track stays marked for the next try, and the remaining ones are still
                // attempted.
                track.modified = true;
                ok = false;
            }
        }
    drive.image.ReleaseWriteHandle();
    return ok;
}

bool Vp1Controller::WriteBack(int unit)
{
    Vp1Drive& drive = drives_[unit];
    // Taken before anything is copied: a transfer noted during the save makes the changes wait
    // again.
    if (!drive.changes.Take())
        return true;
    if (drive.writeProtected || !drive.loaded)
        return true;
    bool ok = true;
    if (drive.kind == Vp1ImageKind::Trk) {
        // The TRK file has the 2 x 80 tracks; cylinder 80 is not saved.
        std::vector<TrackBuffer> lines(kTrkTracks);
        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < kTrkCylinders; ++c)
                lines[side * kTrkCylinders + c] = drive.Track(side, c);
        ok = ReplaceFileContent(drive.fullPath, FormatTrkImage(drive.trkHeader, TrkForm::MY, lines));
        if (ok) {
            // The rename in ReplaceFileContent leaves a different file at this path, so the claim
            // has to follow the path again.
            drive.image.Claim().Follow(drive.fullPath);
            for (TrackBuffer& t : drive.tracks)
                t.modified = false;
        }
    } else if (drive.kind == Vp1ImageKind::Dsk) {
        ok = SaveDskTracks(drive);
    }
    // The changes become due again after another quiet second.
    if (!ok)
        drive.changes.Retry(platform::GetTickCount());
    return ok;
}

void Vp1Controller::DetachImage(int unit)
{
    Vp1Drive& drive = drives_[unit];
    // Cleared first, so that OnEvent finds no medium before the image is closed. Changes still
    // waiting are dropped, not saved: a caller who wants them must run WriteBack before.
    drive.loaded = false;
    drive.image.Close();
    drive.kind = Vp1ImageKind::None;
    drive.fullPath.clear();
    drive.changes.Clear();
}

ImageAttachResult Vp1Controller::AttachImage(int unit, const std::string& fullPath, bool create)
{
    // The old image goes first, so a failed attach leaves the drive without a medium.
    DetachImage(unit);
    Vp1Drive& drive = drives_[unit];
    drive.writeProtected = IsImageFileWriteProtected(fullPath);
    // The buffers are filled in place: the board's thread may be reading them.
    auto clear = [](TrackBuffer& t, int count) {
        EmptyTrack(t);
        t.count = count;
    };
    if (IsTrkImagePath(fullPath)) {
        // Parsed into buffers of its own, so that a file refused by LoadTrkFile does not disturb
        // the drive's tracks. Both sets have kMyTrackBytes entries per track, which the copies
        // below rely on.
        std::vector<TrackBuffer> lines = MakeEmptyTracks(TrkForm::MY);
        switch (LoadTrkFile(fullPath, create, TrkForm::MY, drive.trkHeader, lines)) {
            case TrkLoadResult::NotFound: return ImageAttachResult::NotFound;
            case TrkLoadResult::WrongHeader: return ImageAttachResult::WrongHeader;
            case TrkLoadResult::Loaded: break;
        }
        for (int side = 0; side < 2; ++side) {
            for (int c = 0; c < kTrkCylinders; ++c) {
                const TrackBuffer& from = lines[side * kTrkCylinders + c];
                TrackBuffer& to = drive.Track(side, c);
                std::copy(from.values.begin(), from.values.end(), to.values.begin());
                std::copy(from.marks.begin(), from.marks.end(), to.marks.begin());
                to.count = from.count;
                to.modified = false;
            }
            clear(drive.Track(side, kVp1Cylinders), 0);
        }
        drive.kind = Vp1ImageKind::Trk;
    } else {
        if (!OpenOrCreateImage(drive.image, fullPath, create, kVp1ImageBytes))
            return ImageAttachResult::NotFound;
        // The length must match exactly, as block offsets are computed without asking for the
        // file's size.
        if (drive.image.FileLength() != kVp1ImageBytes) {
            drive.image.Close();
            return ImageAttachResult::WrongSize;
        }
        for (int side = 0; side < 2; ++side)
            for (int c = 0; c < kVp1TracksPerSide; ++c)
                // Cylinder 80 is empty on both sides.
                clear(drive.Track(side, c), c < kVp1Cylinders ? kMyTrackBytes : 0);
        // Otherwise tracks built from the image before would count as fresh for up to three
        // seconds and show its data.
        std::fill(drive.built.begin(), drive.built.end(), 0);
        drive.kind = Vp1ImageKind::Dsk;
    }
    drive.fullPath = fullPath;
    drive.head = 0;
    // Set last, when the tracks, the kind and the head position are those of the new image.
    drive.loaded = true;
    return ImageAttachResult::Attached;
}
