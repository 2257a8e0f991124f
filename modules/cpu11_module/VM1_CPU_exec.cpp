// 1801VM1 instruction execution: the slow forms of the memory access steps, the fetch and the loop
// that runs the instructions of a slice.
#include "modules/cpu11_module/VM1_CPU_handlers.h"

using namespace vm1_access;

// ---------------------------------------------------------------- access steps

template <class T>
T VM1_CPU_Class::SlowRead(uint16_t a, BusErrorKind failKind)
{
    uint32_t e = entries_[a];
    if (!(e & BusAddressTables::kReadable))
        RaiseFault(failKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    AnnounceAccess(BeforeRead, int(sizeof(T)), a);
    T v = Load<T>(memory_, a);
    CompletePendingRead();
    return v;
}

template <class T>
void VM1_CPU_Class::SlowWrite(uint16_t a, T v, BusErrorKind absentKind, BusErrorKind readOnlyKind)
{
    uint32_t e = entries_[a];
    if (!(e & BusAddressTables::kWritable))
        RaiseFault((e & BusAddressTables::kReadable) ? readOnlyKind : absentKind, a);
    AddCycles(uint32_t(e >> BusAddressTables::kCycleShift));
    if (e & BusAddressTables::kRam) {
        Store<T>(memory_, a, v);
        return;
    }
    AnnounceAccess(BeforeWrite, int(sizeof(T)), a);
    Store<T>(memory_, a, v);
    pending_.kind = AfterWrite;
}

// A read-modify-write of a device register (plain memory is read in the inline form).
template <class T>
T VM1_CPU_Class::SlowRmwRead(uint16_t a, BusErrorKind absentKind, BusErrorKind readOnlyKind)
{
    uint32_t e = entries_[a];
    if (!(e & BusAddressTables::kReadable))
        RaiseFault(absentKind, a);
    if (!(e & BusAddressTables::kWritable))
        RaiseFault(readOnlyKind, a);
    AddCycles(uint32_t(2 * (e >> BusAddressTables::kCycleShift)));
    AnnounceAccess(BeforeRead, int(sizeof(T)), a);
    pending_.kind = BeforeWrite;
    Announce();
    pending_.kind = AfterWrite;
    T v = Load<T>(memory_, a);
    CompletePendingRead();
    return v;
}

template uint16_t VM1_CPU_Class::SlowRead<uint16_t>(uint16_t, BusErrorKind);
template uint8_t VM1_CPU_Class::SlowRead<uint8_t>(uint16_t, BusErrorKind);
template void VM1_CPU_Class::SlowWrite<uint16_t>(uint16_t, uint16_t, BusErrorKind, BusErrorKind);
template void VM1_CPU_Class::SlowWrite<uint8_t>(uint16_t, uint8_t, BusErrorKind, BusErrorKind);
template uint16_t VM1_CPU_Class::SlowRmwRead<uint16_t>(uint16_t, BusErrorKind, BusErrorKind);
template uint8_t VM1_CPU_Class::SlowRmwRead<uint8_t>(uint16_t, BusErrorKind, BusErrorKind);

// An earlier access of the instruction still in the record gets no after-call: the device is told it ends.
void VM1_CPU_Class::AnnounceAccess(int kind, int size, uint16_t a)
{
    if (pending_.address != -1)
        DropPendingAccess();
    pending_ = {kind, size, a};
    Announce();
}

void VM1_CPU_Class::DropPendingAccess()
{
    if (pending_.address != -1 && cachedTables_)
        if (PDP11A16_DeviceInterface* device =
                PDP11A16_DeviceInterface::OfCallback(cachedTables_->Callback(uint32_t(pending_.address))))
            device->AccessAbandoned();
    pending_.Clear();
}

void VM1_CPU_Class::CompletePendingRead()
{
    if (pending_.address == -1)
        return;
    PendingAccess p = pending_;
    Publish();
    cachedTables_->Callback(uint32_t(p.address))(AfterRead, p.size, uint32_t(p.address));
    if (pending_.kind == BeforeRead)
        pending_.Clear();
}

void VM1_CPU_Class::IssueAfterWrite()
{
    if (pending_.kind != AfterWrite) {
        DropPendingAccess();
        return;
    }
    PendingAccess p = pending_;
    pending_.Clear();
    Publish();
    cachedTables_->Callback(uint32_t(p.address))(AfterWrite, p.size, uint32_t(p.address));
}

void VM1_CPU_Class::RaiseFault(BusErrorKind kind, uint32_t address)
{
    throw BusFault{kind, int32_t(address & 0177777)};
}

// ---------------------------------------------------------------- one instruction

inline void VM1_CPU_Class::ExecuteOne()
{
    uint16_t pc = r_[7];
    instrAddr_ = pc;
    --budget_;
    uint16_t a = pc & 0177776;
    uint32_t e = entries_[a];
    if ((e & kFastRead) != kFastRead) {
        FetchFromRegister(pc, e);
    } else {
        uint16_t op = Load<uint16_t>(memory_, a);
        r_[7] = uint16_t(pc + 2);
        vm1_dispatch::gHandlers[op](*this, op, uint16_t(pc + 2), e >> BusAddressTables::kCycleShift);
    }
    // The chain stopped at the instruction that left an AfterWrite, if any.
    if (pending_.address != -1)
        IssueAfterWrite();
}

// A fetch from an address that is not plain memory: counted before the
// callbacks, which may fail it.
void VM1_CPU_Class::FetchFromRegister(uint16_t pc, uint32_t e)
{
    uint16_t a = pc & 0177776;
    if (!(e & BusAddressTables::kReadable)) {
        r_[7] = uint16_t(pc + 2);
        RaiseFault(kBusErrorFetchAbsent, a);
    }
    AnnounceAccess(BeforeRead, 2, a);
    uint16_t op = Load<uint16_t>(memory_, a);
    CompletePendingRead();
    r_[7] = uint16_t(pc + 2);
    vm1_dispatch::gHandlers[op](*this, op, uint16_t(pc + 2), e >> BusAddressTables::kCycleShift);
}

void VM1_CPU_Class::RunInstructions()
{
    for (;;) {
        JoinBudget();
        if (budget_ <= 0)
            return;
        if (slowPath_.load(std::memory_order_relaxed) != 0) {
            int verdict = SlowPath();
            JoinBudget();
            if (verdict == kEndSlice)
                return;
            if (verdict == kUnitSpent) {
                --budget_;
                continue;
            }
        }
        // While the slow path stays armed, it looks before every instruction: no chain.
        int chain = slowPath_.load(std::memory_order_relaxed) != 0 ? 1 : kChainLength;
        budgetAside_ = budget_ > chain ? budget_ - chain : 0;
        budget_ -= budgetAside_;
        ExecuteOne();
    }
}
