/*
 * Gives TimedDiskDevice the names and message texts of the DX drives. The last %s of the attach
 * text takes the controller's mode text.
 */
#include "modules/dsk_module/PDP11A16_DX_device.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

PDP11A16_DX_deviceClass::PDP11A16_DX_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DX", objectName, DSK_module_Records().FindType("DX"), false),
      AbstractDeviceClass("PDP11A16"),
      TimedDiskDevice({"DX", "DSK", "DX Disk", "%s: DX%i attached to [%s] %s\n",
                       "%s: Wrong  size of  [%s] - has to be 256'256 bytes or less !!!\n"})
{
}

ObjectClass* CreateDxDevice(ConfigInterface* parent, const char* objectName)
{
    // Gives null instead of throwing when the allocation fails.
    return new (std::nothrow) PDP11A16_DX_deviceClass(parent, objectName);
}
