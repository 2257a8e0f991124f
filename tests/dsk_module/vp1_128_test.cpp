/*
 * Runs the VP1_128 device on image files in the test configuration's folder and checks its
 * messages, its unit states and the bytes it stores. Images are attached by bare name, which the
 * device resolves against that folder. Tests that store data alter a track buffer directly, in
 * place of the controller, then trigger the write-back by WriteBack, a replacement, a detach or
 * the destructor. The result is judged from the file's bytes or from a second device that loads
 * it.
 */
#include "modules/dsk_module/VP1_128.h"
#include "modules/dsk_module/my_track.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sys/stat.h>

namespace {

class Vp1DeviceTest : public ::testing::Test {
protected:
    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    void Write(const std::string& name, const std::string& data)
    {
        std::ofstream(File(name), std::ios::binary) << data;
    }
    std::string Read(const std::string& name)
    {
        std::ifstream f(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    // Sector 1 of cylinder 0, side 0 rewritten as the program would have written it.
    static void ChangeSectorOne(VP1_128_Class& vp1, int unit, uint8_t fill)
    {
        // The fill covers the whole side, not one sector, so a test may check any of the side's
        // bytes 0 to 5119.
        std::vector<uint8_t> sectors(kMyTrackSideBytes, fill);
        Vp1Drive& d = vp1.Drive(unit);
        LayOutMyTrack(d.Track(0, 0), 0, 0, sectors.data());
        // The buffer is changed without the controller, so the track's flag and the drive's change
        // record are both set by hand, as a controller write leaves them.
        d.Track(0, 0).modified = true;
        d.changes.NoteTransfer(false, 0);
    }

    TestConfig config_;
};

}  // namespace

TEST_F(Vp1DeviceTest, AttachMessages)
{
    VP1_128_Class vp1(&config_, "MY");
    EXPECT_STREQ(vp1.GetFileTypes(), "DSK;TRK|DSK|TRK");
    EXPECT_EQ(vp1.GetUnitCount(), 4);
    // One byte less than the 80 x 2 x 10 x 512 = 819200 bytes of a full image, the closest miss on
    // the short side.
    Write("short.dsk", std::string(819199, '\0'));
    Write("bad.trk", "TYPE[TRK:FD3]\r\n");
    struct Case {
        int unit;
        const char* path;
        bool create, attached;
        std::string message;
    };
    const Case cases[] = {
        {0, "none.dsk", false, false, "MY: DSK image file  [none.dsk] not found !!!\n"},
        {0, "short.dsk", false, false, "MY: Wrong  size of  [short.dsk] - has to be 819'200 bytes !!!\n"},
        {0, "bad.trk", false, false, "MY: Wrong header in [bad.trk] - must be: TYPE[TRK:FD5] !!!\n"},
        {1, "new.dsk", true, true, "MY: MY1 attached to [new.dsk] \n"},
        {2, "new.trk", true, true, "MY: MY2 attached to [new.trk] \n"},
    };
    for (const Case& c : cases) {
        config_.ClearPrinted();
        EXPECT_EQ(vp1.AttachImage(c.unit, c.path, c.create), c.attached) << c.path;
        EXPECT_EQ(config_.GetPrinted(), c.message) << c.path;
        EXPECT_EQ(vp1.GetMediaState(c.unit), c.attached ? 100 : -1) << c.path;
    }
    EXPECT_EQ(Read("short.dsk").size(), 819199u);
}

// Changes waiting for the write-back tick are not lost when the image is replaced, detached or the
// object goes away.
TEST_F(Vp1DeviceTest, WaitingChangesAreWrittenBeforeReplaceDetachAndClose)
{
    for (const char* name : {"a.dsk", "b.dsk", "c.dsk"})
        Write(name, std::string(819200, '\0'));
    {
        VP1_128_Class vp1(&config_, "MY");
        ASSERT_TRUE(vp1.AttachImage(0, "a.dsk", false));
        ChangeSectorOne(vp1, 0, 0x11);
        ASSERT_TRUE(vp1.AttachImage(0, "b.dsk", false));
        ChangeSectorOne(vp1, 0, 0x22);
        vp1.DetachImage(0);
        ASSERT_TRUE(vp1.AttachImage(0, "c.dsk", false));
        ChangeSectorOne(vp1, 0, 0x33);
    }
    EXPECT_EQ(Read("a.dsk")[0], 0x11);
    EXPECT_EQ(Read("b.dsk")[511], 0x22);
    // Byte 5119 is the last of the rewritten side and 5120 the first after it, which has to stay
    // zero.
    EXPECT_EQ(Read("c.dsk")[5119], 0x33);
    EXPECT_EQ(Read("c.dsk")[5120], 0);
}

TEST_F(Vp1DeviceTest, TrackImageKeepsItsLinesAndCylinderEightyIsNotSaved)
{
    VP1_128_Class vp1(&config_, "MY");
    ASSERT_TRUE(vp1.AttachImage(0, "t.trk", true));
    Vp1Drive& d = vp1.Drive(0);
    EXPECT_EQ(d.Track(0, 80).count, 0);
    std::vector<uint8_t> sectors(kMyTrackSideBytes, 0x5A);
    LayOutMyTrack(d.Track(1, 79), 79, 1, sectors.data());
    d.Track(1, 79).count = kMyTrackBytes;
    d.Track(1, 79).modified = true;
    // Cylinder 80 gets a count in memory only: had the write stored it, the reload below would
    // show 5 and not 0.
    d.Track(1, 80).count = 5;
    d.changes.NoteTransfer(false, 0);
    ASSERT_TRUE(vp1.WriteBack(0));
    VP1_128_Class again(&config_, "MY2");
    ASSERT_TRUE(again.AttachImage(0, "t.trk", false));
    EXPECT_EQ(again.Drive(0).Track(1, 79).count, kMyTrackBytes);
    EXPECT_EQ(again.Drive(0).Track(1, 79).values[100 + 512], d.Track(1, 79).values[100 + 512]);
    EXPECT_EQ(again.Drive(0).Track(1, 80).count, 0);
}

// A track image is written back as a new file in its place: the drive still holds that file, and
// a second drive taking it is warned of.
TEST_F(Vp1DeviceTest, ATrackImageWrittenBackIsStillKnownAsInUse)
{
    VP1_128_Class vp1(&config_, "MY");
    ASSERT_TRUE(vp1.AttachImage(0, "t.trk", true));
    struct stat before, after;
    ASSERT_EQ(stat(File("t.trk").c_str(), &before), 0);
    ChangeSectorOne(vp1, 0, 0x11);
    ASSERT_TRUE(vp1.WriteBack(0));
    ASSERT_EQ(stat(File("t.trk").c_str(), &after), 0);
    ASSERT_NE(after.st_ino, before.st_ino);  // the file was replaced
    EXPECT_EQ(config_.GetWarnings(), "");
    // The attach succeeds in spite of the warning, which appears only if drive 0 is known to hold
    // the new inode.
    ASSERT_TRUE(vp1.AttachImage(1, "t.trk", false));
    EXPECT_EQ(config_.GetWarnings(), "MY: MY1: image file [t.trk] is already in use by MY0 of MY !!!\n");
}
