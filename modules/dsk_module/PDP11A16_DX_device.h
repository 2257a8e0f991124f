// The "DX" object: an RX01-type floppy controller with two drives on the PDP-11 bus.
#pragma once

#include "modules/dsk_module/dx_controller.h"
#include "sorvex/abstract_model_storage.h"

class PDP11A16_DX_deviceClass : public StorageMediaUserInterface,
                                public StorageDriveInterface,
                                public DxController,
                                public virtual AbstractDeviceClass,
                                public TicksUserClass {
public:
    PDP11A16_DX_deviceClass(ConfigInterface* config, const char* objectName);
    ~PDP11A16_DX_deviceClass() override;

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
    void ScheduleDxEvent(DxEvent event, uint32_t delayNs) override;
    void CancelDxEvent(DxEvent event) override;

private:
    template <DxEvent E>
    void RunEvent()
    {
        OnEvent(E);
    }
    VoidCallback EventCallback(DxEvent event);
};

ObjectClass* CreateDxDevice(ConfigInterface* parent, const char* objectName);
