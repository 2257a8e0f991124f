/*
 * Boots BooterClass from a real HD device on a bus without emulation and checks the memory, the
 * register writes and the printed text that result. The fixture's disk image has each block filled
 * with its number plus one, so a byte in memory tells which block it came from. Settings are
 * written first, then the booter is created and added to the bus, and LoadInitialStates or a
 * switch of the Boot state sets it off. The mount tests put a scripted disk and a hand-moved clock
 * in place of the HD device, so a long wait takes no real time.
 */
#include "modules/dsk_module/PDP11A16_DY_device.h"
#include "modules/dsk_module/PDP11A16_HD_device.h"
#include "modules/main_module/Booter.h"
#include "platform/win/win_api.h"
#include "support/fake_bus.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ctime>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// A processor object that records what "RegisterRW" writes, and whether the
// bus's Pause state was on at each write.
class RecordingCpu : public ObjectClass {
public:
    explicit RecordingCpu(ConfigInterface* config) : ObjectClass(config, "cpu", "1801VM1", "CPU", nullptr, false)
    {
        // Register calls arrive through this name, which is why the method itself can stay
        // private.
        RegisterFunction("RegisterRW", MakeCallback<&RecordingCpu::RegisterRW>(this));
    }
    // Kept in call order; the tests compare the whole sequence, so a changed order fails as well
    // as a changed value.
    std::vector<std::pair<std::string, uint32_t>> writes;
    std::vector<int> pauseAtWrite;
    StateVarType* pause = nullptr;

private:
    bool RegisterRW(FunctionCall* call)
    {
        auto* a = reinterpret_cast<RegisterRW_Arguments*>(call->arguments);
        if (a->mode == 2)
            writes.emplace_back(a->name, a->value);
        // Once pause is set, every call adds an entry, whatever its mode. Only bit 0 of the state
        // tells whether the pause is on.
        if (pause)
            pauseAtWrite.push_back(pause->GetState() & 1);
        return true;
    }
};

using manual_ticks::gNow;

// A block device whose unit 0 goes through the given states, one per look;
// each look lets the given time pass on the tick clock.
class MountingDisk : public Abstract_DSK_DeviceClass {
public:
    // The list of states must not be empty, since GetMediaState takes its size minus one as the
    // last index.
    MountingDisk(ConfigInterface* config, std::vector<int> states, uint32_t msPerLook)
        : ObjectClass(config, "device", "Mounting", "Slow", nullptr, false), AbstractDeviceClass("PDP11A16"),
          Abstract_DSK_DeviceClass("HD", 1), states_(std::move(states)), msPerLook_(msPerLook)
    {
    }
    void PrepareDevice() override {}
    bool AttachImage(int, const char*, bool) override { return false; }
    void DetachImage(int) override {}
    int GetMediaState(int) override
    {
        // The look itself moves the clock, so a loop that polls the unit sees time pass without
        // sleeping.
        gNow += msPerLook_;
        // After the last entry the final state repeats: {0} answers 0 for ever, and {0, 100}
        // answers 0 once and then 100.
        int s = states_[std::min(looks_, states_.size() - 1)];
        ++looks_;
        return s;
    }
    // Claims a full read and leaves the buffer as it was; the tests with this disk check messages
    // and registers, not loaded data.
    int ReadBlocks(int, uint32_t, int bytes, void*) override { return bytes; }
    int WriteBlocks(int, uint32_t, int, void*) override { return 0; }

private:
    std::vector<int> states_;
    uint32_t msPerLook_;
    size_t looks_ = 0;
};

class BooterObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string image(8 * 512, '\0');
        // Bytes 0 to 511 become 1, bytes 512 to 1023 become 2, and the last of the eight blocks
        // becomes 8.
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i / 512 + 1);
        std::ofstream(config_.GetFolder() + "sys.dsk", std::ios::binary) << image;
        config_.WriteValue("Disk.ini", "HD2", "sys.dsk");
        config_.WriteValue("Boot.ini", "BootDeviceAlias", "Disk");
        config_.WriteValue("Boot.ini", "BootDeviceUnit", "2");
        bus_.cpu = &cpu_;
        hd_ = std::make_unique<PDP11A16_HD_deviceClass>(&config_, "Disk");
        bus_.Add(*hd_);
    }
    uint16_t Word(uint32_t a) { return bus_.tables.ReadWord(a); }

    // Declared first because the bus, the processor and the disk take its address; destruction
    // runs in reverse, so it also goes last.
    TestConfig config_;
    FakeBus bus_{&config_};
    RecordingCpu cpu_{&config_};
    std::unique_ptr<PDP11A16_HD_deviceClass> hd_;
};

TEST_F(BooterObjectTest, BootsAMountedUnitWhenTheConfigurationHasLoaded)
{
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    config_.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config_.GetPrinted(), "");  // no progress line, no error
    EXPECT_EQ(bus_.tables.ReadByte(0), 1);
    // 0777 is 511, the last byte of block 0 when that block is loaded at address 0.
    EXPECT_EQ(bus_.tables.ReadByte(0777), 1);
    using Writes = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(cpu_.writes, (Writes{{"R0", 2}, {"PC", 0}, {"PSW", 0340}}));
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
    EXPECT_EQ(Word(05004), Rt11DateWord(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));

    // Switching "Boot" off and on boots again.
    cpu_.writes.clear();
    // Switching off must write no registers; only the change back to on starts the processor
    // again.
    booter.Boot.ChangeState(0);
    EXPECT_TRUE(cpu_.writes.empty());
    booter.Boot.ChangeState(1);
    EXPECT_EQ(cpu_.writes.size(), 3u);
}

TEST_F(BooterObjectTest, WarmBootOfRt11)
{
    config_.WriteValue("Boot.ini", "WarmBootSystem_#", "1");
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    booter.LoadInitialStates();
    // The value 3 marks block 2. Blocks 2 to 5 fill 01000 to 04777.
    EXPECT_EQ(bus_.tables.ReadByte(01000), 3);
    // The unit number replaces loaded data: this address lies in block 5, whose bytes would read
    // 0x0606.
    EXPECT_EQ(Word(04722), 2);
    // The cold start sets PC to 0 first, so the warm start address has to be the last write to
    // count.
    EXPECT_EQ(cpu_.writes.back(), (std::pair<std::string, uint32_t>{"PC", 01000}));
}

TEST_F(BooterObjectTest, FailuresAreReported)
{
    struct Case {
        const char* alias;
        const char* unit;
        std::string error;
    };
    PDP11A16_DY_deviceClass dy(&config_, "Floppy");
    bus_.Add(dy);
    // In order: no alias, an alias that differs from "Disk" only in letter case, a device without
    // the disk interface, and a unit that has no image.
    const Case cases[] = {
        {"", "0", "\nBooter ERROR: Boot Device Alias [] not found !!!\n\n"},
        {"disk", "0", "\nBooter ERROR: Boot Device Alias [disk] not found !!!\n\n"},
        {"Floppy", "0", "\nBooter ERROR: Object [Floppy] has no Abstract_DSK_DeviceInterface interface !!!\n\n"},
        {"Disk", "5", "\nBooter ERROR: Boot Device [Disk] Unit [5] not mounted !!!\n\n"},
    };
    for (const Case& c : cases) {
        config_.WriteValue("Boot.ini", "BootDeviceAlias", c.alias);
        config_.WriteValue("Boot.ini", "BootDeviceUnit", c.unit);
        BooterClass booter(&config_, "Boot");
        bus_.Add(booter);
        config_.ClearPrinted();
        booter.LoadInitialStates();
        EXPECT_EQ(config_.GetErrors(), c.error) << c.alias;
        // Takes the booter off the list before it is destroyed at the end of this pass, or the
        // next pass would find a dangling pointer.
        bus_.devices.pop_back();
    }
    EXPECT_TRUE(cpu_.writes.empty());

    // The disk settings are made valid again below, so the absent processor is the only reason
    // left to fail.
    bus_.cpu = nullptr;
    config_.WriteValue("Boot.ini", "BootDeviceAlias", "Disk");
    config_.WriteValue("Boot.ini", "BootDeviceUnit", "2");
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    config_.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config_.GetErrors(), "\nBoot: Booter: No CPU..\n");
}

TEST_F(BooterObjectTest, BootStateStoredOffMeansNoBootAtLoad)
{
    config_.WriteValue("Boot.ini", "InitialStateOf[Boot]", "0");
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    booter.LoadInitialStates();
    EXPECT_TRUE(cpu_.writes.empty());
}

TEST_F(BooterObjectTest, WarmBootReportsUnreadableSystemBlocks)
{
    // Two blocks are enough for the boot block to load, while the read of blocks 2 to 5 finds
    // nothing.
    std::ofstream(config_.GetFolder() + "short.dsk", std::ios::binary) << std::string(2 * 512, '\1');
    config_.WriteValue("Disk.ini", "HD3", "short.dsk");
    config_.WriteValue("Boot.ini", "BootDeviceUnit", "3");
    config_.WriteValue("Boot.ini", "WarmBootSystem_#", "1");
    // The device made in SetUp predates the HD3 setting, so a new one is created from the changed
    // configuration.
    hd_ = std::make_unique<PDP11A16_HD_deviceClass>(&config_, "Disk");
    // The old device is gone by now, and its address must not stay in the list.
    bus_.devices = {hd_.get()};
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    config_.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config_.GetErrors(), "\nBooter ERROR: Boot Device [Disk] unit [3] read error of blocks 2-5 !!!\n\n");
    using Writes = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(cpu_.writes, (Writes{{"R0", 3}, {"PC", 0}, {"PSW", 0340}}));  // the cold start stays
}

TEST_F(BooterObjectTest, BootWhileTheEmulationRunsPausesTheProcessor)
{
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    // Any id other than the caller's own will do; it makes the emulation look as if it ran on
    // another thread.
    bus_.emulationThread = GetCurrentThreadId() + 1;
    cpu_.pause = bus_.GetPauseState();
    booter.Boot.ChangeState(0);
    booter.Boot.ChangeState(1);
    // One entry each for R0, PC and PSW: the pause has to be on before the first write and last
    // beyond the third.
    EXPECT_EQ(cpu_.pauseAtWrite, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(bus_.GetPauseState()->GetState() & 1, 0);  // running again
}

class MountWaitTest : public BooterObjectTest {
protected:
    void SetUp() override
    {
        BooterObjectTest::SetUp();
        manual_ticks::Install(1000);
        config_.WriteValue("Boot.ini", "BootDeviceAlias", "Slow");
        config_.WriteValue("Boot.ini", "BootDeviceUnit", "0");
    }
    // The manual clock is shared by the whole process, so it is removed before another test runs.
    void TearDown() override { manual_ticks::Remove(); }
};

TEST_F(MountWaitTest, ProgressIsShownUntilTheUnitIsMounted)
{
    MountingDisk disk(&config_, {0, 0, 40, 40, 40, 100}, 600);
    bus_.devices = {&disk};
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    config_.ClearPrinted();
    booter.LoadInitialStates();
    // Three looks report 40 but only two such lines are expected: a line appears for a new second,
    // not for each look.
    EXPECT_EQ(config_.GetPrinted(), "Booter: Boot Device [Slow] Unit [0] mounting: 40% ..1 s\r"
                                    "Booter: Boot Device [Slow] Unit [0] mounting: 40% ..2 s\r"
                                    "Booter: Boot Device [Slow] Unit [0] mounting: 100%   \n\n");
    EXPECT_EQ(cpu_.writes.size(), 3u);
}

TEST_F(MountWaitTest, WaitForAUnitThatNeverMountsEnds)
{
    // At 5 seconds a look the time limit is reached after few looks.
    MountingDisk disk(&config_, {0}, 5000);
    bus_.devices = {&disk};
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    config_.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config_.GetErrors(), "\nBooter ERROR: Boot Device [Slow] Unit [0] not mounted !!!\n\n");
    EXPECT_TRUE(cpu_.writes.empty());
}

TEST_F(MountWaitTest, QuitDuringTheWaitIsLeftToTheProgram)
{
    MountingDisk disk(&config_, {0}, 100);
    bus_.devices = {&disk};
    BooterClass booter(&config_, "Boot");
    bus_.Add(booter);
    // Queued before the boot starts, so the message is already there when the wait begins.
    PostQuitMessage(3);
    booter.LoadInitialStates();  // returns instead of ending the process
    EXPECT_TRUE(cpu_.writes.empty());
    MSG msg;
    // The quit message has to be in the queue still, or again, with its exit code 3, so that the
    // program's own message loop can end on it.
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, unsigned(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
