// What the loaders that feed a file through a ByteStream pair share: the check of their links
// after the load, the reading of their file, and their formatted messages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class ObjectClass;
class SocketClass;

// Prints outputError when the output has no peer and inputError when the input has none (an
// input of null is not checked) and stamps the configuration's last-error time; true when
// everything is linked.
bool CheckToolLinks(ObjectClass* tool, SocketClass* output, SocketClass* input, const char* outputError,
                    const char* inputError);

// The named file is a regular file that can be read (a FIFO or a device is never opened in a way
// that could block); else noFileError (for an empty name) or notFoundError (a format
// taking the path) is printed, once while *shown is unset, and *shown is set.
bool CheckToolFile(ObjectClass* tool, const char* path, const char* noFileError, const char* notFoundError,
                   bool* shown);

// The file's bytes, unchanged, at most limit of them; false when it cannot be opened or is no
// regular file.
bool ReadToolFile(const char* path, size_t limit, std::vector<uint8_t>& data);

// A UKNC boot file's bytes: at most bytesToSend of them (0: all), and a file above 131,072 bytes
// cut to 131,070.
std::vector<uint8_t> ReadBootFile(const char* path, int bytesToSend);
