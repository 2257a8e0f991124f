// The "DY" object: an RX02-type floppy controller with two drives on the PDP-11 bus.
#pragma once

#include "modules/dsk_module/dy_controller.h"
#include "sorvex/abstract_model_storage.h"

class PDP11A16_DY_deviceClass : public StorageMediaUserInterface,
                                public StorageDriveInterface,
                                public DyController,
                                public virtual AbstractDeviceClass,
                                public TicksUserClass {
public:
    PDP11A16_DY_deviceClass(ConfigInterface* config, const char* objectName);
    ~PDP11A16_DY_deviceClass() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // StorageDriveInterface
    bool IsMotorOn(int unit) override;
    bool IsUnitActive(int unit) override;
    bool IsWriteProtected(int unit) override;
    int GetHeadPosition(int unit) override;
    // TicksUserInterface
    void OnTick() override;
    // AbstractDevice_Interface
    void PrepareDevice() override;

protected:
    void ScheduleDyEvent(DyEvent event, uint32_t delayNs) override;
    void CancelDyEvent(DyEvent event) override;

private:
    template <DyEvent E>
    void RunEvent()
    {
        OnEvent(E);
    }
    VoidCallback EventCallback(DyEvent event);
};

ObjectClass* CreateDyDevice(ConfigInterface* parent, const char* objectName);
