/*
 * Gives a disk unit positioned reads and writes on its image file, along with path, protection and
 * creation helpers. A unit is opened read-only; the first write swaps in a writable handle through
 * PrepareWrite, and ReleaseIfIdle or ReleaseWriteHandle swaps it back. Open records the file's
 * identity and length, which each write checks so that a replaced or resized file is not written
 * to. The spin lock guards the handle and its mode, and faults are reported after it is released.
 */
#include "modules/dsk_module/image_unit.h"

#include "platform/os/regular_file.h"
#include "platform/os/time.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A colon anywhere also counts as a full path, so a relative name containing one is not placed
// under the configuration folder.
bool IsFullPath(const std::string& path)
{
    return (!path.empty() && (path[0] == '/' || path[0] == '\\')) || path.find(':') != std::string::npos ||
           path.find("\\\\") != std::string::npos;
}

std::string WithSlashes(std::string path)
{
    for (char& c : path)
        if (c == '\\')
            c = '/';
    return path;
}

}  // namespace

bool SameTextIgnoringCase(const std::string& a, const std::string& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

ImagePath ResolveImagePath(const std::string& configFolder, const std::string& path)
{
    ImagePath result;
    if (!IsFullPath(path)) {
        result.shown = path;
        // Joined without a separator, so configFolder must end in one: "/cfg/" and "a\b.dsk" give
        // "/cfg/a/b.dsk".
        result.full = WithSlashes(configFolder + path);
        return result;
    }
    result.full = WithSlashes(path);
    std::string folder = WithSlashes(configFolder);
    // A file inside the folder is shown relative to it: "/CFG/a.dsk" with folder "/cfg/" shows as
    // "a.dsk". Case is ignored only for this comparison; the full path keeps its own.
    if (!folder.empty() && result.full.size() > folder.size() &&
        SameTextIgnoringCase(result.full.substr(0, folder.size()), folder))
        result.shown = result.full.substr(folder.size());
    else
        result.shown = path;
    return result;
}

bool IsImageFileWriteProtected(const std::string& fullPath)
{
    struct stat st;
    if (stat(fullPath.c_str(), &st) != 0)
        return false;
    // The mode bits are tested as well because access() can succeed for root on a file that has
    // none set. A missing file counts as not protected.
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || access(fullPath.c_str(), W_OK) != 0;
}

ImageCreateResult CreateZeroFilledImage(const std::string& fullPath, uint64_t size)
{
    // O_EXCL makes an existing file an error, so its contents are never truncated.
    int fd = open(fullPath.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
        return errno == EEXIST ? ImageCreateResult::AlreadyExists : ImageCreateResult::Failed;
    // Extending an empty file makes it read as zeros without writing them.
    bool ok = ftruncate(fd, static_cast<off_t>(size)) == 0;
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        // A half-made file left behind would make the next attempt fail as already existing.
        unlink(fullPath.c_str());
        return ImageCreateResult::Failed;
    }
    return ImageCreateResult::Created;
}

ImageUnit::~ImageUnit()
{
    Close();
}

bool ImageUnit::IsOpen() const
{
    ScopedSpinLock hold(&lock_);
    return fd_ >= 0;
}

void ImageUnit::CloseHandle()
{
    if (fd_ >= 0) {
        // Written data is flushed to the disk before the writable handle goes.
        if (mode_ == OpenMode::ReadWrite)
            fdatasync(fd_);
        close(fd_);
    }
    fd_ = -1;
    mode_ = OpenMode::None;
}

bool ImageUnit::OpenHandle(OpenMode mode)
{
    // A file without write permission stays read-only, even for a privileged user.
    if (mode == OpenMode::ReadWrite && IsImageFileWriteProtected(fullPath_))
        return false;
    // A FIFO or device is refused without blocking in open().
    int fd = platform::OpenRegularFile(fullPath_.c_str(), mode == OpenMode::ReadWrite ? O_RDWR : O_RDONLY);
    if (fd < 0)
        return false;
    fd_ = fd;
    mode_ = mode;
    return true;
}

void ImageUnit::ReopenReadOnly()
{
    CloseHandle();
    // If this fails the unit is left closed, with fd_ at -1.
    OpenHandle(OpenMode::ReadOnly);
}

bool ImageUnit::Open(const std::string& fullPath)
{
    claim_.Release();
    ScopedSpinLock hold(&lock_);
    CloseHandle();
    fullPath_ = fullPath;
    size_ = 0;
    lastWrite_ = 0;
    reportedFaults_ = 0;
    report_ = nullptr;
    struct stat st;
    if (!OpenHandle(OpenMode::ReadOnly) || fstat(fd_, &st) != 0) {
        CloseHandle();
        fullPath_.clear();
        return false;
    }
    // PrepareWrite compares these with the file behind the handle before each write.
    device_ = st.st_dev;
    inode_ = st.st_ino;
    knownLength_ = static_cast<uint64_t>(st.st_size);
    return true;
}

void ImageUnit::Close()
{
    claim_.Release();
    ScopedSpinLock hold(&lock_);
    CloseHandle();
    fullPath_.clear();
    size_ = 0;
    lastWrite_ = 0;
    report_ = nullptr;
}

void ImageUnit::SetFaultReport(FaultReport report)
{
    ScopedSpinLock hold(&lock_);
    report_ = std::move(report);
}

void ImageUnit::ReportFault(ImageFault fault)
{
    FaultReport report;
    {
        ScopedSpinLock hold(&lock_);
        // One bit per kind of fault, so each is reported once until Open clears them.
        const unsigned bit = 1u << static_cast<unsigned>(fault);
        if (reportedFaults_ & bit)
            return;
        reportedFaults_ |= bit;
        report = report_;
    }
    // Outside the lock: the report prints.
    if (report)
        report(fault);
}

uint64_t ImageUnit::FileLength()
{
    ScopedSpinLock hold(&lock_);
    struct stat st;
    if (fd_ < 0 || fstat(fd_, &st) != 0)
        return 0;
    return static_cast<uint64_t>(st.st_size);
}

size_t ImageUnit::Read(uint64_t offset, void* buffer, size_t n)
{
    ScopedSpinLock hold(&lock_);
    if (fd_ < 0)
        return 0;
    size_t done = 0;
    auto* p = static_cast<uint8_t*>(buffer);
    // pread may return less than asked, so the loop goes on until the end of the file or an error;
    // the result is then less than n.
    while (done < n) {
        ssize_t r = pread(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    return done;
}

// Needs the lock held and the unit open. Returns no value when writing may go ahead.
std::optional<ImageFault> ImageUnit::PrepareWrite()
{
    struct stat st;
    if (mode_ != OpenMode::ReadWrite) {
        // The file is opened again by name, which may by now lead to a different file; the
        // identity check below catches that.
        CloseHandle();
        if (!OpenHandle(OpenMode::ReadWrite)) {
            // Reading should go on after a refused write, so a read-only handle is tried again.
            OpenHandle(OpenMode::ReadOnly);
            return stat(fullPath_.c_str(), &st) == 0 ? ImageFault::ReadOnly : ImageFault::Removed;
        }
    }
    // A write to another file, or past the end of a file cut short, would leave a file of a size
    // the next attach refuses.
    if (fstat(fd_, &st) != 0 || st.st_nlink == 0 || st.st_dev != device_ || st.st_ino != inode_)
        return ImageFault::Removed;
    if (static_cast<uint64_t>(st.st_size) != knownLength_)
        return ImageFault::SizeChanged;
    return std::nullopt;
}

bool ImageUnit::Write(uint64_t offset, const void* buffer, size_t n)
{
    std::optional<ImageFault> fault;
    {
        ScopedSpinLock hold(&lock_);
        if (fd_ < 0)
            return false;
        fault = PrepareWrite();
        // Runs under the same hold of the lock as the check, so the handle cannot be swapped in
        // between.
        if (!fault)
            return WriteHeld(offset, buffer, n);
    }
    // Called outside the block because ReportFault takes the lock itself.
    ReportFault(*fault);
    return false;
}

bool ImageUnit::WriteHeld(uint64_t offset, const void* buffer, size_t n)
{
    size_t done = 0;
    auto* p = static_cast<const uint8_t*>(buffer);
    while (done < n) {
        ssize_t r = pwrite(fd_, p + done, n - done, static_cast<off_t>(offset + done));
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            break;
        done += static_cast<size_t>(r);
    }
    lastWrite_ = platform::GetTickCount();
    // Growth by the unit's own write is not a foreign change: 512 bytes written at 1024 to a
    // 1024-byte file raise the known length to 1536. Without this the next write would fail with
    // SizeChanged.
    knownLength_ = std::max(knownLength_, offset + done);
    return done == n;
}

void ImageUnit::ReleaseIfIdle(uint32_t nowTick)
{
    // A unit in use is skipped, not waited for.
    if (!lock_.TryLock())
        return;
    // With nowTick 5000, a last write at 3900 is 1100 ticks old and the handle is given up; one at
    // 4000 is kept.
    if (mode_ == OpenMode::ReadWrite && nowTick - lastWrite_.load() > 1000)
        ReopenReadOnly();
    lock_.Unlock();
}

void ImageUnit::ReleaseWriteHandle()
{
    ScopedSpinLock hold(&lock_);
    if (mode_ == OpenMode::ReadWrite)
        ReopenReadOnly();
}

bool OpenOrCreateImage(ImageUnit& unit, const std::string& fullPath, bool create, uint64_t newSize)
{
    if (unit.Open(fullPath))
        return true;
    // Reached also when the file exists but cannot be opened; creation then reports AlreadyExists
    // and the file stays untouched.
    if (!create || CreateZeroFilledImage(fullPath, newSize) != ImageCreateResult::Created)
        return false;
    return unit.Open(fullPath);
}
