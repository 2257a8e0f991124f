// How disk devices publish their units, image files and drive lamps, and
// lend their blocks to a boot loader or a serial disk service.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sorvex/abstract_model.h"

struct MediaRecord {
    std::string path;  // as shown to the user; empty when none
    int state = -1;    // -1 no medium, 0..99 attaching, 100 mounted and ready
};

class StorageMediaUserInterface : public InterfaceClass {
public:
    // fileTypes: groups separated by '|', the types of a group by ';' ("DSK;TRK|DSK|TRK").
    StorageMediaUserInterface(ObjectClass* owner, const char* deviceName, int unitCount, const char* fileTypes);

    virtual bool AttachImage(int unit, const char* path, bool createAndRemember) = 0;
    virtual void DetachImage(int unit) = 0;
    // -1 for a unit outside the media list.
    virtual int GetMediaState(int unit);
    // A copy taken under the media lock: the user-interface thread reads it
    // while the device changes its records.
    virtual std::vector<MediaRecord> GetMediaList();
    virtual const char* GetDeviceName() { return deviceName_.c_str(); }
    virtual int GetUnitCount() { return unitCount_; }
    virtual const char* GetFileTypes() { return fileTypes_.c_str(); }

protected:
    // The device's side: one record per unit, changed under the media lock.
    void SetMediaRecord(int unit, const char* path, int state);
    void SetMediaState(int unit, int state);

    std::vector<MediaRecord> mediaList_;
    SpinLock mediaLock_;

private:
    std::string deviceName_;
    int unitCount_;
    std::string fileTypes_;
};

class StorageDriveInterface : public InterfaceClass {
public:
    explicit StorageDriveInterface(ObjectClass* owner) : InterfaceClass(owner, "StorageDriveInterface") {}

    // A unit at or beyond the unit count answers false or 0.
    virtual bool IsMotorOn(int unit) = 0;
    virtual bool IsUnitActive(int unit) = 0;
    virtual bool IsWriteProtected(int unit) = 0;
    virtual int GetHeadPosition(int unit) = 0;
};

class Abstract_DSK_DeviceInterface : public InterfaceClass {
public:
    explicit Abstract_DSK_DeviceInterface(ObjectClass* owner) : InterfaceClass(owner, "Abstract_DSK_DeviceInterface") {}

    // Bytes moved from or to the unit's image at block x 512 (in 64 bits),
    // cut at the end of the medium; 0 without an image, beyond the end, or
    // for a negative count. Any thread: each unit's file has its own lock.
    virtual int ReadBlocks(int unit, uint32_t block, int bytes, void* buffer) = 0;
    virtual int WriteBlocks(int unit, uint32_t block, int bytes, void* buffer) = 0;
};

// Base of the block-oriented disk controllers; the deriving controller builds
// the virtual bases.
class Abstract_DSK_DeviceClass : public StorageMediaUserInterface,
                                 public virtual AbstractDeviceClass,
                                 public Abstract_DSK_DeviceInterface {
public:
    Abstract_DSK_DeviceClass(const char* deviceName, int unitCount);
};
