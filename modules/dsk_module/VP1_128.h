// The "VP1-128" object: the 1801VP1-128 floppy controller with its four MY drives, a device
// on the MY board's own PDP-11 bus; the changes a program makes stay in memory until their
// write-back.
#pragma once

#include "modules/dsk_module/disk_device.h"
#include "modules/dsk_module/vp1_controller.h"

class VP1_128_Class : public TimedDiskDevice<DriveLamps<MediaUnits<Vp1Controller>>> {
public:
    VP1_128_Class(ConfigInterface* config, const char* objectName);

protected:
    uint64_t Now() override;
};

ObjectClass* CreateVP1_128(ConfigInterface* parent, const char* objectName);
