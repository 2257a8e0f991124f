// Bitmaps and icons the program registers as C++ tables, found by name as LoadBitmapA and LoadIconA find them.
#include <map>
#include <mutex>

#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

namespace {

// Owns a copy of width * height pixels, row by row without padding, so a registered table need not
// outlive the call.
struct Picture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
};

// One lock for both tables; Add and Find hold it while they work.
std::mutex gResourceMutex;
std::map<std::string, Picture>& Bitmaps()
{
    // Built on the first call, so resources can be registered while static objects are still being
    // initialized.
    static std::map<std::string, Picture> bitmaps;
    return bitmaps;
}
std::map<std::string, Picture>& Icons()
{
    static std::map<std::string, Picture> icons;
    return icons;
}

// A size of zero or less, or a null table, is ignored without notice. Registering a key again
// replaces its picture.
void Add(std::map<std::string, Picture>& table, const char* name, int width, int height, const uint32_t* pixels)
{
    if (width <= 0 || height <= 0 || !pixels)
        return;
    std::lock_guard<std::mutex> lock(gResourceMutex);
    table[ResourceKey(name)] =
        Picture{width, height, std::vector<uint32_t>(pixels, pixels + static_cast<size_t>(width) * height)};
}

// Copies the picture out, so the caller can use it after the lock is released.
bool Find(std::map<std::string, Picture>& table, LPCSTR name, Picture* out)
{
    std::lock_guard<std::mutex> lock(gResourceMutex);
    auto it = table.find(ResourceKey(name));
    if (it == table.end())
        return false;
    *out = it->second;
    return true;
}

// The system's own icons: a small framed window picture, one per id.
HICON SystemIcon(LPCSTR name)
{
    static std::mutex m;
    static std::map<uintptr_t, HICON> made;
    std::lock_guard<std::mutex> lock(m);
    // The pointer value itself is the key and is not read as a string; LoadIconA passes only names
    // that hold an integer id.
    uintptr_t id = reinterpret_cast<uintptr_t>(name);
    if (auto it = made.find(id); it != made.end())
        return it->second;
    std::vector<uint32_t> argb(32 * 32, 0);
    for (int y = 3; y < 29; ++y)
        for (int x = 2; x < 30; ++x) {
            // Black rim, a dark blue strip in rows 4 to 8, white below. Pixels outside the 28 by
            // 26 frame stay 0.
            bool frame = x == 2 || x == 29 || y == 3 || y == 28;
            argb[static_cast<size_t>(y) * 32 + x] = frame ? 0xFF000000u : y < 9 ? 0xFF000080u : 0xFFFFFFFFu;
        }
    HICON icon = CreateIconFromPixels(32, 32, argb.data());
    made[id] = icon;
    return icon;
}

}  // namespace

}  // namespace platform::win::detail

namespace platform::win {

void RegisterBitmapResource(const char* name, int width, int height, const uint32_t* rgbPixels)
{
    detail::Add(detail::Bitmaps(), name, width, height, rgbPixels);
}

void RegisterIconResource(const char* name, int width, int height, const uint32_t* argbPixels)
{
    detail::Add(detail::Icons(), name, width, height, argbPixels);
}

}  // namespace platform::win

using namespace platform::win::detail;

HBITMAP LoadBitmapA(HINSTANCE, LPCSTR name)
{
    Picture p;
    // Goes through BitmapFromPixels on every call; there is no cache as in LoadIconA.
    return Find(Bitmaps(), name, &p) ? BitmapFromPixels(p.width, p.height, p.pixels.data()) : nullptr;
}

// Icons are shared: every load of a name gives the same icon.
HICON LoadIconA(HINSTANCE instance, LPCSTR name)
{
    static std::mutex m;
    static std::map<std::string, HICON> loaded;
    Picture p;
    if (Find(Icons(), name, &p)) {
        std::lock_guard<std::mutex> lock(m);
        // A new key starts with a null handle, which is filled below. Registering another picture
        // later does not change an icon already loaded.
        HICON& icon = loaded[ResourceKey(name)];
        if (!icon)
            icon = CreateIconFromPixels(p.width, p.height, p.pixels.data());
        return icon;
    }
    // A registered icon wins; the system's icons answer only for a null instance with an integer
    // id.
    return !instance && IS_INTRESOURCE(name) ? SystemIcon(name) : nullptr;
}
