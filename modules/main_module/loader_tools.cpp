#include "modules/main_module/loader_tools.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/sockets.h"

bool CheckToolLinks(ObjectClass* tool, SocketClass* output, SocketClass* input, const char* outputError,
                    const char* inputError)
{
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

bool ReadToolFile(const char* path, size_t limit, std::vector<uint8_t>& data)
{
    data.clear();
    std::FILE* f = path && *path ? std::fopen(path, "rb") : nullptr;
    if (!f)
        return false;
    uint8_t chunk[65536];
    while (data.size() < limit) {
        size_t n = std::fread(chunk, 1, std::min(sizeof chunk, limit - data.size()), f);
        if (n == 0)
            break;
        data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(f);
    return true;
}

std::string ToolMessage(const char* format, ...)
{
    const char* translated = LngTranslate(format);
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    int n = std::vsnprintf(nullptr, 0, translated, copy);
    va_end(copy);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0)
        std::vsnprintf(text.data(), text.size() + 1, translated, args);
    va_end(args);
    return text;
}
