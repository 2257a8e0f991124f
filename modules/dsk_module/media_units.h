// What every disk device does the same way towards the user and the configuration
// when it attaches images: unit keys, path resolution, the printed path, messages.
#pragma once

#include "modules/dsk_module/image_unit.h"

#include <functional>
#include <string>

class ObjectClass;

// The unit's configuration key: the device name and the unit number ("DY0", "HD7").
std::string UnitKey(const char* deviceName, int unit);

// A path as the owner's configuration resolves it.
ImagePath ResolveUnitPath(ObjectClass* owner, const char* path);

// The path an attach message shows: the shown path while the configuration lies in the
// program's start folder, else the full path.
std::string PrintedImagePath(ObjectClass* owner, const ImagePath& where);

// Reads every unit key of the device and attaches the images named there, with an empty
// line before the first and after the last.
void AttachConfiguredImages(ObjectClass* owner, const char* deviceName, int unitCount,
                            const std::function<bool(int unit, const char* path)>& attach);

// The warning for an image that could not be opened: what the path names instead of an image
// file, or that nothing is there. kind: "DSK" or "TRK".
std::string MissingImageMessage(ObjectClass* owner, const char* kind, const char* path, const std::string& fullPath);

// After an attach: says that the image is read-only, warns when another unit holds the same file,
// and has the unit warn once of writes that were not stored.
void ReportAttachedImage(ObjectClass* owner, const char* deviceName, int unit, const ImagePath& where,
                         ImageUnit& image);

// Stores the unit's full path under its key (relative when it lies in the configuration's folder).
void RememberUnitImage(ObjectClass* owner, const char* deviceName, int unit, const ImagePath& where);
// Sets the unit's key to "".
void ForgetUnitImage(ObjectClass* owner, const char* deviceName, int unit);
