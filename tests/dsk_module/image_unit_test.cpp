/*
 * Checks how image paths are resolved, how zero-filled image files are created and how an
 * ImageUnit reads and writes one file. A unit opens its file read-only, turns read-write with a
 * write and falls back to read-only on release, and the tests follow Mode() through that cycle.
 * Time comes from gNow, which the fixture installs at 5000, so idle times are exact. Written data
 * is checked both through the unit and by reading the file again by its path.
 */
#include "modules/dsk_module/image_unit.h"
#include "support/manual_ticks.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <vector>

#include <unistd.h>

#include <fstream>

#include <sys/stat.h>

namespace {

using manual_ticks::gNow;

class ImageUnitTest : public ::testing::Test {
protected:
    void SetUp() override { manual_ticks::Install(5000); }
    void TearDown() override { manual_ticks::Remove(); }

    TempFolder dir_;
};

struct PathCase {
    std::string given;
    bool insideFolder;  // the expected full path is folder + expectedRest
    std::string expectedFull;
    std::string expectedShown;
};

TEST(ImagePathTest, RelativeAndFullPaths)
{
    // The folder ends in a slash because the expected full path is plain concatenation: folder
    // plus "a.dsk" gives "/cfg/machines/a.dsk".
    const std::string folder = "/cfg/machines/";
    // Backslashes become slashes in the full path, while the shown form keeps them. A full path
    // under the folder is shown without the folder part, whatever its letter case:
    // "/CFG/Machines/c.dsk" shows as "c.dsk" but keeps its own case in full. A drive letter or a
    // doubled backslash keeps a path from being put under the folder.
    const PathCase cases[] = {
        {"disks\\a.dsk", true, "disks/a.dsk", "disks\\a.dsk"},
        {"a.dsk", true, "a.dsk", "a.dsk"},
        {"/cfg/machines/sys/b.dsk", false, "/cfg/machines/sys/b.dsk", "sys/b.dsk"},
        {"/CFG/Machines/c.dsk", false, "/CFG/Machines/c.dsk", "c.dsk"},
        {"/elsewhere/d.dsk", false, "/elsewhere/d.dsk", "/elsewhere/d.dsk"},
        {"C:\\img\\e.dsk", false, "C:/img/e.dsk", "C:\\img\\e.dsk"},
        {"x\\\\y.dsk", false, "x//y.dsk", "x\\\\y.dsk"},
    };
    for (const PathCase& c : cases) {
        ImagePath p = ResolveImagePath(folder, c.given);
        EXPECT_EQ(p.full, c.insideFolder ? folder + c.expectedFull : c.expectedFull) << c.given;
        EXPECT_EQ(p.shown, c.expectedShown) << c.given;
    }
}

TEST_F(ImageUnitTest, CreateMakesZeroFilledFileAndNeverTouchesAnExistingOne)
{
    std::string path = dir_.File("new.dsk");
    ASSERT_EQ(CreateZeroFilledImage(path, 512512), ImageCreateResult::Created);
    std::string data = dir_.Read("new.dsk");
    ASSERT_EQ(data.size(), 512512u);
    EXPECT_EQ(data.find_first_not_of('\0'), std::string::npos);

    std::string kept = dir_.Write("old.dsk", "precious");
    EXPECT_EQ(CreateZeroFilledImage(kept, 512512), ImageCreateResult::AlreadyExists);
    EXPECT_EQ(dir_.Read("old.dsk"), "precious");
    // The parent folders do not exist and are not made on the way, which counts as Failed and not
    // as AlreadyExists.
    EXPECT_EQ(CreateZeroFilledImage(dir_.File("no/such/folder.dsk"), 10), ImageCreateResult::Failed);
}

TEST_F(ImageUnitTest, OpensReadOnlyWritesAfterReopenAndReleasesWhenIdle)
{
    std::string path = dir_.Write("a.dsk", std::string(1024, 'x'));
    ImageUnit unit;
    EXPECT_FALSE(unit.Open(dir_.File("missing.dsk")));
    EXPECT_FALSE(unit.IsOpen());
    ASSERT_TRUE(unit.Open(path));
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadOnly);
    EXPECT_EQ(unit.FileLength(), 1024u);

    // The write itself brings about the change to read-write; the caller does not ask for it. It
    // also stamps the current tick, from which the idle time is counted.
    ASSERT_TRUE(unit.Write(10, "abc", 3));
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadWrite);
    EXPECT_EQ(unit.LastWriteTick(), 5000u);
    char buf[4] = {};
    EXPECT_EQ(unit.Read(10, buf, 3), 3u);
    EXPECT_STREQ(buf, "abc");

    gNow = 6000;  // exactly 1000 ms: not yet idle
    unit.ReleaseIfIdle(gNow);
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadWrite);
    // 6001 - 5000 = 1001 ms, the first tick that counts as idle. The unit stays open, but
    // read-only.
    gNow = 6001;
    unit.ReleaseIfIdle(gNow);
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadOnly);
    // Five bytes from offset 9 show the three written at 10 to 12 and one untouched neighbour on
    // each side.
    EXPECT_EQ(dir_.Read("a.dsk").substr(9, 5), "xabcx");

    ASSERT_TRUE(unit.Write(0, "z", 1));
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadWrite);
    // Closed while still read-write, with no idle release in between: the written byte must reach
    // the file all the same.
    unit.Close();
    EXPECT_FALSE(unit.IsOpen());
    EXPECT_EQ(dir_.Read("a.dsk")[0], 'z');
}

TEST_F(ImageUnitTest, ReadStopsAtTheEndOfTheFile)
{
    std::string path = dir_.Write("short.dsk", "0123456789");
    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    char buf[16];
    // Ten bytes less offset 6 leave 4, so the count is cut to what the file holds. An offset past
    // the end gives 0 bytes.
    EXPECT_EQ(unit.Read(6, buf, sizeof buf), 4u);
    EXPECT_EQ(unit.Read(100, buf, sizeof buf), 0u);
}

TEST_F(ImageUnitTest, FileWithoutWritePermissionIsProtectedAndNeverWritten)
{
    std::string path = dir_.Write("ro.dsk", "original");
    EXPECT_FALSE(IsImageFileWriteProtected(path));
    chmod(path.c_str(), 0444);
    EXPECT_TRUE(IsImageFileWriteProtected(path));
    EXPECT_FALSE(IsImageFileWriteProtected(dir_.File("missing.dsk")));

    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    // A refused write leaves the read-only handle in place, so the reads below still work.
    EXPECT_FALSE(unit.Write(0, "CHANGED!", 8));
    EXPECT_EQ(unit.Mode(), ImageUnit::OpenMode::ReadOnly);
    char buf[9] = {};
    EXPECT_EQ(unit.Read(0, buf, 8), 8u);
    EXPECT_STREQ(buf, "original");
    EXPECT_EQ(dir_.Read("ro.dsk"), "original");
}

TEST_F(ImageUnitTest, FailedReopenLeavesNoHandle)
{
    std::string path = dir_.Write("gone.dsk", "data");
    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    // The open read handle would outlive the removal on a POSIX system, but the write has to open
    // the path again and finds nothing there. The unit then counts as closed, and later reads and
    // writes fail quietly with 0 and false.
    std::remove(path.c_str());
    EXPECT_FALSE(unit.Write(0, "x", 1));
    EXPECT_FALSE(unit.IsOpen());
    char c;
    EXPECT_EQ(unit.Read(0, &c, 1), 0u);
    EXPECT_FALSE(unit.Write(0, "x", 1));
}

TEST_F(ImageUnitTest, OffsetsBeyondFourGigabytes)
{
    std::string path = dir_.Write("big.dsk", "");
    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    // 5 GiB needs more than 32 bits; cut to 32 bits it would become 1 GiB, and the length check
    // below would fail. The bytes skipped before the offset read as zeros.
    const uint64_t offset = 5ull << 30;
    ASSERT_TRUE(unit.Write(offset, "far", 3));
    EXPECT_EQ(unit.FileLength(), offset + 3);
    char buf[4] = {};
    EXPECT_EQ(unit.Read(offset, buf, 3), 3u);
    EXPECT_STREQ(buf, "far");
    EXPECT_EQ(unit.Read(0, buf, 1), 1u);
    EXPECT_EQ(buf[0], '\0');
}

// A write that would leave a file of a size no attach takes is not made: the file was cut
// short, removed or replaced under the program, or cannot be written. Each kind is told once.
TEST_F(ImageUnitTest, WritesToAFileChangedUnderTheProgramAreNotStoredAndToldOnce)
{
    // The change callbacks capture nothing, which lets the lambdas convert to plain function
    // pointers. lengthAfter is the size found under the path after the refused writes, with 0
    // standing for no file.
    struct Case {
        const char* what;
        void (*change)(const std::string& path);
        ImageFault fault;
        size_t lengthAfter;
    } cases[] = {
        {"cut short", [](const std::string& p) { truncate(p.c_str(), 2048); }, ImageFault::SizeChanged, 2048},
        {"grown", [](const std::string& p) { truncate(p.c_str(), 8192); }, ImageFault::SizeChanged, 8192},
        {"removed", [](const std::string& p) { unlink(p.c_str()); }, ImageFault::Removed, 0},
        {"replaced",
         [](const std::string& p) {
             // The new file has the same 4096 bytes as the old one, so its length alone does not
             // give the swap away. The stream is a temporary, closed at the end of its statement,
             // so the content is complete before the rename.
             std::string other = p + ".new";
             std::ofstream(other, std::ios::binary) << std::string(4096, 'n');
             rename(other.c_str(), p.c_str());
         },
         ImageFault::Removed, 4096},
        {"made read-only", [](const std::string& p) { chmod(p.c_str(), 0444); }, ImageFault::ReadOnly, 4096},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string path = dir_.Write("a.dsk", std::string(4096, 'a'));
        ImageUnit unit;
        ASSERT_TRUE(unit.Open(path));
        std::vector<ImageFault> told;
        unit.SetFaultReport([&told](ImageFault f) { told.push_back(f); });
        const char data[512] = {'w'};
        // The unit's own writes, growing the file too, are what it knows.
        ASSERT_TRUE(unit.Write(4096, data, sizeof data));
        ASSERT_TRUE(unit.Write(0, data, sizeof data));
        // The growing write left 4096 + 512 = 4608 bytes. Cutting the file back and opening it
        // again makes 4096 the length the unit starts from, so that only the change below is
        // foreign to it.
        unit.ReleaseWriteHandle();
        truncate(path.c_str(), 4096);
        ASSERT_TRUE(unit.Open(path));
        unit.SetFaultReport([&told](ImageFault f) { told.push_back(f); });
        c.change(path);
        // 3584 + 512 = 4096, so this write ends exactly at the known end and would not grow the
        // file. Both it and the one at 0 are refused, yet the report holds a single fault.
        EXPECT_FALSE(unit.Write(3584, data, sizeof data));
        EXPECT_FALSE(unit.Write(0, data, sizeof data));
        EXPECT_EQ(told, std::vector<ImageFault>{c.fault});
        struct stat st {};
        EXPECT_EQ(stat(path.c_str(), &st) == 0 ? size_t(st.st_size) : 0u, c.lengthAfter);
        unit.Close();
        // The permission is given back and the file removed so that the next case can create
        // "a.dsk" afresh. For the removed file both calls fail, which does no harm.
        chmod(path.c_str(), 0644);
        unlink(path.c_str());
    }
}

}  // namespace
