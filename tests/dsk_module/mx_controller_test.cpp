/*
 * Drives an MxController as a program on the bus would, through its control and data registers,
 * and compares the words and image files that result. BenchMx turns register calls into bus
 * accesses and keeps the controller's scheduled events, which Advance() delivers as emulated
 * nanoseconds pass. Write-back goes by a second clock, gNow in milliseconds, which the tests move
 * by hand. A usual test mounts an image, calls SpinUp() and then steps, reads or writes; changed
 * tracks reach the file through WriteBack().
 */
#include "event_bench.h"
#include "modules/dsk_module/mx_controller.h"
#include "modules/dsk_module/mx_track.h"
#include "support/fake_bus.h"
#include "support/manual_ticks.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;

using manual_ticks::gNow;

// Stands in for the machine around the controller: the two protected overrides hand its events to
// the bench, and Advance() feeds them back through OnEvent(). Nothing happens in emulated time
// unless a test advances it.
class BenchMx : public MxController {
public:
    FakeBus bus;
    // Declared after bus because its initializer reads from it; members are initialized in the
    // order of declaration.
    uint8_t* memory = bus.tables.Memory();
    EventBench<MxEvent> events;

    BenchMx()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }

    // Words lie in memory low byte first.
    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    // The access before the read lets the controller put the register's value into memory, the one
    // after tells it that the value was taken. Reading therefore has effects: the timer flag 0200
    // seen here is gone at the next read.
    uint16_t ReadCsr()
    {
        BusAccess(2, 2, kMxCsrAddress);
        uint16_t v = Peek(kMxCsrAddress);
        BusAccess(3, 2, kMxCsrAddress);
        return v;
    }
    // The new value is placed in memory between the two accesses, so the controller finds it there
    // at the second one.
    void WriteCsr(uint16_t v)
    {
        BusAccess(4, 2, kMxCsrAddress);
        memory[kMxCsrAddress] = static_cast<uint8_t>(v);
        memory[kMxCsrAddress + 1] = static_cast<uint8_t>(v >> 8);
        BusAccess(5, 2, kMxCsrAddress);
    }
    // Reading takes the word from the controller. A word left here until the following one arrives
    // sets the overrun bit.
    uint16_t ReadData()
    {
        BusAccess(2, 2, kMxDataAddress);
        uint16_t v = Peek(kMxDataAddress);
        BusAccess(3, 2, kMxDataAddress);
        return v;
    }
    void WriteData(uint16_t v)
    {
        BusAccess(4, 2, kMxDataAddress);
        memory[kMxDataAddress] = static_cast<uint8_t>(v);
        memory[kMxDataAddress + 1] = static_cast<uint8_t>(v >> 8);
        BusAccess(5, 2, kMxDataAddress);
    }
    void Advance(uint64_t ns)
    {
        events.Advance(ns, [this](MxEvent e) { OnEvent(e); });
    }
    void MountDsk(int unit, const std::string& path)
    {
        // A fatal assertion in a helper returns from the helper only, so the calling test goes on
        // after a failed mount.
        ASSERT_EQ(AttachImage(unit, path, false), ImageAttachResult::Attached);
    }
    // Spindle on with drive 0 enabled; waits until the drive is ready.
    void SpinUp(uint16_t extra = 0)
    {
        WriteCsr(static_cast<uint16_t>(0100 | extra));
        // 500 ms until the spindle is up plus 30 ms until the drive is ready.
        Advance(530 * kMs);
    }
    // Collects words of a read transfer as the program would poll them.
    std::vector<uint16_t> ReadWords(size_t n, uint16_t csr = 0100)
    {
        std::vector<uint16_t> words;
        // Bit 040000 is go. It stays set on return, so the transfer keeps running; tests that go
        // on from here rely on that or clear it themselves.
        WriteCsr(static_cast<uint16_t>(040000 | csr));
        // Polling every 16 us looks about eight times per 128 us word, often enough to avoid an
        // overrun. The limit of 3000000 rounds is 48 s of emulated time, after which fewer than n
        // words are returned, so callers check the size.
        for (int i = 0; i < 3000000 && words.size() < n; ++i) {
            Advance(16 * kUs);
            if (ReadCsr() & 0100000)
                words.push_back(ReadData());
        }
        return words;
    }

protected:
    void ScheduleControllerEvent(MxEvent e, uint32_t delayNs, bool periodic) override
    {
        events.Schedule(e, delayNs, periodic);
    }
    void CancelControllerEvent(MxEvent e) override { events.Cancel(e); }
};

std::string PatternImage(const TempFolder& dir, const std::string& name, uint64_t size)
{
    std::string data(size, '\0');
    // i * 5 alone repeats every 256 bytes, which would make all sectors and track sides alike.
    // Adding the side's number sets them apart: byte 0 is 0, byte 2816 is 14080 + 1, stored as 1.
    // A read from the wrong side then shows.
    for (uint64_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i * 5 + i / 2816) & 0xFF);
    return dir.Write(name, data);
}

class MxControllerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The tick source must be in place before the controller is powered up.
        manual_ticks::Install(10000);
        mx_->PowerUp();
    }
    void TearDown() override { manual_ticks::Remove(); }

    // Declared before the controller, so it is destroyed after it and the folder outlives the open
    // images.
    TempFolder dir_;
    std::unique_ptr<BenchMx> mx_ = std::make_unique<BenchMx>();
};

TEST_F(MxControllerTest, AttachTakesTwoSizesAndTrackImagesByExtension)
{
    EXPECT_EQ(mx_->AttachImage(0, dir_.File("new.dsk"), false), ImageAttachResult::NotFound);
    // With the last argument true a missing image is created, here at the 80-track size.
    EXPECT_EQ(mx_->AttachImage(0, dir_.File("new.dsk"), true), ImageAttachResult::Attached);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("new.dsk")), kMxImageBytes80);
    EXPECT_EQ(mx_->Drive(0).trackCount, 80);
    EXPECT_EQ(mx_->AttachImage(1, PatternImage(dir_, "small.dsk", kMxImageBytes40), false),
              ImageAttachResult::Attached);
    EXPECT_EQ(mx_->Drive(1).trackCount, 40);
    // One byte too many is refused, and the small image attached before is gone too: a failed
    // attach leaves the drive empty.
    EXPECT_EQ(mx_->AttachImage(1, PatternImage(dir_, "odd.dsk", kMxImageBytes40 + 1), false),
              ImageAttachResult::WrongSize);
    EXPECT_FALSE(mx_->Drive(1).loaded);
    // The extension counts in any letter case, so this is taken as a track image and fails on its
    // header, not on its size.
    EXPECT_EQ(mx_->AttachImage(2, dir_.Write("bad.Trk", "TYPE[DSK]\r\n"), false), ImageAttachResult::WrongHeader);
    EXPECT_FALSE(mx_->Drive(2).loaded);
    EXPECT_EQ(mx_->AttachImage(2, dir_.File("new.trk"), true), ImageAttachResult::Attached);
    EXPECT_EQ(mx_->Drive(2).kind, MxImageKind::Trk);
    // A track image keeps no open file handle while attached.
    EXPECT_FALSE(mx_->Drive(2).image.IsOpen());
    EXPECT_EQ(dir_.Read("new.trk"), TrkTemplate());
}

TEST_F(MxControllerTest, PowerUpSpinUpReadyAndIndex)
{
    mx_->MountDsk(0, PatternImage(dir_, "a.dsk", kMxImageBytes80));
    // 04000 says that the head stands on track 0; no other bit is set after power-up.
    EXPECT_EQ(mx_->ReadCsr(), 04000);
    EXPECT_TRUE(mx_->IsActive(0));
    mx_->WriteCsr(0100);
    EXPECT_TRUE(mx_->IsSpindleOn());
    EXPECT_EQ(mx_->events.DueIn(MxEvent::SpindleUp), 500 * kMs);
    mx_->Advance(500 * kMs);
    EXPECT_EQ(mx_->events.DueIn(MxEvent::DriveReady), 30 * kMs);
    // The first index comes one 200 ms turn after the spindle is up, so 500 + 200 = 700 ms after
    // the write.
    EXPECT_EQ(mx_->events.DueIn(MxEvent::Index), 200 * kMs);
    mx_->Advance(200 * kMs - 1);
    EXPECT_EQ(mx_->ReadCsr() & 01000, 0);
    mx_->Advance(1);
    EXPECT_EQ(mx_->ReadCsr() & 01000, 01000);  // 700 ms after the write
    // The index pulse lasts 3.125 ms.
    mx_->Advance(3125 * kUs);
    EXPECT_EQ(mx_->ReadCsr() & 01000, 0);
}

TEST_F(MxControllerTest, ReadDeliversTheDskTrackAsItsWordStream)
{
    std::string path = PatternImage(dir_, "a.dsk", kMxImageBytes80);
    std::string data = dir_.Read("a.dsk");
    mx_->MountDsk(0, path);
    mx_->SpinUp();
    // Two steps in: track 2, then side 1.
    for (int i = 0; i < 2; ++i) {
        // 020 asks for a step and 040 turns it inwards; each step takes 11 ms.
        mx_->WriteCsr(0100 | 060);
        mx_->Advance(11 * kMs);
    }
    EXPECT_EQ(mx_->Drive(0).head, 2);
    // Two leading words, the marker and the cylinder, then two sectors of 128 words with a
    // checksum each. Bit 010000 selects side 1. The zeros ahead of the marker are not delivered.
    std::vector<uint16_t> words = mx_->ReadWords(2 + 2 * 129, 0100 | 010000);
    ASSERT_EQ(words.size(), 2u + 2 * 129);
    EXPECT_EQ(words[0], 0363);
    EXPECT_EQ(words[1], 2);
    // The image holds side 0 and side 1 of each cylinder in turn, so cylinder 2, side 1 is the
    // sixth side and starts at 5 * 2816 = 14080.
    size_t base = (2 * 2 + 1) * 2816;
    uint16_t sum = 0;
    for (int i = 0; i < 128; ++i) {
        // The casts to uint8_t keep a char above 0x7F from spreading its sign into the high byte.
        uint16_t w = static_cast<uint16_t>(static_cast<uint8_t>(data[base + 2 * i]) |
                                           static_cast<uint8_t>(data[base + 2 * i + 1]) << 8);
        ASSERT_EQ(words[2 + i], w) << i;
        sum = static_cast<uint16_t>(sum + w);
    }
    EXPECT_EQ(words[130], sum);
    EXPECT_EQ(words[131], static_cast<uint16_t>(static_cast<uint8_t>(data[base + 256]) |
                                                static_cast<uint8_t>(data[base + 257]) << 8));
    EXPECT_EQ(mx_->ReadCsr() & 0400, 0);  // every word was taken in time
}

// The emulation thread reads the tracks while the user changes the disk: a new medium is laid into
// the same buffers, and nothing of the old one stays on them.
TEST_F(MxControllerTest, ChangingTheDiskDuringARead)
{
    mx_->MountDsk(0, PatternImage(dir_, "a.dsk", kMxImageBytes80));
    mx_->SpinUp();
    ASSERT_EQ(mx_->ReadWords(4).size(), 4u);
    // The addresses are kept to prove that attaching reuses the storage; a reallocation would
    // leave the emulation thread reading freed memory.
    std::vector<const uint16_t*> buffers;
    for (const TrackBuffer& t : mx_->Drive(0).tracks)
        buffers.push_back(t.values.data());
    const std::string other = dir_.Write("b.dsk", std::string(kMxImageBytes80, '\x11'));
    for (const std::string& path : {other, dir_.File("c.trk")}) {
        ASSERT_EQ(mx_->AttachImage(0, path, true), ImageAttachResult::Attached);
        for (size_t i = 0; i < buffers.size(); ++i) {
            ASSERT_EQ(mx_->Drive(0).tracks[i].values.data(), buffers[i]) << path << " " << i;
            // A count of 0 means the track holds nothing yet, so no word of the former disk can be
            // delivered from it.
            ASSERT_EQ(mx_->Drive(0).tracks[i].count, 0) << path << " " << i;
        }
        // Go is still set from the read above, so the controller runs for a whole turn with the
        // changed medium.
        mx_->Advance(200 * kMs);
    }
    ASSERT_EQ(mx_->AttachImage(0, other, false), ImageAttachResult::Attached);
    // Disabling the drive ends the old transfer. SpinUp() then enables it again, which a medium
    // attached to a spinning drive needs to become ready.
    mx_->WriteCsr(0102);
    mx_->SpinUp();
    std::vector<uint16_t> words = mx_->ReadWords(3);
    ASSERT_EQ(words.size(), 3u);
    EXPECT_EQ(words[0], 0363);
    EXPECT_EQ(words[2], 0x1111);
}

TEST_F(MxControllerTest, WordNotTakenInTimeSetsOverrun)
{
    mx_->MountDsk(0, PatternImage(dir_, "a.dsk", kMxImageBytes80));
    mx_->SpinUp();
    // The first word is taken and the transfer goes on, so the next word is due within 128 us.
    mx_->ReadWords(1);
    EXPECT_EQ(mx_->ReadCsr() & 0400, 0);
    mx_->Advance(128 * kUs);  // the next word arrives and is left
    EXPECT_EQ(mx_->ReadCsr() & 0400, 0);
    // A second word comes due while the earlier one still waits, and that sets 0400.
    mx_->Advance(128 * kUs);
    EXPECT_EQ(mx_->ReadCsr() & 0400, 0400);
    mx_->WriteCsr(0100);  // go off, then on again clears it
    mx_->WriteCsr(040100);
    EXPECT_EQ(mx_->ReadCsr() & 0400, 0);
}

TEST_F(MxControllerTest, StepsStopAtTheEndsOfTheTravel)
{
    mx_->MountDsk(0, PatternImage(dir_, "small.dsk", kMxImageBytes40));
    mx_->SpinUp();
    mx_->WriteCsr(0120);  // out from track 0
    EXPECT_FALSE(mx_->events.IsPending(MxEvent::StepDone));
    // The head stays on track 0 and the step bit 020 reads back as 0.
    EXPECT_EQ(mx_->ReadCsr() & 04020, 04000);
    // 45 steps are more than the 39 that a 40-track medium allows, so the last ones must change
    // nothing.
    for (int i = 0; i < 45; ++i) {
        mx_->WriteCsr(0160);
        mx_->Advance(11 * kMs);
    }
    EXPECT_EQ(mx_->Drive(0).head, 39);
    mx_->WriteCsr(0160);
    EXPECT_FALSE(mx_->events.IsPending(MxEvent::StepDone));
    EXPECT_EQ(mx_->ReadCsr() & 04000, 0);
    mx_->WriteCsr(0120);  // one step out
    // The head position changes with the write itself; StepDone follows 11 ms later.
    EXPECT_EQ(mx_->Drive(0).head, 38);
    EXPECT_EQ(mx_->events.DueIn(MxEvent::StepDone), 11 * kMs);
}

TEST_F(MxControllerTest, TimerFlagReadsOnceAfterItFires)
{
    mx_->WriteCsr(0200);
    mx_->Advance(500 * kUs);
    EXPECT_EQ(mx_->ReadCsr() & 0200, 0200);
    // The first read has cleared the flag, while the timer keeps running and sets it again after
    // another 500 us.
    EXPECT_EQ(mx_->ReadCsr() & 0200, 0);
    mx_->WriteCsr(0);  // a write without bit 7 leaves the timer running
    mx_->Advance(500 * kUs);
    EXPECT_EQ(mx_->ReadCsr() & 0200, 0200);
}

TEST_F(MxControllerTest, SelectEnableAndWriteProtection)
{
    std::string ro = PatternImage(dir_, "ro.dsk", kMxImageBytes80);
    chmod(ro.c_str(), 0444);
    mx_->MountDsk(1, ro);
    mx_->MountDsk(2, PatternImage(dir_, "rw.dsk", kMxImageBytes80));
    // The drive number sits in bits 2 and 3, so 04 is drive 1 and 010 is drive 2. Bit 02 disables
    // the chosen drive, but its write protection still shows in 02000.
    mx_->WriteCsr(04 | 02);  // drive 1, disabled
    EXPECT_FALSE(mx_->IsActive(1));
    EXPECT_EQ(mx_->ReadCsr() & 02000, 02000);
    mx_->WriteCsr(04);  // the same drive, bit 1 clear: enabled
    EXPECT_TRUE(mx_->IsActive(1));
    mx_->WriteCsr(010);  // drive 2 without protection
    EXPECT_TRUE(mx_->IsActive(2));
    EXPECT_EQ(mx_->ReadCsr() & 02000, 0);
}

TEST_F(MxControllerTest, MediumAttachedToASpinningDriveIsReadyOnlyAfterReenabling)
{
    // Whether an index pulse shows within the time (sampled every millisecond).
    auto indexWithin = [this](uint64_t ns) {
        bool seen = false;
        // A step of 1 ms cannot miss a pulse that lasts 3.125 ms.
        for (uint64_t t = 0; t < ns; t += kMs) {
            mx_->Advance(kMs);
            seen = seen || (mx_->ReadCsr() & 01000) != 0;
        }
        return seen;
    };
    mx_->WriteCsr(0100);  // spindle on, drive 0 enabled, no medium
    EXPECT_FALSE(indexWithin(1000 * kMs));
    mx_->MountDsk(0, PatternImage(dir_, "late.dsk", kMxImageBytes80));
    EXPECT_FALSE(indexWithin(1000 * kMs));
    mx_->WriteCsr(0102);  // disabled
    mx_->WriteCsr(0100);  // enabled again: ready 30 ms later
    // 30 ms to become ready plus at most one 200 ms turn makes 230 ms, inside the limit.
    EXPECT_TRUE(indexWithin(250 * kMs));
}

class MxWriteTest : public MxControllerTest {
protected:
    // Writes the words from the next index on (the first one waits in the data register
    // before the transfer starts), then ends the transfer by clearing go.
    void WriteTrack(uint16_t csr, const std::vector<uint16_t>& words)
    {
        mx_->WriteData(words[0]);
        // 040000 is go and 020000 makes the transfer a write.
        mx_->WriteCsr(static_cast<uint16_t>(060000 | csr));
        size_t i = 1;
        for (int guard = 0; guard < 3000000 && i < words.size(); ++guard) {
            mx_->Advance(16 * kUs);
            if (mx_->ReadCsr() & 0100000)
                mx_->WriteData(words[i++]);
        }
        ASSERT_EQ(i, words.size());
        // The last word needs its 128 us on the track before go is cleared.
        mx_->Advance(128 * kUs);
        mx_->WriteCsr(csr);
    }
    // Lays the sectors out in a scratch buffer with the same function that prepares a DSK track
    // for reading and cuts it to its used length. The sector bytes must fill a whole side.
    std::vector<uint16_t> TrackWords(int cylinder, int side, const std::vector<uint8_t>& sectors)
    {
        std::vector<TrackBuffer> t = MakeEmptyTracks(TrkForm::MX);
        LayOutDskTrack(t[0], cylinder, side, sectors.data());
        return std::vector<uint16_t>(t[0].values.begin(), t[0].values.begin() + t[0].count);
    }
};

TEST_F(MxWriteTest, ChangedTracksAreWrittenBackAfterASecond)
{
    std::string path = PatternImage(dir_, "a.dsk", kMxImageBytes80);
    std::string before = dir_.Read("a.dsk");
    mx_->MountDsk(0, path);
    mx_->SpinUp();
    std::vector<uint8_t> sectors(kMxTrackSideBytes);
    for (size_t i = 0; i < sectors.size(); ++i)
        sectors[i] = static_cast<uint8_t>(0xC0 ^ i);
    WriteTrack(0100, TrackWords(0, 0, sectors));

    EXPECT_TRUE(mx_->Drive(0).changes.AreWaiting());
    // The wait must exceed 1000 ms: 1000 is too early, 1001 is due.
    EXPECT_FALSE(mx_->IsWriteBackDue(0, gNow + 1000));
    ASSERT_TRUE(mx_->IsWriteBackDue(0, gNow + 1001));
    EXPECT_TRUE(mx_->WriteBack(0));
    EXPECT_FALSE(mx_->Drive(0).changes.AreWaiting());
    // Writing back also gives up the write handle.
    EXPECT_EQ(mx_->Drive(0).image.Mode(), ImageUnit::OpenMode::ReadOnly);

    std::string after = dir_.Read("a.dsk");
    ASSERT_EQ(after.size(), before.size());
    EXPECT_TRUE(std::equal(sectors.begin(), sectors.end(), after.begin(),
                           [](uint8_t a, char b) { return a == static_cast<uint8_t>(b); }));
    // The search starts behind the first side, the only one written, and must run to the end of
    // the file without finding a change.
    size_t firstDifference = kMxTrackSideBytes;
    while (firstDifference < after.size() && after[firstDifference] == before[firstDifference])
        ++firstDifference;
    EXPECT_EQ(firstDifference, after.size());
}

TEST_F(MxWriteTest, AProgramThatKeepsWritingHasItsChangesWrittenBackEveryFewSeconds)
{
    std::string path = PatternImage(dir_, "a.dsk", kMxImageBytes80);
    mx_->MountDsk(0, path);
    mx_->SpinUp();
    std::vector<uint8_t> sectors(kMxTrackSideBytes, 0x22);
    const uint32_t start = gNow;
    // Track 0 rewritten twice a second: never a second without writes.
    while (!mx_->IsWriteBackDue(0, gNow) && gNow - start < 10000) {
        WriteTrack(0100, TrackWords(0, 0, sectors));
        gNow += 500;
    }
    EXPECT_LE(gNow - start, 3500u);
    ASSERT_TRUE(mx_->WriteBack(0));
    EXPECT_EQ(dir_.Read("a.dsk")[0], 0x22);

    // A write transfer that runs is never cut into: its track goes to the file whole.
    mx_->WriteCsr(060100);
    // Longer than a 200 ms turn, so the index has passed and the track is being changed.
    mx_->Advance(250 * kMs);
    ASSERT_TRUE(mx_->Drive(0).changes.AreWaiting());
    // While go is set not even 10 s make the write-back due; clearing go brings back the
    // one-second rule.
    EXPECT_FALSE(mx_->IsWriteBackDue(0, gNow + 10000));
    mx_->WriteCsr(0100);
    EXPECT_TRUE(mx_->IsWriteBackDue(0, gNow + 1001));
}

TEST_F(MxWriteTest, FailedWriteBackKeepsTheChangesPending)
{
    std::string path = PatternImage(dir_, "a.dsk", kMxImageBytes80);
    mx_->MountDsk(0, path);
    mx_->SpinUp();
    std::vector<uint8_t> sectors(kMxTrackSideBytes, 0x11);
    WriteTrack(0100, TrackWords(0, 0, sectors));
    chmod(path.c_str(), 0444);  // taken away after the medium was mounted
    EXPECT_FALSE(mx_->WriteBack(0));
    // The changes stay marked after the failure, so the same call succeeds once the file can be
    // written again.
    EXPECT_TRUE(mx_->Drive(0).changes.AreWaiting());
    chmod(path.c_str(), 0644);
    EXPECT_TRUE(mx_->WriteBack(0));
    EXPECT_EQ(dir_.Read("a.dsk")[0], 0x11);
}

TEST_F(MxWriteTest, TrkImageIsWrittenWhole)
{
    std::string path = dir_.File("t.trk");
    ASSERT_EQ(mx_->AttachImage(0, path, true), ImageAttachResult::Attached);
    mx_->SpinUp();
    // The third word equals the marker 0363, which is 0xF3, but as data it must be stored like the
    // others.
    WriteTrack(0100, {0363, 0, 0x00F3, 0xABCD});
    EXPECT_TRUE(mx_->WriteBack(0));
    std::string text = dir_.Read("t.trk");
    EXPECT_EQ(text.substr(0, 15), "TYPE[TRK:FD5]\r\n");
    // Each word is written high byte first, and the line ends after the four words written.
    EXPECT_EQ(text.substr(15, 40), "[00:0][3125:8] 00 F3 00 00 00 F3 AB CD\r\n");
}

}  // namespace
