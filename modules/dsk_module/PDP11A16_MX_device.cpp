#include "modules/dsk_module/PDP11A16_MX_device.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "modules/dsk_module/unit_write_back.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <new>

namespace {
constexpr const char* kDeviceName = "MX";
}

PDP11A16_MX_deviceClass::PDP11A16_MX_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "MX", objectName, DSK_module_Records().FindType("MX"), false),
      AbstractDeviceClass("PDP11A16"), StorageMediaUserInterface(this, kDeviceName, kMxDriveCount, "DSK;TRK|DSK|TRK"),
      StorageDriveInterface(this)
{
    BindObject(this);
    for (int u = 0; u < kMxDriveCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, kMxDriveCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

PDP11A16_MX_deviceClass::~PDP11A16_MX_deviceClass()
{
    for (int u = 0; u < kMxDriveCount; ++u) {
        FlushDrive(u);
        MxController::DetachImage(u);
    }
}

void PDP11A16_MX_deviceClass::FlushDrive(int unit)
{
    FlushUnitChanges(this, unit, "%s: MX%i changes could not be written to [%s] !!!\n");
}

bool PDP11A16_MX_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kMxDriveCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    // The medium being replaced keeps what the program wrote on it.
    FlushDrive(unit);
    const char* refusal = nullptr;
    switch (MxController::AttachImage(unit, where.full, createAndRemember)) {
        case MxAttachResult::NotFound:
            PrintWarning(
                MissingImageMessage(this, IsTrkImagePath(where.full) ? "TRK" : "DSK", path, where.full).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case MxAttachResult::WrongSize:
            refusal = "%s: Wrong  size of  [%s] - has to be 450'560 or 225'280 bytes !!!\n";
            break;
        case MxAttachResult::WrongHeader: refusal = "%s: Wrong header in [%s] - must be: TYPE[TRK:FD5] !!!\n"; break;
        case MxAttachResult::Attached: break;
    }
    if (refusal) {
        PrintWarning(FormatTranslated(refusal, GetName(), path).c_str());
        SetMediaRecord(unit, "", -1);
        return false;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: MX%i attached to [%s] \n", GetName(), unit, PrintedImagePath(this, where).c_str())
              .c_str());
    ReportAttachedImage(this, kDeviceName, unit, where, Drive(unit).image);
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void PDP11A16_MX_deviceClass::DetachImage(int unit)
{
    if (unit < 0 || unit >= kMxDriveCount)
        return;
    FlushDrive(unit);
    MxController::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

bool PDP11A16_MX_deviceClass::IsMotorOn(int unit)
{
    return unit >= 0 && unit < kMxDriveCount && IsSpindleOn();
}

bool PDP11A16_MX_deviceClass::IsUnitActive(int unit)
{
    return unit >= 0 && unit < kMxDriveCount && IsActive(unit);
}

bool PDP11A16_MX_deviceClass::IsWriteProtected(int unit)
{
    return unit >= 0 && unit < kMxDriveCount && Drive(unit).writeProtected;
}

int PDP11A16_MX_deviceClass::GetHeadPosition(int unit)
{
    return unit >= 0 && unit < kMxDriveCount ? Drive(unit).head.load() : 0;
}

void PDP11A16_MX_deviceClass::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < kMxDriveCount; ++u)
        if (IsWriteBackDue(u, now))
            FlushDrive(u);
}

void PDP11A16_MX_deviceClass::PrepareDevice()
{
    PrintInfoRow(LngTranslate("MX Disk"));
    PowerUp();
}

void PDP11A16_MX_deviceClass::ScheduleMxEvent(MxEvent event, uint32_t delayNs, bool periodic)
{
    events_.Schedule(event, delayNs, periodic);
}

void PDP11A16_MX_deviceClass::CancelMxEvent(MxEvent event)
{
    events_.Cancel(event);
}

ObjectClass* CreateMxDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_MX_deviceClass(parent, objectName);
}
