// Entry points of the built-in module Main_module.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* Main_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName);
extern "C" bool Main_module_SetModuleLanguage(const char* languageName);

// The module's records ("Main_module.zv" and its object types).
ModuleRecords& Main_module_Records();

// Enters the builds of the main module's components into the internals registry.
void Main_module_AddComponentBuilds();
