/*
 * Sets up the HD object on plain DiskDevice, so no controller events are scheduled on the bus; the
 * null text means that no size is refused as wrong.
 */
#include "modules/dsk_module/PDP11A16_HD_device.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

PDP11A16_HD_deviceClass::PDP11A16_HD_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "HD", objectName, DSK_module_Records().FindType("HD"), false),
      AbstractDeviceClass("PDP11A16"), DiskDevice({"HD", "DSK", "HD Disk", "%s: HD%i attached to [%s] \n", nullptr})
{
}

ObjectClass* CreateHdDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_HD_deviceClass(parent, objectName);
}
