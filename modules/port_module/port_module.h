// Entry points of the built-in module Port_module.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* Port_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName);
extern "C" bool Port_module_SetModuleLanguage(const char* languageName);

// The module's records ("Port_module.zv" and its object types).
ModuleRecords& Port_module_Records();
