#include "modules/dsk_module/PDP11A16_HD_device.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <new>

namespace {
constexpr const char* kDeviceName = "HD";
}

PDP11A16_HD_deviceClass::PDP11A16_HD_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "HD", objectName, DSK_module_Records().FindType("HD"), false),
      AbstractDeviceClass("PDP11A16"), Abstract_DSK_DeviceClass(kDeviceName, kHdUnitCount)
{
    BindObject(this);
    for (int u = 0; u < kHdUnitCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, kHdUnitCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

PDP11A16_HD_deviceClass::~PDP11A16_HD_deviceClass()
{
    for (int u = 0; u < kHdUnitCount; ++u)
        HdController::DetachImage(u);
}

bool PDP11A16_HD_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kHdUnitCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    if (!HdController::AttachImage(unit, where.full, createAndRemember)) {
        PrintWarning(MissingImageMessage(this, "DSK", path, where.full).c_str());
        SetMediaRecord(unit, "", -1);
        return false;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: HD%i attached to [%s] \n", GetName(), unit, PrintedImagePath(this, where).c_str())
              .c_str());
    ReportAttachedImage(this, kDeviceName, unit, where, Unit(unit).image);
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void PDP11A16_HD_deviceClass::DetachImage(int unit)
{
    if (unit < 0 || unit >= kHdUnitCount)
        return;
    HdController::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

int PDP11A16_HD_deviceClass::ReadBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    return HdController::ReadBlocks(unit, block, bytes, buffer);
}

int PDP11A16_HD_deviceClass::WriteBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    return HdController::WriteBlocks(unit, block, bytes, buffer);
}

void PDP11A16_HD_deviceClass::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < kHdUnitCount; ++u)
        Unit(u).image.ReleaseIfIdle(now);
}

void PDP11A16_HD_deviceClass::PrepareDevice()
{
    PrintInfoRow(LngTranslate("HD Disk"));
}

ObjectClass* CreateHdDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_HD_deviceClass(parent, objectName);
}
