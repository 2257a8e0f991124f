/*
 * Connects a device's image units with its configuration and with the messages the user sees. No
 * state is kept here: the configuration, the device name and the printing all come from the owner
 * passed in. The text built from device name and unit number is both the configuration key and the
 * unit's name in messages, so a path saved by RememberUnitImage is found again by
 * AttachConfiguredImages. ReportAttachedImage belongs after an attach, since it takes the unit's
 * file claim and installs its fault report.
 */
#include "modules/dsk_module/media_units.h"

#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <vector>

std::string UnitKey(const char* deviceName, int unit)
{
    return std::string(deviceName) + std::to_string(unit);
}

ImagePath ResolveUnitPath(ObjectClass* owner, const char* path)
{
    ConfigInterface* config = owner->GetConfig();
    const char* folder = config ? config->GetMainConfigFolder() : "";
    // A null folder or path is replaced by an empty text, because a std::string cannot be built
    // from a null pointer.
    return ResolveImagePath(folder ? folder : "", path ? path : "");
}

std::string PrintedImagePath(ObjectClass* owner, const ImagePath& where)
{
    ConfigInterface* config = owner->GetConfig();
    if (!config)
        return where.full;
    const char* folder = config->GetMainConfigFolder();
    const char* rest = folder ? folder : "";
    // StripProgramFolder moves rest along the folder text. Only when nothing is left of a
    // non-empty folder does the short form apply; without a configuration the full path was
    // already returned above.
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
        // The result of attach is ignored, so a unit whose image fails does not keep the later
        // units from being tried.
        attach(u, path);
    }
    if (any)
        owner->Print("\n");
}

std::string MissingImageMessage(ObjectClass* owner, const char* kind, const char* path, const std::string& fullPath)
{
    struct stat link, st;
    // lstat looks at the link itself, so a link whose target is gone passes this test and is told
    // apart by the stat below.
    if (lstat(fullPath.c_str(), &link) != 0)
        return FormatTranslated(std::strcmp(kind, "TRK") == 0 ? "%s: TRK image file  [%s] not found !!!\n"
                                                              : "%s: DSK image file  [%s] not found !!!\n",
                                owner->GetName(), path);
    // This general text remains for a regular file that exists but could not be opened, for
    // example for lack of read permission.
    const char* format = "%s: %s image file  [%s] cannot be opened !!!\n";
    if (stat(fullPath.c_str(), &st) != 0)
        format = "%s: %s image file  [%s] is a symbolic link to nothing !!!\n";
    else if (S_ISDIR(st.st_mode))
        format = "%s: %s image file  [%s] is a folder !!!\n";
    else if (S_ISFIFO(st.st_mode))
        format = "%s: %s image file  [%s] is a FIFO !!!\n";
    else if (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))
        format = "%s: %s image file  [%s] is a device !!!\n";
    else if (!S_ISREG(st.st_mode))
        format = "%s: %s image file  [%s] is no regular file !!!\n";
    return FormatTranslated(format, owner->GetName(), kind, path);
}

void ReportAttachedImage(ObjectClass* owner, const char* deviceName, int unit, const ImagePath& where, ImageUnit& image)
{
    const std::string unitName = UnitKey(deviceName, unit);
    const std::string shown = PrintedImagePath(owner, where);
    if (IsImageFileWriteProtected(where.full))
        owner->Print(FormatTranslated("%s: %s attached read-only: writes to [%s] are not stored\n", owner->GetName(),
                                      unitName.c_str(), shown.c_str())
                         .c_str());
    std::string holder = FormatText("%s of %s", unitName.c_str(), owner->GetName());
    // Take hands back the text of an earlier holder, empty when there is none. A second holder
    // only causes a warning; the image stays attached.
    std::string before = image.Claim().Take(where.full, holder);
    if (!before.empty())
        owner->PrintWarning(FormatTranslated("%s: %s: image file [%s] is already in use by %s !!!\n", owner->GetName(),
                                             unitName.c_str(), shown.c_str(), before.c_str())
                                .c_str());
    // The report runs long after this call, so it holds its own copies of both texts. The owner is
    // held as a plain pointer and must outlive the report.
    image.SetFaultReport([owner, unitName, shown](ImageFault fault) {
        const char* format = "%s: %s is read-only: a write to [%s] was not stored !!!\n";
        if (fault == ImageFault::Removed)
            format = "%s: %s: [%s] was removed or replaced - writes are not stored !!!\n";
        else if (fault == ImageFault::SizeChanged)
            format = "%s: %s: [%s] changed its size under the program - writes are not stored !!!\n";
        owner->PrintWarning(FormatTranslated(format, owner->GetName(), unitName.c_str(), shown.c_str()).c_str());
    });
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
