/*
 * Drives the disk controller through its registers, with a fake bus and with events that fire in
 * emulated time. A test mounts an image, writes cylinder, head and sector, and starts the command
 * by writing the status register. It then advances the clock until the completion fires and moves
 * the 256 words of a sector through the data register. The images carry each block's number in its
 * first word, so a word read back tells which block was reached. Expected values are the register
 * bits, the delays in nanoseconds and the bytes of the image file.
 */
#include "event_bench.h"
#include "modules/dsk_module/dw_controller.h"
#include "support/fake_bus.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

namespace {

// Emulated time is counted in nanoseconds; this is one millisecond.
constexpr uint64_t kMs = 1000000;
// The smallest drive: 153 cylinders of 4 heads with 16 sectors of 512 bytes, which makes 9792
// blocks.
constexpr uint64_t kImage = 5013504;

// The controller on a bus of 64 KB of memory, with events in emulated time.
class BenchDw : public DwController {
public:
    FakeBus bus;
    // Points into the tables of the bus, so the bus must be declared, and thereby constructed,
    // before it.
    uint8_t* memory = bus.tables.Memory();
    EventBench<DwEvent> events;

    BenchDw()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }
    bool InterruptPending() const { return bus.pendingVectors.count(kDwVector) != 0; }
    // The processor takes the interrupt.
    void Acknowledge()
    {
        // The mark goes first, so that a request raised inside the acknowledgement stays pending
        // instead of being erased with the old one.
        bus.pendingVectors.erase(kDwVector);
        OnInterruptAcknowledged(kDwVector);
    }

    // Looks at the memory image without telling the controller, so the look itself has no side
    // effects. Words are stored low byte first.
    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    uint16_t Read(uint32_t a)
    {
        // The word is fetched between the two calls, as a processor does it: the controller can
        // supply the value before the fetch and react to the read after it.
        BusAccess(BeforeRead, 2, a);
        uint16_t v = Peek(a);
        BusAccess(AfterRead, 2, a);
        return v;
    }
    void Write(uint32_t a, uint16_t v)
    {
        // The controller is called once while the old value is still in memory and again when the
        // new one is there.
        BusAccess(BeforeWrite, 2, a);
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
        BusAccess(AfterWrite, 2, a);
    }
    void Advance(uint64_t ns)
    {
        events.Advance(ns, [this](DwEvent e) { OnEvent(e); });
    }
    void Mount(const std::string& path)
    {
        // The ending, in capitals only, selects images whose sectors are counted from one.
        bool fromOne = path.size() > 4 && path.substr(path.size() - 4) == ".DSK";
        ASSERT_EQ(AttachImage(path, false, fromOne), ImageAttachResult::Attached);
        PowerUp();
        // One second is more than a restore across the whole smallest drive takes (152 * 3 + 20 =
        // 476 ms), so the tests start with an idle controller.
        Advance(1000 * kMs);
    }
    void Task(int cylinder, int head, int sector)
    {
        // Sets the address only; nothing moves until a command is written to the status register.
        Write(kDwCylinderAddress, static_cast<uint16_t>(cylinder));
        Write(kDwHeadAddress, static_cast<uint16_t>(head));
        Write(kDwSectorAddress, static_cast<uint16_t>(sector));
    }
    // A read sector to its data: the 256 words.
    std::vector<uint16_t> ReadSector(int cylinder, int head, int sector)
    {
        Task(cylinder, head, sector);
        // 040 is the read command. The second that follows covers the longest seek on the smallest
        // drive, after which the sector waits in the data register.
        Write(kDwStatusAddress, 040);
        Advance(1000 * kMs);
        std::vector<uint16_t> words;
        // All 256 words are taken, because the command is done only after the last one.
        for (int i = 0; i < 256; ++i)
            words.push_back(Read(kDwDataAddress));
        return words;
    }
    void WriteSector(int command, int cylinder, int head, int sector, uint16_t fill)
    {
        // The command is a parameter because writing (060) and formatting (0120) are both fed with
        // 256 words. The words go in before time advances; the seek and the transfer to the file
        // complete afterwards.
        Task(cylinder, head, sector);
        Write(kDwStatusAddress, static_cast<uint16_t>(command));
        for (int i = 0; i < 256; ++i)
            Write(kDwDataAddress, static_cast<uint16_t>(fill + i));
        Advance(1000 * kMs);
    }
    uint16_t Control() { return Read(kDwControlAddress); }

protected:
    void ScheduleControllerEvent(DwEvent e, uint32_t delayNs, bool periodic) override
    {
        // Events go to the bench instead of a real timer, so a test decides to the nanosecond when
        // they fire.
        events.Schedule(e, delayNs, periodic);
    }
    void CancelControllerEvent(DwEvent e) override { events.Cancel(e); }
};

// An image whose every block starts with its own number.
std::string NumberedImage(const TempFolder& dir, const std::string& name, uint64_t size = kImage)
{
    std::string data(size, '\0');
    for (uint64_t b = 0; b * 512 < size; ++b) {
        // Low byte first, so that the first word read from block b is b itself.
        data[b * 512] = static_cast<char>(b & 0xFF);
        data[b * 512 + 1] = static_cast<char>(b >> 8);
    }
    return dir.Write(name, data);
}

class DwControllerTest : public ::testing::Test {
protected:
    TempFolder dir_;
    // Declared after the folder and therefore destroyed before it: the controller is gone when its
    // image files are removed.
    std::unique_ptr<BenchDw> dw_ = std::make_unique<BenchDw>();
};

TEST_F(DwControllerTest, ShortFilesAreExtendedAndOtherSizesRefused)
{
    struct Case {
        uint64_t size;
        bool accepted;
        uint64_t after;
        int highest;
    };
    // Three drive sizes are known: 153, 306 and 615 cylinders of 32768 bytes. For the smallest, a
    // file may be up to 33280 bytes (65 blocks) short and is then extended: 4980224 is the lowest
    // size accepted, and one byte less is refused. A single byte beyond the largest size is
    // refused too.
    const Case cases[] = {
        {5013504, true, 5013504, 152},   {5000000, true, 5013504, 152},   {4980224, true, 5013504, 152},
        {4980223, false, 4980223, -1},   {10027007, true, 10027008, 305}, {20152320, true, 20152320, 614},
        {20152321, false, 20152321, -1}, {12000000, false, 12000000, -1},
    };
    for (const Case& c : cases) {
        std::string path = dir_.Write("w.img", std::string(c.size, '\0'));
        auto result = dw_->AttachImage(path, false, false);
        EXPECT_EQ(result == ImageAttachResult::Attached, c.accepted) << c.size;
        EXPECT_EQ(std::filesystem::file_size(path), c.after) << c.size;
        // A refusal also drops the image of the case before it: the fourth case follows an
        // accepted one and still expects -1.
        EXPECT_EQ(dw_->HighestCylinder(), c.highest) << c.size;
        EXPECT_EQ(dw_->Image(0).Size(), c.accepted ? c.after / 512 : 0) << c.size;
        EXPECT_EQ(dw_->IsBusy(), !c.accepted) << c.size;
    }
    // A short read-only file cannot be extended.
    std::string ro = dir_.Write("ro.img", std::string(5000000, '\0'));
    chmod(ro.c_str(), 0444);
    // The size alone would be accepted, as the second case above shows; it is the failing
    // extension that makes it wrong.
    EXPECT_EQ(dw_->AttachImage(ro, false, false), ImageAttachResult::WrongSize);
    EXPECT_EQ(dw_->AttachImage(dir_.File("none.img"), false, false), ImageAttachResult::NotFound);
    EXPECT_EQ(dw_->AttachImage(dir_.File("new.img"), true, false), ImageAttachResult::Attached);
    EXPECT_EQ(std::filesystem::file_size(dir_.File("new.img")), kImage);
}

TEST_F(DwControllerTest, ReadSectorTimesAndData)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    EXPECT_EQ(dw_->Control() & 0100001, 1u);  // done, not busy
    struct Case {
        int from, cylinder;
        uint64_t ms;
    };
    // Each cylinder crossed costs 3 ms, a move of any length 20 more, a move towards cylinder 0
    // another 8, and the sector itself 2. From 10 to 0 that is 30 + 20 + 8 + 2 = 60; without a
    // move only the 2 remain.
    const Case cases[] = {{0, 0, 2}, {10, 0, 60}, {5, 6, 3 + 20 + 2}, {5, 4, 3 + 20 + 2 + 8}};
    for (const Case& c : cases) {
        // Leaves the head at the starting cylinder with the sector fully read, so that the timed
        // command starts from an idle controller.
        dw_->ReadSector(c.from, 0, 0);
        dw_->Task(c.cylinder, 1, 3);
        dw_->Write(kDwStatusAddress, 040);
        EXPECT_TRUE(dw_->IsBusy());
        EXPECT_EQ(dw_->events.DueIn(DwEvent::ReadReady), c.ms * kMs) << c.from << " to " << c.cylinder;
        // One nanosecond before the due time the command must still be running.
        dw_->Advance(c.ms * kMs - 1);
        EXPECT_TRUE(dw_->IsBusy());
        dw_->Advance(1);
        EXPECT_FALSE(dw_->IsBusy());
        // The 04000 bit is on while words wait to be read; after a whole sector the status is
        // 050000.
        EXPECT_EQ(dw_->Read(kDwStatusAddress), 054000);
        // Blocks count sectors first, then heads, then cylinders. Cylinder 6, head 1, sector 3 is
        // (6 * 4 + 1) * 16 + 3 = 403.
        EXPECT_EQ(dw_->Read(kDwDataAddress), (c.cylinder * 4 + 1) * 16 + 3);
        EXPECT_EQ(dw_->HeadPosition(), c.cylinder);
    }
}

TEST_F(DwControllerTest, IdentificationRegisterDropsDrq)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    dw_->Task(0, 0, 0);
    dw_->Write(kDwStatusAddress, 040);
    dw_->Advance(2 * kMs);
    EXPECT_EQ(dw_->Control() & 0200, 0200);
    // The written value is not kept: the register shows 0401 again, but the access itself takes
    // DRQ (0200) away.
    dw_->Write(kDwBaseAddress, 0123);
    EXPECT_EQ(dw_->Peek(kDwBaseAddress), 0401);
    EXPECT_EQ(dw_->Control() & 0200, 0);
    dw_->Read(kDwDataAddress);  // the next word raises DRQ again
    EXPECT_EQ(dw_->Control() & 0200, 0200);
    EXPECT_EQ(dw_->Read(kDwBaseAddress), 0401);
    EXPECT_EQ(dw_->Control() & 0200, 0);
}

TEST_F(DwControllerTest, SectorsCountedFromOneAreCheckedBeforeConversion)
{
    dw_->Mount(NumberedImage(dir_, "WORK.DSK"));
    struct Case {
        int sector;
        uint16_t block, shown, error;
    };
    // Head 2 of cylinder 0 starts at block 32. Sector 0 passes the check, and taking one away
    // wraps it to 15 without an error. Sector 16 fails the check and is an error even though a
    // sector is still read.
    const Case cases[] = {
        {1, 2 * 16, 0, 0}, {0, 2 * 16 + 15, 15, 0}, {16, 2 * 16 + 14, 14, 010000},  // clamped to 15, then converted
    };
    for (const Case& c : cases) {
        std::vector<uint16_t> words = dw_->ReadSector(0, 2, c.sector);
        EXPECT_EQ(words[0], c.block) << c.sector;
        EXPECT_EQ(dw_->Read(kDwSectorAddress) & 037, c.shown) << c.sector;
        EXPECT_EQ(dw_->Read(kDwErrorAddress), c.error) << c.sector;
        EXPECT_EQ(dw_->Read(kDwStatusAddress), c.error ? 050400 : 050000) << c.sector;
    }
    // Cylinder and head out of range are clamped as well.
    dw_->ReadSector(200, 7, 1);
    // The registers show the clamped values, the last cylinder and the last head, not what was
    // written.
    EXPECT_EQ(dw_->Read(kDwCylinderAddress), 152);
    EXPECT_EQ(dw_->Read(kDwHeadAddress), 3);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 010000);
}

TEST_F(DwControllerTest, UnknownCommandAbortsAtOnce)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    dw_->Write(kDwControlAddress, 0100);
    // A request that enabling interrupts may have raised is taken first, so that the count below
    // concerns the unknown command alone.
    dw_->Acknowledge();
    size_t before = dw_->bus.interrupts.size();
    dw_->Write(kDwStatusAddress, 021);
    EXPECT_FALSE(dw_->IsBusy());
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 02000);
    EXPECT_EQ(dw_->Peek(kDwControlAddress) & 1, 1);
    EXPECT_EQ(dw_->Read(kDwStatusAddress), 050400);
    EXPECT_EQ(dw_->bus.interrupts.size(), before);  // no interrupt
    EXPECT_FALSE(dw_->events.IsPending(DwEvent::SeekDone));
}

TEST_F(DwControllerTest, EveryDataWordInterruptsAndTheLastComesWithDone)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    dw_->Write(kDwControlAddress, 0100);
    dw_->Task(3, 2, 5);
    dw_->Write(kDwStatusAddress, 040);
    dw_->Advance(1000 * kMs);
    int requests = 0;
    // The request for a word is pending before that word is read, and reading it raises the next.
    // 256 words give 256 requests, and the last read adds the one that comes with done, 257 in
    // all.
    for (int i = 0; i < 256; ++i) {
        ASSERT_TRUE(dw_->InterruptPending()) << i;
        dw_->Acknowledge();
        ++requests;
        EXPECT_EQ(dw_->Peek(kDwControlAddress) & 1, 0) << i;
        dw_->Read(kDwDataAddress);
    }
    ASSERT_TRUE(dw_->InterruptPending());
    dw_->Acknowledge();
    ++requests;
    EXPECT_EQ(requests, 257);
    EXPECT_EQ(dw_->Read(kDwControlAddress) & 0201, 1);  // done, DRQ off
    EXPECT_EQ(dw_->Read(kDwStatusAddress), 050000);
    EXPECT_FALSE(dw_->InterruptPending());
}

TEST_F(DwControllerTest, WrittenSectorLandsInItsBlockAndOutOfRangeWritesNothing)
{
    std::string path = NumberedImage(dir_, "WORK.DSK");
    dw_->Mount(path);
    std::string before = dir_.Read("WORK.DSK");
    // Unlike a read, which goes on with the clamped sector, an out-of-range write must leave the
    // file untouched.
    dw_->WriteSector(060, 1, 2, 16, 0);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 010000);
    EXPECT_TRUE(dir_.Read("WORK.DSK") == before);

    dw_->WriteSector(060, 1, 2, 4, 0xA000);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 0);
    EXPECT_EQ(dw_->Peek(kDwControlAddress) & 1, 1);
    std::string after = dir_.Read("WORK.DSK");
    // Sector 4 counted from one is sector 3 of the track, which gives block 99.
    size_t at = ((1 * 4 + 2) * 16 + 3) * 512;
    EXPECT_EQ(static_cast<uint8_t>(after[at]), 0x00);
    EXPECT_EQ(static_cast<uint8_t>(after[at + 1]), 0xA0);
    // The last word is 0xA000 + 255 = 0xA0FF, so the block ends with FF and then A0. This shows
    // that all 256 words arrived in order.
    EXPECT_EQ(static_cast<uint8_t>(after[at + 511]), 0xA0);
    EXPECT_EQ(static_cast<uint8_t>(after[at + 510]), 0xFF);
    EXPECT_EQ(after.size(), kImage);
}

TEST_F(DwControllerTest, FormatZeroesTheTrackOrNothingOutsideTheDrive)
{
    std::string path = NumberedImage(dir_, "w.img");
    dw_->Mount(path);
    // Formatting works on the whole track, whichever sector is given; cylinder 152 is the last
    // one.
    dw_->WriteSector(0120, 152, 1, 0, 0);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 0);
    std::string data = dir_.Read("w.img");
    // The track covers blocks 9744 to 9759, whose numbers have low bytes 16 to 31. None of these
    // is zero, so a zero here can only come from the format.
    for (int s = 0; s < 16; ++s)
        EXPECT_EQ(data[((152 * 4 + 1) * 16 + s) * 512], 0) << s;
    // The first block of the next head keeps its number, so the format stopped at the end of its
    // track.
    EXPECT_EQ(static_cast<uint8_t>(data[((152 * 4 + 2) * 16) * 512]), ((152 * 4 + 2) * 16) & 0xFF);

    struct Case {
        int cylinder, head;
    };
    // Each case is one step past the end, in the cylinder and in the head. Clamping would erase a
    // valid track here.
    for (Case c : {Case{153, 0}, Case{0, 4}}) {
        std::string before = dir_.Read("w.img");
        dw_->WriteSector(0120, c.cylinder, c.head, 0, 0);
        EXPECT_EQ(dw_->Read(kDwErrorAddress), 010000) << c.cylinder << "/" << c.head;
        EXPECT_EQ(dw_->Read(kDwStatusAddress), 050400) << c.cylinder << "/" << c.head;
        EXPECT_TRUE(dir_.Read("w.img") == before) << c.cylinder << "/" << c.head;
    }
}

TEST_F(DwControllerTest, FailedHostTransfersReportCrc)
{
    std::string path = NumberedImage(dir_, "w.img");
    dw_->Mount(path);
    // Fills the sector buffer with block 7, so that data left over from it would show as a 7 in
    // the failing read.
    dw_->ReadSector(0, 0, 7);
    // Only 100 blocks remain, while cylinder 10 starts at block 640.
    std::filesystem::resize_file(path, 512 * 100);
    std::vector<uint16_t> words = dw_->ReadSector(10, 0, 0);
    EXPECT_EQ(words[0], 0);  // not the previous sector
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 040000);
    EXPECT_EQ(dw_->Read(kDwStatusAddress), 050400);

    chmod(path.c_str(), 0444);  // taken away after the attach
    // Block 1 still lies inside the shortened file, so the missing write permission is what makes
    // this fail.
    dw_->WriteSector(060, 0, 0, 1, 0);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 040000);

    // A file read-only at the attach drops its writes silently.
    std::string ro = NumberedImage(dir_, "ro.img");
    chmod(ro.c_str(), 0444);
    dw_->Mount(ro);
    EXPECT_TRUE(dw_->IsWriteProtected());
    dw_->WriteSector(060, 0, 0, 1, 0);
    EXPECT_EQ(dw_->Read(kDwErrorAddress), 0);
}

TEST_F(DwControllerTest, InitRestoresAndCancelsPendingCompletions)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    dw_->ReadSector(20, 0, 0);
    dw_->Task(40, 0, 0);
    dw_->Write(kDwStatusAddress, 040);
    ASSERT_TRUE(dw_->events.IsPending(DwEvent::ReadReady));
    dw_->Write(kDwControlAddress, 0110);  // reset, IE
    EXPECT_FALSE(dw_->events.IsPending(DwEvent::ReadReady));
    // The restore is counted from cylinder 40, the target of the cancelled read, not from 20 where
    // the last completed command left the head.
    EXPECT_EQ(dw_->events.DueIn(DwEvent::SeekDone), (40 * 3 + 20) * kMs);
    EXPECT_EQ(dw_->Read(kDwCylinderAddress), 0);
    EXPECT_EQ(dw_->Control(), 0100500);  // busy, IE; done cleared
    dw_->Advance(140 * kMs);
    EXPECT_EQ(dw_->Control(), 0501);
    EXPECT_TRUE(dw_->InterruptPending());
    EXPECT_EQ(dw_->HeadPosition(), 0);
}

TEST_F(DwControllerTest, WithoutMediumTheRegistersStayOffTheBus)
{
    dw_->PowerUp();
    EXPECT_TRUE(dw_->IsBusy());
    EXPECT_FALSE(dw_->bus.tables.IsReadable(kDwBaseAddress));
    // The odd byte of a register must be closed as well as the even one.
    EXPECT_FALSE(dw_->bus.tables.IsWritable(kDwStatusAddress + 1));
    // The control register stays reachable without a medium, so a program can still see busy.
    EXPECT_TRUE(dw_->bus.tables.IsReadable(kDwControlAddress));
    dw_->Write(kDwControlAddress, 010);  // the restore ends, the registers stay away
    dw_->Advance(1000 * kMs);
    EXPECT_TRUE(dw_->IsBusy());
    EXPECT_EQ(dw_->Control() & 0100000, 0100000);

    dw_->Mount(NumberedImage(dir_, "w.img"));
    EXPECT_TRUE(dw_->bus.tables.IsReadable(kDwBaseAddress));
    dw_->ReadSector(100, 0, 0);
    dw_->Write(kDwControlAddress, 010);  // a restore of 320 ms pending at the detach
    dw_->DetachImage(0);
    // The completion of the restore comes after the detach and must neither clear busy nor bring
    // the registers back.
    dw_->Advance(1000 * kMs);
    EXPECT_TRUE(dw_->IsBusy());
    EXPECT_FALSE(dw_->bus.tables.IsReadable(kDwBaseAddress));
}

TEST_F(DwControllerTest, DoneStaysUntilAnotherRegisterIsTouched)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    EXPECT_EQ(dw_->Control() & 1, 1);
    // The second read shows that reading the control register does not clear done itself.
    EXPECT_EQ(dw_->Control() & 1, 1);
    dw_->Read(kDwBaseAddress + 2);  // plain memory
    EXPECT_EQ(dw_->Control() & 1, 1);
    dw_->Read(kDwCylinderAddress);
    EXPECT_EQ(dw_->Control() & 1, 0);
}

TEST_F(DwControllerTest, ByteAccessesAndThePlainWord)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    dw_->Write(kDwBaseAddress + 2, 0123456);
    EXPECT_EQ(dw_->Read(kDwBaseAddress + 2), 0123456);
    // The odd byte never reaches the controller: done stays.
    dw_->memory[kDwCylinderAddress + 1] = 3;
    dw_->BusAccess(BeforeWrite, 1, kDwCylinderAddress + 1);
    dw_->BusAccess(AfterWrite, 1, kDwCylinderAddress + 1);
    EXPECT_EQ(dw_->Control() & 1, 1);
    // The even byte takes the other byte from the image.
    dw_->memory[kDwCylinderAddress] = 5;
    dw_->BusAccess(BeforeWrite, 1, kDwCylinderAddress);
    dw_->BusAccess(AfterWrite, 1, kDwCylinderAddress);
    EXPECT_EQ(dw_->Control() & 1, 0);
    // 01405 is the 3 stored in the odd byte before (3 * 256 = 01400) plus the 5 just written.
    EXPECT_EQ(dw_->Read(kDwCylinderAddress), 01405);
}

TEST_F(DwControllerTest, BlocksForTheBooter)
{
    dw_->Mount(NumberedImage(dir_, "w.img"));
    uint8_t buf[1024];
    // 1024 bytes are asked for, but only one block is left, so the transfer is cut to 512 and the
    // count tells the caller.
    EXPECT_EQ(dw_->ReadBlocks(0, 9791, sizeof buf, buf), 512);  // the last block
    EXPECT_EQ(buf[0], 9791 & 0xFF);
    // Block 9792 is the first past the end, and drive 1 has no image; both give a count of 0.
    EXPECT_EQ(dw_->ReadBlocks(0, 9792, 512, buf), 0);
    EXPECT_EQ(dw_->ReadBlocks(1, 0, 512, buf), 0);
    EXPECT_EQ(dw_->WriteBlocks(0, 9791, 1024, buf), 512);
}

}  // namespace
