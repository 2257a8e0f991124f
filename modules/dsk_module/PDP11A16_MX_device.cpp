/*
 * Sets up the MX object, whose last text reports a failed write-back of changes held in memory.
 */
#include "modules/dsk_module/PDP11A16_MX_device.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

// The file types form three groups: DSK and TRK together, then each alone; "TRK" there also
// selects the missing-track-image message.
PDP11A16_MX_deviceClass::PDP11A16_MX_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "MX", objectName, DSK_module_Records().FindType("MX"), false),
      AbstractDeviceClass("PDP11A16"),
      TimedDiskDevice({"MX", "DSK;TRK|DSK|TRK", "MX Disk", "%s: MX%i attached to [%s] \n",
                       "%s: Wrong  size of  [%s] - has to be 450'560 or 225'280 bytes !!!\n",
                       "%s: MX%i changes could not be written to [%s] !!!\n"})
{
}

ObjectClass* CreateMxDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_MX_deviceClass(parent, objectName);
}
