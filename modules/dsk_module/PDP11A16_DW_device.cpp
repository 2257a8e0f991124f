#include "modules/dsk_module/PDP11A16_DW_device.h"

#include "modules/dsk_module/dsk_module.h"
#include "modules/dsk_module/media_units.h"
#include "platform/os/time.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <cctype>
#include <new>
#include <string>

namespace {

constexpr const char* kDeviceName = "DW";

// Images named *.DSK number their sectors from 1.
bool NumbersSectorsFromOne(const std::string& path)
{
    size_t dot = path.rfind('.');
    return dot != std::string::npos && SameTextIgnoringCase(path.substr(dot + 1), "DSK");
}

}  // namespace

PDP11A16_DW_deviceClass::PDP11A16_DW_deviceClass(ConfigInterface* config, const char* objectName)
    : ObjectClass(config, "device", "DW", objectName, DSK_module_Records().FindType("DW"), false),
      AbstractDeviceClass("PDP11A16"), Abstract_DSK_DeviceClass(kDeviceName, 1), StorageDriveInterface(this)
{
    BindObject(this);
    SetMediaRecord(0, "", -1);
    if (GetInitState() > 0)
        AttachConfiguredImages(this, kDeviceName, 1,
                               [this](int unit, const char* path) { return AttachImage(unit, path, false); });
}

PDP11A16_DW_deviceClass::~PDP11A16_DW_deviceClass()
{
    Image().Close();
}

bool PDP11A16_DW_deviceClass::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || unit != 0)
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    SetMediaState(unit, 0);
    // The busy change swaps bus table entries under the running processor.
    StopSliceAndWait(GetAbstractBus());
    switch (DwController::AttachImage(where.full, createAndRemember, NumbersSectorsFromOne(path))) {
        case AttachResult::NotFound:
            PrintWarning(MissingImageMessage(this, "DSK", path, where.full).c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::WrongSize:
            PrintWarning(FormatTranslated("%s: Wrong  size of  [%s] - has to be 5'013'504, 10'027'008 or 20'152'320 "
                                          "bytes !!!\n",
                                          GetName(), path)
                             .c_str());
            SetMediaRecord(unit, "", -1);
            return false;
        case AttachResult::Attached: break;
    }
    SetMediaRecord(unit, where.shown.c_str(), 100);
    Print(FormatTranslated("%s: DW%i attached to [%s] \n", GetName(), unit, PrintedImagePath(this, where).c_str())
              .c_str());
    ReportAttachedImage(this, kDeviceName, unit, where, Image());
    if (createAndRemember)
        RememberUnitImage(this, kDeviceName, unit, where);
    return true;
}

void PDP11A16_DW_deviceClass::DetachImage(int unit)
{
    if (unit != 0)
        return;
    StopSliceAndWait(GetAbstractBus());
    DwController::DetachImage();
    SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, kDeviceName, unit);
}

int PDP11A16_DW_deviceClass::ReadBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    return DwController::ReadBlocks(unit, block, bytes, buffer);
}

int PDP11A16_DW_deviceClass::WriteBlocks(int unit, uint32_t block, int bytes, void* buffer)
{
    return DwController::WriteBlocks(unit, block, bytes, buffer);
}

bool PDP11A16_DW_deviceClass::IsMotorOn(int unit)
{
    return unit == 0 && HasMedium() && (Power.GetState() & 1);
}

bool PDP11A16_DW_deviceClass::IsUnitActive(int unit)
{
    return unit == 0 && HasMedium() && IsActive();
}

bool PDP11A16_DW_deviceClass::IsWriteProtected(int unit)
{
    return unit == 0 && HasMedium() && DwController::IsWriteProtected();
}

int PDP11A16_DW_deviceClass::GetHeadPosition(int unit)
{
    return unit == 0 && HasMedium() ? HeadPosition() : 0;
}

void PDP11A16_DW_deviceClass::OnTick()
{
    Image().ReleaseIfIdle(platform::GetTickCount());
}

void PDP11A16_DW_deviceClass::PrepareDevice()
{
    PrintInfoRow(LngTranslate("DW Disk"));
    Prepare();
}

void PDP11A16_DW_deviceClass::ScheduleDwEvent(DwEvent event, uint32_t delayNs)
{
    events_.Schedule(event, delayNs, false);
}

void PDP11A16_DW_deviceClass::CancelDwEvent(DwEvent event)
{
    events_.Cancel(event);
}

ObjectClass* CreateDwDevice(ConfigInterface* parent, const char* objectName)
{
    return new (std::nothrow) PDP11A16_DW_deviceClass(parent, objectName);
}
