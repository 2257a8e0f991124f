// FakeBus: a PDP-11 bus object for device and processor tests, without an emulation thread. The
// address tables with devices installed as the bus installs them, register accesses as the processor
// makes them, bus events and delayed calls in an emulated time that the test advances, and interrupt
// requests recorded (or passed on to a processor).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

// A processor's access of size 1 or 2 to the tables: a register's callbacks around it, none for
// memory and for registers whose value the device keeps in the image.
uint16_t ProcessorRead(BusAddressTables& tables, uint32_t address, int size = 2);
void ProcessorWrite(BusAddressTables& tables, uint32_t address, uint16_t value, int size = 2);

class FakeBus : public BusClass, public AbstractBusInterface, public PDP11A16_BusInterface {
public:
    // The time of one processor poll of a delayed call.
    static constexpr uint64_t kPollNs = 1000;

    // What a scheduled call is known by: scheduling it again replaces it. Delayed calls have none.
    struct EventKey {
        const void* object = nullptr;
        uintptr_t tag = 0;
        bool operator==(const EventKey&) const = default;
    };
    struct Event {
        std::function<void()> run;
        uint64_t due;
        uint32_t period;  // 0: once
        EventKey key;
    };

    explicit FakeBus(ConfigInterface* config = nullptr);

    // RAM at [from, to): zeroed, or as the power-on pattern left it.
    void MapRam(uint32_t from, uint32_t to, bool zeroed);
    // Attaches the device and installs its enabled register ranges.
    void Install(PDP11A16_DeviceClass& device);
    // Attaches the device and installs a range of bytes it does not declare (of an odd count, the last
    // word's odd byte stays absent).
    void Map(PDP11A16_DeviceClass& device, uint16_t base, uint32_t bytes, uint32_t access = 3);
    // Links the object's bus socket to the bus and lists it as a device.
    void Add(AbstractBusUserClass& object);

    uint16_t Read(uint32_t address, int size = 2) { return ProcessorRead(tables, address, size); }
    void Write(uint32_t address, uint16_t value, int size = 2) { ProcessorWrite(tables, address, value, size); }

    // Due at an emulated time; replaces a pending call of the same key.
    void ScheduleAt(EventKey key, std::function<void()> run, uint64_t due, uint32_t period = 0);
    void Cancel(EventKey key);
    bool IsPending(EventKey key) const;
    // Runs every call due up to t in time order (of two due together, the one scheduled first).
    void RunUntil(uint64_t t);
    void RunFor(uint64_t ns) { RunUntil(now + ns); }

    // Devices find the bus under this name when their bus socket is linked.
    NamedInterface<PDP11A16_BusInterface> pdpInterface;
    BusAddressTables tables;
    std::atomic<uint64_t> now{0};  // read by other threads in threaded tests
    std::vector<Event> events;
    // Without a processor: every requested vector, in order, and the vectors requested and not cancelled.
    std::vector<uint16_t> interrupts;
    std::set<uint16_t> pendingVectors;
    // Set: requests, cancels and delayed calls go to it, as the bus passes them on.
    PDP11A16_CPU_BASE_Interface* processor = nullptr;
    ObjectClass* cpu = nullptr;
    std::vector<ObjectClass*> devices;
    std::vector<PDP11A16_DeviceInterface*> devicesOnInit;  // what ResetDevices resets
    int resets = 0;
    int wakeUps = 0;
    int frequencyKHz = 5000;
    uint32_t emulationThread = 0;  // set: the emulation runs on another thread

    // BusInterface
    void PrepareEmulation(ObjectClass*) override {}
    int RunEmulation() override { return 0; }
    bool IsRunning() override { return false; }
    void StopBus() override {}

    // AbstractBusInterface
    ObjectClass* GetCPUObject() override { return cpu; }
    void WakeUp() override { ++wakeUps; }
    void RestartSliceAdaptation() override {}
    AbstractCPU_Interface* GetCPU() override { return nullptr; }
    uint64_t GetCPUCycleCount() override { return 0; }
    uint64_t GetCPUInstructionCount() override { return 0; }
    uint64_t GetCPUTime() override { return now; }
    uint64_t GetLatestDueTime() override { return 0; }
    int GetCPUFrequency() override { return frequencyKHz; }
    void LimitCPURun(int) override {}
    std::vector<ObjectClass*>& GetDeviceList() override { return devices; }
    std::vector<ObjectClass*>& GetToolList() override { return noObjects_; }
    std::vector<ObjectClass*>& GetChildBusList() override { return noObjects_; }
    void ScheduleRun(AbstractCPU_Interface*, uint64_t, AbstractBusInterface*) override {}
    void ScheduleEvent(ObjectClass*, VoidCallback callback, uint32_t delay, bool periodic) override;
    void CancelEvent(VoidCallback callback) override { Cancel(KeyOf(callback)); }
    uint64_t GetNextEventTime() override { return UINT64_MAX; }
    uint64_t RunCPU(RunQueueItem*) override { return 0; }
    void SetParentBus(ObjectClass*) override {}
    void AddChildBus(ObjectClass*) override {}
    uint32_t GetEmulationThreadId() override { return emulationThread; }
    bool IsCPUBusy() override { return false; }

    // PDP11A16_BusInterface
    BusAddressTables* GetAddressTables() override { return &tables; }
    bool IsVector100Installed() override { return false; }
    void ResetDevices() override;
    bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                          PDP11A16_DeviceInterface* device) override;
    bool CancelInterrupt(uint16_t vector) override;
    void PostDelayedCall(void* object, void (*function)(void*), int polls) override;

private:
    static EventKey KeyOf(VoidCallback callback)
    {
        return {callback.GetObject(), reinterpret_cast<uintptr_t>(callback.GetThunk())};
    }

    std::vector<ObjectClass*> noObjects_;
};
