/*
 * Connects the module to its host through one record table that pairs each object type name with
 * the function creating it. The exported creation call looks up nothing itself but passes the
 * request to that table, while the language call loads the module's texts from the host's start
 * folder.
 */
#include "modules/cpu11_module/cpu11_module.h"

#include "modules/cpu11_module/CPUCSR_Port.h"
#include "modules/cpu11_module/MS1201_Board.h"
#include "modules/cpu11_module/MY_Board.h"
#include "modules/cpu11_module/MY_BusBridge.h"
#include "modules/cpu11_module/ROM_Module.h"
#include "modules/cpu11_module/VM1_CPU.h"
#include "sorvex/lng.h"

ModuleRecords& CPU11_module_Records()
{
    // A function-local static is built on the first call, so the table is ready even if another
    // static initializer asks for it.
    static ModuleRecords records("CPU11_module.zv", "CPU11M-4H8W2P-ZV0921-K3N7Q5", &CPU11_module_SetModuleLanguage,
                                 &CPU11_module_CreateObject,
                                 {
                                     // The object types of the module, in list order; one line per type.
                                     {"1801VM1", CreateVM1_CPU},
                                     {"MS1201", CreateMS1201_Board},
                                     {"ROM", CreateROM_Module},
                                     {"CPUCSR", CreateCPUCSR_Port},
                                     {"MY_Board", CreateMY_Board},
                                     {"MY_BusBridge", CreateMY_BusBridge},
                                 });
    return records;
}

extern "C" ObjectClass* CPU11_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName)
{
    return CPU11_module_Records().CreateObject(parent, typeName, objectName);
}

extern "C" bool CPU11_module_SetModuleLanguage(const char* languageName)
{
    return LngSetLanguage("CPU11_module", GetHostInfo()->startFolder, languageName, LngProgramTable(), false);
}
