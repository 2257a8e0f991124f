// The "DW" object: a Winchester disk controller with one drive on the PDP-11 bus,
// also lent to the booter as blocks.
#pragma once

#include "modules/dsk_module/device_events.h"
#include "modules/dsk_module/dw_controller.h"
#include "sorvex/abstract_model_storage.h"

class PDP11A16_DW_deviceClass : public Abstract_DSK_DeviceClass,
                                public StorageDriveInterface,
                                public DwController,
                                public TicksUserClass {
public:
    PDP11A16_DW_deviceClass(ConfigInterface* config, const char* objectName);
    ~PDP11A16_DW_deviceClass() override;

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // Abstract_DSK_DeviceInterface
    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
    int WriteBlocks(int unit, uint32_t block, int bytes, void* buffer) override;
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
    void ScheduleDwEvent(DwEvent event, uint32_t delayNs) override;
    void CancelDwEvent(DwEvent event) override;

private:
    DeviceEvents<PDP11A16_DW_deviceClass, DwEvent, kDwEventCount> events_{this};
};

ObjectClass* CreateDwDevice(ConfigInterface* parent, const char* objectName);
