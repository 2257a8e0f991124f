// Reads one file byte by byte while a worker thread reads its next part into a second buffer.
// There is one reader in the program; it serves one file and one caller at a time, and opening a
// file abandons the one read before.
#pragma once

#include <cstddef>
#include <cstdint>

constexpr size_t kReadAheadHalfSize = 0x40000;

// Identifies one open of the reader; 0 never names a file.
using ReadAheadHandle = uint64_t;

// Opens the file (one that cannot be opened reads as empty) and reads its first two halves.
ReadAheadHandle ReadAheadOpen(const char* fileName);
// The next byte (0 to 255), or -1 at the end of the file or for a handle that is not the open one.
int ReadAheadGetByte(ReadAheadHandle handle);
// Closes the file when the handle is the open one; otherwise nothing.
void ReadAheadClose(ReadAheadHandle handle);
