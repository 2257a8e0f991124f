/*
 * Gives TimedDiskDevice the names and message texts of the DY drives.
 */
#include "modules/dsk_module/PDP11A16_DY_device.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

// The virtual bases are built here, with the real type and name; the initialisers for them in
// DiskDevice and TimedDiskDevice are ignored.
PDP11A16_DY_deviceClass::PDP11A16_DY_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DY", objectName, DSK_module_Records().FindType("DY"), false),
      AbstractDeviceClass("PDP11A16"),
      TimedDiskDevice({"DY", "DSK", "DY Disk", "%s: DY%i attached to [%s] %s\n",
                       "%s: Wrong  size of  [%s] - has to be 512'512 bytes or less !!!\n"})
{
}

ObjectClass* CreateDyDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_DY_deviceClass(parent, objectName);
}
