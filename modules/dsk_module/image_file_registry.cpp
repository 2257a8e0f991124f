/*
 * Keeps one process-wide list of claimed files, keyed by device and inode, so different names for
 * one file meet under one key. gMutex guards the list and the fields of the listed claims, since
 * Take reads another claim's holder_.
 */
#include "modules/dsk_module/image_file_registry.h"

#include <map>
#include <mutex>
#include <sys/stat.h>
#include <utility>

namespace {

using FileId = std::pair<dev_t, ino_t>;

std::mutex gMutex;
// In the order of claiming.
std::multimap<FileId, const ImageFileClaim*>& Claims()
{
    static std::multimap<FileId, const ImageFileClaim*> claims;
    return claims;
}

}  // namespace

std::string ImageFileClaim::Take(const std::string& fullPath, const std::string& holder)
{
    // Called before the lock is taken, because Release locks gMutex itself.
    Release();
    struct stat st;
    if (stat(fullPath.c_str(), &st) != 0)
        return "";
    std::lock_guard<std::mutex> hold(gMutex);
    const FileId id{st.st_dev, st.st_ino};
    auto first = Claims().find(id);
    std::string before = first == Claims().end() ? "" : first->second->holder_;
    holder_ = holder;
    List(st);
    return before;
}

void ImageFileClaim::Follow(const std::string& fullPath)
{
    struct stat st;
    if (stat(fullPath.c_str(), &st) != 0)
        return;
    std::lock_guard<std::mutex> hold(gMutex);
    if (!held_)
        return;
    // Must precede List, which overwrites the device and inode that Unlist searches by.
    Unlist();
    List(st);
}

void ImageFileClaim::Release()
{
    std::lock_guard<std::mutex> hold(gMutex);
    Unlist();
}

void ImageFileClaim::List(const struct stat& file)
{
    held_ = true;
    device_ = file.st_dev;
    inode_ = file.st_ino;
    // The list keeps a bare pointer, so the destructor has to release the claim.
    Claims().emplace(FileId{device_, inode_}, this);
}

void ImageFileClaim::Unlist()
{
    if (!held_)
        return;
    auto [from, to] = Claims().equal_range({device_, inode_});
    for (auto it = from; it != to; ++it)
        if (it->second == this) {
            Claims().erase(it);
            break;
        }
    held_ = false;
}
