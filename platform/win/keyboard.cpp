// Keyboard messages, key state, lock-key lamps and the keyboard filter (the low-level hook).
#include <algorithm>
#include <array>
#include <atomic>
#include <mutex>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {

// Virtual-key codes by set-1 make code, for keys without and with the extended flag (US key positions).
// Keypad keys carry their NumLock-on code here; NumLock off turns them into navigation keys.
constexpr std::array<BYTE, 128> kPlainKeys = [] {
    std::array<BYTE, 128> t{};
    // Virtual-key codes of digits and letters equal their ASCII characters, so the rows are copied
    // straight from strings. The digit row ends with 0, so make code 0x02 gives '1' and 0x0B gives
    // '0'.
    const char* row1 = "1234567890";
    for (int i = 0; i < 10; ++i)
        t[static_cast<size_t>(0x02 + i)] = static_cast<BYTE>(row1[i]);
    const char* row2 = "QWERTYUIOP";
    for (int i = 0; i < 10; ++i)
        t[static_cast<size_t>(0x10 + i)] = static_cast<BYTE>(row2[i]);
    const char* row3 = "ASDFGHJKL";
    for (int i = 0; i < 9; ++i)
        t[static_cast<size_t>(0x1E + i)] = static_cast<BYTE>(row3[i]);
    const char* row4 = "ZXCVBNM";
    for (int i = 0; i < 7; ++i)
        t[static_cast<size_t>(0x2C + i)] = static_cast<BYTE>(row4[i]);
    for (int i = 0; i < 10; ++i)
        t[static_cast<size_t>(0x3B + i)] = static_cast<BYTE>(VK_F1 + i);
    // The order follows the make codes 0x47 to 0x53 without a gap, so minus sits at 0x4A and plus
    // at 0x4E, between the digit rows. Reordering the list would shift every later key.
    const BYTE pad[] = {VK_NUMPAD7, VK_NUMPAD8, VK_NUMPAD9, VK_SUBTRACT, VK_NUMPAD4, VK_NUMPAD5, VK_NUMPAD6,
                        VK_ADD,     VK_NUMPAD1, VK_NUMPAD2, VK_NUMPAD3,  VK_NUMPAD0, VK_DECIMAL};
    for (int i = 0; i < 13; ++i)
        t[static_cast<size_t>(0x47 + i)] = pad[i];
    t[0x01] = VK_ESCAPE;
    t[0x0C] = VK_OEM_MINUS;
    t[0x0D] = VK_OEM_PLUS;
    t[0x0E] = VK_BACK;
    t[0x0F] = VK_TAB;
    t[0x1A] = VK_OEM_4;
    t[0x1B] = VK_OEM_6;
    t[0x1C] = VK_RETURN;
    t[0x1D] = VK_LCONTROL;
    t[0x27] = VK_OEM_1;
    t[0x28] = VK_OEM_7;
    t[0x29] = VK_OEM_3;
    t[0x2A] = VK_LSHIFT;
    t[0x2B] = VK_OEM_5;
    t[0x33] = VK_OEM_COMMA;
    t[0x34] = VK_OEM_PERIOD;
    t[0x35] = VK_OEM_2;
    t[0x36] = VK_RSHIFT;
    t[0x37] = VK_MULTIPLY;
    t[0x38] = VK_LMENU;
    t[0x39] = VK_SPACE;
    t[0x3A] = VK_CAPITAL;
    t[0x45] = VK_PAUSE;
    t[0x46] = VK_SCROLL;
    t[0x56] = VK_OEM_102;
    t[0x57] = VK_F11;
    t[0x58] = VK_F12;
    for (int i = 0; i < 3; ++i)
        t[static_cast<size_t>(0x64 + i)] = static_cast<BYTE>(VK_F13 + i);
    return t;
}();

constexpr std::array<BYTE, 128> kExtendedKeys = [] {
    // Entries left at zero have no virtual key, and DeliverKey drops such events. Make code 0x45
    // shows why there are two tables: plain it is Pause, extended it is NumLock.
    std::array<BYTE, 128> t{};
    t[0x1C] = VK_RETURN;
    t[0x1D] = VK_RCONTROL;
    t[0x35] = VK_DIVIDE;
    t[0x37] = VK_SNAPSHOT;
    t[0x38] = VK_RMENU;
    t[0x45] = VK_NUMLOCK;
    t[0x47] = VK_HOME;
    t[0x48] = VK_UP;
    t[0x49] = VK_PRIOR;
    t[0x4B] = VK_LEFT;
    t[0x4D] = VK_RIGHT;
    t[0x4F] = VK_END;
    t[0x50] = VK_DOWN;
    t[0x51] = VK_NEXT;
    t[0x52] = VK_INSERT;
    t[0x53] = VK_DELETE;
    t[0x5B] = VK_LWIN;
    t[0x5C] = VK_RWIN;
    t[0x5D] = VK_APPS;
    t[0x5F] = VK_SLEEP;
    return t;
}();

// The navigation key of a keypad key while NumLock is off.
BYTE NumLockOff(BYTE vk)
{
    switch (vk) {
        case VK_NUMPAD7: return VK_HOME;
        case VK_NUMPAD8: return VK_UP;
        case VK_NUMPAD9: return VK_PRIOR;
        case VK_NUMPAD4: return VK_LEFT;
        case VK_NUMPAD5: return VK_CLEAR;
        case VK_NUMPAD6: return VK_RIGHT;
        case VK_NUMPAD1: return VK_END;
        case VK_NUMPAD2: return VK_DOWN;
        case VK_NUMPAD3: return VK_NEXT;
        case VK_NUMPAD0: return VK_INSERT;
        case VK_DECIMAL: return VK_DELETE;
        default: return vk;
    }
}

// The side-neutral code a message carries for a side-specific modifier.
BYTE Generic(BYTE vk)
{
    switch (vk) {
        case VK_LSHIFT:
        case VK_RSHIFT: return VK_SHIFT;
        case VK_LCONTROL:
        case VK_RCONTROL: return VK_CONTROL;
        case VK_LMENU:
        case VK_RMENU: return VK_MENU;
        default: return vk;
    }
}

// Physical key state (the async state) and the lamps, for the whole process.
std::array<std::atomic<bool>, 256> gDown{};
// The keys that went down here and are not released yet, filtered ones too: 0x100 | extended << 7 | scan.
std::array<std::atomic<uint16_t>, 256> gPressed{};
std::atomic<int> gLamps{-1};  // bit 0 Caps, 1 Num, 2 Scroll; -1 until read from the host

int LampBits()
{
    // The lamps are read from the host on first use. If another thread stores a value in the
    // meantime, the exchange fails and the reload returns that thread's value, so a toggle made
    // there isn't overwritten.
    int bits = gLamps.load();
    if (bits < 0) {
        LockLamps host = CurrentBackend().hostLamps();
        int fresh = (host.capsLock ? 1 : 0) | (host.numLock ? 2 : 0) | (host.scrollLock ? 4 : 0);
        gLamps.compare_exchange_strong(bits, fresh);
        bits = gLamps.load();
    }
    return bits;
}

int LampBit(BYTE vk)
{
    // Zero means the key is not a lock key, so callers use the result both as a test and as a mask
    // into gLamps.
    return vk == VK_CAPITAL ? 1 : vk == VK_NUMLOCK ? 2 : vk == VK_SCROLL ? 4 : 0;
}

// Every event of a lock key leaves the host's lock as the lamp has it: a key the filter swallowed does not
// change it, and a synthesised one changes it too, where the host lets its locks be set.
void KeepHostLock(BYTE vk)
{
    CurrentBackend().setHostLock(vk, (LampBits() & LampBit(vk)) != 0);
}

// Key state seen by the thread, as of the key message it took last.
thread_local std::array<BYTE, 256> gKeyState{};

bool Down(BYTE vk)
{
    return gDown[vk].load();
}

bool EitherDown(BYTE left, BYTE right)
{
    return Down(left) || Down(right);
}

// The keyboard filters (WH_KEYBOARD_LL), newest first.
struct Hook {
    HHOOK handle;
    HOOKPROC proc;
};
// Guards gHooks. It must not be held while a filter runs, because a filter may call
// CallNextHookEx, which takes it again.
std::mutex gHookMutex;
std::vector<Hook> gHooks;

std::vector<Hook> Hooks()
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    return gHooks;
}

// True when a filter swallows the event.
bool Filtered(BYTE vk, BYTE scan, bool extended, bool down, bool injected, bool alt)
{
    // Works on a copy, so the lock is already released when the filter is called and the filter
    // may add or remove hooks.
    std::vector<Hook> hooks = Hooks();
    if (hooks.empty())
        return false;
    KBDLLHOOKSTRUCT event{};
    event.vkCode = vk;
    event.scanCode = scan;
    // Right Shift is reported as extended although its make code arrives without that flag.
    event.flags = (extended || vk == VK_RSHIFT ? LLKHF_EXTENDED : 0) | (injected ? LLKHF_INJECTED : 0) |
                  (alt ? LLKHF_ALTDOWN : 0) | (down ? 0 : LLKHF_UP);
    event.time = Now();
    WPARAM message = alt || vk == VK_F10 ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // Only the newest filter is called here. Older ones run only if it passes the event on through
    // CallNextHookEx, and its return value alone decides whether the event is swallowed.
    return hooks.front().proc(HC_ACTION, message, reinterpret_cast<LPARAM>(&event)) != 0;
}

// The Windows-1251 character a key-down types, 0x100 | byte; 0 for none.
DWORD CharacterOf(BYTE vk, int character, bool ctrl, bool alt, bool shift)
{
    // Ctrl without Alt types control characters: Ctrl+C gives 'C' - 'A' + 1 = 3, returned as
    // 0x103. With Alt held as well, the character supplied by the caller is used, as AltGr layouts
    // need.
    if (ctrl && !alt) {
        if (vk >= 'A' && vk <= 'Z')
            return 0x100 | (vk - 'A' + 1);
        switch (vk) {
            case VK_OEM_4: return 0x100 | 0x1B;
            case VK_OEM_5: return 0x100 | 0x1C;
            case VK_OEM_6: return 0x100 | 0x1D;
            case VK_RETURN: return 0x100 | 0x0A;
            case VK_BACK: return 0x100 | 0x7F;
            case VK_SPACE: return 0x100 | ' ';
            // This is the NUL character. The 0x100 flag tells it apart from 0, which means that
            // nothing is typed.
            case '2': return shift ? 0x100 : 0;
            case '6': return shift ? 0x100 | 0x1E : 0;
            case VK_OEM_MINUS: return shift ? 0x100 | 0x1F : 0;
            case VK_ESCAPE:
            case VK_TAB: break;
            default: return 0;
        }
    }
    switch (vk) {
        case VK_BACK: return 0x100 | 0x08;
        case VK_TAB: return 0x100 | 0x09;
        case VK_RETURN: return 0x100 | 0x0D;
        case VK_ESCAPE: return 0x100 | 0x1B;
        default: break;
    }
    // Control characters are produced only by the cases above, so one arriving as the character is
    // dropped. This also covers 0, passed for releases and synthesised keys.
    if (character < 0x20 || character == 0x7F)
        return 0;
    int byte = UnicodeToCp1251(static_cast<uint32_t>(character));
    return byte > 0 ? 0x100 | static_cast<DWORD>(byte) : 0;
}

// One key event, after the scan code is known as a virtual key: filter, state, lamps, message.
void DeliverKey(BYTE vk, BYTE scan, bool extended, bool down, int character, bool injected)
{
    if (!vk)
        return;
    // Recorded before the filter runs, so that ReleasePressedKeys can also release a swallowed
    // key. The 0x100 bit keeps the entry non-zero even for scan code 0. Right Ctrl, extended with
    // scan 0x1D, is stored as 0x19D.
    gPressed[vk].store(down ? static_cast<uint16_t>(0x100 | (extended ? 0x80 : 0) | scan) : 0);
    bool alt = EitherDown(VK_LMENU, VK_RMENU);
    // A swallowed event ends here: gDown and the lamps keep their values and no message is posted.
    if (Filtered(vk, scan, extended, down, injected, alt)) {
        if (LampBit(vk))
            KeepHostLock(vk);
        return;
    }
    bool repeat = down && Down(vk);
    // Must be read before gDown is overwritten, since bit 30 of the message's lParam reports the
    // previous state.
    bool wasDown = Down(vk);
    gDown[vk].store(down);
    // Only the first press flips a lamp. Auto-repeat of a held lock key would otherwise toggle it
    // again and again.
    if (down && !repeat)
        if (int bit = LampBit(vk)) {
            gLamps.store(LampBits() ^ bit);
            KeepHostLock(vk);
        }
    // Read again because the event itself may be a modifier: the filter got Alt as it was before
    // this event, while the message needs it as it is now.
    alt = EitherDown(VK_LMENU, VK_RMENU);
    bool ctrl = EitherDown(VK_LCONTROL, VK_RCONTROL);
    bool shift = EitherDown(VK_LSHIFT, VK_RSHIFT);
    Window* focus = WindowOf(gFocus);
    Window* target = focus ? focus : WindowOf(gActive);
    if (!target)
        return;
    // Alt without Ctrl and F10 make system keys; so does every key while no window has the focus.
    bool system = (alt && !ctrl) || (vk == VK_F10) || (Generic(vk) == VK_MENU && !ctrl) || !focus;
    bool context = system && alt;
    // The layout is that of a key message's lParam with a repeat count of 1. For the A key (scan
    // 0x1E) a first press gives 0x001E0001, a repeat 0x401E0001 and the release 0xC01E0001.
    uint32_t bits = 1u | (static_cast<uint32_t>(scan) << 16) | (extended ? 1u << 24 : 0) | (context ? 1u << 29 : 0) |
                    (wasDown || !down ? 1u << 30 : 0) | (down ? 0 : 1u << 31);
    QueuedMessage m;
    m.msg = MSG{target->handle,
                system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP),
                Generic(vk),
                static_cast<LPARAM>(bits),
                Now(),
                {},
                0};
    if (down) {
        // A negative character marks a dead key, with the code point negated. It is flagged 0x200
        // instead of 0x100, which makes TranslateMessage post a dead-character message.
        if (character < 0) {
            int byte = UnicodeToCp1251(static_cast<uint32_t>(-character));
            m.msg.lPrivate = byte > 0 ? 0x200 | static_cast<DWORD>(byte) : 0;
        } else {
            m.msg.lPrivate = CharacterOf(vk, character, ctrl, alt, shift);
        }
    }
    // The message shows only the side-neutral key, so the side-specific one travels beside it.
    // These are the three values ApplyKeyState takes.
    m.keyInput = true;
    m.vk = Generic(vk);
    m.sideVk = vk;
    m.down = down;
    Post(target, m);
}

}  // namespace

// Updates the calling thread's key table for one event. Bit 0x80 means held, and bit 1 is a toggle
// that flips only when the key goes from up to down, so repeats leave it alone.
void ApplyKeyState(BYTE vk, BYTE sideVk, bool down)
{
    BYTE& side = gKeyState[sideVk];
    if (down && !(side & 0x80))
        side ^= 1;
    side = static_cast<BYTE>((side & 1) | (down ? 0x80 : 0));
    // A lock key's toggle bit is taken from the lamps instead of being counted, because a lamp can
    // also change without a key message, as in HostLocksChanged.
    if (int bit = LampBit(sideVk))
        side = static_cast<BYTE>((side & 0x80) | ((LampBits() & bit) ? 1 : 0));
    // The side-neutral entry is derived from both sides, the right code being the left one plus 1.
    // Releasing one Shift while the other is held therefore leaves VK_SHIFT down.
    if (vk != sideVk) {
        BYTE left = vk == VK_SHIFT ? VK_LSHIFT : vk == VK_CONTROL ? VK_LCONTROL : VK_LMENU;
        bool any = (gKeyState[left] & 0x80) || (gKeyState[left + 1] & 0x80);
        BYTE& generic = gKeyState[vk];
        if (any && !(generic & 0x80))
            generic ^= 1;
        generic = static_cast<BYTE>((generic & 1) | (any ? 0x80 : 0));
    }
}

// Replays a host lock change as a press and release through the filters, without touching gDown or
// posting messages. If a filter swallows the press, the host's lock is set back to the lamp;
// otherwise the lamp follows the host.
void HostLocksChanged(const LockLamps& host)
{
    const int bits = (host.capsLock ? 1 : 0) | (host.numLock ? 2 : 0) | (host.scrollLock ? 4 : 0);
    const bool alt = EitherDown(VK_LMENU, VK_RMENU);
    for (BYTE vk : {VK_NUMLOCK, VK_CAPITAL, VK_SCROLL}) {
        const int bit = LampBit(vk);
        if ((LampBits() & bit) == (bits & bit))
            continue;
        const BYTE scan = vk == VK_NUMLOCK ? 0x45 : vk == VK_CAPITAL ? 0x3A : 0x46;
        const bool extended = vk == VK_NUMLOCK;
        if (Filtered(vk, scan, extended, true, false, alt))
            KeepHostLock(vk);
        else
            gLamps.store(LampBits() ^ bit);
        // The release is shown to the filters for completeness of the pair; its result is ignored
        // because the press has already settled the lamp.
        Filtered(vk, scan, extended, false, false, alt);
    }
}

void SyncModifierKeys(const ModifierKeys& held)
{
    struct Group {
        BYTE generic, left, right;
        bool held;
    };
    const Group groups[] = {{VK_SHIFT, VK_LSHIFT, VK_RSHIFT, held.shift},
                            {VK_CONTROL, VK_LCONTROL, VK_RCONTROL, held.ctrl},
                            {VK_MENU, VK_LMENU, VK_RMENU, held.alt}};
    for (const Group& g : groups) {
        if (g.held) {
            // The host reports a modifier without its side. If either side is already down nothing
            // changes; otherwise the left key stands in for it.
            if (!EitherDown(g.left, g.right)) {
                gDown[g.left].store(true);
                ApplyKeyStateInTurn(g.generic, g.left, true);
            }
            continue;
        }
        // The thread's table is checked as well as the physical state, because the two can differ:
        // a key already up in gDown may still be held in gKeyState.
        for (BYTE side : {g.left, g.right})
            if (Down(side) || (gKeyState[side] & 0x80)) {
                gDown[side].store(false);
                ApplyKeyStateInTurn(g.generic, side, false);
            }
    }
}

// Sends an ordinary release for each recorded key, so filters and windows see it. DeliverKey
// clears the entry, and a second call finds nothing to release.
void ReleasePressedKeys()
{
    for (size_t vk = 0; vk < gPressed.size(); ++vk)
        if (uint16_t pressed = gPressed[vk].load())
            DeliverKey(static_cast<BYTE>(vk), static_cast<BYTE>(pressed & 0x7F), (pressed & 0x80) != 0, false, 0,
                       false);
}

void SyncModifierKeysWithHost()
{
    // When the backend returns no value, the key state stays as it is.
    if (std::optional<ModifierKeys> held = CurrentBackend().heldModifiers())
        SyncModifierKeys(*held);
}

void KeyInput(uint16_t scanCode, bool extended, bool down, int character, bool injected)
{
    // The mask keeps the index within the 128-entry tables.
    BYTE scan = static_cast<BYTE>(scanCode & 0x7F);
    BYTE vk = extended ? kExtendedKeys[scan] : kPlainKeys[scan];
    // Only plain codes depend on NumLock: 0x47 is VK_NUMPAD7 with the lamp on and VK_HOME with it
    // off, whereas extended 0x47 is VK_HOME either way.
    if (!extended && !(LampBits() & 2))
        vk = NumLockOff(vk);
    DeliverKey(vk, scan, extended, down, character, injected);
}

}  // namespace platform::win::detail

namespace platform::win {

LockLamps GetLockLamps()
{
    int bits = detail::LampBits();
    return LockLamps{(bits & 1) != 0, (bits & 2) != 0, (bits & 4) != 0};
}

}  // namespace platform::win

using namespace platform::win::detail;

BOOL TranslateMessage(const MSG* msg)
{
    // lPrivate holds the character worked out when the key was delivered, so no layout lookup
    // happens here. Zero means the key types nothing.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN) || !msg->lPrivate)
        return FALSE;
    Window* w = WindowOf(msg->hwnd);
    if (!w)
        return FALSE;
    bool dead = (msg->lPrivate & 0x200) != 0;
    bool system = msg->message == WM_SYSKEYDOWN;
    QueuedMessage m;
    m.msg = MSG{msg->hwnd,
                dead ? (system ? WM_SYSDEADCHAR : WM_DEADCHAR) : (system ? WM_SYSCHAR : WM_CHAR),
                msg->lPrivate & 0xFF,
                msg->lParam,
                msg->time,
                msg->pt,
                0};
    Post(w, m, true);
    return TRUE;
}

SHORT GetKeyState(int vk)
{
    // The cast wraps the code into the 256-entry table. A held key sets the top bit, making the
    // result negative.
    BYTE s = gKeyState[static_cast<BYTE>(vk)];
    return static_cast<SHORT>(((s & 0x80) ? 0x8000 : 0) | (s & 1));
}

SHORT GetAsyncKeyState(int vk)
{
    BYTE v = static_cast<BYTE>(vk);
    // gDown is kept by side-specific codes, so the side-neutral ones have to be answered from both
    // sides. The low bit of the result is never set.
    bool down = v == VK_SHIFT     ? EitherDown(VK_LSHIFT, VK_RSHIFT)
                : v == VK_CONTROL ? EitherDown(VK_LCONTROL, VK_RCONTROL)
                : v == VK_MENU    ? EitherDown(VK_LMENU, VK_RMENU)
                                  : Down(v);
    return static_cast<SHORT>(down ? 0x8000 : 0);
}

BOOL GetKeyboardState(BYTE* state)
{
    if (!state)
        return FALSE;
    // Lock toggles are refreshed from the lamps first, and the refreshed bits stay in the thread's
    // table. Toggle bits set through SetKeyboardState for these keys are thus replaced.
    int lamps = LampBits();
    for (BYTE vk : {VK_CAPITAL, VK_NUMLOCK, VK_SCROLL})
        gKeyState[vk] = static_cast<BYTE>((gKeyState[vk] & 0x80) | ((lamps & LampBit(vk)) ? 1 : 0));
    std::copy(gKeyState.begin(), gKeyState.end(), state);
    return TRUE;
}

BOOL SetKeyboardState(const BYTE* state)
{
    if (!state)
        return FALSE;
    // The caller must supply 256 bytes. Only this thread's table changes; gDown and the lamps
    // don't.
    std::copy(state, state + 256, gKeyState.begin());
    return TRUE;
}

void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR)
{
    // Side-neutral modifiers are mapped to a side because DeliverKey and gDown work with
    // side-specific codes. Ctrl and Alt use the extended flag to choose the right key, while
    // VK_SHIFT maps to the left one.
    BYTE side = vk;
    if (vk == VK_SHIFT)
        side = VK_LSHIFT;
    else if (vk == VK_CONTROL)
        side = (flags & KEYEVENTF_EXTENDEDKEY) ? VK_RCONTROL : VK_LCONTROL;
    else if (vk == VK_MENU)
        side = (flags & KEYEVENTF_EXTENDEDKEY) ? VK_RMENU : VK_LMENU;
    DeliverKey(side, scan, (flags & KEYEVENTF_EXTENDEDKEY) != 0, !(flags & KEYEVENTF_KEYUP), 0, true);
}

HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE, DWORD)
{
    if (idHook != WH_KEYBOARD_LL || !proc)
        return nullptr;
    // Handles are plain increasing numbers, not pointers, so they are only good for comparing.
    static std::atomic<uint32_t> next{0x5000};
    HHOOK handle = reinterpret_cast<HHOOK>(static_cast<uintptr_t>(next.fetch_add(4)));
    std::lock_guard<std::mutex> lock(gHookMutex);
    // Inserting at the front keeps the newest-first order that Filtered and CallNextHookEx rely
    // on.
    gHooks.insert(gHooks.begin(), Hook{handle, proc});
    return handle;
}

BOOL UnhookWindowsHookEx(HHOOK hook)
{
    std::lock_guard<std::mutex> lock(gHookMutex);
    auto it = std::find_if(gHooks.begin(), gHooks.end(), [hook](const Hook& h) { return h.handle == hook; });
    if (it == gHooks.end())
        return FALSE;
    gHooks.erase(it);
    return TRUE;
}

LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam)
{
    std::vector<Hook> hooks = Hooks();
    auto it = std::find_if(hooks.begin(), hooks.end(), [hook](const Hook& h) { return h.handle == hook; });
    // The increment runs only once the hook is found and moves to the next older one. An unknown
    // handle or the oldest filter gives 0, which lets the event through.
    if (it == hooks.end() || ++it == hooks.end())
        return 0;
    return it->proc(code, wParam, lParam);
}
