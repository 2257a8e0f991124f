// The "DY" object: an RX02-type floppy controller with two drives on the PDP-11 bus.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/dy_controller.h"

class PDP11A16_DY_deviceClass : public TimedDiskDevice<DriveLamps<MediaUnits<DyController>>> {
public:
    PDP11A16_DY_deviceClass(ConfigInterface* config, const char* objectName);
};

ObjectClass* CreateDyDevice(ConfigInterface* parent, const char* objectName);
