// 1801VM1 traps, interrupts, HALT mode, bus errors, delayed calls and the
// instructions that reach them (HALT, WAIT, RESET, START, STEP).
#include <cstdarg>
#include <cstdio>

#include "modules/cpu11_module/VM1_CPU.h"
#include "sorvex/string_format.h"

namespace {
// Padding at the head of the trace lines for stores and vector loads, so that their text starts in
// one column.
const char* const kLead = "                                                      ";  // 54 blanks

// Runs f; when a bus fault leaves it, runs cleanup and lets the fault go on. The path without a fault
// costs nothing: an interrupt's entry takes it at every acknowledgement.
template <class F, class C>
void RunCleaningUpOnFault(F f, C cleanup)
{
    try {
        f();
    } catch (...) {
        // The cleanup must not throw itself, or its exception would replace the fault that is
        // being passed on.
        cleanup();
        throw;
    }
}
}  // namespace

// ---------------------------------------------------------------- interrupt queue

bool VM1_CPU_Class::RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                                     PDP11A16_DeviceInterface* device)
{
    // A timer request made while the timer is off counts as accepted: it is dropped without being
    // queued, armed or reported as lost.
    if (vector == 0100 && !timerOn_.load(std::memory_order_relaxed))
        return true;
    // The fifth field makes the first acknowledgement pass skip the request while it is the
    // announced one. Vectors 004 and 010 do not wait for that pass.
    InterruptRequest request{vector, brLine, position, clearOnReset, vector != 004 && vector != 010, device};
    bool duplicate = false;
    {
        ScopedSpinLock lock(&queueLock_);
        if (queue_.empty()) {
            // Only a request that finds the queue empty becomes the announced one.
            // AcknowledgeInterrupt later expects to find that vector at the front.
            queue_.push_back(request);
            announced_ = vector;
        } else {
            // While priority is masked the announcement is withdrawn, so the newcomer may be
            // sorted ahead of the request that held the front. This happens even if the newcomer
            // turns out to be a duplicate.
            if (priorityMasked_.load(std::memory_order_relaxed))
                announced_ = 0;
            // The whole queue is scanned for a duplicate, not only the part in
            // front of the insertion point.
            size_t insertAt = queue_.size();
            for (size_t i = 0; i < queue_.size(); ++i) {
                const InterruptRequest& q = queue_[i];
                if (q.vector == vector) {
                    duplicate = true;
                    break;
                }
                // The announced request keeps its place against any newcomer, because a different
                // vector at the front would be taken for a sequence timeout.
                bool isAnnounced = announced_ != 0 && q.vector == announced_;
                if (insertAt == queue_.size() && !isAnnounced &&
                    (q.brLine < brLine || (q.brLine == brLine && q.position > position)))
                    insertAt = i;
            }
            if (!duplicate)
                queue_.insert(queue_.begin() + long(insertAt), request);
        }
        // The count mirrors the queue size so that it can be tested without the lock. Every change
        // to the queue has to store it again before the lock is released.
        if (!duplicate)
            queueCount_.store(int(queue_.size()), std::memory_order_relaxed);
    }
    // Armed outside the lock: the arming may wake the sleeping emulation thread, a system call.
    if (!duplicate) {
        Arm();
        return true;
    }
    // Duplicates are counted and logged as lost only with the power on and no reset in progress.
    // The caller gets false in either case.
    if (powerOn_.load(std::memory_order_relaxed) && !resetOn_.load(std::memory_order_relaxed)) {
        uint32_t n = lostInterrupts_.fetch_add(1) + 1;
        WriteDebugOut(FormatText(">>>[%i] Lost Interrupt to Vector-[0%o] ; BR_Line-[%i] ; BR_LinePosition-[%i]\r",
                                 int(n), unsigned(vector), int(brLine), int(position))
                          .c_str());
    }
    return false;
}

// Withdraws the request for a vector but leaves its announcement standing. If vector 060 was
// announced and is then cancelled, the next AcknowledgeInterrupt finds no matching request and
// takes the sequence timeout into HALT mode. False means that nothing was queued for the vector.
bool VM1_CPU_Class::CancelInterrupt(uint16_t vector)
{
    ScopedSpinLock lock(&queueLock_);
    for (size_t i = 0; i < queue_.size(); ++i) {
        if (queue_[i].vector == vector) {
            queue_.erase(queue_.begin() + long(i));
            queueCount_.store(int(queue_.size()), std::memory_order_relaxed);
            return true;
        }
    }
    return false;
}

size_t VM1_CPU_Class::QueuedRequests() const
{
    ScopedSpinLock lock(&queueLock_);
    return queue_.size();
}

uint16_t VM1_CPU_Class::AnnouncedVector() const
{
    ScopedSpinLock lock(&queueLock_);
    return announced_;
}

// Drops the announcement while the requests stay queued, so the front one can be taken on the next
// pass without a match. The first test avoids the lock in the common case. The caller must not
// hold queueLock_, since this takes it.
void VM1_CPU_Class::ForgetAnnounced()
{
    if (announced_.load(std::memory_order_relaxed) == 0)
        return;
    ScopedSpinLock lock(&queueLock_);
    announced_ = 0;
}

// Requests with clearOnReset equal to 0 survive, but the announcement goes even if its request
// stays, and all delayed calls are dropped without being run. The two locks are taken one after
// the other, never nested.
void VM1_CPU_Class::ClearRequestsOnReset()
{
    {
        ScopedSpinLock lock(&queueLock_);
        std::erase_if(queue_, [](const InterruptRequest& r) { return r.clearOnReset != 0; });
        queueCount_.store(int(queue_.size()), std::memory_order_relaxed);
        announced_ = 0;
    }
    ScopedSpinLock lock(&delayedLock_);
    delayed_.clear();
    delayedPending_.store(false);
}

// The PSW and PC go onto the stack first, and HaltTrap then saves them again in the HALT area.
// Either push may fault before the announcement is withdrawn, which is why the callers run
// ForgetAnnounced as a cleanup; otherwise the same timeout would be raised again.
void VM1_CPU_Class::InterruptTimeout(const char* format, uint16_t vector)
{
    Push(PSW());
    Push(r_[7]);
    std::string message = FormatText(TranslateFormat(format), unsigned(vector));
    WriteDebugOut("\rHALT Trap to 160012\n");
    WriteDebugOut(message.c_str());
    if (traceActive_)
        WriteDisAsm(("################\n" + message + "################\n").c_str());
    ForgetAnnounced();
    HaltTrap(HaltCause::InterruptSequenceTimeout);
}

// Takes waiting requests until the new PSW, a pending trace trap or an empty queue stops it. Each
// round checks the announcement under the lock, removes the front request, and then does the
// device call and the trap entry with the lock released.
void VM1_CPU_Class::AcknowledgeInterrupt()
{
    for (;;) {
        InterruptRequest taken;
        {
            ScopedSpinLock lock(&queueLock_);
            if (queue_.empty()) {
                uint16_t vector = announced_;
                if (vector == 0)
                    return;
                // The lock has to be released here because InterruptTimeout ends up in
                // ForgetAnnounced, which takes it again.
                lock.Unlock();
                RunCleaningUpOnFault(
                    [&] { InterruptTimeout("BUS ERROR: Interrupt %03o sequence timeout !\n", vector); },
                    [this] { ForgetAnnounced(); });
                return;
            }
            InterruptRequest& front = queue_.front();
            if (announced_ != 0 && front.vector == announced_) {
                // The first pass over an announced request only clears this flag and returns; the
                // request is taken on the next one. In between it can still be cancelled, which
                // leads to the timeout.
                if (front.acknowledgeOnNextPass) {
                    front.acknowledgeOnNextPass = false;
                    return;
                }
            } else if (announced_ != 0) {
                // Something else is at the front, so the announced request has vanished. The
                // remaining requests stay queued and are served later, after the HALT trap.
                uint16_t vector = announced_;
                lock.Unlock();
                RunCleaningUpOnFault(
                    [&] { InterruptTimeout("BUS ERROR: Interrupt %03o sequence timeout !!!\n", vector); },
                    [this] { ForgetAnnounced(); });
                return;
            }
            taken = front;
            queue_.erase(queue_.begin());
            queueCount_.store(int(queue_.size()), std::memory_order_relaxed);
            // With the announcement cleared, the next round accepts whatever is now at the front
            // without a waiting pass.
            announced_ = 0;
            if (!queue_.empty())
                queue_.front().acknowledgeOnNextPass = false;
        }
        // The device is told outside the lock, so it may queue a new request from this call. It is
        // told before the frame is written, hence also when the entry then faults.
        if (taken.device)
            taken.device->OnInterruptAcknowledged(taken.vector);
        uint16_t vector = taken.vector;
        // The handler address is read here only to decide on tracing; EnterTrap fetches the vector
        // itself.
        uint16_t handler = cachedTables_->ReadWord(vector & 0177776);
        bool traceIt = traceActive_ && handler >= disAsmBottom_ && handler <= disAsmTop_;
        RunCleaningUpOnFault(
            [&] {
                if (traceIt)
                    AppendPendingTrace("\n################\n" +
                                       FormatText(TranslateFormat("Interrupt: Vector[%03o]"), unsigned(vector)) +
                                       "\n################\n");
                EnterTrap(
                    {vector, TrapFrame::Pushes, VectorFetch::Image, traceIt ? TrapTrace::Stores : TrapTrace::None});
            },
            [this] { ForgetAnnounced(); });
        // The acknowledgement's vector cycles beyond those of a trap's.
        AddCycles(vm1_cycles::kInterruptVector - vm1_cycles::kTrapVector);
        if (traceIt && r_[7] >= disAsmBottom_ && r_[7] <= disAsmTop_)
            AppendPendingTrace(NewPCLine(vector, r_[7]) + NewPSWLine(uint16_t(vector + 2), PSW()));
        tracer_.MarkInterruptEntry();
        // If the new PSW leaves priority clear and requests remain, the next one is entered before
        // the first handler has run an instruction. The second frame then holds the first
        // handler's address, so the second handler runs first and returns into the first.
        if (traceCountdown_ != 0 || (status_ & kPriority) || queueCount_.load(std::memory_order_relaxed) == 0)
            return;
    }
}

// ---------------------------------------------------------------- delayed calls

void VM1_CPU_Class::PostDelayedCall(void* object, void (*function)(void*), int polls)
{
    // The count is held between 2 and 24: a request for 0 runs on the second call of
    // RunDelayedCalls, and one for 100 on the twenty-fourth.
    if (polls < 2)
        polls = 2;
    if (polls > 24)
        polls = 24;
    {
        ScopedSpinLock lock(&delayedLock_);
        delayed_.push_back({object, function, polls});
        delayedPending_.store(true);
    }
    Arm();
}

// A call posted after the look without the lock arms the slow path, which looks again.
void VM1_CPU_Class::RunDelayedCalls()
{
    if (!delayedPending_.load())
        return;
    bool waiting;
    {
        ScopedSpinLock lock(&delayedLock_);
        dueCalls_.clear();
        // Each pass takes one from every count. Due calls are copied out in posting order and then
        // erased from the waiting list by the same test, so a call cannot run twice.
        for (DelayedCall& call : delayed_)
            if (--call.polls < 1)
                dueCalls_.push_back(call);
        std::erase_if(delayed_, [](const DelayedCall& c) { return c.polls < 1; });
        waiting = !delayed_.empty();
        delayedPending_.store(waiting);
    }
    // Calls that still wait need another pass, and nothing else here would ask for one.
    if (waiting)
        Arm();
    // The functions run with the lock released, so they may post further calls. Those land in
    // delayed_ and wait for a later pass.
    for (const DelayedCall& call : dueCalls_)
        call.function(call.object);
}

// ---------------------------------------------------------------- trace lines of trap entries

std::string VM1_CPU_Class::StoreLine(const char* label, uint16_t value, uint16_t address)
{
    // Words lie at even addresses, so 001003 is shown as 001002. The line also prints the old
    // contents, so it has to be built before the store is made.
    address &= 0177776;
    if (cachedTables_->IsWritable(address))
        return FormatText("%s;   %s :%06o -> %06o:%06o\n", kLead, label, value, address,
                          cachedTables_->ReadWord(address));
    return FormatText("%s;   %s :%06o -> %06o: %s..\n", kLead, label, value, address,
                      TranslateFormat(cachedTables_->IsReadable(address) ? "Read only" : "No memory"));
}

std::string VM1_CPU_Class::NewPCLine(uint16_t vector, uint16_t newPC)
{
    if (cachedTables_->IsReadable(vector))
        return FormatText("%s; %06o:%06o ->   PC\n", kLead, vector, newPC);
    return FormatText("%s; %06o:       ->   PC\n", kLead, vector);
}

std::string VM1_CPU_Class::NewPSWLine(uint16_t address, uint16_t newPSW)
{
    if (cachedTables_->IsReadable(address))
        return FormatText("%s; %06o:   %03o ->   PSW\n", kLead, address, newPSW & 0377);
    return FormatText("%s; %06o:       ->   PSW\n", kLead, address);
}

// ---------------------------------------------------------------- traps

void VM1_CPU_Class::EnterTrap(const TrapEntry& entry)
{
    const bool traced = entry.trace != TrapTrace::None;
    const uint16_t oldPSW = PSW(), oldPC = r_[7];
    // These addresses hold for the HALT save area; the two stack frames replace them below.
    uint16_t pswAt = kHaltSavePSW, pcAt = kHaltSavePC;
    auto save = [&](const char* label, uint16_t value, uint16_t at) {
        if (traced)
            AppendPendingTrace(StoreLine(label, value, at));
        AddCycles(vm1_cycles::kWordWrite);
        WriteStep<uint16_t>(at, value, kBusErrorWriteAbsent, kBusErrorWriteReadOnly);
    };
    trapStep_ = TrapStep::SavePSW;
    if (entry.frame == TrapFrame::Stack) {
        // Both words are reserved at once: from SP 001000 it becomes 000774, with the PSW at
        // 000776 and the PC at 000774. If the first write faults, SP has already dropped by 4.
        r_[6] = uint16_t(r_[6] - 4);
        pswAt = uint16_t(r_[6] + 2);
        pcAt = r_[6];
    } else if (entry.frame == TrapFrame::Pushes) {
        // This form builds the same layout in two steps, so a fault while saving the PSW leaves SP
        // lowered by 2 and not by 4.
        r_[6] = uint16_t(r_[6] - 2);
        pswAt = r_[6];
    }
    save("PSW", oldPSW, pswAt);
    trapStep_ = TrapStep::SavePC;
    if (entry.frame == TrapFrame::Pushes) {
        r_[6] = uint16_t(r_[6] - 2);
        pcAt = r_[6];
    }
    save("PC ", oldPC, pcAt);

    trapStep_ = TrapStep::LoadVector;
    const uint16_t vector = uint16_t(entry.vector & 0177776), pswVector = uint16_t(vector + 2);
    uint16_t newPC, newPSW;
    if (entry.fetch == VectorFetch::Image) {
        // The image form reads the cached tables without bus steps, so the time of both reads is
        // added by hand.
        newPC = cachedTables_->ReadWord(vector);
        newPSW = cachedTables_->ReadWord(pswVector) & 0377;
        AddCycles(2 * cachedTables_->LatencyCycles(vector) + vm1_cycles::kTrapVector);
    } else {
        AddCycles(vm1_cycles::kWordRead);
        // Unlike the image form, these reads can raise a bus fault. By then the frame is complete,
        // and BusError treats that differently from a failed PSW save.
        newPC = ReadStep<uint16_t>(vector, kBusErrorReadAbsent);
        if (entry.trace == TrapTrace::HaltVector)
            AppendPendingTrace(FormatText("%s; %06o:%06o ->   PC  : %06o\n", kLead, vector, newPC, oldPC));
        else if (entry.trace == TrapTrace::Vector)
            AppendPendingTrace(NewPCLine(vector, newPC));
        AddCycles(vm1_cycles::kWordRead);
        newPSW = ReadStep<uint16_t>(pswVector, kBusErrorReadAbsent);
        // The HALT-mode vectors give the whole PSW; the others its low byte.
        if (entry.frame != TrapFrame::HaltSaveArea)
            newPSW &= 0377;
        if (entry.trace == TrapTrace::HaltVector)
            AppendPendingTrace(FormatText("%s; %06o:%06o ->   PSW : %06o\n", kLead, pswVector, newPSW, oldPSW));
        else if (entry.trace == TrapTrace::Vector)
            AppendPendingTrace(NewPSWLine(pswVector, newPSW));
    }
    r_[7] = newPC;
    SetPSW(newPSW);
    trapStep_ = TrapStep::Done;
    // A completed entry ends any chain of nested faults, so the next bus error is reported in full
    // again.
    faultNesting_ = 0;
    // The count comes from the T bit of the new PSW, so a trace trap pending from the old one is
    // dropped unless the handler's PSW sets T too.
    traceCountdown_ = (status_ & kT) ? 1 : 0;
    if (traceCountdown_)
        Arm();
    // The entry ends as an instruction does: its last push gets its after-call now, also where the
    // entry is a step of its own (a trace trap, an interrupt, a bus-error report).
    if (pending_.address != -1)
        IssueAfterWrite();
}

void VM1_CPU_Class::TrapToVector(uint16_t vector)
{
    EnterTrap({vector, TrapFrame::Stack, VectorFetch::Image, TrapTrace::None});
}

// The banner prints the vector's contents itself, so EnterTrap is called without tracing. The
// vector is fetched over the bus, and a missing 010 therefore becomes a bus error.
void VM1_CPU_Class::ReservedInstructionTrap()
{
    WriteDebugOut(TranslateFormat("\rTrap to 010 = "));
    WriteDiagnosticLine(instrAddr_);
    if (traceActive_) {
        std::string text = "\n################\n";
        if (cachedTables_->IsReadable(010))
            text += FormatText("Trap to 010                                           ; 000010:%06o ->   PC\n",
                               cachedTables_->ReadWord(010));
        else
            text += std::string("Trap to 010                                           ; 000010: ") +
                    TranslateFormat("No memory") + "\n";
        text += "################\n";
        AppendPendingTrace(text);
    }
    EnterTrap({010, TrapFrame::Stack, VectorFetch::Bus, TrapTrace::None});
}

// Enters HALT mode without using the stack: it sets bit 010 in SEL1, saves PSW and PC at fixed
// addresses and loads both from 0160000 plus the cause. That is why it can still work when the
// stack pointer is bad.
void VM1_CPU_Class::HaltTrap(HaltCause cause)
{
    const unsigned kind = unsigned(cause);
    // From the third nested fault on, tracing stops, so a repeating failure does not flood the
    // listing.
    bool trace = traceActive_ && faultNesting_ < 3;
    const char* name = TranslateFormat(cause == HaltCause::Halt             ? "HALT"
                                       : cause == HaltCause::DoubleBusError ? "Double Bus Error"
                                                                            : "Interrupt sequence timeout");
    uint16_t sel1 = cachedTables_->ReadWord(kSel1);
    uint16_t newSel1 = uint16_t(sel1 | 010);
    if (trace) {
        std::string text = FormatText("\n################\nHALT Trap to 1600%02o = %s\n################\n", kind, name);
        if (cachedTables_->IsWritable(kSel1))
            text += FormatText("%s;        %06o -> %06o:%06o\n", kLead, newSel1, kSel1, sel1);
        else if (cachedTables_->IsReadable(kSel1))
            text += FormatText("%s;        %06o -> %06o: %s..\n", kLead, newSel1, kSel1, TranslateFormat("Read only"));
        else
            text += FormatText("%s;        %06o -- %s..\n", kLead, kSel1, TranslateFormat("No memory"));
        AppendPendingTrace(text);
    }
    AddCycles(vm1_cycles::kWordWrite);
    // If this write faults, EnterTrap is not reached: nothing has been saved, and PC and PSW are
    // unchanged.
    WriteStep<uint16_t>(kSel1, newSel1, kBusErrorWriteAbsent, kBusErrorWriteReadOnly);
    // The SEL1 write gets its after-call before the frame writes begin.
    if (pending_.address != -1)
        IssueAfterWrite();
    EnterTrap({uint16_t(0160000 + kind), TrapFrame::HaltSaveArea, VectorFetch::Bus,
               trace ? TrapTrace::HaltVector : TrapTrace::None});
}

// Runs f; a bus error inside it is noted (cycles, record) and answered false.
template <class F>
bool VM1_CPU_Class::Attempt(F f)
{
    // Only BusFault is turned into false; any other exception passes through. Changes that f made
    // before the fault, such as a lowered stack pointer, are not undone.
    try {
        f();
        return true;
    } catch (const BusFault&) {
        DropPendingAccess();
        AddCycles(vm1_cycles::kFailedAccess);
        return false;
    }
}

void VM1_CPU_Class::DelayAfterFatalError()
{
    // Half a tenth of a second of emulated time, then the slice ends, instead
    // of blocking the emulation thread.
    AddCycles(uint32_t(50 * GetFrequencyKHz()));
    EndSlice();
    endSlice_ = true;
}

// Turns the fault recorded in fault_ into a trap. It tries vector 004 first and falls back to a
// HALT trap if even the PSW could not be saved. In HALT mode every kind but an illegal register
// goes straight to the HALT trap. A failed attempt raises faultNesting_, which silences most later
// reports until an entry succeeds.
void VM1_CPU_Class::BusError()
{
    DropPendingAccess();
    // The kind is copied because fault_.kind is overwritten further down, before the trap is
    // tried.
    const BusErrorKind kind = fault_.kind;
    std::string message = FormatText(TranslateFormat(BusErrorFormat(kind)), unsigned(fault_.address));
    bool haltMode = status_ & kHaltMode;
    bool toHalt = haltMode && kind != kBusErrorIllegalRegister;
    if (faultNesting_ == 0) {
        WriteDebugOut(TranslateFormat(toHalt ? "\rHALT Trap to 160002 = " : "\rTrap to 004 = "));
        WriteDiagnosticLine(instrAddr_);
        WriteDebugOut(TranslateFormat("\rBUS ERROR: "));
        WriteDebugOut(message.c_str());
        if (int(instrAddr_) != lastReportedAddress_)
            WriteDebugOut("\n");
        lastReportedAddress_ = instrAddr_;
    }
    if (traceActive_) {
        if (faultNesting_ < 3) {
            if (!toHalt)
                AppendPendingTrace("\n################\nTrap to 004 = " + message + "\n################\n");
        } else if (faultNesting_ == 3) {
            AppendPendingTrace(std::string("################\n") + TranslateFormat("Nested Bus Errors !!!") +
                               "\n################\n");
        }
    }
    // A later report of the same fault (the retry of the loop) has no kind of its own.
    fault_.kind = kBusErrorOther;
    if (toHalt) {
        // The HALT trap writes memory as well and can fail. The fatal message is then followed by
        // a pause in emulated time, so the failure does not repeat at full speed.
        if (!Attempt([&] { HaltTrap(HaltCause::Halt); })) {
            WriteDebugOut("\rHALT Trap to 160002\n");
            WriteDebugOut(TranslateFormat("FATAL ERROR: Nested HALT Trap !!!\r"));
            DelayAfterFatalError();
            ++faultNesting_;
        }
        return;
    }
    bool trace = traceActive_ && faultNesting_ < 3;
    if (Attempt([&] {
            EnterTrap({004, TrapFrame::Stack, VectorFetch::Bus, trace ? TrapTrace::Vector : TrapTrace::None});
        }))
        return;
    // The PSW was stored, so the stack was at least partly usable and the fault lies in the PC
    // save or the vector. This is not a double bus error; only the nesting is counted.
    if (trapStep_ != TrapStep::SavePSW) {
        ++faultNesting_;
        return;
    }
    if (faultNesting_ == 0) {
        WriteDebugOut("\rHALT Trap to 160006\n");
        WriteDebugOut(TranslateFormat("BUS ERROR: Double Bus Error !!!\n"));
    }
    // The stack refused the first word, so the state goes to the HALT save area instead. Success
    // resets the nesting in EnterTrap; failure raises it.
    if (!Attempt([&] { HaltTrap(HaltCause::DoubleBusError); })) {
        if (faultNesting_ < 3)
            WriteDebugOut(TranslateFormat("FATAL ERROR: Nested Bus Errors !!!\r"));
        ++faultNesting_;
    }
}

// ---------------------------------------------------------------- instructions that leave the flow

void VM1_CPU_Class::HaltInstruction()
{
    WriteDebugOut(FormatText("\r%06o: HALT\n", instrAddr_).c_str());
    HaltTrap(HaltCause::Halt);
}

// The slice ends here, so a waiting processor does not use up the rest of it. A pending single
// step is cancelled too.
void VM1_CPU_Class::WaitInstruction()
{
    waiting_ = true;
    stepPending_ = false;
    if (WaitLineDue())
        WriteDebugOut(FormatText("\r%06o: WAIT\r", instrAddr_).c_str());
    EndSlice();
}

void VM1_CPU_Class::ResetInstruction()
{
    WriteDebugOut(FormatText("\r%06o: RESET\r", instrAddr_).c_str());
    // Requests are cleared before Reset runs, so this clearing cannot discard any that are raised
    // during it.
    ClearRequestsOnReset();
    Publish();
    Reset();
}

// The way back from HaltTrap: it clears bit 010 in SEL1 and reloads PC and PSW from the HALT save
// area. START and STEP differ only in stepPending_.
void VM1_CPU_Class::StartFromHaltMode(bool step)
{
    uint16_t sel1 = cachedTables_->ReadWord(kSel1);
    AddCycles(vm1_cycles::kWordWrite);
    WriteStep<uint16_t>(kSel1, uint16_t(sel1 & ~010), kBusErrorWriteAbsent, kBusErrorWriteReadOnly);
    if (pending_.address != -1)
        IssueAfterWrite();
    AddCycles(2 * vm1_cycles::kWordRead);
    // Both words are read before either register changes, so a fault keeps the current PC and PSW,
    // although SEL1 has already been written.
    uint16_t pc = ReadStep<uint16_t>(kHaltSavePC, kBusErrorReadAbsent);
    uint16_t psw = ReadStep<uint16_t>(kHaltSavePSW, kBusErrorReadAbsent);
    r_[7] = pc;
    // Bits 8 and 9 of the saved word are dropped: 01740 becomes 0340.
    SetPSW(psw & ~01400);
    traceCountdown_ = (status_ & kT) ? 1 : 0;
    if (step)
        stepPending_ = true;
    Arm();
}
