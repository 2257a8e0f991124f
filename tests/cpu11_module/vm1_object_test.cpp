// The 1801VM1 as a configuration object on the real bus: RegisterRW,
// preparation, the on-chip timer.
#include <gtest/gtest.h>

#include "modules/cpu11_module/VM1_CPU.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "support/test_config.h"

namespace {

class VM1ObjectTest : public ::testing::Test {
protected:
    TestConfig config_;
    PDP11A16_BusClass bus_{&config_, "Bus"};
    VM1_CPU_Class cpu_{&config_, "CPU"};
    BusAddressTables* t_ = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(cpu_.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
        t_ = bus_.GetAddressTables();
    }
    bool RW(const char* name, uint32_t mode, uint32_t& value)
    {
        RegisterRW_Arguments args{name, mode, value};
        FunctionCall call{"RegisterRW", reinterpret_cast<uint64_t>(&args)};
        bool ok = cpu_.CallFunction(&call);
        value = args.value;
        return ok;
    }
    void Plain(uint32_t from, uint32_t to, bool writable)
    {
        for (uint32_t a = from; a < to; ++a) {
            t_->SetRam(a, true);
            t_->SetReadable(a, true);
            t_->SetWritable(a, writable);
        }
    }
    // A word access to an on-chip register as the processor makes it.
    uint16_t Read(uint32_t a)
    {
        t_->Callback(a)(BeforeRead, 2, a);
        uint16_t v = t_->ReadWord(a);
        t_->Callback(a)(AfterRead, 2, a);
        return v;
    }
    void Write(uint32_t a, uint16_t v)
    {
        t_->Callback(a)(BeforeWrite, 2, a);
        t_->WriteWord(a, v);
        t_->Callback(a)(AfterWrite, 2, a);
    }
    // Advances the processor's cycle count by running NOPs from RAM.
    void RunCycles(uint64_t cycles)
    {
        Plain(0, 020000, true);
        for (uint32_t a = 01000; a < 010000; a += 2)
            t_->WriteWord(a, 000240);
        uint64_t end = cpu_.GetCycleCount() + cycles;
        while (cpu_.GetCycleCount() < end) {
            uint32_t v = 01000;
            RW("PC", 2, v);
            uint64_t left = (end - cpu_.GetCycleCount() + 7) / 8;
            cpu_.ExecuteInstructions(int(std::min<uint64_t>(left, 1000)));
        }
    }
};

TEST_F(VM1ObjectTest, RegisterRWSetsAndReadsEveryRegister)
{
    const char* names[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "SP", "PC", "PSW"};
    uint32_t value = 0;
    for (int i = 0; i < 11; ++i) {
        SCOPED_TRACE(names[i]);
        value = 0100000 + uint32_t(i) + 0200000;  // high bits are dropped
        EXPECT_TRUE(RW(names[i], 2, value));
        value = 0;
        EXPECT_TRUE(RW(names[i], 1, value));
        EXPECT_EQ(value, 0100000u + uint32_t(i));
    }
    EXPECT_EQ(cpu_.R(6), 0100010);  // SP wrote R6
    EXPECT_EQ(cpu_.PC(), 0100011);  // PC wrote R7
    EXPECT_EQ(cpu_.PSW(), 0100012);
    EXPECT_FALSE(RW("pc", 1, value));
    EXPECT_FALSE(RW("R8", 1, value));
    EXPECT_FALSE(RW("R0", 3, value));
}

TEST_F(VM1ObjectTest, StartAddressFromSel1AtFirstPreparationOnly)
{
    Plain(0177716, 0177720, true);
    t_->WriteWord(0177716, 0140000);
    bus_.PrepareEmulation(nullptr);
    EXPECT_EQ(cpu_.PC(), 0140000);
    uint32_t pc = 01000;
    RW("PC", 2, pc);
    t_->WriteWord(0177716, 0160000);
    bus_.PrepareEmulation(nullptr);
    EXPECT_EQ(cpu_.PC(), 01000);
}

TEST_F(VM1ObjectTest, StartupRomSwitchesLineClockOff)
{
    Plain(0177716, 0177720, true);
    Plain(0140000, 0140002, false);  // ROM at 0140000
    t_->WriteWord(0177716, 0160003);
    // A clock component keeps the bus's Timer switchable.
    class Clock : public AbstractDeviceClass, public PDP11A16_DeviceClass {
    public:
        explicit Clock(ConfigInterface* c)
            : ObjectClass(c, "device", "Clock", "LTC", nullptr, false), AbstractDeviceClass("PDP11A16")
        {
            DeviceComponent lc;
            lc.name = "Line Clock";
            lc.vector = 0100;
            lc.vectorCount = 1;
            components_.push_back(lc);
            BindObject(this);
        }
        void PrepareDevice() override {}
    } clock(&config_);
    ASSERT_EQ(clock.GetBusSocket()->ConnectTo(bus_.GetBusSocket()), 0);
    bus_.PrepareEmulation(nullptr);
    EXPECT_EQ(cpu_.PC(), 0160000);
    EXPECT_EQ(bus_.Timer.GetState(), 0);
}

TEST_F(VM1ObjectTest, OnChipRegistersAfterPreparation)
{
    bus_.PrepareEmulation(nullptr);
    EXPECT_EQ(t_->ReadWord(0177700), 0177740);
    EXPECT_EQ(t_->ReadWord(0177704), 0177440);
    EXPECT_EQ(t_->ReadWord(0177706), 0104014);
    // Bus INIT at preparation wrote 0 to the control register.
    EXPECT_EQ(Read(0177712), 0177400);
    EXPECT_EQ(Read(0177710), 0104014);
    // The counter is read-only.
    Write(0177710, 5);
    EXPECT_EQ(t_->ReadWord(0177710), 0104014);
}

// A byte written to the even byte of a plain register or of the timer's reload keeps the other byte.
TEST_F(VM1ObjectTest, ByteWriteKeepsTheOtherByteOfAnOnChipRegister)
{
    bus_.PrepareEmulation(nullptr);
    for (uint32_t a : {0177700u, 0177706u}) {
        uint16_t before = t_->ReadWord(a);
        t_->Callback(a)(BeforeWrite, 1, a);
        t_->WriteByte(a, 5);
        t_->Callback(a)(AfterWrite, 1, a);
        EXPECT_EQ(Read(a), uint16_t((before & 0177400) | 5)) << a;
    }
    Write(0177712, 0);  // the counter takes the whole reload register
    EXPECT_EQ(Read(0177710), 0104005);
}

TEST_F(VM1ObjectTest, PeriodicTimerCountsDownAndReloads)
{
    bus_.PrepareEmulation(nullptr);
    Write(0177706, 10);
    Write(0177712, 020);  // run, prescaler 128
    uint16_t start = Read(0177710);
    EXPECT_EQ(start, 10);
    RunCycles(128 * 3 + 20);
    uint16_t later = Read(0177710);
    EXPECT_LT(later, 10);
    EXPECT_GT(later, 0);
    RunCycles(128 * 10);
    uint16_t wrapped = Read(0177710);
    EXPECT_LE(wrapped, 10);
    EXPECT_EQ(Read(0177712) & 020, 020);
}

// The counter read at any cycle: reload - (counts since the start point mod
// reload), 0 in the first 5 cycles of a 128-cycle interval at a period end.
TEST_F(VM1ObjectTest, PeriodicCounterFollowsTheCycleCount)
{
    bus_.PrepareEmulation(nullptr);
    for (uint16_t reload : {uint16_t(10), uint16_t(0)}) {
        SCOPED_TRACE(reload);
        uint32_t modulus = reload ? reload : 0200000;
        Write(0177706, reload);
        Write(0177712, 020);
        uint64_t start = cpu_.GetCycleCount() & ~uint64_t(127);
        EXPECT_EQ(Read(0177710), reload);  // the reload register's image right after the write
        for (int step = 0; step < 40; ++step) {
            RunCycles(61);
            uint64_t now = cpu_.GetCycleCount();
            uint64_t counts = (now - start) / 128;
            uint32_t r = uint32_t(counts % modulus);
            uint32_t want = (counts >= modulus && r == 0 && now % 128 < 5) ? 0 : modulus - r;
            ASSERT_EQ(Read(0177710), uint16_t(want)) << "at cycle " << now - start;
        }
        Write(0177712, 0);
    }
}

TEST_F(VM1ObjectTest, ReloadWrittenWhileRunningActsFromTheNextExpiry)
{
    bus_.PrepareEmulation(nullptr);
    Write(0177706, 4);
    Write(0177712, 020);
    uint64_t start = cpu_.GetCycleCount() & ~uint64_t(127);
    Write(0177706, 100);
    RunCycles(start + 128 * 2 + 20 - cpu_.GetCycleCount());
    EXPECT_EQ(Read(0177710), 2);  // still the old period
    RunCycles(start + 128 * 5 + 20 - cpu_.GetCycleCount());
    EXPECT_EQ(Read(0177710), 99);  // the new reload after the first expiry
}

TEST(MessageRateLimit, SameMessageOnceASecondOtherAtOnce)
{
    MessageRateLimit limit;
    EXPECT_TRUE(limit.Allow(0177711));
    EXPECT_FALSE(limit.Allow(0177711));
    EXPECT_TRUE(limit.Allow(0177713));
    EXPECT_TRUE(limit.Allow(0177711));
}

TEST_F(VM1ObjectTest, OneShotStopsAtFirstExpiry)
{
    bus_.PrepareEmulation(nullptr);
    Write(0177706, 4);
    Write(0177712, 030);  // one-shot
    RunCycles(128 * 6);
    uint16_t counter = Read(0177710);
    EXPECT_EQ(counter, 4);
    EXPECT_EQ(Read(0177712) & 020, 0);
}

TEST_F(VM1ObjectTest, OverflowFlagAfterMoreThanOneFurtherPeriod)
{
    bus_.PrepareEmulation(nullptr);
    Write(0177706, 2);
    Write(0177712, 024);  // run, bit 2
    RunCycles(128 * 2 + 10);
    EXPECT_EQ(Read(0177712) & 0200, 0);
    RunCycles(128 * 6);
    EXPECT_EQ(Read(0177712) & 0200, 0200);
}

TEST_F(VM1ObjectTest, OddByteOfOnChipRegisterIsReported)
{
    class Sink : public ToolClass {
    public:
        Sink()
            : ObjectClass(nullptr, "tool", "Sink", "", nullptr, false),
              in("stream", "TextStream", "DebugOut", this, MakeCallback<&Sink::On>(this))
        {
        }
        void On(SocketData d, SocketClass*) { text += SocketText(d); }
        Input_SocketClass in;
        std::string text;
    } sink;
    ASSERT_EQ(cpu_.Connect(&sink.in, "DebugOut"), 0);
    bus_.PrepareEmulation(nullptr);
    t_->Callback(0177711)(BeforeRead, 1, 0177711);
    EXPECT_EQ(sink.text, "Program ERROR: No IO_fun for [177711]\r");
    // Every occurrence reaches DebugOut (the error log takes one a second).
    t_->Callback(0177711)(BeforeRead, 1, 0177711);
    EXPECT_EQ(sink.text, "Program ERROR: No IO_fun for [177711]\rProgram ERROR: No IO_fun for [177711]\r");
}

}  // namespace
