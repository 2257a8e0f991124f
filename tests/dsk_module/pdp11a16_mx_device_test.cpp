/*
 * Checks the MX drive, which keeps whole tracks in memory and writes changes back to a DSK or TRK
 * image later. ChangeTrackZero stands in for a guest write; the change then reaches the file on a
 * tick more than a second later, or earlier when the image is detached, replaced or its device
 * destroyed. Time is a manual clock that the tests move forward before calling RunTicks. Failed
 * write-backs are judged by the warnings in config_ and by what the files contain.
 */
#include "modules/dsk_module/PDP11A16_MX_device.h"
#include "modules/dsk_module/mx_track.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

using manual_ticks::gNow;

class MxDeviceTest : public ::testing::Test {
protected:
    void SetUp() override { manual_ticks::Install(50000); }
    // Runs after the test body, so a device declared there still sees the manual clock when its
    // destructor writes back.
    void TearDown() override { manual_ticks::Remove(); }

    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    void Write(const std::string& name, const std::string& data)
    {
        std::ofstream(File(name), std::ios::binary) << data;
    }
    // Returns the whole file; a file that cannot be opened reads as an empty string.
    std::string Read(const std::string& name)
    {
        std::ifstream f(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Puts new sectors on track 0 side 0 as the program would have written them.
    static void ChangeTrackZero(PDP11A16_MX_deviceClass& mx, int unit, uint8_t fill)
    {
        // One track side of sector data, all of the same byte, so that byte 0 of a DSK image
        // reveals which change arrived.
        std::vector<uint8_t> sectors(kMxTrackSideBytes, fill);
        // A reference into the device, so the edits below act on the drive itself.
        MxDrive& d = mx.Drive(unit);
        LayOutDskTrack(d.tracks[0], 0, 0, sectors.data());
        // The flag marks the track as changed, and the note below records the time from which the
        // write-back delay runs. Without the pair the tests would have no change waiting to be
        // stored.
        d.tracks[0].modified = true;
        d.changes.NoteTransfer(false, gNow);
    }

    TestConfig config_;
};

TEST_F(MxDeviceTest, AttachMessagesForEveryKindOfImage)
{
    PDP11A16_MX_deviceClass mx(&config_, "MX");
    EXPECT_STREQ(mx.GetFileTypes(), "DSK;TRK|DSK|TRK");
    EXPECT_EQ(mx.GetUnitCount(), 4);
    Write("odd.dsk", std::string(1000, '\0'));
    Write("bad.trk", "TYPE[TRK:FD3]\r\n");
    Write("small.dsk", std::string(225280, '\0'));
    struct Case {
        int unit;
        const char* path;
        bool create, attached;
        std::string message;
    };
    // The extension decides between the size check for DSK and the header check for TRK. The
    // failures all use unit 0 and leave it empty; the successes each use a unit of their own.
    const Case cases[] = {
        {0, "none.dsk", false, false, "MX: DSK image file  [none.dsk] not found !!!\n"},
        {0, "none.trk", false, false, "MX: TRK image file  [none.trk] not found !!!\n"},
        {0, "odd.dsk", false, false, "MX: Wrong  size of  [odd.dsk] - has to be 450'560 or 225'280 bytes !!!\n"},
        {0, "bad.trk", false, false, "MX: Wrong header in [bad.trk] - must be: TYPE[TRK:FD5] !!!\n"},
        {1, "small.dsk", false, true, "MX: MX1 attached to [small.dsk] \n"},
        {2, "new.trk", true, true, "MX: MX2 attached to [new.trk] \n"},
        {3, "new.dsk", true, true, "MX: MX3 attached to [new.dsk] \n"},
    };
    for (const Case& c : cases) {
        config_.ClearPrinted();
        EXPECT_EQ(mx.AttachImage(c.unit, c.path, c.create), c.attached) << c.path;
        EXPECT_EQ(config_.GetPrinted(), c.message) << c.path;
        EXPECT_EQ(mx.GetMediaState(c.unit), c.attached ? 100 : -1) << c.path;
    }
    // 80 tracks * 2 sides * 2816 bytes; small.dsk is exactly half of that.
    EXPECT_EQ(std::filesystem::file_size(File("new.dsk")), 450560u);
    // A new track image is the empty template: a 15-byte header and 160 lines of 13 bytes.
    EXPECT_EQ(Read("new.trk").size(), 2095u);
    EXPECT_NE(config_.ReadValue("MX.ini", "MX2"), "");
}

TEST_F(MxDeviceTest, ChangesAreWrittenBackBeforeDetachAndReplace)
{
    // Different fills show which file a byte came from.
    Write("a.dsk", std::string(450560, '\x55'));
    Write("b.dsk", std::string(450560, '\x66'));
    PDP11A16_MX_deviceClass mx(&config_, "MX");
    ASSERT_TRUE(mx.AttachImage(0, "a.dsk", false));
    ChangeTrackZero(mx, 0, 0x01);
    ASSERT_TRUE(mx.AttachImage(0, "b.dsk", false));  // replaced: a.dsk gets its change first
    EXPECT_EQ(Read("a.dsk")[0], 0x01);
    // Byte 2816 is the first one after track 0 side 0, and it keeps its old content.
    EXPECT_EQ(Read("a.dsk")[2816], 0x55);
    ChangeTrackZero(mx, 0, 0x02);
    mx.DetachImage(0);
    EXPECT_EQ(Read("b.dsk")[0], 0x02);
    EXPECT_EQ(config_.GetWarnings(), "");
}

TEST_F(MxDeviceTest, WriteBackOnTheTickAndAtDestruction)
{
    Write("a.dsk", std::string(450560, '\x55'));
    // An empty file is accepted as a track image and filled with the template when attached.
    Write("t.trk", "");
    {
        PDP11A16_MX_deviceClass mx(&config_, "MX");
        ASSERT_TRUE(mx.AttachImage(0, "a.dsk", false));
        ASSERT_TRUE(mx.AttachImage(1, "t.trk", false));
        ChangeTrackZero(mx, 0, 0x07);
        // Exactly 1000 after the change is not enough; the tick at 1001 writes.
        gNow += 1000;
        config_.RunTicks();
        EXPECT_EQ(Read("a.dsk")[0], 0x55);  // not yet a second
        gNow += 1;
        config_.RunTicks();
        EXPECT_EQ(Read("a.dsk")[0], 0x07);
        EXPECT_FALSE(mx.Drive(0).changes.AreWaiting());

        // Both changes are still waiting when the block ends, and no tick follows, so only the
        // destructor can store them.
        ChangeTrackZero(mx, 1, 0x09);
        ChangeTrackZero(mx, 0, 0x08);
    }
    EXPECT_EQ(Read("a.dsk")[0], 0x08);
    // Skips the 15 header bytes. The 2816 data bytes have become 2868 bytes of track, counted in
    // bytes although the values are held as words.
    EXPECT_EQ(Read("t.trk").substr(15, 33), "[00:0][3125:2868] 00 00 00 00 00 ");
}

// A track image is written back as a new file in its place: the drive still holds that file, and
// a second drive taking it is warned of.
TEST_F(MxDeviceTest, ATrackImageWrittenBackIsStillKnownAsInUse)
{
    PDP11A16_MX_deviceClass mx(&config_, "MX");
    ASSERT_TRUE(mx.AttachImage(0, "t.trk", true));
    struct stat before, after;
    ASSERT_EQ(stat(File("t.trk").c_str(), &before), 0);
    ChangeTrackZero(mx, 0, 0x07);
    gNow += 1500;
    config_.RunTicks();
    ASSERT_FALSE(mx.Drive(0).changes.AreWaiting());
    ASSERT_EQ(stat(File("t.trk").c_str(), &after), 0);
    // A new inode is the point of the test: if the drive went on remembering the old one, the
    // second attach below would find no match and give no warning.
    ASSERT_NE(after.st_ino, before.st_ino);  // the file was replaced
    EXPECT_EQ(config_.GetWarnings(), "");
    ASSERT_TRUE(mx.AttachImage(1, "t.trk", false));
    EXPECT_EQ(config_.GetWarnings(), "MX: MX1: image file [t.trk] is already in use by MX0 of MX !!!\n");
}

TEST_F(MxDeviceTest, FailedWriteBackWarnsOnceAndKeepsTheChanges)
{
    Write("a.dsk", std::string(450560, '\x55'));
    PDP11A16_MX_deviceClass mx(&config_, "MX");
    ASSERT_TRUE(mx.AttachImage(0, "a.dsk", false));
    ChangeTrackZero(mx, 0, 0x03);
    // Taken away after the attach, so the failure is met only at write-back.
    chmod(File("a.dsk").c_str(), 0444);
    // Each round is past the delay, so the write-back is due three times, while each of the two
    // warnings appears once.
    for (int i = 0; i < 3; ++i) {
        gNow += 1500;
        config_.RunTicks();
    }
    EXPECT_TRUE(mx.Drive(0).changes.AreWaiting());
    // The first message shows the path as attached, the second the full path.
    EXPECT_EQ(config_.GetWarnings(), "MX: MX0 is read-only: a write to [a.dsk] was not stored !!!\n"
                                     "MX: MX0 changes could not be written to [" +
                                         File("a.dsk") + "] !!!\n");
    // Once the file is writable again, the kept change is stored on the next due tick without a
    // new guest write.
    chmod(File("a.dsk").c_str(), 0644);
    gNow += 1500;
    config_.RunTicks();
    EXPECT_FALSE(mx.Drive(0).changes.AreWaiting());
    EXPECT_EQ(Read("a.dsk")[0], 0x03);
}

// A guest that ignores the write protection writes into memory only, and a file cut short under
// the program is not written back as a short file: each is said once.
TEST_F(MxDeviceTest, ChangesThatCannotBeStoredAreWarnedOfOnce)
{
    Write("ro.dsk", std::string(450560, '\x55'));
    chmod(File("ro.dsk").c_str(), 0444);
    Write("cut.dsk", std::string(450560, '\x55'));
    PDP11A16_MX_deviceClass mx(&config_, "MX");
    ASSERT_TRUE(mx.AttachImage(0, "ro.dsk", false));
    EXPECT_NE(config_.GetPrinted().find("MX: MX0 attached read-only: writes to ["), std::string::npos);
    ASSERT_TRUE(mx.AttachImage(1, "cut.dsk", false));
    truncate(File("cut.dsk").c_str(), 0);
    // New changes in every round, so the single warnings are not merely due to nothing being left
    // to store.
    for (int i = 0; i < 3; ++i) {
        ChangeTrackZero(mx, 0, 0x01);
        ChangeTrackZero(mx, 1, 0x02);
        gNow += 1500;
        config_.RunTicks();
    }
    std::string warnings = config_.GetWarnings();
    // Counts how often a text occurs; the search resumes one character after each hit.
    auto count = [&warnings](const std::string& text) {
        size_t n = 0;
        for (size_t at = warnings.find(text); at != std::string::npos; at = warnings.find(text, at + 1))
            ++n;
        return n;
    };
    EXPECT_EQ(count("MX: MX0 is read-only: a write to ["), 1u) << warnings;
    EXPECT_EQ(count("MX: MX1: ["), 1u) << warnings;
    // Counted over both drives: only the shortened file may cause it.
    EXPECT_EQ(count("] changed its size under the program - writes are not stored !!!\n"), 1u) << warnings;
    // A write-back would have left a file of at least one track side.
    EXPECT_EQ(std::filesystem::file_size(File("cut.dsk")), 0u);
}

}  // namespace
