// The "MX" object: the MX floppy controller with four drives on the PDP-11 bus; the changes a
// program makes stay in memory until their write-back.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/mx_controller.h"

class PDP11A16_MX_deviceClass : public TimedDiskDevice<DriveLamps<MediaUnits<MxController>>> {
public:
    PDP11A16_MX_deviceClass(ConfigInterface* config, const char* objectName);
};

ObjectClass* CreateMxDevice(ConfigInterface* parent, const char* objectName);
