#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "window_test_support.h"

using namespace wintest;
using platform::win::detail::KeyInput;

namespace {

struct KeyMessage {
    UINT message;
    WPARAM wParam;
    uint32_t lParam;
    bool shiftDown;
    bool ctrlDown;
};
std::vector<KeyMessage> gKeys;

LRESULT CALLBACK KeyProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message >= WM_KEYFIRST && message <= WM_KEYLAST)
        gKeys.push_back(KeyMessage{message, wParam, static_cast<uint32_t>(lParam), GetKeyState(VK_SHIFT) < 0,
                                   GetKeyState(VK_CONTROL) < 0});
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

std::string Show(const std::vector<KeyMessage>& keys)
{
    std::string s;
    char line[64];
    for (const KeyMessage& k : keys) {
        std::snprintf(line, sizeof line, "%s %02X %08X\n", Name(k.message).c_str(), static_cast<unsigned>(k.wParam),
                      k.lParam);
        s += line;
    }
    return s;
}

class Keyboard : public ::testing::Test {
protected:
    void SetUp() override
    {
        static bool registered = [] {
            WNDCLASSA wc{};
            wc.lpfnWndProc = KeyProc;
            wc.lpszClassName = "KeyLog";
            return RegisterClassA(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        window_ = CreateWindowExA(0, "KeyLog", "K", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 200, 100, nullptr, nullptr,
                                  nullptr, nullptr);
        ASSERT_TRUE(window_);
        SetFocus(window_);
        // Keys an earlier test left held are let go, so that their releases are not this test's.
        platform::win::detail::ReleasePressedKeys();
        Pump();
        gKeys.clear();
    }
    void TearDown() override
    {
        DestroyWindow(window_);
        Pump();
    }
    // Presses and releases keys, then dispatches what they made.
    std::string type(std::initializer_list<std::tuple<int, bool, bool, int>> events)
    {
        gKeys.clear();
        for (auto [scan, extended, down, character] : events)
            KeyInput(static_cast<uint16_t>(scan), extended, down, character, false);
        Pump();
        return Show(gKeys);
    }
    HWND window_ = nullptr;
};

constexpr bool kDown = true, kUp = false;

TEST_F(Keyboard, KeyPressGivesKeyDownCharAndKeyUpWithTheirBits)
{
    EXPECT_EQ(type({{0x1E, false, kDown, 'a'}, {0x1E, false, kDown, 'a'}, {0x1E, false, kUp, 0}}),
              "KEYDOWN 41 001E0001\n"
              "CHAR 61 001E0001\n"
              "KEYDOWN 41 401E0001\n"  // auto-repeat: previous state set
              "CHAR 61 401E0001\n"
              "KEYUP 41 C01E0001\n");
    // A release without its press still has the previous-state bit.
    EXPECT_EQ(type({{0x30, false, kUp, 0}}), "KEYUP 42 C0300001\n");
    // A Russian layout types Windows-1251 on the same key.
    EXPECT_EQ(type({{0x1E, false, kDown, 0x0444}, {0x1E, false, kUp, 0}}),
              "KEYDOWN 41 001E0001\nCHAR F4 001E0001\nKEYUP 41 C01E0001\n");
}

TEST_F(Keyboard, ScanCodesMapToVirtualKeysWithTheExtendedBit)
{
    bool numLock = platform::win::GetLockLamps().numLock;
    if (!numLock)
        type({{0x45, true, kDown, 0}, {0x45, true, kUp, 0}});
    const struct {
        int scan;
        bool extended;
        BYTE vk;
    } cases[] = {
        {0x52, true, VK_INSERT},  {0x52, false, VK_NUMPAD0}, {0x1C, true, VK_RETURN},   {0x1C, false, VK_RETURN},
        {0x1D, true, VK_CONTROL}, {0x2A, false, VK_SHIFT},   {0x36, false, VK_SHIFT},   {0x38, true, VK_MENU},
        {0x48, true, VK_UP},      {0x45, false, VK_PAUSE},   {0x37, true, VK_SNAPSHOT}, {0x5D, true, VK_APPS},
        {0x35, true, VK_DIVIDE},  {0x57, false, VK_F11},     {0x29, false, VK_OEM_3},   {0x56, false, VK_OEM_102},
    };
    for (const auto& c : cases) {
        type({{c.scan, c.extended, kDown, 0}, {c.scan, c.extended, kUp, 0}});
        ASSERT_GE(gKeys.size(), 2u) << std::hex << c.scan;
        EXPECT_EQ(gKeys[0].wParam, c.vk) << std::hex << c.scan;
        EXPECT_EQ(gKeys.back().wParam, c.vk) << std::hex << c.scan;
        EXPECT_EQ((gKeys[0].lParam >> 16) & 0x1FF, static_cast<uint32_t>(c.scan | (c.extended ? 0x100 : 0)));
    }
    // NumLock off: the keypad keys become navigation keys.
    type({{0x45, true, kDown, 0}, {0x45, true, kUp, 0}});
    EXPECT_FALSE(platform::win::GetLockLamps().numLock);
    type({{0x52, false, kDown, 0}, {0x52, false, kUp, 0}});
    EXPECT_EQ(gKeys[0].wParam, VK_INSERT);
    EXPECT_EQ(gKeys[0].lParam, 0x00520001u);
    if (numLock)
        type({{0x45, true, kDown, 0}, {0x45, true, kUp, 0}});
}

TEST_F(Keyboard, AltMakesSystemKeysAndF10IsOneWithoutIt)
{
    EXPECT_EQ(type({{0x38, false, kDown, 0}, {0x2D, false, kDown, 'x'}, {0x2D, false, kUp, 0}, {0x38, false, kUp, 0}}),
              "SYSKEYDOWN 12 20380001\n"
              "SYSKEYDOWN 58 202D0001\n"
              "SYSCHAR 78 202D0001\n"
              "SYSKEYUP 58 E02D0001\n"
              "SYSKEYUP 12 C0380001\n");
    EXPECT_EQ(type({{0x44, false, kDown, 0}, {0x44, false, kUp, 0}}), "SYSKEYDOWN 79 00440001\nSYSKEYUP 79 C0440001\n");
    // Right Alt with Ctrl (AltGr) stays a plain key.
    EXPECT_EQ(type({{0x1D, false, kDown, 0}, {0x38, true, kDown, 0}, {0x38, true, kUp, 0}, {0x1D, false, kUp, 0}}),
              "KEYDOWN 11 001D0001\nKEYDOWN 12 01380001\nKEYUP 12 C1380001\nKEYUP 11 C01D0001\n");
}

// A menu that held the keyboard took the release of Alt, or the press of Ctrl: the key state follows the keys
// held, so a plain Space is no system key and a menu command sees Ctrl.
TEST_F(Keyboard, ModifierStateFollowsTheKeysHeldAfterAMenuHadTheKeyboard)
{
    using platform::win::detail::ModifierKeys;
    using platform::win::detail::SyncModifierKeys;
    type({{0x38, false, kDown, 0}});
    ASSERT_LT(GetKeyState(VK_MENU), 0);
    SyncModifierKeys(ModifierKeys{false, false, false});
    EXPECT_GE(GetKeyState(VK_MENU), 0);
    EXPECT_GE(GetKeyState(VK_LMENU), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_MENU), 0);
    EXPECT_EQ(type({{0x39, false, kDown, ' '}, {0x39, false, kUp, 0}}),
              "KEYDOWN 20 00390001\nCHAR 20 00390001\nKEYUP 20 C0390001\n");

    SyncModifierKeys(ModifierKeys{false, true, false});
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    EXPECT_LT(GetKeyState(VK_LCONTROL), 0);
    EXPECT_NE(GetAsyncKeyState(VK_CONTROL), 0);
    // Held already: nothing changes; the release that then comes is an ordinary one.
    SyncModifierKeys(ModifierKeys{false, true, false});
    EXPECT_EQ(type({{0x1D, false, kUp, 0}}), "KEYUP 11 C01D0001\n");
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    // Right Ctrl held and seen stays the right one.
    type({{0x1D, true, kDown, 0}});
    SyncModifierKeys(ModifierKeys{false, true, false});
    EXPECT_GE(GetKeyState(VK_LCONTROL), 0);
    EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
    SyncModifierKeys(ModifierKeys{false, false, false});
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    EXPECT_EQ(GetAsyncKeyState(VK_RCONTROL), 0);
}

// A menu, a dialog or another window took the releases of Space and of right Ctrl: they come as key-ups to
// the window with the focus, and only once.
TEST_F(Keyboard, KeysWhoseReleaseWentElsewhereAreReleasedOnce)
{
    type({{0x39, false, kDown, ' '}, {0x1D, true, kDown, 0}});
    gKeys.clear();
    platform::win::detail::ReleasePressedKeys();
    Pump();
    std::string released = Show(gKeys);
    EXPECT_NE(released.find("KEYUP 11 C11D0001\n"), std::string::npos) << released;
    EXPECT_NE(released.find("KEYUP 20 C0390001\n"), std::string::npos) << released;
    EXPECT_EQ(gKeys.size(), 2u) << released;
    EXPECT_EQ(GetAsyncKeyState(VK_SPACE), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
    gKeys.clear();
    platform::win::detail::ReleasePressedKeys();
    Pump();
    EXPECT_EQ(Show(gKeys), "");
}

TEST_F(Keyboard, CtrlMakesControlCharactersAndKeyStateFollowsTheDispatchedMessage)
{
    EXPECT_EQ(type({{0x1D, true, kDown, 0}, {0x2E, false, kDown, 'c'}, {0x2E, false, kUp, 0}, {0x1D, true, kUp, 0}}),
              "KEYDOWN 11 011D0001\n"
              "KEYDOWN 43 002E0001\n"
              "CHAR 03 002E0001\n"
              "KEYUP 43 C02E0001\n"
              "KEYUP 11 C11D0001\n");
    // All events were in the queue before dispatching: each message sees the state as of itself.
    ASSERT_EQ(gKeys.size(), 5u);
    EXPECT_TRUE(gKeys[0].ctrlDown);
    EXPECT_TRUE(gKeys[3].ctrlDown);
    EXPECT_FALSE(gKeys[4].ctrlDown);
    EXPECT_GE(GetKeyState(VK_RCONTROL), 0);

    const struct {
        int scan;
        int character;
        const char* expected;
    } keys[] = {{0x1C, '\r', "0A"}, {0x0E, 8, "7F"}, {0x1A, '[', "1B"}, {0x02, '1', nullptr}};
    for (const auto& k : keys) {
        type({{0x1D, false, kDown, 0},
              {k.scan, false, kDown, k.character},
              {k.scan, false, kUp, 0},
              {0x1D, false, kUp, 0}});
        std::string chars;
        for (const KeyMessage& m : gKeys)
            if (m.message == WM_CHAR) {
                char b[4];
                std::snprintf(b, sizeof b, "%02X", static_cast<unsigned>(m.wParam));
                chars += b;
            }
        EXPECT_EQ(chars, k.expected ? k.expected : "") << std::hex << k.scan;
    }
    // Keys that type nothing: Delete, arrows, function keys.
    EXPECT_EQ(type({{0x53, true, kDown, 0x7F}, {0x53, true, kUp, 0}}), "KEYDOWN 2E 01530001\nKEYUP 2E C1530001\n");
    // A shift held while the key goes down.
    type({{0x2A, false, kDown, 0}, {0x1E, false, kDown, 'A'}, {0x1E, false, kUp, 0}, {0x2A, false, kUp, 0}});
    ASSERT_EQ(gKeys.size(), 5u);
    EXPECT_EQ(gKeys[2].wParam, static_cast<WPARAM>('A'));
    EXPECT_TRUE(gKeys[2].shiftDown);
    EXPECT_FALSE(gKeys[4].shiftDown);
}

TEST_F(Keyboard, DeadKeyGivesDeadChar)
{
    EXPECT_EQ(type({{0x29, false, kDown, -'`'}, {0x29, false, kUp, 0}}),
              "KEYDOWN C0 00290001\nDEADCHAR 60 00290001\nKEYUP C0 C0290001\n");
}

TEST_F(Keyboard, WithoutFocusKeysGoToTheActiveWindowAsSystemKeys)
{
    SetFocus(nullptr);
    EXPECT_EQ(GetActiveWindow(), window_);
    EXPECT_EQ(type({{0x1E, false, kDown, 'a'}, {0x1E, false, kUp, 0}}),
              "SYSKEYDOWN 41 001E0001\nSYSCHAR 61 001E0001\nSYSKEYUP 41 C01E0001\n");
}

struct Filtered {
    DWORD vk, scan, flags;
    WPARAM message;
};
std::vector<Filtered> gFiltered;
HHOOK gHook = nullptr;
BYTE gSwallow = 0;

LRESULT CALLBACK Filter(int code, WPARAM wParam, LPARAM lParam)
{
    auto* e = reinterpret_cast<KBDLLHOOKSTRUCT*>(lParam);
    gFiltered.push_back(Filtered{e->vkCode, e->scanCode, e->flags, wParam});
    if (code == HC_ACTION && e->vkCode == gSwallow)
        return 1;
    return CallNextHookEx(gHook, code, wParam, lParam);
}

TEST_F(Keyboard, FilterSeesEveryKeyFirstAndCanSwallowIt)
{
    gHook = SetWindowsHookExA(WH_KEYBOARD_LL, Filter, GetModuleHandleA(nullptr), 0);
    ASSERT_TRUE(gHook);
    gFiltered.clear();
    gSwallow = VK_CAPITAL;
    bool caps = platform::win::GetLockLamps().capsLock;
    // A swallowed CapsLock neither reaches the window nor switches the lamp.
    EXPECT_EQ(type({{0x3A, false, kDown, 0}, {0x3A, false, kUp, 0}}), "");
    EXPECT_EQ(platform::win::GetLockLamps().capsLock, caps);
    ASSERT_EQ(gFiltered.size(), 2u);
    EXPECT_EQ(gFiltered[0].vk, VK_CAPITAL);
    EXPECT_EQ(gFiltered[0].scan, 0x3Au);
    EXPECT_EQ(gFiltered[0].flags, 0u);
    EXPECT_EQ(gFiltered[1].flags, LLKHF_UP);

    // The right Shift is reported extended, Alt with its flag.
    gSwallow = 0;
    gFiltered.clear();
    type({{0x36, false, kDown, 0}, {0x36, false, kUp, 0}, {0x38, false, kDown, 0}, {0x38, false, kUp, 0}});
    ASSERT_EQ(gFiltered.size(), 4u);
    EXPECT_EQ(gFiltered[0].vk, VK_RSHIFT);
    EXPECT_EQ(gFiltered[0].flags, LLKHF_EXTENDED);
    EXPECT_EQ(gFiltered[2].vk, VK_LMENU);
    EXPECT_EQ(gFiltered[3].flags, LLKHF_ALTDOWN | LLKHF_UP);
    EXPECT_EQ(gFiltered[2].message, WM_KEYDOWN);
    EXPECT_EQ(gFiltered[3].message, WM_SYSKEYUP);

    // Keys synthesised by the program pass as injected ones and switch the lamps the layer keeps.
    gFiltered.clear();
    gKeys.clear();
    keybd_event(VK_CAPITAL, 0, 0, 0);
    keybd_event(VK_CAPITAL, 0, KEYEVENTF_KEYUP, 0);
    Pump();
    ASSERT_EQ(gFiltered.size(), 2u);
    EXPECT_EQ(gFiltered[0].flags, LLKHF_INJECTED);
    EXPECT_EQ(platform::win::GetLockLamps().capsLock, !caps);
    BYTE state[256];
    GetKeyboardState(state);
    EXPECT_EQ(state[VK_CAPITAL] & 1, caps ? 0 : 1);
    ASSERT_FALSE(gKeys.empty());
    EXPECT_EQ(gKeys[0].lParam, 0x00000001u);  // no scan code

    EXPECT_TRUE(UnhookWindowsHookEx(gHook));
    EXPECT_FALSE(UnhookWindowsHookEx(gHook));
    gFiltered.clear();
    keybd_event(VK_CAPITAL, 0, 0, 0);
    keybd_event(VK_CAPITAL, 0, KEYEVENTF_KEYUP, 0);
    Pump();
    EXPECT_TRUE(gFiltered.empty());
    EXPECT_EQ(platform::win::GetLockLamps().capsLock, caps);
}

TEST_F(Keyboard, AHostLockChangedOutsideTheWindowsPassesTheFilterAndMovesTheLampUnlessSwallowed)
{
    gHook = SetWindowsHookExA(WH_KEYBOARD_LL, Filter, GetModuleHandleA(nullptr), 0);
    ASSERT_TRUE(gHook);
    const platform::win::LockLamps before = platform::win::GetLockLamps();
    platform::win::LockLamps host = before;
    host.numLock = !host.numLock;
    gFiltered.clear();
    gKeys.clear();
    gSwallow = 0;
    platform::win::detail::HostLocksChanged(host);
    Pump();
    // A press and a release of NumLock, from the keyboard (not injected), for no window.
    ASSERT_EQ(gFiltered.size(), 2u);
    EXPECT_EQ(gFiltered[0].vk, VK_NUMLOCK);
    EXPECT_EQ(gFiltered[0].scan, 0x45u);
    EXPECT_EQ(gFiltered[0].flags, LLKHF_EXTENDED);
    EXPECT_EQ(gFiltered[1].flags, LLKHF_EXTENDED | LLKHF_UP);
    EXPECT_TRUE(gKeys.empty());
    EXPECT_EQ(platform::win::GetLockLamps().numLock, host.numLock);
    EXPECT_EQ(platform::win::GetLockLamps().capsLock, before.capsLock);

    // Told the same again: nothing changed.
    gFiltered.clear();
    platform::win::detail::HostLocksChanged(host);
    EXPECT_TRUE(gFiltered.empty());

    // A swallowed one keeps the lamp.
    gSwallow = VK_CAPITAL;
    host.capsLock = !host.capsLock;
    platform::win::detail::HostLocksChanged(host);
    ASSERT_EQ(gFiltered.size(), 2u);
    EXPECT_EQ(gFiltered[0].vk, VK_CAPITAL);
    EXPECT_EQ(gFiltered[0].flags, 0u);
    EXPECT_EQ(platform::win::GetLockLamps().capsLock, before.capsLock);

    gSwallow = 0;
    EXPECT_TRUE(UnhookWindowsHookEx(gHook));
    keybd_event(VK_NUMLOCK, 0, KEYEVENTF_EXTENDEDKEY, 0);
    keybd_event(VK_NUMLOCK, 0, KEYEVENTF_EXTENDEDKEY | KEYEVENTF_KEYUP, 0);
    Pump();
    EXPECT_EQ(platform::win::GetLockLamps().numLock, before.numLock);
}

}  // namespace

namespace {

using platform::win::detail::ModifierKeys;
using platform::win::detail::SyncModifierKeys;

// Shift goes down and is dispatched; then events come faster than the program dispatches (a copy that is
// starting, or closing the one before it): the corrections the host's modifier state brings must take effect in
// their turn, after the key messages already queued, so that the "/" still sees the Shift it was typed with.
TEST_F(Keyboard, ModifierCorrectionsWaitForTheKeyMessagesQueuedBeforeThem)
{
    const struct {
        const char* name;
        void (*between)();
    } cases[] = {
        // The release of Shift is queued, and the next event's state says it is up.
        {"release queued, next event without Shift",
         [] {
             KeyInput(0x35, false, true, '?', false);
             KeyInput(0x2A, false, false, 0, false);
             SyncModifierKeys(ModifierKeys{false, false, false});
             KeyInput(0x35, false, false, 0, false);
         }},
        // The focus went away (the release it makes is queued) and came back with Shift still held.
        {"focus out and in with Shift held",
         [] {
             platform::win::detail::ReleasePressedKeys();
             SyncModifierKeys(ModifierKeys{true, false, false});
             KeyInput(0x35, false, true, '?', false);
             KeyInput(0x35, false, false, 0, false);
             SyncModifierKeys(ModifierKeys{true, false, false});
             KeyInput(0x2A, false, false, 0, false);
         }},
    };
    for (const auto& c : cases) {
        KeyInput(0x2A, false, true, 0, false);
        Pump();
        gKeys.clear();
        c.between();
        Pump();
        const std::string typed = Show(gKeys);
        bool slashSeen = false;
        for (const KeyMessage& k : gKeys)
            if (k.message == WM_KEYDOWN && k.wParam == VK_OEM_2) {
                slashSeen = true;
                EXPECT_TRUE(k.shiftDown) << c.name << "\n" << typed;
            }
        EXPECT_TRUE(slashSeen) << c.name << "\n" << typed;
        EXPECT_GE(GetKeyState(VK_SHIFT), 0) << c.name;
        EXPECT_EQ(GetAsyncKeyState(VK_SHIFT), 0) << c.name;
    }
}

}  // namespace
