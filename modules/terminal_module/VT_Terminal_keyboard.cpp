// The terminal's keyboard: host key messages to the bytes of a ZOD terminal keyboard, the Gold prefix, the lock
// keys, the capture of system keys while the terminal is active, or every message passed to an attached keyboard.
#include <cstring>

#include "modules/terminal_module/VT_Terminal.h"
#include "modules/terminal_module/vt_key_tables.h"
#include "platform/win/win_api.h"
#include "sorvex/config_interface.h"
#include "sorvex/line_status_commands.h"

namespace {

// The limit is exclusive: a modifier let go 299 ms after its press can still count as a tap, at
// 300 ms it no longer does.
constexpr uint32_t kTapMs = 300;
// Negative, so it can't be mistaken for one of the bytes 0x00 to 0xFF that the digit tables hold.
constexpr int kCharacter = -1;

int ScanOf(LPARAM lParam)
{
    // Bits 16 to 23 of lParam hold the scan code and bit 24 the extended flag, which adds 0x100:
    // the main Enter gives 0x01C, the keypad Enter 0x11C.
    return int((uint32_t(lParam) >> 16) & 0x1FF);
}

// Keypad and grey arrows: swapped, alternate keypad (Ext) and numeric (no Ext) sequences; a null numeric entry
// sends the named key string instead.
struct KeypadKey {
    int scan;
    const char* swapped;
    const char* ext;
    const char* numeric;
    const char* keyString;
};

const KeypadKey kKeypadKeys[] = {
    {0x052, "0", "\033?p", "0", nullptr},       {0x04F, "\033e", "\033?q", "1", nullptr},
    {0x050, "\033B", "\033?r", "2", nullptr},   {0x051, "\033d", "\033?s", "3", nullptr},
    {0x04B, "\033D", "\033?t", "4", nullptr},   {0x04C, "\033f", "\033?u", "5", nullptr},
    {0x04D, "\033C", "\033?v", "6", nullptr},   {0x047, "\033h", "\033?w", "7", nullptr},
    {0x048, "\033A", "\033?x", "8", nullptr},   {0x049, "\033P", "\033?y", "9", nullptr},
    {0x053, ".", "\033?n", nullptr, "Pad_Dot"}, {0x11C, "\r", "\033?M", nullptr, "Pad_Enter"},
};

// Unlike the keypad rows these have no alternate sequence, so the Ext mode does not affect the
// grey arrows.
struct ArrowKey {
    int scan;
    const char* swapped;
    const char* sequence;
};

const ArrowKey kArrowKeys[] = {
    {0x148, "8", "\033A"},
    {0x150, "5", "\033B"},
    {0x14B, "4", "\033D"},
    {0x14D, "6", "\033C"},
};

// The digit row: the byte without Shift, and with Shift in layouts "RUS" and "ENG" and "ENG+RUS" with RusLat on
// and off (Character: the key's character message does it).
struct DigitKey {
    int scan;
    int plain, rus, eng, engRusRussian, engRusLatin;
};

// Key 2 (scan 0x003) sends 0x32 without Shift; with Shift it sends 0x22 in layout 1 and 0x40 in
// layout 2. Digit keys that are not listed send nothing on key-down and are left to their
// character message.
const DigitKey kDigitKeys[] = {
    {0x003, 0x32, 0x22, 0x40, 0x22, 0x40},
    {0x004, 0x33, 0x23, 0x23, 0x23, 0x23},
    {0x005, 0x34, 0x24, 0x24, 0x24, 0x24},
    {0x006, kCharacter, 0x25, kCharacter, kCharacter, kCharacter},
    {0x007, 0x36, 0x26, kCharacter, 0x3A, 0x5E},
    {0x008, 0x37, 0x27, 0x26, 0x3F, 0x26},
    {0x009, kCharacter, 0x28, kCharacter, kCharacter, kCharacter},
    {0x00A, kCharacter, 0x29, kCharacter, kCharacter, kCharacter},
};

struct NamedKey {
    int scan;
    const char* name;
};

// These keys give no character message, so nothing has to be suppressed after them. F10 is absent
// because Windows delivers it as a system key; OnSysKeyDown sends it.
const NamedKey kFunctionKeys[] = {
    {0x03B, "F1"},  {0x03C, "F2"},     {0x03D, "F3"},       {0x03E, "F4"},   {0x03F, "F5"},   {0x040, "F6"},
    {0x041, "F7"},  {0x042, "F8"},     {0x043, "F9"},       {0x057, "F11"},  {0x058, "F12"},  {0x147, "Home"},
    {0x14F, "End"}, {0x149, "PageUp"}, {0x151, "PageDown"}, {0x15B, "LWin"}, {0x15C, "RWin"}, {0x15D, "Apps"},
};

// Kept apart from the function keys because these also produce a character message, which has to
// be suppressed once the key string is sent.
const NamedKey kPadKeys[] = {{0x135, "Pad_Slash"}, {0x037, "Pad_Star"}, {0x04A, "Pad_Minus"}, {0x04E, "Pad_Plus"}};

// The table of a character and its Caps exchange, by layout, RusKeys and RusLat.
struct CharRule {
    int table;
    // True in one case of OnChar: a layout other than 1 and 2 with RusKeys off.
    bool releaseGold;
    const char* exchange;  // pairs "ab": a and b change places; "a>b": a becomes b
};

const char* const kExchangeRussian = "\x3A\x3B\x5B\x7B\x22\x27\x2C\x3C\x2E\x3E";
const char* const kExchangeRusLayoutRussian = "\x3A\x3B\x5B\x7B\x22\x27\x2C\x3C\x2E\x3E\xB8\xA8\xFA\xDA";
const char* const kExchangeRusLayoutLatin =
    "\x49\x69\x4F\x6F\x3A\x3B\x58\x78\x2C\x3C\x5B\x7B\xF8\xD8\xF9\xD9\xFA\xDA\xFD\xDD\xFE\xDE\xF7\xD7\xB8\xA8";
const char* const kExchangeEngLayout = "\x5B\x7B\x5C\x7C\x5D\x7D\x60\x7E";

// Searches the pairs in both directions and takes the first match: with the pair 3A 3B, 0x3A gives
// 0x3B and 0x3B gives 0x3A. A null table or a byte in no pair returns the byte unchanged.
uint8_t Exchange(const char* pairs, uint8_t c)
{
    if (!pairs)
        return c;
    for (const char* p = pairs; p[0] && p[1]; p += 2) {
        // The casts matter where char is signed: a table byte such as 0xB8 would otherwise compare
        // as a negative number and never match.
        if (uint8_t(p[0]) == c)
            return uint8_t(p[1]);
        if (uint8_t(p[1]) == c)
            return uint8_t(p[0]);
    }
    return c;
}

}  // namespace

const char* VT_TerminalClass::KeyString(const char* name) const
{
    for (const auto& p : KeyStrings)
        if (std::strcmp(p->GetName(), name) == 0)
            return p->GetValue();
    // An unknown name gives an empty string, which SendKeyString treats as nothing to send.
    return "";
}

// Sends up to the terminating zero and leaves the Gold prefix as it is; callers settle Gold
// themselves. The text must not be null.
void VT_TerminalClass::SendBytes(const char* text)
{
    for (const char* p = text; *p; p++)
        SendToHost(uint8_t(*p));
}

void VT_TerminalClass::SendKeyString(const char* text)
{
    // An empty key string returns before Gold is touched, so callers that must end the prefix in
    // any case call ReleaseGold as well.
    if (!text || !*text)
        return;
    // These two strings act as the Gold key itself, so they toggle the prefix; any other string
    // ends it.
    if (std::strcmp(text, "\033f") == 0 || std::strcmp(text, "\033\010") == 0)
        ToggleGold();
    else
        ReleaseGold();
    SendBytes(text);
}

void VT_TerminalClass::ToggleGold()
{
    if (!IsOn(GoldMode))
        return;
    // A second Gold press cancels the first, with the same restoring of RusKeys as after a
    // completed prefix.
    if (goldPending_) {
        ReleaseGold();
        return;
    }
    goldPending_ = true;
    // Saved before the change below, or ReleaseGold would put back the 0 set here instead of the
    // earlier state.
    savedRusKeys_ = IsOn(RusKeys);
    if (IsOn(RusLat))
        RusKeys.ChangeState(0);
}

// Does nothing unless a prefix is pending, so calling it twice for one key, as the Enter path can
// through SendKeyString, is harmless.
void VT_TerminalClass::ReleaseGold()
{
    if (!goldPending_ || !IsOn(GoldMode))
        return;
    goldPending_ = false;
    if (IsOn(RusLat))
        RusKeys.ChangeState(savedRusKeys_);
}

void VT_TerminalClass::OnGoldModeChanged(const char*, int value)
{
    if (value < 0)
        return;
    // ReleaseGold returns at once when GoldMode is off, so a prefix still pending at the
    // switch-off is ended here, with RusKeys put back in the same way.
    if (!IsOn(GoldMode) && goldPending_) {
        goldPending_ = false;
        if (IsOn(RusLat))
            RusKeys.ChangeState(savedRusKeys_);
    }
}

// Notes the time and the shared activity counter at the press; TakeTap compares both at the
// release. Without a config the counter is taken as 0 and TakeTap leaves it out of the test.
void VT_TerminalClass::StartTap(Tap tap)
{
    uint32_t* counter = GetConfig() ? GetConfig()->GetActivityCounter() : nullptr;
    taps_[tap] = TapRecord{true, counter ? *counter : 0, TickCount()};
}

void VT_TerminalClass::CancelTap(Tap tap)
{
    taps_[tap].pending = false;
}

bool VT_TerminalClass::TakeTap(Tap tap)
{
    TapRecord& t = taps_[tap];
    bool pending = t.pending;
    // Cleared whatever the outcome, so one press can yield at most one tap.
    t.pending = false;
    uint32_t* counter = GetConfig() ? GetConfig()->GetActivityCounter() : nullptr;
    // A tap needs three things: no key or character cancelled it, the activity counter has not
    // moved since the press, and the release came in time.
    return pending && (!counter || *counter == t.activity) && TickCount() - t.pressTime < kTapMs;
}

void VT_TerminalClass::ClearScreenAndHistory()
{
    ClearAll();
}

int VT_TerminalClass::OnKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    int scan = ScanOf(lParam);
    if (AbstractKeyboard_Interface* keyboard = GetKeyboard()) {
        // With a keyboard attached OnKeyDown does not run and ctrlDown_ is not kept up to date, so
        // the Ctrl state is asked from Windows.
        if (message == WM_KEYDOWN && scan == 0x153 && GetKeyState(VK_CONTROL) < 0) {
            ClearScreenAndHistory();
            return 0;
        }
        // After the copy the Print Screen release still goes on to the keyboard. Other messages
        // with scan code 0 are dropped.
        if (message == WM_KEYUP && scan == 0x137)
            CopyScreenToClipboard();
        else if (scan == 0)
            return 0;
        return keyboard->OnKeyMessage(hwnd, message, wParam, lParam);
    }
    bool controlling = KeyboardControlling.GetValue() != 0;
    // Where the terminal does not control a lock, its copy is refreshed from the host on each
    // message; where it does, its own state stands. In the arrays GetKeyboardState fills, bit 0 of
    // an entry is the toggle state.
    if (Use_NumLock_as_PF1.GetValue() || !NumLockControlling.GetValue() || !controlling) {
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        numLockState_ = (keys[VK_NUMLOCK] & 1) != 0;
        if (!controlling)
            capsState_ = (keys[VK_CAPITAL] & 1) != 0;
    }
    switch (message) {
        case WM_KEYDOWN: return OnKeyDown(scan, wParam, lParam);
        case WM_KEYUP:
            // Print Screen is handled on release because Windows sends a window no key-down for
            // it.
            if (scan == 0x137) {
                CopyScreenToClipboard();
                return 0;
            }
            OnKeyUp(scan, wParam);
            return 1;
        case WM_SYSKEYDOWN: OnSysKeyDown(scan); return 1;
        case WM_SYSKEYUP: OnSysKeyUp(scan); return 1;
        case WM_CHAR: OnChar(wParam); return 1;
        default: return 1;
    }
}

// The lock keys return first; Shift and Ctrl only update state and fall through. After that the
// first handler to claim the key ends the search. Keys nobody claims send nothing here and come
// back through OnChar if they make a character.
int VT_TerminalClass::OnKeyDown(int scan, WPARAM wParam, LPARAM)
{
    bool controlling = KeyboardControlling.GetValue() != 0;
    CancelTap(kLeftAlt);
    CancelTap(kRightAlt);
    // Reset before any return below, so a suppression covers only the characters of the key that
    // set it.
    suppressNextChar_ = false;
    if (scan == 0x03A) {
        if (controlling) {
            capsState_ = !capsState_;
            GetConfig()->SetWantedCapsLock(capsState_);
        } else {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            capsState_ = (keys[VK_CAPITAL] & 1) != 0;
        }
        return 1;
    }
    // Num Lock carries the extended flag, which tells it from Pause, scan 0x045 further down. As
    // PF1 it sends a key string and the terminal does not flip the lock state itself.
    if (scan == 0x145) {
        bool pf1 = Use_NumLock_as_PF1.GetValue() != 0;
        if (controlling && NumLockControlling.GetValue() && !pf1) {
            numLockState_ = !numLockState_;
            GetConfig()->SetWantedNumLock(numLockState_);
        } else {
            BYTE keys[256] = {};
            GetKeyboardState(keys);
            numLockState_ = (keys[VK_NUMLOCK] & 1) != 0;
            if (pf1)
                SendKeyString(KeyString("PF1"));
        }
        return 1;
    }
    if (scan == 0x046) {
        // Each press reverses the flow: XON if XOFF was the last sent, XOFF otherwise.
        SendToHost(XoffSent() ? kXon : kXoff);
        return 1;
    }
    if (wParam == VK_SHIFT) {
        // A tap starts only when no modifier is down. While the key is held, auto-repeat finds
        // shiftDown already set and so can't restart the press time.
        if (!shiftDown && !ctrlDown_ && !altDown_)
            StartTap(scan == 0x02A ? kLeftShift : kRightShift);
        shiftDown = true;
        CancelTap(kLeftCtrl);
        CancelTap(kRightCtrl);
    } else if (wParam == VK_CONTROL) {
        CancelTap(kLeftShift);
        CancelTap(kRightShift);
        if (!shiftDown && !ctrlDown_ && !altDown_)
            StartTap(scan == 0x01D ? kLeftCtrl : kRightCtrl);
        ctrlDown_ = true;
    } else {
        for (Tap t : {kLeftShift, kRightShift, kLeftCtrl, kRightCtrl})
            CancelTap(t);
    }
    if (OnKeypadKey(scan))
        return 1;
    if (scan == 0x01C || scan == 0x00E) {
        SendKeyString(KeyString(scan == 0x01C ? "Enter" : "Backspace"));
        // Needed for an empty key string, where SendKeyString returns without ending Gold.
        ReleaseGold();
        // Enter and Backspace also raise a character message; without this OnChar would send a
        // second byte.
        suppressNextChar_ = true;
        return 1;
    }
    if (OnDigitRowKey(scan))
        return 1;
    if (OnFunctionKey(scan))
        return 1;
    // Break starts on the key-down of Pause and ends in OnKeyUp, so it lasts as long as the key is
    // held.
    if (scan == 0x045) {
        ClearTyping();
        SendOutputCommand(LineStatus::kBreakOn, 0);
    }
    return 1;
}

// Swapped sequences come before the Ext ones, and those before the numeric ones. Swapping works
// only while Num Lock is off and is not used as PF1.
bool VT_TerminalClass::OnKeypadKey(int scan)
{
    bool swapped = NumpadSwapping.GetValue() && !Use_NumLock_as_PF1.GetValue() && !numLockState_;
    bool ext = IsOn(Ext);
    for (const KeypadKey& k : kKeypadKeys) {
        if (k.scan != scan)
            continue;
        if (scan == 0x04C) {
            if (swapped) {
                // Sent with SendBytes on purpose: SendKeyString would recognise this string as
                // Gold and toggle too, and the two toggles would cancel each other.
                SendBytes(k.swapped);
                ToggleGold();
            } else {
                ReleaseGold();
                SendBytes(ext ? k.ext : k.numeric);
            }
        } else {
            if (swapped)
                SendBytes(k.swapped);
            else if (ext)
                SendBytes(k.ext);
            else if (k.numeric)
                SendBytes(k.numeric);
            else
                SendKeyString(KeyString(k.keyString));
            ReleaseGold();
        }
        // With Num Lock on, keypad keys also make characters, which would follow the sequence just
        // sent.
        suppressNextChar_ = true;
        return true;
    }
    for (const ArrowKey& k : kArrowKeys) {
        if (k.scan != scan)
            continue;
        SendBytes(swapped ? k.swapped : k.sequence);
        ReleaseGold();
        return true;
    }
    return false;
}

// Returns true for each key it knows, even when the character message is to do the sending; false
// passes the key on to OnFunctionKey.
bool VT_TerminalClass::OnDigitRowKey(int scan)
{
    int layout = KeyboardLayout.GetValue();
    bool rusLat = IsOn(RusLat);
    int byte = kCharacter;
    bool release = true;
    if (scan == 0x02B || scan == 0x035) {
        // Holds only with no Gold pending, so the branches that use it have no prefix to end and
        // set release to false. The slash key then sends 0x2E, or 0x2C with Shift.
        bool russianPunctuation = layout == 0 && rusLat && IsOn(RusKeys) && !goldPending_;
        bool slash = scan == 0x035;
        if (!shiftDown) {
            if (russianPunctuation) {
                byte = slash ? 0x2E : 0x2F;
                release = false;
            } else {
                byte = slash ? 0x2F : kCharacter;
            }
        } else if (layout == 1) {
            byte = slash ? 0x3F : 0x3E;
        } else if (layout == 2) {
            byte = slash ? 0x3F : kCharacter;
        } else if (russianPunctuation) {
            byte = slash ? 0x2C : 0x3F;
            release = false;
        } else {
            byte = slash ? 0x3F : kCharacter;
        }
    } else {
        const DigitKey* key = nullptr;
        for (const DigitKey& k : kDigitKeys)
            if (k.scan == scan)
                key = &k;
        if (!key)
            return false;
        if (!shiftDown)
            byte = key->plain;
        else if (layout == 1)
            byte = key->rus;
        else if (layout == 2)
            byte = key->eng;
        else
            byte = rusLat ? key->engRusRussian : key->engRusLatin;
    }
    // Leaves suppressNextChar_ false and Gold pending, so that OnChar can send the character and
    // settle the prefix.
    if (byte == kCharacter)
        return true;
    SendToHost(uint8_t(byte));
    if (release)
        ReleaseGold();
    suppressNextChar_ = true;
    return true;
}

bool VT_TerminalClass::OnFunctionKey(int scan)
{
    for (const NamedKey& k : kFunctionKeys) {
        if (k.scan == scan) {
            SendKeyString(KeyString(k.name));
            return true;
        }
    }
    for (const NamedKey& k : kPadKeys) {
        if (k.scan == scan) {
            SendKeyString(KeyString(k.name));
            ReleaseGold();
            suppressNextChar_ = true;
            return true;
        }
    }
    // Shift with Insert pastes and sends no key string; a Gold prefix is then not ended here.
    if (scan == 0x152) {
        if (shiftDown)
            PasteClipboard();
        else
            SendKeyString(KeyString("Insert"));
        return true;
    }
    if (scan == 0x153) {
        if (ctrlDown_)
            ClearScreenAndHistory();
        else
            SendKeyString(KeyString("Delete"));
        return true;
    }
    return false;
}

void VT_TerminalClass::OnKeyUp(int scan, WPARAM wParam)
{
    bool controlling = KeyboardControlling.GetValue() != 0;
    if (scan == 0x11D || scan == 0x01D) {
        if (TakeTap(scan == 0x11D ? kRightCtrl : kLeftCtrl))
            SendKeyString(KeyString(scan == 0x11D ? "RCtrl" : "LCtrl"));
    } else if (scan == 0x02A || scan == 0x036) {
        // A tap of left Shift turns Caps Lock on and a tap of right Shift turns it off. TakeTap
        // comes first in the condition, so the tap is used up even when the terminal does not
        // control the keyboard.
        if (TakeTap(scan == 0x02A ? kLeftShift : kRightShift) && controlling) {
            capsState_ = scan == 0x02A;
            GetConfig()->SetWantedCapsLock(capsState_);
        }
    }
    if (wParam == VK_SHIFT)
        shiftDown = GetKeyState(VK_SHIFT) < 0;
    else if (wParam == VK_CONTROL)
        ctrlDown_ = GetKeyState(VK_CONTROL) < 0;
    else if (wParam == VK_PAUSE)
        SendOutputCommand(LineStatus::kBreakOff, 0);
}

void VT_TerminalClass::OnSysKeyDown(int scan)
{
    suppressNextChar_ = false;
    for (Tap t : {kLeftShift, kRightShift, kLeftCtrl, kRightCtrl})
        CancelTap(t);
    if (scan == 0x038 || scan == 0x138) {
        bool left = scan == 0x038;
        (left ? leftAltDown_ : rightAltDown_) = true;
        // As with Shift, a repeated Alt key-down finds altDown_ set and does not restart the tap.
        if (!shiftDown && !ctrlDown_ && !altDown_)
            StartTap(left ? kLeftAlt : kRightAlt);
        altDown_ = true;
    } else {
        CancelTap(kLeftAlt);
        CancelTap(kRightAlt);
    }
    // Windows sends F10 as a system key even without Alt.
    if (scan == 0x044)
        SendKeyString(KeyString("F10"));
}

void VT_TerminalClass::OnSysKeyUp(int scan)
{
    if (scan == 0x038 || scan == 0x138) {
        bool left = scan == 0x038;
        if (TakeTap(left ? kLeftAlt : kRightAlt))
            SendKeyString(KeyString(left ? "LAlt" : "RAlt"));
        (left ? leftAltDown_ : rightAltDown_) = false;
    }
    // altDown_ covers both Alt keys, so it falls only when neither is down any more.
    if (!leftAltDown_ && !rightAltDown_)
        altDown_ = false;
}

void VT_TerminalClass::OnChar(WPARAM wParam)
{
    for (TapRecord& t : taps_)
        t.pending = false;
    // The key-down has already sent this key's bytes.
    if (suppressNextChar_)
        return;
    uint8_t c = uint8_t(wParam & 0xFF);
    int layout = KeyboardLayout.GetValue();
    bool rusLat = IsOn(RusLat);
    // Layout, RusKeys and RusLat pick the table and the Caps exchange. The rule is chosen before
    // ReleaseGold can bring RusKeys back, so the character after Gold still uses the table for
    // RusKeys off.
    CharRule rule{2, false, nullptr};
    if (layout == 1) {
        rule = rusLat ? CharRule{4, false, kExchangeRusLayoutRussian} : CharRule{5, false, kExchangeRusLayoutLatin};
    } else if (layout == 2) {
        rule = rusLat ? CharRule{3, false, kExchangeEngLayout} : CharRule{2, false, nullptr};
    } else if (IsOn(RusKeys)) {
        rule = rusLat ? CharRule{1, false, kExchangeRussian} : CharRule{2, false, nullptr};
    } else {
        rule = CharRule{rusLat ? 3 : 2, true, nullptr};
    }
    if (rule.releaseGold)
        ReleaseGold();
    if (capsState_) {
        if (layout == 0 && !IsOn(RusKeys) && rusLat) {
            // One way only: [ and ] become { and }.
            if (c == 0x5B || c == 0x5D)
                c = uint8_t(c + 0x20);
        } else {
            c = Exchange(rule.exchange, c);
        }
    }
    SendToHost(VT_KeyTables::Translate(rule.table, c));
}

// ---- Activation and the capture of host keys ----

void VT_TerminalClass::OnActivate(bool active)
{
    if (!GetConfig())
        return;
    if (GetKeyboard())
        ActivateWithKeyboard(active);
    else
        ActivateCapture(active);
    if (!active) {
        // A key-up that went to another window must not leave a modifier down here.
        shiftDown = ctrlDown_ = altDown_ = leftAltDown_ = rightAltDown_ = false;
        for (TapRecord& t : taps_)
            t.pending = false;
    }
}

// Repeated calls with the same value do nothing, thanks to activeCapture_. All changes to the
// config lie between LockKeyboardState and UnlockKeyboardState, so any new return in between must
// unlock first.
void VT_TerminalClass::ActivateCapture(bool active)
{
    ConfigInterface* config = GetConfig();
    bool controlling = KeyboardControlling.GetValue() != 0;
    bool numControlling = controlling && NumLockControlling.GetValue() && !Use_NumLock_as_PF1.GetValue();
    // Extended keys carry 0x80 here, not the 0x100 of ScanOf: right Alt is 0xB8 here and 0x138 in
    // the key handlers.
    static constexpr uint8_t kCaptured[] = {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44};
    static constexpr uint8_t kNoRepeat[] = {0x38, 0xB8, 0xDB, 0xDC, 0x45, 0x46, 0x3A};
    if (active) {
        if (activeCapture_)
            return;
        activeCapture_ = true;
        config->LockKeyboardState();
        inactiveIndicator = 0;
        for (uint8_t k : kCaptured)
            config->SetCapturedKey(k);
        // Set or cleared explicitly, so that a key captured under an earlier setting does not stay
        // captured.
        if (Use_NumLock_as_PF1.GetValue())
            config->SetCapturedKey(0x45);
        else
            config->ClearCapturedKey(0x45);
        if (!controlling)
            config->SetCapturedKey(0x46);
        else
            config->ClearCapturedKey(0x46);
        for (uint8_t k : kNoRepeat)
            config->SetNoRepeatKey(k);
        // The host's lock states are saved only when no window holds the capture; taking over from
        // another window keeps what was saved before. The saving must precede the SetWanted calls
        // below, or the terminal's own states would be restored later.
        if (config->GetCaptureWindow() == nullptr && controlling) {
            config->SaveCapsLock();
            config->SaveScrollLock();
            if (numControlling)
                config->SaveNumLock();
        }
        BYTE keys[256] = {};
        GetKeyboardState(keys);
        if (controlling) {
            // Scroll Lock shows whether output is held by XOFF.
            config->SetWantedScrollLock(XoffSent());
            config->SetWantedCapsLock(capsState_);
        } else {
            capsState_ = (keys[VK_CAPITAL] & 1) != 0;
        }
        if (numControlling)
            config->SetWantedNumLock(numLockState_);
        else
            numLockState_ = (keys[VK_NUMLOCK] & 1) != 0;
        config->SetCaptureWindow(workWindow_);
        config->UnlockKeyboardState();
        return;
    }
    if (!activeCapture_)
        return;
    activeCapture_ = false;
    config->LockKeyboardState();
    inactiveIndicator = 1;
    // Another window may have taken the capture already; its captured keys and the saved lock
    // states are then left alone.
    if (workWindow_ && config->GetCaptureWindow() == workWindow_) {
        config->ReleaseCaptureWindow(workWindow_);
        // Includes both 0x45 and 0x46, whichever of them activation captured, so a setting changed
        // in the meantime leaves no key behind.
        for (uint8_t k : {0x45, 0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x46})
            config->ClearCapturedKey(uint8_t(k));
        if (controlling) {
            config->RestoreCapsLock();
            config->RestoreScrollLock();
            if (numControlling)
                config->RestoreNumLock();
        }
        for (uint8_t k : kNoRepeat)
            config->ClearNoRepeatKey(k);
    }
    config->UnlockKeyboardState();
}

// With a keyboard attached the lock keys are captured as well, and no lock state is saved, set or
// restored. Release again depends on this window still holding the capture.
void VT_TerminalClass::ActivateWithKeyboard(bool active)
{
    ConfigInterface* config = GetConfig();
    static constexpr uint8_t kKeys[] = {0x38, 0xB8, 0xDB, 0xDC, 0xDD, 0x44, 0x45, 0x3A, 0x46};
    inactiveIndicator = active ? 0 : 1;
    config->LockKeyboardState();
    if (active) {
        config->SetCaptureWindow(workWindow_);
        for (uint8_t k : kKeys)
            config->SetCapturedKey(k);
    } else if (workWindow_ && config->GetCaptureWindow() == workWindow_) {
        config->ReleaseCaptureWindow(workWindow_);
        for (uint8_t k : kKeys)
            config->ClearCapturedKey(k);
    }
    config->UnlockKeyboardState();
}
