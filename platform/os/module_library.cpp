/*
 * Loads shared libraries through dlopen behind Windows-style calls. Failures leave their text in a
 * per-thread string, which GetLibraryError returns.
 */
#include "platform/os/module_library.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

namespace platform {

namespace {
thread_local std::string gLastError;

void KeepDlError()
{
    // dlerror hands out its text once and then clears it, so it is copied at once.
    const char* text = dlerror();
    gLastError = text ? text : "";
}
}  // namespace

std::string GetProgramFolder()
{
    std::error_code error;
    std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "./";
    std::string folder = program.parent_path().string();
    // "/opt/app/prog" gives "/opt/app/"; a program in the root folder keeps its single "/".
    return folder.empty() || folder.back() != '/' ? folder + "/" : folder;
}

HMODULE LoadLibraryA(const char* fileName)
{
    gLastError.clear();
    if (fileName == nullptr || *fileName == '\0') {
        gLastError = "no library name";
        return nullptr;
    }
    // A name with a slash is used as given; a bare name is looked for beside the program, then in
    // the current folder.
    if (std::strchr(fileName, '/') != nullptr) {
        void* handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr)
            KeepDlError();
        return handle;
    }
    std::string firstError;
    for (const std::string& folder : {GetProgramFolder(), std::string("./")}) {
        const std::string path = folder + fileName;
        // Skips absent files, so that firstError tells why a library that exists failed to load.
        if (access(path.c_str(), F_OK) != 0)
            continue;
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle != nullptr)
            return handle;
        KeepDlError();
        if (firstError.empty())
            firstError = gLastError;
    }
    gLastError = firstError.empty()
                     ? std::string(fileName) + ": cannot open shared object file: No such file or directory"
                     : firstError;
    return nullptr;
}

void* GetProcAddress(HMODULE module, const char* name)
{
    gLastError.clear();
    // Discards an older error that would otherwise be reported for this lookup.
    dlerror();
    void* address = module ? dlsym(module, name) : nullptr;
    if (address == nullptr)
        KeepDlError();
    return address;
}

bool FreeLibrary(HMODULE module)
{
    // Returns false without changing the stored error text.
    if (module == nullptr)
        return false;
    if (dlclose(module) != 0) {
        KeepDlError();
        return false;
    }
    return true;
}

std::string GetLibraryError()
{
    return gLastError;
}

}  // namespace platform
