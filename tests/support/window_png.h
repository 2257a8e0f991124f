// Saves what a window shows (its part of the top-level surface, pop-ups drawn into it included) as a PNG file.
#pragma once

#include <string>

#include "platform/win/win_api.h"

namespace testsupport {

bool SaveWindowPng(HWND hwnd, const std::string& path);

}  // namespace testsupport
