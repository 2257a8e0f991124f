#include "window_test_support.h"

#include <cstdio>
#include <cstdlib>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace wintest {

namespace {
const auto kHeadless = platform::win::StartWindowLayer(platform::win::BackendKind::Headless);

LRESULT CALLBACK LogProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    Log().push_back(Logged{hwnd, message, wParam, lParam});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}
}  // namespace

std::vector<Logged>& Log()
{
    static std::vector<Logged> log;
    return log;
}

std::vector<Logged> Interesting()
{
    std::vector<Logged> out;
    for (const Logged& l : Log())
        switch (l.message) {
        case WM_ACTIVATE: case WM_NCACTIVATE: case WM_SETFOCUS: case WM_KILLFOCUS: case WM_DESTROY:
        case WM_NCDESTROY: case WM_KEYDOWN: case WM_KEYUP: case WM_CHAR: case WM_SYSKEYDOWN: case WM_SYSKEYUP:
        case WM_SYSCHAR: case WM_TIMER:
            out.push_back(l);
            break;
        default:
            if (l.message >= WM_APP)
                out.push_back(l);
        }
    return out;
}

const char* LogClass()
{
    static bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = LogProc;
        wc.lpszClassName = "LogWindow";
        wc.hbrBackground = CreateSolidBrush(RGB(0x12, 0x34, 0x56));
        wc.style = CS_DBLCLKS;
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    return "LogWindow";
}

HWND MakeTopLevel(const char* title, DWORD style, HWND owner)
{
    return CreateWindowExA(0, LogClass(), title, style, 10, 10, 300, 200, owner, nullptr, nullptr, nullptr);
}

HWND MakeChild(HWND parent, int id, int x, int y, int w, int h, DWORD style, DWORD exStyle)
{
    return CreateWindowExA(exStyle, LogClass(), "", style, x, y, w, h, parent,
                           reinterpret_cast<HMENU>(static_cast<uintptr_t>(id)), nullptr, nullptr);
}

int Pump()
{
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}

namespace {

void MouseAtScreen(HWND hwnd, UINT message, POINT screen, WPARAM keys)
{
    HWND root = GetAncestor(hwnd, GA_ROOT);
    POINT origin{0, 0};
    ClientToScreen(root, &origin);
    int wheel = message == WM_MOUSEWHEEL ? static_cast<int>(static_cast<SHORT>(HIWORD(keys))) : 0;
    platform::win::detail::MouseInput(platform::win::detail::W(root), message, screen.x - origin.x,
                                      screen.y - origin.y, LOWORD(keys), wheel);
    Pump();
}

uint32_t Crc(const std::vector<uint8_t>& bytes, size_t from)
{
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = from; i < bytes.size(); ++i) {
        c ^= bytes[i];
        for (int k = 0; k < 8; ++k)
            c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
}

void Put32(std::vector<uint8_t>& out, uint32_t v)
{
    for (int s = 24; s >= 0; s -= 8)
        out.push_back(static_cast<uint8_t>(v >> s));
}

void Chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data)
{
    Put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    Put32(out, Crc(out, start));
}

}  // namespace

void MouseAtClient(HWND hwnd, UINT message, int x, int y, WPARAM keys)
{
    POINT p{x, y};
    ClientToScreen(hwnd, &p);
    MouseAtScreen(hwnd, message, p, keys);
}

void MouseAtWindow(HWND hwnd, UINT message, int x, int y, WPARAM keys)
{
    RECT r;
    GetWindowRect(hwnd, &r);
    MouseAtScreen(hwnd, message, POINT{r.left + x, r.top + y}, keys);
}

COLORREF PixelAt(HWND hwnd, int x, int y)
{
    Pump();
    HDC hdc = GetDC(hwnd);
    COLORREF c = GetPixel(hdc, x, y);
    ReleaseDC(hwnd, hdc);
    return c;
}

bool SavePng(HWND topLevel, const std::string& path)
{
    Pump();
    std::vector<uint32_t> pixels;
    int width = 0, height = 0;
    platform::win::detail::CompositeInto(platform::win::detail::W(topLevel), pixels, width, height);
    if (width <= 0 || height <= 0)
        return false;
    // Image rows (filter byte + RGB), stored in uncompressed deflate blocks.
    std::vector<uint8_t> raw;
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            raw.push_back(static_cast<uint8_t>(p >> 16));
            raw.push_back(static_cast<uint8_t>(p >> 8));
            raw.push_back(static_cast<uint8_t>(p));
        }
    }
    std::vector<uint8_t> z{0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0;) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        bool last = at + n == raw.size();
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<uint8_t>(n));
        z.push_back(static_cast<uint8_t>(n >> 8));
        z.push_back(static_cast<uint8_t>(~n));
        z.push_back(static_cast<uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<long>(at), raw.begin() + static_cast<long>(at + n));
        at += n;
        if (last)
            break;
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    Put32(z, (b << 16) | a);
    std::vector<uint8_t> png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    Put32(header, static_cast<uint32_t>(width));
    Put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});
    Chunk(png, "IHDR", header);
    Chunk(png, "IDAT", z);
    Chunk(png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

void SaveWindowIfAsked(HWND topLevel, const std::string& name)
{
    if (const char* dir = std::getenv("ZV_TEST_PNG_DIR"))
        SavePng(topLevel, std::string(dir) + "/" + name + ".png");
}

std::string Name(UINT message)
{
    switch (message) {
    case WM_ACTIVATE: return "ACTIVATE";
    case WM_NCACTIVATE: return "NCACTIVATE";
    case WM_SETFOCUS: return "SETFOCUS";
    case WM_KILLFOCUS: return "KILLFOCUS";
    case WM_DESTROY: return "DESTROY";
    case WM_NCDESTROY: return "NCDESTROY";
    case WM_KEYDOWN: return "KEYDOWN";
    case WM_KEYUP: return "KEYUP";
    case WM_CHAR: return "CHAR";
    case WM_SYSKEYDOWN: return "SYSKEYDOWN";
    case WM_SYSKEYUP: return "SYSKEYUP";
    case WM_SYSCHAR: return "SYSCHAR";
    case WM_TIMER: return "TIMER";
    default: return std::to_string(message);
    }
}

}  // namespace wintest
