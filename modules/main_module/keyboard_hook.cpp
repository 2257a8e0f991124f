/*
 * Turns low-level keyboard events into key indexes, records their up or down state in the shared
 * block, then passes the event on, swallows it or reposts it to the capture window.
 * InstallKeyboardHook publishes the block and registers the procedure that reads it;
 * RemoveKeyboardHook withdraws both. The block pointer, the hook handle and this process's own
 * capture window are atomics here, while the key and lock states live in the block.
 */
#include "modules/main_module/keyboard_hook.h"

#include <array>
#include <atomic>
#include <utility>

#include "modules/main_module/config_class.h"

namespace {

using KeyTable = std::array<uint8_t, 256>;

// Codes without a row keep index 0, and of two rows for one code the later wins.
constexpr KeyTable MakeTable(std::initializer_list<std::pair<uint8_t, uint8_t>> rows)
{
    KeyTable t{};
    for (const auto& [vk, index] : rows)
        t[vk] = index;
    return t;
}

// Key index by virtual-key code, for events without the extended flag.
constexpr KeyTable kPlainIndex = MakeTable({
    {0x08, 0x0E}, {0x09, 0x0F}, {0x0C, 0x4C}, {0x0D, 0x1C}, {0x13, 0xC5}, {0x14, 0x3A}, {0x1B, 0x01}, {0x20, 0x39},
    {0x21, 0x49}, {0x22, 0x51}, {0x23, 0x4F}, {0x24, 0x47}, {0x25, 0x4B}, {0x26, 0x48}, {0x27, 0x4D}, {0x28, 0x50},
    {0x2D, 0x52}, {0x2E, 0x53}, {0x30, 0x0B}, {0x31, 0x02}, {0x32, 0x03}, {0x33, 0x04}, {0x34, 0x05}, {0x35, 0x06},
    {0x36, 0x07}, {0x37, 0x08}, {0x38, 0x09}, {0x39, 0x0A}, {0x41, 0x1E}, {0x42, 0x30}, {0x43, 0x2E}, {0x44, 0x20},
    {0x45, 0x12}, {0x46, 0x21}, {0x47, 0x22}, {0x48, 0x23}, {0x49, 0x17}, {0x4A, 0x24}, {0x4B, 0x25}, {0x4C, 0x26},
    {0x4D, 0x32}, {0x4E, 0x31}, {0x4F, 0x18}, {0x50, 0x19}, {0x51, 0x10}, {0x52, 0x13}, {0x53, 0x1F}, {0x54, 0x14},
    {0x55, 0x16}, {0x56, 0x2F}, {0x57, 0x11}, {0x58, 0x2D}, {0x59, 0x15}, {0x5A, 0x2C}, {0x5F, 0xDF}, {0x60, 0x52},
    {0x61, 0x4F}, {0x62, 0x50}, {0x63, 0x51}, {0x64, 0x4B}, {0x65, 0x4C}, {0x66, 0x4D}, {0x67, 0x47}, {0x68, 0x48},
    {0x69, 0x49}, {0x6A, 0x37}, {0x6B, 0x4E}, {0x6D, 0x4A}, {0x6E, 0x53}, {0x70, 0x3B}, {0x71, 0x3C}, {0x72, 0x3D},
    {0x73, 0x3E}, {0x74, 0x3F}, {0x75, 0x40}, {0x76, 0x41}, {0x77, 0x42}, {0x78, 0x43}, {0x79, 0x44}, {0x7A, 0x57},
    {0x7B, 0x58}, {0x7C, 0x64}, {0x7D, 0x65}, {0x7E, 0x66}, {0x91, 0x46}, {0xA0, 0x2A}, {0xA2, 0x1D}, {0xA4, 0x38},
    {0xBA, 0x27}, {0xBB, 0x0D}, {0xBC, 0x33}, {0xBD, 0x0C}, {0xBE, 0x34}, {0xBF, 0x35}, {0xC0, 0x29}, {0xDB, 0x1A},
    {0xDC, 0x2B}, {0xDD, 0x1B}, {0xDE, 0x28},
});

// And for events with the extended flag.
constexpr KeyTable kExtendedIndex = MakeTable({
    {0x0D, 0x9C}, {0x20, 0x39}, {0x21, 0xC9}, {0x22, 0xD1}, {0x23, 0xCF}, {0x24, 0xC7}, {0x25, 0xCB},
    {0x26, 0xC8}, {0x27, 0xCD}, {0x28, 0xD0}, {0x2C, 0xB7}, {0x2D, 0xD2}, {0x2E, 0xD3}, {0x5B, 0xDB},
    {0x5C, 0xDC}, {0x5D, 0xDD}, {0x6F, 0xB5}, {0x90, 0x45}, {0xA1, 0x36}, {0xA3, 0x9D}, {0xA5, 0xB8},
});

// The indexes whose keys post system-key messages: both Alt keys and F10.
bool IsSystemKeyIndex(uint8_t index)
{
    return index == 0x38 || index == 0xB8 || index == 0x44;
}

std::atomic<SharedKeyboardState*> gBlock{nullptr};
std::atomic<HHOOK> gHook{nullptr};
std::atomic<uint32_t> gOwnCaptureWindow{0};

struct LockKeyFields {
    uint8_t* latch;
    uint8_t* current;
    uint8_t* wanted;
};

// Fills in pointers into the block itself, so the caller changes the shared lock state directly.
// For other keys it returns false and leaves the fields untouched.
bool LockKeyOf(SharedKeyboardState* b, BYTE vk, LockKeyFields* fields)
{
    switch (vk) {
        case VK_NUMLOCK: *fields = {&b->numLockLatch, &b->currentNumLock, &b->wantedNumLock}; return true;
        case VK_CAPITAL: *fields = {&b->capsLockLatch, &b->currentCapsLock, &b->wantedCapsLock}; return true;
        case VK_SCROLL: *fields = {&b->scrollLockLatch, &b->currentScrollLock, &b->wantedScrollLock}; return true;
        default: return false;
    }
}

}  // namespace

uint8_t KeyIndexOf(BYTE vk, bool extended)
{
    return (extended ? kExtendedIndex : kPlainIndex)[vk];
}

LRESULT CALLBACK KeyboardHookProc(int code, WPARAM wParam, LPARAM lParam)
{
    SharedKeyboardState* b = gBlock.load();
    const auto* event = reinterpret_cast<const KBDLLHOOKSTRUCT*>(lParam);
    if (!b || !event)
        return CallNextHookEx(gHook.load(), code, wParam, lParam);
    const BYTE vk = static_cast<BYTE>(event->vkCode);
    const bool extended = (event->flags & LLKHF_EXTENDED) != 0;
    const bool up = (event->flags & LLKHF_UP) != 0;
    const uint8_t index = KeyIndexOf(vk, extended);
    // Laid out as the high word of a key message's lParam: 0x100 is the extended bit, 0xC000 the
    // previous-state and transition bits of a release. Releasing the extended right arrow gives
    // 0x4D + 0x100 + 0xC000 = 0xC14D.
    uint32_t scan = (event->scanCode & 0xFF) + (extended ? 0x100 : 0) + (up ? 0xC000 : 0);

    // The old state has to be read before the next line overwrites it; it tells a repeat from a
    // first press. Unlisted keys share entry 0.
    const bool wasDown = b->keyDown[index] != 0;
    b->keyDown[index] = up ? 0 : 0x80;
    // The program's own synthesised keys are never captured.
    const bool captured = b->captured[index] != 0 && !(event->flags & LLKHF_INJECTED);
    // A swallowed repeat leaves here, before the lock-key and capture steps, whether the key is
    // captured or not.
    if (!up && wasDown && b->noRepeat[index])
        return 1;
    if (code != HC_ACTION)
        return CallNextHookEx(gHook.load(), code, wParam, lParam);

    LockKeyFields lock{};
    if (LockKeyOf(b, vk, &lock)) {
        // The latch is set by the first press and cleared by the release, so auto-repeat toggles a
        // lock key once per press.
        if (up) {
            *lock.latch = 0;
        } else if (!*lock.latch) {
            *lock.latch = 1;
            // A captured press sets the latch but changes neither the current nor the wanted lock
            // state.
            if (!captured) {
                *lock.current ^= 1;
                *lock.wanted = *lock.current;
                return CallNextHookEx(gHook.load(), code, wParam, lParam);
            }
        }
    }
    if (!captured)
        return CallNextHookEx(gHook.load(), code, wParam, lParam);

    const uint32_t window = b->captureWindow;
    // With no capture window set, a captured key is swallowed and posted nowhere.
    if (window == 0)
        return 1;
    // A value another instance set names no window of this process.
    if (window != gOwnCaptureWindow.load())
        return CallNextHookEx(gHook.load(), code, wParam, lParam);
    // A release whose press was not recorded goes on to the rest of the system instead of to the
    // capture window.
    if (up && !wasDown)
        return CallNextHookEx(gHook.load(), code, wParam, lParam);
    // Marks a repeat by the previous-state bit: A held down gives 0x1E + 0x4000 = 0x401E, hence
    // lParam 0x401E0001 with the repeat count of 1.
    if (!up && wasDown)
        scan += 0x4000;
    const bool system = IsSystemKeyIndex(index);
    const UINT message = up ? (system ? WM_SYSKEYUP : WM_KEYUP) : (system ? WM_SYSKEYDOWN : WM_KEYDOWN);
    // Posting does not wait for the window to handle the message, so the hook procedure returns at
    // once.
    PostMessageA(reinterpret_cast<HWND>(static_cast<uintptr_t>(window)), message, vk,
                 static_cast<LPARAM>(scan * 65536u + 1u));
    return 1;
}

bool InstallKeyboardHook(SharedKeyboardState* block)
{
    // A second call keeps the installed hook and its block; the argument is then ignored.
    if (gHook.load())
        return true;
    // The block is published before the hook exists, so the first event already finds it. A failed
    // installation withdraws it again.
    gBlock.store(block);
    HHOOK hook = SetWindowsHookExA(WH_KEYBOARD_LL, &KeyboardHookProc, GetModuleHandleA(nullptr), 0);
    if (!hook) {
        gBlock.store(nullptr);
        return false;
    }
    gHook.store(hook);
    return true;
}

void RemoveKeyboardHook()
{
    // The exchange hands the handle to one caller only, so it is unhooked once. The block pointer
    // is cleared after that.
    if (HHOOK hook = gHook.exchange(nullptr))
        UnhookWindowsHookEx(hook);
    gBlock.store(nullptr);
}

bool IsKeyboardHookInstalled()
{
    return gHook.load() != nullptr;
}

void SetOwnCaptureWindow(uint32_t window)
{
    gOwnCaptureWindow.store(window);
}

uint32_t GetOwnCaptureWindow()
{
    return gOwnCaptureWindow.load();
}
