#include "modules/dsk_module/image_unit.h"
#include "temp_folder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

// The user-interface side's release of the unit's write handle, over and over on a thread of its
// own while it lives.
class IdleReleaser {
public:
    explicit IdleReleaser(ImageUnit& unit)
        : thread_([this, &unit] {
              while (!done_) {
                  unit.ReleaseIfIdle(unit.LastWriteTick() + 2000);
                  unit.ReleaseWriteHandle();
              }
          })
    {
    }
    ~IdleReleaser()
    {
        done_ = true;
        thread_.join();
    }

private:
    std::atomic<bool> done_{false};
    std::thread thread_;
};

// Writes from the emulation side while the user-interface side keeps releasing the
// write handle: every write lands, and reads never see a closed handle.
TEST(ImageUnitThreadedTest, IdleReleaseRacesWithWrites)
{
    TempFolder dir;
    std::string path = dir.Write("a.dsk", std::string(64 * 512, '\0'));
    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    {
        IdleReleaser releaser(unit);
        for (int i = 0; i < 2000; ++i) {
            uint8_t block[512];
            std::fill(std::begin(block), std::end(block), static_cast<uint8_t>(i));
            ASSERT_TRUE(unit.Write(static_cast<uint64_t>(i % 64) * 512, block, sizeof block));
            uint8_t back[512];
            ASSERT_EQ(unit.Read(static_cast<uint64_t>(i % 64) * 512, back, sizeof back), sizeof back);
            ASSERT_EQ(back[511], static_cast<uint8_t>(i));
        }
    }
    unit.Close();
    std::string data = dir.Read("a.dsk");
    for (int b = 0; b < 64; ++b)
        EXPECT_EQ(static_cast<uint8_t>(data[b * 512]), static_cast<uint8_t>(1999 - (1999 - b) % 64)) << b;
}

// The controllers ask whether a unit has its image before each transfer, on the emulation side:
// the idle release's close and reopen never shows them a unit without one.
TEST(ImageUnitThreadedTest, AUnitStaysOpenThroughTheIdleRelease)
{
    TempFolder dir;
    std::string path = dir.Write("a.dsk", std::string(512, '\0'));
    ImageUnit unit;
    ASSERT_TRUE(unit.Open(path));
    IdleReleaser releaser(unit);
    const uint8_t block[512] = {};
    int closed = 0;
    for (int i = 0; i < 20000; ++i) {
        if (i % 10 == 0) {
            ASSERT_TRUE(unit.Write(0, block, sizeof block));
        }
        closed += unit.IsOpen() ? 0 : 1;
    }
    EXPECT_EQ(closed, 0);
}

}  // namespace
