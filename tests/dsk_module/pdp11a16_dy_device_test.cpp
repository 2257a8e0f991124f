/*
 * Checks how the DY floppy drive chooses a mode from the size of an image, and what it reports
 * about its units. One test attaches a rewritten file to unit 0 again and again; the other lets
 * the constructor attach an image named in the configuration. Results are read from the device and
 * from the text gathered in config_.
 */
#include "modules/dsk_module/PDP11A16_DY_device.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sys/stat.h>

namespace {

class DyDeviceTest : public ::testing::Test {
protected:
    TestConfig config_;
    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    void Write(const std::string& name, size_t bytes)
    {
        std::ofstream(File(name), std::ios::binary) << std::string(bytes, '\0');
    }
};

TEST_F(DyDeviceTest, EverySizeRuleWithItsMessage)
{
    PDP11A16_DY_deviceClass dy(&config_, "Floppy");
    struct Case {
        size_t bytes;
        bool attached;
        std::string message;
    };
    // 512'512 is a plain DY image, twice the 256'256 bytes of DX. The exact sizes 256'256 and
    // 256'000 give DX-IMG, other tested sizes below 256'256 give DX-DSK, and those between 256'256
    // and 512'512 give DY-DSK. One byte over the top is refused.
    const Case cases[] = {
        {512512, true, "Floppy: DY0 attached to [img.dsk] \n"},
        {256256, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DX-IMG\n"},
        {256000, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DX-IMG\n"},
        {252928, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DX-DSK\n"},
        {300000, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DY-DSK\n"},
        {512513, false, "Floppy: Wrong  size of  [img.dsk] - has to be 512'512 bytes or less !!!\n"},
        // The edges of the ranges.
        {256255, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DX-DSK\n"},
        {256257, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DY-DSK\n"},
        {512511, true, "Floppy: DY0 attached to [img.dsk] :  Mode: DY-DSK\n"},
    };
    for (const Case& c : cases) {
        Write("img.dsk", c.bytes);
        // Empties the warnings too: the case after the refused 512'513 bytes expects none.
        config_.ClearPrinted();
        EXPECT_EQ(dy.AttachImage(0, "img.dsk", false), c.attached) << c.bytes;
        EXPECT_EQ(config_.GetPrinted(), c.message) << c.bytes;
        EXPECT_EQ(dy.GetMediaState(0), c.attached ? 100 : -1) << c.bytes;
        // A refused image leaves no path in the list, although the round before had attached one.
        EXPECT_EQ(dy.GetMediaList()[0].path, c.attached ? "img.dsk" : "") << c.bytes;
        EXPECT_EQ(config_.GetWarnings(), c.attached ? "" : c.message) << c.bytes;
    }

    config_.ClearPrinted();
    EXPECT_FALSE(dy.AttachImage(1, "none.dsk", false));
    EXPECT_EQ(config_.GetWarnings(), "Floppy: DSK image file  [none.dsk] not found !!!\n");
    EXPECT_TRUE(dy.AttachImage(1, "none.dsk", true));
    EXPECT_EQ(std::filesystem::file_size(File("none.dsk")), 512512u);
    EXPECT_NE(config_.ReadValue("Floppy.ini", "DY1"), "");
    dy.DetachImage(1);
    EXPECT_EQ(config_.ReadValue("Floppy.ini", "DY1"), "");
}

TEST_F(DyDeviceTest, DriveIndicatorsAndWriteProtection)
{
    Write("ro.dsk", 512512);
    chmod(File("ro.dsk").c_str(), 0444);
    // The key has to exist before the device is built, because the constructor is what attaches
    // configured images.
    config_.WriteValue("Floppy.ini", "DY1", "ro.dsk");
    PDP11A16_DY_deviceClass dy(&config_, "Floppy");
    // Messages from construction are enclosed in an extra line break before and after, unlike
    // those of a later AttachImage.
    EXPECT_EQ(
        config_.GetPrinted(),
        "\nFloppy: DY1 attached to [ro.dsk] \nFloppy: DY1 attached read-only: writes to [ro.dsk] are not stored\n\n");
    EXPECT_TRUE(dy.IsWriteProtected(1));
    // An empty unit counts as not protected, and so does unit 2, which is past the last one.
    EXPECT_FALSE(dy.IsWriteProtected(0));
    EXPECT_FALSE(dy.IsWriteProtected(2));
    EXPECT_FALSE(dy.IsMotorOn(0));
    // Unit numbers out of range get a plain answer.
    EXPECT_FALSE(dy.IsUnitActive(5));
    EXPECT_EQ(dy.GetHeadPosition(1), 0);
    EXPECT_NE(dy.FindInterface("StorageDriveInterface"), nullptr);
    EXPECT_EQ(dy.FindInterface("Abstract_DSK_DeviceInterface"), nullptr);  // the booter cannot use it
}

}  // namespace
