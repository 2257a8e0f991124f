#include "sorvex/abstract_model_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "support/test_config.h"

namespace {

// Eight units of a few blocks each, kept in memory.
class ProbeDisk : public Abstract_DSK_DeviceClass {
public:
    static constexpr int kUnits = 8;
    static constexpr uint32_t kBlocks = 4;

    ProbeDisk(ConfigInterface* config, const char* name)
        : ObjectClass(config, "device", "ProbeDisk", name, nullptr, false),
          AbstractDeviceClass("ProbeBus"),
          Abstract_DSK_DeviceClass("PD", kUnits),
          images_(kUnits, std::vector<uint8_t>(kBlocks * kBlockBytes))
    {
        for (int unit = 0; unit < kUnits; ++unit)
            SetMediaRecord(unit, "", -1);
        for (size_t i = 0; i < images_[0].size(); ++i)
            images_[0][i] = uint8_t(i / kBlockBytes + 1);
    }

    bool AttachImage(int unit, const char* path, bool) override
    {
        SetMediaRecord(unit, path, 100);
        return true;
    }
    void DetachImage(int unit) override { SetMediaRecord(unit, "", -1); }
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) override
    {
        if (GetMediaState(unit) != 100)
            return 0;
        uint64_t offset = BlockOffset(block);
        int n = TransferBytes(bytes, offset, images_[size_t(unit)].size());
        if (n > 0)
            memcpy(buffer, images_[size_t(unit)].data() + offset, size_t(n));
        return n;
    }
    int WriteBlocks(int, uint32_t, int, void*) override { return 0; }
    void PrepareDevice() override {}

private:
    std::vector<std::vector<uint8_t>> images_;
};

TEST(StorageInterfaces, DeviceOffersItsInterfacesAndDefaults)
{
    TestConfig config;
    ProbeDisk disk(&config, "PD");
    EXPECT_NE(disk.FindInterface("StorageMediaUserInterface"), nullptr);
    EXPECT_NE(disk.FindInterface("Abstract_DSK_DeviceInterface"), nullptr);
    EXPECT_NE(disk.FindInterface("AbstractDevice_Interface"), nullptr);
    EXPECT_STREQ(disk.GetDeviceName(), "PD");
    EXPECT_EQ(disk.GetUnitCount(), 8);
    EXPECT_STREQ(disk.GetFileTypes(), "DSK");
    EXPECT_EQ(disk.Power.GetState(), 1);
    EXPECT_EQ(disk.Reset.GetState(), 0);
}

TEST(StorageInterfaces, MediaStateOutsideTheListIsNoMedium)
{
    TestConfig config;
    ProbeDisk disk(&config, "PD");
    EXPECT_EQ(disk.GetMediaState(8), -1);
    EXPECT_EQ(disk.GetMediaState(-1), -1);
    disk.AttachImage(7, "seven.dsk", false);
    EXPECT_EQ(disk.GetMediaState(7), 100);
    std::vector<MediaRecord> list = disk.GetMediaList();
    ASSERT_EQ(list.size(), 8u);
    EXPECT_EQ(list[7].path, "seven.dsk");
    disk.DetachImage(7);
    EXPECT_EQ(disk.GetMediaState(7), -1);
    EXPECT_EQ(list[7].state, 100);  // a copy: later changes do not reach it
}

TEST(StorageInterfaces, TransfersAreCutAtTheEndOfTheMedium)
{
    TestConfig config;
    ProbeDisk disk(&config, "PD");
    uint8_t buffer[3 * kBlockBytes] = {};
    EXPECT_EQ(disk.ReadBlocks(0, 0, 512, buffer), 0);  // no image yet
    disk.AttachImage(0, "zero.dsk", false);
    EXPECT_EQ(disk.ReadBlocks(0, ProbeDisk::kBlocks - 1, 3 * kBlockBytes, buffer), kBlockBytes);
    EXPECT_EQ(buffer[0], ProbeDisk::kBlocks);
    EXPECT_EQ(disk.ReadBlocks(0, ProbeDisk::kBlocks, 512, buffer), 0);
    EXPECT_EQ(disk.ReadBlocks(0, 0, -512, buffer), 0);
    EXPECT_EQ(disk.ReadBlocks(0, 0x800000, 512, buffer), 0);  // x 512 is 4 GiB, not 0 in 32 bits
}

TEST(StorageInterfaces, BlockOffsetsNeedSixtyFourBits)
{
    EXPECT_EQ(Abstract_DSK_DeviceInterface::BlockOffset(0x800000), 0x100000000ull);
    EXPECT_EQ(Abstract_DSK_DeviceInterface::BlockOffset(2, 16), 1040u);
    EXPECT_EQ(Abstract_DSK_DeviceInterface::TransferBytes(1024, 0x100000000ull, 0x100000200ull), 512);
}

TEST(StorageInterfacesThreaded, MediaListCopiesAreNeverTorn)
{
    TestConfig config;
    ProbeDisk disk(&config, "PD");
    std::atomic<bool> done{false};
    std::thread device([&] {
        for (int i = 0; i < 20000; ++i) {
            if (i % 2)
                disk.AttachImage(1, "a-rather-long-image-name-that-is-not-small.dsk", false);
            else
                disk.DetachImage(1);
        }
        done = true;
    });
    int torn = 0;
    while (!done) {
        MediaRecord r = disk.GetMediaList()[1];
        if ((r.state == 100) == r.path.empty())
            ++torn;
    }
    device.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
