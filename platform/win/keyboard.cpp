// Keyboard messages, key state and the keyboard filter.
#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

void ApplyKeyState(BYTE, BYTE, bool) {}

// Key messages to the focus window (else the active one), WM_CHAR right after its key-down.
void KeyInput(uint16_t scanCode, bool extended, bool down, int character, bool)
{
    Window* target = WindowOf(tFocus ? tFocus : tActive);
    if (!target)
        return;
    static thread_local bool held[512];
    bool& isHeld = held[(scanCode & 0xFF) | (extended ? 0x100 : 0)];
    uint32_t flags = 1u | (static_cast<uint32_t>(scanCode & 0xFF) << 16) | (extended ? 1u << 24 : 0) |
                     (isHeld ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    isHeld = down;
    QueuedMessage key;
    key.msg = MSG{target->handle, static_cast<UINT>(down ? WM_KEYDOWN : WM_KEYUP), 0, static_cast<LPARAM>(flags), Now(),
                  {}, 0};
    Post(target, key);
    int byte = character > 0 ? UnicodeToCp1251(static_cast<uint32_t>(character)) : -1;
    if (down && byte > 0) {
        QueuedMessage typed;
        typed.msg = MSG{target->handle, WM_CHAR, static_cast<WPARAM>(byte), static_cast<LPARAM>(flags), Now(), {}, 0};
        Post(target, typed);
    }
}

}  // namespace platform::win::detail

BOOL TranslateMessage(const MSG*) { return FALSE; }
