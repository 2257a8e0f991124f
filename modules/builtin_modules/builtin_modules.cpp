/*
 * Builds the internals registry inside the initializer of a function-local static, so the first
 * call does the work, a concurrent first caller waits for it, and later calls return the stored
 * root. Flattening comes last, when every module's records hang under the root.
 */
#include "modules/builtin_modules/builtin_modules.h"

#include "modules/cpu11_module/cpu11_module.h"
#include "modules/dsk_module/dsk_module.h"
#include "modules/main_module/main_module.h"
#include "modules/port_module/port_module.h"
#include "modules/terminal_module/terminal_module.h"

InternalsRecord* InitBuiltInModules()
{
    static InternalsRecord* root = [] {
        InternalsRecord* zv = GetInternalsRoot();
        Main_module_AddComponentBuilds();
        AddInternalsChild(zv, DSK_module_Records().GetRoot());
        AddInternalsChild(zv, Port_module_Records().GetRoot());
        AddInternalsChild(zv, Terminal_module_Records().GetRoot());
        AddInternalsChild(zv, CPU11_module_Records().GetRoot());
        AddInternalsChild(zv, Main_module_Records().GetRoot());
        FlattenInternals(zv);
        return zv;
    }();
    return root;
}
