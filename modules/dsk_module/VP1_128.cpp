/*
 * Sets up the VP1-128 object, whose units carry the MY prefix in keys and messages, and gives its
 * controller a clock.
 */
#include "modules/dsk_module/VP1_128.h"

#include "modules/dsk_module/dsk_module.h"

#include <new>

VP1_128_Class::VP1_128_Class(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "VP1-128", objectName, DSK_module_Records().FindType("VP1-128"), false),
      AbstractDeviceClass("PDP11A16"),
      TimedDiskDevice({"MY", "DSK;TRK|DSK|TRK", "VP1-128", "%s: MY%i attached to [%s] \n",
                       "%s: Wrong  size of  [%s] - has to be 819'200 bytes !!!\n",
                       "%s: MY%i changes could not be written to [%s] !!!\n"})
{
}

uint64_t VP1_128_Class::Now()
{
    // Time is the processor time of the bus the device sits on; without a bus it stands at 0.
    AbstractBusInterface* bus = GetAbstractBus();
    return bus ? bus->GetCPUTime() : 0;
}

ObjectClass* CreateVP1_128(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) VP1_128_Class(parent, objectName);
}
