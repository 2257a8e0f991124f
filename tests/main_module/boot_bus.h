// A PDP-11 bus object for booter tests: the address tables, a device list and a
// processor object, no emulation thread.
#pragma once

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

#include <vector>

// Gives a booter enough of a bus to work on without running anything. Memory traffic goes through
// the address tables, the device list is what Add or a test puts there, and the remaining
// overrides give fixed answers or do nothing. The fields are public so that a test can set the
// processor, the list and the thread id directly.
class BootBus : public BusClass, public AbstractBusInterface, public PDP11A16_BusInterface {
public:
    // ObjectClass is a virtual base, so the most derived class constructs it and the list has to
    // name it here.
    explicit BootBus(ConfigInterface* config)
        : ObjectClass(config, "bus", "PDP11A16", "Bus", nullptr, false), BusClass("PDP11A16"),
          AbstractBusInterface(this), pdpInterface(this, "PDP11A16_BusInterface", this)
    {
        Pause.SetState(0);
    }

    NamedInterface<PDP11A16_BusInterface> pdpInterface;
    BusAddressTables tables;
    // Holds plain addresses and owns nothing: an object has to be taken out of the list before it
    // is destroyed.
    std::vector<ObjectClass*> devices;
    ObjectClass* cpu = nullptr;
    // Stays empty. The tool and child bus getters return references, so they need a vector that
    // outlives the call.
    std::vector<ObjectClass*> none;
    uint32_t emulationThread = 0;  // set: the emulation runs on another thread
    StateVarType Pause{"Pause", false, this, 0, false, false};

    // Links the object's bus socket and lists it as a device.
    void Add(AbstractBusUserClass& object)
    {
        object.GetBusSocket()->ConnectTo(GetBusSocket());
        devices.push_back(&object);
    }

    void PrepareEmulation(ObjectClass*) override {}
    int RunEmulation() override { return 0; }
    bool IsRunning() override { return false; }
    void StopBus() override {}

    ObjectClass* GetCPUObject() override { return cpu; }
    void WakeUp() override {}
    void RestartSliceAdaptation() override {}
    // Null even when cpu is set, because only GetCPUObject hands the processor out.
    AbstractCPU_Interface* GetCPU() override { return nullptr; }
    uint64_t GetCPUCycleCount() override { return 0; }
    uint64_t GetCPUInstructionCount() override { return 0; }
    uint64_t GetCPUTime() override { return 0; }
    uint64_t GetLatestDueTime() override { return 0; }
    int GetCPUFrequency() override { return 5000; }
    void LimitCPURun(int) override {}
    std::vector<ObjectClass*>& GetDeviceList() override { return devices; }
    std::vector<ObjectClass*>& GetToolList() override { return none; }
    std::vector<ObjectClass*>& GetChildBusList() override { return none; }
    void ScheduleRun(AbstractCPU_Interface*, uint64_t, AbstractBusInterface*) override {}
    void ScheduleEvent(ObjectClass*, VoidCallback, uint32_t, bool) override {}
    void CancelEvent(VoidCallback) override {}
    uint64_t RunCPU(RunQueueItem*) override { return 0; }
    void SetParentBus(ObjectClass*) override {}
    void AddChildBus(ObjectClass*) override {}
    uint32_t GetEmulationThreadId() override { return emulationThread; }
    bool IsCPUBusy() override { return false; }

    BusAddressTables* GetAddressTables() override { return &tables; }
    bool IsVector100Installed() override { return false; }
    void ResetDevices() override {}
    // Reports the request as accepted although nothing is queued or delivered.
    bool RequestInterrupt(uint16_t, uint16_t, uint16_t, uint8_t, PDP11A16_DeviceInterface*) override { return true; }
    bool CancelInterrupt(uint16_t) override { return true; }
    void PostDelayedCall(void*, void (*)(void*), int) override {}
};
