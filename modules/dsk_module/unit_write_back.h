// The write-back of a drive that keeps a program's changes in memory (MX, MY): the waiting
// changes go to the unit's file, and a failure is reported once until a write-back works again.
#pragma once

#include "sorvex/string_format.h"

// failureFormat: the device's warning, with the object's name, the unit and the file.
template <class Device>
void FlushUnitChanges(Device* device, int unit, const char* failureFormat)
{
    auto& drive = device->Drive(unit);
    if (!drive.changesPending)
        return;
    if (device->WriteBack(unit)) {
        drive.lastWriteBackFailed = false;
        return;
    }
    if (!drive.lastWriteBackFailed)
        device->PrintWarning(FormatTranslated(failureFormat, device->GetName(), unit, drive.fullPath.c_str()).c_str());
    drive.lastWriteBackFailed = true;
}
