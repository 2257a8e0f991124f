// The start folder of a test process: settings files resolve into it. It is
// made once, fixed as the settings folder, and removed when the process that
// made it ends (not by a forked child, such as a death test's).
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "sorvex/ini_filer.h"

inline const std::string& TestStartFolder()
{
    static const struct Folder {
        std::string path;
        pid_t owner = getpid();
        Folder()
        {
            std::string templ = (std::filesystem::temp_directory_path() / "zv_start_XXXXXX").string();
            path = mkdtemp(templ.data()) ? templ + "/" : std::filesystem::temp_directory_path().string() + "/";
            InitIniFolder(path.c_str());
        }
        ~Folder()
        {
            if (getpid() != owner)
                return;
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    } folder;
    return folder.path;
}
