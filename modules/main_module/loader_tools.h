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

// The file's bytes, unchanged, at most limit of them; false when it cannot be opened.
bool ReadToolFile(const char* path, size_t limit, std::vector<uint8_t>& data);

// A message format translated, then filled in.
std::string ToolMessage(const char* format, ...) __attribute__((format(printf, 1, 2)));
