#include "modules/dsk_module/PDP11A16_DY_device.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <new>

namespace {
constexpr const char* kDeviceName = "DY";
}

PDP11A16_DY_deviceClass::PDP11A16_DY_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DY", objectName, DSK_module_Records().FindType("DY"), false),
      AbstractDeviceClass("PDP11A16"), StorageMediaUserInterface(this, kDeviceName, kDyUnitCount, "DSK"),
      StorageDriveInterface(this)
{
    BindObject(this);
    for (int u = 0; u < kDyUnitCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, kDyUnitCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

PDP11A16_DY_deviceClass::~PDP11A16_DY_deviceClass()
{
    for (int u = 0; u < kDyUnitCount; ++u)
        DyController::DetachImage(u);
}

bool PDP11A16_DY_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kDyUnitCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    DyImageGeometry geometry;
    switch (DyController::AttachImage(unit, where.full, createAndRemember, geometry)) {
        case AttachResult::NotFound:
            PrintWarning(FormatTranslated("%s: DSK image file  [%s] not found !!!\n", GetName(), path).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::WrongSize:
            PrintWarning(
                FormatTranslated("%s: Wrong  size of  [%s] - has to be 512'512 bytes or less !!!\n", GetName(), path)
                    .c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::Attached: break;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: DY%i attached to [%s] %s\n", GetName(), unit, PrintedImagePath(this, where).c_str(),
                           geometry.modeText)
              .c_str());
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void PDP11A16_DY_deviceClass::DetachImage(int unit)
{
    if (unit < 0 || unit >= kDyUnitCount)
        return;
    DyController::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

bool PDP11A16_DY_deviceClass::IsMotorOn(int unit)
{
    return unit >= 0 && unit < kDyUnitCount && DyController::IsMotorOn();
}

bool PDP11A16_DY_deviceClass::IsUnitActive(int unit)
{
    return unit >= 0 && unit < kDyUnitCount && IsActive(unit);
}

bool PDP11A16_DY_deviceClass::IsWriteProtected(int unit)
{
    return unit >= 0 && unit < kDyUnitCount && Unit(unit).writeProtected;
}

int PDP11A16_DY_deviceClass::GetHeadPosition(int unit)
{
    return unit >= 0 && unit < kDyUnitCount ? Unit(unit).head.load() : 0;
}

void PDP11A16_DY_deviceClass::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < kDyUnitCount; ++u)
        Unit(u).image.ReleaseIfIdle(now);
}

void PDP11A16_DY_deviceClass::PrepareDevice()
{
    PrintInfoRow(LngTranslate("DY Disk"));
}

VoidCallback PDP11A16_DY_deviceClass::EventCallback(DyEvent event)
{
    using C = PDP11A16_DY_deviceClass;
    switch (event) {
        case DyEvent::Complete: return MakeCallback<&C::RunEvent<DyEvent::Complete>>(this);
        case DyEvent::Fail: return MakeCallback<&C::RunEvent<DyEvent::Fail>>(this);
        case DyEvent::ReadStatusDone: return MakeCallback<&C::RunEvent<DyEvent::ReadStatusDone>>(this);
        case DyEvent::ReadErrorCode: return MakeCallback<&C::RunEvent<DyEvent::ReadErrorCode>>(this);
        case DyEvent::ActivityOff: return MakeCallback<&C::RunEvent<DyEvent::ActivityOff>>(this);
        case DyEvent::MotorOff: break;
    }
    return MakeCallback<&C::RunEvent<DyEvent::MotorOff>>(this);
}

void PDP11A16_DY_deviceClass::ScheduleDyEvent(DyEvent event, uint32_t delayNs)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->ScheduleEvent(this, EventCallback(event), delayNs, false);
}

void PDP11A16_DY_deviceClass::CancelDyEvent(DyEvent event)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->CancelEvent(EventCallback(event));
}

ObjectClass* CreateDyDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_DY_deviceClass(parent, objectName);
}
