// Entry points of the built-in module Terminal_module.
#pragma once

#include <string>

#include "sorvex/main_classes.h"

extern "C" ObjectClass* Terminal_module_CreateObject(ConfigInterface* parent, const char* typeName,
                                                     const char* objectName);
extern "C" bool Terminal_module_SetModuleLanguage(const char* languageName);

// The module's records ("Terminal_module.zv" and its object types).
ModuleRecords& Terminal_module_Records();
