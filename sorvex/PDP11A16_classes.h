// Base classes of the PDP-11 bus: per-address tables, device register ranges,
// the register access protocol, and the device / bus / processor interfaces.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "sorvex/abstract_model.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"

// Kind passed to a register callback.
enum BusAccessKind : int {
    BusAccessNone = 0,
    BusAccessFailed = 1,
    BeforeRead = 2,
    AfterRead = 3,
    BeforeWrite = 4,
    AfterWrite = 5,
};

// Code of a failed bus access. A device fails an access by throwing a
// BusFault from its register callback (ThrowBusError); the processor turns
// it into a bus-error trap.
enum BusErrorKind : int {
    kBusErrorOther = 0,
    kBusErrorOddPc = 1,
    kBusErrorFetchAbsent = 2,
    kBusErrorOddRead = 3,
    kBusErrorReadAbsent = 4,
    kBusErrorOp2OddRead = 5,
    kBusErrorOp2ReadAbsent = 6,
    kBusErrorOddWrite = 7,
    kBusErrorWriteAbsent = 8,
    kBusErrorOddRw = 9,
    kBusErrorWriteReadOnly = 10,
    kBusErrorRwAbsent = 11,
    kBusErrorOp2OddRw = 12,
    kBusErrorOp2WriteReadOnly = 13,
    kBusErrorOp2RwAbsent = 14,
    kBusErrorIllegalRegister = 15,
    kBusErrorWindow = 16,
};

// Message format of a kind (one %06o for the address, or %i for kind 15).
const char* BusErrorFormat(int kind);

// A failed bus access: its kind and the address that failed.
struct BusFault {
    // The address of the access whose register callback threw.
    static constexpr int32_t kAccessAddress = -1;

    BusErrorKind kind;
    int32_t address;
};

[[noreturn]] inline void ThrowBusError(BusErrorKind kind)
{
    throw BusFault{kind, BusFault::kAccessAddress};
}

// Ends the running slice of the bus's processor and, off the emulation thread,
// waits until it has ended, so that table entries can be swapped safely.
void StopSliceAndWait(AbstractBusInterface* bus);

// Register callback of an address: fn(object, kind, size, address).
struct BusAccessCallback {
    void* object = nullptr;
    void (*function)(void* object, int kind, int size, uint32_t address) = nullptr;

    bool IsSet() const { return object != nullptr || function != nullptr; }
    void operator()(int kind, int size, uint32_t address) const { function(object, kind, size, address); }
};

// Access latency rounded up to whole processor cycles. The cycle count is
// ceil(ns * kHz / 10^6) in 64 bits, so no frequency divides by zero.
uint32_t LatencyCyclesOf(uint32_t ns, uint32_t frequencyKHz);
// The latency in ns that those whole cycles take.
uint32_t RoundedLatencyNs(uint32_t ns, uint32_t frequencyKHz);

// The bus's per-address tables, one entry per byte address 0..0177777 and two
// spare entries above. RAM flag, access rights and latency in cycles are
// packed into one word per address (the processor's per-access lookup); every
// writer goes through the accessors below.
class BusAddressTables {
public:
    static constexpr uint32_t kEntries = 0x10002;
    static constexpr uint32_t kAddressMask = 0xFFFF;
    // Packed entry layout.
    static constexpr uint32_t kRam = 1;
    static constexpr uint32_t kReadable = 2;
    static constexpr uint32_t kWritable = 4;
    // A device register whose value the device keeps current in the image: read without a callback.
    static constexpr uint32_t kQuietRead = 8;
    // Readable without a callback (RAM or a quiet register): kept by the accessors.
    static constexpr uint32_t kPlainRead = 16;
    static constexpr uint32_t kCycleShift = 8;
    static constexpr uint32_t kMaxCycles = 0xFFFFFF;

    BusAddressTables();

    uint8_t* Memory() { return memory_; }
    const uint8_t* Memory() const { return memory_; }
    // Packed entries (read-only view for the processor's fast path).
    const uint32_t* Entries() const { return entries_; }
    uint32_t Entry(uint32_t a) const { return entries_[a]; }

    uint8_t ReadByte(uint32_t a) const { return memory_[a]; }
    void WriteByte(uint32_t a, uint8_t v) { memory_[a] = v; }
    // Little-endian word at a (a + 1 is the high byte; callers pass even a).
    uint16_t ReadWord(uint32_t a) const { return uint16_t(memory_[a] | (memory_[a + 1] << 8)); }
    void WriteWord(uint32_t a, uint16_t v)
    {
        memory_[a] = uint8_t(v);
        memory_[a + 1] = uint8_t(v >> 8);
    }
    // The word at even a stored whole, for a register the processor may read on another thread.
    void ShareWord(uint32_t a, uint16_t v)
    {
        std::atomic_ref<uint16_t>(*reinterpret_cast<uint16_t*>(memory_ + a)).store(v, std::memory_order_relaxed);
    }

    bool IsRam(uint32_t a) const { return entries_[a] & kRam; }
    bool IsReadable(uint32_t a) const { return entries_[a] & kReadable; }
    bool IsWritable(uint32_t a) const { return entries_[a] & kWritable; }
    void SetRam(uint32_t a, bool on) { SetBit(a, kRam, on); }
    void SetReadable(uint32_t a, bool on) { SetBit(a, kReadable, on); }
    void SetWritable(uint32_t a, bool on) { SetBit(a, kWritable, on); }
    bool IsQuietRead(uint32_t a) const { return entries_[a] & kQuietRead; }
    void SetQuietRead(uint32_t a, bool on) { SetBit(a, kQuietRead, on); }

    uint32_t LatencyNs(uint32_t a) const { return latencyNs_[a]; }
    void SetLatencyNs(uint32_t a, uint32_t ns) { latencyNs_[a] = ns; }
    uint32_t LatencyCycles(uint32_t a) const { return entries_[a] >> kCycleShift; }
    void SetLatencyCycles(uint32_t a, uint32_t cycles);

    ObjectClass* Owner(uint32_t a) const { return owners_[a]; }
    void SetOwner(uint32_t a, ObjectClass* owner) { owners_[a] = owner; }
    const BusAccessCallback& Callback(uint32_t a) const { return callbacks_[a]; }
    void SetCallback(uint32_t a, const BusAccessCallback& cb) { callbacks_[a] = cb; }

    // All eight entries of one address, as a board saves and restores them.
    struct Snapshot {
        uint8_t memory;
        uint32_t entry;
        ObjectClass* owner;
        BusAccessCallback callback;
        uint32_t latencyNs;
    };
    Snapshot Save(uint32_t a) const { return {memory_[a], entries_[a], owners_[a], callbacks_[a], latencyNs_[a]}; }
    void Restore(uint32_t a, const Snapshot& s);

    // Power-on pattern: 512 blocks of 128 bytes of words alternating between
    // 0177777 and 0; each block starts with the opposite of the previous one.
    static uint16_t PowerOnWord(uint32_t evenAddress)
    {
        return (((evenAddress >> 7) + (evenAddress >> 1)) & 1) ? 0 : 0177777;
    }
    void FillPowerOnPattern();
    // Refills every word whose even address is RAM (registers and ROM keep theirs).
    void RefillRamPattern();

    // Latency of every address rounded to whole cycles of the frequency;
    // latencies with bit 31 set are left as they are.
    void ConvertLatencies(uint32_t frequencyKHz);
    // Every address without an owner gets this owner and callback.
    void ClaimUnowned(ObjectClass* owner, const BusAccessCallback& callback);

private:
    void SetBit(uint32_t a, uint32_t bit, bool on)
    {
        uint32_t e = on ? entries_[a] | bit : entries_[a] & ~bit;
        bool plain = (e & kReadable) && (e & (kRam | kQuietRead));
        entries_[a] = plain ? e | kPlainRead : e & ~kPlainRead;
    }

    // The tables share one block; a released bus leaves its block to the next one, so that reloading
    // a machine touches no fresh pages.
    struct ReleaseBlock {
        void operator()(std::byte* block) const;
    };
    std::unique_ptr<std::byte[], ReleaseBlock> block_;
    BusAccessCallback* callbacks_;
    ObjectClass** owners_;
    uint32_t* entries_;
    uint32_t* latencyNs_;
    uint8_t* memory_;
};

// One register range of a device. The bus reads it and writes only disabled.
struct DeviceComponent {
    uint8_t disabled = 0;
    uint32_t wordCount = 0;
    uint16_t baseAddress = 0;
    uint32_t vectorCount = 0;
    uint16_t vector = 0;
    uint32_t latencyNs = 0;
    // Bit 2 of an access mask: the byte is read without calling the device (kept current in the image).
    static constexpr uint32_t kQuietReadAccess = 4;

    uint32_t access = 0;                      // bit 0 readable, bit 1 writable, bit 2 quiet read
    const uint32_t* perByteAccess = nullptr;  // one mask per byte offset, or none
    std::string name;

    uint32_t ByteAccess(uint32_t offset) const { return perByteAccess ? perByteAccess[offset] : access; }
    // The range ends at or below 0177777; one that would pass it is never installed.
    bool FitsAddressSpace() const { return uint32_t(baseAddress) + 2 * uint64_t(wordCount) <= 0200000; }
    bool Covers(uint32_t address) const
    {
        return !disabled && address >= baseAddress && address < uint32_t(baseAddress) + 2 * uint64_t(wordCount);
    }
};

// Gives every byte of the range whose access mask is not 0 its owner, callback, access rights, quiet
// read and latency, as the bus installs a device.
void InstallRegisterRange(BusAddressTables& tables, const DeviceComponent& range, ObjectClass* owner,
                          const BusAccessCallback& callback);

class PDP11A16_DeviceInterface;

// Registers an interface object of another class under its name in an object,
// so that GetCheckedInterface finds it there.
template <class T>
class NamedInterface : public InterfaceClass {
public:
    NamedInterface(ObjectClass* owner, const char* name, T* target) : InterfaceClass(owner, name), target_(target) {}
    T* Get() const { return target_; }

private:
    T* target_;
};

// The interface found under `name` in the object, generation and version checked
// (the reason goes into the asker's error text); none when absent.
template <class T>
T* FindNamedInterface(ObjectClass* asker, ObjectClass* object, const char* name)
{
    auto* found = static_cast<NamedInterface<T>*>(asker->GetCheckedInterface(object, name));
    return found ? found->Get() : nullptr;
}

// How a register of a register map is read.
enum class RegisterRead : uint8_t {
    Quiet,    // no side effect: the processor reads the image, which the device keeps current
    Effects,  // the read handler runs before every read and may change the device
};

// What a byte write passes to a register's write handler.
enum class ByteWrite : uint8_t {
    InPlace,  // the byte in its place in the word, the other byte 0
    Word,     // the register's word as the image holds it after the byte is stored
    LowByte,  // the word's low byte alone, whichever byte was written
};

// One register of a device's register map, at a byte offset (even) from its range's base.
template <class Device>
struct DeviceRegister {
    uint16_t offset;
    uint16_t (Device::*read)();       // the value a read shows; none: reads 0
    void (Device::*write)(uint16_t);  // after a write: the written bits within `writable`; none: ignored
    uint16_t writable;                // the bits a write passes on
    RegisterRead reading = RegisterRead::Quiet;
    bool oddByte = false;  // accesses to the odd byte reach the handlers (else only the image sees them)
    void (Device::*afterRead)() = nullptr;  // after a read, for its effects (with RegisterRead::Effects)
    ByteWrite byteWrite = ByteWrite::InPlace;
};

// The PDP-11 bus as devices and the processor see it.
class PDP11A16_BusInterface {
public:
    virtual ~PDP11A16_BusInterface() = default;
    virtual BusAddressTables* GetAddressTables() = 0;
    virtual bool IsVector100Installed() = 0;
    virtual void ResetDevices() = 0;
    virtual bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                                  PDP11A16_DeviceInterface* device) = 0;
    virtual bool CancelInterrupt(uint16_t vector) = 0;
    virtual void PostDelayedCall(void* object, void (*function)(void*), int polls) = 0;
};

// A device on the PDP-11 bus: register callback, acknowledgement, components, INIT.
class PDP11A16_DeviceInterface {
public:
    virtual ~PDP11A16_DeviceInterface() = default;
    virtual void BusAccess(int kind, int size, uint32_t address);
    // The processor dropped an access it had announced, without its after-call (the instruction failed, or
    // a later write of the same instruction took the pending record): what the before-call took is given back.
    virtual void AccessAbandoned() {}
    // The device whose BusAccess the callback calls (one made by GetAccessCallback), else none.
    static PDP11A16_DeviceInterface* OfCallback(const BusAccessCallback& callback);
    virtual void OnInterruptAcknowledged(uint16_t vector) = 0;
    virtual std::vector<DeviceComponent>* GetComponents() = 0;
    virtual void Reset() {}
    void GetAccessCallback(BusAccessCallback* out);
    virtual void PrintInfoRow(const char* typeLabel) = 0;
};

// Device base: components, pending-vector marks, interrupt requests. The
// device object that carries it (an AbstractDeviceClass on bus type
// "PDP11A16") calls BindObject from its constructor: that registers
// "PDP11A16_DeviceInterface" and installs the bus socket's checks.
class PDP11A16_DeviceClass : public PDP11A16_DeviceInterface {
public:
    PDP11A16_DeviceClass();
    ~PDP11A16_DeviceClass() override;

    void BindObject(AbstractDeviceClass* object);
    ObjectClass* GetDeviceObject() const { return object_; }

    // Declares a register range and its map: builds the component (its quiet registers read without a
    // callback) and the dispatch of BusAccess by address.
    template <class Device>
    void Registers(DeviceComponent range, std::initializer_list<DeviceRegister<Device>> map);
    // The register map's dispatch: the register lock is held from a before-call to the next after-call of
    // the same thread, or until the processor abandons the access (one level); a read shows the register's
    // value, a write passes the written bits on and then shows a quiet register's value.
    void BusAccess(int kind, int size, uint32_t address) override;
    void AccessAbandoned() override;
    // An access of any kind that reaches no handler of the map (no register at its word, or the odd byte
    // of a register that takes only its even byte): nothing by default. Called with the lock held.
    virtual void OnUnmappedAccess(int /*kind*/, int /*size*/, uint32_t /*address*/) {}
    // Taken by register accesses and by the device's own work on its registers (events, other threads).
    RecursiveSpinLock& RegisterLock() { return registerLock_; }
    bool RegisterLockHeld() const { return registerLock_.GetOwner() != 0; }
    // Stores a register's value into the image, whole (the processor may be reading it).
    void ShowRegister(uint32_t address, uint16_t value)
    {
        if (OwnsWord(address))
            tables_->ShareWord(address, value);
    }
    // Makes the reads of a quiet register go through the device, or quiet again (emulation thread only).
    // A register that another thread changes together with an interrupt request goes through the
    // device while the interrupt is enabled: the processor's instruction chain ends at the read, so the
    // request is seen at the next instruction, as the value is.
    void SetQuietRead(uint32_t address, bool quiet)
    {
        if (OwnsWord(address)) {
            tables_->SetQuietRead(address, quiet);
            tables_->SetQuietRead(address + 1, quiet);
        }
    }
    // Links the object's "Power" and "Reset" states (under alias) to ResetFromBusState.
    void ResetOnPowerAndReset(const char* alias);
    // A Power or Reset state change of the device on a bus: Reset by default.
    virtual void ResetFromBusState() { Reset(); }

    void OnInterruptAcknowledged(uint16_t vector) override;
    std::vector<DeviceComponent>* GetComponents() override { return &components_; }
    void PrintInfoRow(const char* typeLabel) override;

    // Marks the vector pending, then asks the bus; the mark stays when refused.
    bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset);
    // True at once when the vector is not pending; else clears it and asks the bus.
    bool CancelInterrupt(uint16_t vector);
    bool IsVectorPending(uint16_t vector) const;

    // Device-table rows of this device (see PrintInfoRow).
    std::string FormatInfoRows(const char* typeLabel, const std::string& alias) const;

    // Attaches the device to a bus (caches its interface and tables).
    void AttachToBus(PDP11A16_BusInterface* bus);
    PDP11A16_BusInterface* Bus() const { return bus_; }
    BusAddressTables* Tables() const { return tables_; }
    // True when the word at address lies in one of this device's installed components, so
    // that its image may be read and written.
    bool OwnsWord(uint32_t address) const;

    // Name shown in device-table rows and messages: the object's name.
    virtual std::string DeviceName() const { return object_ ? object_->GetName() : std::string(); }

protected:
    std::vector<DeviceComponent> components_;
    PDP11A16_BusInterface* bus_ = nullptr;
    BusAddressTables* tables_ = nullptr;

private:
    struct MappedRegister {
        uint32_t address;
        uint16_t writable;
        RegisterRead reading;
        bool oddByte;
        ByteWrite byteWrite;
        std::function<uint16_t()> read;
        std::function<void(uint16_t)> write;
        std::function<void()> afterRead;
    };
    const MappedRegister* FindRegister(uint32_t evenAddress) const;
    // What a write of size at address passes to the register's handler, before its writable mask.
    uint16_t WrittenValue(const MappedRegister& r, int size, uint32_t address) const;
    uint16_t ValueOf(const MappedRegister& r) const { return r.read ? r.read() : 0; }
    void OnBusState(const char* name, int value);
    // One flag per possible vector, safe against requests from any thread.
    bool SetPending(uint16_t vector, bool on);
    int CheckBusLink(SocketClass* peer, SocketClass* own);
    void OnBusLinked(SocketClass* peer, SocketClass* own);

    std::vector<MappedRegister> registers_;
    std::vector<std::unique_ptr<uint32_t[]>> byteAccess_;
    RecursiveSpinLock registerLock_;
    std::atomic<uint32_t> accessHolder_{0};  // the thread that took the register lock in a before-call
    std::unique_ptr<std::atomic<uint64_t>[]> pending_;
    AbstractDeviceClass* device_ = nullptr;
    ObjectClass* object_ = nullptr;
    ObjectClass* busObject_ = nullptr;
    std::unique_ptr<NamedInterface<PDP11A16_DeviceInterface>> registration_;
};

template <class Device>
void PDP11A16_DeviceClass::Registers(DeviceComponent range, std::initializer_list<DeviceRegister<Device>> map)
{
    Device* self = static_cast<Device*>(this);
    auto access = std::make_unique<uint32_t[]>(2 * size_t(range.wordCount));
    for (uint32_t j = 0; j < 2 * range.wordCount; ++j)
        access[j] = range.ByteAccess(j);
    for (const DeviceRegister<Device>& r : map) {
        MappedRegister m{
            uint32_t(range.baseAddress + r.offset), r.writable, r.reading, r.oddByte, r.byteWrite, {}, {}, {}};
        if (r.read)
            m.read = [self, f = r.read] { return (self->*f)(); };
        if (r.write)
            m.write = [self, f = r.write](uint16_t v) { (self->*f)(v); };
        if (r.afterRead)
            m.afterRead = [self, f = r.afterRead] { (self->*f)(); };
        if (r.reading == RegisterRead::Quiet) {
            access[r.offset] |= DeviceComponent::kQuietReadAccess;
            access[r.offset + 1] |= DeviceComponent::kQuietReadAccess;
        }
        registers_.push_back(std::move(m));
    }
    range.perByteAccess = access.get();
    byteAccess_.push_back(std::move(access));
    components_.push_back(range);
}

// Processor side of the bus: interrupt queue and delayed calls.
class PDP11A16_CPU_BASE_Interface {
public:
    virtual ~PDP11A16_CPU_BASE_Interface() = default;
    virtual PDP11A16_DeviceInterface* GetDeviceInterface() = 0;
    virtual bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                                  PDP11A16_DeviceInterface* device) = 0;
    virtual bool CancelInterrupt(uint16_t vector) = 0;
    virtual void PostDelayedCall(void* object, void (*function)(void*), int polls) = 0;
};

// Argument block of the processor's named function "RegisterRW": mode 1 reads
// the register into value, mode 2 writes its low 16 bits.
struct RegisterRW_Arguments {
    const char* name;
    uint32_t mode;
    uint32_t value;
};

// The bus access in progress: kind (0 none), size 1 or 2, address or -1.
struct PendingAccess {
    int kind = 0;
    int size = 0;
    int address = -1;
    void Clear() { *this = PendingAccess(); }
};

// Base of processors on the PDP-11 bus: the framework's processor, the
// device base, the interface through which the bus hands in requests and
// delayed calls, "DebugOut", the HALT and Timer mirrors, the trace window.
class PDP11A16_CPU_BASE_Class : public AbstractCPU_Class,
                                public PDP11A16_DeviceClass,
                                public PDP11A16_CPU_BASE_Interface {
public:
    explicit PDP11A16_CPU_BASE_Class(bool trueSpeedSupported);

    PDP11A16_DeviceInterface* GetDeviceInterface() override { return this; }

    // Bus INIT: the processor-internal part, then every other device.
    void Reset() override;
    virtual void OnBusReset() {}
    // Calls the callback of the pending address with the pending record.
    void IssuePendingAccess()
    {
        if (pending_.address != -1)
            tables_->Callback(uint32_t(pending_.address))(pending_.kind, pending_.size, uint32_t(pending_.address));
    }
    // Processor preparation: the first run, every unowned address, the rows.
    void PrepareDevice() override;

    const PendingAccess& Pending() const { return pending_; }

    TextOutput_SocketClass DebugOut;
    StateVarType HALT;
    StateVarType Timer;
    IntegerParameter DisAsmBottomAddr;
    IntegerParameter DisAsmTopAddr;

protected:
    // Gives every unowned address to the processor (its register callback).
    void ClaimUnownedAddresses();

    PendingAccess pending_;

private:
    NamedInterface<PDP11A16_CPU_BASE_Interface> registration_;
};
