// Entry points of the built-in module Main_module, and the program's table of built-in modules.
#pragma once

#include "sorvex/main_classes.h"

extern "C" ObjectClass* Main_module_CreateObject(ConfigInterface* parent, const char* typeName, const char* objectName);
extern "C" bool Main_module_SetModuleLanguage(const char* languageName);

// The module's records ("Main_module.zv" and its object types).
ModuleRecords& Main_module_Records();

// Enters the main module's component builds and the five built-in modules into the internals
// registry (in the order DSK, Port, Terminal, CPU11, Main) and flattens it; once per process.
// Returns the "zv" root.
InternalsRecord* InitBuiltInModules();
