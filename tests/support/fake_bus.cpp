/*
 * Plays the bus, and in small part the processor, for device tests. RAM and device registers share
 * one address table; ProcessorRead and ProcessorWrite access it and call the device before and
 * after touching a register, which works once Install or Map has entered that device. Timed work
 * waits in an event list, and the simulated time moves when RunUntil is called. Interrupts and
 * delayed calls go to a processor if one is set, and are otherwise kept in the bus's own lists.
 */
#include "support/fake_bus.h"

#include <algorithm>
#include <atomic>

namespace {

// An address that is neither RAM nor has a callback is not a register, so it is read and written
// as plain memory.
bool IsRegister(const BusAddressTables& tables, uint32_t address)
{
    return !tables.IsRam(address) && tables.Callback(address).IsSet();
}

// Read whole, as the processor reads the image: a device on another thread may store the register meanwhile.
template <class T>
T LoadWhole(BusAddressTables& tables, uint32_t address)
{
    // atomic_ref requires an aligned object, so a word must be read at an even address.
    return std::atomic_ref<T>(*reinterpret_cast<T*>(tables.Memory() + address)).load(std::memory_order_relaxed);
}

}  // namespace

// The first callback lets the device put a current value into the register, which is then loaded.
// The value is taken before the second callback, so side effects of reading do not change what the
// caller gets. Registers marked kPlainRead skip both calls.
uint16_t ProcessorRead(BusAddressTables& tables, uint32_t address, int size)
{
    const bool device = IsRegister(tables, address) && !(tables.Entry(address) & BusAddressTables::kPlainRead);
    const BusAccessCallback callback = tables.Callback(address);
    if (device)
        callback(BeforeRead, size, address);
    uint16_t value = size == 2 ? LoadWhole<uint16_t>(tables, address) : LoadWhole<uint8_t>(tables, address);
    if (device)
        callback(AfterRead, size, address);
    return value;
}

// Unlike reading, writing ignores kPlainRead, so such a register still reports its writes. A byte
// write stores the low half: 0x1234 leaves 0x34.
void ProcessorWrite(BusAddressTables& tables, uint32_t address, uint16_t value, int size)
{
    const bool device = IsRegister(tables, address);
    const BusAccessCallback callback = tables.Callback(address);
    if (device)
        callback(BeforeWrite, size, address);
    if (size == 2)
        tables.WriteWord(address, value);
    else
        tables.WriteByte(address, uint8_t(value));
    if (device)
        callback(AfterWrite, size, address);
}

FakeBus::FakeBus(ConfigInterface* config)
    : ObjectClass(config, "bus", "PDP11A16", "Bus", nullptr, false), BusClass("PDP11A16"), AbstractBusInterface(this),
      pdpInterface(this, "PDP11A16_BusInterface", this)
{
    GetPauseState()->SetState(0);
}

void FakeBus::MapRam(uint32_t from, uint32_t to, bool zeroed)
{
    // The end is exclusive: from 0 to 4 maps the bytes 0 to 3, and equal bounds map nothing.
    for (uint32_t a = from; a < to; ++a) {
        tables.SetRam(a, true);
        tables.SetReadable(a, true);
        tables.SetWritable(a, true);
        if (zeroed)
            tables.WriteByte(a, 0);
    }
}

void FakeBus::Install(PDP11A16_DeviceClass& device)
{
    device.AttachToBus(this);
    BusAccessCallback callback;
    device.GetAccessCallback(&callback);
    for (const DeviceComponent& c : *device.GetComponents())
        if (!c.disabled)
            InstallRegisterRange(tables, c, device.GetDeviceObject(), callback);
}

void FakeBus::Map(PDP11A16_DeviceClass& device, uint16_t base, uint32_t bytes, uint32_t access)
{
    device.AttachToBus(this);
    BusAccessCallback callback;
    device.GetAccessCallback(&callback);
    DeviceComponent range;
    // An odd byte count is rounded up to whole words: 3 bytes give 2 words and 4 masks, of which
    // the last stays 0. The range points into the local vector, so the masks are valid just until
    // Map returns.
    range.wordCount = (bytes + 1) / 2;
    range.baseAddress = base;
    std::vector<uint32_t> masks(2 * range.wordCount, 0);
    std::fill_n(masks.begin(), bytes, access);
    range.perByteAccess = masks.data();
    InstallRegisterRange(tables, range, device.GetDeviceObject(), callback);
}

void FakeBus::Add(AbstractBusUserClass& object)
{
    object.GetBusSocket()->ConnectTo(GetBusSocket());
    devices.push_back(&object);
}

// A key stands for one pending event, so scheduling it again replaces the old entry. Events with
// an empty key are not replaced and can pile up.
void FakeBus::ScheduleAt(EventKey key, std::function<void()> run, uint64_t due, uint32_t period)
{
    Cancel(key);
    events.push_back({std::move(run), due, period, key});
}

void FakeBus::Cancel(EventKey key)
{
    if (key != EventKey{})
        std::erase_if(events, [&](const Event& e) { return e.key == key; });
}

bool FakeBus::IsPending(EventKey key) const
{
    return std::any_of(events.begin(), events.end(), [&](const Event& e) { return e.key == key; });
}

void FakeBus::RunUntil(uint64_t t)
{
    for (;;) {
        auto it = std::min_element(events.begin(), events.end(),
                                   [](const Event& a, const Event& b) { return a.due < b.due; });
        if (it == events.end() || it->due > t)
            break;
        // The event is copied and rescheduled or erased before it runs, because running it may add
        // or cancel events and invalidate the iterator. With due 30, period 30 and t = 100 it runs
        // at 30, 60 and 90, stays due at 120, and the time ends at 100.
        Event e = *it;
        now = e.due;
        if (e.period)
            it->due += e.period;
        else
            events.erase(it);
        e.run();
    }
    now = t;
}

// A periodic event with delay 0 gets period 0 and therefore runs once, which keeps RunUntil from
// looping forever on it.
void FakeBus::ScheduleEvent(ObjectClass*, VoidCallback callback, uint32_t delay, bool periodic)
{
    ScheduleAt(KeyOf(callback), callback, now + delay, periodic ? delay : 0);
}

void FakeBus::ResetDevices()
{
    ++resets;
    for (PDP11A16_DeviceInterface* device : devicesOnInit)
        device->Reset();
}

// Without a processor every request is logged in interrupts, repeats included, but the result is
// true just when the vector was not pending yet.
bool FakeBus::RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                               PDP11A16_DeviceInterface* device)
{
    if (processor)
        return processor->RequestInterrupt(vector, brLine, position, clearOnReset, device);
    interrupts.push_back(vector);
    return pendingVectors.insert(vector).second;
}

bool FakeBus::CancelInterrupt(uint16_t vector)
{
    if (processor)
        return processor->CancelInterrupt(vector);
    // True if the vector was pending. The log of requests keeps its entry.
    return pendingVectors.erase(vector) != 0;
}

// Without a processor the polls become a delay on the simulated clock. The event has an empty key,
// so Cancel cannot remove it, and the object must live until it has run.
void FakeBus::PostDelayedCall(void* object, void (*function)(void*), int polls)
{
    if (processor)
        processor->PostDelayedCall(object, function, polls);
    else
        events.push_back({[object, function] { function(object); }, now + polls * kPollNs, 0, {}});
}
