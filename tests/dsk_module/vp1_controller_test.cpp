#include "event_bench.h"
#include "modules/dsk_module/my_track.h"
#include "modules/dsk_module/vp1_controller.h"
#include "support/fake_bus.h"
#include "support/manual_ticks.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr uint64_t kUs = 1000;
constexpr uint64_t kMs = 1000000;
constexpr uint16_t kMotorDrive0 = 021;
constexpr uint16_t kMarkerSearch = 0400;
constexpr uint16_t kWriteMarker = 01000;
constexpr uint16_t kTransferRequest = 0200;
constexpr uint16_t kCrcBit = 040000;
constexpr uint16_t kIndexBit = 0100000;

class BenchVp1 : public Vp1Controller {
public:
    FakeBus bus;
    uint8_t* memory = bus.tables.Memory();
    EventBench<Vp1Event> events;

    BenchVp1()
    {
        bus.MapRam(0, 0160000, true);
        bus.Install(*this);
    }

    uint16_t Peek(uint32_t a) const { return static_cast<uint16_t>(memory[a] | memory[a + 1] << 8); }
    uint16_t Read(uint32_t a)
    {
        BusAccess(BeforeRead, 2, a);
        uint16_t v = Peek(a);
        BusAccess(AfterRead, 2, a);
        return v;
    }
    void Write(uint32_t a, uint16_t v)
    {
        BusAccess(BeforeWrite, 2, a);
        memory[a] = static_cast<uint8_t>(v);
        memory[a + 1] = static_cast<uint8_t>(v >> 8);
        BusAccess(AfterWrite, 2, a);
    }
    uint16_t Status() { return Read(kVp1CsrAddress); }
    void Advance(uint64_t ns)
    {
        events.Advance(ns, [this](Vp1Event e) { OnEvent(e); });
    }
    // Motor on with drive 0 selected, until it is ready.
    void SpinUp(uint16_t extra = 0)
    {
        Write(kVp1CsrAddress, uint16_t(kMotorDrive0 | extra));
        Advance(540 * kMs);
        ASSERT_TRUE(Status() & 2);
    }
    // Waits for the index pulse, then holds the marker search for 20 us: the hunt starts at the
    // beginning of the track.
    void HuntFromIndex(uint16_t csr = kMotorDrive0)
    {
        AwaitIndex();
        Write(kVp1CsrAddress, uint16_t(csr | kMarkerSearch));
        Advance(20 * kUs);
        Write(kVp1CsrAddress, csr);
    }
    // Waits (16 us polls) for the start of an index pulse: the head is at the start of the track.
    void AwaitIndex()
    {
        for (int i = 0; i < 20000 && (Status() & kIndexBit); ++i)
            Advance(16 * kUs);
        for (int i = 0; i < 20000 && !(Status() & kIndexBit); ++i)
            Advance(16 * kUs);
        ASSERT_TRUE(Status() & kIndexBit);
    }
    // Waits (16 us polls) for the transfer request.
    bool AwaitRequest()
    {
        for (int i = 0; i < 2000; ++i) {
            if (Status() & kTransferRequest)
                return true;
            Advance(16 * kUs);
        }
        return false;
    }
    std::vector<uint16_t> ReadWords(size_t n)
    {
        std::vector<uint16_t> words;
        while (words.size() < n && AwaitRequest())
            words.push_back(Read(kVp1DataAddress));
        return words;
    }
    uint64_t Now() override { return events.now; }

protected:
    void ScheduleControllerEvent(Vp1Event e, uint32_t delay, bool periodic) override
    {
        events.Schedule(e, delay, periodic);
    }
    void CancelControllerEvent(Vp1Event e) override { events.Cancel(e); }
};

// A sector image whose every byte holds the low byte of its sector's number.
std::string NumberedDisk()
{
    std::string image(kVp1ImageBytes, '\0');
    for (size_t i = 0; i < image.size(); ++i)
        image[i] = char(i / 512);
    return image;
}

using manual_ticks::gNow;

// The host's tick count is gNow.
class Vp1WriteBackTest : public ::testing::Test {
protected:
    void SetUp() override { manual_ticks::Install(20000); }
    void TearDown() override { manual_ticks::Remove(); }
};

// The position of a byte sequence on the track (-1 when absent).
int Find(const TrackBuffer& t, const std::vector<uint16_t>& bytes)
{
    auto at = std::search(t.values.begin(), t.values.end(), bytes.begin(), bytes.end());
    return at == t.values.end() ? -1 : int(at - t.values.begin());
}

}  // namespace

TEST(Vp1Controller, HuntOnABuiltTrackDeliversSectorOnesIdFieldThenCrcOk)
{
    TempFolder folder;
    BenchVp1 c;
    ASSERT_EQ(c.AttachImage(0, folder.Write("a.dsk", NumberedDisk()), false), ImageAttachResult::Attached);
    c.SpinUp();
    c.HuntFromIndex();
    EXPECT_EQ(c.ReadWords(4), (std::vector<uint16_t>{0xA1A1, 0xA1FE, 0x0000, 0x0102}));
    // The CRC word, left unread: one byte time later the CRC register is 0 and bit 14 shows it.
    ASSERT_TRUE(c.AwaitRequest());
    EXPECT_EQ(c.Peek(kVp1DataAddress), 0xCA6F);
    EXPECT_FALSE(c.Status() & kCrcBit);
    c.Advance(32 * kUs);
    EXPECT_TRUE(c.Status() & kCrcBit);
}

TEST(Vp1Controller, WordsAreWrittenLowByteFirstAndReadHighByteFirst)
{
    TempFolder folder;
    BenchVp1 c;
    ASSERT_EQ(c.AttachImage(0, folder.Write("a.dsk", NumberedDisk()), false), ImageAttachResult::Attached);
    c.SpinUp(kWriteMarker);
    c.AwaitIndex();
    c.Advance(320 * kUs);  // ten bytes into the gap before sector 1
    for (uint16_t w : {0xA1A1, 0xA1A1, 0x1234}) {
        c.Write(kVp1DataAddress, w);
        ASSERT_TRUE(c.AwaitRequest());
    }
    c.Read(kVp1DataAddress);  // back to read mode before the CRC ends
    const TrackBuffer& t = c.Drive(0).Track(0, 0);
    const int at = Find(t, {0xA1, 0xA1, 0xA1, 0xA1, 0x34, 0x12});
    ASSERT_GE(at, 0);
    EXPECT_TRUE(t.marks[at] && t.marks[at + 3]);
    EXPECT_FALSE(t.marks[at + 4]);

    c.HuntFromIndex(kMotorDrive0);
    // The first marked A1 after the index is the written one, before sector 1's.
    ASSERT_LT(at, 48);
    EXPECT_EQ(c.ReadWords(3), (std::vector<uint16_t>{0xA1A1, 0xA1A1, 0x3412}));
}

TEST(Vp1Controller, UnderrunWritesTheCrcHighFirstThenZeros)
{
    TempFolder folder;
    BenchVp1 c;
    ASSERT_EQ(c.AttachImage(0, folder.Write("a.dsk", NumberedDisk()), false), ImageAttachResult::Attached);
    c.SpinUp(kWriteMarker);
    c.Write(kVp1DataAddress, 0xA100);  // 00, then the first A1: the CRC starts
    ASSERT_TRUE(c.AwaitRequest());
    c.Write(kVp1DataAddress, 0xA1A1);
    ASSERT_TRUE(c.AwaitRequest());
    // The program supplies nothing more: the CRC of A1 A1 A1 goes out, bit 14 set meanwhile.
    bool crcShown = false;
    for (int i = 0; i < 8; ++i) {
        c.Advance(16 * kUs);
        crcShown = crcShown || (c.Status() & kCrcBit);
    }
    EXPECT_TRUE(crcShown);
    c.Advance(200 * kUs);
    EXPECT_FALSE(c.Status() & kCrcBit);
    const TrackBuffer& t = c.Drive(0).Track(0, 0);
    const int at = Find(t, {0x00, 0xA1, 0xA1, 0xA1, 0xCD, 0xB4, 0, 0, 0, 0, 0, 0});
    ASSERT_GE(at, 0);
    EXPECT_TRUE(t.marks[at + 1] && t.marks[at + 2] && t.marks[at + 3]);
    EXPECT_FALSE(t.marks[at] || t.marks[at + 4]);
    EXPECT_TRUE(t.modified);
    EXPECT_TRUE(c.Drive(0).changes.AreWaiting());
}

TEST(Vp1Controller, SectorNumbersOutsideOneToTenAreSavedIntoSlotTenAndTheTrackEndReadsAsZeros)
{
    std::vector<uint8_t> side(kMyTrackSideBytes);
    for (size_t i = 0; i < side.size(); ++i)
        side[i] = uint8_t(0x10 + i / 512);
    TrackBuffer t = MakeEmptyTracks(TrkForm::MY)[0];
    LayOutMyTrack(t, 3, 1, side.data());
    // Sector 1's ID says 0, sector 10's says 1.
    t.values[48 + 4 + 2] = 0;
    t.values[9 * 610 + 48 + 4 + 2] = 1;
    std::vector<uint8_t> out(kMyTrackSideBytes);
    ExtractMyTrack(t, out.data());
    EXPECT_EQ(out[9 * 512], 0x10);
    EXPECT_EQ(out[9 * 512 + 511], 0x10);
    EXPECT_EQ(out[0], 0x19);
    EXPECT_EQ(out[4 * 512], 0x14);

    // A data field that starts 100 bytes before the end of the track.
    TrackBuffer end = MakeEmptyTracks(TrkForm::MY)[0];
    const uint16_t id[] = {0xA1, 0xA1, 0xA1, 0xFE, 0, 0, 3, 2};
    const uint16_t data[] = {0xA1, 0xA1, 0xA1, 0xFB};
    std::copy(std::begin(id), std::end(id), end.values.begin() + 6000);
    std::copy(std::begin(data), std::end(data), end.values.begin() + 6146);
    std::fill(end.values.begin() + 6150, end.values.end(), 0x55);
    ExtractMyTrack(end, out.data());
    EXPECT_EQ(out[2 * 512 + 99], 0x55);
    EXPECT_EQ(out[2 * 512 + 100], 0);
    EXPECT_EQ(out[2 * 512 + 511], 0);

    // An ID mark in the last bytes of the track: its sector byte lies past the end.
    TrackBuffer tail = MakeEmptyTracks(TrkForm::MY)[0];
    std::fill(tail.values.begin(), tail.values.end(), 0x55);
    std::copy(std::begin(id), std::begin(id) + 4, tail.values.end() - 4);
    ExtractMyTrack(tail, out.data());
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t b) { return b == 0; }));
}

TEST(Vp1Controller, WrittenTracksGoBackIntoTheDskAndCylinderEightyIsEmpty)
{
    TempFolder folder;
    BenchVp1 c;
    const std::string path = folder.Write("a.dsk", NumberedDisk());
    ASSERT_EQ(c.AttachImage(0, path, false), ImageAttachResult::Attached);
    EXPECT_EQ(c.Drive(0).Track(0, 80).count, 0);
    EXPECT_EQ(c.Drive(0).Track(1, 80).count, 0);
    EXPECT_EQ(c.Drive(0).Track(1, 79).count, kMyTrackBytes);
    c.SpinUp();
    // Sector 3's data field on cylinder 0, side 0 rewritten in the track buffer.
    TrackBuffer& t = c.Drive(0).Track(0, 0);
    const int data = 2 * 610 + 36 + 12 + 4 + 4 + 2 + 22 + 12 + 4;
    for (int i = 0; i < 512; ++i)
        t.values[data + i] = 0xEE;
    t.modified = true;
    c.Drive(0).changes.NoteTransfer(false, 0);
    ASSERT_TRUE(c.WriteBack(0));
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(image.size(), kVp1ImageBytes);
    EXPECT_EQ(uint8_t(image[2 * 512]), 0xEE);
    EXPECT_EQ(uint8_t(image[3 * 512 - 1]), 0xEE);
    EXPECT_EQ(uint8_t(image[1 * 512]), 1);
    EXPECT_EQ(uint8_t(image[3 * 512]), 3);
}

TEST_F(Vp1WriteBackTest, AMachineThatKeepsWritingHasItsChangesWrittenBackWithinAFewSeconds)
{
    TempFolder folder;
    BenchVp1 c;
    const std::string path = folder.Write("a.dsk", NumberedDisk());
    ASSERT_EQ(c.AttachImage(0, path, false), ImageAttachResult::Attached);
    c.SpinUp();
    // Two words into sector 1's data field twice a second: never a second without a write.
    const uint32_t start = gNow;
    while (!c.IsWriteBackDue(0, gNow) && gNow - start < 10000) {
        c.AwaitIndex();
        c.Advance(100 * 32 * kUs);
        for (int i = 0; i < 2; ++i) {
            c.Write(kVp1DataAddress, 0x5555);
            ASSERT_TRUE(c.AwaitRequest());
        }
        c.Read(kVp1DataAddress);  // back to read mode: the write ends
        gNow += 500;
    }
    EXPECT_LE(gNow - start, 3500u);
    ASSERT_TRUE(c.WriteBack(0));
    std::ifstream in(path, std::ios::binary);
    std::string image((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_GE(std::count(image.begin(), image.begin() + 512, char(0x55)), 4);

    // A write that runs is never cut into: its track goes to the file whole.
    c.Write(kVp1DataAddress, 0x5555);
    c.Advance(20 * 32 * kUs);
    EXPECT_FALSE(c.IsWriteBackDue(0, gNow + 10000));
    c.Read(kVp1DataAddress);
    EXPECT_FALSE(c.IsWriteBackDue(0, gNow + 1000));
    EXPECT_TRUE(c.IsWriteBackDue(0, gNow + 1001));
}

TEST(Vp1Controller, AnImageOfAnotherSizeIsRefused)
{
    TempFolder folder;
    BenchVp1 c;
    EXPECT_EQ(c.AttachImage(0, folder.Write("short.dsk", std::string(819199, '\0')), false),
              ImageAttachResult::WrongSize);
    EXPECT_FALSE(c.Drive(0).loaded);
    EXPECT_EQ(c.AttachImage(1, folder.File("new.dsk"), true), ImageAttachResult::Attached);
    std::ifstream in(folder.File("new.dsk"), std::ios::binary | std::ios::ate);
    EXPECT_EQ(uint64_t(in.tellg()), kVp1ImageBytes);
}
