/*
 * Ties the module's object types to their creation functions and exposes the module's entry
 * points. Main_module_Records owns the one table; Main_module_CreateObject looks types up through
 * it, and constructors elsewhere in the module ask it for their type record. The table also
 * carries the language and creation entry points, so the table and those functions refer to each
 * other.
 */
#include "modules/main_module/main_module.h"

#include "modules/main_module/Booter.h"
#include "modules/main_module/BytestreamChannel.h"
#include "modules/main_module/CON.h"
#include "modules/main_module/Console_IP_Adapter.h"
#include "modules/main_module/LogSpeedTester.h"
#include "modules/main_module/ODT_Loader.h"
#include "modules/main_module/PDP11A16_Bus.h"
#include "modules/main_module/SBarPart_Objects.h"
#include "modules/main_module/Terminal_ComPort_Adapter.h"
#include "modules/main_module/Terminal_IP_Adapter.h"
#include "modules/main_module/TextstreamChannel.h"
#include "modules/main_module/UKNC_NET_Loader.h"
#include "modules/main_module/UKNCcomSender.h"
#include "modules/main_module/config_class.h"
#include "modules/main_module/sb_cpu_mips.h"
#include "modules/main_module/sb_drive_buttons.h"
#include "modules/main_module/sb_state_buttons.h"
#include "sorvex/build_stamp.h"
#include "sorvex/lng.h"

namespace {

// Names entered one by one by Main_module_AddComponentBuilds.
const char* const kComponents[] = {"config",  "SBarPart_Objects", "ODT_Loader",      "Internet",
                                   "ComPort", "UKNCcomSender",    "UKNC_NET_Loader", "LogSpeedTester"};

}  // namespace

// The table is a local static, built on the first call and shared by later ones, so it does not
// depend on the initialisation order of other globals. A type name here has to match the name its
// constructor passes to FindType: SB_CPU_MIPS, for example, looks up "SB_CPU_MIPS". A new type
// needs a row here before it can be created by name.
ModuleRecords& Main_module_Records()
{
    static ModuleRecords records("Main_module.zv", "MAINMD-7Q2K4X-ZV0921-B8R3T1", &Main_module_SetModuleLanguage,
                                 &Main_module_CreateObject,
                                 {
                                     // The object types of the module, in list order; one line per type.
                                     {"Config", CreateConfig},
                                     {"ByteStream", CreateBytestreamChannel},
                                     {"TextStream", CreateTextstreamChannel},
                                     {"Booter", CreateBooter},
                                     {"PDP11A16", CreatePDP11A16_Bus},
                                     {"Terminal_IP_Adapter", CreateTerminal_IP_Adapter},
                                     {"Console_IP_Adapter", CreateConsole_IP_Adapter},
                                     {"Terminal_ComPort_Adapter", CreateTerminal_ComPort_Adapter},
                                     {"ODT_Loader", CreateODT_Loader},
                                     {"UKNCcomSender", CreateUKNCcomSender},
                                     {"UKNC_NET_Loader", CreateUKNC_NET_Loader},
                                     {"LogSpeedTester", CreateLogSpeedTester},
                                     {"SB_Part", CreateSB_Part},
                                     {"SB_StatePushButton", CreateSB_StatePushButton},
                                     {"SB_StateFlashButton", CreateSB_StateFlashButton},
                                     {"SBPC_StatePushButton", CreateSBPC_StatePushButton},
                                     {"SBPC_StateFlashButton", CreateSBPC_StateFlashButton},
                                     {"SB_CPU_MIPS", CreateSB_CPU_MIPS},
                                     {"SB_CPU_MIPS_Limit", CreateSB_CPU_MIPS_Limit},
                                     {"SB_DriveButton", CreateSB_DriveButton},
                                     {"SB_StorageMediaButton", CreateSB_StorageMediaButton},
                                     {"Console", CreateCON_Class},
                                 });
    return records;
}

// Creation goes through the table, so the type name selects the function of its row and the parent
// and object name go with it.
extern "C" ObjectClass* Main_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName)
{
    return Main_module_Records().CreateObject(parent, typeName, objectName);
}

// The start folder is read from the host information without a check, so that information has to
// be available before a language is set.
extern "C" bool Main_module_SetModuleLanguage(const char* languageName)
{
    return LngSetLanguage("Main_module", GetHostInfo()->startFolder, languageName, LngProgramTable(), false);
}

void Main_module_AddComponentBuilds()
{
    // The components share one build stamp, that of the main module, and have no separate dates.
    for (const char* component : kComponents)
        AddComponentBuild(component, ZV_BUILD_DATE_TIME);
}
