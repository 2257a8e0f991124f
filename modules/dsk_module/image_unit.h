// The host file behind one disk unit: opened read-only, reopened for writing
// on the first write and closed back to read-only after a second of idleness.
#pragma once

#include "modules/dsk_module/image_file_registry.h"
#include "sorvex/spin_lock.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <sys/types.h>

// Where a unit's image lies: the full path opened and the path shown to the user.
struct ImagePath {
    std::string full;
    std::string shown;
};

// A relative path is taken from configFolder (which ends in a separator); a full path
// is shown without the folder when it lies inside it. Backslashes become '/'.
ImagePath ResolveImagePath(const std::string& configFolder, const std::string& path);

// True when both texts are equal ignoring the case of ASCII letters.
bool SameTextIgnoringCase(const std::string& a, const std::string& b);

// The file exists and carries no write permission.
bool IsImageFileWriteProtected(const std::string& fullPath);

enum class ImageCreateResult { Created, AlreadyExists, Failed };

// How a controller took the image offered for a unit; on a refusal the unit has no medium.
enum class ImageAttachResult { Attached, NotFound, WrongSize, WrongHeader };

// Creates a new zero-filled file of the given size; never touches an existing file.
ImageCreateResult CreateZeroFilledImage(const std::string& fullPath, uint64_t size);

// Why a write did not reach the file.
enum class ImageFault {
    ReadOnly,     // the file cannot be opened for writing
    Removed,      // the file was removed or replaced since it was attached
    SizeChanged,  // the file's length changed under the program
};

class ImageUnit;

// Opens an image read-only; with create, a missing file is first made zero-filled at
// newSize. False when there is no file to open.
bool OpenOrCreateImage(ImageUnit& unit, const std::string& fullPath, bool create, uint64_t newSize);

class ImageUnit {
public:
    enum class OpenMode { None, ReadOnly, ReadWrite };

    ImageUnit() = default;
    ImageUnit(const ImageUnit&) = delete;
    ImageUnit& operator=(const ImageUnit&) = delete;
    ~ImageUnit();

    // Closes what is open and opens fullPath read-only; false when it cannot be opened.
    bool Open(const std::string& fullPath);
    // Closes the file and clears the unit (under the lock).
    void Close();

    // Told once per attach of each kind of write that was not stored, on the writing thread.
    using FaultReport = std::function<void(ImageFault fault)>;
    void SetFaultReport(FaultReport report);
    // Tells of a write that was not stored, once per attach and kind.
    void ReportFault(ImageFault fault);
    // The unit's place in the list of open image files; given up by Open and Close.
    ImageFileClaim& Claim() { return claim_; }

    // Asked under the lock: the idle release closes and reopens the handle under it.
    bool IsOpen() const;
    OpenMode Mode() const { return mode_; }
    const std::string& FullPath() const { return fullPath_; }
    // Length of the open file in bytes (0 without one).
    uint64_t FileLength();

    // Medium size in the device's own unit (bytes or blocks).
    uint64_t Size() const { return size_.load(std::memory_order_relaxed); }
    void SetSize(uint64_t size) { size_.store(size, std::memory_order_relaxed); }

    // Reads up to n bytes at offset; returns the bytes read (short at the end of the file).
    size_t Read(uint64_t offset, void* buffer, size_t n);
    // Writes n bytes at offset, reopening the file for writing first when needed;
    // false when the file cannot be written (the read-only handle is kept), and when the file is
    // no longer the one attached or its length changed under the program (nothing is written).
    bool Write(uint64_t offset, const void* buffer, size_t n);

    // Closes the write handle back to read-only when the last write lies more than
    // 1000 ms before now; skips the unit when its lock is taken at this moment.
    void ReleaseIfIdle(uint32_t nowTick);
    // Closes the write handle back to read-only at once (after a burst of writes).
    void ReleaseWriteHandle();

    uint32_t LastWriteTick() const { return lastWrite_.load(std::memory_order_relaxed); }

private:
    // These expect the lock held.
    void CloseHandle();
    bool OpenHandle(OpenMode mode);
    void ReopenReadOnly();
    // Opens the file for writing when needed; why a write cannot be stored now, if it cannot.
    std::optional<ImageFault> PrepareWrite();
    bool WriteHeld(uint64_t offset, const void* buffer, size_t n);

    int fd_ = -1;
    OpenMode mode_ = OpenMode::None;
    std::string fullPath_;
    std::atomic<uint64_t> size_{0};
    std::atomic<uint32_t> lastWrite_{0};
    // The file as attached, its length as the unit's own writes left it.
    dev_t device_ = 0;
    ino_t inode_ = 0;
    uint64_t knownLength_ = 0;
    unsigned reportedFaults_ = 0;  // a bit per ImageFault
    FaultReport report_;
    mutable SpinLock lock_;  // guards the handle and the fields above
    ImageFileClaim claim_;
};
