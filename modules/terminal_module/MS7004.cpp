/*
 * Emulates a keyboard on a byte stream. Windows key messages are looked up in four scan code
 * tables and sent as key codes, with shift and control reported by codes of their own. Poll adds
 * auto-repeat, types a loaded script one step per call and applies light changes kept from other
 * threads. Bytes from the host arrive in OnHostCommand, which switches lights, sounds and repeat
 * or sends answers. The pending light command and the kept light changes are guarded by
 * commandLock_.
 */
#include "modules/terminal_module/MS7004.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "modules/terminal_module/terminal_module.h"
#include "modules/terminal_module/tone_waves.h"
#include "platform/os/regular_file.h"
#include "platform/os/time.h"
#include "platform/win/win_api.h"
#include "sorvex/config_interface.h"
#include "sorvex/line_status_commands.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr char kLinkAlias[] = "MS7004";
constexpr int kConfigMode = 0;

constexpr uint8_t kShiftPressed = 0xAE, kCtrlPressed = 0xAF, kAllReleased = 0xB3, kRepeat = 0xB4, kHoldScreen = 0x56;
constexpr uint8_t kEscapeKey = 0xC6;
// A light mask counts only if it comes within 100 ms of its command byte.
constexpr uint32_t kRepeatDelayMs = 700, kRepeatPeriodMs = 100, kLedCommandWindowMs = 100;

// A scan code with bit 8 for the extended keys.
constexpr uint16_t Extended(uint16_t scan)
{
    // Bit 8 separates keys that share a scan code: main Enter 0x1C gives 0xBD, keypad Enter 0x11C
    // gives 0x95.
    return 0x100 | scan;
}

struct CommonKey {
    uint16_t scan;
    uint8_t code;
};

// Keys with the same code in all four tables.
constexpr CommonKey kCommonKeys[] = {
    {0x02, 0xC0},           {0x04, 0xCB},           {0x05, 0xD0},           {0x06, 0xD6},
    {0x0E, 0xBC},           {0x0F, 0xBE},           {0x1C, 0xBD},           {0x37, 0xA3},
    {0x38, 0xB1},           {0x39, 0xD4},           {0x3A, 0xB0},           {0x3B, 0x56},
    {0x3C, 0x57},           {0x3D, 0x58},           {0x3E, 0x59},           {0x3F, 0x5A},
    {0x40, 0x64},           {0x41, 0x65},           {0x42, 0x66},           {0x43, 0x67},
    {0x44, 0x68},           {0x46, 0x56},           {0x47, 0x9D},           {0x48, 0x9E},
    {0x49, 0x9F},           {0x4A, 0xA4},           {0x4B, 0x99},           {0x4C, 0x9A},
    {0x4D, 0x9B},           {0x4E, 0x73},           {0x4F, 0x96},           {0x50, 0x97},
    {0x51, 0x98},           {0x52, 0x92},           {0x53, 0x94},           {0x57, 0x71},
    {0x58, 0x72},           {Extended(0x1C), 0x95}, {Extended(0x35), 0xA2}, {Extended(0x38), 0xB1},
    {Extended(0x45), 0xA1}, {Extended(0x47), 0x8B}, {Extended(0x48), 0xAA}, {Extended(0x49), 0x8C},
    {Extended(0x4B), 0xA7}, {Extended(0x4D), 0xA8}, {Extended(0x4F), 0x8E}, {Extended(0x50), 0xA9},
    {Extended(0x51), 0x8F}, {Extended(0x52), 0x8A}, {Extended(0x53), 0x8D}, {Extended(0x5B), 0xB2},
    {Extended(0x5C), 0xF1}, {Extended(0x5D), 0xC9},
};

// Keys whose code differs by table: Latin, Latin shift, Russian, Russian shift. The Latin tables send the key
// bearing the PC key's Latin character, the Russian ones the key in the same position.
struct LayoutKey {
    uint16_t scan;
    uint8_t latin, latinShift, russian, russianShift;
};

// A zero code means no key is sent, as for 0x29 in the Russian tables. Two PC keys may share a
// code and differ only by shift: 0x0C and 0x0D both give 0xF9.
constexpr LayoutKey kLayoutKeys[] = {
    {0x03, 0xC5, 0xED, 0xC5, 0xC5}, {0x07, 0xDB, 0xC8, 0xDB, 0xFA}, {0x08, 0xE0, 0xDB, 0xE0, 0xCA},
    {0x09, 0xE5, 0xFA, 0xE5, 0xFA}, {0x0A, 0xEA, 0xE5, 0xEA, 0xE5}, {0x0B, 0xEF, 0xEA, 0xEF, 0xEA},
    {0x0C, 0xF9, 0x00, 0xF9, 0x00}, {0x0D, 0xF9, 0xBF, 0xF9, 0xBF}, {0x10, 0xC3, 0xC3, 0xC1, 0xC1},
    {0x11, 0xCD, 0xCD, 0xC6, 0xC6}, {0x12, 0xD7, 0xD7, 0xCC, 0xCC}, {0x13, 0xDD, 0xDD, 0xD1, 0xD1},
    {0x14, 0xDE, 0xDE, 0xD7, 0xD7}, {0x15, 0xC7, 0xC7, 0xDC, 0xDC}, {0x16, 0xCC, 0xCC, 0xE1, 0xE1},
    {0x17, 0xD9, 0xD9, 0xE6, 0xE6}, {0x18, 0xE2, 0xE2, 0xEB, 0xEB}, {0x19, 0xD8, 0xD8, 0xF0, 0xF0},
    {0x1A, 0xE6, 0xE6, 0xF6, 0xF6}, {0x1B, 0xEB, 0xEB, 0xC4, 0xC4}, {0x1E, 0xD2, 0xD2, 0xC2, 0xC2},
    {0x1F, 0xCE, 0xCE, 0xC7, 0xC7}, {0x20, 0xEC, 0xEC, 0xCD, 0xCD}, {0x21, 0xC2, 0xC2, 0xD2, 0xD2},
    {0x22, 0xE1, 0xE1, 0xD8, 0xD8}, {0x23, 0xF6, 0xF6, 0xDD, 0xDD}, {0x24, 0xC1, 0xC1, 0xE2, 0xE2},
    {0x25, 0xD1, 0xD1, 0xE7, 0xE7}, {0x26, 0xE7, 0xE7, 0xEC, 0xEC}, {0x27, 0xBF, 0xFA, 0xF2, 0xF2},
    {0x28, 0xE0, 0xC5, 0xFB, 0xFB}, {0x29, 0xFD, 0xFD, 0x00, 0x00}, {0x2B, 0xFB, 0xFB, 0xCA, 0xCA},
    {0x2C, 0xF0, 0xF0, 0xC3, 0xC3}, {0x2D, 0xE3, 0xE3, 0xC8, 0xC8}, {0x2E, 0xC6, 0xC6, 0xCE, 0xCE},
    {0x2F, 0xF2, 0xF2, 0xD3, 0xD3}, {0x30, 0xE8, 0xE8, 0xD9, 0xD9}, {0x31, 0xDC, 0xDC, 0xDE, 0xDE},
    {0x32, 0xD3, 0xD3, 0xE3, 0xE3}, {0x33, 0xF3, 0xF3, 0xE8, 0xE8}, {0x34, 0xF7, 0xF7, 0xED, 0xED},
    {0x35, 0xCA, 0xCA, 0xF7, 0xF3},
};

using KeyTable = std::array<uint8_t, 512>;
enum Table { kLatin, kLatinShift, kRussian, kRussianShift };

// Indexed by the 9-bit scan code, so 512 entries cover whatever OnKeyMessage can extract. Scan
// codes in neither list stay 0 and send nothing.
constexpr std::array<KeyTable, 4> kKeyTables = [] {
    std::array<KeyTable, 4> t{};
    for (const CommonKey& k : kCommonKeys)
        for (KeyTable& table : t)
            table[k.scan] = k.code;
    for (const LayoutKey& k : kLayoutKeys) {
        t[kLatin][k.scan] = k.latin;
        t[kLatinShift][k.scan] = k.latinShift;
        t[kRussian][k.scan] = k.russian;
        t[kRussianShift][k.scan] = k.russianShift;
    }
    return t;
}();

// The keys a script types, by byte.
constexpr std::array<uint8_t, 256> kScriptKeys = [] {
    // Bytes without an entry stay 0 and type nothing, lower-case letters included.
    std::array<uint8_t, 256> t{};
    const uint8_t digits[] = {0xEF, 0xC0, 0xC5, 0xCB, 0xD0, 0xD6, 0xDB, 0xE0, 0xE5, 0xEA};
    for (int d = 0; d < 10; ++d)
        t['0' + d] = digits[d];
    t['\n'] = 0x73;
    t['\r'] = 0xBD;
    t['/'] = 0xCA;
    t['G'] = 0xE1;
    t['P'] = 0xD8;
    t['R'] = 0xDD;
    t['S'] = 0xCE;
    return t;
}();

bool CtrlDown()
{
    // GetKeyState follows the messages already taken from the queue, so the answer fits the key
    // message being handled. A negative value means the key is down.
    return GetKeyState(VK_CONTROL) < 0;
}

}  // namespace

MS7004::MS7004(ConfigInterface* config, const char* name)
    : ObjectClass(config, "device", "MS7004", name, Terminal_module_Records().FindType("MS7004"), false),
      AbstractKeyboard_Interface(this),
      Input("stream", "ByteStream", "MS7004", this, MakeCallback<&MS7004::OnHostCommand>(this)),
      Output("stream", "ByteStream", "MS7004", this), ScriptFile("ScriptFile", "", this, "", kConfigMode, false),
      Load("Load", false, this, 0, true, false),
      StopKadr("\xD1\xD2\xCE\xCF_\xCA\xC0\xC4\xD0", false, this, 0, true, false),
      Fks("\xD4\xCA\xD1", false, this, 0, true, false), Kompoz("\xCA\xCE\xCC\xCF\xCE\xC7", false, this, 0, true, false),
      Ozhid("\xCE\xC6\xC8\xC4", false, this, 0, true, false), Lat("\xCB\xC0\xD2", false, this, 0, true, false)
{
    if (GetInitState() <= 0 || GetName()[0] == '\0')
        return;
    ToneWaves::RegisterKeyboardSounds();
    StopKadr.SetState(0);
    Fks.SetState(0);
    Kompoz.SetState(0);
    Ozhid.SetState(0);
    // Bit 0 of Lat set selects the Latin tables in OnKeyMessage, clear the Russian ones.
    Lat.SetState(1);
    Load.SetState(0);
    AddAfterInitCallback(MakeCallback<&MS7004::CheckLinks>(this));
}

MS7004::~MS7004() = default;

ObjectClass* CreateMS7004(ConfigInterface* parent, const char* objectName)
{
    // Returns null when the memory cannot be allocated.
    return new (std::nothrow) MS7004(parent, objectName);
}

// The hold key is forgotten once sent, so Poll never repeats it. OnKeyMessage must therefore set
// heldKey_ before calling this, or the key would count as held again.
void MS7004::SendKeyCode(uint8_t code)
{
    Send(code);
    if (code == kHoldScreen)
        heldKey_ = 0;
}

void MS7004::SendAnswer(std::initializer_list<uint8_t> bytes)
{
    for (uint8_t b : bytes)
        Send(b);
}

// shiftSent_ is what the host was last told, not the state of the PC key, because some characters
// need the opposite shift. After a forced release the next shifted key sends the press again.
void MS7004::PressShift()
{
    if (!shiftSent_)
        Send(kShiftPressed);
    shiftSent_ = true;
}

// Shift has no release code of its own: the same code ends Shift and Ctrl.
void MS7004::ReleaseShift()
{
    Send(kAllReleased);
    shiftSent_ = false;
}

int MS7004::OnKeyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    bool down = message == WM_KEYDOWN || message == WM_SYSKEYDOWN;
    bool up = message == WM_KEYUP || message == WM_SYSKEYUP;
    // Bit 30 of lParam marks a key that was already down. Those Windows repeats are dropped
    // because Poll makes the keyboard's own.
    if ((!down && !up) || (down && (lParam & (1 << 30))))
        return 0;
    // Bits 16 to 23 hold the scan code and bit 24 the extended flag, which lands on bit 8:
    // 0x011C0001 gives 0x11C.
    uint16_t scan = static_cast<uint16_t>((lParam >> 16) & 0x1FF);
    // A key without a scan code (the program's own lock-light changes) is no key of the keyboard.
    if ((scan & 0xFF) == 0)
        return 0;
    // Alt+Space with Alt not captured opens the window menu: that key is the host's.
    if (message == WM_SYSKEYDOWN && wParam == VK_SPACE && (lParam & (1 << 29)))
        return 0;
    // The release is sent only if the host still believes shift is down. Shift+2 sends 0xAE, 0xB3,
    // 0xED, so letting go of Shift afterwards sends nothing more.
    if (wParam == VK_SHIFT) {
        if (message == WM_KEYDOWN) {
            Send(kShiftPressed);
            shiftSent_ = true;
            heldKey_ = 0;
        } else if (message == WM_KEYUP && shiftSent_) {
            ReleaseShift();
            heldKey_ = 0;
        }
        return 0;
    }
    // With both Ctrl keys down, releasing one sends nothing; the release code waits for the
    // second.
    if (wParam == VK_CONTROL) {
        if (message == WM_KEYDOWN) {
            Send(kCtrlPressed);
            heldKey_ = 0;
        } else if (message == WM_KEYUP && !CtrlDown()) {
            Send(kAllReleased);
            heldKey_ = 0;
        }
        return 0;
    }
    // Ordinary releases are not sent to the host. Only the release of the latest key stops the
    // repeat: with A then B pressed, letting go of A leaves B repeating.
    if (up) {
        if (scan == heldKey_)
            heldKey_ = 0;
        return 0;
    }
    if (scan == 0x01) {
        // Esc is Ctrl with the key 0xC6.
        heldKey_ = 0;
        // With Ctrl held the host already has its code, and the release code would end it while
        // the user still holds the key.
        if (CtrlDown())
            Send(kEscapeKey);
        else
            SendAnswer({kCtrlPressed, kEscapeKey, kAllReleased});
        return 0;
    }
    // Ctrl forces the Latin tables, so Ctrl with scan 0x2E sends 0xC6 in both modes and not the
    // Russian 0xCE.
    bool russian = (Lat.GetState() & 1) == 0 && !CtrlDown();
    bool shift = GetKeyState(VK_SHIFT) < 0;
    uint8_t code = 0;
    if (!russian && shift) {
        code = kKeyTables[kLatinShift][scan];
        // These characters need shift on the PC but go out unshifted. Scan 0x27 with shift sends
        // 0xFA unshifted, while 0x09 with shift sends the same 0xFA shifted.
        if (scan == 0x03 || scan == 0x07 || scan == 0x27)
            ReleaseShift();
        else
            PressShift();
    } else if (!russian) {
        code = kKeyTables[kLatin][scan];
        // The reverse case: typed without shift on the PC, sent with it. Scan 0x28 becomes 0xE0,
        // the key of digit 7, with shift.
        if (scan == 0x0D || scan == 0x28)
            PressShift();
        else if (shiftSent_)
            ReleaseShift();
    } else if (shift) {
        code = kKeyTables[kRussianShift][scan];
        // Only these two go out unshifted here; 0x35 changes from key 0xF7 to the separate key
        // 0xF3.
        if (scan == 0x07 || scan == 0x35)
            ReleaseShift();
        else
            PressShift();
    } else {
        code = kKeyTables[kRussian][scan];
        if (scan == 0x0D)
            PressShift();
        else if (shiftSent_)
            ReleaseShift();
    }
    if (code != 0) {
        heldKey_ = scan;
        heldVirtualKey_ = wParam;
        // The root window is kept because Poll compares it with GetActiveWindow, which returns a
        // top-level window and not a child.
        heldWindow_ = window ? GetAncestor(window, GA_ROOT) : nullptr;
        SendKeyCode(code);
        keyPressTime_ = platform::GetTickCount();
    }
    return 0;
}

// A held key takes precedence: the script pauses until it is released.
void MS7004::Poll()
{
    if (ledsKept_)
        ApplyKeptLeds();
    uint32_t now = platform::GetTickCount();
    if (heldKey_ != 0) {
        // A release that went to another window: the key is up, or its window lost the keyboard.
        bool lost = GetAsyncKeyState(static_cast<int>(heldVirtualKey_)) >= 0 ||
                    (heldWindow_ && GetActiveWindow() != heldWindow_);
        if (lost) {
            heldKey_ = 0;
            return;
        }
        // Unsigned differences stay right when the tick count wraps: 5 minus 0xFFFFFF00 is 261 ms.
        // A key pressed at 1000 repeats from the first poll after 1700, then at intervals of more
        // than 100 ms.
        if (now - keyPressTime_ > kRepeatDelayMs && now - lastRepeatTime_ > kRepeatPeriodMs && autoRepeat_) {
            Send(kRepeat);
            lastRepeatTime_ = now;
        }
        return;
    }
    if (scriptTyping_)
        TypeScript();
}

// Handles at most one script character per call, apart from comments and line end pairs, which are
// consumed whole. Relies on the zero that LoadScript puts after the text.
void MS7004::TypeScript()
{
    uint8_t c = static_cast<uint8_t>(script_[scriptPosition_]);
    if (c == 0) {
        scriptTyping_ = false;
        Load.ChangeState(0);
        return;
    }
    // Counts calls to let pass before the next character: after a slash, one call types nothing.
    if (scriptSkip_ > 0) {
        --scriptSkip_;
        return;
    }
    ++scriptPosition_;
    uint8_t key = c;
    if (c == '/') {
        scriptSkip_ = 1;
    } else if (c == 0xAC) {
        // A comment to the end of its line, typed as a line end.
        while (script_[scriptPosition_] != 0 && script_[scriptPosition_] != '\n')
            ++scriptPosition_;
        if (script_[scriptPosition_] == '\n')
            ++scriptPosition_;
        scriptSkip_ = 2;
        key = '\n';
    } else if (c == '\r') {
        scriptSkip_ = 1;
        // Takes CR LF as one line end; otherwise the line feed would type 0xBD a second time.
        if (script_[scriptPosition_] == '\n')
            ++scriptPosition_;
    } else if (c == '\n') {
        scriptSkip_ = 1;
        key = '\r';
    }
    // A byte without a key sends nothing but still uses up this call.
    if (uint8_t code = kScriptKeys[key])
        SendKeyCode(code);
}

void MS7004::ResetKeyboard()
{
    Output.SendCommand(LineStatus::kClearFifo, 0);
    {
        // The lock is released before the SetLed calls, which may take the same non-recursive
        // mutex.
        std::lock_guard<std::mutex> hold(commandLock_);
        pendingLeds_ = kNoLedCommand;
        pendingLedsTime_ = 0;
    }
    SetLed(StopKadr, 0);
    SetLed(Kompoz, 0);
    SetLed(Ozhid, 0);
    SetLed(Fks, 0);
    SetLed(Lat, 1);
    autoRepeat_ = true;
    bell_ = true;
    click_ = true;
    // The same four bytes that CheckLinks sends at start.
    SendAnswer({0x01, 0x00, 0x00, 0x00});
}

// Each of the low four bits picks one light, and lights not picked keep their state. After 0x13
// the mask 0x85 turns on Ozhid and Fks.
void MS7004::ApplyLedMask(int command, uint8_t mask)
{
    int on = command == kLedsOn ? 1 : 0;
    // Lat is compared as a whole value and works in reverse: the on command clears it, which
    // selects the Russian tables.
    if (mask == 0x90) {
        SetLed(Lat, 1 - on);
        return;
    }
    if (mask & 1)
        SetLed(Ozhid, on);
    if (mask & 2)
        SetLed(Kompoz, on);
    if (mask & 4)
        SetLed(Fks, on);
    if (mask & 8)
        SetLed(StopKadr, on);
}

// Lights change directly only on the interface thread. Other threads queue the change for the next
// Poll.
void MS7004::SetLed(StateVarType& led, int on)
{
    if (std::this_thread::get_id() == interfaceThread_) {
        led.ChangeState(on);
        return;
    }
    std::lock_guard<std::mutex> hold(commandLock_);
    keptLeds_.emplace_back(&led, on);
    ledsKept_ = true;
}

void MS7004::ApplyKeptLeds()
{
    std::vector<std::pair<StateVarType*, int>> kept;
    {
        // Taking the list by swap keeps the lock short and leaves it free while ChangeState runs.
        // Changes are applied in arrival order, so the last one for a light wins.
        std::lock_guard<std::mutex> hold(commandLock_);
        kept.swap(keptLeds_);
        ledsKept_ = false;
    }
    for (auto [led, on] : kept)
        led->ChangeState(on);
}

// A light command takes two bytes: 0x11 or 0x13, then the mask. 0x13 and 0x84 within 100 ms turn
// on Fks; later than that, 0x84 is treated as a command and ignored. The reset byte 0xFD is
// recognised first, even where a mask is expected.
void MS7004::OnHostCommand(SocketData data, SocketClass*)
{
    uint8_t b = static_cast<uint8_t>(data);
    if (b == 0xFD) {
        ResetKeyboard();
        return;
    }
    uint32_t now = platform::GetTickCount();
    int ledCommand = kNoLedCommand;
    {
        std::lock_guard<std::mutex> hold(commandLock_);
        if (pendingLeds_ != kNoLedCommand) {
            if (now - pendingLedsTime_ <= kLedCommandWindowMs)
                ledCommand = pendingLeds_;
            // Cleared whether or not the mask came in time, so a command applies to one byte at
            // most.
            pendingLeds_ = kNoLedCommand;
        }
        // While a mask is due, 0x11 and 0x13 are masks themselves and start no new command.
        if (ledCommand == kNoLedCommand && (b == 0x11 || b == 0x13)) {
            pendingLeds_ = b == 0x11 ? kLedsOff : kLedsOn;
            pendingLedsTime_ = now;
            return;
        }
    }
    if (ledCommand != kNoLedCommand) {
        ApplyLedMask(ledCommand, b);
        return;
    }
    switch (b) {
        case 0x1B: click_ = true; break;
        case 0x99: click_ = false; break;
        case 0x9F: PlayClick(); break;
        case 0x23: bell_ = true; break;
        case 0xA1: bell_ = false; break;
        case 0xA7: PlayBeep(); break;
        case 0xAB: SendAnswer({0x01, 0x00}); break;
        case 0xD3: Send(0xBA); break;
        case 0xD9:
        case 0xE1: autoRepeat_ = false; break;
        case 0xE3: autoRepeat_ = true; break;
        default: break;
    }
}

void MS7004::PlayClick()
{
    // SND_NOSTOP drops the click if another sound is still playing, and SND_ASYNC returns without
    // waiting for it to end.
    if (click_)
        PlaySoundA("MS7004_CLICK", nullptr, SND_RESOURCE | SND_ASYNC | SND_NOSTOP);
}

void MS7004::PlayBeep()
{
    if (bell_)
        PlaySoundA("MS7004_BEEP", nullptr, SND_RESOURCE | SND_ASYNC | SND_NOSTOP);
}

// Acts only on values with bit 0 set. If no file can be opened it returns before touching the
// script state, so a script being typed goes on.
void MS7004::LoadScript(const char*, int value)
{
    if ((value & 1) == 0)
        return;
    std::string path = ScriptFile.GetValue();
    if (path.empty()) {
        PrintError(LngTranslate("\nMS7004 ERROR: No script file to load !!!\n"));
        return;
    }
    std::FILE* file = platform::OpenRegularStream(path.c_str(), "rb");
    if (!file) {
        PrintError(FormatTranslated("\nMS7004 ERROR: Script file NOT found: [%s] !!!\n", path.c_str()).c_str());
        return;
    }
    Print(FormatTranslated("\nMS7004: Loading script file: [%s]\n", ScriptFile.GetShortPath()).c_str());
    script_.assign(kScriptLimit + 2, 0);
    // Reads one byte past the limit so that a file that is too long can be told from one that just
    // fits.
    size_t length = std::fread(script_.data(), 1, kScriptLimit + 1, file);
    std::fclose(file);
    if (length > kScriptLimit)
        length = kScriptCut;
    // Keeps the text and its closing zero. An empty file leaves only the zero, and typing ends at
    // its first step.
    script_.resize(length + 1);
    script_[length] = 0;
    scriptPosition_ = 0;
    scriptSkip_ = 0;
    scriptTyping_ = true;
}

// A missing link is reported but stops nothing: Load is connected in either case.
void MS7004::CheckLinks()
{
    bool first = true;
    // Both messages share one leading blank line, printed before the first of them.
    auto report = [&](const char* text) {
        GetConfig()->SetLastErrorTime(platform::GetTickCount());
        if (first)
            PrintError("\n");
        first = false;
        PrintError(FormatTranslated(text, GetName()).c_str());
    };
    if (Input.GetPeerCount() == 0)
        report("%s: MS7004 input stream NOT linked !!!\n");
    if (Output.GetPeerCount() == 0)
        report("%s: MS7004 output stream NOT linked !!!\n");
    else
        SendAnswer({0x01, 0x00, 0x00, 0x00});
    Load.Link(kLinkAlias, MakeCallback<&MS7004::LoadScript>(this), false, true);
}
