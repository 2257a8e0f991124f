/*
 * Builds the DW disk object and ends the processor's slice before a medium is attached or
 * detached. Images named in the configuration are attached by the base constructor, while these
 * overrides are not yet in force, so that first attach does not stop a slice.
 */
#include "modules/dsk_module/PDP11A16_DW_device.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

PDP11A16_DW_deviceClass::PDP11A16_DW_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DW", objectName, DSK_module_Records().FindType("DW"), false),
      AbstractDeviceClass("PDP11A16"),
      TimedDiskDevice({"DW", "DSK", "DW Disk", "%s: DW%i attached to [%s] \n",
                       "%s: Wrong  size of  [%s] - has to be 5'013'504, 10'027'008 or 20'152'320 bytes !!!\n"})
{
}

bool PDP11A16_DW_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    StopSliceAndWait(GetAbstractBus());
    return TimedDiskDevice::AttachImage(unit, path, createAndRemember);
}

void PDP11A16_DW_deviceClass::DetachImage(int unit)
{
    StopSliceAndWait(GetAbstractBus());
    TimedDiskDevice::DetachImage(unit);
}

bool PDP11A16_DW_deviceClass::IsMotorOn(int unit)
{
    // Bit 0 of the power state gates the controller's answer.
    return TimedDiskDevice::IsMotorOn(unit) && (Power.GetState() & 1);
}

ObjectClass* CreateDwDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_DW_deviceClass(parent, objectName);
}
