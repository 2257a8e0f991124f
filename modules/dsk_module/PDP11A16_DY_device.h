// The "DY" object: an RX02-type floppy controller with two drives on the PDP-11 bus.
#pragma once

#include "modules/dsk_module/dy_controller.h"
#include "modules/dsk_module/rx_device.h"

class PDP11A16_DY_deviceClass : public RxFloppyDevice<DyController> {
public:
    PDP11A16_DY_deviceClass(ConfigInterface* config, const char* objectName);
};

ObjectClass* CreateDyDevice(ConfigInterface* parent, const char* objectName);
