// The object around a disk controller on the PDP-11 bus, the same for every disk device: the
// media records and unit keys of its units, attach and detach with their messages, on every
// tick the write-back of changes kept in memory or the release of idle write handles, the
// device-table row, and at destruction the write-back and close of every image. The object
// names the interfaces it offers over its controller (MediaUnits or LentBlocks, and
// DriveLamps over those); TimedDiskDevice also runs the controller's events in emulated time.
//
// The controller gives kUnitCount, AttachImage(unit, fullPath, create) -> ImageAttachResult,
// DetachImage(unit) and Image(unit); where it has them, PowerUp() at emulation start,
// ImageModeText(unit) for the attach message, and WriteBack(unit) with IsWriteBackDue(unit, now)
// for the changes it keeps in memory.
#pragma once

#include "modules/dsk_module/device_events.h"
#include "modules/dsk_module/drive_indicators.h"
#include "modules/dsk_module/media_units.h"
#include "modules/dsk_module/trk_image.h"
#include "modules/dsk_module/unit_write_back.h"
#include "platform/os/time.h"
#include "sorvex/abstract_model_storage.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

#include <cstring>
#include <string>

// The texts that tell the devices apart; the formats pass through the language table.
struct DiskDeviceTexts {
    const char* deviceName;  // the prefix of the unit keys
    const char* fileTypes;   // groups separated by '|', the types of a group by ';'
    const char* typeLabel;   // the device-table row
    const char* attached;    // object name, unit, path (then the mode text, where the controller has one)
    const char* wrongSize;   // object name, path as passed (none where the controller takes any size)
    // Object name, unit, file: a write-back of the changes kept in memory failed.
    const char* writeBackFailed = nullptr;
};

// A controller that keeps the program's changes in memory until it writes them back to the image.
template <class Controller>
concept KeepsChangesInMemory = requires(Controller& c, int unit, uint32_t now)
{
    c.WriteBack(unit);
    c.IsWriteBackDue(unit, now);
};

// The units' media as the user attaches and detaches them, over the controller.
template <class Controller>
class MediaUnits : public StorageMediaUserInterface, public Controller {
public:
    using DiskController = Controller;

protected:
    MediaUnits(ObjectClass* owner, const DiskDeviceTexts& texts)
        : StorageMediaUserInterface(owner, texts.deviceName, Controller::kUnitCount, texts.fileTypes)
    {
    }
};

// Media units that are also lent as whole blocks (to the booter and the serial disk service).
template <class Controller>
class LentBlocks : public Abstract_DSK_DeviceClass, public Controller {
public:
    using DiskController = Controller;

    int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) override
    {
        return Controller::ReadBlocks(unit, block, bytes, buffer);
    }
    int WriteBlocks(int unit, uint32_t block, int bytes, void* buffer) override
    {
        return Controller::WriteBlocks(unit, block, bytes, buffer);
    }

protected:
    LentBlocks(ObjectClass*, const DiskDeviceTexts& texts)
        : Abstract_DSK_DeviceClass(texts.deviceName, Controller::kUnitCount)
    {
    }
};

// The drive lamps and head positions of the controller's Indicators(unit), over its units.
template <class Units>
class DriveLamps : public Units, public StorageDriveInterface {
public:
    bool IsMotorOn(int unit) override { return HasUnit(unit) && this->Indicators(unit).motorOn; }
    bool IsUnitActive(int unit) override { return HasUnit(unit) && this->Indicators(unit).active; }
    bool IsWriteProtected(int unit) override { return HasUnit(unit) && this->Indicators(unit).writeProtected; }
    int GetHeadPosition(int unit) override { return HasUnit(unit) ? this->Indicators(unit).head : 0; }

protected:
    DriveLamps(ObjectClass* owner, const DiskDeviceTexts& texts) : Units(owner, texts), StorageDriveInterface(owner) {}

private:
    static bool HasUnit(int unit) { return unit >= 0 && unit < Units::kUnitCount; }
};

// Units: MediaUnits or LentBlocks over the controller, or DriveLamps over those.
template <class Units>
class DiskDevice : public Units, public virtual AbstractDeviceClass, public TicksUserClass {
public:
    using Controller = typename Units::DiskController;

    ~DiskDevice() override
    {
        for (int u = 0; u < Controller::kUnitCount; ++u) {
            if constexpr (KeepsChangesInMemory<Controller>)
                WriteBackChanges(u);
            this->Image(u).Close();
        }
    }

    // StorageMediaUserInterface
    bool AttachImage(int unit, const char* path, bool createAndRemember) override;
    void DetachImage(int unit) override;
    // TicksUserInterface
    void OnTick() override
    {
        uint32_t now = platform::GetTickCount();
        for (int u = 0; u < Controller::kUnitCount; ++u) {
            if constexpr (KeepsChangesInMemory<Controller>) {
                if (this->IsWriteBackDue(u, now))
                    WriteBackChanges(u);
            } else {
                this->Image(u).ReleaseIfIdle(now);
            }
        }
    }
    // AbstractDevice_Interface
    void PrepareDevice() override
    {
        this->PrintInfoRow(LngTranslate(texts_.typeLabel));
        if constexpr (requires(Controller & c) { c.PowerUp(); })
            this->PowerUp();
    }

protected:
    // The deriving object builds the virtual bases first.
    explicit DiskDevice(const DiskDeviceTexts& texts)
        : ObjectClass(FallbackTag{}, "DiskDevice"), AbstractDeviceClass("PDP11A16"), Units(this, texts), texts_(texts)
    {
        this->BindObject(this);
        for (int u = 0; u < Controller::kUnitCount; ++u)
            this->SetMediaRecord(u, "", -1);
        if (GetInitState() > 0)
            AttachConfiguredImages(this, texts_.deviceName, Controller::kUnitCount,
                                   [this](int unit, const char* path) { return AttachImage(unit, path, false); });
    }

private:
    static bool HasUnit(int unit) { return unit >= 0 && unit < Controller::kUnitCount; }
    // The changes of the unit go to its file before its medium changes or the object goes.
    void WriteBackChanges(int unit) { FlushUnitChanges(this, unit, texts_.writeBackFailed); }

    DiskDeviceTexts texts_;
};

template <class Units>
bool DiskDevice<Units>::AttachImage(int unit, const char* path, bool createAndRemember)
{
    if (!path || !*path || !HasUnit(unit))
        return false;
    ImagePath where = ResolveUnitPath(this, path);
    this->SetMediaState(unit, 0);
    // The medium being replaced keeps what the program wrote on it.
    if constexpr (KeepsChangesInMemory<Controller>)
        WriteBackChanges(unit);
    const ImageAttachResult result = Controller::AttachImage(unit, where.full, createAndRemember);
    if (result == ImageAttachResult::NotFound) {
        const bool trackImage = std::strstr(texts_.fileTypes, "TRK") && IsTrkImagePath(where.full);
        PrintWarning(MissingImageMessage(this, trackImage ? "TRK" : "DSK", path, where.full).c_str());
        this->SetMediaRecord(unit, "", -1);
        return false;
    }
    if (result != ImageAttachResult::Attached) {
        const char* refusal = result == ImageAttachResult::WrongHeader
                                  ? "%s: Wrong header in [%s] - must be: TYPE[TRK:FD5] !!!\n"
                                  : texts_.wrongSize;
        PrintWarning(FormatTranslated(refusal, GetName(), path).c_str());
        this->SetMediaRecord(unit, "", -1);
        return false;
    }
    this->SetMediaRecord(unit, where.shown.c_str(), 100);
    const std::string printed = PrintedImagePath(this, where);
    if constexpr (requires(const Controller& c) { c.ImageModeText(unit); })
        Print(FormatTranslated(texts_.attached, GetName(), unit, printed.c_str(), this->ImageModeText(unit)).c_str());
    else
        Print(FormatTranslated(texts_.attached, GetName(), unit, printed.c_str()).c_str());
    ReportAttachedImage(this, texts_.deviceName, unit, where, this->Image(unit));
    if (createAndRemember)
        RememberUnitImage(this, texts_.deviceName, unit, where);
    return true;
}

template <class Units>
void DiskDevice<Units>::DetachImage(int unit)
{
    if (!HasUnit(unit))
        return;
    if constexpr (KeepsChangesInMemory<Controller>)
        WriteBackChanges(unit);
    Controller::DetachImage(unit);
    this->SetMediaRecord(unit, "", -1);
    ForgetUnitImage(this, texts_.deviceName, unit);
}

// A disk device whose controller works in emulated time: its events are bus events.
template <class Units>
class TimedDiskDevice : public DiskDevice<Units> {
    using Controller = typename Units::DiskController;

protected:
    explicit TimedDiskDevice(const DiskDeviceTexts& texts)
        : ObjectClass(ObjectClass::FallbackTag{}, "TimedDiskDevice"),
          AbstractDeviceClass("PDP11A16"), DiskDevice<Units>(texts)
    {
    }

    void ScheduleControllerEvent(typename Controller::Event event, uint32_t delayNs, bool periodic) override
    {
        events_.Schedule(event, delayNs, periodic);
    }
    void CancelControllerEvent(typename Controller::Event event) override { events_.Cancel(event); }

private:
    DeviceEvents<TimedDiskDevice, typename Controller::Event, Controller::kEventCount> events_{this};
};
