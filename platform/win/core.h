// Internal state of the window layer: windows, classes, queues, regions, surfaces.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/win/region.h"
#include "platform/win/win_api.h"

namespace platform::win::detail {

struct ThreadQueue;

// Per-window state of a built-in control class.
struct ControlState {
    virtual ~ControlState() = default;
};

// Widths of the non-client parts, outside in: frame, caption, edges, scroll bars.
struct NcLayout {
    int frame = 0, caption = 0, edge = 0, vscroll = 0, hscroll = 0;
};

struct WindowClass {
    std::string name;
    UINT style = 0;
    WNDPROC proc = nullptr;
    int clsExtra = 0;
    int wndExtra = 0;
    HINSTANCE instance = nullptr;
    HICON icon = nullptr;
    HCURSOR cursor = nullptr;
    HBRUSH background = nullptr;
    std::vector<uint8_t> extra;
};

struct ScrollBarState {
    int min = 0, max = 100;
    UINT page = 0;
    int pos = 0;
    int trackPos = 0;
    UINT disabled = 0;  // ESB_ flags
};

// A top-level window's pixels (0x00RRGGBB), covering its window rectangle.
struct Surface {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool dirty = false;
    void resize(int w, int h);
};

struct Window {
    uint32_t id = 0;
    HWND handle = nullptr;
    WindowClass* cls = nullptr;
    WNDPROC proc = nullptr;
    Window* parent = nullptr;
    Window* owner = nullptr;
    HWND hostHint = nullptr;        // the window whose top-level surface shows this embedded pop-up
    std::vector<Window*> children;  // z-order, topmost first
    DWORD style = 0, exStyle = 0;
    RECT rect{};         // relative to the parent's client area; screen for top-levels
    RECT normalRect{};   // restored rectangle of a top-level window
    RECT nativeFrame{};  // of a native window: what the backend draws around the client (frame, title, menu bar)
    std::string title;
    LONG_PTR userData = 0;
    LONG_PTR idOrMenu = 0;
    HMENU menu = nullptr;
    HINSTANCE instance = nullptr;
    std::vector<uint8_t> extra;
    std::thread::id thread;
    ThreadQueue* queue = nullptr;
    bool created = false;
    bool destroying = false;
    bool destroyed = false;
    bool minimized = false, maximized = false;
    Region update;  // client coordinates
    bool erasePending = false;
    bool ncDirty = false;
    ScrollBarState vscroll, hscroll;
    std::unique_ptr<Surface> surface;
    HDC ownDC = nullptr;
    HICON bigIcon = nullptr, smallIcon = nullptr;
    std::unique_ptr<ControlState> control;
    bool isDialog = false;
    bool ncActive = false;

    // What may leave a window something to paint goes through these (on the owner thread): the queue looks
    // for a window to paint only after one of them was called.
    void Invalidate(const RECT& clientArea);  // adds the area to the update region
    void InvalidateFrame();                   // the non-client area is painted again
    void MayPaint();                          // shown or moved in the tree: its pending paint counts again
};

struct Timer {
    HWND hwnd;
    UINT_PTR id;
    UINT interval;
    TIMERPROC proc;
    uint32_t due;
};

struct QueuedMessage {
    MSG msg{};
    bool invalidate = false;  // a cross-thread InvalidateRect
    bool hasRect = false;
    RECT rect{};
    bool keyInput = false;      // key-state change applied when the message is taken
    bool keyStateOnly = false;  // a key-state change without a message, applied after the key messages before it
    BYTE vk = 0, sideVk = 0;
    bool down = false;
};

struct ThreadQueue {
    std::mutex mutex;
    std::deque<QueuedMessage> messages;
    std::atomic<uint32_t> waker{0};  // the owner's wait word: awake, woken while awake, or sleeping on it
    bool quit = false;
    int quitCode = 0;
    std::thread::id thread;
    // Owned by the thread itself:
    bool paintMayBePending = false;  // cleared only by a search of every window that found nothing to paint
    bool surfacesChanged = false;    // a top-level surface waits to be presented
    std::vector<Timer> timers;
    std::vector<Window*> roots;  // top-level windows of the thread, creation order
    // Freed windows, kept while a window procedure may still run.
    std::vector<std::unique_ptr<Window>> deadWindows;
    MSG current{};
    int depth = 0;  // window procedures running

    void ReleaseDeadWindows()
    {
        if (depth == 0)
            deadWindows.clear();
    }
};

// Global state.
std::mutex& TableMutex();
Window* FindWindowLocked(HWND hwnd);  // with TableMutex held
Window* W(HWND hwnd);                 // lookup on the owner thread
Window* WindowOf(HWND hwnd);          // lookup that rejects windows being freed
HWND HandleOf(uint32_t id);
uint32_t IdOf(const void* handle);
uint32_t NewHandleId();
ThreadQueue& CurrentQueue();
void WakeQueue(ThreadQueue* q);
uint64_t GeometryGeneration();
void GeometryChanged();
uint32_t Now();

// Classes and lifetime.
WindowClass* FindClass(const char* name);
ATOM AddClass(const WindowClass& wc);
bool DestroyWindowInternal(Window* w);
WNDPROC ResolveProc(WNDPROC proc);
bool SetPosInternal(Window* w, HWND after, int x, int y, int cx, int cy, UINT flags, bool fromNative);
void SendSizeMessages(Window* w, bool moved, bool sized);
Window* ChildAt(Window* w, POINT rootPoint);

// Geometry.
NcLayout LayoutOf(const Window* w);
RECT NcInsets(const Window* w);
bool IsNative(const Window* w);
bool IsEmbeddedPopup(const Window* w);
Window* Root(Window* w);
POINT WindowOriginInRoot(const Window* w);
RECT WindowRectInRoot(const Window* w);
RECT ClientRectInRoot(const Window* w);
RECT ClientRectLocal(const Window* w);  // client area in window coordinates
POINT ClientOriginOnScreen(const Window* w);
bool IsVisibleChain(const Window* w);
Region VisibleRegion(const Window* w, bool client);
void InvalidateRootArea(Window* root, const RECT& areaInRoot);
void InvalidateWindowArea(Window* w);
Window* HostOf(Window* popup);
Surface* SurfaceOf(Window* w);

// Messages.
LRESULT Send(Window* w, UINT message, WPARAM wParam, LPARAM lParam);
void Post(Window* w, const QueuedMessage& m, bool front = false);
void RemoveMessagesOf(Window* w);

// Focus and activation.
extern thread_local HWND gFocus;
extern thread_local HWND gActive;
extern thread_local HWND gCapture;
void ActivateWindow(Window* w, WORD how);
void ForgetWindow(Window* w);

// Painting hooks used by DefWindowProc and the controls.
void PaintNonClient(Window* w);
void EraseBackground(Window* w, HDC hdc);
HBRUSH ClassBrush(Window* w);
void PaintPending(Window* w);
// What a window shows changed: its top-level surface is presented when the queue next waits.
void SurfaceChanged(Window* w);

// Scroll bars.
bool ScrollBarMouse(Window* w, UINT message, POINT windowPoint);

// Control classes registered on first use; the dialog class's procedure.
void RegisterStandardClasses();
LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Menus: those of a window go with it; resource names as table keys ("#n" for a number).
void ForgetMenusOf(Window* w);
std::string ResourceKey(LPCSTR name);

// Backend notifications.
void NotifyCreated(Window* w);
void NotifyDestroyed(Window* w);
void NotifyShown(Window* w, bool shown);
void NotifyGeometry(Window* w);
void NotifyTitle(Window* w);
void NotifyMenu(Window* w);
void NotifyEnabled(Window* w, bool enabled);
void PresentDirty();

// Keyboard state per thread.
void ApplyKeyState(BYTE vk, BYTE sideVk, bool down);
// The same in the order of the thread's queue: once the key messages queued before it are taken, at once when
// there are none.
void ApplyKeyStateInTurn(BYTE vk, BYTE sideVk, bool down);

// Text conversion.
uint32_t Cp1251ToUnicode(unsigned char c);
int UnicodeToCp1251(uint32_t cp);  // -1 when not representable
std::string Cp1251ToUtf8(const std::string& s);
std::string Utf8ToCp1251(const std::string& s);

}  // namespace platform::win::detail
