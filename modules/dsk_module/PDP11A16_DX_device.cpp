#include "modules/dsk_module/PDP11A16_DX_device.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <new>

namespace {
constexpr const char* kDeviceName = "DX";
}

PDP11A16_DX_deviceClass::PDP11A16_DX_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DX", objectName, DSK_module_Records().FindType("DX"), false),
      AbstractDeviceClass("PDP11A16"), StorageMediaUserInterface(this, kDeviceName, kDxUnitCount, "DSK"),
      StorageDriveInterface(this)
{
    BindObject(this);
    for (int u = 0; u < kDxUnitCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, kDxUnitCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

PDP11A16_DX_deviceClass::~PDP11A16_DX_deviceClass()
{
    for (int u = 0; u < kDxUnitCount; ++u)
        DxController::DetachImage(u);
}

bool PDP11A16_DX_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kDxUnitCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    DxImageGeometry geometry;
    switch (DxController::AttachImage(unit, where.full, createAndRemember, geometry)) {
        case AttachResult::NotFound:
            PrintWarning(FormatTranslated("%s: DSK image file  [%s] not found !!!\n", GetName(), path).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::WrongSize:
            PrintWarning(
                FormatTranslated("%s: Wrong  size of  [%s] - has to be 256'256 bytes or less !!!\n", GetName(), path)
                    .c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::Attached: break;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: DX%i attached to [%s] %s\n", GetName(), unit, PrintedImagePath(this, where).c_str(),
                           geometry.modeText)
              .c_str());
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void PDP11A16_DX_deviceClass::DetachImage(int unit)
{
    if (unit < 0 || unit >= kDxUnitCount)
        return;
    DxController::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

bool PDP11A16_DX_deviceClass::IsMotorOn(int unit)
{
    return unit >= 0 && unit < kDxUnitCount && DxController::IsMotorOn();
}

bool PDP11A16_DX_deviceClass::IsUnitActive(int unit)
{
    return unit >= 0 && unit < kDxUnitCount && IsActive(unit);
}

bool PDP11A16_DX_deviceClass::IsWriteProtected(int unit)
{
    return unit >= 0 && unit < kDxUnitCount && Unit(unit).writeProtected;
}

int PDP11A16_DX_deviceClass::GetHeadPosition(int unit)
{
    return unit >= 0 && unit < kDxUnitCount ? Unit(unit).head.load() : 0;
}

void PDP11A16_DX_deviceClass::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < kDxUnitCount; ++u)
        Unit(u).image.ReleaseIfIdle(now);
}

void PDP11A16_DX_deviceClass::PrepareDevice()
{
    PrintInfoRow(LngTranslate("DX Disk"));
}

VoidCallback PDP11A16_DX_deviceClass::EventCallback(DxEvent event)
{
    using C = PDP11A16_DX_deviceClass;
    switch (event) {
        case DxEvent::Complete: return MakeCallback<&C::RunEvent<DxEvent::Complete>>(this);
        case DxEvent::Fail: return MakeCallback<&C::RunEvent<DxEvent::Fail>>(this);
        case DxEvent::ReadStatusDone: return MakeCallback<&C::RunEvent<DxEvent::ReadStatusDone>>(this);
        case DxEvent::TransferReady: return MakeCallback<&C::RunEvent<DxEvent::TransferReady>>(this);
        case DxEvent::ActivityOff: return MakeCallback<&C::RunEvent<DxEvent::ActivityOff>>(this);
        case DxEvent::MotorOff: break;
    }
    return MakeCallback<&C::RunEvent<DxEvent::MotorOff>>(this);
}

void PDP11A16_DX_deviceClass::ScheduleDxEvent(DxEvent event, uint32_t delayNs)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->ScheduleEvent(this, EventCallback(event), delayNs, false);
}

void PDP11A16_DX_deviceClass::CancelDxEvent(DxEvent event)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->CancelEvent(EventCallback(event));
}

ObjectClass* CreateDxDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_DX_deviceClass(parent, objectName);
}
