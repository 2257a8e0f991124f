// A fresh folder under /tmp for one test, removed with everything in it.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

class TempFolder {
public:
    TempFolder()
    {
        // mkdtemp replaces the six X in place, so the string must be writable and every TempFolder
        // gets a name of its own.
        std::string pattern = (std::filesystem::temp_directory_path() / "zv_dsk_XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder()
    {
        std::error_code ec;
        // The error_code form does not throw on a failed removal, which a destructor must not do.
        std::filesystem::remove_all(path_, ec);
    }
    // A copy would remove the same folder a second time.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // The folder with a trailing separator, as a configuration folder is given.
    std::string Folder() const { return path_ + "/"; }
    std::string File(const std::string& name) const { return path_ + "/" + name; }

    // Returns the full path, ready for the loader; the file is already closed by then.
    std::string Write(const std::string& name, const std::string& content) const
    {
        std::ofstream(File(name), std::ios::binary) << content;
        return File(name);
    }
    std::string WriteBytes(const std::string& name, const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(File(name), std::ios::binary);
        f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return File(name);
    }
    // A missing file also reads as an empty string.
    std::string Read(const std::string& name) const
    {
        std::ifstream f(File(name), std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }

private:
    // Without a trailing separator; Folder() and File() add it.
    std::string path_;
};
