/*
 * Keeps one table of the object types this module can create, a serial line unit and a printer
 * port, and hands creation requests by type name to it. The language entry point bypasses the
 * table and passes the host's start folder on with the language name.
 */
#include "modules/port_module/port_module.h"

#include "modules/port_module/PDP11A16_DL11W.h"
#include "modules/port_module/PDP11A16_PrinterPort.h"
#include "sorvex/lng.h"

ModuleRecords& Port_module_Records()
{
    // Built on the first call and shared by later ones.
    static ModuleRecords records("Port_module.zv", "PORTMD-3B7X5L-ZV0921-W9E1J6", &Port_module_SetModuleLanguage,
                                 &Port_module_CreateObject,
                                 {
                                     // The object types of the module, in list order; one line per type.
                                     {"DL11-W", CreatePDP11A16_DL11W},
                                     {"PrinterPort", CreatePDP11A16_PrinterPort},
                                 });
    return records;
}

extern "C" ObjectClass* Port_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName)
{
    return Port_module_Records().CreateObject(parent, typeName, objectName);
}

extern "C" bool Port_module_SetModuleLanguage(const char* languageName)
{
    return LngSetLanguage("Port_module", GetHostInfo()->startFolder, languageName, LngProgramTable(), false);
}
