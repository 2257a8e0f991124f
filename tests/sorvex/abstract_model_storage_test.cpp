/*
 * Checks a storage device model through a small disk whose attach and detach only rewrite media
 * records. The tests cover interface lookup and defaults, state queries at and past the ends of
 * the unit range, and list copies taken while another thread changes a record. A record pairs a
 * path with a state: the probe writes 100 with a path and -1 with an empty one, and the threaded
 * test relies on that pairing.
 */
#include "sorvex/abstract_model_storage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "support/test_config.h"

namespace {

// Eight units whose records follow attach and detach.
class ProbeDisk : public Abstract_DSK_DeviceClass {
public:
    static constexpr int kUnits = 8;

    // ObjectClass and AbstractDeviceClass are virtual bases, so this most derived class must
    // initialize them itself.
    ProbeDisk(ConfigInterface* config, const char* name)
        : ObjectClass(config, "device", "ProbeDisk", name, nullptr, false), AbstractDeviceClass("ProbeBus"),
          Abstract_DSK_DeviceClass("PD", kUnits)
    {
        for (int unit = 0; unit < kUnits; ++unit)
            SetMediaRecord(unit, "", -1);
    }

    bool AttachImage(int unit, const char* path, bool) override
    {
        SetMediaRecord(unit, path, 100);
        return true;
    }
    void DetachImage(int unit) override { SetMediaRecord(unit, "", -1); }
    int ReadBlocks(int, uint32_t, int, void*) override { return 0; }
    int WriteBlocks(int, uint32_t, int, void*) override { return 0; }
    void PrepareDevice() override {}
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
    // With eight units the valid indexes are 0 to 7, so 8 is the first one past the end; it reads
    // the same as an empty unit.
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
        // The two sides are equal only for a mixed record: 100 with an empty path, or another
        // state with a path left over.
        if ((r.state == 100) == r.path.empty())
            ++torn;
    }
    device.join();
    EXPECT_EQ(torn, 0);
}

}  // namespace
