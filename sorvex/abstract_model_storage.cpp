/*
 * Keeps one media record per drive unit and shares the list between the device, which writes
 * records, and the user interface, which reads a state or copies the list. Each access here holds
 * the same spin lock. The list starts empty and grows only through SetMediaRecord, so a state set
 * for a unit that has no record yet is dropped.
 */
#include "sorvex/abstract_model_storage.h"

StorageMediaUserInterface::StorageMediaUserInterface(ObjectClass* owner, const char* deviceName, int unitCount,
                                                     const char* fileTypes)
    : InterfaceClass(owner, "StorageMediaUserInterface"), deviceName_(deviceName ? deviceName : ""),
      unitCount_(unitCount), fileTypes_(fileTypes ? fileTypes : "")
{
}

int StorageMediaUserInterface::GetMediaState(int unit)
{
    ScopedSpinLock lock(&mediaLock_);
    if (unit < 0 || size_t(unit) >= mediaList_.size())
        return -1;
    return mediaList_[size_t(unit)].state;
}

std::vector<MediaRecord> StorageMediaUserInterface::GetMediaList()
{
    ScopedSpinLock lock(&mediaLock_);
    return mediaList_;
}

void StorageMediaUserInterface::SetMediaRecord(int unit, const char* path, int state)
{
    if (unit < 0)
        return;
    ScopedSpinLock lock(&mediaLock_);
    // Units skipped over get default records: setting unit 3 on an empty list also creates units 0
    // to 2 with state -1.
    if (size_t(unit) >= mediaList_.size())
        mediaList_.resize(size_t(unit) + 1);
    mediaList_[size_t(unit)].path = path ? path : "";
    mediaList_[size_t(unit)].state = state;
}

void StorageMediaUserInterface::SetMediaState(int unit, int state)
{
    ScopedSpinLock lock(&mediaLock_);
    if (unit >= 0 && size_t(unit) < mediaList_.size())
        mediaList_[size_t(unit)].state = state;
}

Abstract_DSK_DeviceClass::Abstract_DSK_DeviceClass(const char* deviceName, int unitCount)
    : ObjectClass(ObjectClass::FallbackTag{}, "Abstract_DSK_DeviceClass"), AbstractDeviceClass(""),
      StorageMediaUserInterface(this, deviceName, unitCount, "DSK"), Abstract_DSK_DeviceInterface(this)
{
}
