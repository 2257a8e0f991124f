#include "boot_bus.h"
#include "modules/dsk_module/dy_device.h"
#include "modules/dsk_module/hd_device.h"
#include "modules/main_module/booter.h"
#include "support/test_config.h"

#include <gtest/gtest.h>

#include <ctime>
#include <memory>
#include <fstream>
#include <string>
#include <vector>

namespace {

// A processor object that records what "RegisterRW" writes.
class RecordingCpu : public ObjectClass {
public:
    explicit RecordingCpu(ConfigInterface* config) : ObjectClass(config, "cpu", "1801VM1", "CPU", nullptr, false)
    {
        RegisterFunction("RegisterRW", MakeCallback<&RecordingCpu::RegisterRW>(this));
    }
    std::vector<std::pair<std::string, uint32_t>> writes;

private:
    bool RegisterRW(FunctionCall* call)
    {
        auto* a = reinterpret_cast<RegisterRW_Arguments*>(call->arguments);
        if (a->mode == 2)
            writes.emplace_back(a->name, a->value);
        return true;
    }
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
    BootBus bus{&config};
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

}  // namespace
