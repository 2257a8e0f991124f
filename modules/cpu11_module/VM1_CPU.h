// The 1801VM1 processor: registers, on-chip registers and timer, instruction
// execution, traps, interrupts, HALT mode and delayed calls.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "modules/cpu11_module/VM1_CPU_alu.h"
#include "modules/cpu11_module/VM1_CPU_cycles.h"
#include "modules/cpu11_module/VM1_trace.h"
#include "sorvex/PDP11A16_classes.h"
#include "sorvex/spin_lock.h"

class VM1_CPU_Class;

// Fast paths of the memory access steps: plain memory in the image (and reads of the
// registers a device keeps current there), the rest (registers, absent addresses) in the slow forms.
namespace vm1_access {
inline constexpr uint32_t kFastRead = BusAddressTables::kPlainRead;
inline constexpr uint32_t kFastWrite = BusAddressTables::kRam | BusAddressTables::kWritable;
inline constexpr uint32_t kFastRmw = BusAddressTables::kRam | BusAddressTables::kReadable | BusAddressTables::kWritable;
// The memory image is little-endian, as the host. A load is whole (relaxed atomic, a plain
// load on the host): a device on another thread may store a register read this way.
template <class T>
inline T Load(const uint8_t* m, uint32_t a)
{
    return std::atomic_ref<T>(*reinterpret_cast<T*>(const_cast<uint8_t*>(m) + a)).load(std::memory_order_relaxed);
}
template <class T>
inline void Store(uint8_t* m, uint32_t a, T v)
{
    memcpy(m + a, &v, sizeof(T));
}
}  // namespace vm1_access

// One queued interrupt request.
struct InterruptRequest {
    uint16_t vector;
    uint16_t brLine;
    uint16_t position;
    uint8_t clearOnReset;
    bool acknowledgeOnNextPass;  // the first acknowledgement only announces it
    PDP11A16_DeviceInterface* device;
};

// A function to run on the emulation thread after some slow-path passes.
struct DelayedCall {
    void* object;
    void (*function)(void*);
    int polls;
};

// Lets the same message through at most once a second (a different one at once).
struct MessageRateLimit {
    uint32_t lastKey = 0xFFFFFFFF;
    uint32_t lastTick = 0;
    bool Allow(uint32_t key);
};

class VM1_CPU_Class : public PDP11A16_CPU_BASE_Class, public VM1_TraceOutput {
public:
    // PSW bits
    static constexpr uint16_t kT = 020, kPriority = 0200;
    static constexpr uint16_t kHaltMode = 02000, kHaltLineMasked = 04000;
    static constexpr uint32_t kSel1 = 0177716;
    static constexpr uint32_t kHaltSavePC = 0177674, kHaltSavePSW = 0177676;
    static constexpr uint16_t kNeverStarted = 1;

    VM1_CPU_Class(ConfigInterface* config, const char* alias);
    ~VM1_CPU_Class() override;

    // --- registers
    uint16_t R(int n) const { return r_[n]; }
    void SetR(int n, uint16_t v) { r_[n] = v; }
    uint16_t PC() const { return r_[7]; }
    uint16_t PSW() const { return uint16_t(status_ | cc_.Bits()); }
    void SetPSW(uint16_t v)
    {
        status_ = v & ~017;
        cc_.Load(v);
        priorityMasked_.store((v & kPriority) != 0, std::memory_order_relaxed);
    }
    // "RegisterRW": mode 1 read, 2 write; false for unknown names or modes.
    bool RegisterRW(const char* name, uint32_t mode, uint32_t* value);
    // The named function's entry: the call's arguments are a RegisterRW_Arguments block.
    bool CallRegisterRW(FunctionCall* call);

    // --- slice
    // Runs up to n instructions; returns when the budget is used, WAIT starts,
    // or the slow path finds Pause, Power off or Reset.
    void ExecuteInstructions(int n) override;
    // Lowers the running slice's budget to n (any thread; seen before the next
    // instruction).
    void LimitRun(int n) override;
    bool IsTrueSpeedSupported() override { return true; }
    // Holds the slice lock unless called from inside the running slice, so that another thread's
    // access to this processor's bus (a board's DMA window) never overlaps an instruction.
    std::unique_lock<std::mutex> HoldSlice()
    {
        if (sliceThread_.load(std::memory_order_relaxed) == std::this_thread::get_id())
            return {};
        return std::unique_lock<std::mutex>(sliceLock_);
    }
    void WriteDisAsm(const char* text) override { disAsmOutput_.WriteLine(text); }

    // --- states (handlers keep atomic mirrors the slow path reads)
    void OnHaltChanged(const char* name, int value);
    void OnResetState(const char* name, int value);
    void OnPowerState(const char* name, int value);
    void OnDisAsmState(const char* name, int value);
    void OnPauseState(const char* name, int value);
    void OnTimerChanged(const char* name, int value);
    void OnStepModeState(const char* name, int value);
    void OnTraceWindowChanged(const char* name, int value);
    bool HaltLine() const { return haltLine_.load(std::memory_order_relaxed); }

    // --- bus side
    void OnBusReset() override;
    // Preparation at emulation start (start address from SEL1 the first time).
    void PrepareDevice() override;
    // Power-up sequence (Power off, Reset on).
    void PowerUp();

    // --- interrupts and delayed calls (any thread)
    bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                          PDP11A16_DeviceInterface* device) override;
    bool CancelInterrupt(uint16_t vector) override;
    void PostDelayedCall(void* object, void (*function)(void*), int polls) override;
    void RunDelayedCalls();
    size_t QueuedRequests() const;
    uint16_t AnnouncedVector() const;
    uint32_t LostInterrupts() const { return lostInterrupts_.load(); }

    // --- outputs
    void WriteDebugOut(const char* text) { DebugOut.WriteLine(text); }
    // Banners and trap lines waiting for the next traced instruction.
    void AppendPendingTrace(const std::string& text);
    std::string TakePendingTrace() override;
    bool TraceActive() const { return traceActive_; }
    // True after a slow path that found the PC outside the trace window.
    bool OutsideTraceWindow() const { return outsideWindow_; }

    // --- state for tests and the tracer
    bool Waiting() const { return waiting_; }
    int TraceCountdown() const { return traceCountdown_; }
    int FaultNesting() const { return faultNesting_; }
    uint16_t InstructionAddress() const { return instrAddr_; }
    uint16_t TimerCounter() const { return timer_.counter; }

private:
    friend struct VM1_Exec;

    // --- memory access steps, for words (T = uint16_t, bit 0 of the address ignored) and bytes
    // (uint8_t); cost L + n; failures raise the given kinds
    template <class T>
    T ReadStep(uint16_t a, BusErrorKind failKind);
    template <class T>
    void WriteStep(uint16_t a, T v, BusErrorKind absentKind, BusErrorKind readOnlyKind);
    // Read-modify-write: the read half (announces read and write) and the store.
    template <class T>
    T RmwRead(uint16_t a, BusErrorKind absentKind, BusErrorKind readOnlyKind);
    template <class T>
    void RmwStore(uint16_t a, T v)
    {
        vm1_access::Store<T>(memory_, a, v);
    }
    template <class T>
    [[gnu::cold]] T SlowRead(uint16_t a, BusErrorKind failKind);
    template <class T>
    [[gnu::cold]] void SlowWrite(uint16_t a, T v, BusErrorKind absentKind, BusErrorKind readOnlyKind);
    template <class T>
    [[gnu::cold]] T SlowRmwRead(uint16_t a, BusErrorKind absentKind, BusErrorKind readOnlyKind);
    // Sets the pending record and announces it (the before-call).
    void AnnounceAccess(int kind, int size, uint16_t a);
    // Clears the pending record without its after-call.
    void DropPendingAccess();
    void CompletePendingRead();
    void IssueAfterWrite();
    [[noreturn]] void RaiseFault(BusErrorKind kind, uint32_t address);
    void AddLatency(uint32_t entry)
    {
        if (uint32_t cycles = entry >> BusAddressTables::kCycleShift)
            AddCycles(cycles);
    }
    void Push(uint16_t v)
    {
        r_[6] -= 2;
        AddCycles(vm1_cycles::kPush);
        WriteStep<uint16_t>(r_[6], v, kBusErrorWriteAbsent, kBusErrorWriteReadOnly);
    }
    uint16_t Pop()
    {
        AddCycles(vm1_cycles::kPop);
        uint16_t v = ReadStep<uint16_t>(r_[6], kBusErrorReadAbsent);
        r_[6] += 2;
        return v;
    }

    // --- the slice
    static constexpr int kGoOn = 0, kEndSlice = 1, kUnitSpent = 2;
    void RunSlice();
    bool WaitLoop();
    void SkipIdlePolls();
    int SlowPath();
    bool ApplyLimit(int taken);
    bool StopRequested() const;
    void ExecuteOne();
    void FetchFromRegister(uint16_t pc, uint32_t entry);
    void RunInstructions();
    void OnFault(const BusFault& fault);
    void CacheTables();
    VM1_TraceInput TraceInputAt(uint16_t address) const;
    void TraceInstruction(uint16_t address);
    void WriteDiagnosticLine(uint16_t address);

    // --- traps and HALT mode
    // Why HALT mode is entered; the value is the offset of its vectors from 0160000.
    enum class HaltCause : uint16_t {
        Halt = 2,                        // HALT, the HALT line, a bus error in HALT mode
        DoubleBusError = 6,              // the PSW of a bus-error trap could not be pushed
        InterruptSequenceTimeout = 012,  // the announced request was cancelled or displaced
    };
    // Where a trap leaves the old PC and PSW.
    enum class TrapFrame : uint8_t {
        Stack,         // SP -= 4, the PSW at SP + 2 and the PC at SP
        Pushes,        // push PSW, push PC (an interrupt)
        HaltSaveArea,  // the PSW at 0177676 and the PC at 0177674
    };
    // How the new PC and PSW are taken from the vector.
    enum class VectorFetch : uint8_t {
        Image,  // from the memory image, without access checks, costing 2 L(vector) + 14
        Bus,    // word read steps (an absent vector is a bus error); the HALT-mode vectors give the whole PSW
    };
    // Which trace lines the entry appends to the pending trace text.
    enum class TrapTrace : uint8_t {
        None,
        Stores,      // the PSW and PC stores
        Vector,      // the stores, the new PC and the new PSW low byte
        HaltVector,  // the stores, the new PC and PSW with the old ones beside them
    };
    struct TrapEntry {
        uint16_t vector;
        TrapFrame frame;
        VectorFetch fetch;
        TrapTrace trace;
    };
    // The step of the trap entry running (or failed).
    enum class TrapStep : uint8_t { SavePSW, SavePC, LoadVector, Done };
    void EnterTrap(const TrapEntry& entry);
    void AcknowledgeInterrupt();
    void InterruptTimeout(const char* format, uint16_t vector);
    void ForgetAnnounced();
    void TrapToVector(uint16_t vector);
    void ReservedInstructionTrap();
    void HaltTrap(HaltCause cause);
    void BusError();
    template <class F>
    bool Attempt(F f);
    void DelayAfterFatalError();
    void ClearRequestsOnReset();
    void StartFromHaltMode(bool step);
    void ResetInstruction();
    void WaitInstruction();
    void HaltInstruction();
    std::string StoreLine(const char* label, uint16_t value, uint16_t address);
    std::string NewPCLine(uint16_t vector, uint16_t newPC);
    std::string NewPSWLine(uint16_t address, uint16_t newPSW);

    // --- on-chip registers and timer (handlers of the register map)
    // A plain register, or the timer's reload: the register is its image word, so that a byte
    // write keeps the other byte.
    template <uint32_t Address>
    uint16_t OnChipWord()
    {
        return tables_->ReadWord(Address);
    }
    void WriteTimerReload(uint16_t v);
    uint16_t ReadTimerCounter();
    void RestoreTimerCounter(uint16_t);
    uint16_t ReadTimerControl();
    void WriteTimerControl(uint16_t v);
    void OnUnmappedAccess(int kind, int size, uint32_t address) override;
    void LoadOnChipRegisters();
    // The first arming after the idle wait's check wakes a processor asleep in WAIT.
    void Arm()
    {
        if (slowPath_.fetch_add(1) == 0)
            WakeIfIdle();
    }
    bool WaitLineDue();

    uint16_t r_[8] = {};
    // The PSW without its condition codes, and the condition codes.
    uint16_t status_ = 0340;
    VM1_ConditionCodes cc_;
    uint16_t instrAddr_ = 0;

    // slice state
    std::atomic<int> slowPath_{1};
    std::atomic<int> limitRequest_{INT_MAX};
    // Budget of the running chain of handlers; the rest of the slice's budget waits aside, so that a
    // chain runs at most kChainLength instructions before the loop looks again. Every unit of budget
    // taken (an instruction, a WAIT poll, a fault retry) counts one instruction: the instructions not yet
    // published are budgetMark_ minus the budget left. A chain stops only when its budget is used: an
    // access that calls a device moves the rest aside (EndChain), so that the loop sees at once what the
    // callback armed and the pending AfterWrite; arming by another thread is seen at the chain's end.
    int budget_ = 0;
    int budgetAside_ = 0;
    int budgetMark_ = 0;
    static constexpr int kChainLength = 64;
    bool endSlice_ = false;
    // Sets the budget without counting instructions.
    void SetBudget(int budget)
    {
        budgetMark_ += budget - budget_;
        budget_ = budget;
    }
    void EndSlice()
    {
        budgetMark_ -= budget_ + budgetAside_;
        budget_ = 0;
        budgetAside_ = 0;
    }
    void EndChain()
    {
        budgetAside_ += budget_;
        budget_ = 0;
    }
    // The loop takes the budget back at every step: an access outside a chain (a trap's push, an
    // interrupt entry) may have moved it aside too.
    void JoinBudget()
    {
        budget_ += budgetAside_;
        budgetAside_ = 0;
    }
    // Cycles of the slice not yet published to the framework's counters (see Publish).
    uint32_t cycles_ = 0;
    void AddCycles(uint32_t cycles) { cycles_ += cycles; }
    // Makes the slice's counts visible to GetCycleCount and the emulated time: before every device
    // callback, in the slow path and at the slice end.
    void Publish()
    {
        int left = budget_ + budgetAside_;
        AddSliceCounts(uint32_t(budgetMark_ - left), cycles_);
        budgetMark_ = left;
        cycles_ = 0;
    }
    void Announce()
    {
        Publish();
        EndChain();
        IssuePendingAccess();
    }
    std::mutex sliceLock_;
    std::atomic<std::thread::id> sliceThread_{};

    bool waiting_ = false;
    bool wokenFromWait_ = false;
    bool stepPending_ = false;
    int traceCountdown_ = 0;

    // faults
    int faultNesting_ = 0;
    BusFault fault_{kBusErrorOther, 0};
    TrapStep trapStep_ = TrapStep::Done;
    int lastReportedAddress_ = -1;
    uint32_t messageTick_ = 0;
    bool messageTickSet_ = false;

    // states
    std::atomic<bool> haltLine_{false};
    std::atomic<bool> powerOn_{true};
    std::atomic<bool> resetOn_{false};
    std::atomic<bool> paused_{false};
    std::atomic<bool> timerOn_{true};
    std::atomic<bool> priorityMasked_{true};
    std::atomic<bool> stepMode_{false};

    // interrupt queue
    mutable SpinLock queueLock_;
    std::vector<InterruptRequest> queue_;
    // Written under queueLock_; read without it where 0 (nothing announced) leaves nothing to do.
    std::atomic<uint16_t> announced_{0};
    std::atomic<int> queueCount_{0};
    std::atomic<uint32_t> lostInterrupts_{0};

    // delayed calls
    SpinLock delayedLock_;
    std::vector<DelayedCall> delayed_;
    // Whether delayed_ holds calls, written under delayedLock_: the slow path looks without the lock.
    std::atomic<bool> delayedPending_{false};
    std::vector<DelayedCall> dueCalls_;

    // trace
    std::atomic<bool> disAsmOn_{false};
    std::atomic<bool> disAsmJustOff_{false};
    bool traceActive_ = false;
    int outsideCount_ = 0;
    bool outsideWindow_ = false;
    VM1_Tracer tracer_{*this};
    std::unique_ptr<VM1_BusImageSource> image_;
    std::atomic<uint16_t> disAsmBottom_{0};
    std::atomic<uint16_t> disAsmTop_{0177777};
    std::mutex traceLock_;
    std::string pendingTrace_;
    MessageRateLimit noIoFunLog_;

    // on-chip timer
    struct OnChipTimer {
        uint16_t counter = 0177777;
        uint32_t reload = 0200000;
        uint32_t periodReload = 0200000;
        uint64_t start = 0;
        uint64_t expiry = 0;
        bool running = false;
        // Control bits 1, 2 and 3: count the whole 16 bits without reloading, count overflows into
        // bit 7, stop at the first expiry.
        bool wrapAround = false, countOverflows = false, oneShot = false;
        uint32_t prescaler = 128;
        uint32_t overflows = 0;
        bool expired = false;
    } timer_;

    // The bus tables, their memory image and packed entries, cached for the fast path.
    BusAddressTables* cachedTables_ = nullptr;
    uint8_t* memory_ = nullptr;
    const uint32_t* entries_ = nullptr;
};

// Creator of type "1801VM1".
ObjectClass* CreateVM1_CPU(ConfigInterface* parent, const char* objectName);

template <class T>
[[gnu::always_inline]] inline T VM1_CPU_Class::ReadStep(uint16_t a, BusErrorKind failKind)
{
    if constexpr (sizeof(T) == 2)
        a &= 0177776;
    uint32_t e = entries_[a];
    if ((e & vm1_access::kFastRead) == vm1_access::kFastRead) {
        AddLatency(e);
        return vm1_access::Load<T>(memory_, a);
    }
    return SlowRead<T>(a, failKind);
}

template <class T>
[[gnu::always_inline]] inline void VM1_CPU_Class::WriteStep(uint16_t a, T v, BusErrorKind absentKind,
                                                            BusErrorKind readOnlyKind)
{
    if constexpr (sizeof(T) == 2)
        a &= 0177776;
    uint32_t e = entries_[a];
    if ((e & vm1_access::kFastWrite) == vm1_access::kFastWrite) {
        AddLatency(e);
        vm1_access::Store<T>(memory_, a, v);
        return;
    }
    SlowWrite<T>(a, v, absentKind, readOnlyKind);
}

template <class T>
[[gnu::always_inline]] inline T VM1_CPU_Class::RmwRead(uint16_t a, BusErrorKind absentKind, BusErrorKind readOnlyKind)
{
    uint32_t e = entries_[a];
    if ((e & vm1_access::kFastRmw) == vm1_access::kFastRmw) {
        AddCycles(uint32_t(2 * (e >> BusAddressTables::kCycleShift)));
        return vm1_access::Load<T>(memory_, a);
    }
    return SlowRmwRead<T>(a, absentKind, readOnlyKind);
}
