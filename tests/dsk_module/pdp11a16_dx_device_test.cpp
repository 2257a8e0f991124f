/*
 * Checks which image sizes the DX floppy drive accepts, the message for each, and that DX cannot
 * share a bus with DY. The size test rewrites one file and attaches it again to unit 0, so each
 * round also replaces or drops the image of the round before. Messages go to config_, where a
 * refusal shows up both as printed text and as a warning.
 */
#include "modules/dsk_module/PDP11A16_DX_device.h"
#include "modules/dsk_module/PDP11A16_DY_device.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

class DxDeviceTest : public ::testing::Test {
protected:
    TestConfig config_;
    // Adds no separator, so GetFolder() has to end with one.
    std::string File(const std::string& name) { return config_.GetFolder() + name; }
    void Write(const std::string& name, size_t bytes)
    {
        std::ofstream(File(name), std::ios::binary) << std::string(bytes, '\0');
    }
};

TEST_F(DxDeviceTest, EverySizeRuleWithItsMessage)
{
    PDP11A16_DX_deviceClass dx(&config_, "Floppy");
    EXPECT_STREQ(dx.GetDeviceName(), "DX");
    EXPECT_EQ(dx.GetUnitCount(), 2);
    struct Case {
        size_t bytes;
        bool attached;
        std::string message;
    };
    // 256'256 is 77 tracks * 26 sectors * 128 bytes. 256'000 lies inside the DX-DSK range but is
    // taken as a plain image, so that exact size has to be tested before the range.
    const Case cases[] = {
        {256256, true, "Floppy: DX0 attached to [img.dsk] \n"},
        {256000, true, "Floppy: DX0 attached to [img.dsk] \n"},
        {252928, true, "Floppy: DX0 attached to [img.dsk] :  Mode: DX-DSK\n"},
        {256255, true, "Floppy: DX0 attached to [img.dsk] :  Mode: DX-DSK\n"},
        {256257, false, "Floppy: Wrong  size of  [img.dsk] - has to be 256'256 bytes or less !!!\n"},
    };
    for (const Case& c : cases) {
        Write("img.dsk", c.bytes);
        config_.ClearPrinted();
        EXPECT_EQ(dx.AttachImage(0, "img.dsk", false), c.attached) << c.bytes;
        EXPECT_EQ(config_.GetPrinted(), c.message) << c.bytes;
        // The refused size comes last, after four successful attaches, so -1 shows that the
        // earlier image was dropped.
        EXPECT_EQ(dx.GetMediaState(0), c.attached ? 100 : -1) << c.bytes;
        EXPECT_EQ(config_.GetWarnings(), c.attached ? "" : c.message) << c.bytes;
    }

    config_.ClearPrinted();
    EXPECT_FALSE(dx.AttachImage(1, "none.dsk", false));
    EXPECT_EQ(config_.GetWarnings(), "Floppy: DSK image file  [none.dsk] not found !!!\n");
    // With the last argument true the missing file is made at full size and the unit's key is
    // written.
    EXPECT_TRUE(dx.AttachImage(1, "none.dsk", true));
    EXPECT_EQ(std::filesystem::file_size(File("none.dsk")), 256256u);
    EXPECT_NE(config_.ReadValue("Floppy.ini", "DX1"), "");
    dx.DetachImage(1);
    EXPECT_EQ(config_.ReadValue("Floppy.ini", "DX1"), "");
    EXPECT_EQ(dx.FindInterface("Abstract_DSK_DeviceInterface"), nullptr);  // the booter cannot use it
    EXPECT_NE(dx.FindInterface("StorageDriveInterface"), nullptr);
}

TEST_F(DxDeviceTest, SharesItsAddressesWithDy)
{
    // Declared first so that it is destroyed last, after the devices connected to it.
    PDP11A16_BusClass bus(&config_, "Bus");
    PDP11A16_DY_deviceClass dy(&config_, "DY");
    PDP11A16_DX_deviceClass dx(&config_, "DX");
    EXPECT_EQ(dy.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
    // The order decides who loses: DY connected first and keeps the addresses.
    EXPECT_EQ(dx.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 7);  // "Device IO address already in use"
}

}  // namespace
