// The "HD" object: eight host-disk units on the PDP-11 bus, also lent to the booter
// and the serial disk service as blocks.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/hd_controller.h"

class PDP11A16_HD_deviceClass : public DiskDevice<LentBlocks<HdController>> {
public:
    PDP11A16_HD_deviceClass(ConfigInterface* config, const char* objectName);
};

ObjectClass* CreateHdDevice(ConfigInterface* parent, const char* objectName);
