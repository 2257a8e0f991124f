/*
 * Maps named memory whose lifetime is decided by locks on the object, not by a stored count.
 * Opening and closing both take the guard byte first and then try the alive byte exclusively;
 * success means that no other opener is left. The locks belong to the open descriptor, so it must
 * stay open as long as the mapping, and the kernel drops them when a process dies.
 */
#include "platform/os/shared_memory.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

namespace {

// Open-file-description locks on two bytes of the object: byte 0 serialises opening and closing,
// byte 1 is held shared by every opener while it has the block mapped.
constexpr off_t kGuardByte = 0;
constexpr off_t kAliveByte = 1;
// Claims of openers (TryClaim) on the bytes from here on.
constexpr off_t kFirstClaimByte = 2;

// The OFD commands require l_pid to be 0, which the zeroed struct provides. Without wait, a byte
// held by another opener gives false at once.
bool SetLock(int fd, short type, off_t byte, bool wait)
{
    struct flock lock {};
    lock.l_type = type;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    for (;;) {
        if (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &lock) == 0)
            return true;
        if (errno != EINTR)
            return false;
    }
}

// The object still bears the name (a closer may have removed it while this opener waited).
bool IsStillNamed(int fd, const std::string& name)
{
    struct stat own {};
    if (fstat(fd, &own) != 0)
        return false;
    const int probe = shm_open(name.c_str(), O_RDONLY | O_CLOEXEC, 0);
    if (probe < 0)
        return false;
    struct stat named {};
    const bool same = fstat(probe, &named) == 0 && named.st_ino == own.st_ino && named.st_dev == own.st_dev;
    close(probe);
    return same;
}

}  // namespace

SharedMemoryBlock::~SharedMemoryBlock()
{
    Close();
}

bool SharedMemoryBlock::TryClaim(unsigned slot)
{
    return fd_ >= 0 && SetLock(fd_, F_WRLCK, kFirstClaimByte + static_cast<off_t>(slot), false);
}

void SharedMemoryBlock::ReleaseClaim(unsigned slot)
{
    if (fd_ >= 0)
        SetLock(fd_, F_UNLCK, kFirstClaimByte + static_cast<off_t>(slot), false);
}

// Name "pad" under uid 1000 gives "/pad.1000"; a null name counts as empty.
std::string SharedMemoryBlock::ObjectNameFor(const char* name)
{
    std::string objectName(1, '/');
    objectName += name ? name : "";
    objectName += '.';
    objectName += std::to_string(static_cast<unsigned long>(geteuid()));
    return objectName;
}

SharedMemoryBlock::OpenResult SharedMemoryBlock::Open(const char* name, size_t size)
{
    Close();
    objectName_ = ObjectNameFor(name);
    for (int attempt = 0; attempt < 16; ++attempt) {
        const int fd = shm_open(objectName_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (fd < 0)
            return OpenResult::CreateFailed;
        struct stat st {};
        if (fstat(fd, &st) != 0 || st.st_uid != geteuid() || (st.st_mode & 077) != 0 ||
            !SetLock(fd, F_WRLCK, kGuardByte, true)) {
            close(fd);
            return OpenResult::CreateFailed;
        }
        // The last closer may have unlinked the object while this opener waited for the guard.
        // Going on with it would split openers over two objects, so the name is opened afresh.
        if (!IsStillNamed(fd, objectName_)) {
            close(fd);
            continue;
        }
        const bool isNew = SetLock(fd, F_WRLCK, kAliveByte, false);
        // The object only grows: a request for 8192 bytes extends one of 4096, a request for 1024
        // leaves it alone, because shrinking would pull pages from under other mappings.
        if (fstat(fd, &st) != 0 ||
            (static_cast<size_t>(st.st_size) < size && ftruncate(fd, static_cast<off_t>(size)) != 0)) {
            close(fd);
            return OpenResult::CreateFailed;
        }
        void* data = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (data == MAP_FAILED) {
            if (isNew)
                shm_unlink(objectName_.c_str());
            close(fd);
            return OpenResult::MapFailed;
        }
        // An object left by a process that died without closing still holds old contents.
        if (isNew)
            std::memset(data, 0, size);
        // Turns a new opener's exclusive lock into a shared one, and gives any other opener its
        // shared lock. This must precede the release of the guard, or the next opener could
        // misjudge the block.
        SetLock(fd, F_RDLCK, kAliveByte, false);
        SetLock(fd, F_UNLCK, kGuardByte, false);
        fd_ = fd;
        data_ = data;
        size_ = size;
        isNew_ = isNew;
        return OpenResult::Opened;
    }
    return OpenResult::CreateFailed;
}

void SharedMemoryBlock::Close()
{
    if (data_ != nullptr)
        munmap(data_, size_);
    data_ = nullptr;
    size_ = 0;
    if (fd_ < 0)
        return;
    SetLock(fd_, F_WRLCK, kGuardByte, true);
    // Converting the shared lock to an exclusive one fails while anyone else shares it. The guard
    // is still held, so nobody can join between this test and the unlink.
    if (SetLock(fd_, F_WRLCK, kAliveByte, false))
        shm_unlink(objectName_.c_str());
    close(fd_);
    fd_ = -1;
}

}  // namespace platform
