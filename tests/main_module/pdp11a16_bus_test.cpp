/*
 * Checks the bus from its address tables up to whole devices: the memory pattern at power on,
 * latencies in clock cycles, the printed device table, conflicts, and bus switches that reach the
 * processor. Most tests link a processor or a TestDevice with made-up components and judge the
 * code Link returns: 0 accepted, 7 conflict, 9 nothing enabled. Link order matters, since the
 * earlier device keeps its range or vector. A clash disables just the component concerned if the
 * device has another usable one, and otherwise refuses the device. Tests of the printed text clear
 * it after linking and then call PrepareEmulation.
 */
#include "modules/main_module/PDP11A16_Bus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "modules/cpu11_module/VM1_CPU.h"
#include "support/test_config.h"

namespace {

// A device with the components a test gives it.
class TestDevice : public AbstractDeviceClass, public PDP11A16_DeviceClass {
public:
    TestDevice(ConfigInterface* config, const char* name, std::vector<DeviceComponent> components)
        : ObjectClass(config, "device", "TestDevice", name, nullptr, false), AbstractDeviceClass("PDP11A16")
    {
        // The components must be in place before the device is linked, because that is when the
        // bus compares them with what is installed.
        components_ = std::move(components);
        BindObject(this);
    }
    void PrepareDevice() override { PrintInfoRow("Test Device"); }
    void Reset() override { ++resets; }
    int resets = 0;
};

// The size is in words, so base 0177560 with 4 words covers 0177560 to 0177567. A component with
// base 0 and no words takes no addresses and stands for a vector alone.
DeviceComponent Range(const char* name, uint16_t base, uint32_t words, uint16_t vector = 0, uint32_t vectors = 0)
{
    DeviceComponent c;
    c.name = name;
    c.baseAddress = base;
    c.wordCount = words;
    c.vector = vector;
    c.vectorCount = vectors;
    c.access = 3;
    return c;
}

int Link(AbstractBusUserClass& object, PDP11A16_BusClass& bus)
{
    return object.GetBusSocket()->ConnectTo(bus.GetBusSocket());
}

const std::string kDash = std::string(81, '-') + "\n";

class BusTest : public ::testing::Test {
protected:
    TestConfig config_;
    PDP11A16_BusClass bus_{&config_, "Bus"};
};

TEST(BusTables, PowerOnPattern)
{
    // The pattern alternates word by word and flips at each block of 0200 bytes, or 64 words.
    // Block 0 starts with 0177777 and ends with 0 at 0176; block 1 starts with 0 at 0200, so its
    // second word is 0177777.
    BusAddressTables t;
    EXPECT_EQ(t.ReadWord(0), 0177777);
    EXPECT_EQ(t.ReadWord(2), 0);
    EXPECT_EQ(t.ReadWord(0176), 0);
    EXPECT_EQ(t.ReadWord(0200), 0);  // block 1 starts with 0
    EXPECT_EQ(t.ReadWord(0202), 0177777);
    EXPECT_EQ(t.ReadWord(0400), 0177777);  // block 2 starts with 0177777
    EXPECT_EQ(t.Owner(0), nullptr);
    EXPECT_FALSE(t.IsReadable(0));
}

TEST(BusTables, LatencyRoundsUpToWholeCycles)
{
    struct Case {
        uint32_t ns, khz, roundedNs, cycles;
    } cases[] = {{601, 5000, 800, 4},       {0, 5000, 0, 0},      {1000, 5000, 1000, 5},
                 {601, 5000000, 601, 3005}, {1, 10000000, 1, 10}, {300, 3000, 334, 1}};
    // At 5000 kHz a cycle takes 200 ns, so 601 ns needs 3.005 cycles, which becomes 4 cycles and
    // 800 ns. The time itself is rounded up too: at 3000 kHz one cycle is 333.3 ns and is kept as
    // 334.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ns);
        BusAddressTables t;
        t.SetLatencyNs(0100, c.ns);
        t.ConvertLatencies(c.khz);
        EXPECT_EQ(t.LatencyNs(0100), c.roundedNs);
        EXPECT_EQ(t.LatencyCycles(0100), c.cycles);
    }
}

TEST_F(BusTest, DeviceTableOfTheProcessor)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    // Drops whatever was printed during linking, since the table is compared as a whole below.
    config_.ClearPrinted();
    bus_.PrepareEmulation(nullptr);
    std::string want = "\nBus: Emulation preparing..\n" + kDash +
                       "DeviceType         Alias              Component        Addresses       Vectors\n" + kDash +
                       "1801VM1            CPU                VE-Registers     0177700:3\t   \n" +
                       std::string(38, ' ') + "VE-Timer         0177706:3\t   \n" + kDash;
    EXPECT_EQ(config_.GetPrinted(), want);
    // Every address has an owner; unowned ones stay absent.
    BusAddressTables* t = bus_.GetAddressTables();
    EXPECT_EQ(t->Owner(0), static_cast<ObjectClass*>(&cpu));
    EXPECT_FALSE(t->IsReadable(0));
    EXPECT_TRUE(t->IsReadable(0177706));
}

TEST_F(BusTest, RowsOfDisabledAndAddresslessComponents)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    TestDevice a(&config_, "DevA", {Range("Regs", 0177560, 4, 060, 2)});
    ASSERT_EQ(Link(a, bus_), 0);
    // "Clash" lies on the second word of DevA's "Regs". The second component has no name and no
    // addresses, so its row shows its position, 2, and its vector. "Own" is free and keeps the
    // device on the bus.
    TestDevice b(&config_, "LongDeviceNameOf20",
                 {Range("Clash", 0177562, 1), Range("", 0, 0, 0100, 1), Range("Own", 0177600, 2)});
    ASSERT_EQ(Link(b, bus_), 0);
    EXPECT_NE(
        config_.GetErrors().find(
            "Bus [Bus]: Device [LongDeviceNameOf20] Component [Clash] is conflicting with installed Device [DevA]\n"),
        std::string::npos)
        << config_.GetErrors();
    config_.ClearPrinted();
    bus_.PrepareEmulation(nullptr);
    std::string printed = config_.GetPrinted();
    EXPECT_NE(printed.find("Test Device        DevA               Regs             0177560:4\t 060:2 \n"),
              std::string::npos)
        << printed;
    EXPECT_NE(printed.find("Test Device        LongDeviceNameOf20 Clash            Disabled\t\n" +
                           std::string(38, ' ') + "2                          \t0100:1 \n" + std::string(38, ' ') +
                           "Own              0177600:2\t   \n"),
              std::string::npos)
        << printed;
}

TEST_F(BusTest, SingleComponentConflictIsRefusedWithSeven)
{
    TestDevice a(&config_, "DevA", {Range("Regs", 0177560, 4)});
    ASSERT_EQ(Link(a, bus_), 0);
    // 0177566 is the last of DevA's four words, so an overlap of a single word is enough for a
    // refusal.
    TestDevice b(&config_, "DevB", {Range("Regs", 0177566, 1)});
    config_.ClearPrinted();
    EXPECT_EQ(Link(b, bus_), 7);
    EXPECT_EQ(config_.GetPrinted(), "");
    // No enabled component at all: 9.
    DeviceComponent off = Range("Off", 0170000, 1);
    off.disabled = 1;
    TestDevice c(&config_, "DevC", {off});
    EXPECT_EQ(Link(c, bus_), 9);
}

TEST_F(BusTest, RangesPastTheAddressSpaceAreRefused)
{
    // Two components: the one past 0177777 is reported and disabled, the other installed.
    for (uint16_t base : {uint16_t(0177774), uint16_t(0177776), uint16_t(0177777)}) {
        SCOPED_TRACE(base);
        TestConfig cfg;
        PDP11A16_BusClass b(&cfg, "Bus");
        TestDevice d(&cfg, "TT", {Range("Terminal Port", base, 4), Range("Own", 0176000, 1)});
        ASSERT_EQ(Link(d, b), 0);
        EXPECT_NE(cfg.GetErrors().find("Bus [Bus]: Device [TT] Component [Terminal Port] is conflicting with "
                                       "installed Device [Bus]\n"),
                  std::string::npos)
            << cfg.GetErrors();
        EXPECT_TRUE((*d.GetComponents())[0].disabled);
        // The mask makes the odd base 0177777 even, so that a whole word is asked for.
        EXPECT_FALSE(d.OwnsWord(base & ~1u));
        EXPECT_TRUE(d.OwnsWord(0176000));
        EXPECT_EQ(b.GetAddressTables()->Owner(0), nullptr);  // nothing wrapped to address 0
    }
    // A single component that ends exactly at 0177777 fits; one word more is refused with 7.
    TestDevice fits(&config_, "Fits", {Range("Regs", 0177774, 2)});
    EXPECT_EQ(Link(fits, bus_), 0);
    TestDevice past(&config_, "Past", {Range("Regs", 0177770, 5)});
    EXPECT_EQ(Link(past, bus_), 7);
}

TEST_F(BusTest, SecondLineClockComponentIsDisabled)
{
    // The clock part has only vector 0100. The register part gives each device something else to
    // install, so a refused clock need not refuse the whole device.
    TestDevice a(&config_, "Clock1", {Range("Line Clock", 0, 0, 0100, 1), Range("Regs", 0177546, 1)});
    ASSERT_EQ(Link(a, bus_), 0);
    EXPECT_TRUE(bus_.IsVector100Installed());
    TestDevice b(&config_, "Clock2", {Range("Line Clock", 0, 0, 0100, 1), Range("Regs", 0176000, 1)});
    ASSERT_EQ(Link(b, bus_), 0);
    EXPECT_NE(
        config_.GetErrors().find(
            "Bus [Bus]: Device [Clock2] Component [Line Clock] conflict: Vector 0100 device already installed !!!\n"),
        std::string::npos);
    EXPECT_TRUE((*b.GetComponents())[0].disabled);
    EXPECT_FALSE((*b.GetComponents())[1].disabled);
    // With the clock as its only component nothing would be left to install, so the device is
    // refused instead of having a part disabled.
    TestDevice c(&config_, "Clock3", {Range("Line Clock", 0, 0, 0100, 1)});
    EXPECT_EQ(Link(c, bus_), 7);
    EXPECT_NE(
        config_.GetErrors().find("Bus [Bus]: Device [Clock3] conflict: Vector 0100 device already installed !!!\n"),
        std::string::npos);
}

TEST_F(BusTest, WithoutLineClockTimerIsHeldOffAfterPreparation)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    // After linking, the processor's timer switch is held by the bus and still on. Preparation
    // finds no device on vector 0100 and turns both switches to held and off.
    EXPECT_TRUE(StateVarType::IsHeld(cpu.Timer.GetState()));
    EXPECT_EQ(cpu.Timer.GetState() & 1, 1);
    bus_.PrepareEmulation(nullptr);
    EXPECT_EQ(bus_.Timer.GetState(), StateVarType::kHeld);
    EXPECT_EQ(cpu.Timer.GetState(), StateVarType::kHeld);
}

TEST_F(BusTest, HaltSwitchIsMirroredIntoTheProcessor)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    // Linking alone puts the processor's HALT under the bus's control, held and off. Changing the
    // bus switch then changes its value but keeps it held.
    EXPECT_EQ(cpu.HALT.GetState(), StateVarType::kHeld);
    bus_.HALT.ChangeState(1);
    EXPECT_EQ(cpu.HALT.GetState(), StateVarType::kHeldOne);
    EXPECT_TRUE(cpu.HaltLine());
}

TEST_F(BusTest, LineClockRequestRefusedWhilePaused)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    TestDevice a(&config_, "DevA", {Range("Line Clock", 0, 0, 0100, 1), Range("Regs", 0177560, 4)});
    ASSERT_EQ(Link(a, bus_), 0);
    auto* pause = static_cast<StateVarType*>(bus_.FindParameter(kStateVarKind, "Pause"));
    pause->ChangeState(1);
    // While paused, the request for vector 0100 returns false and the one for 060 is accepted.
    // Vector 0100 is pending afterwards all the same.
    EXPECT_FALSE(a.RequestInterrupt(0100, 6, 0, 0));
    EXPECT_TRUE(a.RequestInterrupt(060, 4, 1, 1));
    EXPECT_TRUE(a.IsVectorPending(0100));
}

TEST_F(BusTest, PowerOffRefillsRamOnly)
{
    BusAddressTables* t = bus_.GetAddressTables();
    t->SetRam(0, true);
    t->SetRam(1, true);
    t->WriteWord(0, 012345);
    t->WriteWord(0140000, 054321);  // not RAM: a ROM image word
    auto* power = static_cast<StateVarType*>(bus_.FindParameter(kStateVarKind, "Power"));
    // Power off puts the starting pattern back, which is 0177777 at address 0. The word at 0140000
    // was not marked with SetRam, so it keeps its value.
    power->ChangeState(0);
    EXPECT_EQ(t->ReadWord(0), 0177777);
    EXPECT_EQ(t->ReadWord(0140000), 054321);
}

TEST_F(BusTest, ResetDevicesSkipsTheProcessor)
{
    VM1_CPU_Class cpu(&config_, "CPU");
    ASSERT_EQ(Link(cpu, bus_), 0);
    TestDevice a(&config_, "DevA", {Range("Regs", 0177560, 4)});
    ASSERT_EQ(Link(a, bus_), 0);
    bus_.ResetDevices();
    // The count starts when the device is built, so a Reset during linking would be noticed here
    // as well.
    EXPECT_EQ(a.resets, 1);
}

TEST_F(BusTest, ObjectsOfOtherCategoriesAreRefused)
{
    TestConfig other;
    // Names the same bus type as TestDevice but has the category "StatusBarPart" instead of
    // "device", so the code 8 comes from the category.
    class Thing : public BusUserClass {
    public:
        explicit Thing(ConfigInterface* c)
            : ObjectClass(c, "StatusBarPart", "Thing", "T", nullptr, false), BusUserClass("PDP11A16")
        {
        }
    } thing(&config_);
    EXPECT_EQ(thing.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 8);
}

}  // namespace
