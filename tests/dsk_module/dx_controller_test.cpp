/*
 * Exercises the DxController by issuing the register accesses a program would make and checking
 * DONE, errors, transfer requests, interrupts and image files. BenchDx turns a register read or
 * write into a pair of BusAccess calls around a plain memory access, and its overrides hand the
 * controller's timer requests to an EventBench. No time passes until Advance is called, which
 * feeds due events back into OnEvent, so delays can be checked to the nanosecond. Most tests mount
 * numbered images, run INIT to its end, and then give a function in CS followed by its arguments
 * or data in DB. The same sector buffer lives on from one function to the next, so the order of
 * fill, write, read and empty matters.
 */
#include "event_bench.h"
#include "modules/dsk_module/dx_controller.h"
#include "support/fake_bus.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Times on the bench are in nanoseconds, so 5 * kMs is 5,000,000.
constexpr uint64_t kMs = 1000000;
constexpr uint64_t kUs = 1000;

// The controller on a bus of 64 KB of memory, with events in emulated time.
class BenchDx : public DxController {
public:
    FakeBus bus;
    // Initialised from bus, so it must stay declared after it; members are constructed in order of
    // declaration.
    uint8_t* memory = bus.tables.Memory();
    EventBench<DxEvent> events;

    BenchDx()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }
    bool InterruptPending() const { return bus.pendingVectors.count(kDxVector) != 0; }

    // Looks at memory directly, low byte first, without BusAccess. The controller does not notice,
    // so a register can be inspected without the effects that a bus read has.
    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    void Poke(uint32_t a, uint16_t v)
    {
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
    }
    // The value is fetched between the two hooks, so the controller can act both before the word
    // is taken and after it.
    uint16_t ReadCs()
    {
        BusAccess(BeforeRead, 2, kDxCsAddress);
        uint16_t v = Peek(kDxCsAddress);
        BusAccess(AfterRead, 2, kDxCsAddress);
        return v;
    }
    void WriteCs(uint16_t v)
    {
        BusAccess(BeforeWrite, 2, kDxCsAddress);
        Poke(kDxCsAddress, v);
        BusAccess(AfterWrite, 2, kDxCsAddress);
    }
    void WriteDb(uint16_t v)
    {
        BusAccess(BeforeWrite, 2, kDxDbAddress);
        Poke(kDxDbAddress, v);
        BusAccess(AfterWrite, 2, kDxDbAddress);
    }
    // Unlike Db(), this is a real bus read: during an empty function it takes the current byte,
    // and the request for the next one comes later.
    uint16_t ReadDb()
    {
        BusAccess(BeforeRead, 2, kDxDbAddress);
        uint16_t v = Peek(kDxDbAddress);
        BusAccess(AfterRead, 2, kDxDbAddress);
        return v;
    }
    uint16_t Db() const { return Peek(kDxDbAddress); }
    // The three flags go through ReadCs and thus through the bus hooks, which is why they are not
    // const as Db() is.
    bool Done() { return ReadCs() & 040; }
    bool Error() { return ReadCs() & 0100000; }
    bool TransferRequest() { return ReadCs() & 0200; }

    void Advance(uint64_t ns)
    {
        events.Advance(ns, [this](DxEvent e) { OnEvent(e); });
    }
    void Mount(int unit, const std::string& path)
    {
        ASSERT_EQ(AttachImage(unit, path, false), ImageAttachResult::Attached);
    }
    // INIT and its read of track 1 sector 1 to the end.
    void Init()
    {
        WriteCs(040000);
        Advance(1000 * kMs);
    }
    // GO for a function that takes a sector and a track.
    void SectorFunction(int function, int unit, int sector, int track)
    {
        // The function number sits above the GO bit and 020 selects unit 1. Function 3 on unit 1
        // gives 6 | 1 | 020 = 027.
        WriteCs(static_cast<uint16_t>(function << 1 | 1 | (unit ? 020 : 0)));
        // The order is fixed: the first DB write after GO is taken as the sector, the second as
        // the track. Only then does the function run or fail.
        WriteDb(static_cast<uint16_t>(sector));
        WriteDb(static_cast<uint16_t>(track));
    }
    // Needs an idle controller and exactly 128 bytes. After each byte it waits the 18 microseconds
    // until the next transfer request, so a whole fill moves emulated time on by 2.304 ms.
    void Fill(const uint8_t* bytes)
    {
        WriteCs(01);
        for (int i = 0; i < 128; ++i) {
            WriteDb(bytes[i]);
            Advance(18 * kUs);
        }
    }
    void FillWith(uint8_t byte)
    {
        uint8_t bytes[128];
        std::fill(bytes, bytes + 128, byte);
        Fill(bytes);
    }
    // Runs function 1 (03 with GO) and takes the buffer one byte every 18 microseconds. The cast
    // drops the high byte of DB, so a test that cares about it has to call ReadDb itself.
    std::vector<uint8_t> Empty()
    {
        WriteCs(03);
        std::vector<uint8_t> out;
        for (int i = 0; i < 128; ++i) {
            out.push_back(static_cast<uint8_t>(ReadDb()));
            Advance(18 * kUs);
        }
        return out;
    }

protected:
    // Timer requests end up in the EventBench instead of a real clock, which leaves the test in
    // charge of when OnEvent runs.
    void ScheduleControllerEvent(DxEvent e, uint32_t delayNs, bool periodic) override
    {
        events.Schedule(e, delayNs, periodic);
    }
    void CancelControllerEvent(DxEvent e) override { events.Cancel(e); }
};

// An image whose every 128-byte sector is filled with its own number.
std::string NumberedImage(const TempFolder& dir, const std::string& name, uint64_t size)
{
    std::string data(size, '\0');
    for (uint64_t i = 0; i < size; ++i)
        data[i] = static_cast<char>((i / 128) & 0xFF);
    return dir.Write(name, data);
}

class DxControllerTest : public ::testing::Test {
protected:
    // Declared before the controller, so it is destroyed after it and the folder outlives the
    // images that the controller has attached.
    TempFolder dir_;
    std::unique_ptr<BenchDx> dx_ = std::make_unique<BenchDx>();

    // 256,256 bytes are 77 tracks of 26 sectors of 128 bytes. After INIT the head of unit 0 is on
    // track 1 and the buffer holds that track's sector 1.
    void MountBoth()
    {
        dx_->Mount(0, NumberedImage(dir_, "a.dsk", 256256));
        dx_->Mount(1, NumberedImage(dir_, "b.dsk", 256256));
        dx_->Init();
    }
};

TEST(DxGeometryTest, SizeDecidesLayout)
{
    struct Case {
        uint64_t size;
        bool accepted, logical;
        std::string mode;
    };
    // 252,928 is 76 * 26 * 128, an image without track 0, and counts as logical. 256,000 is 2000
    // whole sectors and still physical, while 256,255 is logical and one byte above the full size
    // is refused.
    const Case cases[] = {
        {256256, true, false, ""},
        {256000, true, false, ""},
        {252928, true, true, ":  Mode: DX-DSK"},
        {256255, true, true, ":  Mode: DX-DSK"},
        {256257, false, false, ""},
    };
    for (const Case& c : cases) {
        DxImageGeometry g = ClassifyDxImage(c.size);
        EXPECT_EQ(g.accepted, c.accepted) << c.size;
        EXPECT_EQ(g.logicalLayout, c.logical) << c.size;
        EXPECT_EQ(g.modeText, c.mode) << c.size;
    }
}

TEST_F(DxControllerTest, FillBufferPacesEachByteAndCompletesAfterTheLast)
{
    MountBoth();
    EXPECT_EQ(dx_->Db(), 0204);  // RXES of the INIT read: initialised, drive ready
    dx_->WriteCs(01);
    EXPECT_FALSE(dx_->Done());
    EXPECT_TRUE(dx_->TransferRequest());
    for (int i = 0; i < 127; ++i) {
        // The high byte 0x11 is there to be dropped: the bytes emptied below must be just i.
        dx_->WriteDb(static_cast<uint16_t>(0x1100 + i));
        ASSERT_FALSE(dx_->TransferRequest()) << i;
        // Stopping one nanosecond short and then stepping over the limit pins the pacing to
        // exactly 18 microseconds.
        dx_->Advance(18 * kUs - 1);
        ASSERT_FALSE(dx_->TransferRequest()) << i;
        dx_->Advance(1);
        ASSERT_TRUE(dx_->TransferRequest()) << i;
    }
    // The 128th byte completes the function in the write itself, with no pacing delay and no
    // further transfer request.
    dx_->WriteDb(0377);
    EXPECT_TRUE(dx_->Done());
    EXPECT_FALSE(dx_->TransferRequest());
    EXPECT_EQ(dx_->Db(), 0204);

    std::vector<uint8_t> bytes = dx_->Empty();
    EXPECT_TRUE(dx_->Done());
    for (int i = 0; i < 127; ++i)
        EXPECT_EQ(bytes[i], i) << i;
    EXPECT_EQ(bytes[127], 0377);
    EXPECT_EQ(dx_->Db(), 0204);  // RXES again once the last byte is taken
}

TEST_F(DxControllerTest, EmptiedBytesCarryAZeroHighByte)
{
    MountBoth();
    dx_->WriteCs(03);
    for (int i = 0; i < 128; ++i) {
        ASSERT_TRUE(dx_->TransferRequest()) << i;
        uint16_t v = dx_->ReadDb();
        // Compares the full 16 bits, so anything left in the high byte of DB would fail here.
        EXPECT_EQ(v, 1 * 26) << i;  // track 1 sector 1 of a physical image, read by INIT
        if (i < 127) {
            EXPECT_FALSE(dx_->Done());
            EXPECT_FALSE(dx_->TransferRequest());
        }
        dx_->Advance(18 * kUs);
    }
    EXPECT_TRUE(dx_->Done());
}

TEST_F(DxControllerTest, DeletedDataMarksAreKeptPerSector)
{
    MountBoth();
    uint8_t pattern[128];
    // Byte 1 becomes 0xC1, which differs from the 82 (0x52) that the numbered image has in this
    // sector.
    for (int i = 0; i < 128; ++i)
        pattern[i] = static_cast<uint8_t>(0xC0 + i);
    dx_->Fill(pattern);
    // Function 6 writes the buffer and marks the sector as deleted data; function 2 writes it
    // without the mark, and function 3 reports the mark as 0100 in the status.
    dx_->SectorFunction(6, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    ASSERT_TRUE(dx_->Done());
    EXPECT_FALSE(dx_->Error());
    // The image holds the data alone.
    std::string data = dir_.Read("a.dsk");
    // Sectors count from 1 and tracks from 0, so track 3 sector 5 is image sector 3 * 26 + 4 = 82,
    // and the byte checked is at 82 * 128 + 1 = 10497.
    EXPECT_EQ(static_cast<uint8_t>(data[(3 * 26 + 4) * 128 + 1]), 0xC1);

    dx_->SectorFunction(3, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    EXPECT_EQ(dx_->Db() & 0100, 0100);
    EXPECT_EQ(dx_->Empty()[1], 0xC1);
    dx_->SectorFunction(3, 0, 6, 3);  // its neighbour has no mark
    dx_->Advance(1000 * kMs);
    EXPECT_EQ(dx_->Db() & 0100, 0);

    // A plain write to the same sector takes the mark away again. The full comparison with 0200
    // also shows that the 04 seen after INIT is gone.
    dx_->SectorFunction(2, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    dx_->SectorFunction(3, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    EXPECT_EQ(dx_->Db(), 0200);
}

TEST_F(DxControllerTest, SectorNumberTakesSevenBitsAndErrorsReadBack)
{
    MountBoth();
    dx_->SectorFunction(3, 0, 0201, 2);  // bits 6-0: sector 1
    dx_->Advance(1000 * kMs);
    EXPECT_FALSE(dx_->Error());
    EXPECT_EQ(dx_->Empty()[0], 2 * 26);

    // 0233 is 155, and its low seven bits give 27, one past the last sector. The failure is not
    // immediate but arrives as a Fail event.
    dx_->SectorFunction(3, 0, 0233, 2);  // sector 27
    EXPECT_EQ(dx_->events.DueIn(DxEvent::Fail), 332 * kMs);
    dx_->Advance(332 * kMs);
    EXPECT_TRUE(dx_->Error());
    EXPECT_EQ(dx_->ErrorCode(), 070);
    dx_->WriteCs(017);  // read error register: at once
    EXPECT_TRUE(dx_->Done());
    EXPECT_FALSE(dx_->Error());
    EXPECT_EQ(dx_->Db(), 070);
    // Function 7 clears the error bit in CS but not the stored code, so a second call returns 070
    // again.
    dx_->WriteCs(017);
    EXPECT_EQ(dx_->Db(), 070);  // the code stays
}

TEST_F(DxControllerTest, ErrorsThatCompleteAtOnce)
{
    std::string ro = NumberedImage(dir_, "ro.dsk", 256256);
    // Made read-only before the attach, which is what makes the unit write protected from the
    // start.
    chmod(ro.c_str(), 0444);
    dx_->Mount(0, NumberedImage(dir_, "a.dsk", 256256));
    dx_->Mount(1, ro);
    dx_->Init();
    struct Case {
        const char* what;
        int function, unit, track;
        int code;
    };
    const Case cases[] = {
        {"write protected", 2, 1, 1, 0100},
        {"write protected, deleted data", 6, 1, 1, 0100},  // 6 keeps the unit selected last
        {"track above 76", 3, 0, 77, 040},
    };
    for (const Case& c : cases) {
        dx_->SectorFunction(c.function, c.unit, 1, c.track);
        // Checked without any Advance: these errors must not wait for an event.
        EXPECT_TRUE(dx_->Done()) << c.what;
        EXPECT_TRUE(dx_->Error()) << c.what;
        EXPECT_EQ(dx_->ErrorCode(), c.code) << c.what;
        dx_->WriteCs(017);
        EXPECT_EQ(dx_->Db(), c.code) << c.what;
    }
    // Both files were made with the same numbering, so equality means that the refused writes left
    // ro.dsk alone.
    EXPECT_EQ(dir_.Read("ro.dsk"), dir_.Read("a.dsk"));

    dx_->DetachImage(0);
    dx_->SectorFunction(3, 0, 1, 1);
    EXPECT_TRUE(dx_->Error());
    EXPECT_EQ(dx_->ErrorCode(), 0110);
}

TEST_F(DxControllerTest, SeekAndRotationTimes)
{
    MountBoth();  // INIT read leaves the head on track 1
    struct Case {
        int track;
        uint64_t ms;
    };
    // Each row starts where the last one left the head. A move costs 10 ms a track plus 20 ms, and
    // then 5 or 88 ms: from 1 to 2 it is 10 + 20 + 5 = 35, back to 1 it is 10 + 20 + 88 = 118.
    // Staying on the track costs 5 ms, so rows cannot be reordered without new numbers.
    const Case cases[] = {{2, 35}, {2, 5}, {1, 118}, {76, 75 * 10 + 20 + 88}};
    for (const Case& c : cases) {
        dx_->SectorFunction(3, 0, 1, c.track);
        EXPECT_EQ(dx_->events.DueIn(DxEvent::Complete), c.ms * kMs) << c.track;
        dx_->Advance(c.ms * kMs - 1);
        EXPECT_FALSE(dx_->Done()) << c.track;
        dx_->Advance(1);
        EXPECT_TRUE(dx_->Done()) << c.track;
    }
    EXPECT_TRUE(dx_->IsActive(0));
    EXPECT_FALSE(dx_->IsActive(1));
    // Counted from the last completion: the unit's lamp is out by 1.6 seconds, the motor by 4
    // seconds in total.
    dx_->Advance(1600 * kMs);
    EXPECT_FALSE(dx_->IsActive(0));
    EXPECT_TRUE(dx_->IsMotorOn());
    dx_->Advance(2400 * kMs);
    EXPECT_FALSE(dx_->IsMotorOn());
}

TEST_F(DxControllerTest, GoWhileBusyIsIgnoredAndFunctionFourEndsOnlyByInit)
{
    MountBoth();
    dx_->WriteCs(011);  // function 4
    dx_->Advance(10000 * kMs);
    EXPECT_FALSE(dx_->Done());
    // Function 7 would complete at once and 03 would raise a transfer request, so the absence of
    // both shows that neither GO was taken.
    dx_->WriteCs(017);  // ignored
    dx_->WriteCs(03);
    dx_->Advance(10000 * kMs);
    EXPECT_FALSE(dx_->Done());
    EXPECT_FALSE(dx_->TransferRequest());
    dx_->WriteCs(040000);
    dx_->Advance(1000 * kMs);
    EXPECT_TRUE(dx_->Done());
    EXPECT_FALSE(dx_->Error());
}

TEST_F(DxControllerTest, ReadStatusAfterAQuarterSecond)
{
    std::string ro = NumberedImage(dir_, "ro.dsk", 256256);
    chmod(ro.c_str(), 0444);
    dx_->Mount(0, NumberedImage(dir_, "a.dsk", 256256));
    dx_->Mount(1, ro);
    dx_->Init();
    // Selects unit 1, whose read-only image adds 010 to the usual 0200.
    dx_->SectorFunction(3, 1, 1, 1);
    dx_->Advance(1000 * kMs);
    EXPECT_EQ(dx_->Db(), 0210);
    // Function 5 without the unit bit. The result is still the 0210 of unit 1, so the earlier
    // selection holds.
    dx_->WriteCs(013);
    EXPECT_FALSE(dx_->Done());
    dx_->Advance(250 * kMs - 1);
    EXPECT_FALSE(dx_->Done());
    dx_->Advance(1);
    EXPECT_TRUE(dx_->Done());
    EXPECT_EQ(dx_->Db(), 0210);
}

TEST_F(DxControllerTest, InitReadsTrackOneOrFailsWithoutMedium)
{
    dx_->WriteCs(040000);
    EXPECT_TRUE(dx_->Done());
    EXPECT_TRUE(dx_->Error());
    EXPECT_EQ(dx_->ErrorCode(), 010);
    // Only the 04 of INIT, without the 0200 that a ready drive adds.
    EXPECT_EQ(dx_->Db(), 04);

    dx_->Mount(0, NumberedImage(dir_, "a.dsk", 256256));
    // Moved by hand so that INIT has a real seek to make: 9 tracks give 90 + 20 + 88 = 198 ms.
    dx_->Unit(0).head = 10;
    dx_->WriteCs(040000);
    EXPECT_FALSE(dx_->Done());
    EXPECT_EQ(dx_->ErrorCode(), 020);  // unit 1 has no medium
    EXPECT_EQ(dx_->events.DueIn(DxEvent::Complete), (9 * 10 + 20 + 88) * kMs);
    dx_->Advance(1000 * kMs);
    EXPECT_TRUE(dx_->Done());
    EXPECT_FALSE(dx_->Error());
    EXPECT_EQ(dx_->ErrorCode(), 0);
    EXPECT_EQ(dx_->Db(), 0204);
}

TEST_F(DxControllerTest, InitCancelsPendingFunctionsButNotTheLamps)
{
    MountBoth();
    struct Case {
        const char* what;
        uint16_t cs;
        DxEvent pending;
    };
    const Case cases[] = {
        {"sector error", 07, DxEvent::Fail},
        {"read status", 013, DxEvent::ReadStatusDone},
        {"byte pacing", 01, DxEvent::TransferReady},
    };
    for (const Case& c : cases) {
        dx_->WriteCs(c.cs);
        // 07 needs its arguments before anything is pending; sector 0 is out of range and so
        // schedules Fail. For 01 a single byte is enough to start the pacing delay.
        if (c.cs == 07) {
            dx_->WriteDb(0);
            dx_->WriteDb(1);
        } else if (c.cs == 01) {
            dx_->WriteDb(0);
        }
        ASSERT_TRUE(dx_->events.IsPending(c.pending)) << c.what;
        // No time passes between this and the check after INIT, so the lamp event must be due in
        // exactly the same time unless INIT touched it.
        uint64_t lampOff = dx_->events.DueIn(DxEvent::MotorOff);
        dx_->WriteCs(040000);
        EXPECT_FALSE(dx_->events.IsPending(c.pending)) << c.what;
        EXPECT_EQ(dx_->events.DueIn(DxEvent::MotorOff), lampOff) << c.what;
        // Runs past the 332 ms and 250 ms at which the cancelled events would have fired, and past
        // the end of INIT's own read.
        dx_->Advance(1000 * kMs);
        EXPECT_TRUE(dx_->Done()) << c.what;
        EXPECT_FALSE(dx_->Error()) << c.what;
        EXPECT_FALSE(dx_->TransferRequest()) << c.what;
    }
}

TEST_F(DxControllerTest, InterruptEnableIsTakenAfterGo)
{
    MountBoth();
    dx_->WriteCs(0100);  // IE while DONE: at once
    EXPECT_TRUE(dx_->InterruptPending());
    dx_->WriteCs(0107);  // GO withdraws it; the completion brings it back
    EXPECT_FALSE(dx_->InterruptPending());
    dx_->WriteDb(1);
    dx_->WriteDb(1);
    // The head is already on track 1 after INIT, so the read takes just 5 ms.
    dx_->Advance(5 * kMs);
    EXPECT_TRUE(dx_->InterruptPending());
    dx_->WriteCs(0);
    EXPECT_FALSE(dx_->InterruptPending());
    dx_->WriteCs(0117);  // read error register completes at once, IE set with it
    EXPECT_TRUE(dx_->InterruptPending());
}

TEST_F(DxControllerTest, ByteAccessUsesTheLowByteAndOddAddressesDoNothing)
{
    MountBoth();
    dx_->BusAccess(BeforeWrite, 1, kDxCsAddress);
    // Had the whole word counted, bit 040000 would have started INIT. With a byte count of 1 only
    // 013 is seen, which is function 5.
    dx_->Poke(kDxCsAddress, 040013);  // INIT and read status in one word
    dx_->BusAccess(AfterWrite, 1, kDxCsAddress);
    EXPECT_FALSE(dx_->Done());  // read status started, no INIT
    EXPECT_TRUE(dx_->events.IsPending(DxEvent::ReadStatusDone));
    // Lets read status finish first, so that DONE is set before the odd addresses are tried.
    dx_->Advance(250 * kMs);
    dx_->BusAccess(AfterWrite, 1, kDxCsAddress + 1);
    dx_->BusAccess(AfterWrite, 1, kDxDbAddress + 1);
    EXPECT_TRUE(dx_->Done());
}

TEST_F(DxControllerTest, LogicalImageKeepsTrackZeroOutOfTheFile)
{
    std::string path = NumberedImage(dir_, "rt.dsk", 252928);
    dx_->Mount(0, path);
    dx_->Init();
    dx_->FillWith(0x55);
    // None of these track 0 writes may reach the file, although each has to complete without an
    // error.
    for (int sector : {1, 22, 24, 26}) {
        dx_->SectorFunction(2, 0, sector, 0);
        dx_->Advance(1000 * kMs);
        EXPECT_FALSE(dx_->Error());
    }
    struct Case {
        int track, sector, imageSector;
    };
    // The image begins with track 1, and consecutive image sectors lie two apart: sector 1 holds
    // image sector 0, sector 3 holds 1. Track 2 starts six sectors later, so image sector 26 is at
    // sector 7. Sector 24 of track 0 reads as image sector 1.
    for (Case c : {Case{0, 1, 0}, Case{0, 24, 1}, Case{1, 1, 0}, Case{1, 3, 1}, Case{2, 7, 26}}) {
        dx_->SectorFunction(3, 0, c.sector, c.track);
        dx_->Advance(1000 * kMs);
        EXPECT_EQ(dx_->Empty()[127], c.imageSector) << c.track << "/" << c.sector;
    }
    dx_->Unit(0).image.Close();
    NumberedImage(dir_, "copy.dsk", 252928);
    // Compared inside EXPECT_TRUE, so a mismatch does not print two images of 250 KB.
    EXPECT_TRUE(dir_.Read("rt.dsk") == dir_.Read("copy.dsk"));
}

}  // namespace

// A 256,000-byte image is a physical one that lacks the last sectors of track 76; a write there
// makes it whole (256,256 bytes), so that it attaches with the same layout again.
TEST_F(DxControllerTest, WritingTheMissingSectorsOfAShortPhysicalImageKeepsItPhysical)
{
    std::string path = NumberedImage(dir_, "short.img", 256000);
    dx_->Mount(0, path);
    dx_->Init();
    dx_->FillWith(0x55);
    // Sector 25 starts at (76 * 26 + 24) * 128 = 256,000, exactly the end of the file. Storing it
    // alone would give 256,128 bytes; the file must also gain sector 26.
    dx_->SectorFunction(2, 0, 25, 76);
    dx_->Advance(1000 * kMs);
    ASSERT_FALSE(dx_->Error());
    dx_->DetachImage(0);
    EXPECT_EQ(std::filesystem::file_size(path), 256256u);
    dx_->Mount(0, path);
    EXPECT_STREQ(dx_->ImageModeText(0), "");
    for (int sector : {24, 25, 26}) {
        dx_->SectorFunction(3, 0, sector, 76);
        dx_->Advance(1000 * kMs);
        // Sector 24 was in the file already and keeps its number, 1999 & 0xFF = 207; sector 25 has
        // the written bytes, and sector 26, never written, reads as zeros.
        EXPECT_EQ(dx_->Empty()[0], sector == 24 ? (76 * 26 + 23) & 0xFF : sector == 25 ? 0x55 : 0) << sector;
    }
}

// The image file removed under the running machine: the write is not stored, and a read that
// follows gives zeros, not the buffer of the write as if the disk had kept it.
TEST_F(DxControllerTest, AfterTheImageFileIsRemovedSectorsReadAsZeros)
{
    std::string path = NumberedImage(dir_, "gone.dsk", 256256);
    dx_->Mount(0, path);
    dx_->Init();
    std::remove(path.c_str());
    dx_->FillWith(0x55);
    dx_->SectorFunction(2, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    // Three results can be told apart here: 0x52 would be the old sector, 0x55 the buffer of the
    // write, and 0 the expected zeros.
    dx_->SectorFunction(3, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    std::vector<uint8_t> read = dx_->Empty();
    EXPECT_TRUE(std::all_of(read.begin(), read.end(), [](uint8_t b) { return b == 0; })) << int(read[0]);
}

// A write the file can no longer take ends with the write-protect error, as for a unit
// read-only from the attach, and leaves the sector and its deleted-data mark as they were.
TEST_F(DxControllerTest, AWriteTheFileNoLongerTakesFailsWithTheWriteProtectError)
{
    struct Case {
        const char* what;
        void (*spoil)(const std::string& path);
    };
    const Case cases[] = {
        {"made read-only", [](const std::string& path) { chmod(path.c_str(), 0444); }},
        {"removed", [](const std::string& path) { std::remove(path.c_str()); }},
    };
    for (const Case& c : cases) {
        std::string path = NumberedImage(dir_, "spoilt.dsk", 256256);
        dx_->Mount(0, path);
        dx_->Init();
        ASSERT_FALSE(dx_->Error()) << c.what;
        // The unit has to be writable at this point, otherwise the write would be refused at once,
        // as in ErrorsThatCompleteAtOnce, and the late failure would go untested.
        ASSERT_FALSE(dx_->Unit(0).writeProtected) << c.what;
        const std::string before = dir_.Read("spoilt.dsk");
        c.spoil(path);
        dx_->FillWith(0x55);
        // Function 6 is used so that a wrongly kept mark would show up in deleted, which is
        // indexed by track and then by sector counted from 1.
        dx_->SectorFunction(6, 0, 5, 3);
        EXPECT_FALSE(dx_->Done()) << c.what;  // the seek is still timed
        dx_->Advance(1000 * kMs);
        EXPECT_TRUE(dx_->Done()) << c.what;
        EXPECT_TRUE(dx_->Error()) << c.what;
        EXPECT_EQ(dx_->ErrorCode(), 0100) << c.what;
        EXPECT_FALSE(dx_->Unit(0).deleted[3][5]) << c.what;
        dx_->WriteCs(017);
        EXPECT_EQ(dx_->Db(), 0100) << c.what;
        // For the removed file the expected content is empty, so a write that created the file
        // anew would be noticed.
        EXPECT_EQ(dir_.Read("spoilt.dsk"), std::filesystem::exists(path) ? before : "") << c.what;
        dx_->DetachImage(0);
        // Clears up for the next row, which uses the same name. In the removed case both calls
        // simply fail, and their results are ignored.
        chmod(path.c_str(), 0644);
        std::remove(path.c_str());
    }

    // Writable again: the next write is stored without error.
    std::string path = NumberedImage(dir_, "again.dsk", 256256);
    dx_->Mount(0, path);
    dx_->Init();
    chmod(path.c_str(), 0444);
    dx_->FillWith(0x55);
    dx_->SectorFunction(2, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    ASSERT_TRUE(dx_->Error());
    chmod(path.c_str(), 0644);
    // No new fill: the failed write must have left the 0x55 bytes in the buffer for this second
    // try.
    dx_->SectorFunction(2, 0, 5, 3);
    dx_->Advance(1000 * kMs);
    EXPECT_FALSE(dx_->Error());
    EXPECT_EQ(dx_->ErrorCode(), 0);
    EXPECT_EQ(static_cast<uint8_t>(dir_.Read("again.dsk")[(3 * 26 + 4) * 128]), 0x55);
}
