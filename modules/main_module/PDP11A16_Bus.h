// The PDP-11 bus ("PDP11A16"): the 64 KB address map with its per-address
// tables, installation of device register ranges with conflict checks and the
// single line-clock rule, the device table printed at preparation, latencies
// in processor cycles, the HALT and Timer switches mirrored into the
// processor, and requests, cancels and delayed calls passed to the processor.
#pragma once

#include <memory>

#include "sorvex/PDP11A16_classes.h"
#include "sorvex/abstract_model.h"

class PDP11A16_BusClass : public AbstractBusClass, public PDP11A16_BusInterface {
public:
    PDP11A16_BusClass(ConfigInterface* config, const char* alias);
    ~PDP11A16_BusClass() override;

    // PDP11A16_BusInterface
    BusAddressTables* GetAddressTables() override { return tables_.get(); }
    bool IsVector100Installed() override { return lineClockInstalled_; }
    void ResetDevices() override;
    bool RequestInterrupt(uint16_t vector, uint16_t brLine, uint16_t position, uint8_t clearOnReset,
                          PDP11A16_DeviceInterface* device) override;
    bool CancelInterrupt(uint16_t vector) override;
    void PostDelayedCall(void* object, void (*function)(void*), int polls) override;

    // BusInterface: the device table, the base preparation, latencies.
    void PrepareEmulation(ObjectClass* parentBus) override;

    // The connect check of the bus socket (a link result code, 0 accepts).
    int CheckBusConnection(SocketClass* peer, SocketClass* own);
    // Good components of the device, or minus the enabled ones when none is
    // good (0 without enabled components), or 999 without the device interface.
    int CheckDeviceConflicts(ObjectClass* device);

    StateVarType HALT;
    StateVarType Timer;

private:
    void OnConnected(SocketClass* peer, SocketClass* own);
    void InstallComponents(ObjectClass* object);
    bool InDeviceList(ObjectClass* object);
    // The owner of the first byte of the component that another device installed, or none.
    ObjectClass* FindConflict(const DeviceComponent& c);
    void OnPowerState(const char* name, int value);
    void OnHaltState(const char* name, int value);
    void OnTimerState(const char* name, int value);
    void Mirror(const char* name, int value);

    std::unique_ptr<BusAddressTables> tables_;
    PDP11A16_CPU_BASE_Interface* processor_ = nullptr;
    bool lineClockInstalled_ = false;
    NamedInterface<PDP11A16_BusInterface> registration_;
};

// Creator of type "PDP11A16".
ObjectClass* CreatePDP11A16_Bus(ConfigInterface* parent, const char* objectName);
