// Entry points of the built-in module DSK_module.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* DSK_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName);
extern "C" bool DSK_module_SetModuleLanguage(const char* languageName);

// The module's records ("DSK_module.zv" and its object types).
ModuleRecords& DSK_module_Records();
