// The "MX" object: the MX floppy controller with four drives on the PDP-11 bus.
#pragma once

#include "modules/dsk_module/device_events.h"
#include "modules/dsk_module/mx_controller.h"
#include "sorvex/abstract_model_storage.h"

class PDP11A16_MX_deviceClass : public StorageMediaUserInterface,
                                public StorageDriveInterface,
                                public MxController,
                                public virtual AbstractDeviceClass,
                                public TicksUserClass {
public:
    PDP11A16_MX_deviceClass(ConfigInterface* config, const char* objectName);
    // Writes back every change still waiting.
    ~PDP11A16_MX_deviceClass() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // StorageDriveInterface
    bool IsMotorOn(int unit) override;
    bool IsUnitActive(int unit) override;
    bool IsWriteProtected(int unit) override;
    int GetHeadPosition(int unit) override;
    // TicksUserInterface: the write-back one second after the last write.
    void OnTick() override;
    // AbstractDevice_Interface
    void PrepareDevice() override;

protected:
    void ScheduleMxEvent(MxEvent event, uint32_t delayNs, bool periodic) override;
    void CancelMxEvent(MxEvent event) override;

private:
    // Writes the unit's waiting changes to its file; warns once when that fails.
    void FlushDrive(int unit);

    DeviceEvents<PDP11A16_MX_deviceClass, MxEvent, kMxEventCount> events_{this};
};

ObjectClass* CreateMxDevice(ConfigInterface* parent, const char* objectName);
