/*
 * Helpers that report missing links or files through the tool's own error output and read a file
 * into memory up to a limit. ReadBootFile builds on ReadToolFile and then applies its own length
 * rules.
 */
#include "modules/main_module/loader_tools.h"

#include <algorithm>
#include <cstdio>

#include "platform/os/regular_file.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/sockets.h"
#include "sorvex/string_format.h"

bool CheckToolLinks(ObjectClass* tool, SocketClass* output, SocketClass* input, const char* outputError,
                    const char* inputError)
{
    // Both links are checked before returning, so a tool with neither linked prints both errors.
    bool linked = true;
    if (output->GetPeerCount() == 0) {
        tool->PrintError(LngTranslate(outputError));
        linked = false;
    }
    if (input && input->GetPeerCount() == 0) {
        tool->PrintError(LngTranslate(inputError));
        linked = false;
    }
    if (!linked)
        if (ConfigInterface* config = tool->GetConfig())
            config->SetLastErrorTime(platform::GetTickCount());
    return linked;
}

bool CheckToolFile(ObjectClass* tool, const char* path, const char* noFileError, const char* notFoundError, bool* shown)
{
    // Opening the file is the whole test; the stream is closed at once and the caller has to open
    // it again to read.
    if (*path) {
        if (std::FILE* f = platform::OpenRegularStream(path, "rb")) {
            std::fclose(f);
            return true;
        }
    }
    if (!*shown)
        tool->PrintError(*path ? FormatTranslated(notFoundError, path).c_str() : LngTranslate(noFileError));
    *shown = true;
    return false;
}

bool ReadToolFile(const char* path, size_t limit, std::vector<uint8_t>& data)
{
    data.clear();
    std::FILE* f = path && *path ? platform::OpenRegularStream(path, "rb") : nullptr;
    if (!f)
        return false;
    uint8_t chunk[65536];
    while (data.size() < limit) {
        // The last read is cut to the room left, so data never grows beyond limit.
        size_t n = std::fread(chunk, 1, std::min(sizeof chunk, limit - data.size()), f);
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return true;
}

std::vector<uint8_t> ReadBootFile(const char* path, int bytesToSend)
{
    constexpr size_t kFileLimit = 131072;
    std::vector<uint8_t> data;
    // One byte beyond the limit is requested so that a longer file can be told from one of exactly
    // 131072 bytes, which is kept whole. A file that cannot be opened gives an empty result.
    ReadToolFile(path, kFileLimit + 1, data);
    size_t length = data.size();
    if (bytesToSend != 0)
        length = std::min(length, size_t(bytesToSend));
    if (length > kFileLimit)
        length = kFileLimit - 2;
    data.resize(length);
    return data;
}
