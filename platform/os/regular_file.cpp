/*
 * Opens files by descriptor first and judges the open descriptor, so the object checked is the
 * object used. The stream opener builds on the descriptor opener and truncates only after that
 * check. The cleanup and the path test work on names instead: the cleanup looks at a link itself,
 * the path test at its target.
 */
#include "platform/os/regular_file.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

int OpenRegularFile(const char* path, int flags, mode_t mode)
{
    if (!path) {
        errno = ENOENT;
        return -1;
    }
    int fd;
    while ((fd = open(path, flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, mode)) < 0 && errno == EINTR) {
    }
    if (fd < 0)
        return -1;
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Saved before close(), which may change errno. st starts zeroed, so a failed fstat
        // normally ends as ENXIO.
        const int error = S_ISDIR(st.st_mode) ? EISDIR : ENXIO;
        close(fd);
        errno = error;
        return -1;
    }
    // Non-blocking mode only served the open; a caller that did not ask for it gets a blocking
    // descriptor back.
    if (!(flags & O_NONBLOCK))
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    return fd;
}

std::FILE* OpenRegularStream(const char* path, const char* mode)
{
    int flags = O_RDONLY;
    if (std::strchr(mode, '+'))
        flags = O_RDWR;
    else if (mode[0] == 'w' || mode[0] == 'a')
        flags = O_WRONLY;
    if (mode[0] == 'w')
        flags |= O_CREAT | O_TRUNC;
    if (mode[0] == 'a')
        flags |= O_CREAT | O_APPEND;
    // A folder opened for writing fails with EISDIR in open() already; for the rest the check
    // below refuses before anything is truncated, since O_TRUNC is applied only to regular files.
    const int fd = OpenRegularFile(path, flags & ~O_TRUNC);
    if (fd < 0)
        return nullptr;
    if ((flags & O_TRUNC) && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    std::FILE* f = fdopen(fd, mode);
    if (!f)
        close(fd);
    return f;
}

void RemoveStrayTemporaries(const std::string& folder, const std::string& base)
{
    DIR* dir = opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const std::string prefix = "." + base + ".";
    while (dirent* e = readdir(dir)) {
        std::string_view name = e->d_name;
        // Base "a.cfg" gives the 7-character prefix ".a.cfg.", so only names of 13 characters such
        // as ".a.cfg.Xy12Zw" match.
        if (name.size() == prefix.size() + 6 && name.starts_with(prefix)) {
            std::string full = folder + std::string(name);
            struct stat st {};
            if (lstat(full.c_str(), &st) == 0 && S_ISREG(st.st_mode))
                unlink(full.c_str());
        }
    }
    closedir(dir);
}

bool IsRegularFile(const char* path)
{
    struct stat st {};
    return path && stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace platform
