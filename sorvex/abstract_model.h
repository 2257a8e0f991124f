// The abstract machine: an emulating bus with its scheduler and event queue,
// a paced processor, devices on the bus, the keyboard attach point and the
// storage interfaces of disk devices.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/abstract_model_pacing.h"
#include "sorvex/abstract_model_queues.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"

using BusEvent = BusEventOf<VoidCallback>;

class AbstractCPU_Interface;

class AbstractBusInterface : public InterfaceClass {
public:
    explicit AbstractBusInterface(ObjectClass* owner) : InterfaceClass(owner, "AbstractBusInterface") {}

    virtual ObjectClass* GetCPUObject() = 0;
    // Ends the idle wait of the emulation thread and runs a processor idle in WAIT; any thread.
    virtual void WakeUp() = 0;
    virtual void RestartSliceAdaptation() = 0;
    virtual AbstractCPU_Interface* GetCPU() = 0;
    virtual uint64_t GetCPUCycleCount() = 0;
    virtual uint64_t GetCPUInstructionCount() = 0;
    // The processor's emulated time in ns; 0 without a processor.
    virtual uint64_t GetCPUTime() = 0;
    virtual uint64_t GetLatestDueTime() = 0;
    virtual int GetCPUFrequency() = 0;
    virtual void LimitCPURun(int n) = 0;
    virtual std::vector<ObjectClass*>& GetDeviceList() = 0;
    virtual std::vector<ObjectClass*>& GetToolList() = 0;
    virtual std::vector<ObjectClass*>& GetChildBusList() = 0;
    // Queues the processor to run at wall-clock ns due (0 = at once).
    virtual void ScheduleRun(AbstractCPU_Interface* cpu, uint64_t due, AbstractBusInterface* runner) = 0;
    // Calls back after delay emulated ns; replaces a queued event of the same callback.
    virtual void ScheduleEvent(ObjectClass* owner, VoidCallback callback, uint32_t delay, bool periodic) = 0;
    virtual void CancelEvent(VoidCallback callback) = 0;
    // Emulated ns at which the first queued event is due; UINT64_MAX when none is queued.
    virtual uint64_t GetNextEventTime() = 0;
    virtual uint64_t RunCPU(RunQueueItem* item) = 0;
    virtual void SetParentBus(ObjectClass* bus) = 0;
    virtual void AddChildBus(ObjectClass* bus) = 0;
    // The thread running the root bus's emulation; 0 while stopped.
    virtual uint32_t GetEmulationThreadId() = 0;
    // True while the bus runs a slice of its processor; a power-off waits on it.
    virtual bool IsCPUBusy() = 0;
};

class AbstractCPU_Interface : public InterfaceClass {
public:
    explicit AbstractCPU_Interface(ObjectClass* owner) : InterfaceClass(owner, "AbstractCPU_Interface") {}

    virtual uint64_t GetCycleCount() = 0;
    virtual uint64_t GetInstructionCount() = 0;
    virtual uint64_t GetEmulatedTime() = 0;
    virtual int GetFrequencyKHz() = 0;
    virtual uint32_t GetNsPerInstruction() = 0;
    // True while the processor's time is counted in its cycles (true speed): GetNsPerInstruction is then
    // real time, not the emulated time of an instruction.
    virtual bool CountsTimeInCycles() = 0;
    // Lowers the remaining budget of the running slice to n (0: end after this instruction).
    virtual void LimitRun(int n) = 0;
    virtual void DelayRun(uint32_t ns) = 0;
    virtual void WriteDisAsm(const char* text) = 0;
    virtual bool IsTrueSpeedSupported() = 0;
    virtual void SetSliceLength(int n) = 0;
    // Shortens the next slice to n instructions (never lengthens it); 0 undoes it.
    virtual void LimitSlice(int n) = 0;
    virtual int GetSliceLength() = 0;
    // One slice; queues the processor again and returns its next due time.
    virtual uint64_t Run() = 0;
    virtual void ExecuteInstructions(int n) = 0;
    // True between a slice that ended waiting for an interrupt with nothing pending (in true speed) and
    // the next run: the processor is queued for its bus's next event and a wake-up of the bus runs it.
    virtual bool IsIdle() = 0;
};

class AbstractDevice_Interface : public InterfaceClass {
public:
    explicit AbstractDevice_Interface(ObjectClass* owner) : InterfaceClass(owner, "AbstractDevice_Interface") {}

    // Once per emulation start, after the bus has driven Power, Reset and Pause into the device.
    virtual void PrepareDevice() = 0;
};

// ---------------------------------------------------------------------------
// The emulating bus.

class AbstractBusClass : public BusClass, public AbstractBusInterface {
public:
    explicit AbstractBusClass(const char* busType);
    ~AbstractBusClass() override;

    // AbstractBusInterface
    ObjectClass* GetCPUObject() override { return cpuObject_; }
    void WakeUp() override;
    void RestartSliceAdaptation() override { restartAdaptation_.store(true, std::memory_order_relaxed); }
    AbstractCPU_Interface* GetCPU() override { return cpu_; }
    uint64_t GetCPUCycleCount() override;
    uint64_t GetCPUInstructionCount() override;
    uint64_t GetCPUTime() override;
    uint64_t GetLatestDueTime() override { return latestDueTime_.load(std::memory_order_relaxed); }
    int GetCPUFrequency() override;
    void LimitCPURun(int n) override;
    std::vector<ObjectClass*>& GetDeviceList() override { return devices_; }
    std::vector<ObjectClass*>& GetToolList() override { return tools_; }
    std::vector<ObjectClass*>& GetChildBusList() override { return childBuses_; }
    void ScheduleRun(AbstractCPU_Interface* cpu, uint64_t due, AbstractBusInterface* runner) override;
    void ScheduleEvent(ObjectClass* owner, VoidCallback callback, uint32_t delay, bool periodic) override;
    void CancelEvent(VoidCallback callback) override;
    uint64_t GetNextEventTime() override;
    uint64_t RunCPU(RunQueueItem* item) override;
    void SetParentBus(ObjectClass* bus) override;
    void AddChildBus(ObjectClass* bus) override { childBuses_.push_back(bus); }
    uint32_t GetEmulationThreadId() override;
    bool IsCPUBusy() override { return cpuBusy_.load(); }

    // BusInterface
    void PrepareEmulation(ObjectClass* parentBus) override;
    int RunEmulation() override;
    bool IsRunning() override { return running_.load(); }
    void StopBus() override;

    // Runs the events due at the processor's time after a run of the bus's own processor.
    void RunDueEvents(RunQueueItem* item);

    // Copies of the queues for inspection.
    RunQueue GetRunQueue();
    EventQueue<VoidCallback> GetEventQueue();

protected:
    int CheckBusConnection(SocketClass* peer, SocketClass* own);
    void OnBusConnected(SocketClass* peer, SocketClass* own);
    void OnPowerChanged(const char* name, int value);
    void OnResetChanged(const char* name, int value);
    void OnPauseChanged(const char* name, int value);
    void AdaptSliceLength();
    // Shortens the processor's next slice so that it ends at an event ahead ns away.
    void LimitSliceTowardsEvent(AbstractCPU_Interface* cpu, uint64_t ahead);
    // The ns of an instruction that slices towards events are measured in: what the processor measured,
    // which is the emulated time of its instructions; in true speed, whose figure is real time (far below
    // the emulated time when the host catches up, far above it when the host falls behind, where it would
    // cut the slices short and their cost would keep the host behind), what an instruction took in
    // emulated time in the last run. The other figure while one is 0; 0 before either.
    uint32_t EventNsPerInstruction(AbstractCPU_Interface* cpu) const;

    // Printed by PrepareEmulation; a derived bus fills it first.
    std::string deviceTableText_;

    StateVarType Power;
    StateVarType Reset;

private:
    // The wake-ups of the bus, counted: the emulation thread waits for one later than those it has seen, so
    // that one that comes while it runs a processor is not lost.
    class WakeUpEvent {
    public:
        void Set();
        // A wake-up from the waiting thread itself (it cannot be waiting): counted, nobody to wake.
        void SetFromWaiter() { count_.fetch_add(1); }
        uint64_t Count() const { return count_.load(); }
        // Returns once the count differs from seen, after ms, or earlier (the caller looks again).
        void Wait(uint64_t seen, uint32_t ms);

    private:
        // The word the waiter sleeps on (a futex: a wake costs the thread no mutex, no condition and no
        // clock read), and whether it may sleep, so that a wake-up while it does not calls no one.
        std::atomic<uint32_t> count_{0};
        std::atomic<bool> waiting_{false};
    };

    // Drives a bus state into the processor and every device, in the order of its value.
    void DriveState(const char* name, int value, bool cpuFirst);
    void DriveInto(ObjectClass* object, const char* name, int value);
    void SetThreadPriority(int priority);
    void SleepUntilWokenOrStopped(uint64_t seen, uint32_t ms);

    BusInterface* parentBus_ = nullptr;
    AbstractBusInterface* parentAbstractBus_ = nullptr;
    ObjectClass* cpuObject_ = nullptr;
    AbstractCPU_Interface* cpu_ = nullptr;
    std::vector<ObjectClass*> devices_;
    std::vector<ObjectClass*> tools_;
    std::vector<ObjectClass*> childBuses_;
    RunQueue runQueue_;
    SpinLock runLock_;
    EventQueue<VoidCallback> eventQueue_;
    SpinLock eventLock_;
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequest_{false};
    WakeUpEvent wakeUp_;
    // The wake-ups seen before the run in progress: an idle processor it queues is woken by a later one.
    std::atomic<uint64_t> runWakeSeen_{0};
    int runCount_ = 0;
    std::atomic<bool> restartAdaptation_{false};
    std::atomic<bool> cpuBusy_{false};
    std::atomic<uint32_t> emulationThreadId_{0};
    int threadPriority_ = 0;
    uint32_t lastIdleTick_ = 0;
    uint32_t lastAdaptationTick_ = 0;
    std::atomic<uint64_t> latestDueTime_{0};
    // Emulated ns of one instruction in the last run of the bus's own processor; 0 before one.
    std::atomic<uint64_t> instructionNs_{0};
};

// ---------------------------------------------------------------------------
// Objects on a bus.

class AbstractBusUserClass : public BusUserClass {
public:
    explicit AbstractBusUserClass(const char* busType);

    AbstractBusInterface* GetAbstractBus() const { return abstractBus_; }

protected:
    int CheckBusConnection(SocketClass* peer, SocketClass* own);
    void OnBusConnected(SocketClass* peer, SocketClass* own);

    AbstractBusInterface* abstractBus_ = nullptr;
};

class AbstractDeviceClass : public AbstractBusUserClass, public AbstractDevice_Interface {
public:
    explicit AbstractDeviceClass(const char* busType);

    // Driven by the bus once emulation is prepared.
    StateVarType Power;
    StateVarType Reset;
};

// ---------------------------------------------------------------------------
// The paced processor.

class AbstractCPU_Class : public virtual AbstractDeviceClass, public AbstractCPU_Interface {
public:
    AbstractCPU_Class(const char* busType, bool trueSpeedSupported);

    // AbstractCPU_Interface
    uint64_t GetCycleCount() override;
    uint64_t GetInstructionCount() override;
    uint64_t GetEmulatedTime() override;
    int GetFrequencyKHz() override { return static_cast<int>(frequencyKHz_); }
    uint32_t GetNsPerInstruction() override { return nsPerInstruction_.load(std::memory_order_relaxed); }
    bool CountsTimeInCycles() override { return IsTrueSpeed(); }
    void DelayRun(uint32_t ns) override;
    void WriteDisAsm(const char*) override {}
    bool IsTrueSpeedSupported() override { return trueSpeedSupported_; }
    void SetSliceLength(int n) override;
    void LimitSlice(int n) override;
    int GetSliceLength() override;
    uint64_t Run() override;
    bool IsIdle() override { return idle_.load(); }

    // AbstractDevice_Interface: queue the first run.
    void PrepareDevice() override;

    int GetSpeedLimit() const { return speedLimit_.load(std::memory_order_relaxed); }

protected:
    // Counting for the derived processor's slice loop (only the emulation
    // thread writes them; other threads read them whole).
    void CountInstruction(uint32_t cycles)
    {
        instructionsThisSlice_.store(instructionsThisSlice_.load(std::memory_order_relaxed) + 1,
                                     std::memory_order_relaxed);
        cyclesThisSlice_.store(cyclesThisSlice_.load(std::memory_order_relaxed) + cycles, std::memory_order_relaxed);
    }
    void AddCycles(uint32_t cycles)
    {
        cyclesThisSlice_.store(cyclesThisSlice_.load(std::memory_order_relaxed) + cycles, std::memory_order_relaxed);
    }
    // Adds counts a derived processor kept in its own fields during the slice; it publishes them before
    // anything can read the time (a device callback, the slow path) and at the slice end.
    void AddSliceCounts(uint32_t instructions, uint32_t cycles)
    {
        instructionsThisSlice_.store(instructionsThisSlice_.load(std::memory_order_relaxed) + instructions,
                                     std::memory_order_relaxed);
        cyclesThisSlice_.store(cyclesThisSlice_.load(std::memory_order_relaxed) + cycles, std::memory_order_relaxed);
    }
    // A processor that counts every cycle of a slice as it runs (devices see the time inside it) asks
    // for true speed in adapted slices instead of one instruction a run; the bus trims its slices
    // towards events as in the other paced modes.
    void RunTrueSpeedInSlices() { trueSpeedInSlices_ = true; }
    // Set by the derived processor when the instruction just run was not traced.
    void SetStepPauseSuppressed(bool suppressed) { stepPauseSuppressed_.store(suppressed, std::memory_order_relaxed); }

    // Waiting for an interrupt with nothing pending, a processor that runs true speed in slices lets the
    // time pass at once that has passed on the wall clock, up to its bus's next event (IdleCycles), ends
    // its slice idle (SetIdle) and sleeps until that event or a wake-up; whatever may end the wait calls
    // WakeIfIdle after making itself visible.
    bool SleepsWhenIdle() const { return IsTrueSpeed() && trueSpeedInSlices_ && !stepping_.load(); }
    // The cycles from the processor's time (its counts published) to the wall clock's, not past the next
    // event: reaching it takes at most one cycle more. Emulation thread, inside a slice.
    uint64_t IdleCycles();
    void SetIdle(bool idle) { idle_.store(idle); }
    void WakeIfIdle();

    void OnPowerChanged(const char* name, int value);
    void OnResetChanged(const char* name, int value);
    void OnPauseChanged(const char* name, int value);
    void OnStepModeChanged(const char* name, int value);
    void OnDisAsmChanged(const char* name, int value);
    void OnSpeedLimitChanged(const char* name, int value);

    const bool trueSpeedSupported_;
    StateVarType Pause;
    StateVarType DisAsm;
    StateVarType StepMode;
    TextOutput_SocketClass disAsmOutput_;
    IntegerParameter MaxLoopCommandsToHide;

private:
    // Ends the slice running on the emulation thread and waits for its end,
    // unless called from inside it.
    void StopRunningSlice();
    void StartMeasuring(int limit, int slice);
    void StartWindow(uint32_t t);
    bool IsTrueSpeed() const { return speedLimit_.load(std::memory_order_relaxed) == pacing::kTrueSpeed; }
    // True speed one instruction a run.
    bool IsTrueSpeedSingleStep() const { return IsTrueSpeed() && !trueSpeedInSlices_; }
    bool trueSpeedInSlices_ = false;

    int currentSlice_ = 100;
    int savedSlice_ = 100;
    std::atomic<int> appliedLimit_{0};
    std::atomic<int> speedLimit_{0};
    uint32_t measurementStart_ = 0;

public:
    IntegerParameter CPU_SpeedLimit_KIPS;

private:
    std::atomic<uint32_t> instructionsThisSlice_{0};
    uint64_t instructionsSinceStart_ = 0;
    std::atomic<uint64_t> instructionsTotal_{0};
    std::atomic<uint32_t> cyclesThisSlice_{0};
    std::atomic<uint64_t> cyclesTotal_{0};
    std::atomic<uint64_t> timeBase_{0};
    std::atomic<uint32_t> nsPerInstruction_{0};
    uint32_t lastLagCheck_ = 0;
    pacing::LagMonitor lag_;

public:
    IntegerConstant CPU_Frequency_KHz;

private:
    uint32_t frequencyKHz_ = 5000;
    std::atomic<bool> stepPauseSuppressed_{false};
    std::atomic<uint32_t> runDelay_{0};
    uint64_t cycleTimeSinceStart_ = 0;
    uint64_t instructionTimeSinceStart_ = 0;

    // Running states as the emulation thread reads them.
    std::atomic<bool> powered_{true};
    std::atomic<bool> resetAsserted_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> stepping_{false};
    std::atomic<bool> idle_{false};
};
