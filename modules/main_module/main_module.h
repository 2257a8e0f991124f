// Entry points of the built-in module Main_module.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* Main_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName);
extern "C" bool Main_module_SetModuleLanguage(const char* languageName);

// The module's records ("Main_module.zv" and its object types).
ModuleRecords& Main_module_Records();

// Enters the builds of the main module's components into the internals registry.
void Main_module_AddComponentBuilds();

// An emulation thread of the process did not end when it was stopped: the program then ends without
// waiting for it (nor running the destructors of what it may still use).
bool IsEmulationThreadLeftRunning();
