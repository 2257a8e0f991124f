/*
 * Composes the surface a window is drawn on, cuts out the window's rectangle and writes it as an
 * RGB image. The result is false when there is no window, no surface, no part inside the surface
 * or no image, or when writing fails.
 */
#include "support/window_png.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace testsupport {

using namespace platform::win::detail;

bool SaveWindowPng(HWND hwnd, const std::string& path)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return false;
    Window* host = Root(w);
    if (IsEmbeddedPopup(host))
        host = HostOf(host);
    if (!host || !host->surface)
        return false;
    // Has to live as long as pixels, which may refer to it.
    std::vector<uint32_t> composed;
    int width = 0, height = 0;
    const std::vector<uint32_t>& pixels = CompositeInto(host, composed, width, height);
    RECT r;
    GetWindowRect(hwnd, &r);
    OffsetRect(&r, -host->rect.left, -host->rect.top);
    RECT all{0, 0, width, height};
    // Clipping keeps the pixel index inside the surface; a window reaching past the edge gives a
    // smaller picture.
    if (!IntersectRect(&r, &r, &all))
        return false;
    int cx = r.right - r.left, cy = r.bottom - r.top;
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, cx, cy);
    if (!image)
        return false;
    guchar* out = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    for (int y = 0; y < cy; ++y)
        for (int x = 0; x < cx; ++x) {
            uint32_t p = pixels[static_cast<size_t>(r.top + y) * width + (r.left + x)];
            guchar* o = out + static_cast<size_t>(y) * stride + x * 3;
            // Red is in bits 16 to 23: 0x00E08040 becomes E0, 80, 40.
            o[0] = static_cast<guchar>(p >> 16);
            o[1] = static_cast<guchar>(p >> 8);
            o[2] = static_cast<guchar>(p);
        }
    GError* error = nullptr;
    bool saved = gdk_pixbuf_save(image, path.c_str(), "png", &error, nullptr) != FALSE;
    if (error)
        g_error_free(error);
    g_object_unref(image);
    return saved;
}

}  // namespace testsupport
