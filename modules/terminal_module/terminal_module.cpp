/*
 * Connects the terminal module to its host. Both exported entry points are also stored in the
 * records: object creation goes through the records, which map a type name to its creator
 * function, while a language change goes straight to the language tables.
 */
#include "modules/terminal_module/terminal_module.h"

#include "modules/terminal_module/MS7004.h"
#include "modules/terminal_module/MS7004_Converter.h"
#include "modules/terminal_module/VT_Terminal.h"

#include "sorvex/lng.h"

ModuleRecords& Terminal_module_Records()
{
    // Built on the first call and shared by later ones. A new object type needs a line in this
    // list, or CreateObject has no creator for its name.
    static ModuleRecords records("Terminal_module.zv", "TERMMD-6F2Z8S-ZV0921-P4G7H3",
                                 &Terminal_module_SetModuleLanguage, &Terminal_module_CreateObject,
                                 {
                                     // The object types of the module, in list order; one line per type.
                                     {"Terminal", CreateVT_Terminal},
                                     {"MS7004_Converter", CreateMS7004_Converter},
                                     {"MS7004", CreateMS7004},
                                 });
    return records;
}

extern "C" ObjectClass* Terminal_module_CreateObject(ConfigInterface* parent, const char* typeName,
                                                     const char* objectName)
{
    return Terminal_module_Records().CreateObject(parent, typeName, objectName);
}

extern "C" bool Terminal_module_SetModuleLanguage(const char* languageName)
{
    return LngSetLanguage("Terminal_module", GetHostInfo()->startFolder, languageName, LngProgramTable(), false);
}
