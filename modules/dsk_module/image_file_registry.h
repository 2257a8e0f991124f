// The image files the process has open, known by their device and inode: two units that
// attach one file (through two names, or two links) learn of each other.
#pragma once

#include <string>
#include <sys/stat.h>
#include <sys/types.h>

class ImageFileClaim {
public:
    ImageFileClaim() = default;
    ImageFileClaim(const ImageFileClaim&) = delete;
    ImageFileClaim& operator=(const ImageFileClaim&) = delete;
    ~ImageFileClaim() { Release(); }

    // Claims the file for holder (giving up what was claimed before); the holder that had the
    // file first, empty when none did (or the file cannot be found).
    std::string Take(const std::string& fullPath, const std::string& holder);
    // The claimed file was replaced by the one now at fullPath (written anew and renamed into its
    // place): the claim, holder and all, moves to that file. Nothing changes without a claim or a file.
    void Follow(const std::string& fullPath);
    void Release();

private:
    // Put the claim on the list as the holder of file, and take it off; the list's lock is held.
    void List(const struct stat& file);
    void Unlist();

    bool held_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string holder_;
};
