/*
 * Checks the HD drive with its eight units: attaching, remembered images, reads at the end of a
 * file, lost writes and files used twice. Images are made in the folder of config_, which also
 * collects the messages and holds the ini keys. Time is replaced by a manual clock in the one test
 * that depends on it, and ticks happen only when RunTicks is called.
 */
#include "modules/dsk_module/PDP11A16_HD_device.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

class HdDeviceTest : public ::testing::Test {
protected:
    TestConfig config_;
    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    void Write(const std::string& name, size_t bytes)
    {
        // Needed for names such as disks/a.dsk; for a plain name the folder already exists and
        // nothing happens.
        std::filesystem::create_directories(std::filesystem::path(File(name)).parent_path());
        // A fill other than zero lets a read prove that the bytes came from the file.
        std::ofstream(File(name), std::ios::binary) << std::string(bytes, '\x11');
    }
};

TEST_F(HdDeviceTest, AttachMessagesStatesAndKeys)
{
    PDP11A16_HD_deviceClass hd(&config_, "Disk");
    EXPECT_STREQ(hd.GetDeviceName(), "HD");
    EXPECT_EQ(hd.GetUnitCount(), 8);
    EXPECT_STREQ(hd.GetFileTypes(), "DSK");
    EXPECT_EQ(hd.GetMediaState(0), -1);
    // Units are 0 to 7; unit 8 answers like an empty one.
    EXPECT_EQ(hd.GetMediaState(8), -1);
    ASSERT_NE(hd.FindInterface("Abstract_DSK_DeviceInterface"), nullptr);
    EXPECT_EQ(hd.FindInterface("StorageDriveInterface"), nullptr);

    // An empty path fails silently: the warning compared below is only that of missing.dsk.
    EXPECT_FALSE(hd.AttachImage(1, "", false));
    EXPECT_FALSE(hd.AttachImage(1, "missing.dsk", false));
    EXPECT_EQ(config_.GetWarnings(), "Disk: DSK image file  [missing.dsk] not found !!!\n");
    EXPECT_EQ(hd.GetMediaState(1), -1);
    std::filesystem::create_directory(File("folder.dsk"));
    config_.ClearPrinted();
    // Even with permission to create, a folder is neither attached nor replaced.
    EXPECT_FALSE(hd.AttachImage(1, "folder.dsk", true));
    EXPECT_EQ(config_.GetWarnings(), "Disk: DSK image file  [folder.dsk] is a folder !!!\n");

    Write("disks/a.dsk", 10 * 512);
    config_.ClearPrinted();
    // The backslash is taken as a folder separator when the file is opened, but messages and the
    // media list keep the path as it was given.
    EXPECT_TRUE(hd.AttachImage(1, "disks\\a.dsk", false));
    EXPECT_EQ(config_.GetPrinted(), "Disk: HD1 attached to [disks\\a.dsk] \n");
    EXPECT_EQ(hd.GetMediaState(1), 100);
    EXPECT_EQ(hd.GetMediaList()[1].path, "disks\\a.dsk");
    // A key is written only when the last argument is true, as for new.dsk below.
    EXPECT_EQ(config_.ReadValue("Disk.ini", "HD1"), "");  // not remembered

    EXPECT_TRUE(hd.AttachImage(2, "new.dsk", true));
    // A created image has 1600 blocks of 512 bytes; existing ones may be much smaller, like the 10
    // blocks above.
    EXPECT_EQ(std::filesystem::file_size(File("new.dsk")), 819200u);
    EXPECT_NE(config_.ReadValue("Disk.ini", "HD2"), "");
    hd.DetachImage(2);
    EXPECT_EQ(hd.GetMediaState(2), -1);
    EXPECT_EQ(hd.GetMediaList()[2].path, "");
    EXPECT_EQ(config_.ReadValue("Disk.ini", "HD2"), "");
}

TEST_F(HdDeviceTest, ConfiguredImagesAttachAtConstructionAndKeysSurviveDestruction)
{
    Write("boot.dsk", 4 * 512);
    config_.WriteValue("Disk.ini", "HD3", "boot.dsk");
    {
        PDP11A16_HD_deviceClass hd(&config_, "Disk");
        EXPECT_EQ(hd.GetMediaState(3), 100);
        EXPECT_EQ(config_.GetPrinted(), "\nDisk: HD3 attached to [boot.dsk] \n\n");
        uint8_t buf[3 * 512];
        // The file holds blocks 0 to 3, so of the 1536 bytes asked for from block 3 only 512
        // exist, and that is the count returned.
        EXPECT_EQ(hd.ReadBlocks(3, 3, sizeof buf, buf), 512);  // three blocks from the last one
        EXPECT_EQ(buf[0], 0x11);
        // Unit 0 has no image: nothing is read and no error value is returned.
        EXPECT_EQ(hd.ReadBlocks(0, 0, 512, buf), 0);
    }
    // Destruction keeps the key, unlike DetachImage, so the next device built on this
    // configuration attaches the image again.
    EXPECT_EQ(config_.ReadValue("Disk.ini", "HD3"), "boot.dsk");
}

using manual_ticks::gNow;

TEST_F(HdDeviceTest, WriteHandleIsReleasedOnTheTickAfterASecond)
{
    // The clock starts at 1000, so the write below is stamped 1000.
    manual_ticks::Install(1000);
    Write("a.dsk", 4 * 512);
    PDP11A16_HD_deviceClass hd(&config_, "Disk");
    ASSERT_TRUE(hd.AttachImage(0, "a.dsk", false));
    uint8_t block[512] = {1, 2, 3};
    EXPECT_EQ(hd.WriteBlocks(0, 1, 512, block), 512);
    // Writing has switched the image to a read-write handle.
    EXPECT_EQ(hd.Unit(0).image.Mode(), ImageUnit::OpenMode::ReadWrite);
    gNow = 2000;
    config_.RunTicks();
    // Exactly 1000 after the write is still too early.
    EXPECT_EQ(hd.Unit(0).image.Mode(), ImageUnit::OpenMode::ReadWrite);
    gNow = 2150;
    config_.RunTicks();
    // At 2150 the write is 1150 old, and the tick goes back to a read-only handle.
    EXPECT_EQ(hd.Unit(0).image.Mode(), ImageUnit::OpenMode::ReadOnly);
    manual_ticks::Remove();
}

TEST_F(HdDeviceTest, ReadOnlyImagesAreNamedAtAttachAndTheirFirstLostWriteWarnsOnce)
{
    Write("ro.dsk", 4 * 512);
    chmod(File("ro.dsk").c_str(), 0444);
    PDP11A16_HD_deviceClass hd(&config_, "Disk");
    ASSERT_TRUE(hd.AttachImage(0, "ro.dsk", false));
    EXPECT_EQ(config_.GetPrinted(), "Disk: HD0 attached to [ro.dsk] \n"
                                    "Disk: HD0 attached read-only: writes to [ro.dsk] are not stored\n");
    char block[512] = {'x'};
    EXPECT_EQ(hd.WriteBlocks(0, 1, 512, block), 0);
    // Another lost write to the same image; the warning below still appears once.
    EXPECT_EQ(hd.WriteBlocks(0, 2, 512, block), 0);
    EXPECT_EQ(config_.GetWarnings(), "Disk: HD0 is read-only: a write to [ro.dsk] was not stored !!!\n");
}

// One file on two units, of one device or of two, through another name or a link.
TEST_F(HdDeviceTest, AFileAlreadyInUseIsWarnedOf)
{
    Write("a.dsk", 4 * 512);
    // The two names differ, so only a comparison of the files behind them can find the double use.
    ASSERT_EQ(symlink(File("a.dsk").c_str(), File("link.dsk").c_str()), 0);
    PDP11A16_HD_deviceClass hd(&config_, "HD");
    ASSERT_TRUE(hd.AttachImage(0, "a.dsk", false));
    EXPECT_EQ(config_.GetWarnings(), "");
    // Double use is warned of, not refused: the attach succeeds.
    ASSERT_TRUE(hd.AttachImage(1, "link.dsk", false));
    EXPECT_EQ(config_.GetWarnings(), "HD: HD1: image file [link.dsk] is already in use by HD0 of HD !!!\n");
    config_.ClearPrinted();
    {
        // A separate device, so the record of files in use has to be shared between devices.
        PDP11A16_HD_deviceClass other(&config_, "Other");
        ASSERT_TRUE(other.AttachImage(2, File("a.dsk").c_str(), false));
        EXPECT_NE(config_.GetWarnings().find("Other: HD2: image file ["), std::string::npos);
        EXPECT_NE(config_.GetWarnings().find("] is already in use by HD0 of HD !!!\n"), std::string::npos);
    }
    // Detached, the file is free again.
    hd.DetachImage(0);
    // Both units have to let go, since link.dsk is the same file as a.dsk.
    hd.DetachImage(1);
    config_.ClearPrinted();
    ASSERT_TRUE(hd.AttachImage(3, "a.dsk", false));
    // Silence here also shows that the destroyed device gave up its hold on the file.
    EXPECT_EQ(config_.GetWarnings(), "");
}

}  // namespace
