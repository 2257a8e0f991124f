#include "sorvex/abstract_model.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/os/time.h"
#include "sorvex/logger.h"
#include "support/manual_ticks.h"
#include "support/test_config.h"

namespace {

constexpr uint64_t kMs = 1000000;
constexpr const char* kBusType = "ProbeBus";

using manual_ticks::gNow;

class ProbeBus : public AbstractBusClass {
public:
    ProbeBus(ConfigInterface* config, const char* name)
        : ObjectClass(config, "bus", "ProbeBus", name, nullptr, false), AbstractBusClass(kBusType)
    {
    }
    void SetDeviceTable(const char* text) { deviceTableText_ = text; }
    StateVarType& PowerState() { return Power; }
    StateVarType& ResetState() { return Reset; }
    StateVarType& PauseState() { return *static_cast<StateVarType*>(FindParameter(kStateVarKind, "Pause")); }
};

// Appends "<object>:<state>=<value> " to a shared log on every change of its Power, Reset and Pause.
struct StateLog {
    std::string text;
    void Watch(ObjectClass* object)
    {
        for (const char* name : {"Power", "Reset", "Pause"})
            if (auto* state = static_cast<StateVarType*>(object->FindParameter(kStateVarKind, name)))
                watchers.push_back(std::make_unique<Watcher>(this, object, state));
    }
    struct Watcher {
        StateLog* log;
        ObjectClass* object;
        Watcher(StateLog* l, ObjectClass* o, StateVarType* s) : log(l), object(o)
        {
            s->Link("probe", MakeCallback<&Watcher::OnChange>(this), false, false);
        }
        void OnChange(const char* name, int value)
        {
            log->text += std::string(object->GetName()) + ":" + name + "=" + std::to_string(value & 1) + " ";
        }
    };
    std::vector<std::unique_ptr<Watcher>> watchers;
};

class ProbeDevice : public AbstractDeviceClass {
public:
    ProbeDevice(ConfigInterface* config, const char* name, std::string* prepared)
        : ObjectClass(config, "device", "ProbeDevice", name, nullptr, false), AbstractDeviceClass(kBusType),
          prepared_(prepared)
    {
    }
    void PrepareDevice() override { *prepared_ += std::string(GetName()) + " "; }

private:
    std::string* prepared_;
};

// A processor whose instructions cost a fixed number of cycles and can run a hook.
class ProbeCpu : public AbstractCPU_Class {
public:
    ProbeCpu(ConfigInterface* config, const char* name, bool trueSpeed = true)
        : ObjectClass(config, "cpu", "ProbeCPU", name, nullptr, false), AbstractDeviceClass(kBusType),
          AbstractCPU_Class(kBusType, trueSpeed)
    {
    }

    void LimitRun(int n) override
    {
        limits.push_back(n);
        budget_ = std::min(budget_.load(), n);
    }

    void ExecuteInstructions(int n) override
    {
        asked.push_back(n);
        inSlice = true;
        budget_ = n;
        while (budget_ > 0) {
            budget_ = budget_ - 1;
            if (!countNothing)
                CountInstruction(cyclesPerInstruction);
            if (onInstruction)
                onInstruction();
        }
        // As a processor whose slice ended waiting for an interrupt with nothing pending.
        if (idleAfterSlice)
            SetIdle(true);
        ++slices;
        inSlice = false;
    }

    int Slice() { return GetSliceLength(); }
    void TrueSpeedInSlices() { RunTrueSpeedInSlices(); }
    StateVarType& PauseState() { return Pause; }
    StateVarType& StepModeState() { return StepMode; }
    StateVarType& DisAsmState() { return DisAsm; }
    void SuppressStepPause(bool on) { SetStepPauseSuppressed(on); }

    std::vector<int> asked;
    std::vector<int> limits;
    uint32_t cyclesPerInstruction = 12;
    bool countNothing = false;
    std::function<void()> onInstruction;
    std::atomic<bool> inSlice{false};
    std::atomic<bool> idleAfterSlice{false};
    std::atomic<int> slices{0};

private:
    std::atomic<int> budget_{0};
};

class AbstractModel : public ::testing::Test {
protected:
    void SetUp() override { manual_ticks::Install(1000); }
    void TearDown() override { manual_ticks::Remove(); }

    void Link(ObjectClass* object, ProbeBus& bus)
    {
        auto* owner = object->GetSocketOwner();
        ASSERT_NE(owner, nullptr);
        ASSERT_EQ(owner->Connect(bus.GetBusSocket(), ""), 0) << object->GetErrorText();
    }

    TestConfig config_;
};

// ---------------------------------------------------------------------------
// Driving the bus states

TEST_F(AbstractModel, PowerOffAndResetOnReachTheProcessorFirstPowerOnAndResetOffLast)
{
    ProbeBus bus(&config_, "BUS");
    std::string prepared;
    ProbeCpu cpu(&config_, "CPU");
    ProbeDevice d1(&config_, "D1", &prepared), d2(&config_, "D2", &prepared);
    Link(&cpu, bus);
    bus.GetDeviceList() = {&d1, &cpu, &d2};  // the processor in the list is skipped
    StateLog log;
    for (ObjectClass* o : {(ObjectClass*)&cpu, (ObjectClass*)&d1, (ObjectClass*)&d2})
        log.Watch(o);

    bus.PowerState().ChangeState(0);
    EXPECT_EQ(log.text, "CPU:Power=0 D1:Power=0 D2:Power=0 ");
    log.text.clear();
    bus.PowerState().ChangeState(1);
    EXPECT_EQ(log.text, "D1:Power=1 D2:Power=1 CPU:Power=1 ");
    log.text.clear();
    bus.ResetState().ChangeState(1);
    EXPECT_EQ(log.text, "CPU:Reset=1 D1:Reset=1 D2:Reset=1 ");
    log.text.clear();
    bus.ResetState().ChangeState(0);
    EXPECT_EQ(log.text, "D1:Reset=0 D2:Reset=0 CPU:Reset=0 ");
    log.text.clear();
    bus.PauseState().ChangeState(1);  // devices have no Pause
    EXPECT_EQ(log.text, "CPU:Pause=1 ");
    // Driven states are held: the user cannot switch them.
    EXPECT_TRUE(StateVarType::IsHeld(cpu.PauseState().GetState()));
    EXPECT_TRUE(StateVarType::IsHeld(d1.Power.GetState()));
}

TEST_F(AbstractModel, PreparingHoldsTheBusStatesAndPreparesTheProcessorFirst)
{
    ProbeBus bus(&config_, "BUS");
    std::string prepared;
    ProbeCpu cpu(&config_, "CPU");
    ProbeDevice d1(&config_, "D1", &prepared);
    Link(&cpu, bus);
    bus.GetDeviceList() = {&d1};
    bus.ResetState().ChangeState(1);
    EXPECT_EQ(d1.Power.GetState(), 1);  // a device's own state until the bus drives one

    bus.SetDeviceTable("table\n");
    config_.ClearPrinted();
    bus.PrepareEmulation(nullptr);
    EXPECT_EQ(config_.GetPrinted(), "\nBUS: Emulation preparing..\ntable\n");
    EXPECT_EQ(d1.Power.GetState(), StateVarType::kHeldOne);
    EXPECT_EQ(d1.Reset.GetState(), StateVarType::kHeldOne);
    EXPECT_EQ(cpu.PauseState().GetState(), StateVarType::kHeld);
    EXPECT_EQ(prepared, "D1 ");
    // The processor queued itself to run at once.
    RunQueue q = bus.GetRunQueue();
    ASSERT_EQ(q.Size(), 1u);
    EXPECT_EQ(q[0].cpu, static_cast<AbstractCPU_Interface*>(&cpu));
    EXPECT_EQ(q[0].immediate, 1);
}

TEST_F(AbstractModel, ChildBusesPrintTheirHeadersFirstAndQueueInTheRoot)
{
    ProbeBus root(&config_, "ROOT"), child(&config_, "CHILD");
    ProbeCpu cpu(&config_, "CPU"), inner(&config_, "INNER");
    Link(&cpu, root);
    Link(&inner, child);
    root.AddChildBus(&child);
    child.SetParentBus(&root);  // as the configuration settles the buses at loading
    config_.ClearPrinted();
    root.PrepareEmulation(nullptr);
    EXPECT_EQ(config_.GetPrinted(), "\nCHILD: Emulation preparing..\n\n\n\nROOT: Emulation preparing..\n");

    // The child queues nothing itself: its processor waits in the root's queue with the child as runner.
    child.ScheduleRun(&inner, 5 * kMs, nullptr);
    EXPECT_EQ(child.GetRunQueue().Size(), 0u);
    RunQueue q = root.GetRunQueue();
    auto it = std::find_if(&q[0], &q[0] + q.Size(), [&](const RunQueueItem& i) { return i.cpu == &inner; });
    ASSERT_NE(it, &q[0] + q.Size());
    EXPECT_EQ(it->runner, static_cast<AbstractBusInterface*>(&child));
    EXPECT_EQ(child.GetEmulationThreadId(), root.GetEmulationThreadId());
}

TEST_F(AbstractModel, BusHasOnePauseWhoseLineSocketsAreItsOwnAndNoSocketWarning)
{
    std::string folder = (std::filesystem::temp_directory_path() / "zv_bus_pause_XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    OpenErrorLog();
    {
        ProbeBus bus(&config_, "BUS");
        ProbeCpu cpu(&config_, "CPU");
        Link(&cpu, bus);
        auto* pause = static_cast<StateVarType*>(bus.FindParameter(kStateVarKind, "Pause"));
        EXPECT_EQ(pause, bus.GetPauseState());
        const auto& sockets = bus.GetSocketOwner()->GetOwnSockets();
        EXPECT_NE(std::find(sockets.begin(), sockets.end(), pause->GetInputLine()), sockets.end());
        EXPECT_NE(std::find(sockets.begin(), sockets.end(), pause->GetOutputLine()), sockets.end());
        pause->ChangeState(1);  // the found one drives the processor
        EXPECT_EQ(cpu.PauseState().GetState(), StateVarType::kHeldOne);
    }
    CloseLogFile(ErrorLogSlot());
    std::ifstream in(std::filesystem::path(folder) / "zv_error.log");
    std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::filesystem::current_path(previous);
    std::filesystem::remove_all(folder);
    EXPECT_EQ(log.find("identical sockets"), std::string::npos) << log;
}

// ---------------------------------------------------------------------------
// Connection checks

class NotACpu : public ToolClass {
public:
    NotACpu(ConfigInterface* config, const char* name)
        : ObjectClass(config, "cpu", "NotACpu", name, nullptr, false),
          socket_("bus", kBusType, "", this, ReceiverCallback{})
    {
    }
    IO_SocketClass socket_;
};

TEST_F(AbstractModel, BusRefusesASecondProcessorAndOneWithoutItsInterface)
{
    ProbeBus bus(&config_, "BUS");
    ProbeCpu cpu(&config_, "CPU"), second(&config_, "CPU2");
    Link(&cpu, bus);
    EXPECT_EQ(bus.GetCPUObject(), &cpu);
    EXPECT_EQ(second.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 10);
    EXPECT_EQ(cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);  // the same one again is fine

    ProbeBus other(&config_, "OTHER");
    NotACpu fake(&config_, "FAKE");
    EXPECT_EQ(fake.socket_.ConnectTo(other.GetBusSocket()), 999);
    EXPECT_NE(std::string(other.GetErrorText()).find("AbstractCPU_Interface"), std::string::npos);
    EXPECT_EQ(other.GetCPUObject(), nullptr);
}

class PlainBus : public BusClass {
public:
    PlainBus(ConfigInterface* config, const char* name)
        : ObjectClass(config, "bus", "PlainBus", name, nullptr, false), BusClass(kBusType)
    {
    }
    void PrepareEmulation(ObjectClass*) override {}
    int RunEmulation() override { return 0; }
    bool IsRunning() override { return false; }
    void StopBus() override {}
};

TEST_F(AbstractModel, DeviceRefusesABusWithoutTheAbstractBusInterface)
{
    PlainBus plain(&config_, "PLAIN");
    std::string prepared;
    ProbeDevice dev(&config_, "DEV", &prepared);
    EXPECT_EQ(dev.GetBusSocket()->ConnectTo(plain.GetBusSocket()), 999);
    EXPECT_NE(std::string(dev.GetErrorText()).find("AbstractBusInterface"), std::string::npos);
    ProbeBus bus(&config_, "BUS");
    EXPECT_EQ(dev.GetBusSocket()->ConnectTo(bus.GetBusSocket()), 0);
    EXPECT_EQ(dev.GetAbstractBus(), static_cast<AbstractBusInterface*>(&bus));
}

TEST_F(AbstractModel, BusWithoutProcessorAnswersZero)
{
    ProbeBus bus(&config_, "BUS");
    EXPECT_EQ(bus.GetCPU(), nullptr);
    EXPECT_EQ(bus.GetCPUTime(), 0u);
    EXPECT_EQ(bus.GetCPUCycleCount(), 0u);
    EXPECT_EQ(bus.GetCPUFrequency(), 0);
    bus.LimitCPURun(0);
    int calls = 0;
    struct Counter {
        int* calls;
        void Tick() { ++*calls; }
    } counter{&calls};
    bus.ScheduleEvent(nullptr, MakeCallback<&Counter::Tick>(&counter), 0, false);
    EXPECT_EQ(bus.GetEventQueue().Size(), 1u);
}

// ---------------------------------------------------------------------------
// The processor's run

struct Machine {
    explicit Machine(TestConfig* config, bool trueSpeed = true) : bus(config, "BUS"), cpu(config, "CPU", trueSpeed)
    {
        cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket());
        bus.PrepareEmulation(nullptr);
    }
    // One pass of the emulation thread's work on the processor.
    uint64_t Run()
    {
        RunQueueItem item{&cpu, 0, 0, 1, nullptr};
        return bus.RunCPU(&item);
    }
    ProbeBus bus;
    ProbeCpu cpu;
};

TEST_F(AbstractModel, PausedProcessorLooksAgainIn16MsWithoutRunning)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);
    m.Run();
    uint64_t instructions = m.cpu.GetInstructionCount(), time = m.cpu.GetEmulatedTime();
    m.bus.PauseState().ChangeState(1);
    gNow = 5000;
    EXPECT_EQ(m.Run(), 5000 * kMs + 16 * kMs);
    EXPECT_EQ(m.cpu.asked.size(), 1u);
    EXPECT_EQ(m.cpu.GetInstructionCount(), instructions);
    EXPECT_EQ(m.cpu.GetEmulatedTime(), time);
    EXPECT_EQ(m.bus.GetRunQueue()[0].due, 5016 * kMs);  // queued as well

    m.bus.PauseState().ChangeState(0);
    m.bus.ResetState().ChangeState(1);
    EXPECT_EQ(m.Run(), 5016 * kMs);
    m.bus.ResetState().ChangeState(0);
    m.bus.PowerState().ChangeState(0);
    EXPECT_EQ(m.Run(), 5016 * kMs);
    EXPECT_EQ(m.cpu.asked.size(), 1u);
}

TEST_F(AbstractModel, SliceStartsAt5000AtMaximalSpeedAndAtTheLimitOtherwise)
{
    Machine m(&config_);
    EXPECT_EQ(m.cpu.GetSpeedLimit(), 0);
    EXPECT_EQ(m.Run(), 0u);  // maximal speed: due at once
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(250);
    m.Run();
    ASSERT_EQ(m.cpu.asked.size(), 2u);
    EXPECT_EQ(m.cpu.asked[0], 5000);
    EXPECT_EQ(m.cpu.asked[1], 250);
}

TEST_F(AbstractModel, LimitChangedDuringARunResetsBothSlicesTo100)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(500);
    m.Run();
    bool changed = false;
    m.cpu.onInstruction = [&] {
        if (!changed)
            m.cpu.CPU_SpeedLimit_KIPS.SetValue(1000);
        changed = true;
    };
    m.Run();
    EXPECT_EQ(m.cpu.Slice(), 100);
    m.Run();
    EXPECT_EQ(m.cpu.asked.back(), 100);
}

TEST_F(AbstractModel, TrueSpeedRunsOneInstructionAndConvertsCyclesRoundedToNearest)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(1);
    m.cpu.SetSliceLength(300);
    EXPECT_EQ(m.cpu.Slice(), 1);
    uint64_t due = m.Run();
    EXPECT_EQ(m.cpu.asked.back(), 1);
    EXPECT_EQ(m.cpu.GetEmulatedTime(), 2400u);  // 12 cycles at 5000 kHz
    EXPECT_EQ(due, 1000 * kMs + 2400);
    m.Run();
    EXPECT_EQ(m.cpu.GetEmulatedTime(), 4800u);
    EXPECT_EQ(m.cpu.GetCycleCount(), 24u);
}

TEST_F(AbstractModel, EmulatedTimeAdvancesInsideASlice)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(500);  // 2000 ns per instruction until measured
    std::vector<uint64_t> seen;
    m.cpu.onInstruction = [&] { seen.push_back(m.bus.GetCPUTime()); };
    m.Run();
    ASSERT_EQ(seen.size(), 500u);
    EXPECT_EQ(seen[0], 2000u);
    EXPECT_EQ(seen[1], 4000u);
    EXPECT_EQ(m.cpu.GetEmulatedTime(), 500u * 2000u);
}

TEST_F(AbstractModel, RunWithoutCountedInstructionsCountsTheWholeSlice)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(200);
    m.cpu.countNothing = true;
    m.Run();
    EXPECT_EQ(m.cpu.GetInstructionCount(), 200u);
    EXPECT_EQ(m.cpu.GetEmulatedTime(), 200u * 5000u);
}

TEST_F(AbstractModel, PacedProcessorIsDueWhenTheWallClockCatchesUp)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);  // 100 instructions a millisecond
    EXPECT_EQ(m.Run(), 1000 * kMs + 1 * kMs);
    EXPECT_EQ(m.Run(), 1000 * kMs + 2 * kMs);
    m.cpu.DelayRun(3000);
    EXPECT_EQ(m.Run(), 1000 * kMs + 3 * kMs + 3000);
    EXPECT_EQ(m.Run(), 1000 * kMs + 4 * kMs);  // a delay counts once
}

TEST_F(AbstractModel, LaggingMoreThanASecondGivesTheLagUp)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);
    m.Run();
    gNow = 2600;  // 1.6 s later, 1 ms of work done
    EXPECT_EQ(m.Run(), 1000 * kMs + 2 * kMs);
    // The next run starts a new window instead of racing to catch up.
    EXPECT_EQ(m.Run(), 2600 * kMs + 1 * kMs);
}

TEST_F(AbstractModel, MeasuringSetsNanosecondsPerInstructionFromTheWindow)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);
    EXPECT_EQ(m.cpu.GetNsPerInstruction(), 0u);
    m.Run();
    EXPECT_EQ(m.cpu.GetNsPerInstruction(), 10000u);  // nominal
    gNow = 1040;                                     // 40 ms for 200 instructions
    m.Run();
    EXPECT_EQ(m.cpu.GetNsPerInstruction(), 200000u + (40 - 2) / 15);
}

TEST_F(AbstractModel, SpeedLimitSnapsToTheAllowedValuesAndSavesNames)
{
    {
        ProbeCpu cpu(&config_, "CPU");
        cpu.CPU_SpeedLimit_KIPS.SetValue(30);
        EXPECT_EQ(cpu.CPU_SpeedLimit_KIPS.GetValue(), 50);
        cpu.CPU_SpeedLimit_KIPS.SetValue(10000);
        EXPECT_EQ(cpu.CPU_SpeedLimit_KIPS.GetValue(), 9000);
        cpu.CPU_SpeedLimit_KIPS.SetValue(1);
    }
    EXPECT_EQ(config_.ReadValue("CPU.ini", "CPU_SpeedLimit_KIPS"), "True");
    config_.WriteValue("CPU.ini", "CPU_SpeedLimit_KIPS", "500");
    {
        ProbeCpu cpu(&config_, "CPU");
        EXPECT_EQ(cpu.GetSpeedLimit(), 500);
        cpu.CPU_SpeedLimit_KIPS.SetValue(0);
    }
    EXPECT_EQ(config_.ReadValue("CPU.ini", "CPU_SpeedLimit_KIPS"), "Max");
}

TEST_F(AbstractModel, ProcessorWithoutTrueSpeedTurnsAStoredTrueIntoMax)
{
    config_.WriteValue("CPU.ini", "CPU_SpeedLimit_KIPS", "1");
    ProbeCpu cpu(&config_, "CPU", false);
    EXPECT_EQ(cpu.GetSpeedLimit(), 0);
    EXPECT_EQ(cpu.CPU_SpeedLimit_KIPS.GetValue(), 0);
    EXPECT_EQ(config_.ReadValue("CPU.ini", "CPU_SpeedLimit_KIPS"), "0");
    const auto& allowed = cpu.CPU_SpeedLimit_KIPS.GetAllowedValues();
    EXPECT_EQ(std::find(allowed.begin(), allowed.end(), 1), allowed.end());
    EXPECT_FALSE(cpu.IsTrueSpeedSupported());
}

TEST_F(AbstractModel, SpeedPrintUsesAPointWhateverTheLocale)
{
    ProbeCpu cpu(&config_, "CPU");
    const char* russian = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8");
    config_.ClearPrinted();
    cpu.CPU_SpeedLimit_KIPS.SetValue(500);
    cpu.CPU_SpeedLimit_KIPS.SetValue(1);
    cpu.CPU_SpeedLimit_KIPS.SetValue(0);
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(config_.GetPrinted(), "CPU Emulation Speed: 0.500 MIPS\n"
                                    "CPU Emulation Speed: True ProbeCPU speed\n"
                                    "CPU Emulation Speed: Maximal\n")
        << (russian ? "under ru_RU" : "no Russian locale here");
}

TEST_F(AbstractModel, StepModeRunsOneInstructionThenPauses)
{
    Machine m(&config_);
    m.cpu.PauseState().SetState(0);  // the processor's own, not driven here
    m.cpu.StepModeState().ChangeState(1);
    EXPECT_EQ(m.cpu.DisAsmState().GetState(), 1);
    m.cpu.SuppressStepPause(true);
    m.Run();
    EXPECT_EQ(m.cpu.asked.back(), 1);
    EXPECT_EQ(m.cpu.PauseState().GetState(), 0);  // the instruction was not shown
    m.cpu.SuppressStepPause(false);
    m.Run();
    EXPECT_EQ(m.cpu.PauseState().GetState(), 1);
    m.cpu.StepModeState().ChangeState(0);
    EXPECT_EQ(m.cpu.PauseState().GetState(), 0);
    m.cpu.StepModeState().ChangeState(1);
    m.cpu.DisAsmState().ChangeState(0);  // DisAsm off ends StepMode
    EXPECT_EQ(m.cpu.StepModeState().GetState(), 0);
}

TEST_F(AbstractModel, LimitSliceShortensOneRunOnly)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(400);
    m.Run();
    m.cpu.LimitSlice(2);
    m.cpu.LimitSlice(10);  // never lengthens
    EXPECT_EQ(m.cpu.Slice(), 2);
    m.Run();
    EXPECT_EQ(m.cpu.asked.back(), 2);
    EXPECT_EQ(m.cpu.Slice(), 400);
    m.cpu.LimitSlice(10);
    m.cpu.LimitSlice(0);
    EXPECT_EQ(m.cpu.Slice(), 400);
    // A new measuring window (here after a pause) keeps a shortened slice.
    m.cpu.LimitSlice(10);
    m.bus.PauseState().ChangeState(1);
    m.bus.PauseState().ChangeState(0);
    m.Run();
    EXPECT_EQ(m.cpu.asked.back(), 10);
    EXPECT_EQ(m.cpu.Slice(), 400);
}

TEST_F(AbstractModel, SliceAdaptsOnceASecondToTheRunsOfThatSecond)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(500);
    m.Run();  // the limit change restarts adaptation
    for (int i = 0; i < 10; ++i)
        m.Run();
    EXPECT_EQ(m.cpu.Slice(), 500);
    gNow = 2001;  // a second with 11 runs: fewer than 300
    m.Run();
    EXPECT_EQ(m.cpu.Slice(), 450);
}

// ---------------------------------------------------------------------------
// Events through the bus

struct EventLog {
    std::string text;
    ProbeBus* bus = nullptr;
    void A() { text += "A"; }
    void B() { text += "B"; }
    void C()
    {
        text += "C";
        bus->ScheduleEvent(nullptr, MakeCallback<&EventLog::A>(this), 0, false);
    }
};

TEST_F(AbstractModel, EventScheduledInsideASliceTrimsItToThreeQuarters)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);  // 10000 ns per instruction
    m.Run();
    EventLog log;
    bool scheduled = false;
    m.cpu.onInstruction = [&] {
        if (!scheduled)
            m.bus.ScheduleEvent(&m.cpu, MakeCallback<&EventLog::A>(&log), 200000, false);
        scheduled = true;
    };
    m.cpu.limits.clear();
    m.Run();
    ASSERT_EQ(m.cpu.limits.size(), 1u);
    EXPECT_EQ(m.cpu.limits[0], 15);  // 20 instructions away
    EXPECT_EQ(m.cpu.asked.back(), 100);
    EXPECT_LT(m.cpu.GetInstructionCount(), 200u);
    // Moving it in place trims as well.
    m.bus.ScheduleEvent(&m.cpu, MakeCallback<&EventLog::A>(&log), 500000, false);
    ASSERT_EQ(m.cpu.limits.size(), 2u);
    EXPECT_EQ(m.cpu.limits[1], 38);
}

TEST_F(AbstractModel, DueEventsRunAfterARunAndTheNextSliceEndsNearTheNextOne)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);
    EventLog log;
    log.bus = &m.bus;
    m.bus.ScheduleEvent(nullptr, MakeCallback<&EventLog::B>(&log), 1000000 + 4000, false);  // 0.4 instruction ahead
    m.bus.ScheduleEvent(nullptr, MakeCallback<&EventLog::C>(&log), 500000, false);
    m.Run();                     // 100 instructions: 1 ms
    EXPECT_EQ(log.text, "CAB");  // C's event with delay 0 ran in the same walk
    EXPECT_EQ(m.bus.GetEventQueue().Size(), 0u);

    // 40 instructions ahead, asked between two runs: three quarters of the way at a time.
    m.bus.ScheduleEvent(nullptr, MakeCallback<&EventLog::B>(&log), 400000, false);
    uint64_t due = m.cpu.GetEmulatedTime() + 400000;
    m.cpu.asked.clear();
    while (log.text == "CAB" && m.cpu.asked.size() < 10)
        m.Run();
    EXPECT_EQ(log.text, "CABB");
    EXPECT_EQ(m.cpu.GetEmulatedTime(), due);
    EXPECT_EQ(m.cpu.asked, (std::vector<int>{30, 8, 1, 1}));
    m.bus.ScheduleEvent(nullptr, MakeCallback<&EventLog::A>(&log), 400000, false);
    RunQueueItem idle{&m.cpu, 0, 0, 1, nullptr};
    m.bus.RunDueEvents(&idle);
    EXPECT_EQ(m.cpu.Slice(), 30);
}

// A periodic event whose handler, on its second call, cancels its own series or starts it anew.
struct SelfChangingTick {
    ProbeBus* bus = nullptr;
    bool cancel = false;
    uint64_t start = 0;
    std::vector<uint64_t> ms;  // emulated time of each call since start
    void Tick()
    {
        ms.push_back((bus->GetCPUTime() - start) / 1000000);
        if (ms.size() != 2)
            return;
        if (cancel)
            bus->CancelEvent(MakeCallback<&SelfChangingTick::Tick>(this));
        else
            bus->ScheduleEvent(nullptr, MakeCallback<&SelfChangingTick::Tick>(this), 3000000, true);
    }
};

TEST_F(AbstractModel, APeriodicEventCancelledOrRescheduledFromItsOwnHandlerRunsAsAsked)
{
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel);
        Machine m(&config_);
        m.cpu.CPU_SpeedLimit_KIPS.SetValue(100);  // 10000 ns per instruction
        m.Run();
        SelfChangingTick tick{&m.bus, cancel, m.bus.GetCPUTime(), {}};
        m.bus.ScheduleEvent(nullptr, MakeCallback<&SelfChangingTick::Tick>(&tick), 1000000, true);
        while (m.bus.GetCPUTime() < tick.start + 20000000)
            m.Run();
        // At 1 and 2 ms; then no more, or every 3 ms from there.
        const std::vector<uint64_t> want =
            cancel ? std::vector<uint64_t>{1, 2} : std::vector<uint64_t>{1, 2, 5, 8, 11, 14, 17};
        EXPECT_EQ(std::vector<uint64_t>(tick.ms.begin(), tick.ms.begin() + std::min(tick.ms.size(), want.size())),
                  want);
        EXPECT_LE(tick.ms.size(), want.size() + 1);
        EXPECT_EQ(m.bus.GetEventQueue().Size(), cancel ? 0u : 1u);
    }
}

// Called early, an event queues itself again for the time still to go (as a device that checks its
// own time does), up to a bound.
struct PatientEvent {
    ProbeBus* bus = nullptr;
    uint64_t due = 0;
    int calls = 0;
    void Fire()
    {
        ++calls;
        uint64_t now = bus->GetCPUTime();
        if (now < due && calls < 100)
            bus->ScheduleEvent(nullptr, MakeCallback<&PatientEvent::Fire>(this), uint32_t(due - now), false);
    }
};

TEST_F(AbstractModel, AnEventThatQueuesItselfAgainWaitsForTheNextWalk)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(25);  // 40000 ns per instruction
    m.Run();
    PatientEvent event{&m.bus, m.bus.GetCPUTime() + 10000};
    m.bus.ScheduleEvent(nullptr, MakeCallback<&PatientEvent::Fire>(&event), 10000, false);
    RunQueueItem idle{&m.cpu, 0, 0, 1, nullptr};
    m.bus.RunDueEvents(&idle);  // a quarter of an instruction ahead: taken now
    EXPECT_EQ(event.calls, 1);
    EXPECT_EQ(m.bus.GetEventQueue().Size(), 1u);
    m.Run();
    EXPECT_EQ(event.calls, 2);
    EXPECT_EQ(m.bus.GetEventQueue().Size(), 0u);
}

TEST_F(AbstractModel, SliceTowardsAnEventStaysAboveTenMicrosecondsUntilTheLastRun)
{
    Machine m(&config_);
    m.cpu.CPU_SpeedLimit_KIPS.SetValue(400);  // 2500 ns per instruction: at least 4
    m.Run();
    EventLog log;
    m.bus.ScheduleEvent(nullptr, MakeCallback<&EventLog::A>(&log), 5 * 2500, false);
    RunQueueItem idle{&m.cpu, 0, 0, 1, nullptr};
    m.bus.RunDueEvents(&idle);
    EXPECT_EQ(m.cpu.Slice(), 4);  // three quarters of 5 instructions
    m.Run();
    EXPECT_EQ(log.text, "");
    EXPECT_EQ(m.cpu.asked.back(), 4);
    EXPECT_EQ(m.cpu.Slice(), 1);  // one instruction to go: exactly that
    m.Run();
    EXPECT_EQ(log.text, "A");
}

// A processor that costs real time: the tick count moves one millisecond every
// instructionsPerMs instructions, and once by a host stall of stallMs.
struct CostlyMachine : Machine {
    CostlyMachine(TestConfig* config, int speedLimit, uint64_t instructionsPerMs, uint64_t stallAt) : Machine(config)
    {
        cpu.CPU_SpeedLimit_KIPS.SetValue(speedLimit);
        cpu.onInstruction = [this, instructionsPerMs, stallAt] {
            ++executed;
            if (executed % instructionsPerMs == 0)
                gNow = gNow + 1;
            if (executed == stallAt)
                gNow = gNow + 1500;
            uint64_t now = bus.GetCPUTime();
            lastStep = now - previous;
            previous = now;
            if (inInstruction)
                inInstruction();
        };
    }
    uint64_t executed = 0;
    uint64_t previous = 0;
    uint64_t lastStep = 0;  // emulated ns of the instruction just run
    std::function<void()> inInstruction;
};

// Each call of a callback against the time it was due: late by less than the
// instruction that reached it, early by at most half of one.
struct Firings {
    CostlyMachine* m = nullptr;
    uint64_t firstDue = 0;
    uint64_t period = 0;
    std::vector<std::string> faults;
    int count = 0;
    void Fire()
    {
        uint64_t due = firstDue + uint64_t(count) * period;
        uint64_t now = m->bus.GetCPUTime();
        uint64_t step = m->lastStep;
        if (now >= due + step || due > now + step / 2)
            faults.push_back("call " + std::to_string(count) + " due " + std::to_string(due) + " ran at " +
                             std::to_string(now) + " (instruction " + std::to_string(step) + " ns)");
        ++count;
    }
};

TEST_F(AbstractModel, PeriodicEventRunsAtItsTimeThroughMeasuringAndHostStalls)
{
    // 128 us period; the host needs 500 ns an instruction where 2 ns (at
    // maximal speed) or the rate's time is assumed until measured. True speed
    // in slices goes towards an event by the emulated 2400 ns an instruction,
    // not by the real time the processor measures (about 530 ns, after the
    // stall 12000 ns).
    struct Case {
        int limit;
        bool inSlices;
        const char* name;
    } cases[] = {{0, false, "Max"}, {1000, false, "1000 KIPS"}, {1, false, "True"}, {1, true, "True in slices"}};
    for (const Case& c : cases) {
        gNow = 1000;
        CostlyMachine m(&config_, c.limit, 2000, 150000);
        if (c.inSlices)
            m.cpu.TrueSpeedInSlices();
        m.Run();
        Firings f;
        f.m = &m;
        f.period = 128000;
        f.firstDue = m.bus.GetCPUTime() + f.period;
        m.bus.ScheduleEvent(nullptr, MakeCallback<&Firings::Fire>(&f), 128000, true);
        for (int runs = 0; (f.count < 600 || m.executed < 200000) && runs < 2000000; ++runs)
            m.Run();
        EXPECT_GE(f.count, 600) << c.name;
        EXPECT_TRUE(f.faults.empty()) << c.name << ": " << f.faults.size() << " late or early, first "
                                      << (f.faults.empty() ? "" : f.faults[0]);
    }
}

TEST_F(AbstractModel, TrueSpeedInSlicesRunsEventsAtTheirTimeBeforeItHasMeasured)
{
    // A 32 us byte clock on a processor of 2400 ns an instruction whose host is a little behind it
    // (2500 ns), as a loaded one is: nothing is measured in the first 30 ms, yet no byte comes late.
    gNow = 1000;
    CostlyMachine m(&config_, 1, 400, 0);
    m.cpu.TrueSpeedInSlices();
    m.Run();
    Firings f;
    f.m = &m;
    f.period = 32000;
    f.firstDue = m.bus.GetCPUTime() + f.period;
    m.bus.ScheduleEvent(nullptr, MakeCallback<&Firings::Fire>(&f), 32000, true);
    while (m.cpu.GetNsPerInstruction() == 0 && m.executed < 100000)
        m.Run();
    EXPECT_GT(f.count, 500);
    EXPECT_TRUE(f.faults.empty()) << f.faults.size() << " late or early, first "
                                  << (f.faults.empty() ? "" : f.faults[0]);
}

TEST_F(AbstractModel, TrueSpeedInSlicesOnAHostBehindItGoesTowardsEventsByEmulatedTime)
{
    // A 32 us byte clock on a processor of 2400 ns an instruction whose host needs 12500 ns for one: by
    // the real time it measures, every slice would be cut to one instruction, and the slices' own cost
    // would keep the host behind. By the emulated time the slices run about ten instructions towards
    // each byte, and no byte comes late.
    gNow = 1000;
    CostlyMachine m(&config_, 1, 80, 0);
    m.cpu.TrueSpeedInSlices();
    while (m.cpu.GetNsPerInstruction() == 0 && m.executed < 100000)
        m.Run();
    ASSERT_GT(m.cpu.GetNsPerInstruction(), 10000u);
    Firings f;
    f.m = &m;
    f.period = 32000;
    f.firstDue = m.bus.GetCPUTime() + f.period;
    m.bus.ScheduleEvent(nullptr, MakeCallback<&Firings::Fire>(&f), 32000, true);
    EXPECT_EQ(m.cpu.limits.back(), 10);  // three quarters of 13 instructions
    const uint64_t start = m.executed;
    constexpr int kRuns = 1000;
    for (int runs = 0; runs < kRuns; ++runs)
        m.Run();
    EXPECT_GT(m.executed - start, uint64_t(kRuns) * 5);
    EXPECT_GT(f.count, 200);
    EXPECT_TRUE(f.faults.empty()) << f.faults.size() << " late or early, first "
                                  << (f.faults.empty() ? "" : f.faults[0]);
}

TEST_F(AbstractModel, EventScheduledByADeviceInsideASliceRunsAtItsTime)
{
    // A device asks from inside an instruction; the event is new, or queued
    // already further ahead and moved nearer.
    for (bool queuedBefore : {false, true}) {
        gNow = 1000;
        CostlyMachine m(&config_, 0, 2000, 0);
        while (m.cpu.GetNsPerInstruction() < 100)  // measured: about 500 ns
            m.Run();
        Firings f;
        f.m = &m;
        VoidCallback callback = MakeCallback<&Firings::Fire>(&f);
        if (queuedBefore)
            m.bus.ScheduleEvent(nullptr, callback, 100000000, false);
        uint64_t askAt = m.executed + 10;
        m.inInstruction = [&] {
            if (m.executed == askAt) {
                f.firstDue = m.bus.GetCPUTime() + 64000;
                m.bus.ScheduleEvent(nullptr, callback, 64000, false);
            }
        };
        for (int runs = 0; f.count == 0 && runs < 100000; ++runs)
            m.Run();
        EXPECT_EQ(f.count, 1) << queuedBefore;
        EXPECT_TRUE(f.faults.empty()) << (queuedBefore ? "moved: " : "new: ") << (f.faults.empty() ? "" : f.faults[0]);
    }
}

// ---------------------------------------------------------------------------
// The emulation thread

TEST(AbstractModelThreaded, StartPauseResumePowerCycleAndStop)
{
    TestConfig config;
    ProbeBus bus(&config, "BUS");
    ProbeCpu cpu(&config, "CPU");
    cpu.GetBusSocket()->ConnectTo(bus.GetBusSocket());
    cpu.CPU_SpeedLimit_KIPS.SetValue(1000);
    bus.PrepareEmulation(nullptr);
    std::thread thread([&] { bus.RunEmulation(); });

    auto waitFor = [](auto condition) {
        for (int i = 0; i < 5000 && !condition(); ++i)
            platform::Sleep(1);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return cpu.GetInstructionCount() > 0; }));
    EXPECT_NE(bus.GetEmulationThreadId(), 0u);
    EXPECT_TRUE(bus.IsRunning());

    bus.PauseState().ChangeState(1);
    ASSERT_TRUE(waitFor([&] { return !bus.IsCPUBusy(); }));  // a slice begun before the pause has ended
    uint64_t paused = cpu.GetInstructionCount();
    platform::Sleep(40);
    EXPECT_EQ(cpu.GetInstructionCount(), paused);

    bus.PauseState().ChangeState(0);
    ASSERT_TRUE(waitFor([&] { return cpu.GetInstructionCount() > paused; }));

    // Power off from this thread: when it returns, no slice is running and none starts.
    bus.PowerState().ChangeState(0);
    EXPECT_FALSE(cpu.inSlice.load());
    uint64_t off = cpu.GetInstructionCount();
    platform::Sleep(30);
    EXPECT_FALSE(cpu.inSlice.load());
    EXPECT_EQ(cpu.GetInstructionCount(), off);
    bus.PowerState().ChangeState(1);
    ASSERT_TRUE(waitFor([&] { return cpu.GetInstructionCount() > off; }));

    // A wake-up from any thread is harmless.
    bus.WakeUp();
    bus.StopBus();
    thread.join();
    EXPECT_FALSE(bus.IsRunning());
    EXPECT_EQ(bus.GetEmulationThreadId(), 0u);
}

// An idle processor with no event ahead sleeps a second; a wake-up of its bus, a child of the bus whose
// thread runs it, runs it at once.
TEST(AbstractModelThreaded, WakeUpOfAChildBusRunsItsIdleProcessor)
{
    TestConfig config;
    ProbeBus root(&config, "ROOT"), child(&config, "CHILD");
    ProbeCpu inner(&config, "INNER");
    inner.GetBusSocket()->ConnectTo(child.GetBusSocket());
    root.AddChildBus(&child);
    child.SetParentBus(&root);
    inner.CPU_SpeedLimit_KIPS.SetValue(1);
    inner.idleAfterSlice = true;
    root.PrepareEmulation(nullptr);
    std::thread thread([&] { root.RunEmulation(); });
    auto waitFor = [](auto condition, int ms) {
        for (int i = 0; i < ms && !condition(); ++i)
            platform::Sleep(1);
        return condition();
    };
    ASSERT_TRUE(waitFor([&] { return inner.slices > 0 && inner.IsIdle(); }, 5000));
    for (int i = 0; i < 3; ++i) {
        platform::Sleep(20);
        const int before = inner.slices;
        child.WakeUp();
        EXPECT_TRUE(waitFor([&] { return inner.slices > before; }, 500)) << i;
    }
    root.StopBus();
    thread.join();
}

TEST(AbstractModelThreaded, StopRequestedBeforeTheThreadStartsIsNotLost)
{
    TestConfig config;
    ProbeBus bus(&config, "BUS");
    bus.PrepareEmulation(nullptr);
    bus.StopBus();
    std::thread thread([&] { bus.RunEmulation(); });
    thread.join();
    EXPECT_FALSE(bus.IsRunning());
}

}  // namespace
