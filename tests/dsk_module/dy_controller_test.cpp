/*
 * Checks the DyController the way a program sees it, through CS, DB and memory that the controller
 * itself reads and writes. BenchDy wraps each register access in its two BusAccess calls and keeps
 * the controller's timers in an EventBench, so events reach OnEvent only while Advance runs. A
 * typical test mounts an image, resets, advances a second to let the reset's read of track 1
 * finish, and then combines sector functions with buffer functions. Sector functions move data
 * between image and buffer and take emulated time; buffer functions copy between buffer and memory
 * at once. Results are read from CS, the error code, memory or the image file.
 */
#include "event_bench.h"
#include "modules/dsk_module/dy_controller.h"
#include "support/fake_bus.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

constexpr uint64_t kMs = 1000000;

// The controller on a bus of 64 KB of memory, with events in emulated time.
class BenchDy : public DyController {
public:
    FakeBus bus;
    // Taken from bus, so the order of these two declarations matters.
    uint8_t* memory = bus.tables.Memory();
    EventBench<DyEvent> events;

    BenchDy()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }
    bool InterruptPending() const { return bus.pendingVectors.count(kDyVector) != 0; }

    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    void Poke(uint32_t a, uint16_t v)
    {
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    uint16_t ReadCs()
    {
        // The first argument tells the phase: 2 and 3 stand before and after a read, 4 and 5
        // before and after a write. The second is the width in bytes.
        BusAccess(2, 2, kDyCsAddress);
        uint16_t v = Peek(kDyCsAddress);
        BusAccess(3, 2, kDyCsAddress);
        return v;
    }
    void WriteCs(uint16_t v)
    {
        BusAccess(4, 2, kDyCsAddress);
        Poke(kDyCsAddress, v);
        BusAccess(5, 2, kDyCsAddress);
    }
    void WriteDb(uint16_t v)
    {
        BusAccess(4, 2, kDyDbAddress);
        Poke(kDyDbAddress, v);
        BusAccess(5, 2, kDyDbAddress);
    }
    // Peeks at the register without a bus access, so the controller does not react to it.
    uint16_t Db() const { return Peek(kDyDbAddress); }
    bool Done() { return ReadCs() & 040; }
    bool Error() { return ReadCs() & 0100000; }

    void Advance(uint64_t ns)
    {
        events.Advance(ns, [this](DyEvent e) { OnEvent(e); });
    }
    // Time left from now until the event, in nanoseconds. Sector errors arrive as DyEvent::Fail,
    // so their delay has to be asked for by that event.
    uint64_t CompletionDelay(DyEvent e = DyEvent::Complete) const { return events.DueIn(e); }
    void Mount(int unit, const std::string& path, uint64_t)
    {
        ASSERT_EQ(AttachImage(unit, path, false), ImageAttachResult::Attached);
    }
    // GO read or write sector; the completion is then pending.
    void SectorFunction(bool write, int unit, bool doubleDensity, int sector, int track)
    {
        // 05 and 07 are functions 2 and 3 with GO, 020 selects unit 1 and 0400 double density. A
        // double-density write on unit 1 is therefore 0425.
        WriteCs(static_cast<uint16_t>((write ? 05 : 07) | (unit ? 020 : 0) | (doubleDensity ? 0400 : 0)));
        WriteDb(static_cast<uint16_t>(sector));
        WriteDb(static_cast<uint16_t>(track));
    }
    // The count is in words: 64 words are a single-density sector of 128 bytes, 128 words a
    // double-density one of 256. The second DB write, the address, starts the copy, which is over
    // when this returns, so callers need no Advance.
    void BufferFunction(bool fill, bool doubleDensity, int words, uint16_t address)
    {
        WriteCs(static_cast<uint16_t>((fill ? 01 : 03) | (doubleDensity ? 0400 : 0)));
        WriteDb(static_cast<uint16_t>(words));
        WriteDb(address);
    }

protected:
    void ScheduleControllerEvent(DyEvent e, uint32_t delayNs, bool periodic) override
    {
        events.Schedule(e, delayNs, periodic);
    }
    void CancelControllerEvent(DyEvent e) override { events.Cancel(e); }
};

// An image whose every sector is filled with its own number.
std::string NumberedImage(const TempFolder& dir, const std::string& name, uint64_t size, int sectorBytes)
{
    std::string data(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i / sectorBytes) & 0xFF);
    return dir.Write(name, data);
}

// Starts without media. A test that needs some mounts them and runs the reset itself, since the
// reset fails at once when there is no disk.
class DyControllerTest : public ::testing::Test {
protected:
    TempFolder dir_;
    std::unique_ptr<BenchDy> dy_ = std::make_unique<BenchDy>();
};

TEST(DyGeometryTest, SizeDecidesDensityAndLayout)
{
    struct Case {
        uint64_t size;
        bool accepted, doubleDensity, logical;
        std::string mode;
    };
    // 512,512 is 77 * 26 * 256 and 256,256 is half of that; both are physical. Other sizes count
    // as logical, single density below 256,256 and double density above it, up to 512,511. Size 0
    // is accepted as well, and one byte above the full size is refused.
    const Case cases[] = {
        {512512, true, true, false, ""},
        {256256, true, false, false, ":  Mode: DX-IMG"},
        {256000, true, false, false, ":  Mode: DX-IMG"},
        {252928, true, false, true, ":  Mode: DX-DSK"},
        {0, true, false, true, ":  Mode: DX-DSK"},
        {256257, true, true, true, ":  Mode: DY-DSK"},
        {505856, true, true, true, ":  Mode: DY-DSK"},
        {512511, true, true, true, ":  Mode: DY-DSK"},
        {512513, false, false, false, ""},
    };
    for (const Case& c : cases) {
        DyImageGeometry g = ClassifyDyImage(c.size);
        EXPECT_EQ(g.accepted, c.accepted) << c.size;
        EXPECT_EQ(g.doubleDensity, c.doubleDensity) << c.size;
        EXPECT_EQ(g.logicalLayout, c.logical) << c.size;
        EXPECT_EQ(g.modeText, c.mode) << c.size;
    }
}

TEST_F(DyControllerTest, AttachCreatesOnlyWhenAskedAndRefusesOversizedImages)
{
    EXPECT_EQ(dy_->AttachImage(0, dir_.File("new.dsk"), false), ImageAttachResult::NotFound);
    EXPECT_FALSE(std::filesystem::exists(dir_.File("new.dsk")));
    EXPECT_EQ(dy_->AttachImage(0, dir_.File("new.dsk"), true), ImageAttachResult::Attached);
    // A created image gets the full double-density size straight away.
    EXPECT_EQ(std::filesystem::file_size(dir_.File("new.dsk")), 512512u);
    EXPECT_TRUE(dy_->Unit(0).doubleDensity);
    // How the file is opened is kept apart from write protection, which is the unit's own
    // writeProtected flag.
    EXPECT_EQ(dy_->Unit(0).image.Mode(), ImageUnit::OpenMode::ReadOnly);

    dir_.Write("big.dsk", std::string(512513, '\0'));
    // Permission to create does not help here: the file exists and is one byte too large, so it is
    // refused, left unmounted and not cut to size.
    EXPECT_EQ(dy_->AttachImage(0, dir_.File("big.dsk"), true), ImageAttachResult::WrongSize);
    EXPECT_FALSE(dy_->Unit(0).mounted);
    EXPECT_FALSE(dy_->Unit(0).image.IsOpen());
    EXPECT_EQ(std::filesystem::file_size(dir_.File("big.dsk")), 512513u);

    std::string ro = dir_.Write("ro.dsk", std::string(256256, '\0'));
    chmod(ro.c_str(), 0444);
    EXPECT_EQ(dy_->AttachImage(1, ro, false), ImageAttachResult::Attached);
    EXPECT_TRUE(dy_->Unit(1).writeProtected);
    EXPECT_STREQ(dy_->ImageModeText(1), ":  Mode: DX-IMG");
}

TEST_F(DyControllerTest, LogicalImageFollowsTheInterleave)
{
    dy_->Mount(0, NumberedImage(dir_, "rt.dsk", 252928, 128), 252928);
    dy_->ResetController();
    // The reset reads track 1 first. Without this wait the next GO would meet a busy controller.
    dy_->Advance(1000 * kMs);
    struct Case {
        int track, sector, imageSector;
    };
    // Image sectors 0 to 12 go to the odd sectors 1 to 25, and 13 starts the even ones at sector
    // 2. Each track begins six sectors later than the one before, so track 2 has its first image
    // sector, 26, at sector 7.
    for (Case c : {Case{1, 1, 0}, Case{1, 3, 1}, Case{1, 2, 13}, Case{2, 7, 26}}) {
        dy_->SectorFunction(false, 0, false, c.sector, c.track);
        dy_->Advance(1000 * kMs);
        ASSERT_TRUE(dy_->Done());
        ASSERT_FALSE(dy_->Error());
        dy_->BufferFunction(false, false, 64, 01000);
        ASSERT_TRUE(dy_->Done());
        EXPECT_EQ(dy_->memory[01000], c.imageSector) << c.track << "/" << c.sector;
        // 01177 is the last of the 128 bytes from 01000, so both ends of the sector are checked.
        EXPECT_EQ(dy_->memory[01177], c.imageSector) << c.track << "/" << c.sector;
    }
}

TEST_F(DyControllerTest, TrackZeroOfALogicalImageReadsZerosAndIsNeverWritten)
{
    std::string path = NumberedImage(dir_, "rt.dsk", 252928, 128);
    dy_->Mount(0, path, 252928);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    std::fill(dy_->memory + 02000, dy_->memory + 02200, 0x55);
    // One fill serves all four writes, because writing a sector does not use up the buffer.
    dy_->BufferFunction(true, false, 64, 02000);
    // Sector 1 lies before the image; sectors 22, 24, 26 would land on track 1's first three.
    for (int sector : {1, 22, 24, 26}) {
        dy_->SectorFunction(true, 0, false, sector, 0);
        dy_->Advance(1000 * kMs);
        EXPECT_FALSE(dy_->Error());
    }
    struct Case {
        int sector, value;
    };
    // Reads are not blocked as writes are: sectors 24 and 26 return image sectors 1 and 2. For 22
    // the expected 0 is the number of image sector 0, and for sector 1 it is the zeros for a place
    // before the image.
    for (Case c : {Case{1, 0}, Case{22, 0}, Case{24, 1}, Case{26, 2}}) {
        dy_->SectorFunction(false, 0, false, c.sector, 0);
        dy_->Advance(1000 * kMs);
        dy_->BufferFunction(false, false, 64, 01000);
        EXPECT_EQ(dy_->memory[01000], c.value) << c.sector;
        EXPECT_EQ(dy_->memory[01177], c.value) << c.sector;
    }
    dy_->Unit(0).image.Close();
    EXPECT_EQ(std::filesystem::file_size(path), 252928u);
    NumberedImage(dir_, "copy.dsk", 252928, 128);
    EXPECT_TRUE(dir_.Read("rt.dsk") == dir_.Read("copy.dsk"));
}

TEST_F(DyControllerTest, SeekAndRotationTimesInEmulatedTime)
{
    dy_->Mount(0, NumberedImage(dir_, "dy.dsk", 512512, 256), 512512);
    dy_->ResetController();  // reads track 1: the head ends there
    dy_->Advance(1000 * kMs);
    struct Case {
        int track;
        uint64_t ms;
    };
    // A move costs 6 ms a track plus 25 ms, followed by 5 or 88 ms. From 1 to 2 that is 6 + 25 + 5
    // = 36, from 2 back to 1 it is 6 + 25 + 88 = 119. Every row relies on the head position left
    // by the one before it.
    const Case cases[] = {{1, 5}, {2, 36}, {1, 119}, {76, 75 * 6 + 25 + 88}, {0, 76 * 6 + 25 + 88}};
    for (const Case& c : cases) {
        dy_->SectorFunction(false, 0, true, 1, c.track);
        EXPECT_FALSE(dy_->Done());
        EXPECT_EQ(dy_->CompletionDelay(), c.ms * kMs) << "to track " << c.track;
        // One nanosecond short of the delay DONE must still be clear.
        dy_->Advance(c.ms * kMs - 1);
        EXPECT_FALSE(dy_->Done());
        dy_->Advance(1);
        EXPECT_TRUE(dy_->Done());
        EXPECT_EQ(dy_->Unit(0).head, c.track);
    }
    // The lamps follow the last completion.
    EXPECT_TRUE(dy_->IsMotorOn());
    EXPECT_TRUE(dy_->IsActive(0));
    // The unit's lamp is out 1.6 seconds after the last completion; the motor follows by 4
    // seconds.
    dy_->Advance(1600 * kMs);
    EXPECT_FALSE(dy_->IsActive(0));
    EXPECT_TRUE(dy_->IsMotorOn());
    dy_->Advance(2400 * kMs);
    EXPECT_FALSE(dy_->IsMotorOn());
}

TEST_F(DyControllerTest, ErrorsAndTheirDelays)
{
    std::string ro = NumberedImage(dir_, "ro.dsk", 512512, 256);
    chmod(ro.c_str(), 0444);
    dy_->Mount(0, NumberedImage(dir_, "dy.dsk", 512512, 256), 512512);
    dy_->Mount(1, ro, 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    struct Case {
        const char* what;
        bool write;
        int unit;
        bool doubleDensity;
        int sector, track;
        int code;
        uint64_t ms;
    };
    // The columns are write, unit, double density, sector, track, code and delay in ms. All but
    // the first row stay on track 1. The density row reads a double-density disk as single
    // density, and the last one writes to the read-only unit.
    const Case cases[] = {
        {"track above 76", false, 0, true, 1, 77, 040, 0},   {"sector 0", false, 0, true, 0, 1, 070, 332},
        {"sector 27", false, 0, true, 27, 1, 070, 332},      {"density", false, 0, false, 1, 1, 0240, 83},
        {"write protection", true, 1, true, 1, 1, 0100, 83},
    };
    for (const Case& c : cases) {
        dy_->SectorFunction(c.write, c.unit, c.doubleDensity, c.sector, c.track);
        // A delay of 0 means that the error is there as soon as the track is written, with no
        // event to wait for.
        if (c.ms == 0) {
            EXPECT_TRUE(dy_->Done()) << c.what;
        } else {
            EXPECT_EQ(dy_->CompletionDelay(DyEvent::Fail), c.ms * kMs) << c.what;
            dy_->Advance(c.ms * kMs);
        }
        EXPECT_TRUE(dy_->Error()) << c.what;
        EXPECT_EQ(dy_->ErrorCode(), c.code) << c.what;
        // Bit 020 belongs to the density error alone. The write-protection row comes after it and
        // so also shows that the bit does not linger.
        EXPECT_EQ(dy_->ExtendedStatus() & 020, c.code == 0240 ? 020 : 0) << c.what;
    }
}

TEST_F(DyControllerTest, WordCountAboveTheDensityLimitFailsAtOnce)
{
    dy_->Mount(0, NumberedImage(dir_, "dx.dsk", 256256, 128), 256256);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    // 100 words are more than the 64 that fit single density, so nothing has to be timed and the
    // error is set at once.
    dy_->BufferFunction(true, false, 100, 01000);
    EXPECT_TRUE(dy_->Done());
    EXPECT_TRUE(dy_->Error());
    EXPECT_EQ(dy_->ErrorCode(), 0230);
    EXPECT_EQ(dy_->Db() & 02000, 02000);
    // The limit follows the density bit of the command, not the disk: 128 words are accepted
    // although the mounted image is single density. The new function also clears the error.
    dy_->BufferFunction(true, true, 128, 01000);
    EXPECT_FALSE(dy_->Error());
}

TEST_F(DyControllerTest, DmaStopsAtMemoryThatIsNotThere)
{
    dy_->Mount(0, NumberedImage(dir_, "dy.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    // Leaves a hole at the third word of the transfer, so two words can be stored before the copy
    // stops.
    dy_->bus.tables.SetWritable(01004, false);
    std::fill(dy_->memory + 01000, dy_->memory + 01010, 0xEE);
    // No sector is read first; the buffer still has track 1 sector 1 from the reset.
    dy_->BufferFunction(false, true, 128, 01000);
    EXPECT_TRUE(dy_->Error());
    EXPECT_EQ(dy_->Db() & 04000, 04000);
    EXPECT_EQ(dy_->memory[01003], 26);  // bytes before the hole have moved (track 1 sector 1)
    EXPECT_EQ(dy_->memory[01005], 0xEE);
}

TEST_F(DyControllerTest, ReadStatusReportsTheSelectedUnit)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->Mount(1, NumberedImage(dir_, "b.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    dy_->SectorFunction(false, 1, true, 1, 5);
    dy_->Advance(1000 * kMs);
    // Carries neither the unit bit nor the density bit, so what the status says about them comes
    // from the unit selected by the read above.
    dy_->WriteCs(013);
    EXPECT_FALSE(dy_->Done());
    EXPECT_EQ(dy_->CompletionDelay(DyEvent::ReadStatusDone), 250 * kMs);
    dy_->Advance(250 * kMs);
    EXPECT_TRUE(dy_->Done());
    EXPECT_EQ(dy_->Db(), 0400 + 0200 + 040);
}

TEST_F(DyControllerTest, ReadErrorCodeWritesEightBytes)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    // Sector 30 does not exist, which leaves error 070 together with the requested track and
    // sector for the function below to report.
    dy_->SectorFunction(false, 0, true, 30, 7);
    dy_->Advance(1000 * kMs);
    dy_->WriteCs(017);
    // Function 7 wants the target address in DB. The eight bytes arrive after 144 microseconds,
    // which is 18 for each.
    dy_->WriteDb(03000);
    EXPECT_EQ(dy_->CompletionDelay(DyEvent::ReadErrorCode), 144000u);
    dy_->Advance(144000);
    EXPECT_TRUE(dy_->Done());
    // Starts with the error code 070; the 7 and 30 in the middle are the track and sector that
    // were asked for.
    const uint8_t expected[8] = {070, 0, 1, 0, 7, 30, 020 | 040, 1};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(dy_->memory[03000 + i], expected[i]) << i;
}

TEST_F(DyControllerTest, InitWithoutMediumFailsAtOnce)
{
    // Turned on beforehand, so that the immediate end of INIT would raise an interrupt if IE
    // survived it.
    dy_->WriteCs(0100);  // interrupts on
    dy_->WriteCs(040000);
    EXPECT_TRUE(dy_->Done());
    EXPECT_TRUE(dy_->Error());
    EXPECT_EQ(dy_->ErrorCode(), 010);
    EXPECT_FALSE(dy_->InterruptPending());  // INIT also clears IE
}

TEST_F(DyControllerTest, InitCancelsAPendingFunction)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->Mount(1, NumberedImage(dir_, "b.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    dy_->SectorFunction(false, 0, true, 0, 1);  // sector error after 332 ms
    // Stops well inside the 332 ms. The second after INIT then passes the moment at which the old
    // error would have struck, and the checks show that it did not.
    dy_->Advance(10 * kMs);
    dy_->WriteCs(040000);
    dy_->Advance(1000 * kMs);
    EXPECT_TRUE(dy_->Done());
    EXPECT_FALSE(dy_->Error());
    EXPECT_EQ(dy_->ErrorCode(), 0);
}

TEST_F(DyControllerTest, UnfinishedFunctionIsAbortedByTheNextGo)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    dy_->WriteCs(011);  // set media density: never completes
    dy_->Advance(5000 * kMs);
    EXPECT_FALSE(dy_->Done());
    // A GO during an unfinished function ends it with DONE and an error, whereas the DX controller
    // takes no notice of one.
    dy_->WriteCs(01);
    EXPECT_TRUE(dy_->Done());
    EXPECT_TRUE(dy_->Error());
}

TEST_F(DyControllerTest, ByteWriteOfCsCannotInitOrSetDensity)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    dy_->BusAccess(4, 1, kDyCsAddress);
    // Only the low byte, 013, counts in a byte access. The density bit 0400 and the INIT bit
    // 040000 lie in the high byte and must have no effect.
    dy_->Poke(kDyCsAddress, 040413);  // INIT, density and read status in one word
    dy_->BusAccess(5, 1, kDyCsAddress);
    EXPECT_FALSE(dy_->Done());  // read status started, no INIT
    EXPECT_EQ(dy_->ReadCs() & 0400, 0);
    dy_->BusAccess(5, 1, kDyCsAddress + 1);  // the odd byte does nothing
}

TEST_F(DyControllerTest, WrittenSectorLandsAtItsOffset)
{
    std::string path = NumberedImage(dir_, "a.dsk", 512512, 256);
    dy_->Mount(0, path, 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    // The pattern repeats every 16 bytes, so the first byte is 0xA0 and the last, with i = 255, is
    // 0xAF. A shifted sector would show at either end.
    for (int i = 0; i < 256; ++i)
        dy_->memory[04000 + i] = static_cast<uint8_t>(0xA0 + (i & 0xF));
    dy_->BufferFunction(true, true, 128, 04000);
    dy_->SectorFunction(true, 0, true, 3, 2);
    dy_->Advance(1000 * kMs);
    EXPECT_FALSE(dy_->Error());
    std::string data = dir_.Read("a.dsk");
    // Track 2 sector 3 is image sector 54 and starts at 54 * 256 = 13,824. The byte before it
    // belongs to sector 53 and must still hold 53.
    size_t at = (2 * 26 + 2) * 256;
    EXPECT_EQ(static_cast<uint8_t>(data[at]), 0xA0);
    EXPECT_EQ(static_cast<uint8_t>(data[at + 255]), 0xAF);
    EXPECT_EQ(static_cast<uint8_t>(data[at - 1]), (at - 1) / 256 & 0xFF);
    EXPECT_EQ(data.size(), 512512u);
}

}  // namespace

namespace {

TEST_F(DyControllerTest, CompletionInterruptsWhenEnabled)
{
    dy_->Mount(0, NumberedImage(dir_, "a.dsk", 512512, 256), 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    EXPECT_FALSE(dy_->InterruptPending());
    dy_->WriteCs(0100);  // IE while DONE: at once
    EXPECT_TRUE(dy_->InterruptPending());
    // Read with interrupts on and double density: the earlier request is dropped, and a new one
    // can come only with the next completion.
    dy_->WriteCs(0100 | 0400 | 07);  // GO withdraws it
    EXPECT_FALSE(dy_->InterruptPending());
    dy_->WriteDb(1);
    dy_->WriteDb(1);
    // Enough for a read on the track where the reset left the head.
    dy_->Advance(5 * kMs);
    EXPECT_TRUE(dy_->InterruptPending());
    dy_->WriteCs(0);
    EXPECT_FALSE(dy_->InterruptPending());
}

// A write the file can no longer take ends with the write-protect error after the seek, as
// for a unit read-only from the attach; the file keeps the sector it had.
TEST_F(DyControllerTest, AWriteTheFileNoLongerTakesFailsWithTheWriteProtectError)
{
    std::string path = NumberedImage(dir_, "a.dsk", 512512, 256);
    dy_->Mount(0, path, 512512);
    dy_->ResetController();
    dy_->Advance(1000 * kMs);
    ASSERT_FALSE(dy_->Error());
    const std::string before = dir_.Read("a.dsk");
    // Changed after the attach, so the unit does not count as write protected and the failure
    // shows only when the sector is to be stored.
    chmod(path.c_str(), 0444);
    for (int i = 0; i < 256; ++i)
        dy_->memory[04000 + i] = 0x55;
    dy_->BufferFunction(true, true, 128, 04000);
    dy_->SectorFunction(true, 0, true, 3, 2);
    // The refusal is not known yet; DONE waits for the timed seek as in a good write.
    EXPECT_FALSE(dy_->Done());
    dy_->Advance(1000 * kMs);
    EXPECT_TRUE(dy_->Done());
    EXPECT_TRUE(dy_->Error());
    EXPECT_EQ(dy_->ErrorCode(), 0100);
    // After the failure DB shows the extended status, not the track that was written to it last.
    EXPECT_EQ(dy_->Db(), dy_->ExtendedStatus());
    EXPECT_EQ(dir_.Read("a.dsk"), before);

    chmod(path.c_str(), 0644);
    // The buffer is not filled again, so this also shows that the failed write kept its 0x55
    // bytes. The sector held 54 (0x36) before.
    dy_->SectorFunction(true, 0, true, 3, 2);
    dy_->Advance(1000 * kMs);
    EXPECT_FALSE(dy_->Error());
    EXPECT_EQ(dy_->ErrorCode(), 0);
    EXPECT_EQ(static_cast<uint8_t>(dir_.Read("a.dsk")[(2 * 26 + 2) * 256]), 0x55);
}

}  // namespace
