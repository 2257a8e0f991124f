#include "modules/dsk_module/media_units.h"

#include "sorvex/config_interface.h"
#include "sorvex/lng.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

std::string UnitKey(const char* deviceName, int unit)
{
    return std::string(deviceName) + std::to_string(unit);
}

ImagePath ResolveUnitPath(ObjectClass* owner, const char* path)
{
    ConfigInterface* config = owner->GetConfig();
    const char* folder = config ? config->GetMainConfigFolder() : "";
    return ResolveImagePath(folder ? folder : "", path ? path : "");
}

std::string PrintedImagePath(ObjectClass* owner, const ImagePath& where)
{
    ConfigInterface* config = owner->GetConfig();
    if (!config)
        return where.full;
    const char* folder = config->GetMainConfigFolder();
    const char* rest = folder ? folder : "";
    config->StripProgramFolder(&rest);
    bool inStartFolder = folder && *folder && rest && *rest == '\0';
    return inStartFolder ? where.shown : where.full;
}

void AttachConfiguredImages(ObjectClass* owner, const char* deviceName, int unitCount,
                            const std::function<bool(int unit, const char* path)>& attach)
{
    ConfigInterface* config = owner->GetConfig();
    if (!config)
        return;
    bool any = false;
    for (int u = 0; u < unitCount; ++u) {
        char path[4096] = {};
        config->LoadPathParameter(owner, UnitKey(deviceName, u).c_str(), path, "");
        if (!path[0])
            continue;
        if (!any)
            owner->Print("\n");
        any = true;
        attach(u, path);
    }
    if (any)
        owner->Print("\n");
}

void RememberUnitImage(ObjectClass* owner, const char* deviceName, int unit, const ImagePath& where)
{
    if (ConfigInterface* config = owner->GetConfig())
        config->SavePathParameter(owner, UnitKey(deviceName, unit).c_str(), where.full.c_str());
}

void ForgetUnitImage(ObjectClass* owner, const char* deviceName, int unit)
{
    if (ConfigInterface* config = owner->GetConfig())
        config->SaveStringParameter(owner, UnitKey(deviceName, unit).c_str(), "");
}
