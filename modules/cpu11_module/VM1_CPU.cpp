// The 1801VM1 processor object: registers, states, the slice loop, the slow
// path, WAIT, the on-chip registers and timer, preparation and power-up.
#include "modules/cpu11_module/VM1_CPU.h"

#include <cstdarg>
#include <cstring>
#include <new>
#include <thread>

#include "modules/cpu11_module/cpu11_module.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

namespace vm1_dispatch {
void Prepare();
}  // namespace vm1_dispatch

namespace {
constexpr uint32_t kOnChipBase = 0177700;
constexpr uint32_t kTimerReload = 0177706;
constexpr uint32_t kTimerCounter = 0177710;
constexpr uint32_t kTimerControl = 0177712;

}  // namespace

VM1_CPU_Class::VM1_CPU_Class(ConfigInterface* config, const char* alias)
    : ObjectClass(config, "cpu", "1801VM1", alias, CPU11_module_Records().FindType("1801VM1"), false),
      AbstractDeviceClass("PDP11A16"), PDP11A16_CPU_BASE_Class(true)
{
    vm1_dispatch::Prepare();
    RunTrueSpeedInSlices();
    queue_.reserve(64);
    delayed_.reserve(16);
    dueCalls_.reserve(16);
    if (GetInitState() > 0) {
        RegisterFunction("RegisterRW", MakeCallback<&VM1_CPU_Class::CallRegisterRW>(this));
        Timer.SetState(1);
        HALT.SetState(0);
        HALT.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnHaltChanged>(this), false, true);
        AbstractDeviceClass::Reset.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnResetState>(this), false, true);
        Power.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnPowerState>(this), false, true);
        DisAsm.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnDisAsmState>(this), false, false);
        // Mirrors the slow path reads on the emulation thread.
        Pause.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnPauseState>(this), false, true);
        StepMode.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnStepModeState>(this), false, true);
        Timer.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnTimerChanged>(this), false, true);
        DisAsmBottomAddr.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnTraceWindowChanged>(this), true);
        DisAsmTopAddr.Link("VM1_CPU_Class", MakeCallback<&VM1_CPU_Class::OnTraceWindowChanged>(this), true);
        // Every access reaches the processor, so that one to an odd byte is reported.
        constexpr RegisterRead kCalled = RegisterRead::Effects;
        Registers<VM1_CPU_Class>({0, 3, uint16_t(kOnChipBase), 0, 0, 0, 3, nullptr, LngTranslate("VE-Registers")},
                                 {{0, &VM1_CPU_Class::OnChipWord<kOnChipBase>, nullptr, 0, kCalled},
                                  {2, &VM1_CPU_Class::OnChipWord<kOnChipBase + 2>, nullptr, 0, kCalled},
                                  {4, &VM1_CPU_Class::OnChipWord<kOnChipBase + 4>, nullptr, 0, kCalled}});
        Registers<VM1_CPU_Class>(
            {0, 3, uint16_t(kTimerReload), 0, 0, 0, 3, nullptr, LngTranslate("VE-Timer")},
            {{0, &VM1_CPU_Class::OnChipWord<kTimerReload>, &VM1_CPU_Class::WriteTimerReload, 0177777, kCalled, false,
              nullptr, ByteWrite::Word},
             {2, &VM1_CPU_Class::ReadTimerCounter, &VM1_CPU_Class::RestoreTimerCounter, 0, kCalled},
             {4, &VM1_CPU_Class::ReadTimerControl, &VM1_CPU_Class::WriteTimerControl, 0177777, kCalled}});
    }
    // The marker lets PrepareDevice tell a processor that has not started from one whose PC has
    // moved on.
    r_[7] = kNeverStarted;
    SetPSW(0340);
}

VM1_CPU_Class::~VM1_CPU_Class() = default;

ObjectClass* CreateVM1_CPU(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) VM1_CPU_Class(parent, objectName);
}

// ---------------------------------------------------------------- registers

bool VM1_CPU_Class::RegisterRW(const char* name, uint32_t mode, uint32_t* value)
{
    if (mode != 1 && mode != 2)
        return false;
    static const char* const names[] = {"R0", "R1", "R2", "R3", "R4", "R5", "R6", "R7", "SP", "PC", "PSW"};
    int index = -1;
    for (int i = 0; i < 11; ++i)
        if (strcmp(name, names[i]) == 0)
            index = i;
    if (index < 0)
        return false;
    // SP and PC are second names for R6 and R7. PSW leaves the pointer null, so both modes below
    // go through PSW() and SetPSW() instead of a register slot.
    uint16_t* reg = index < 8 ? &r_[index] : index == 8 ? &r_[6] : index == 9 ? &r_[7] : nullptr;
    if (mode == 1) {
        *value = reg ? *reg : PSW();
    } else if (reg) {
        *reg = uint16_t(*value);
    } else {
        SetPSW(uint16_t(*value));
    }
    return true;
}

bool VM1_CPU_Class::CallRegisterRW(FunctionCall* call)
{
    auto* args = reinterpret_cast<RegisterRW_Arguments*>(call->arguments);
    return args && args->name && RegisterRW(args->name, args->mode, &args->value);
}

// ---------------------------------------------------------------- slice

void VM1_CPU_Class::LimitRun(int n)
{
    // Keeps the smallest limit asked for. With 50 pending, a request for 80 changes nothing and
    // one for 20 replaces it. A failed exchange reloads current, so the comparison is made again
    // against the newer value.
    int current = limitRequest_.load(std::memory_order_relaxed);
    while (n < current && !limitRequest_.compare_exchange_weak(current, n, std::memory_order_relaxed)) {
    }
    Arm();
}

void VM1_CPU_Class::ExecuteInstructions(int n)
{
    // The lock is held for the whole slice. PowerUp takes it too, so that another thread cannot
    // reset the registers in the middle of an instruction.
    std::unique_lock<std::mutex> hold(sliceLock_);
    // Lets PowerUp see that it was called from inside this slice and must not take the lock a
    // second time.
    sliceThread_.store(std::this_thread::get_id(), std::memory_order_relaxed);
    CacheTables();
    budget_ = n;
    budgetAside_ = 0;
    budgetMark_ = n;
    endSlice_ = false;
    // A limit asked between two slices is kept for this one: it can only shorten it.
    if (cachedTables_) {
        // A failed bus access leaves the instruction by an exception. The fault is turned into a
        // trap here, and RunSlice is entered again to go on with what remains of the budget.
        for (;;) {
            try {
                RunSlice();
                break;
            } catch (const BusFault& fault) {
                JoinBudget();
                OnFault(fault);
                if (endSlice_)
                    break;
            }
        }
        Publish();
    }
    // A default id matches no running thread, so between slices PowerUp takes the lock whoever
    // calls it.
    sliceThread_.store(std::thread::id(), std::memory_order_relaxed);
}

// taken: the units of budget already taken for the step that looks (they count as remaining).
bool VM1_CPU_Class::ApplyLimit(int taken)
{
    // The exchange takes the request and puts back INT_MAX, which stands for no limit, so a limit
    // acts once. With budget_ 10, taken 0 and a limit of 4, the budget becomes 4, while a limit of
    // 20 leaves 10. A limit of 0 or less empties the budget and returns false, on which both
    // callers end the slice.
    int limit = limitRequest_.exchange(INT_MAX, std::memory_order_relaxed);
    if (limit == INT_MAX)
        return true;
    int remaining = budget_ + taken;
    if (limit < remaining)
        remaining = limit;
    if (remaining <= 0) {
        SetBudget(0);
        return false;
    }
    SetBudget(remaining - taken);
    return true;
}

bool VM1_CPU_Class::StopRequested() const
{
    return paused_.load(std::memory_order_relaxed) || !powerOn_.load(std::memory_order_relaxed) ||
           resetOn_.load(std::memory_order_relaxed);
}

void VM1_CPU_Class::RunSlice()
{
    // No instruction runs while faultNesting_ is not 0. Each pass spends one unit of budget and
    // calls BusError again, until the count is back at 0, the budget is gone or the slice is
    // ended.
    while (faultNesting_ != 0) {
        JoinBudget();
        if (budget_ <= 0)
            return;
        --budget_;
        AddCycles(vm1_cycles::kFaultRetry);
        BusError();
        if (endSlice_)
            return;
    }
    // False means the budget, a stop or a limit ended the slice with the processor still waiting.
    // True means something woke it and instructions can run.
    if (waiting_ && !WaitLoop())
        return;
    RunInstructions();
    // A WAIT ended the slice. Where the processor sleeps when idle it looks at once, with the wait's first
    // poll, so that going idle costs no wake-up of its own.
    if (waiting_ && SleepsWhenIdle()) {
        // WaitLoop returns at once on an empty budget, so it is given one unit for this poll.
        SetBudget(1);
        WaitLoop();
    }
}

void VM1_CPU_Class::OnFault(const BusFault& fault)
{
    fault_ = fault;
    // A device's callback names no address: it failed the access being made.
    if (fault.address == BusFault::kAccessAddress)
        fault_.address = int32_t(uint16_t(pending_.address));
    AddCycles(vm1_cycles::kFailedAccess);
    BusError();
}

bool VM1_CPU_Class::WaitLoop()
{
    // Each pass is one poll, paid for as one instruction. The loop is left with true by the HALT
    // line or by a request the priority lets through.
    while (waiting_) {
        JoinBudget();
        if (budget_ <= 0 || StopRequested() || !ApplyLimit(1))
            return false;
        --budget_;
        AddCycles(vm1_cycles::kWaitPoll);
        Publish();
        // Delayed calls run before the HALT line and the queue are looked at, so a request made by
        // one can end the wait in the same poll.
        RunDelayedCalls();
        // In this mode the HALT line and the queue are both passed over, so neither ends the wait.
        if (status_ & kHaltMode) {
            if (WaitLineDue())
                WriteDebugOut(FormatText("\r%06o: WAIT ( FOREVER ) PSW:[%06o]\r", instrAddr_, PSW()).c_str());
            SkipIdlePolls();
            continue;
        }
        ForgetAnnounced();
        // The HALT line is tested before the queue and so wins over a waiting interrupt.
        if (!(status_ & kHaltLineMasked) && haltLine_.load(std::memory_order_relaxed)) {
            if (traceActive_)
                WriteDisAsm("\n>>> Wait --> HALT Trap <<<\n\n");
            // Cleared before the trap: if the trap itself faults, RunSlice is entered again and
            // must not fall back into the wait.
            waiting_ = false;
            HaltTrap(HaltCause::Halt);
            SetSliceLength(120);
            break;
        }
        // The wait only notices a request. SlowPath acknowledges it, so the slow path has to be
        // armed when the loop is left.
        Arm();
        if (queueCount_.load(std::memory_order_relaxed) == 0 || (status_ & kPriority)) {
            if ((status_ & kPriority) && WaitLineDue())
                WriteDebugOut(FormatText("\r%06o: WAIT ( For IRQ1 ) PSW:[%06o]\r", instrAddr_, PSW()).c_str());
            SkipIdlePolls();
            continue;
        }
        SetSliceLength(120);
        waiting_ = false;
        // Lets SlowPath take the interrupt even when traceCountdown_ is running, which would
        // otherwise hold it back.
        wokenFromWait_ = true;
    }
    return true;
}

// The polls after one that kept waiting change nothing until another thread arms the slow path (a
// request, a delayed call, a state, a run limit): the rest of the budget's polls are counted at once,
// each one instruction of a poll's cycles, until the slice ends or the slow path is armed. Where the
// processor sleeps when idle, the polls up to the wall clock's time and the next event are counted
// instead and the slice ends idle, unless something armed the slow path meanwhile.
void VM1_CPU_Class::SkipIdlePolls()
{
    // Acquire: a call posted before an arming seen here is seen too; one posted later fails the exchange.
    int seen = slowPath_.load(std::memory_order_acquire);
    // A pending delayed call may fall due during the polls that would be skipped, so they are run
    // one by one.
    if (delayedPending_.load())
        return;
    if (!slowPath_.compare_exchange_strong(seen, 0))
        return;
    if (SleepsWhenIdle()) {
        // Rounded up so that the polls cover the whole idle time: a single idle cycle costs one
        // full poll, and none costs nothing.
        const uint64_t polls = (IdleCycles() + vm1_cycles::kWaitPoll - 1) / vm1_cycles::kWaitPoll;
        // The budget is set to the number of polls and then emptied, so that all of them count as
        // run.
        SetBudget(int(polls));
        budget_ = 0;
        cycles_ += uint32_t(vm1_cycles::kWaitPoll * polls);
        SetIdle(true);
        // Looks again after going idle. An arming that came between the exchange and SetIdle(true)
        // would otherwise leave the processor asleep with work waiting.
        if (slowPath_.load() != 0)
            SetIdle(false);
        return;
    }
    uint32_t polls = 0;
    while (budget_ > 0 && slowPath_.load(std::memory_order_relaxed) == 0) {
        --budget_;
        ++polls;
    }
    cycles_ += vm1_cycles::kWaitPoll * polls;
    Arm();
}

// The WAIT lines' rate limit; a line "DebugOut" would drop is not due (nor made).
bool VM1_CPU_Class::WaitLineDue()
{
    if (!DebugOut.KeepsLine())
        return false;
    uint32_t now = platform::GetTickCount();
    // Unsigned subtraction stays right when the tick count wraps: now 5 and a last tick of
    // 0xFFFFFFFB give 10. messageTickSet_ makes the first line due whatever the clock says. Both
    // WAIT messages share this limit.
    if (messageTickSet_ && now - messageTick_ <= 100)
        return false;
    messageTick_ = now;
    messageTickSet_ = true;
    return true;
}

// Does the work that must happen between instructions, in a fixed order: stop and limit, delayed
// calls, HALT line, interrupt, trace trap, then the trace text. kUnitSpent tells the caller that a
// trap was taken in place of an instruction. The arming value is read first, so that the exchange
// at the end can tell whether anyone armed the path meanwhile.
int VM1_CPU_Class::SlowPath()
{
    int seen = slowPath_.load(std::memory_order_acquire);
    Publish();
    if (StopRequested() || !ApplyLimit(0))
        return kEndSlice;
    RunDelayedCalls();
    if (stepPending_) {
        // Used up here: one instruction goes ahead before the HALT line, the queue and the trace
        // countdown are looked at again.
        stepPending_ = false;
        ForgetAnnounced();
    } else if (status_ & kHaltMode) {
        ForgetAnnounced();
    } else {
        if (!(status_ & kHaltLineMasked) && haltLine_.load(std::memory_order_relaxed)) {
            if (traceActive_)
                WriteDisAsm("\n>>> IRQ1 == HALT <<<\n\n");
            ForgetAnnounced();
            HaltTrap(HaltCause::Halt);
            return kUnitSpent;
        }
        // A running countdown holds interrupts back so that the trace trap comes first, except for
        // the interrupt that ended a WAIT.
        if ((status_ & kPriority) || (traceCountdown_ != 0 && !wokenFromWait_)) {
            ForgetAnnounced();
        } else {
            wokenFromWait_ = false;
            AcknowledgeInterrupt();
        }
        // At 2 this pass leaves 1 and one instruction runs; the next pass reaches 0 and traps
        // through 014. An idle countdown goes from 0 to -1 and is put back to 0 below.
        if (--traceCountdown_ == 0) {
            if (traceActive_) {
                std::string text = "\n################\n";
                if (cachedTables_->IsReadable(014))
                    text += FormatText("Trap to 014                                           ; 000014:%06o ->   PC\n",
                                       cachedTables_->ReadWord(014));
                else
                    text += "Trap to 014                                           ; 000014: No memory\n";
                text += "################\n";
                AppendPendingTrace(text);
            }
            ForgetAnnounced();
            TrapToVector(014);
            return kUnitSpent;
        }
        if (traceCountdown_ < 0)
            traceCountdown_ = 0;
    }
    const bool delayedPending = delayedPending_.load();
    bool disAsm = disAsmOn_.load(std::memory_order_relaxed);
    if (disAsm) {
        uint16_t pc = r_[7];
        // Both ends of the window belong to it, so equal bounds trace a single address.
        if (pc >= disAsmBottom_.load(std::memory_order_relaxed) && pc <= disAsmTop_.load(std::memory_order_relaxed)) {
            TraceInstruction(pc);
            traceActive_ = true;
            outsideCount_ = 0;
            outsideWindow_ = false;
        } else {
            // The count matters only at 1, the first instruction outside. If it was reached by a
            // call or an interrupt, tracing stays on for the whole stretch outside, because later
            // counts are not tested. Coming back into the window sets the count to 0.
            ++outsideCount_;
            outsideWindow_ = true;
        }
    }
    if (traceActive_) {
        // The flag is taken down with the closing line, so that switching the trace off writes the
        // line once.
        if (!disAsm && disAsmJustOff_.load(std::memory_order_relaxed)) {
            traceActive_ = false;
            disAsmJustOff_.store(false, std::memory_order_relaxed);
            WriteDisAsm("\n~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~~\n");
        } else if (disAsm && outsideCount_ == 1 && !tracer_.FollowsCallOrInterrupt()) {
            traceActive_ = false;
            tracer_.LeaveWindow();
        }
    }
    // Adds up the reasons to come back here before the next instruction. One queued request and a
    // pending delayed call give 2, and the trace alone gives 3. A sum of 0 disarms the path until
    // something calls Arm().
    int counter = queueCount_.load(std::memory_order_relaxed) + (haltLine_.load(std::memory_order_relaxed) ? 1 : 0) +
                  (traceCountdown_ != 0 ? 1 : 0) + (delayedPending ? 1 : 0) + (disAsm ? 3 : 0);
    // An arming from another thread since entry keeps the path armed.
    slowPath_.compare_exchange_strong(seen, counter, std::memory_order_relaxed);
    return kGoOn;
}

void VM1_CPU_Class::CacheTables()
{
    // Runs at the start of every slice, so unchanged tables cost only this comparison. Without
    // tables the pointers below become null, and ExecuteInstructions then runs nothing.
    if (cachedTables_ == tables_ && (image_ || !cachedTables_))
        return;
    cachedTables_ = tables_;
    memory_ = cachedTables_ ? cachedTables_->Memory() : nullptr;
    entries_ = cachedTables_ ? cachedTables_->Entries() : nullptr;
    image_ = cachedTables_ ? std::make_unique<VM1_BusImageSource>(*cachedTables_) : nullptr;
}

VM1_TraceInput VM1_CPU_Class::TraceInputAt(uint16_t address) const
{
    VM1_TraceInput in{};
    for (int i = 0; i < 8; ++i)
        in.regs.r[i] = r_[i];
    // The caller names the instruction to describe, which need not be the one PC points at.
    in.regs.r[7] = address;
    in.regs.psw = PSW();
    in.maxLoopCommandsToHide = MaxLoopCommandsToHide.GetValue();
    in.stepMode = stepMode_.load(std::memory_order_relaxed);
    in.faultNesting = faultNesting_;
    in.lastFaultInstruction = uint16_t(lastReportedAddress_);
    return in;
}

// Writes the trace line of the instruction about to run.
void VM1_CPU_Class::TraceInstruction(uint16_t address)
{
    tracer_.TraceInstruction(*image_, TraceInputAt(address));
}

// The one-line form of an instruction in fault reports, on "DebugOut".
void VM1_CPU_Class::WriteDiagnosticLine(uint16_t address)
{
    std::string line = tracer_.DiagnosticLine(*image_, TraceInputAt(address));
    if (!line.empty())
        WriteDebugOut(line.c_str());
}

bool MessageRateLimit::Allow(uint32_t key)
{
    uint32_t now = platform::GetTickCount();
    // A different key passes at once and becomes the remembered one, so two alternating keys are
    // not held back. A refused call does not move lastTick, so a message that repeats without
    // pause still passes about once a second.
    if (key == lastKey && now - lastTick < 1000)
        return false;
    lastKey = key;
    lastTick = now;
    return true;
}

// ---------------------------------------------------------------- states

void VM1_CPU_Class::OnHaltChanged(const char*, int value)
{
    bool on = value & 1;
    if (disAsmOn_.load(std::memory_order_relaxed))
        AppendPendingTrace(FormatText("\n#################\nHALT - %s\n#################\n", on ? "ON" : "OFF"));
    // Stored before arming, so that the pass it causes finds the new level. Releasing the line
    // needs no arming, because a path still armed works out its reasons anew on its next pass.
    haltLine_.store(on, std::memory_order_relaxed);
    if (value)
        Arm();
}

void VM1_CPU_Class::OnResetState(const char*, int value)
{
    bool on = value & 1;
    if (disAsmOn_.load(std::memory_order_relaxed))
        AppendPendingTrace(FormatText("\n#################\nRESET - %s\n#################\n", on ? "ON" : "OFF"));
    resetOn_.store(on, std::memory_order_relaxed);
    if (on) {
        // Arming makes a running slice notice resetOn_ and end. PowerUp, when called from another
        // thread, waits for that slice's lock. The processor is set up as reset begins, so
        // releasing it only lets the slices run.
        Arm();
        PowerUp();
    }
}

void VM1_CPU_Class::OnPowerState(const char*, int value)
{
    bool on = value & 1;
    if (disAsmOn_.load(std::memory_order_relaxed))
        AppendPendingTrace(FormatText("\n#################\nPOWER - %s\n#################\n", on ? "ON" : "OFF"));
    powerOn_.store(on, std::memory_order_relaxed);
    // The restart is prepared when power goes off. Switching it on again only clears the stop
    // condition, and execution begins at the start address.
    if (!on) {
        Arm();
        PowerUp();
    }
}

void VM1_CPU_Class::OnDisAsmState(const char*, int value)
{
    disAsmOn_.store(value == 1, std::memory_order_relaxed);
    // Asks SlowPath for the closing line of the trace, which it writes only if tracing was active.
    if (value == 0)
        disAsmJustOff_.store(true, std::memory_order_relaxed);
    Arm();
}

void VM1_CPU_Class::OnPauseState(const char*, int value)
{
    paused_.store(value & 1, std::memory_order_relaxed);
    Arm();
}

void VM1_CPU_Class::OnTimerChanged(const char*, int value)
{
    timerOn_.store(value & 1, std::memory_order_relaxed);
}

void VM1_CPU_Class::OnStepModeState(const char*, int value)
{
    stepMode_.store(value & 1, std::memory_order_relaxed);
    Arm();
}

void VM1_CPU_Class::OnTraceWindowChanged(const char*, int)
{
    // Both ends are read again whichever of them changed, and each is cut to 16 bits.
    disAsmBottom_.store(uint16_t(DisAsmBottomAddr.GetValue()), std::memory_order_relaxed);
    disAsmTop_.store(uint16_t(DisAsmTopAddr.GetValue()), std::memory_order_relaxed);
}

// ---------------------------------------------------------------- preparation and power-up

void VM1_CPU_Class::PrepareDevice()
{
    if (!tables_)
        return;
    CacheTables();
    // The start address is the high byte of the word at kSel1: 0160003 gives 0160000.
    uint16_t start = cachedTables_->ReadWord(kSel1) & 0177400;
    if (r_[7] == kNeverStarted)
        r_[7] = start;
    if (r_[7] != start) {
        const BusAccessCallback& cb = cachedTables_->Callback(kSel1);
        if (cb.IsSet()) {
            // A write to the tables does not call the owner of the address, so the callback is
            // made before and after it, as for a write by a program.
            cb(BeforeWrite, 2, kSel1);
            cachedTables_->WriteWord(kSel1, cachedTables_->ReadWord(kSel1) & ~014);
            cb(AfterWrite, 2, kSel1);
        }
    } else if (cachedTables_->IsReadable(0140000) && !cachedTables_->IsWritable(0140000) &&
               (cachedTables_->ReadWord(kSel1) & 0177403) == 0160003) {
        // Reached only when PC equals the start address, the word at 0140000 can be read but not
        // written, and kSel1 holds 0160003 with bits 2 to 7 ignored. The bus's "Timer" state is
        // then switched off, if the bus has one.
        if (ObjectClass* bus = GetBusObject())
            if (auto* timer = static_cast<StateVarType*>(bus->FindParameter(kStateVarKind, "Timer")))
                timer->ChangeState(0);
    }
    PDP11A16_CPU_BASE_Class::PrepareDevice();
    LoadOnChipRegisters();
    Reset();
}

void VM1_CPU_Class::PowerUp()
{
    if (!tables_)
        return;
    // The mutex is not recursive. A reset raised from inside the slice already runs under it, and
    // locking again would hang the thread.
    std::unique_lock<std::mutex> hold(sliceLock_, std::defer_lock);
    if (sliceThread_.load(std::memory_order_relaxed) != std::this_thread::get_id())
        hold.lock();
    Publish();
    CacheTables();
    Reset();
    waiting_ = false;
    traceCountdown_ = 0;
    stepPending_ = false;
    {
        // Other threads post requests, so the queue is emptied under its lock. queueCount_ has to
        // be cleared with it, because the wait loop and SlowPath read the count without taking the
        // lock.
        ScopedSpinLock lock(&queueLock_);
        announced_ = 0;
        queue_.clear();
        queueCount_.store(0, std::memory_order_relaxed);
    }
    {
        ScopedSpinLock lock(&delayedLock_);
        delayed_.clear();
        delayedPending_.store(false);
    }
    // Makes the next slice work out its reasons afresh after the queues were emptied.
    Arm();
    uint16_t start = cachedTables_->ReadWord(kSel1) & 0177400;
    if (disAsmOn_.load(std::memory_order_relaxed)) {
        std::string text = "\n#################\n";
        if (cachedTables_->IsReadable(kSel1))
            text +=
                FormatText("DCLO                                                  ; %06o:%06o ->   PC", kSel1, start);
        else
            text += FormatText("DCLO                                                  ; %06o:       ->   PC", kSel1);
        text += "\n#################\n";
        AppendPendingTrace(text);
    }
    r_[7] = start;
    SetPSW(0340);
    LoadOnChipRegisters();
}

// ---------------------------------------------------------------- on-chip registers

void VM1_CPU_Class::LoadOnChipRegisters()
{
    if (!tables_)
        return;
    tables_->WriteWord(0177700, 0177740);
    tables_->WriteWord(0177702, 0177777);
    tables_->WriteWord(0177704, 0177440);
    tables_->WriteWord(kTimerReload, 0104014);
    tables_->WriteWord(kTimerCounter, 0177777);
    tables_->WriteWord(kTimerControl, 0177400);
    // The words above go straight into bus memory and do not pass through the register handlers.
    // The timer's own state is therefore replaced too, or an earlier period would go on counting
    // against the new values.
    timer_ = OnChipTimer();
}

void VM1_CPU_Class::OnBusReset()
{
    if (!tables_)
        return;
    // Going through the callback runs WriteTimerControl with 0, which stops the timer and puts the
    // reload value in the counter. Storing the word alone would leave timer_ running.
    const BusAccessCallback& cb = tables_->Callback(kTimerControl);
    if (cb.IsSet())
        cb(BeforeWrite, 2, kTimerControl);
    tables_->WriteWord(kTimerControl, 0);
    if (cb.IsSet())
        cb(AfterWrite, 2, kTimerControl);
}

// The odd bytes of the on-chip registers, or an unowned address reached through a callback.
void VM1_CPU_Class::OnUnmappedAccess(int, int, uint32_t address)
{
    std::string text = FormatTranslated("Program ERROR: No IO_fun for [%06o]\r", address);
    WriteDebugOut(text.c_str());
    // The limit covers only the log, where one address repeated in a loop would flood it.
    // "DebugOut" gets every line.
    if (noIoFunLog_.Allow(address))
        LogMessage(text.c_str(), 'W', __FILE__, __LINE__);
}

// The new reload acts from the next expiry: a period that has ended is first brought up to date
// with the old one.
void VM1_CPU_Class::WriteTimerReload(uint16_t v)
{
    OnChipTimer& t = timer_;
    uint64_t now = GetCycleCount();
    if (t.running && !t.wrapAround && !t.oneShot && now >= t.expiry) {
        uint64_t elapsed = (now - t.expiry) / t.prescaler;
        t.periodReload = t.reload;
        t.start = t.expiry;
        t.expiry += (t.reload - elapsed % t.reload) * uint64_t(t.prescaler);
    }
    // A reload of 0 means 65536 counts. This also keeps ReadTimerCounter from dividing by 0.
    t.reload = v ? v : 0200000;
}

// The counter is read-only: a write leaves it as it was.
void VM1_CPU_Class::RestoreTimerCounter(uint16_t)
{
    tables_->WriteWord(kTimerCounter, timer_.counter);
}

uint16_t VM1_CPU_Class::ReadTimerCounter()
{
    // Nothing ticks in the background: the counter is worked out from the processor's cycle count
    // when it is read. While the timer is stopped, the value kept last is the answer.
    OnChipTimer& t = timer_;
    if (!t.running)
        return t.counter;
    uint64_t now = GetCycleCount();
    // The first period counts down from periodReload. After the expiry a repeating timer counts
    // from there with reload. With start 0, prescaler 128 and a first period of 10, cycle 384
    // reads 7. If reload is 20 by then, cycle 1664 is three counts past the expiry at 1280 and
    // reads 17.
    uint64_t base = t.start, modulus = t.periodReload;
    if (now >= t.expiry) {
        t.expired = true;
        if (!t.oneShot) {
            base = t.expiry;
            modulus = t.reload;
        }
    }
    uint64_t counts = (now - base) / t.prescaler;
    uint64_t q = counts / modulus, r = counts % modulus;
    // Periods start on a multiple of 128 cycles, so this is the place within a count. Just after a
    // period ends the counter shows 0 for five cycles, then the reload value: in the example above
    // 1282 reads 0 and 1285 reads 20.
    bool firstCycles = now % 128 < 5;
    uint32_t counter = uint32_t(modulus - r);
    if (t.expired) {
        if (t.countOverflows && q > t.overflows)
            t.overflows = uint32_t(q);
        if (!t.wrapAround) {
            // A one-shot timer is stopped by the first read that finds it expired, not at the
            // expiry itself. What this read stores is what later reads return.
            if (t.oneShot) {
                t.running = false;
                counter = tables_->ReadWord(kTimerReload);
                if (q == 1 && r == 0 && firstCycles)
                    counter = 0;
            } else if (r == 0 && firstCycles) {
                counter = 0;
            }
        }
    }
    t.counter = uint16_t(counter);
    tables_->WriteWord(kTimerCounter, t.counter);
    return t.counter;
}

// A read of the control register brings the counter up to date first.
uint16_t VM1_CPU_Class::ReadTimerControl()
{
    ReadTimerCounter();
    const OnChipTimer& t = timer_;
    uint16_t v = tables_->ReadWord(kTimerControl);
    // These changes touch only the value returned. The word in bus memory is not rewritten here.
    if (t.expired) {
        if (t.countOverflows && t.overflows > 1)
            v |= 0200;
        if (t.oneShot && !t.wrapAround)
            v &= ~020;
    }
    return v | 0177400;
}

void VM1_CPU_Class::WriteTimerControl(uint16_t v)
{
    OnChipTimer& t = timer_;
    t.overflows = t.overflows ? 2 : 0;
    t.expired = false;
    // Bit 0 stops the timer even when the run bit 020 is set.
    t.running = (v & 020) && !(v & 1);
    t.wrapAround = v & 2;
    t.countOverflows = v & 4;
    t.oneShot = v & 010;
    // One count lasts 128 cycles, times 16 with bit 040 and times 4 with bit 0100. Both together
    // make 8192.
    t.prescaler = 128 * ((v & 040) ? 16 : 1) * ((v & 0100) ? 4 : 1);
    uint16_t reloadImage = tables_->ReadWord(kTimerReload);
    if (t.running) {
        uint64_t now = GetCycleCount();
        // Rounded down to a multiple of 128, on which the first-cycles test in ReadTimerCounter
        // depends. A start at cycle 1000 is taken as 896, so the first count at the shortest
        // setting ends 24 cycles later.
        t.start = now & ~uint64_t(127);
        uint32_t reload = reloadImage ? reloadImage : 0200000;
        t.periodReload = reload;
        // In wrap-around mode only the first period has the register's length. The later ones run
        // through all 65536 counts.
        t.reload = t.wrapAround ? 0200000 : reload;
        t.expiry = t.start + uint64_t(t.prescaler) * reload;
    }
    // The counter shows the reload value at once, even when this write leaves the timer stopped.
    t.counter = reloadImage;
    tables_->WriteWord(kTimerCounter, reloadImage);
    tables_->WriteWord(kTimerControl, v | 0177400);
}

// ---------------------------------------------------------------- trace text

void VM1_CPU_Class::AppendPendingTrace(const std::string& text)
{
    std::lock_guard<std::mutex> lock(traceLock_);
    pendingTrace_ += text;
}

std::string VM1_CPU_Class::TakePendingTrace()
{
    std::lock_guard<std::mutex> lock(traceLock_);
    std::string text;
    // The swap empties the shared string under the lock, so each piece of text is handed out once
    // and additions made afterwards wait for the next call.
    text.swap(pendingTrace_);
    return text;
}
