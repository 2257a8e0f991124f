#include "modules/dsk_module/VP1_128.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "modules/dsk_module/unit_write_back.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <new>

namespace {
constexpr const char* kDeviceName = "MY";
}

VP1_128_Class::VP1_128_Class(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "VP1-128", objectName, DSK_module_Records().FindType("VP1-128"), false),
      AbstractDeviceClass("PDP11A16"), StorageMediaUserInterface(this, kDeviceName, kVp1DriveCount, "DSK;TRK|DSK|TRK"),
      StorageDriveInterface(this)
{
    BindObject(this);
    for (int u = 0; u < kVp1DriveCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, kVp1DriveCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

VP1_128_Class::~VP1_128_Class()
{
    for (int u = 0; u < kVp1DriveCount; ++u) {
        FlushDrive(u);
        Vp1Controller::DetachImage(u);
    }
}

void VP1_128_Class::FlushDrive(int unit)
{
    FlushUnitChanges(this, unit, "%s: MY%i changes could not be written to [%s] !!!\n");
}

bool VP1_128_Class::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit < 0 || unit >= kVp1DriveCount)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    // The medium being replaced keeps what the program wrote on it.
    FlushDrive(unit);
    const char* refusal = nullptr;
    switch (Vp1Controller::AttachImage(unit, where.full, createAndRemember)) {
        case Vp1AttachResult::NotFound:
            PrintWarning(
                MissingImageMessage(this, IsTrkImagePath(where.full) ? "TRK" : "DSK", path, where.full).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case Vp1AttachResult::WrongSize: refusal = "%s: Wrong  size of  [%s] - has to be 819'200 bytes !!!\n"; break;
        case Vp1AttachResult::WrongHeader: refusal = "%s: Wrong header in [%s] - must be: TYPE[TRK:FD5] !!!\n"; break;
        case Vp1AttachResult::Attached: break;
    }
    if (refusal) {
        PrintWarning(FormatTranslated(refusal, GetName(), path).c_str());
        SetMediaRecord(unit, "", -1);
        return false;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: MY%i attached to [%s] \n", GetName(), unit, PrintedImagePath(this, where).c_str())
              .c_str());
    ReportAttachedImage(this, kDeviceName, unit, where, Drive(unit).image);
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void VP1_128_Class::DetachImage(int unit)
{
    if (unit < 0 || unit >= kVp1DriveCount)
        return;
    FlushDrive(unit);
    Vp1Controller::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

bool VP1_128_Class::IsMotorOn(int unit)
{
    return unit >= 0 && unit < kVp1DriveCount && Vp1Controller::IsMotorOn();
}

bool VP1_128_Class::IsUnitActive(int unit)
{
    return unit >= 0 && unit < kVp1DriveCount && IsSelected(unit);
}

bool VP1_128_Class::IsWriteProtected(int unit)
{
    return unit >= 0 && unit < kVp1DriveCount && Drive(unit).writeProtected;
}

int VP1_128_Class::GetHeadPosition(int unit)
{
    return unit >= 0 && unit < kVp1DriveCount ? Drive(unit).head.load() : 0;
}

void VP1_128_Class::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < kVp1DriveCount; ++u)
        if (IsWriteBackDue(u, now))
            FlushDrive(u);
}

void VP1_128_Class::PrepareDevice()
{
    PrintInfoRow(LngTranslate("VP1-128"));
    PowerUp();
}

VoidCallback VP1_128_Class::EventCallback(Vp1Event event)
{
    using C = VP1_128_Class;
    switch (event) {
        case Vp1Event::MotorUp: return MakeCallback<&C::RunEvent<Vp1Event::MotorUp>>(this);
        case Vp1Event::Ready: return MakeCallback<&C::RunEvent<Vp1Event::Ready>>(this);
        case Vp1Event::StepDone: return MakeCallback<&C::RunEvent<Vp1Event::StepDone>>(this);
        case Vp1Event::Settle: return MakeCallback<&C::RunEvent<Vp1Event::Settle>>(this);
        case Vp1Event::Index: return MakeCallback<&C::RunEvent<Vp1Event::Index>>(this);
        case Vp1Event::IndexOff: return MakeCallback<&C::RunEvent<Vp1Event::IndexOff>>(this);
        case Vp1Event::ByteTime: break;
    }
    return MakeCallback<&C::RunEvent<Vp1Event::ByteTime>>(this);
}

void VP1_128_Class::ScheduleVp1Event(Vp1Event event, uint32_t delayNs, bool periodic)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->ScheduleEvent(this, EventCallback(event), delayNs, periodic);
}

void VP1_128_Class::CancelVp1Event(Vp1Event event)
{
    if (AbstractBusInterface* bus = GetAbstractBus())
        bus->CancelEvent(EventCallback(event));
}

uint64_t VP1_128_Class::Now()
{
    AbstractBusInterface* bus = GetAbstractBus();
    return bus ? bus->GetCPUTime() : 0;
}

ObjectClass* CreateVP1_128(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) VP1_128_Class(parent, objectName);
}
