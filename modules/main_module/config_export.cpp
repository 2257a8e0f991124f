// [export] statements and what a loaded nested configuration shows its parent. Until they are
// built nothing is exported and the configuration shows its own sockets and parameters.
#include "modules/main_module/config_class.h"

void ConfigClass::ParseExportLine(const char* line) { (void)line; }

const std::vector<SocketClass*>& ConfigClass::GetSockets() { return GetOwnSockets(); }

ParameterMap* ConfigClass::GetParameterMap(int kind) { return ObjectClass::GetParameterMap(kind); }

GlobalClass* ConfigClass::FindParameter(int kind, const char* name) { return ObjectClass::FindParameter(kind, name); }

InterfaceClass* ConfigClass::FindInterface(const char* name) { return ObjectClass::FindInterface(name); }
