// The window classes of the framework's own windows, registered once per process, and their small
// drawn icons.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_api.h"

// What tells one class of the framework's windows from another; the window data holds one pointer.
struct WindowClassLook {
    UINT style = 0;
    HICON icon = nullptr;
    LPCSTR cursor = IDC_ARROW;
    HBRUSH background = nullptr;
};

// Registers the class unless the process has it already; a refusal goes to the error log under `source`.
void RegisterWindowClass(const std::string& name, WNDPROC proc, const WindowClassLook& look, const char* source);

// A 33 x 33 icon whose pixel (x, y) is pixelAt(x, y), 0xAARRGGBB (alpha 0: transparent).
template <class PixelAt>
HICON DrawIcon(PixelAt pixelAt)
{
    constexpr int kSide = 33;
    uint32_t pixels[kSide * kSide];
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
            pixels[y * kSide + x] = pixelAt(x, y);
    return CreateIconFromPixels(kSide, kSide, pixels);
}
