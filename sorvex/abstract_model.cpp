/*
 * Runs the emulated machine's processors and timed events on one emulation thread, taking turns
 * from a run queue ordered by due time. RunEmulation takes a runnable item, has the bus that
 * entered it run one slice through RunCPU, and RunCPU then fires the events that the processor's
 * time has reached. The run queue and the event queue have a spin lock each, and a child bus hands
 * its processor's turns and its wake-ups to its parent. PrepareEmulation must come before
 * RunEmulation, as it clears the stop request and drives Power, Reset and Pause into the processor
 * and devices. Later changes of these three states are passed on in an order that depends on the
 * state and its value.
 */
#include "sorvex/abstract_model.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstring>

#include "platform/os/time.h"
#include "platform/os/wait_word.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

using platform::GetTickCount;
using platform::Sleep;

namespace {

constexpr uint64_t kNsPerMs = 1000000;
// How long after a paced processor's due time its thread wakes (the jitter it accepts for fewer wake-ups).
constexpr uint64_t kLateWakeMs = 4;
// The top bit, which DriveInto adds to the values it sets. StateValue looks at bit 0 only, so
// 0x80000001 still reads as on and 0x80000000 as off.
constexpr int kHeld = static_cast<int>(0x80000000u);

uint64_t WallClockNs()
{
    // Widened before the multiplication: 5000 ms is 5,000,000,000 ns, which no longer fits in 32
    // bits.
    return uint64_t(GetTickCount()) * kNsPerMs;
}

bool StateValue(int raw)
{
    return (raw & 1) != 0;
}

StateVarType* FindState(ObjectClass* object, const char* name)
{
    // The cast relies on the lookup being restricted to kStateVarKind. Callers must expect null
    // for an object without that state.
    return static_cast<StateVarType*>(object->FindParameter(kStateVarKind, name));
}

int ToInt(uint64_t q)
{
    // Saturates, so that 3,000,000,000 becomes INT_MAX and not a negative slice length.
    return q > uint64_t(INT_MAX) ? INT_MAX : static_cast<int>(q);
}

}  // namespace

// ---------------------------------------------------------------------------
// AbstractBusClass

// The waiter says it may sleep before it looks at the count, and the setter looks whether it may after
// counting (both sequentially consistent): a waiter that missed the count is woken, and the futex
// itself does not sleep on a count that has moved.
void AbstractBusClass::WakeUpEvent::Set()
{
    count_.fetch_add(1);
    if (waiting_.load())
        platform::WakeWaiters(count_);
}

void AbstractBusClass::WakeUpEvent::Wait(uint64_t seen, uint32_t ms)
{
    waiting_.store(true);
    // Callers keep counts in 64 bits but the futex word has 32, so seen is cut to the same width
    // before the two are compared.
    const uint32_t expected = uint32_t(seen);
    if (count_.load() == expected)
        platform::WaitWhileEquals(count_, expected, int(ms));
    waiting_.store(false);
}

AbstractBusClass::AbstractBusClass(const char* busType)
    : ObjectClass(ObjectClass::FallbackTag{}, "AbstractBusClass"), BusClass(busType), AbstractBusInterface(this),
      Power("Power", true, this, 3, false, false), Reset("Reset", false, this, 3, false, false)
{
    if (GetInitState() == 0)
        return;
    GetBusSocket()->AddConnectCheck(MakeCallback<&AbstractBusClass::CheckBusConnection>(this));
    GetBusSocket()->AddOnConnected(MakeCallback<&AbstractBusClass::OnBusConnected>(this));
    StateVarType& pause = *GetPauseState();
    // The three starting values are set before the handlers are linked, so these SetState calls do
    // not reach them.
    pause.SetState(0);
    Power.SetState(1);
    Reset.SetState(0);
    pause.Link("AbstractBusClass", MakeCallback<&AbstractBusClass::OnPauseChanged>(this), false, true);
    Power.Link("AbstractBusClass", MakeCallback<&AbstractBusClass::OnPowerChanged>(this), false, true);
    Reset.Link("AbstractBusClass", MakeCallback<&AbstractBusClass::OnResetChanged>(this), false, true);
}

AbstractBusClass::~AbstractBusClass() = default;

// On the emulation thread the count alone is enough: the next pass of RunEmulation reads it and
// hands it to TakeRunnable.
void AbstractBusClass::WakeUp()
{
    // A child bus's processor waits in the root's queue.
    if (parentAbstractBus_)
        parentAbstractBus_->WakeUp();
    else if (emulationThreadId_.load(std::memory_order_relaxed) == GetCurrentThreadId())
        wakeUp_.SetFromWaiter();
    else
        wakeUp_.Set();
}

uint64_t AbstractBusClass::GetCPUCycleCount()
{
    return cpu_ ? cpu_->GetCycleCount() : 0;
}

uint64_t AbstractBusClass::GetCPUInstructionCount()
{
    return cpu_ ? cpu_->GetInstructionCount() : 0;
}

uint64_t AbstractBusClass::GetCPUTime()
{
    return cpu_ ? cpu_->GetEmulatedTime() : 0;
}

int AbstractBusClass::GetCPUFrequency()
{
    return cpu_ ? cpu_->GetFrequencyKHz() : 0;
}

void AbstractBusClass::LimitCPURun(int n)
{
    if (cpu_)
        cpu_->LimitRun(n);
}

void AbstractBusClass::ScheduleRun(AbstractCPU_Interface* cpu, uint64_t due, AbstractBusInterface* runner)
{
    // The innermost bus enters itself as runner and the buses above pass it on unchanged, so the
    // root's thread can call RunCPU on the bus that queued the processor. An item queued at the
    // root itself may keep a null runner.
    if (parentAbstractBus_) {
        parentAbstractBus_->ScheduleRun(cpu, due, runner ? runner : this);
        return;
    }
    // Filled before the lock is taken, which keeps the calls into the processor outside the spin
    // lock.
    RunQueueItem item{cpu, due, WallClockNs(), uint8_t(due == 0), runner, uint8_t(cpu->IsIdle()), runWakeSeen_.load()};
    runLock_.Lock();
    runQueue_.Schedule(item);
    runLock_.Unlock();
}

void AbstractBusClass::ScheduleEvent(ObjectClass* owner, VoidCallback callback, uint32_t delay, bool periodic)
{
    uint64_t now = GetCPUTime();
    eventLock_.Lock();
    eventQueue_.Schedule(owner, callback, delay, periodic, now);
    eventLock_.Unlock();
    // Also when moved in place: the running slice must not pass the new time.
    if (!cpu_)
        return;
    // A processor asleep until a later event looks again.
    if (cpu_->IsIdle() && GetEmulationThreadId() != GetCurrentThreadId())
        WakeUp();
    uint32_t n = EventNsPerInstruction(cpu_);
    // With n at 0 nothing has been measured yet, so the delay cannot be turned into instructions
    // and the running slice keeps its length.
    if (n != 0)
        LimitCPURun(ToInt(TrimmedSliceLength(delay, n)));
}

uint64_t AbstractBusClass::GetNextEventTime()
{
    eventLock_.Lock();
    // UINT64_MAX lies after every real due time, so a caller looking for the earliest time needs
    // no separate test for an empty queue.
    uint64_t due = eventQueue_.IsEmpty() ? UINT64_MAX : eventQueue_[0].due;
    eventLock_.Unlock();
    return due;
}

void AbstractBusClass::CancelEvent(VoidCallback callback)
{
    eventLock_.Lock();
    eventQueue_.Cancel(callback);
    eventLock_.Unlock();
}

uint32_t AbstractBusClass::EventNsPerInstruction(AbstractCPU_Interface* cpu) const
{
    const uint32_t measured = cpu->GetNsPerInstruction();
    const uint64_t emulated = instructionNs_.load(std::memory_order_relaxed);
    // With 40 ns measured and 200 ns emulated, a processor counting its time in cycles gets 200
    // and another gets 40.
    if (emulated == 0 || (measured != 0 && !cpu->CountsTimeInCycles()))
        return measured;
    return static_cast<uint32_t>(std::min<uint64_t>(emulated, UINT32_MAX));
}

void AbstractBusClass::LimitSliceTowardsEvent(AbstractCPU_Interface* cpu, uint64_t ahead)
{
    uint32_t n = EventNsPerInstruction(cpu);
    if (n == 0)
        return;
    // An event due now leaves a slice of one instruction; otherwise the length has a lower bound,
    // so that a close event does not cut it too fine.
    uint64_t q = ahead == 0 ? 1 : SliceLengthTowardsEvent(ahead, n, uint64_t(pacing::MinimumSliceLength(n)));
    // Only shortens. Since q is below an int here, the cast cannot overflow.
    if (uint64_t(cpu->GetSliceLength()) > q)
        cpu->LimitSlice(static_cast<int>(q));
}

void AbstractBusClass::RunDueEvents(RunQueueItem* item)
{
    AbstractCPU_Interface* cpu = item->cpu;
    uint64_t now = GetCPUTime();
    eventLock_.Lock();
    eventQueue_.BeginWalk();
    for (;;) {
        // Half an instruction by what one took in emulated time, where that is less.
        uint32_t n = EventNsPerInstruction(cpu);
        // With 300 ns measured and 200 ns emulated, n becomes 200, which narrows the margin within
        // which an event counts as due.
        const uint64_t emulated = instructionNs_.load(std::memory_order_relaxed);
        if (emulated != 0 && emulated < n)
            n = static_cast<uint32_t>(emulated);
        BusEvent event;
        uint64_t ahead = 0;
        auto front = eventQueue_.TakeDue(now, n, event, ahead);
        if (front == EventQueue<VoidCallback>::Front::Empty)
            break;
        if (front == EventQueue<VoidCallback>::Front::NotDue) {
            LimitSliceTowardsEvent(cpu, ahead);
            break;
        }
        // The lock is dropped for the callback, which may itself call ScheduleEvent or CancelEvent
        // and would meet the same lock there.
        eventLock_.Unlock();
        event.callback();
        eventLock_.Lock();
        // The walk keeps the time read at its start, so all its events are judged and requeued
        // against the same now.
        eventQueue_.Requeue(event, now);
    }
    eventQueue_.EndWalk();
    eventLock_.Unlock();
}

uint64_t AbstractBusClass::RunCPU(RunQueueItem* item)
{
    AbstractCPU_Interface* cpu = item->cpu;
    // The bus's events are timed by its own processor, so a run of another one skips the event
    // work and the measurements.
    bool own = cpu == cpu_;
    uint64_t startTime = 0, startCount = 0;
    if (own) {
        // Events queued since the last walk (from other threads) bound this slice too.
        eventLock_.Lock();
        bool queued = !eventQueue_.IsEmpty();
        uint64_t front = queued ? eventQueue_[0].due : 0;
        eventLock_.Unlock();
        startTime = GetCPUTime();
        startCount = GetCPUInstructionCount();
        // An overdue event passes 0, where the plain unsigned difference would wrap to a huge
        // distance.
        if (queued)
            LimitSliceTowardsEvent(cpu, front > startTime ? front - startTime : 0);
    }
    // Covers the slice alone: the flag is down again before the event callbacks run.
    cpuBusy_.store(true);
    uint64_t due = cpu->Run();
    cpuBusy_.store(false);
    if (own) {
        // A run without instructions keeps the last figure and avoids a division by zero. 100
        // instructions in 20,000 ns give 200.
        uint64_t count = GetCPUInstructionCount() - startCount;
        if (count != 0)
            instructionNs_.store((GetCPUTime() - startTime) / count, std::memory_order_relaxed);
        // Adapts first, because RunDueEvents compares the slice length with the distance to the
        // next event and must see the new length.
        AdaptSliceLength();
        RunDueEvents(item);
    }
    return due;
}

void AbstractBusClass::AdaptSliceLength()
{
    ++runCount_;
    uint32_t now = GetTickCount();
    // Reads and clears the request in one step, so one made just afterwards stays set for the next
    // run.
    if (restartAdaptation_.exchange(false, std::memory_order_relaxed)) {
        runCount_ = 0;
        lastAdaptationTick_ = now;
        return;
    }
    // A second in which the processor slept idle says nothing of its slices.
    if (cpu_->IsIdle()) {
        runCount_ = 0;
        lastAdaptationTick_ = now;
        return;
    }
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFF00 to 0x100 is
    // 512 ms.
    if (now - lastAdaptationTick_ <= 1000)
        return;
    lastAdaptationTick_ = now;
    int runs = runCount_;
    runCount_ = 0;  // also in true speed, where the length stays: the count would overflow
    int s = cpu_->GetSliceLength();
    if (s == 1)
        return;
    cpu_->SetSliceLength(pacing::AdaptedSliceLength(s, runs));
}

void AbstractBusClass::SetThreadPriority(int priority)
{
    // Stored even if the call below fails, so the loop does not try again on each pass. The sign
    // is turned because a lower nice value means more priority: 1 becomes nice -1.
    threadPriority_ = priority;
    // Best effort: an unprivileged process may not raise its priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), -priority);
}

int AbstractBusClass::RunEmulation()
{
    running_.store(true);
    emulationThreadId_.store(GetCurrentThreadId());
    lastAdaptationTick_ = GetTickCount();
    lastIdleTick_ = lastAdaptationTick_;
    uint64_t previousLatestDue = 0;
    // The stop request is cleared by PrepareEmulation, so a stop asked for
    // before this thread got going is not lost.
    while (!stopRequest_.load()) {
        // Read before the queue is looked at: a wake-up that comes after the look moves the count,
        // and the wait below then returns at once.
        const uint64_t wakeUps = wakeUp_.Count();
        runLock_.Lock();
        if (runQueue_.IsEmpty()) {
            runLock_.Unlock();
            lastIdleTick_ = GetTickCount();
            if (threadPriority_ < 1)
                SetThreadPriority(1);
            SleepUntilWokenOrStopped(wakeUps, 15);
            continue;
        }
        RunQueueItem item;
        const uint32_t tick = GetTickCount();
        const uint64_t now = uint64_t(tick) * kNsPerMs;
        // The queue was found filled under this same lock, so after a refusal its front item can
        // still be read.
        if (!runQueue_.TakeRunnable(now, previousLatestDue, wakeUps, item)) {
            // Asleep until the front item is due (in whole ms). A paced processor sleeps a little after
            // that, 15 ms at most, and then runs several slices a wake-up, each towards its own due time;
            // one idle in WAIT sleeps until its next event, as a wake-up ends its sleep.
            const bool idle = runQueue_[0].idle != 0;
            const uint64_t aheadMs = (runQueue_[0].due - now + kNsPerMs - 1) / kNsPerMs;
            runLock_.Unlock();
            // An item 2.5 ms ahead rounds up to 3 ms; an idle processor sleeps those 3 ms, a paced
            // one 3 + 4 = 7 ms.
            const uint64_t ms = idle ? aheadMs : std::min<uint64_t>(15, aheadMs + kLateWakeMs);
            // Capped before it is cut to 32 bits, so a far due time cannot turn into a short
            // sleep.
            SleepUntilWokenOrStopped(wakeUps, uint32_t(std::min<uint64_t>(ms, UINT32_MAX)));
            continue;
        }
        // Another processor waits for a set time, so this slice is shortened towards the gap
        // between the two due times, though not below the minimum length. A due time of 0 means at
        // once and gives no gap to measure.
        if (!runQueue_.IsEmpty() && runQueue_[0].due != 0) {
            uint32_t n = item.cpu->GetNsPerInstruction();
            if (n != 0) {
                uint64_t q = std::max(TrimmedSliceLength(runQueue_[0].due - item.due, n),
                                      uint64_t(pacing::MinimumSliceLength(n)));
                if (uint64_t(item.cpu->GetSliceLength()) > q)
                    item.cpu->LimitSlice(static_cast<int>(q));
            }
        }
        // Must be released before the run, since the processor queues itself again through
        // ScheduleRun, which takes this lock.
        runLock_.Unlock();
        // Only an empty queue renews lastIdleTick_; sleeping until a due time does not. After more
        // than a second without an empty queue the thread lowers its priority.
        if (tick - lastIdleTick_ > 1000 && threadPriority_ > -1)
            SetThreadPriority(-1);
        AbstractBusInterface* runner = item.runner ? item.runner : this;
        runWakeSeen_.store(wakeUps);
        uint64_t due = runner->RunCPU(&item);
        // Keeps the two highest due times: with latest at 50, a result of 60 gives previous 50 and
        // latest 60, and a later 55 changes neither.
        uint64_t latest = latestDueTime_.load(std::memory_order_relaxed);
        if (due > latest) {
            previousLatestDue = latest;
            latestDueTime_.store(due, std::memory_order_relaxed);
        }
    }
    // Cleared before running_, so whoever sees the bus stopped also finds no emulation thread.
    emulationThreadId_.store(0);
    running_.store(false);
    return 0;
}

// The stop request is read again after the wake-ups were counted: a stop whose wake-up came before is not
// slept through.
void AbstractBusClass::SleepUntilWokenOrStopped(uint64_t seen, uint32_t ms)
{
    if (!stopRequest_.load())
        wakeUp_.Wait(seen, ms);
}

// Waits about 5 + 16 + 16 = 37 ms at most and then returns in either case; IsRunning tells whether
// the thread has ended. The request is stored before the wake-up, so the woken thread finds it.
void AbstractBusClass::StopBus()
{
    if (parentBus_) {
        parentBus_->StopBus();
        return;
    }
    stopRequest_.store(true);
    wakeUp_.Set();
    Sleep(5);
    for (int i = 0; i < 2; ++i) {
        if (!running_.load())
            return;
        Sleep(16);
    }
}

uint32_t AbstractBusClass::GetEmulationThreadId()
{
    return parentAbstractBus_ ? parentAbstractBus_->GetEmulationThreadId() : emulationThreadId_.load();
}

void AbstractBusClass::SetParentBus(ObjectClass* bus)
{
    // A null bus leaves the present parent links as they are.
    if (!bus)
        return;
    parentAbstractBus_ = static_cast<AbstractBusInterface*>(bus->FindInterface("AbstractBusInterface"));
    parentBus_ = static_cast<BusInterface*>(bus->FindInterface("BusInterface"));
}

void AbstractBusClass::DriveInto(ObjectClass* object, const char* name, int value)
{
    if (StateVarType* state = FindState(object, name))
        state->SetState(kHeld | value);
}

void AbstractBusClass::DriveState(const char* name, int value, bool cpuFirst)
{
    if (cpuFirst && cpuObject_)
        DriveInto(cpuObject_, name, value);
    // The processor may also be in the device list; it is skipped here so that it is driven once,
    // at its place before or after the others.
    for (ObjectClass* device : devices_)
        if (device != cpuObject_)
            DriveInto(device, name, value);
    if (!cpuFirst && cpuObject_)
        DriveInto(cpuObject_, name, value);
}

void AbstractBusClass::OnPowerChanged(const char* name, int value)
{
    bool on = StateValue(value);
    // Switching on reaches the devices before the processor, switching off the processor first, so
    // it is not left powered among devices already off.
    DriveState(name, on, !on);
}

void AbstractBusClass::OnResetChanged(const char* name, int value)
{
    bool on = StateValue(value);
    // Reset is asserted at the processor first and released there last, when the devices are
    // already out of it.
    DriveState(name, on, on);
}

void AbstractBusClass::OnPauseChanged(const char* name, int value)
{
    DriveState(name, StateValue(value), true);
}

void AbstractBusClass::PrepareEmulation(ObjectClass* parentBus)
{
    running_.store(false);
    stopRequest_.store(false);
    runCount_ = 0;
    restartAdaptation_.store(false);
    for (ObjectClass* child : childBuses_)
        if (auto* bus = static_cast<BusInterface*>(child->FindInterface("BusInterface")))
            bus->PrepareEmulation(parentBus);
    if (!childBuses_.empty())
        PrintText("\n\n");
    SetParentBus(parentBus);
    PrintText(FormatTranslated("\n%s: Emulation preparing..\n", GetName()).c_str());
    if (!deviceTableText_.empty())
        PrintText(deviceTableText_.c_str());

    // Runs parallel to own below: the same index must name the same state in both arrays.
    const char* const states[] = {"Power", "Reset", "Pause"};
    StateVarType* const own[] = {&Power, &Reset, GetPauseState()};
    auto prepare = [&](ObjectClass* object) {
        for (int i = 0; i < 3; ++i)
            DriveInto(object, states[i], StateValue(own[i]->GetState()));
        if (auto* device = static_cast<AbstractDevice_Interface*>(object->FindInterface("AbstractDevice_Interface")))
            device->PrepareDevice();
    };
    if (cpuObject_)
        prepare(cpuObject_);
    // Skipping the processor matters here, as a second PrepareDevice would queue its first run
    // twice.
    for (ObjectClass* device : devices_)
        if (device != cpuObject_)
            prepare(device);
}

// Returns 0 for peers that are not processors and for a processor that fits. A second, different
// processor gives 10, and one without the needed interface 999; connecting the same one again
// passes.
int AbstractBusClass::CheckBusConnection(SocketClass* peer, SocketClass*)
{
    ObjectClass* owner = peer->GetOwnerObject();
    if (strcmp(owner->GetCategory(), "cpu") != 0)
        return 0;
    if (cpuObject_ && cpuObject_ != owner)
        return 10;
    if (!GetCheckedInterface(owner, "AbstractCPU_Interface"))
        return 999;
    return 0;
}

void AbstractBusClass::OnBusConnected(SocketClass* peer, SocketClass*)
{
    ObjectClass* owner = peer->GetOwnerObject();
    if (strcmp(owner->GetCategory(), "cpu") != 0)
        return;
    // Until this runs, cpu_ is null and the time, count and frequency getters return 0.
    cpuObject_ = owner;
    cpu_ = static_cast<AbstractCPU_Interface*>(owner->FindInterface("AbstractCPU_Interface"));
}

RunQueue AbstractBusClass::GetRunQueue()
{
    runLock_.Lock();
    // Copied under the lock, so the caller gets one consistent moment of the queue. The copy does
    // not follow later changes, and its items still point to the live processors.
    RunQueue copy = runQueue_;
    runLock_.Unlock();
    return copy;
}

EventQueue<VoidCallback> AbstractBusClass::GetEventQueue()
{
    eventLock_.Lock();
    EventQueue<VoidCallback> copy = eventQueue_;
    eventLock_.Unlock();
    return copy;
}
