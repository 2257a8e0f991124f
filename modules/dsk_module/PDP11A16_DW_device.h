// The "DW" object: a Winchester disk controller with one drive on the PDP-11 bus,
// also lent to the booter as blocks.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/dw_controller.h"

class PDP11A16_DW_deviceClass : public TimedDiskDevice<DriveLamps<LentBlocks<DwController>>> {
public:
    PDP11A16_DW_deviceClass(ConfigInterface* config, const char* objectName);

    // StorageMediaUserInterface: the busy change swaps bus table entries under the running
    // processor, so its slice ends first.
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // StorageDriveInterface: the motor runs while the device has power.
    bool IsMotorOn(int unit) override;
};

ObjectClass* CreateDwDevice(ConfigInterface* parent, const char* objectName);
