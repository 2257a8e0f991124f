// A PDP-11 bus object for device tests: an event queue in emulated time that
// the test advances, processor polls that each take a fixed time, the address
// tables, and recorded interrupt requests.
#pragma once

#include <algorithm>
#include <vector>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

class FakePdpBus : public BusClass, public AbstractBusInterface, public PDP11A16_BusInterface {
public:
    // The emulated time one processor poll takes; a call posted for 24 polls is due 24000 ns
    // later.
    static constexpr uint64_t PollNs = 1000;

    // ObjectClass is a virtual base, so the most derived class has to construct it, here and in
    // every class derived from this one.
    explicit FakePdpBus(ConfigInterface* config)
        : ObjectClass(config, "bus", "PDP11A16", "Bus", nullptr, false), BusClass("PDP11A16"),
          AbstractBusInterface(this), pdpInterface(this, "PDP11A16_BusInterface", this)
    {
    }

    // Devices find the bus under this name when their bus socket is linked.
    NamedInterface<PDP11A16_BusInterface> pdpInterface;

    // Gives the device's enabled components their callbacks and access rights.
    void Install(PDP11A16_DeviceClass& device)
    {
        BusAccessCallback cb;
        device.GetAccessCallback(&cb);
        // All enabled components share the one callback, which tells registers apart by the
        // address it is given. The addresses of a disabled component are left as they were in the
        // tables.
        for (const DeviceComponent& c : *device.GetComponents()) {
            if (c.disabled)
                continue;
            // The tables are filled per byte address, two for each word: a component of 2 words at
            // 0177514 covers 0177514 to 0177517, odd addresses included.
            for (uint32_t a = c.baseAddress; a < c.baseAddress + 2u * c.wordCount; ++a) {
                tables.SetCallback(a, cb);
                tables.SetReadable(a, true);
                tables.SetWritable(a, true);
            }
        }
    }
    // A processor's word read and write of a register.
    uint16_t Read(uint32_t a)
    {
        // The device can put a fresh value into the table before the word is fetched. What it
        // changes in the AfterRead call, such as a flag cleared by reading, no longer affects the
        // value returned.
        tables.Callback(a)(BeforeRead, 2, a);
        uint16_t v = tables.ReadWord(a);
        tables.Callback(a)(AfterRead, 2, a);
        return v;
    }
    void Write(uint32_t a, uint16_t v)
    {
        tables.Callback(a)(BeforeWrite, 2, a);
        // The word is stored between the two calls, so the device can still see the old contents
        // in BeforeWrite and finds the new ones in AfterWrite.
        tables.WriteWord(a, v);
        tables.Callback(a)(AfterWrite, 2, a);
    }

    void RunUntil(uint64_t t)
    {
        for (;;) {
            // The queue is unsorted and searched afresh on each pass, so events added by a
            // callback are taken in this same run if they are due by t. Of several events with
            // equal due times, min_element gives the one that stands first in the vector.
            auto it = std::min_element(events.begin(), events.end(),
                                       [](const Timed& a, const Timed& b) { return a.due < b.due; });
            if (it == events.end() || it->due > t)
                break;
            // A copy, because the callback may add or cancel events and so invalidate the
            // iterator. For the same reason the queue is brought up to date before the call.
            Timed e = *it;
            // The callback sees its own due time as the current time, and delays it asks for count
            // from there.
            now = e.due;
            // The next due time follows from the last one, which keeps the phase. With a period of
            // 1000 and a first due time of 5000, RunUntil(7500) calls at 5000, 6000 and 7000 and
            // leaves the event due at 8000.
            if (e.period)
                it->due += e.period;
            else
                events.erase(it);
            e.call();
        }
        // Time ends at t even if the last event came earlier or nothing was queued.
        now = t;
    }
    void RunFor(uint64_t ns) { RunUntil(now + ns); }

    // An event in the queue; a period of 0 means that it runs once and is then erased.
    struct Timed {
        VoidCallback call;
        uint64_t due;
        uint32_t period;
    };
    BusAddressTables tables;
    uint64_t now = 0;
    int frequencyKHz = 5000;
    std::vector<Timed> events;
    std::vector<uint16_t> interrupts;
    int wakeUps = 0;
    // Returned by reference for the device, tool and child bus lists alike, so an entry added
    // through one would show up in all three.
    std::vector<ObjectClass*> noObjects;

    // BusInterface
    void PrepareEmulation(ObjectClass*) override {}
    int RunEmulation() override { return 0; }
    bool IsRunning() override { return false; }
    void StopBus() override {}

    // AbstractBusInterface
    ObjectClass* GetCPUObject() override { return nullptr; }
    void WakeUp() override { wakeUps++; }
    void RestartSliceAdaptation() override {}
    AbstractCPU_Interface* GetCPU() override { return nullptr; }
    uint64_t GetCPUCycleCount() override { return 0; }
    uint64_t GetCPUInstructionCount() override { return 0; }
    uint64_t GetCPUTime() override { return now; }
    uint64_t GetLatestDueTime() override { return 0; }
    int GetCPUFrequency() override { return frequencyKHz; }
    void LimitCPURun(int) override {}
    std::vector<ObjectClass*>& GetDeviceList() override { return noObjects; }
    std::vector<ObjectClass*>& GetToolList() override { return noObjects; }
    std::vector<ObjectClass*>& GetChildBusList() override { return noObjects; }
    void ScheduleRun(AbstractCPU_Interface*, uint64_t, AbstractBusInterface*) override {}
    void ScheduleEvent(ObjectClass*, VoidCallback callback, uint32_t delay, bool periodic) override
    {
        // Scheduling a callback again replaces its earlier event instead of adding a second one. A
        // periodic event with a delay of 0 gets period 0 and therefore runs once.
        CancelEvent(callback);
        events.push_back({callback, now + delay, periodic ? delay : 0});
    }
    void CancelEvent(VoidCallback callback) override
    {
        std::erase_if(events, [&](const Timed& e) { return e.call == callback; });
    }
    uint64_t RunCPU(RunQueueItem*) override { return 0; }
    void SetParentBus(ObjectClass*) override {}
    void AddChildBus(ObjectClass*) override {}
    uint32_t GetEmulationThreadId() override { return 0; }
    bool IsCPUBusy() override { return false; }

    // PDP11A16_BusInterface
    BusAddressTables* GetAddressTables() override { return &tables; }
    bool IsVector100Installed() override { return false; }
    void ResetDevices() override {}
    bool RequestInterrupt(uint16_t vector, uint16_t, uint16_t, uint8_t, PDP11A16_DeviceInterface*) override
    {
        // Only the vector is kept, as a history: CancelInterrupt does not take it out again, and
        // no processor ever accepts it.
        interrupts.push_back(vector);
        return true;
    }
    bool CancelInterrupt(uint16_t) override { return true; }
    void PostDelayedCall(void* object, void (*function)(void*), int polls) override
    {
        // Nothing is cancelled first, unlike in ScheduleEvent, so posting the same function twice
        // gives two calls.
        events.push_back({VoidCallback(object, function), now + polls * PollNs, 0});
    }
};
