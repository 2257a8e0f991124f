/*
 * Keeps the PDP-11 bus state per byte address and runs device register accesses against it.
 * InstallRegisterRange enters a device's callback in the tables; that callback leads through
 * CallBusAccess to PDP11A16_DeviceClass::BusAccess, which finds the mapped register and moves
 * values between its handlers and the memory image. A device is first bound to its framework
 * object and gets the tables when its socket is linked to a bus. The register lock spans the
 * before-call and after-call of one access, so a before-call must be followed by an after-call or
 * by AccessAbandoned. The processor base is itself such a device and claims the addresses left
 * without an owner.
 */
#include "sorvex/PDP11A16_classes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <type_traits>
#include <utility>

#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/spin_lock.h"
#include "sorvex/string_format.h"

const char* BusErrorFormat(int kind)
{
    switch (kind) {
        case 1: return "Odd PC value: %06o";
        case 2: return "Instruction fetch at absent address: %06o";
        case 3: return "Word read of odd address: %06o";
        case 4: return "Read of absent address: %06o";
        case 5: return "Operand 2: word read of odd address: %06o";
        case 6: return "Operand 2: read of absent address: %06o";
        case 7: return "Word write to odd address: %06o";
        case 8: return "Write to absent address: %06o";
        case 9: return "Word R/W of odd address: %06o";
        case 10: return "Write to Read-Only address: %06o";
        case 11: return "R/W of absent address: %06o";
        case 12: return "Operand 2: Word R/W of odd address: %06o";
        case 13: return "Operand 2: Write to Read-Only address: %06o";
        case 14: return "Operand 2: R/W of absent address: %06o";
        case 15: return "Illegal address: R%i";
        case 16: return "Bad access to Window address: %06o";
        // Kind 0 and values outside 1 to 16 end here, so the result is never null. This text also
        // takes the address as its one argument.
        default: return "Bad access to address: %06o";
    }
}

void StopSliceAndWait(AbstractBusInterface* bus)
{
    if (!bus)
        return;
    bus->LimitCPURun(0);
    // On the emulation thread the slice to wait for is the caller's own, so the loop below could
    // not end; there the zero limit alone has to do.
    if (bus->GetEmulationThreadId() == GetCurrentThreadId())
        return;
    while (bus->IsCPUBusy())
        platform::Sleep(0);
}

// Rounds up by adding 999999 before the division: 450 ns at 5000 kHz gives 2250000, which becomes
// 3 cycles, while 400 ns gives exactly 2. The result is capped at the 24 bits that a packed entry
// has for it.
uint32_t LatencyCyclesOf(uint32_t ns, uint32_t frequencyKHz)
{
    if (frequencyKHz == 0)
        frequencyKHz = 5000;  // 200 ns per cycle without a processor
    // Widened before multiplying: 1000000 ns at 5000 kHz is already 5000000000, more than 32 bits
    // hold.
    uint64_t product = uint64_t(ns) * frequencyKHz;
    uint64_t cycles = (product + 999999) / 1000000;
    return uint32_t(std::min<uint64_t>(cycles, BusAddressTables::kMaxCycles));
}

// Goes to whole cycles and back, rounding up both times: 450 ns at 5000 kHz is 3 cycles, and these
// take 600 ns. The cycle count is not capped here, only the final ns value is, at the 32-bit
// maximum.
uint32_t RoundedLatencyNs(uint32_t ns, uint32_t frequencyKHz)
{
    if (frequencyKHz == 0)
        frequencyKHz = 5000;
    uint64_t cycles = (uint64_t(ns) * frequencyKHz + 999999) / 1000000;
    uint64_t rounded = (cycles * 1000000 + frequencyKHz - 1) / frequencyKHz;
    return uint32_t(std::min<uint64_t>(rounded, 0xFFFFFFFFu));
}

namespace {

// Sums the sizes of one callback, one owner pointer, two 32-bit words (packed entry and latency)
// and one memory byte, times the number of entries. A table added to the class must be added here
// as well.
constexpr size_t kTablesBytes =
    BusAddressTables::kEntries * (sizeof(BusAccessCallback) + sizeof(ObjectClass*) + 2 * sizeof(uint32_t) + 1);
// Table entries come into being as zeroed raw bytes and are freed without destructor calls, which
// suits only a trivial callback type.
static_assert(std::is_trivially_copyable_v<BusAccessCallback> && std::is_trivially_destructible_v<BusAccessCallback>);

// Guards the one spare block, which all buses of the process share.
std::mutex gSpareTablesMutex;
std::byte* gSpareTables = nullptr;

// All zero bytes are empty tables: null owners, no callbacks, no rights.
std::byte* ZeroedTablesBlock()
{
    {
        std::lock_guard<std::mutex> hold(gSpareTablesMutex);
        if (std::byte* spare = std::exchange(gSpareTables, nullptr)) {
            // The spare still holds the tables of the bus that released it; clearing it gives the
            // same start as the calloc below.
            std::memset(spare, 0, kTablesBytes);
            return spare;
        }
    }
    void* block = std::calloc(kTablesBytes, 1);
    if (block == nullptr)
        throw std::bad_alloc();
    return static_cast<std::byte*>(block);
}

}  // namespace

void BusAddressTables::ReleaseBlock::operator()(std::byte* block) const
{
    std::lock_guard<std::mutex> hold(gSpareTablesMutex);
    // The released block takes the slot and the one that was there is freed, so at most one block
    // is kept however many buses end. Freeing null is harmless when the slot was empty.
    std::free(std::exchange(gSpareTables, block));
}

// Widest entries first, so that every table is aligned.
BusAddressTables::BusAddressTables()
    : block_(ZeroedTablesBlock()), callbacks_(reinterpret_cast<BusAccessCallback*>(block_.get())),
      owners_(reinterpret_cast<ObjectClass**>(callbacks_ + kEntries)),
      entries_(reinterpret_cast<uint32_t*>(owners_ + kEntries)), latencyNs_(entries_ + kEntries),
      memory_(reinterpret_cast<uint8_t*>(latencyNs_ + kEntries))
{
    FillPowerOnPattern();
}

void BusAddressTables::SetLatencyCycles(uint32_t a, uint32_t cycles)
{
    // Bits above the 24 available would be lost in the shift, turning a huge latency into a small
    // one.
    cycles = std::min(cycles, kMaxCycles);
    // The low eight bits hold the flags and must survive a latency change.
    entries_[a] = (entries_[a] & ((1u << kCycleShift) - 1)) | (cycles << kCycleShift);
}

void BusAddressTables::Restore(uint32_t a, const Snapshot& s)
{
    memory_[a] = s.memory;
    // The packed entry is copied whole, so its plain-read bit returns as saved and need not be
    // worked out again as SetBit does.
    entries_[a] = s.entry;
    owners_[a] = s.owner;
    callbacks_[a] = s.callback;
    latencyNs_[a] = s.latencyNs;
}

// The whole-table passes below run at every load and start: they walk plain pointers, so that they
// stay cheap in an unoptimised build too.
void BusAddressTables::FillPowerOnPattern()
{
    // The pattern repeats every two blocks.
    constexpr uint32_t kPeriod = 256;
    uint8_t* memory = memory_;
    // A pattern word is 0 or 0177777, so its two bytes are equal and one value serves both.
    // Address 0 gives 0177777, 2 gives 0, and 128 gives (1 + 64) & 1 = 1, hence 0: the second
    // block starts inverted.
    for (uint32_t a = 0; a < kPeriod; a += 2)
        memory[a] = memory[a + 1] = uint8_t(PowerOnWord(a));
    for (uint32_t a = kPeriod; a < 0x10000; a += kPeriod)
        std::memcpy(memory + a, memory, kPeriod);
}

void BusAddressTables::RefillRamPattern()
{
    for (uint32_t a = 0; a < 0x10000; a += 2)
        if (IsRam(a))
            WriteWord(a, PowerOnWord(a));
}

void BusAddressTables::ConvertLatencies(uint32_t frequencyKHz)
{
    uint32_t* latencies = latencyNs_;
    uint32_t* entries = entries_;
    // Runs of addresses share their latency: each run's is converted once.
    uint32_t ns = latencies[0];
    // Both results come from the unrounded ns, which also stays the value to compare with:
    // latencies[a] is overwritten below, but ns keeps what the run held before.
    uint32_t rounded = RoundedLatencyNs(ns, frequencyKHz);
    uint32_t cycles = LatencyCyclesOf(ns, frequencyKHz) << kCycleShift;
    for (uint32_t a = 0; a < 0x10000; ++a) {
        if (latencies[a] != ns) {
            ns = latencies[a];
            rounded = RoundedLatencyNs(ns, frequencyKHz);
            cycles = LatencyCyclesOf(ns, frequencyKHz) << kCycleShift;
        }
        // A value with bit 31 set keeps its ns entry, while its cycle count is still stored below.
        if (!(ns & 0x80000000u))
            latencies[a] = rounded;
        // Bypassing SetBit is fine here because the flag bits, from which the plain-read bit is
        // derived, do not change.
        entries[a] = (entries[a] & ((1u << kCycleShift) - 1)) | cycles;
    }
}

void BusAddressTables::ClaimUnowned(ObjectClass* owner, const BusAccessCallback& callback)
{
    ObjectClass** owners = owners_;
    BusAccessCallback* callbacks = callbacks_;
    for (uint32_t a = 0; a < 0x10000; ++a)
        if (owners[a] == nullptr) {
            // Only owner and callback are set: access rights and latency stay as they are, so
            // claiming an address does not make it readable or writable.
            owners[a] = owner;
            callbacks[a] = callback;
        }
}

void InstallRegisterRange(BusAddressTables& tables, const DeviceComponent& range, ObjectClass* owner,
                          const BusAccessCallback& callback)
{
    for (uint32_t j = 0; j < 2 * range.wordCount; ++j) {
        uint32_t mask = range.ByteAccess(j);
        // A byte with mask 0 is left entirely alone and keeps an earlier owner, so a range can
        // have holes.
        if (mask == 0)
            continue;
        uint32_t a = (range.baseAddress + j) & BusAddressTables::kAddressMask;
        tables.SetOwner(a, owner);
        tables.SetCallback(a, callback);
        // Mask 7, for example, makes the byte readable, writable and quiet, and the accessors then
        // set its plain-read bit too. A mask without bit 0 gets no plain read even when it is
        // quiet.
        tables.SetReadable(a, mask & 1);
        tables.SetWritable(a, mask & 2);
        tables.SetQuietRead(a, mask & DeviceComponent::kQuietReadAccess);
        // This stores ns only; the cycle count in the packed entry changes when SetLatencyCycles
        // or ConvertLatencies runs.
        tables.SetLatencyNs(a, range.latencyNs);
    }
}

void PDP11A16_DeviceInterface::BusAccess(int, int, uint32_t) {}

namespace {
void CallBusAccess(void* object, int kind, int size, uint32_t address)
{
    static_cast<PDP11A16_DeviceInterface*>(object)->BusAccess(kind, size, address);
}
}  // namespace

void PDP11A16_DeviceInterface::GetAccessCallback(BusAccessCallback* out)
{
    // Here this is a PDP11A16_DeviceInterface pointer, the very type CallBusAccess casts back to.
    // A pointer to the derived device could hold another address under multiple inheritance and
    // must not be stored instead.
    out->object = this;
    out->function = &CallBusAccess;
}

PDP11A16_DeviceInterface* PDP11A16_DeviceInterface::OfCallback(const BusAccessCallback& callback)
{
    // The function pointer tells who made the callback. With another function the object may be of
    // a different type, so it is not cast.
    return callback.function == &CallBusAccess ? static_cast<PDP11A16_DeviceInterface*>(callback.object) : nullptr;
}

// 1024 words of 64 bits give one flag for each 16-bit vector value, all clear at the start.
PDP11A16_DeviceClass::PDP11A16_DeviceClass() : pending_(new std::atomic<uint64_t>[1024]()) {}

PDP11A16_DeviceClass::~PDP11A16_DeviceClass() = default;

void PDP11A16_DeviceClass::BindObject(AbstractDeviceClass* object)
{
    device_ = object;
    object_ = object;
    registration_ =
        std::make_unique<NamedInterface<PDP11A16_DeviceInterface>>(object, "PDP11A16_DeviceInterface", this);
    // With an init state of 0 or less the object keeps its registered interface but gets no bus
    // socket callbacks, so linking will not attach it.
    if (object->GetInitState() <= 0)
        return;
    object->GetBusSocket()->AddConnectCheck(MakeCallback<&PDP11A16_DeviceClass::CheckBusLink>(this));
    object->GetBusSocket()->AddOnConnected(MakeCallback<&PDP11A16_DeviceClass::OnBusLinked>(this));
}

// Expects bit 0 of the address cleared. If two map entries share an address, the one registered
// first is found.
const PDP11A16_DeviceClass::MappedRegister* PDP11A16_DeviceClass::FindRegister(uint32_t evenAddress) const
{
    for (const MappedRegister& r : registers_)
        if (r.address == evenAddress)
            return &r;
    return nullptr;
}

// Reads the written data back from the image, so the bus must have stored it there before the
// after-call.
uint16_t PDP11A16_DeviceClass::WrittenValue(const MappedRegister& r, int size, uint32_t address) const
{
    if (size != 1)
        return tables_->ReadWord(r.address);
    switch (r.byteWrite) {
        case ByteWrite::Word: return tables_->ReadWord(r.address);
        case ByteWrite::LowByte: return tables_->ReadByte(r.address);
        case ByteWrite::InPlace: break;
    }
    // Byte 0252 written to an odd address becomes 0125000, and written to an even one stays 0252.
    return uint16_t(tables_->ReadByte(address) << (address & 1 ? 8 : 0));
}

void PDP11A16_DeviceClass::BusAccess(int kind, int size, uint32_t address)
{
    const uint32_t self = GetCurrentThreadId();
    // A thread can find its own id here only if it stored it itself, so a relaxed load is enough.
    // The after-call of an announced access thus skips the lock, while an after-call without a
    // before-call takes it here. The value 0 means no holder.
    if (accessHolder_.load(std::memory_order_relaxed) != self) {
        registerLock_.Lock();
        accessHolder_.store(self, std::memory_order_relaxed);
    }
    const MappedRegister* r = FindRegister(address & ~1u);
    const bool reached = r && tables_ && (r->oddByte || !(address & 1));
    if (!reached)
        OnUnmappedAccess(kind, size, address);
    switch (BusAccessKind(kind)) {
        case BeforeRead:
            // The handler's value goes into the image before the processor reads it from there.
            if (reached)
                ShowRegister(r->address, ValueOf(*r));
            break;
        case AfterRead:
            if (reached && r->afterRead)
                r->afterRead();
            break;
        // With writable 0100, a written 0177 reaches the handler as 0100. The refresh below tests
        // r rather than reached, so a quiet register is shown again even after a write to an odd
        // byte that its handler does not see.
        case AfterWrite:
            if (reached && r->write)
                r->write(WrittenValue(*r, size, address) & r->writable);
            // The image shows the register again, not what the program wrote to its fixed bits.
            if (r && tables_ && r->reading == RegisterRead::Quiet)
                ShowRegister(r->address, ValueOf(*r));
            break;
        default: break;
    }
    // A before-call returns with the lock held. When a handler throws, this point is not reached
    // and the lock stays held until AccessAbandoned is called.
    if (kind == AfterRead || kind == AfterWrite)
        AccessAbandoned();
}

void PDP11A16_DeviceClass::AccessAbandoned()
{
    // Makes the call harmless when this thread holds no access, for instance when the after-call
    // has already released it.
    if (accessHolder_.load(std::memory_order_relaxed) != GetCurrentThreadId())
        return;
    // Must come before the unlock: afterwards another thread may have stored its id, which a late
    // 0 would wipe out.
    accessHolder_.store(0, std::memory_order_relaxed);
    registerLock_.Unlock();
}

void PDP11A16_DeviceClass::ResetOnPowerAndReset(const char* alias)
{
    device_->Power.Link(alias, MakeCallback<&PDP11A16_DeviceClass::OnBusState>(this), false, false);
    device_->AbstractDeviceClass::Reset.Link(alias, MakeCallback<&PDP11A16_DeviceClass::OnBusState>(this), false,
                                             false);
}

void PDP11A16_DeviceClass::OnBusState(const char*, int value)
{
    // Negative state values are ignored, and so are changes that arrive before a bus has supplied
    // its tables.
    if (value >= 0 && tables_)
        ResetFromBusState();
}

// Returns 999 only for a bus peer that lacks a matching interface. Peers of another kind get 0, as
// they are not judged here.
int PDP11A16_DeviceClass::CheckBusLink(SocketClass* peer, SocketClass*)
{
    if (strcmp(peer->GetKind(), "bus") != 0)
        return 0;
    return FindNamedInterface<PDP11A16_BusInterface>(object_, peer->GetOwnerObject(), "PDP11A16_BusInterface") ? 0
                                                                                                               : 999;
}

void PDP11A16_DeviceClass::OnBusLinked(SocketClass* peer, SocketClass*)
{
    if (strcmp(peer->GetKind(), "bus") != 0)
        return;
    ObjectClass* bus = peer->GetOwnerObject();
    auto* found = static_cast<NamedInterface<PDP11A16_BusInterface>*>(bus->FindInterface("PDP11A16_BusInterface"));
    if (!found)
        return;
    // Kept besides the interface because PrintInfoRow prints through the bus object.
    busObject_ = bus;
    AttachToBus(found->Get());
}

// Returns the flag's previous state. Vector 0100 (64) is bit 0 of word 1, and 060 (48) is bit 48
// of word 0. The atomic update keeps the neighbouring vectors' flags when several threads change
// one word.
bool PDP11A16_DeviceClass::SetPending(uint16_t vector, bool on)
{
    uint64_t bit = uint64_t(1) << (vector & 63);
    std::atomic<uint64_t>& word = pending_[vector >> 6];
    uint64_t old = on ? word.fetch_or(bit, std::memory_order_acq_rel) : word.fetch_and(~bit, std::memory_order_acq_rel);
    return (old & bit) != 0;
}

bool PDP11A16_DeviceClass::IsVectorPending(uint16_t vector) const
{
    return (pending_[vector >> 6].load(std::memory_order_acquire) >> (vector & 63)) & 1;
}

void PDP11A16_DeviceClass::OnInterruptAcknowledged(uint16_t vector)
{
    SetPending(vector, false);
}

bool PDP11A16_DeviceClass::RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset)
{
    // Marked before the bus is asked: an acknowledgement may come at once and clears the mark, and
    // setting it afterwards would leave a served vector pending.
    SetPending(vector, true);
    if (!bus_)
        return false;
    return bus_->RequestInterrupt(vector, brLine, position, clearOnReset, this);
}

bool PDP11A16_DeviceClass::CancelInterrupt(uint16_t vector)
{
    // The previous flag decides, so of two threads cancelling the same vector only one goes on to
    // the bus. The mark is gone even if the bus then refuses or is absent.
    if (!SetPending(vector, false))
        return true;
    if (!bus_)
        return false;
    return bus_->CancelInterrupt(vector);
}

// Null drops the interface and the tables together, so later requests return false and OwnsWord
// reports nothing as owned.
void PDP11A16_DeviceClass::AttachToBus(PDP11A16_BusInterface* bus)
{
    bus_ = bus;
    tables_ = bus ? bus->GetAddressTables() : nullptr;
}

bool PDP11A16_DeviceClass::OwnsWord(uint32_t address) const
{
    if (!tables_)
        return false;
    // Both bytes must lie in the same component, and a disabled one covers nothing. ShowRegister
    // and SetQuietRead rely on this test, including the null check above, before they touch the
    // tables.
    for (const DeviceComponent& c : components_)
        if (c.Covers(address) && c.Covers(address + 1))
            return true;
    return false;
}

namespace {
// text cut to `cut` characters and padded with blanks to `width`
std::string Column(const std::string& text, size_t cut, size_t width)
{
    std::string s = text.substr(0, cut);
    if (s.size() < width)
        s.append(width - s.size(), ' ');
    return s;
}
}  // namespace

std::string PDP11A16_DeviceClass::FormatInfoRows(const char* typeLabel, const std::string& alias) const
{
    std::string out;
    for (size_t i = 0; i < components_.size(); ++i) {
        const DeviceComponent& c = components_[i];
        // A range without a name shows its position, counted from 1.
        std::string name = c.name.empty() ? std::to_string(i + 1) : c.name;
        std::string address, vector;
        if (c.disabled) {
            address = LngTranslate("Disabled");
        } else {
            if (c.baseAddress == 0 && c.wordCount == 0) {
                address = std::string(10, ' ');
            } else {
                address = FormatText("%07o:%i", unsigned(c.baseAddress), int(c.wordCount));
            }
            if (c.vectorCount == 0)
                vector = "   ";
            else if (c.vector < 0100)
                vector = FormatText(" %03o:%i ", unsigned(c.vector), int(c.vectorCount));
            else
                vector = FormatText("%04o:%i ", unsigned(c.vector), int(c.vectorCount));
        }
        if (i == 0) {
            std::string alias19 = alias;
            if (alias19.size() < 19)
                alias19.append(19 - alias19.size(), ' ');
            out += Column(typeLabel ? typeLabel : "", 17, 19) + alias19;
        } else {
            // As wide as the label and alias columns of the first row, 19 each. An alias longer
            // than 19 is not cut and shifts its own row.
            out += std::string(38, ' ');
        }
        out += Column(name, 15, 17) + address + "\t" + vector + "\n";
    }
    return out;
}

// One ordinary message per row, through the bus object's console.
void PDP11A16_DeviceClass::PrintInfoRow(const char* typeLabel)
{
    if (!busObject_)
        return;
    std::string rows = FormatInfoRows(typeLabel, DeviceName());
    size_t start = 0;
    while (start < rows.size()) {
        // FormatInfoRows ends each row with a newline, so one is found on every pass and is
        // printed with its row.
        size_t end = rows.find('\n', start);
        busObject_->Print(rows.substr(start, end - start + 1).c_str());
        start = end + 1;
    }
}

PDP11A16_CPU_BASE_Class::PDP11A16_CPU_BASE_Class(bool trueSpeedSupported)
    : ObjectClass(ObjectClass::FallbackTag{}, "PDP11A16_CPU_BASE_Class"), AbstractDeviceClass("PDP11A16"),
      AbstractCPU_Class("PDP11A16", trueSpeedSupported), DebugOut("stream", "TextStream", "DebugOut", this, 100),
      HALT("HALT", false, this, 0, true, false), Timer("Timer", true, this, 0, true, false),
      DisAsmBottomAddr("DisAsmBottomAddr", "", this, 0, 0, 0177776, {}, 2, kModeConfig, false),
      DisAsmTopAddr("DisAsmTopAddr", "", this, 0177777, 0, 0177777, {}, 2, kModeConfig, false),
      registration_(this, "PDP11A16_CPU_BASE_Interface", this)
{
    // Needs the bases complete, as it uses the framework object's init state and bus socket.
    BindObject(this);
}

void PDP11A16_CPU_BASE_Class::Reset()
{
    OnBusReset();
    // Without a bus, only the processor's own part of the reset above takes place.
    if (bus_)
        bus_->ResetDevices();
}

void PDP11A16_CPU_BASE_Class::ClaimUnownedAddresses()
{
    if (!tables_)
        return;
    BusAccessCallback cb;
    GetAccessCallback(&cb);
    tables_->ClaimUnowned(this, cb);
}

void PDP11A16_CPU_BASE_Class::PrepareDevice()
{
    AbstractCPU_Class::PrepareDevice();
    // Repeated at each preparation: addresses that already have an owner, the processor included,
    // keep it, and those left without one since are picked up.
    ClaimUnownedAddresses();
    if (!components_.empty())
        PrintInfoRow(LngTranslate(GetClassName()));
}
