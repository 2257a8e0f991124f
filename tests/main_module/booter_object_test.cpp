#include "modules/dsk_module/PDP11A16_DY_device.h"
#include "modules/dsk_module/PDP11A16_HD_device.h"
#include "modules/main_module/Booter.h"
#include "platform/os/time.h"
#include "platform/win/win_api.h"
#include "support/fake_bus.h"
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
        RegisterFunction("RegisterRW", MakeCallback<&RecordingCpu::RegisterRW>(this));
    }
    std::vector<std::pair<std::string, uint32_t>> writes;
    std::vector<int> pauseAtWrite;
    StateVarType* pause = nullptr;

private:
    bool RegisterRW(FunctionCall* call)
    {
        auto* a = reinterpret_cast<RegisterRW_Arguments*>(call->arguments);
        if (a->mode == 2)
            writes.emplace_back(a->name, a->value);
        if (pause)
            pauseAtWrite.push_back(pause->GetState() & 1);
        return true;
    }
};

uint32_t g_ticks = 0;
uint32_t FakeTicks()
{
    return g_ticks;
}

// A block device whose unit 0 goes through the given states, one per look;
// each look lets the given time pass on the tick clock.
class MountingDisk : public Abstract_DSK_DeviceClass {
public:
    MountingDisk(ConfigInterface* config, std::vector<int> states_, uint32_t msPerLook_)
        : ObjectClass(config, "device", "Mounting", "Slow", nullptr, false), AbstractDeviceClass("PDP11A16"),
          Abstract_DSK_DeviceClass("HD", 1), states(std::move(states_)), msPerLook(msPerLook_)
    {
    }
    void PrepareDevice() override {}
    bool AttachImage(int, const char*, bool) override { return false; }
    void DetachImage(int) override {}
    int GetMediaState(int) override
    {
        g_ticks += msPerLook;
        int s = states[std::min(looks, states.size() - 1)];
        ++looks;
        return s;
    }
    int ReadBlocks(int, uint32_t, int bytes, void*) override { return bytes; }
    int WriteBlocks(int, uint32_t, int, void*) override { return 0; }

private:
    std::vector<int> states;
    uint32_t msPerLook;
    size_t looks = 0;
};

class BooterObjectTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string image(8 * 512, '\0');
        for (size_t i = 0; i < image.size(); ++i)
            image[i] = static_cast<char>(i / 512 + 1);
        std::ofstream(config.GetFolder() + "sys.dsk", std::ios::binary) << image;
        config.WriteValue("Disk.ini", "HD2", "sys.dsk");
        config.WriteValue("Boot.ini", "BootDeviceAlias", "Disk");
        config.WriteValue("Boot.ini", "BootDeviceUnit", "2");
        bus.cpu = &cpu;
        hd = std::make_unique<PDP11A16_HD_deviceClass>(&config, "Disk");
        bus.Add(*hd);
    }
    uint16_t Word(uint32_t a) { return bus.tables.ReadWord(a); }

    TestConfig config;
    FakeBus bus{&config};
    RecordingCpu cpu{&config};
    std::unique_ptr<PDP11A16_HD_deviceClass> hd;
};

TEST_F(BooterObjectTest, BootsAMountedUnitWhenTheConfigurationHasLoaded)
{
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    config.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config.GetPrinted(), "");  // no progress line, no error
    EXPECT_EQ(bus.tables.ReadByte(0), 1);
    EXPECT_EQ(bus.tables.ReadByte(0777), 1);
    using Writes = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(cpu.writes, (Writes{{"R0", 2}, {"PC", 0}, {"PSW", 0340}}));
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    EXPECT_EQ(Word(05004), Rt11DateWord(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));

    // Switching "Boot" off and on boots again.
    cpu.writes.clear();
    booter.Boot.ChangeState(0);
    EXPECT_TRUE(cpu.writes.empty());
    booter.Boot.ChangeState(1);
    EXPECT_EQ(cpu.writes.size(), 3u);
}

TEST_F(BooterObjectTest, WarmBootOfRt11)
{
    config.WriteValue("Boot.ini", "WarmBootSystem_#", "1");
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    booter.LoadInitialStates();
    EXPECT_EQ(bus.tables.ReadByte(01000), 3);
    EXPECT_EQ(Word(04722), 2);
    EXPECT_EQ(cpu.writes.back(), (std::pair<std::string, uint32_t>{"PC", 01000}));
}

TEST_F(BooterObjectTest, FailuresAreReported)
{
    struct Case {
        const char* alias;
        const char* unit;
        std::string error;
    };
    PDP11A16_DY_deviceClass dy(&config, "Floppy");
    bus.Add(dy);
    const Case cases[] = {
        {"", "0", "\nBooter ERROR: Boot Device Alias [] not found !!!\n\n"},
        {"disk", "0", "\nBooter ERROR: Boot Device Alias [disk] not found !!!\n\n"},
        {"Floppy", "0", "\nBooter ERROR: Object [Floppy] has no Abstract_DSK_DeviceInterface interface !!!\n\n"},
        {"Disk", "5", "\nBooter ERROR: Boot Device [Disk] Unit [5] not mounted !!!\n\n"},
    };
    for (const Case& c : cases) {
        config.WriteValue("Boot.ini", "BootDeviceAlias", c.alias);
        config.WriteValue("Boot.ini", "BootDeviceUnit", c.unit);
        BooterClass booter(&config, "Boot");
        bus.Add(booter);
        config.ClearPrinted();
        booter.LoadInitialStates();
        EXPECT_EQ(config.GetErrors(), c.error) << c.alias;
        bus.devices.pop_back();
    }
    EXPECT_TRUE(cpu.writes.empty());

    bus.cpu = nullptr;
    config.WriteValue("Boot.ini", "BootDeviceAlias", "Disk");
    config.WriteValue("Boot.ini", "BootDeviceUnit", "2");
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    config.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(), "\nBoot: Booter: No CPU..\n");
}

TEST_F(BooterObjectTest, BootStateStoredOffMeansNoBootAtLoad)
{
    config.WriteValue("Boot.ini", "InitialStateOf[Boot]", "0");
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    booter.LoadInitialStates();
    EXPECT_TRUE(cpu.writes.empty());
}

TEST_F(BooterObjectTest, WarmBootReportsUnreadableSystemBlocks)
{
    std::ofstream(config.GetFolder() + "short.dsk", std::ios::binary) << std::string(2 * 512, '\1');
    config.WriteValue("Disk.ini", "HD3", "short.dsk");
    config.WriteValue("Boot.ini", "BootDeviceUnit", "3");
    config.WriteValue("Boot.ini", "WarmBootSystem_#", "1");
    hd = std::make_unique<PDP11A16_HD_deviceClass>(&config, "Disk");
    bus.devices = {hd.get()};
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    config.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(), "\nBooter ERROR: Boot Device [Disk] unit [3] read error of blocks 2-5 !!!\n\n");
    using Writes = std::vector<std::pair<std::string, uint32_t>>;
    EXPECT_EQ(cpu.writes, (Writes{{"R0", 3}, {"PC", 0}, {"PSW", 0340}}));  // the cold start stays
}

TEST_F(BooterObjectTest, BootWhileTheEmulationRunsPausesTheProcessor)
{
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    bus.emulationThread = GetCurrentThreadId() + 1;
    cpu.pause = bus.GetPauseState();
    booter.Boot.ChangeState(0);
    booter.Boot.ChangeState(1);
    EXPECT_EQ(cpu.pauseAtWrite, (std::vector<int>{1, 1, 1}));
    EXPECT_EQ(bus.GetPauseState()->GetState() & 1, 0);  // running again
}

class MountWaitTest : public BooterObjectTest {
protected:
    void SetUp() override
    {
        BooterObjectTest::SetUp();
        g_ticks = 1000;
        platform::SetTickSource(FakeTicks);
        config.WriteValue("Boot.ini", "BootDeviceAlias", "Slow");
        config.WriteValue("Boot.ini", "BootDeviceUnit", "0");
    }
    void TearDown() override { platform::SetTickSource(nullptr); }
};

TEST_F(MountWaitTest, ProgressIsShownUntilTheUnitIsMounted)
{
    MountingDisk disk(&config, {0, 0, 40, 40, 40, 100}, 600);
    bus.devices = {&disk};
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    config.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config.GetPrinted(), "Booter: Boot Device [Slow] Unit [0] mounting: 40% ..1 s\r"
                                   "Booter: Boot Device [Slow] Unit [0] mounting: 40% ..2 s\r"
                                   "Booter: Boot Device [Slow] Unit [0] mounting: 100%   \n\n");
    EXPECT_EQ(cpu.writes.size(), 3u);
}

TEST_F(MountWaitTest, WaitForAUnitThatNeverMountsEnds)
{
    MountingDisk disk(&config, {0}, 5000);
    bus.devices = {&disk};
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    config.ClearPrinted();
    booter.LoadInitialStates();
    EXPECT_EQ(config.GetErrors(), "\nBooter ERROR: Boot Device [Slow] Unit [0] not mounted !!!\n\n");
    EXPECT_TRUE(cpu.writes.empty());
}

TEST_F(MountWaitTest, QuitDuringTheWaitIsLeftToTheProgram)
{
    MountingDisk disk(&config, {0}, 100);
    bus.devices = {&disk};
    BooterClass booter(&config, "Boot");
    bus.Add(booter);
    PostQuitMessage(3);
    booter.LoadInitialStates();  // returns instead of ending the process
    EXPECT_TRUE(cpu.writes.empty());
    MSG msg;
    ASSERT_TRUE(PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(msg.message, unsigned(WM_QUIT));
    EXPECT_EQ(msg.wParam, 3u);
}

}  // namespace
