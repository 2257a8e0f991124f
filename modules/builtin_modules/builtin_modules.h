// The five modules built into the program.
#pragma once

#include "sorvex/main_classes.h"

// Enters the main module's component builds and the five built-in modules into the internals
// registry (in the order DSK, Port, Terminal, CPU11, Main) and flattens it; once per process.
// Returns the "zv" root.
InternalsRecord* InitBuiltInModules();
