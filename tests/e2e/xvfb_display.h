// Drives the real program's windows with xdotool on the virtual display of a test run again under
// xvfb-run (support/xvfb_run.h): waiting for windows, their geometry, screenshots, and the window
// manager's close request.
#pragma once

#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "support/xvfb_run.h"

namespace xvfb_test {

// What a shell command prints.
inline std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        while (size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
            out.append(buffer, n);
        pclose(pipe);
    }
    return out;
}

// Waits until a visible window with a title matching the pattern exists. Polls rather than
// `xdotool search --sync`, which fails when another window goes away during the search.
inline bool WaitForWindow(const std::string& pattern, int seconds)
{
    const std::string command = "for i in $(seq " + std::to_string(seconds * 10) +
                                "); do xdotool search --onlyvisible --name '" + pattern +
                                "' >/dev/null 2>&1 && exit 0; sleep 0.1; done; exit 1";
    return std::system(command.c_str()) == 0;
}

// How many visible windows have a title matching the pattern.
inline int CountWindows(const std::string& pattern)
{
    std::string ids = Shell("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null");
    int count = 0;
    for (char c : ids)
        count += c == '\n';
    return count;
}

// The first visible window with a title matching the pattern (0: none).
inline unsigned long WindowId(const std::string& pattern)
{
    std::string ids = Shell("xdotool search --onlyvisible --name '" + pattern + "' 2>/dev/null | head -1");
    return std::strtoul(ids.c_str(), nullptr, 10);
}

struct Geometry {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const Geometry&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, const Geometry& g)
{
    return out << g.width << "x" << g.height << " at " << g.x << "," << g.y;
}

// Position and size of the first visible window matching the pattern, as the X server has them.
inline std::optional<Geometry> WindowGeometry(const std::string& pattern)
{
    unsigned long id = WindowId(pattern);
    if (!id)
        return std::nullopt;
    std::string shell = Shell("xdotool getwindowgeometry --shell " + std::to_string(id));
    auto value = [&](const char* key) {
        size_t at = shell.find(std::string(key) + "=");
        return at == std::string::npos ? -1 : std::atoi(shell.c_str() + at + std::strlen(key) + 1);
    };
    return Geometry{value("X"), value("Y"), value("WIDTH"), value("HEIGHT")};
}

// Polls until the window has the geometry (the program answers a change asynchronously).
inline std::optional<Geometry> WaitForGeometry(const std::string& pattern, const Geometry& wanted, int seconds = 5)
{
    std::optional<Geometry> g;
    for (int i = 0; i < seconds * 10; ++i) {
        g = WindowGeometry(pattern);
        if (g && *g == wanted)
            break;
        g_usleep(100 * 1000);
    }
    return g;
}

// The whole screen as a PNG beside the test binary; the path.
inline std::string Screenshot(const std::string& name)
{
    if (!gdk_display_get_default() && !gdk_init_check(nullptr, nullptr))
        return "";
    GdkWindow* root = gdk_get_default_root_window();
    GdkPixbuf* shot = gdk_pixbuf_get_from_window(root, 0, 0, gdk_window_get_width(root), gdk_window_get_height(root));
    if (!shot)
        return "";
    std::string path = std::string(ZV_TEST_BINARY_DIR) + "/" + name + ".png";
    bool saved = gdk_pixbuf_save(shot, path.c_str(), "png", nullptr, nullptr);
    g_object_unref(shot);
    std::printf("screenshot: %s\n", path.c_str());
    return saved ? path : "";
}

// The colour of one pixel of the screen, 0xRRGGBB (-1 when it cannot be read).
inline long PixelAt(int x, int y)
{
    if (!gdk_display_get_default() && !gdk_init_check(nullptr, nullptr))
        return -1;
    GdkPixbuf* one = gdk_pixbuf_get_from_window(gdk_get_default_root_window(), x, y, 1, 1);
    if (!one)
        return -1;
    const guchar* p = gdk_pixbuf_get_pixels(one);
    long rgb = (static_cast<long>(p[0]) << 16) | (p[1] << 8) | p[2];
    g_object_unref(one);
    return rgb;
}

// The close button of a window manager: WM_DELETE_WINDOW sent to the window.
inline bool RequestClose(unsigned long window)
{
    Display* display = XOpenDisplay(nullptr);
    if (!display)
        return false;
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    event.xclient.data.l[1] = CurrentTime;
    bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XCloseDisplay(display);
    return sent;
}

}  // namespace xvfb_test
