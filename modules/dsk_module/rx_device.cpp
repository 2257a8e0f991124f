/*
 * Joins a floppy controller to the object and storage interfaces of the program. Attaching
 * resolves the path, lets the controller open the image, then updates the media record, the
 * messages and, on request, the configuration. The lamp, protection and head queries check the
 * unit number and answer from the controller's state. Controller events are passed on to the
 * device's event queue.
 */
#include "modules/dsk_module/rx_device.h"

#include "modules/dsk_module/dx_controller.h"
#include "modules/dsk_module/dy_controller.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

// ObjectClass and AbstractDeviceClass are virtual bases, so their initialisers here are ignored
// when a further derived object is built; that object initialises them itself.
template <class Controller>
RxFloppyDevice<Controller>::RxFloppyDevice(const RxDeviceTexts& texts)
    : ObjectClass(FallbackTag{}, "RxFloppyDevice"), AbstractDeviceClass("PDP11A16"),
      StorageMediaUserInterface(this, texts.deviceName, Controller::kUnitCount, "DSK"), StorageDriveInterface(this),
      texts_(texts)
{
    this->BindObject(this);
    for (int u = 0; u < Controller::kUnitCount; ++u)
        SetMediaRecord(u, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, texts_.deviceName, Controller::kUnitCount,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

template <class Controller>
RxFloppyDevice<Controller>::~RxFloppyDevice()
{
    for (int u = 0; u < Controller::kUnitCount; ++u)
        Controller::DetachImage(u);
}

template <class Controller>
bool RxFloppyDevice<Controller>::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || !HasUnit(unit))
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    typename Controller::Geometry geometry;
    // Both failures clear the media record, so an image attached to the unit before is no longer
    // shown either.
    switch (Controller::AttachImage(unit, where.full, createAndRemember, geometry)) {
        case RxAttachResult::NotFound:
            PrintWarning(MissingImageMessage(this, "DSK", path, where.full).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case RxAttachResult::WrongSize:
            PrintWarning(FormatTranslated(texts_.wrongSize, GetName(), path).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case RxAttachResult::Attached: break;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated(texts_.attached, GetName(), unit, PrintedImagePath(this, where).c_str(), geometry.modeText)
              .c_str());
    ReportAttachedImage(this, texts_.deviceName, unit, where, this->Unit(unit).image);
    if (createAndRemember)
        RememberUnitImage(this, texts_.deviceName, unit, where);
    return true;
}

template <class Controller>
void RxFloppyDevice<Controller>::DetachImage(int unit)
{
    if (!HasUnit(unit))
        return;
    // The qualification is needed: a plain DetachImage would call this method again without end.
    Controller::DetachImage(unit);
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, texts_.deviceName, unit);
}

template <class Controller>
bool RxFloppyDevice<Controller>::IsMotorOn(int unit)
{
    // The two units share one motor lamp, so the unit number is only checked for range.
    return HasUnit(unit) && Controller::IsMotorOn();
}

template <class Controller>
bool RxFloppyDevice<Controller>::IsUnitActive(int unit)
{
    // The controller is a dependent base, so its members are found only through this-> or a
    // qualified name.
    return HasUnit(unit) && this->IsActive(unit);
}

template <class Controller>
bool RxFloppyDevice<Controller>::IsWriteProtected(int unit)
{
    return HasUnit(unit) && this->Unit(unit).writeProtected;
}

template <class Controller>
int RxFloppyDevice<Controller>::GetHeadPosition(int unit)
{
    return HasUnit(unit) ? this->Unit(unit).head.load() : 0;
}

template <class Controller>
void RxFloppyDevice<Controller>::OnTick()
{
    uint32_t now = platform::GetTickCount();
    for (int u = 0; u < Controller::kUnitCount; ++u)
        this->Unit(u).image.ReleaseIfIdle(now);
}

template <class Controller>
void RxFloppyDevice<Controller>::PrepareDevice()
{
    this->PrintInfoRow(LngTranslate(texts_.typeLabel));
}

template <class Controller>
void RxFloppyDevice<Controller>::ScheduleRxEvent(typename Controller::Event event, uint32_t delayNs)
{
    events_.Schedule(event, delayNs, false);
}

template <class Controller>
void RxFloppyDevice<Controller>::CancelRxEvent(typename Controller::Event event)
{
    events_.Cancel(event);
}

template class RxFloppyDevice<DyController>;
template class RxFloppyDevice<DxController>;
