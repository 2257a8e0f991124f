// The image files the process has open, known by their device and inode: two units that
// attach one file (through two names, or two links) learn of each other.
#pragma once

#include <string>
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
    void Release();

private:
    bool held_ = false;
    dev_t device_ = 0;
    ino_t inode_ = 0;
    std::string holder_;
};
