// Opening files that the program reads or writes back: only regular files are opened, so that a
// folder, FIFO, socket or device named as a settings file, ROM or image is refused without
// blocking in open() and is never written into.
#pragma once

#include <cstdio>
#include <string>
#include <sys/types.h>

namespace platform {

// open(2) that refuses anything but a regular file (errno EISDIR for a folder, ENXIO for the
// rest). The file is opened without blocking and then checked; O_CLOEXEC is always added.
int OpenRegularFile(const char* path, int flags, mode_t mode = 0666);

// fopen(3) of a regular file for reading or writing ("rb", "r+b", "wb", "ab").
std::FILE* OpenRegularStream(const char* path, const char* mode);

// True when path names a regular file (following symbolic links).
bool IsRegularFile(const char* path);

// Removes the temporary files an interrupted rewrite of folder + base left beside it
// (".<base>.XXXXXX", regular files only). folder is empty or ends in '/'. Called while no other
// writer can be making one (under the file's lock).
void RemoveStrayTemporaries(const std::string& folder, const std::string& base);

}  // namespace platform
