// The "DX" object: an RX01-type floppy controller with two drives on the PDP-11 bus, at DY's
// addresses and vector.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/dx_controller.h"

class PDP11A16_DX_deviceClass : public TimedDiskDevice<DriveLamps<MediaUnits<DxController>>> {
public:
    PDP11A16_DX_deviceClass(ConfigInterface* config, const char* objectName);
};

ObjectClass* CreateDxDevice(ConfigInterface* parent, const char* objectName);
