// The paced processor and the objects on a bus.
#include <algorithm>
#include <climits>
#include <cstring>
#include <span>

#include "platform/os/time.h"
#include "sorvex/abstract_model.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

using platform::GetTickCount;
using platform::Sleep;

namespace {

constexpr uint64_t kNsPerMs = 1000000;
// The longest sleep of a processor idle in WAIT with no event ahead.
constexpr uint64_t kIdleSleepMaxNs = 1000 * kNsPerMs;
// The most cycles one idle slice lets pass, so that a slice's counts never overflow.
constexpr uint64_t kIdleCyclesMax = uint64_t(1) << 28;

// Only bit 0 counts, so a raw value of 2 reads as off and 3 as on.
bool StateValue(int raw)
{
    return (raw & 1) != 0;
}

// Allowed speed limits, in snapping order; 0 and 1 are written by name.
#define ZV_PACED_LIMITS                                                                                                \
    {25, "25"}, {50, "50"}, {75, "75"}, {100, "100"}, {125, "125"}, {150, "150"}, {200, "200"}, {250, "250"},          \
        {300, "300"}, {400, "400"}, {500, "500"}, {600, "600"}, {700, "700"}, {800, "800"}, {1000, "1000"},            \
        {1500, "1500"}, {2000, "2000"}, {5000, "5000"},                                                                \
    {                                                                                                                  \
        9000, "9000"                                                                                                   \
    }
const ValueName kSpeedLimits[] = {{0, "Max"}, {1, "True"}, ZV_PACED_LIMITS};
const ValueName kSpeedLimitsWithoutTrue[] = {{0, "Max"}, ZV_PACED_LIMITS};
#undef ZV_PACED_LIMITS
// Names the one value missing from kSpeedLimitsWithoutTrue, so that the constructor can still
// recognise a stored "True" on a processor that does not offer it.
const ValueNameTable kTrueSpeedName = {{1, "True"}};

}  // namespace

// ---------------------------------------------------------------------------
// Objects on a bus

AbstractBusUserClass::AbstractBusUserClass(const char* busType)
    : ObjectClass(ObjectClass::FallbackTag{}, "AbstractBusUserClass"), BusUserClass(busType)
{
    if (GetInitState() == 0)
        return;
    GetBusSocket()->AddConnectCheck(MakeCallback<&AbstractBusUserClass::CheckBusConnection>(this));
    GetBusSocket()->AddOnConnected(MakeCallback<&AbstractBusUserClass::OnBusConnected>(this));
}

// A peer of another kind gets 0 without further tests. A bus peer gets 999 when its owner has no
// AbstractBusInterface, the interface OnBusConnected fetches by the same name.
int AbstractBusUserClass::CheckBusConnection(SocketClass* peer, SocketClass*)
{
    if (strcmp(peer->GetKind(), "bus") != 0)
        return 0;
    return GetCheckedInterface(peer->GetOwnerObject(), "AbstractBusInterface") ? 0 : 999;
}

void AbstractBusUserClass::OnBusConnected(SocketClass* peer, SocketClass*)
{
    if (strcmp(peer->GetKind(), "bus") != 0)
        return;
    abstractBus_ = static_cast<AbstractBusInterface*>(peer->GetOwnerObject()->FindInterface("AbstractBusInterface"));
}

AbstractDeviceClass::AbstractDeviceClass(const char* busType)
    : ObjectClass(ObjectClass::FallbackTag{}, "AbstractDeviceClass"), AbstractBusUserClass(busType),
      AbstractDevice_Interface(this), Power("Power", true, this, 0, false, false),
      Reset("Reset", false, this, 0, false, false)
{
    if (GetInitState() == 0)
        return;
    // The device's own until the bus holds them.
    Power.SetState(1);
    Reset.SetState(0);
}

// ---------------------------------------------------------------------------
// AbstractCPU_Class

AbstractCPU_Class::AbstractCPU_Class(const char* busType, bool trueSpeedSupported)
    : ObjectClass(ObjectClass::FallbackTag{}, "AbstractCPU_Class"), AbstractDeviceClass(busType),
      AbstractCPU_Interface(this), trueSpeedSupported_(trueSpeedSupported),
      Pause("Pause", false, this, 0, false, false), DisAsm("DisAsm", false, this, 0, false, false),
      StepMode("StepMode", false, this, 0, false, false), disAsmOutput_("stream", "TextStream", "DisAsm", this, 100),
      MaxLoopCommandsToHide("MaxLoopCommandsToHide", "", this, 32, 0, 256, {}, 0, kModeRuntime, false),
      CPU_SpeedLimit_KIPS("CPU_SpeedLimit_KIPS", "", this, 0, 0, 0,
                          trueSpeedSupported ? std::span<const ValueName>(kSpeedLimits)
                                             : std::span<const ValueName>(kSpeedLimitsWithoutTrue),
                          0, kModeConfig, false),
      CPU_Frequency_KHz("CPU_Frequency_KHz", "", this, 5000, 100, 10000000, {}, 0, kModeConfig, false)
{
    frequencyKHz_ = static_cast<uint32_t>(CPU_Frequency_KHz.GetValue());
    // A frequency of 0 would make both cycle conversions return 0, and emulated time would stand
    // still at true speed.
    if (frequencyKHz_ == 0)
        frequencyKHz_ = 5000;
    if (GetInitState() == 0)
        return;
    AbstractDeviceClass::Power.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnPowerChanged>(this), true,
                                    true);
    AbstractDeviceClass::Reset.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnResetChanged>(this), true,
                                    true);
    Pause.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnPauseChanged>(this), false, true);
    // Both are zeroed before their handlers are linked, so these two calls cannot reach
    // OnDisAsmChanged or OnStepModeChanged, which switch each other.
    DisAsm.SetState(0);
    StepMode.SetState(0);
    DisAsm.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnDisAsmChanged>(this), false, false);
    StepMode.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnStepModeChanged>(this), false, false);
    speedLimit_.store(CPU_SpeedLimit_KIPS.GetValue());
    CPU_SpeedLimit_KIPS.Link("AbstractCPU_Class", MakeCallback<&AbstractCPU_Class::OnSpeedLimitChanged>(this), true);
    if (!trueSpeedSupported_) {
        // A stored "True" this processor cannot run becomes "Max".
        ConfigInterface* config = GetConfig();
        if (config && !config->IsConfigNotLoaded() && GetName()[0] != '\0' &&
            config->LoadNamedIntParameter(this, "CPU_SpeedLimit_KIPS", 0, 0, &kTrueSpeedName) == pacing::kTrueSpeed) {
            CPU_SpeedLimit_KIPS.SetValue(pacing::kMaxSpeed);
            config->SaveIntParameter(this, "CPU_SpeedLimit_KIPS", pacing::kMaxSpeed, 0);
        }
    }
    // From here on, a difference between the two values is what tells Run to begin a new measuring
    // window.
    appliedLimit_.store(speedLimit_.load());
}

// The finished slices plus the part of the running one done so far, so that the count moves within
// a slice too.
uint64_t AbstractCPU_Class::GetCycleCount()
{
    return cyclesTotal_.load(std::memory_order_relaxed) + cyclesThisSlice_.load(std::memory_order_relaxed);
}

uint64_t AbstractCPU_Class::GetInstructionCount()
{
    return instructionsTotal_.load(std::memory_order_relaxed) + instructionsThisSlice_.load(std::memory_order_relaxed);
}

// True speed derives the running slice's time from its cycles, the other modes from its
// instructions: 1000 instructions at 2 ns add 2000 ns. Cycle time is truncated here but rounded
// when Run adds it to the base, so the end of a slice is not earlier than a time read inside it: 2
// cycles at 3000 kHz read as 666 ns, then as 667.
uint64_t AbstractCPU_Class::GetEmulatedTime()
{
    uint64_t base = timeBase_.load(std::memory_order_relaxed);
    if (IsTrueSpeed())
        return base + pacing::SliceCyclesToNs(cyclesThisSlice_.load(std::memory_order_relaxed), frequencyKHz_);
    return base + uint64_t(nsPerInstruction_.load(std::memory_order_relaxed)) *
                      instructionsThisSlice_.load(std::memory_order_relaxed);
}

// Run takes the delay once, at the end of a slice, and clears it. A second call before that
// replaces the first delay rather than adding to it. At true speed the delay is taken but does not
// move the due time.
void AbstractCPU_Class::DelayRun(uint32_t ns)
{
    runDelay_.store(ns, std::memory_order_relaxed);
    LimitRun(0);
}

// Sets the lasting length as well as the current one; 0 changes nothing.
void AbstractCPU_Class::SetSliceLength(int n)
{
    if (n != 0)
        currentSlice_ = savedSlice_ = n;
}

// Shortens the current slice only, never lengthens it. With a saved length of 5000,
// LimitSlice(300) gives one slice of 300, after which Run restores 5000. An argument of 0 drops
// the limit at once.
void AbstractCPU_Class::LimitSlice(int n)
{
    if (n == 0) {
        currentSlice_ = savedSlice_;
        return;
    }
    if (n < currentSlice_)
        currentSlice_ = n;
}

int AbstractCPU_Class::GetSliceLength()
{
    return IsTrueSpeedSingleStep() ? 1 : currentSlice_;
}

// Queues the processor for its first run, due at once; after that Run queues it again itself.
void AbstractCPU_Class::PrepareDevice()
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->ScheduleRun(this, 0, nullptr);
}

// Clearing measurementStart_ makes Run's next check call StartWindow, which resets the sums. With
// 300 current and 5000 saved, a new slice of 1000 leaves 300 current and 1000 saved; an untrimmed
// slice becomes 1000.
void AbstractCPU_Class::StartMeasuring(int limit, int slice)
{
    appliedLimit_.store(limit);
    measurementStart_ = 0;
    // A slice shortened towards a pending event stays short.
    int trimmed = currentSlice_ < savedSlice_ ? currentSlice_ : slice;
    savedSlice_ = slice;
    currentSlice_ = trimmed < slice ? trimmed : slice;
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->RestartSliceAdaptation();
}

void AbstractCPU_Class::StartWindow(uint32_t t)
{
    measurementStart_ = t;
    instructionsSinceStart_ = 0;
    cycleTimeSinceStart_ = 0;
    instructionTimeSinceStart_ = 0;
}

// How many cycles an idle processor may let pass: up to the wall clock or the next bus event,
// whichever is nearer, and none if either has been reached. At 5000 kHz, 2 ms of slack with no
// nearer event gives 10000 cycles.
uint64_t AbstractCPU_Class::IdleCycles()
{
    const uint64_t sliceNs = pacing::SliceCyclesToNs(cyclesThisSlice_.load(std::memory_order_relaxed), frequencyKHz_);
    // The wall-clock ns the processor's time stands at.
    const uint64_t reached = uint64_t(measurementStart_) * kNsPerMs + cycleTimeSinceStart_ + sliceNs;
    const uint64_t wall = uint64_t(GetTickCount()) * kNsPerMs;
    uint64_t ns = wall > reached ? std::min(wall - reached, kIdleSleepMaxNs) : 0;
    if (AbstractBusInterface* bus = GetAbstractBus()) {
        const uint64_t now = timeBase_.load(std::memory_order_relaxed) + sliceNs;
        const uint64_t next = bus->GetNextEventTime();
        ns = std::min(ns, next > now ? next - now : 0);
    }
    // Rounded up, so that the wait reaches the event instead of ending just short of it: 300 ns at
    // 5000 kHz is 1.5 cycles and gives 2. The cap is needed at high frequencies, as one second at
    // 10000000 kHz would be 10000000000 cycles, more than the 32 bits Run reads them into.
    return std::min((ns * frequencyKHz_ + kNsPerMs - 1) / kNsPerMs, kIdleCyclesMax);
}

void AbstractCPU_Class::WakeIfIdle()
{
    if (idle_.load())
        if (AbstractBusInterface* bus = GetAbstractBus())
            bus->WakeUp();
}

// Runs one slice, books its counts, works out when the next is due on the wall clock and queues
// the processor for then. Pacing compares sums since the window start, not single slices, so a
// slice that ran long is made up for by the following ones.
uint64_t AbstractCPU_Class::Run()
{
    AbstractBusInterface* bus = GetAbstractBus();
    uint32_t t = GetTickCount();
    // Cleared before the slice, so that the test after it sees only an idle state entered since.
    idle_.store(false);
    uint64_t due;
    // A halted processor executes nothing and its emulated time stands still; it looks again in 16
    // ms.
    if (paused_.load() || resetAsserted_.load() || !powered_.load()) {
        due = uint64_t(t) * kNsPerMs + 16 * kNsPerMs;
    } else {
        int limit = speedLimit_.load();
        // kForceRestart matches no speed limit, so storing it as the applied limit brings Run in
        // here even when the setting is unchanged.
        if (limit != appliedLimit_.load())
            StartMeasuring(limit, limit == pacing::kTrueSpeed && trueSpeedInSlices_
                                      ? pacing::kTrueSpeedInitialSlice
                                      : pacing::InitialSliceLength(limit));
        // A start later than the present tick means that the millisecond counter has wrapped; the
        // old window can no longer be measured.
        if (measurementStart_ == 0 || measurementStart_ > t)
            StartWindow(t);
        bool trueSpeed = limit == pacing::kTrueSpeed;
        int n = trueSpeed && !trueSpeedInSlices_ ? 1 : currentSlice_;
        // 0 means not yet measured. The nominal value stands in until then: 2 ns at "Max", 10000
        // ns at a limit of 100.
        if (nsPerInstruction_.load(std::memory_order_relaxed) == 0 && !trueSpeed)
            nsPerInstruction_.store(pacing::NominalNsPerInstruction(limit), std::memory_order_relaxed);
        bool stepping = stepping_.load();
        if (stepping)
            n = 1;

        ExecuteInstructions(n);

        uint64_t executed = instructionsThisSlice_.load(std::memory_order_relaxed);
        // Pausing after the single instruction makes the following runs take the halted branch
        // until Pause is released.
        if (stepping && !stepPauseSuppressed_.load(std::memory_order_relaxed))
            Pause.ChangeState(1);
        // A trim towards an event holds for one slice.
        currentSlice_ = savedSlice_;
        uint32_t cycles = cyclesThisSlice_.load(std::memory_order_relaxed);
        uint64_t cycleNs = pacing::CyclesToNs(cycles, frequencyKHz_);
        cycleTimeSinceStart_ += cycleNs;
        // A slice that counted no instructions is booked as the number asked for; otherwise time
        // and due date would not advance outside true speed.
        if (executed == 0)
            executed = uint64_t(n);
        instructionsSinceStart_ += executed;
        uint64_t instructionNs = uint64_t(nsPerInstruction_.load(std::memory_order_relaxed)) * executed;
        instructionTimeSinceStart_ += instructionNs;
        // The totals and the time base take the slice before its counters
        // restart, so that readers never see time go back.
        cyclesTotal_.store(cyclesTotal_.load(std::memory_order_relaxed) + cycles, std::memory_order_relaxed);
        instructionsTotal_.store(instructionsTotal_.load(std::memory_order_relaxed) + executed,
                                 std::memory_order_relaxed);
        // Uses the mode the slice began in, even if the limit was changed while it ran.
        timeBase_.store(timeBase_.load(std::memory_order_relaxed) + (trueSpeed ? cycleNs : instructionNs),
                        std::memory_order_relaxed);
        instructionsThisSlice_.store(0, std::memory_order_relaxed);
        cyclesThisSlice_.store(0, std::memory_order_relaxed);

        uint32_t t2 = GetTickCount();
        // The limit may have changed during the slice, so it is read again. After a change the new
        // window starts here, and the slice just run does not count towards it.
        limit = speedLimit_.load();
        if (limit != appliedLimit_.load())
            StartMeasuring(limit, 100);
        if (measurementStart_ == 0 || measurementStart_ > t2)
            StartWindow(t2);
        uint32_t elapsed = t2 - measurementStart_;
        uint64_t startNs = uint64_t(measurementStart_) * kNsPerMs;
        uint32_t delay = runDelay_.exchange(0, std::memory_order_relaxed);
        // True speed is due when the window's cycle time has passed: 50000 cycles at 5000 kHz are
        // 10 ms after its start. "Max" is due at once unless delayed. Other limits go by
        // instructions: 500 at a limit of 100 are due 5 ms after the start.
        if (limit == pacing::kTrueSpeed) {
            due = startNs + cycleTimeSinceStart_;
            // Idle: due when the next event is, as nothing else can end the wait but a wake-up.
            if (idle_.load() && bus) {
                const uint64_t now = timeBase_.load(std::memory_order_relaxed);
                const uint64_t next = bus->GetNextEventTime();
                // An event already due adds nothing.
                due += next > now ? std::min(next - now, kIdleSleepMaxNs) : 0;
            }
        } else if (limit == pacing::kMaxSpeed)
            due = delay == 0 ? 0 : (bus ? bus->GetLatestDueTime() : 0) + delay;
        else
            due = startNs + instructionsSinceStart_ * kNsPerMs / uint64_t(limit) + delay;

        // The unsigned difference stays right when the tick counter wraps.
        if (t2 - lastLagCheck_ >= 15) {
            lastLagCheck_ = t2;
            uint64_t expected = pacing::ExpectedMs(limit, instructionsSinceStart_, cycleTimeSinceStart_);
            // The restart takes effect in a later slice; the measurement below still uses the sums
            // of the present window.
            if (lag_.Check(expected, elapsed))
                appliedLimit_.store(pacing::kForceRestart);
            // Ticks are whole milliseconds, so a shorter window would give too coarse a mean.
            if (elapsed >= 30)
                nsPerInstruction_.store(pacing::MeasuredNsPerInstruction(elapsed, instructionsSinceStart_,
                                                                         instructionTimeSinceStart_,
                                                                         limit == pacing::kTrueSpeed),
                                        std::memory_order_relaxed);
        }
    }
    // Every path ends here, halted or not; a processor left out of the queue would not be run
    // again by it.
    if (bus)
        bus->ScheduleRun(this, due, nullptr);
    return due;
}

// Callers store their stop flag first, so that no new slice executes once this returns. On the
// emulation thread it must not wait, since the busy slice would be the caller's own.
void AbstractCPU_Class::StopRunningSlice()
{
    LimitRun(0);
    AbstractBusInterface* bus = GetAbstractBus();
    if (!bus || bus->GetEmulationThreadId() == GetCurrentThreadId())
        return;
    while (bus->IsCPUBusy())
        Sleep(0);
}

// The cycle total is cleared after the running slice has ended, or Run would add that slice to the
// fresh count. Both edges clear it, while the instruction total and the time base carry on.
void AbstractCPU_Class::OnPowerChanged(const char*, int value)
{
    bool on = StateValue(value);
    powered_.store(on);
    if (!on)
        StopRunningSlice();
    appliedLimit_.store(pacing::kForceRestart);
    cyclesTotal_.store(0, std::memory_order_relaxed);
    nsPerInstruction_.store(0, std::memory_order_relaxed);
}

// As for power, but here the on state is the one that halts and waits.
void AbstractCPU_Class::OnResetChanged(const char*, int value)
{
    bool on = StateValue(value);
    resetAsserted_.store(on);
    if (on)
        StopRunningSlice();
    appliedLimit_.store(pacing::kForceRestart);
    cyclesTotal_.store(0, std::memory_order_relaxed);
    nsPerInstruction_.store(0, std::memory_order_relaxed);
}

// Does not wait for the running slice and keeps all counts. The forced restart keeps the paused
// time from being taken for lag.
void AbstractCPU_Class::OnPauseChanged(const char*, int value)
{
    paused_.store(StateValue(value));
    appliedLimit_.store(pacing::kForceRestart);
}

// Step mode brings the disassembly with it, and leaving it releases the pause that the last step
// set.
void AbstractCPU_Class::OnStepModeChanged(const char*, int value)
{
    bool on = StateValue(value);
    stepping_.store(on);
    if (on) {
        LimitRun(0);
        DisAsm.ChangeState(1);
    } else {
        Pause.ChangeState(0);
    }
}

// Stepping does not outlast the disassembly: switching this off ends step mode, which in turn
// releases Pause.
void AbstractCPU_Class::OnDisAsmChanged(const char*, int value)
{
    if (!StateValue(value))
        StepMode.ChangeState(0);
}

// Leaves the applied limit alone, as Run notices the difference itself. The measured instruction
// time belongs to the old speed and is dropped.
void AbstractCPU_Class::OnSpeedLimitChanged(const char*, int value)
{
    speedLimit_.store(value);
    nsPerInstruction_.store(0, std::memory_order_relaxed);
    std::string line = FormatTranslated("%s Emulation Speed: ", GetName());
    // A limit of 1500 prints as "1.500 MIPS" and 25 as "0.025 MIPS".
    if (value == pacing::kMaxSpeed)
        line += LngTranslate("Maximal\n");
    else if (value == pacing::kTrueSpeed)
        line += FormatTranslated("True %s speed\n", LngTranslate(GetClassName()));
    else  // not "%.3f": that would print a comma under some locales
        line += FormatText("%d.%03d MIPS\n", value / 1000, value % 1000);
    PrintText(line.c_str());
}
