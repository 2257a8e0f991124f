// Module libraries (".zv" files are shared libraries). A bare name is searched for as Windows
// searched one: in the program's folder, then in the current folder; a name with '/' is used as
// written. Libraries are opened with RTLD_NOW | RTLD_LOCAL; their undefined symbols bind to the
// framework exported by the program.
#pragma once

#include <string>

namespace platform {

using HMODULE = void*;

// The library handle, or none; the reason is then kept for GetLibraryError.
HMODULE LoadLibraryA(const char* fileName);
// The address of an exported symbol, or none.
void* GetProcAddress(HMODULE module, const char* name);
bool FreeLibrary(HMODULE module);
// The text of the last failure of the calls above on this thread ("" when none).
std::string GetLibraryError();

// The folder of the running program, ending in '/'.
std::string GetProgramFolder();

}  // namespace platform
