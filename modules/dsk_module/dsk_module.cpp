/*
 * Registers the module's object types and passes creation and language requests to the shared
 * services. A create call goes through the records to the creator listed for the type name, and
 * the new device's constructor comes back to the same records to find its type.
 */
#include "modules/dsk_module/dsk_module.h"

#include "modules/dsk_module/HX_tool.h"
#include "modules/dsk_module/PDP11A16_DW_device.h"
#include "modules/dsk_module/PDP11A16_DX_device.h"
#include "modules/dsk_module/PDP11A16_DY_device.h"
#include "modules/dsk_module/PDP11A16_HD_device.h"
#include "modules/dsk_module/PDP11A16_MX_device.h"
#include "modules/dsk_module/VP1_128.h"
#include "sorvex/lng.h"

ModuleRecords& DSK_module_Records()
{
    // Built on the first call and kept for the life of the program, so the device constructors can
    // take a type from it. The name in each line must match the one its constructor passes to
    // FindType.
    static ModuleRecords records("DSK_module.zv", "DSKMOD-9T1R6Y-ZV0921-M2C8V4", &DSK_module_SetModuleLanguage,
                                 &DSK_module_CreateObject,
                                 {
                                     // The object types of the module, in list order; one line per type.
                                     {"HD", CreateHdDevice},
                                     {"MX", CreateMxDevice},
                                     {"DY", CreateDyDevice},
                                     {"HX", CreateHX_tool},
                                     {"DX", CreateDxDevice},
                                     {"DW", CreateDwDevice},
                                     {"VP1-128", CreateVP1_128},
                                 });
    return records;
}

extern "C" ObjectClass* DSK_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName)
{
    return DSK_module_Records().CreateObject(parent, typeName, objectName);
}

extern "C" bool DSK_module_SetModuleLanguage(const char* languageName)
{
    return LngSetLanguage("DSK_module", GetHostInfo()->startFolder, languageName, LngProgramTable(), false);
}
