// Entry points of the built-in module CPU11_module.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* CPU11_module_CreateObject(ConfigInterface* parent, const char* typeName,
                                                  const char* objectName);
extern "C" bool CPU11_module_SetModuleLanguage(const char* languageName);

// The module's records ("CPU11_module.zv" and its object types).
ModuleRecords& CPU11_module_Records();
