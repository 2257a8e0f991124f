// The host's print function for texts that have no configuration at hand. Until the host has
// accepted its configuration the texts are kept (up to 64 KB); the first print afterwards shows
// them in order before its own text. User-interface thread only.
#pragma once

class ConfigInterface;

void AppPrint(const char* text);
// The configuration that AppPrint prints on (none: keep the texts again).
void SetAppPrintConfig(ConfigInterface* config);
