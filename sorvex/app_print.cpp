/*
 * Passes texts to the current configuration, or gathers them in one shared buffer while there is
 * none.
 */
#include "sorvex/app_print.h"

#include <string>

#include "sorvex/config_interface.h"

namespace {

constexpr size_t kStartUpBufferSize = 65536;

struct AppPrintState {
    ConfigInterface* config = nullptr;
    std::string startUp;
};

AppPrintState& State()
{
    static AppPrintState state;
    return state;
}

}  // namespace

void AppPrint(const char* text)
{
    AppPrintState& s = State();
    if (!s.config) {
        if (s.startUp.size() < kStartUpBufferSize)
            s.startUp += text;
        return;
    }
    if (!s.startUp.empty()) {
        std::string kept;
        // Emptying the buffer before printing means that a Print which comes back into AppPrint
        // cannot show the kept texts twice.
        kept.swap(s.startUp);
        s.config->Print(kept.c_str());
    }
    s.config->Print(text);
}

void SetAppPrintConfig(ConfigInterface* config)
{
    State().config = config;
}
