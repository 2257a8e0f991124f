/*
 * Checks which image sizes the DW drive accepts and what becomes of guest writes it cannot keep.
 * Each test puts files into the folder of its own config_, builds a device on that configuration,
 * and compares return values, file sizes and the text collected in config_. The device takes a
 * pointer to config_, so it has to be gone before the fixture is, which a local in the test body
 * ensures.
 */
#include "modules/dsk_module/PDP11A16_DW_device.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

class DwDeviceTest : public ::testing::Test {
protected:
    TestConfig config_;
    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    // The temporary stream is closed at the end of the statement, so the file has its full size
    // before a device opens it.
    void Write(const std::string& name, size_t bytes)
    {
        std::ofstream(File(name), std::ios::binary) << std::string(bytes, '\0');
    }
};

TEST_F(DwDeviceTest, SizesMessagesAndInterfaces)
{
    PDP11A16_DW_deviceClass dw(&config_, "Wd");
    EXPECT_STREQ(dw.GetDeviceName(), "DW");
    EXPECT_EQ(dw.GetUnitCount(), 1);
    EXPECT_STREQ(dw.GetFileTypes(), "DSK");
    EXPECT_NE(dw.FindInterface("Abstract_DSK_DeviceInterface"), nullptr);
    EXPECT_NE(dw.FindInterface("StorageDriveInterface"), nullptr);

    Write("short.dsk", 5000000);
    // A slightly short image is accepted and padded: 5'000'000 bytes grow by 13'504 to 5'013'504.
    EXPECT_TRUE(dw.AttachImage(0, "short.dsk", false));
    EXPECT_EQ(config_.GetPrinted(), "Wd: DW0 attached to [short.dsk] \n");
    EXPECT_EQ(std::filesystem::file_size(File("short.dsk")), 5013504u);
    EXPECT_EQ(dw.GetMediaState(0), 100);
    EXPECT_FALSE(dw.IsWriteProtected(0));
    EXPECT_FALSE(dw.IsUnitActive(1));

    Write("bad.dsk", 4980223);
    config_.ClearPrinted();
    EXPECT_FALSE(dw.AttachImage(0, "bad.dsk", false));
    const char* refused = "Wd: Wrong  size of  [bad.dsk] - has to be 5'013'504, 10'027'008 or 20'152'320 bytes !!!\n";
    EXPECT_EQ(config_.GetWarnings(), refused);
    EXPECT_EQ(config_.GetPrinted(), refused);
    // Unit 0 held short.dsk until this call, so a refused image leaves the unit empty (-1) instead
    // of keeping the old one.
    EXPECT_EQ(dw.GetMediaState(0), -1);
    EXPECT_EQ(std::filesystem::file_size(File("bad.dsk")), 4980223u);

    // There is only unit 0, so the unit number is refused although the file is good.
    EXPECT_FALSE(dw.AttachImage(1, "short.dsk", false));
    EXPECT_TRUE(dw.AttachImage(0, "new.dsk", true));
    EXPECT_EQ(std::filesystem::file_size(File("new.dsk")), 5013504u);
    EXPECT_NE(config_.ReadValue("Wd.ini", "DW0"), "");
    dw.DetachImage(0);
    EXPECT_EQ(config_.ReadValue("Wd.ini", "DW0"), "");
    EXPECT_EQ(dw.GetMediaState(0), -1);
}

// The guest's writes to a read-only image, or to one cut short under the program, are not stored
// (no sparse file grows back) and are warned of once each.
TEST_F(DwDeviceTest, WritesThatCannotBeStoredAreWarnedOfOnce)
{
    Write("ro.dsk", 5013504);
    chmod(File("ro.dsk").c_str(), 0444);
    Write("cut.dsk", 5013504);
    PDP11A16_DW_deviceClass dw(&config_, "Wd");
    ASSERT_TRUE(dw.AttachImage(0, "ro.dsk", false));
    EXPECT_EQ(config_.GetPrinted(), "Wd: DW0 attached to [ro.dsk] \n"
                                    "Wd: DW0 attached read-only: writes to [ro.dsk] are not stored\n");
    uint8_t block[512] = {1, 2, 3};
    EXPECT_EQ(dw.WriteBlocks(0, 639, 512, block), 0);
    // A second block of the same image is lost too, but adds no second warning.
    EXPECT_EQ(dw.WriteBlocks(0, 640, 512, block), 0);
    EXPECT_EQ(config_.GetWarnings(), "Wd: DW0 is read-only: a write to [ro.dsk] was not stored !!!\n");

    ASSERT_TRUE(dw.AttachImage(0, "cut.dsk", false));
    truncate(File("cut.dsk").c_str(), 0);
    // Clears the warnings as well; otherwise the one about ro.dsk would still precede the text
    // compared below.
    config_.ClearPrinted();
    EXPECT_EQ(dw.WriteBlocks(0, 639, 512, block), 0);
    // Block 0 would leave no gap in the emptied file, yet it must not be stored either.
    EXPECT_EQ(dw.WriteBlocks(0, 0, 512, block), 0);
    EXPECT_EQ(config_.GetWarnings(),
              "Wd: DW0: [cut.dsk] changed its size under the program - writes are not stored !!!\n");
    EXPECT_EQ(std::filesystem::file_size(File("cut.dsk")), 0u);
}

}  // namespace
