/*
 * Turns the key codes of an MS7004 keyboard into characters for a computer, and parts of the
 * computer's output into keyboard commands. A key code enters OnKeyCode, which handles the
 * power-up answer and passes other codes to HandleKey; one of eight tables then gives a character,
 * a key string or a special action. Strings leave one character per fast tick, and the same tick
 * sends the delayed layout indicator. OnHostChar follows the computer's mode changes, so both
 * directions share the mode flags. CheckLinks asks for a reset, and no key is translated until the
 * keyboard has answered with the whole power-up sequence.
 */
#include "modules/terminal_module/MS7004_Converter.h"

#include <array>
#include <cstring>
#include <new>

#include "modules/terminal_module/terminal_module.h"
#include "platform/os/time.h"
#include "sorvex/config_interface.h"
#include "sorvex/lng.h"
#include "sorvex/string_format.h"

namespace {

constexpr int kClassFileMode = 1;
constexpr uint8_t kXoff = 0x13, kXon = 0x11, kEsc = 0x1B, kSo = 0x0E, kSi = 0x0F, kBel = 0x07;
// The LED commands have the values of XON and XOFF but go out on KeyOutput with a mask byte behind
// them; on AsciiOutput the same values are flow control.
constexpr uint8_t kLedsOff = 0x11, kLedsOn = 0x13, kResetCommand = 0xFD, kBellCommand = 0xA7;
constexpr uint8_t kKeypadLed = 0x82, kLockLed = 0x84, kHoldLed = 0x88, kRussianLed = 0x90;
constexpr uint32_t kXoffFadeMs = 350, kLayoutSettleMs = 50;
// Marks a table entry that is not a character. Characters stay below 0x80, so HandleKey separates
// the two with one comparison.
constexpr uint8_t kSpecial = 0x80;

// The index is the one kSpecials yields, not the place in the list. A slot without a string stays
// empty and SendKeyString drops it: codes 0x57 to 0x5A give 2 to 5 and so send nothing.
struct KeyString {
    const char* name;
    const char* value;
    int index;  // in the key-string vector
};

// In the order they are created.
constexpr KeyString kDefaultKeyStrings[] = {
    {"Preryw", "preryw ", 6},
    {"Prodol", "prodolv ", 7},
    {"Otmen", "otmen ", 8},
    {"OsnKadr", "osnown.kadr ", 9},
    {"Wyhod", "wyhod ", 10},
    {"F11", "\033", 11},
    {"F12", "\010", 12},
    {"F13", "\012", 13},
    {"DopWar", "dop.wariant ", 14},
    {"Pm", "pm ", 15},
    {"Isp", "isp ", 16},
    {"F17", "F17 ", 17},
    {"F18", "F18 ", 18},
    {"F19", "F19 ", 19},
    {"F20", "F20 ", 20},
    {"Nt", "\033c", 21},
    {"Wst", "\033d", 22},
    {"Udal", "\033e", 23},
    {"Wybr", "\033f", 24},
    {"PredKadr", "\033g", 25},
    {"SledKadr", "\033h", 26},
    {"Zb", "\177", 35},
    {"Wk", "\015", 36},
    {"Pust", "\012", 37},
    {"_", "_", 38},
    {"{", "{", 40},
    {"}", "}", 39},
    {"~", "_", 41},
};

struct Pair {
    uint8_t code;
    char first, second;
};

constexpr Pair kLetters[] = {
    {0xC1, 'j', 'J'}, {0xC2, 'f', 'F'}, {0xC3, 'q', 'Q'}, {0xC6, 'c', 'C'}, {0xC7, 'y', 'Y'}, {0xCC, 'u', 'U'},
    {0xCD, 'w', 'W'}, {0xCE, 's', 'S'}, {0xD1, 'k', 'K'}, {0xD2, 'a', 'A'}, {0xD3, 'm', 'M'}, {0xD7, 'e', 'E'},
    {0xD8, 'p', 'P'}, {0xD9, 'i', 'I'}, {0xDC, 'n', 'N'}, {0xDD, 'r', 'R'}, {0xDE, 't', 'T'}, {0xE1, 'g', 'G'},
    {0xE2, 'o', 'O'}, {0xE3, 'x', 'X'}, {0xE7, 'l', 'L'}, {0xE8, 'b', 'B'}, {0xEC, 'd', 'D'}, {0xF0, 'z', 'Z'},
    {0xF2, 'v', 'V'}, {0xF6, 'h', 'H'},
};
// Lock counts for these keys in Russian mode only: 0xC8 with Lock alone gives '^' in Latin but '~'
// in Russian.
constexpr Pair kLetterLike[] = {
    {0xC8, '^', '~'}, {0xE6, '[', '{'}, {0xEB, ']', '}'}, {0xED, '@', '`'}, {0xFB, '\\', '|'}};
constexpr Pair kSymbols[] = {
    {0xBF, ';', '+'}, {0xC0, '1', '!'}, {0xC5, '2', '"'},  {0xCA, '/', '?'}, {0xCB, '3', '#'}, {0xD0, '4', '$'},
    {0xD6, '5', '%'}, {0xDB, '6', '&'}, {0xE0, '7', '\''}, {0xE5, '8', '('}, {0xEA, '9', ')'}, {0xEF, '0', '0'},
    {0xF3, ',', '<'}, {0xF7, '.', '>'}, {0xF9, '-', '='},  {0xFA, ':', '*'},
};

struct SpecialRange {
    uint8_t first, last, special;
};

// Key codes with a special meaning: the first special of a run of consecutive codes.
constexpr SpecialRange kSpecials[] = {
    {0x56, 0x56, 0x4D}, {0x57, 0x5A, 2},    {0x64, 0x68, 6},    {0x71, 0x74, 11},   {0x7C, 0x7D, 15},
    {0x80, 0x83, 17},   {0x8A, 0x8F, 21},   {0x92, 0x92, 0x32}, {0x94, 0x94, 0x3D}, {0x95, 0x95, 0x3C},
    {0x96, 0x98, 0x33}, {0x99, 0x9B, 0x36}, {0x9C, 0x9C, 0x3F}, {0x9D, 0x9F, 0x39}, {0xA0, 0xA0, 0x3E},
    {0xA1, 0xA4, 27},   {0xA7, 0xAA, 31},   {0xAE, 0xAE, 0x49}, {0xAF, 0xAF, 0x48}, {0xB0, 0xB0, 0x4A},
    {0xB1, 0xB1, 0x4C}, {0xB2, 0xB2, 0x4B}, {0xB3, 0xB3, 0x47}, {0xB4, 0xB4, 0x46}, {0xBC, 0xBD, 35},
    {0xC9, 0xC9, 37},   {0xF1, 0xF1, 38},   {0xF5, 0xF5, 39},   {0xFC, 0xFC, 40},   {0xFD, 0xFD, 41},
};

using CodeTable = std::array<uint8_t, 256>;

constexpr CodeTable BuildTable(bool russian, bool shift, bool lock)
{
    CodeTable t{};
    // Shift and Lock together cancel each other.
    bool flipped = shift != lock;
    // Letters are lower case by default in Latin mode and upper case in Russian mode, and flipped
    // reverses either: 0xC1 gives 'j' in Latin and 'J' in Russian, with Shift 'J' and 'j'.
    for (const Pair& p : kLetters)
        t[p.code] = static_cast<uint8_t>(russian == flipped ? p.first : p.second);
    for (const Pair& p : kLetterLike)
        t[p.code] = static_cast<uint8_t>((russian ? flipped : shift) ? p.second : p.first);
    for (const Pair& p : kSymbols)
        t[p.code] = static_cast<uint8_t>(shift ? p.second : p.first);
    t[0xC4] = '_';
    t[0xD4] = ' ';
    t[0xBE] = '\t';
    // A run counts upwards: 0x58 is one past 0x57, whose special is 2, so its entry is 0x80 | 3 =
    // 0x83. A special has to stay below 0x80 to leave the marker bit free.
    for (const SpecialRange& r : kSpecials)
        for (int c = r.first; c <= r.last; ++c)
            t[c] = static_cast<uint8_t>(kSpecial | (r.special + c - r.first));
    return t;
}

// By Russian mode, Shift and Lock.
constexpr std::array<CodeTable, 8> kCodeTables = [] {
    std::array<CodeTable, 8> t{};
    // These bits must match the index built in HandleKey.
    for (int i = 0; i < 8; ++i)
        t[i] = BuildTable((i & 4) != 0, (i & 2) != 0, (i & 1) != 0);
    return t;
}();

// The keypad's specials 0x32-0x3F: the numeric character and the letter after ESC ? in application mode.
struct PadKey {
    char numeric, application;
};
constexpr PadKey kPadKeys[] = {
    {'0', 'p'}, {'1', 'q'}, {'2', 'r'}, {'3', 's'},  {'4', 't'}, {'5', 'u'}, {'6', 'v'},
    {'7', 'w'}, {'8', 'x'}, {'9', 'y'}, {'\r', 'M'}, {'.', 'n'}, {'-', 'm'}, {',', 'l'},
};

// A tick count kept as a time; 0 means none.
uint32_t Stamp()
{
    // The tick count can be 0 when it wraps, which would read as "no time"; 1 is stored instead,
    // one millisecond off.
    uint32_t now = platform::GetTickCount();
    return now != 0 ? now : 1;
}

}  // namespace

MS7004_Converter::MS7004_Converter(ConfigInterface* config, const char* name)
    : ObjectClass(config, "device", "MS7004_Converter", name, Terminal_module_Records().FindType("MS7004_Converter"),
                  false),
      KeyInput("stream", "ByteStream", "MS7004", this, MakeCallback<&MS7004_Converter::OnKeyCode>(this)),
      KeyOutput("stream", "ByteStream", "MS7004", this),
      AsciiInput("stream", "ByteStream", "ASCII", this, MakeCallback<&MS7004_Converter::OnHostChar>(this)),
      AsciiOutput("stream", "ByteStream", "ASCII", this)
{
    // Created before the state test, so the constants exist even when construction stops early.
    // Their order must stay that of kDefaultKeyStrings, because the copy below pairs the two by
    // position.
    for (const KeyString& k : kDefaultKeyStrings)
        KeyStrings.push_back(
            std::make_unique<StringConstant>(k.name, "ANSI_STR_FOR_KEY", this, k.value, kClassFileMode, false));
    if (GetInitState() <= 0 || GetName()[0] == '\0')
        return;
    keyStringVector_.assign(kKeyStringCount, "");
    for (size_t i = 0; i < KeyStrings.size(); ++i)
        keyStringVector_[kDefaultKeyStrings[i].index] = KeyStrings[i]->GetValue();
    // Fixed strings for slots 27 to 34, which the configurable ones leave free: code 0xA1 gives
    // 27, ESC P, and 0xAA gives 34, ESC A.
    const char* arrowsAndPf[] = {"\033P", "\033Q", "\033R", "\033S", "\033D", "\033C", "\033B", "\033A"};
    for (int i = 0; i < 8; ++i)
        keyStringVector_[27 + i] = arrowsAndPf[i];
    AddAfterInitCallback(MakeCallback<&MS7004_Converter::CheckLinks>(this));
}

MS7004_Converter::~MS7004_Converter() = default;

ObjectClass* CreateMS7004_Converter(ConfigInterface* parent, const char* objectName)
{
    // Gives null if the memory cannot be had; an exception thrown by the constructor still gets
    // out.
    return new (std::nothrow) MS7004_Converter(parent, objectName);
}

void MS7004_Converter::Command(uint8_t command)
{
    // The lock is held during the write. It is recursive, so an answer that arrives within the
    // write on the same thread can issue a further command without deadlock.
    std::lock_guard<std::recursive_mutex> hold(commandLock_);
    KeyOutput.Write(command);
}

void MS7004_Converter::Command(uint8_t command, uint8_t mask)
{
    std::lock_guard<std::recursive_mutex> hold(commandLock_);
    KeyOutput.Write(command);
    KeyOutput.Write(mask);
}

void MS7004_Converter::SendChar(uint8_t c)
{
    AsciiOutput.Write(c);
    // Only a change counts: a second XOFF neither restarts the time nor repeats the LED command.
    if (xoffTime_ == 0 && c == kXoff) {
        xoffTime_ = Stamp();
        Command(kLedsOn, kHoldLed);
    } else if (xoffTime_ != 0 && c == kXon) {
        xoffTime_ = 0;
        Command(kLedsOff, kHoldLed);
    }
}

// For "\033c" ESC goes out at once and 'c' waits for the next tick. A one-character string leaves
// the queue empty, so it needs no tick and holds up no later string.
void MS7004_Converter::SendKeyString(const std::string& text)
{
    char first;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        if (!sendQueue_.empty() || text.empty())
            return;
        first = text[0];
        sendQueue_ = text.substr(1);
    }
    // Sent with the queue unlocked, so that a key handled as a result of this write can use the
    // queue.
    SendChar(static_cast<uint8_t>(first));
    if (text.size() > 1)
        Start();
}

void MS7004_Converter::OnFastTick()
{
    int next = -1;
    bool empty;
    {
        std::lock_guard<std::mutex> hold(queueLock_);
        if (!sendQueue_.empty()) {
            // The cast keeps bytes from 0x80 up positive, leaving -1 free to mean that nothing was
            // taken.
            next = static_cast<uint8_t>(sendQueue_[0]);
            sendQueue_.erase(0, 1);
        }
        empty = sendQueue_.empty();
    }
    if (next >= 0)
        SendChar(static_cast<uint8_t>(next));
    uint32_t switched = layoutSwitchTime_;
    // Each layout change restarts the wait, so a quick SO and SI pair ends in one LED command for
    // the final layout. The unsigned difference stays right when the tick count wraps.
    if (switched != 0 && platform::GetTickCount() - switched > kLayoutSettleMs) {
        layoutSwitchTime_ = 0;
        switched = 0;
        if (keyboardFound_)
            Command(russian_ ? kLedsOn : kLedsOff, kRussianLed);
    }
    // Ticks go on while either characters or a layout change are waiting.
    if (empty && switched == 0)
        Stop();
}

// Brings both sides into step after power-up: the key modifiers start cleared, while the keypad
// and hold states outlive the keyboard's reset and are shown again.
void MS7004_Converter::KeyboardFound()
{
    if (!keyboardFound_) {
        Print("\n");
        Print(FormatTranslated("%s: MS 7004 keyboard found..\n", GetName()).c_str());
    }
    Command(kBellCommand);
    keyboardFound_ = true;
    powerUp_ = kNoAnswer;
    if (!russian_)
        Command(kLedsOff, kRussianLed);
    lock_ = false;
    shift_ = false;
    ctrl_ = false;
    if (keypadApplication_)
        Command(kLedsOn, kKeypadLed);
    if (xoffTime_ != 0)
        Command(kLedsOn, kHoldLed);
}

// Power-up is complete after 0x01 0x00 0x00 0x00, one state per byte. A 0x01 restarts the sequence
// at any point, and a 0x00 outside it makes the converter ask for a reset.
void MS7004_Converter::OnKeyCode(SocketData data, SocketClass*)
{
    uint8_t c = static_cast<uint8_t>(data);
    if (c == 0x01) {
        powerUp_ = kAnswer1;
        return;
    }
    if (c == 0x00) {
        switch (powerUp_) {
            case kNoAnswer: Command(kResetCommand); break;
            case kAnswer1: powerUp_ = kAnswer10; break;
            case kAnswer10: powerUp_ = kAnswer100; break;
            case kAnswer100: KeyboardFound(); break;
        }
        return;
    }
    // Any other code within the sequence breaks it off, and keys are ignored until a new one
    // succeeds.
    if (powerUp_ != kNoAnswer) {
        Print("\n");
        Print(FormatTranslated("%s: MS 7004 keyboard ERROR !!!\n", GetName()).c_str());
        keyboardFound_ = false;
        powerUp_ = kNoAnswer;
        return;
    }
    if (keyboardFound_)
        HandleKey(c);
}

// The raw code is remembered rather than its result, so a repeat is translated with the layout,
// Shift and Lock in force at that time.
void MS7004_Converter::HandleKey(uint8_t code)
{
    uint8_t v = kCodeTables[(russian_ ? 4 : 0) | (shift_ ? 2 : 0) | (lock_ ? 1 : 0)][code];
    if (v < kSpecial) {
        lastKeyCode_ = code;
        // Ctrl keeps the low five bits: 'c', 0x63, becomes 0x03.
        SendChar(ctrl_ ? v & 0x1F : v);
        return;
    }
    uint8_t s = v & 0x7F;
    if (s < kKeyStringCount) {
        lastKeyCode_ = code;
        SendKeyString(keyStringVector_[s]);
        return;
    }
    HandleSpecial(code, s);
}

// Forgetting the last key keeps a following repeat code from typing the key pressed before the
// toggle.
void MS7004_Converter::ToggleIndicator(std::atomic<bool>& mode, uint8_t mask)
{
    lastKeyCode_ = 0;
    bool on = !mode;
    mode = on;
    Command(on ? kLedsOn : kLedsOff, mask);
}

void MS7004_Converter::HandleSpecial(uint8_t code, uint8_t s)
{
    if (s >= 0x32 && s <= 0x3F) {
        lastKeyCode_ = code;
        // Code 0x98 has special 0x35, so entry 3: '3' in numeric mode, ESC ? s in application
        // mode.
        const PadKey& pad = kPadKeys[s - 0x32];
        if (keypadApplication_)
            SendKeyString(std::string("\033?") + pad.application);
        else
            AsciiOutput.Write(static_cast<uint8_t>(pad.numeric));
        return;
    }
    if (s >= 0x40 && s <= 0x45) {
        lastKeyCode_ = code;
        return;
    }
    switch (s) {
        case 0x46:
            // The repeat code itself is never stored as the last key, so this call cannot recurse
            // without end.
            if (lastKeyCode_ != 0)
                HandleKey(lastKeyCode_);
            break;
        case 0x47:
            // One code releases both keys, so neither can be released alone.
            ctrl_ = false;
            shift_ = false;
            break;
        case 0x48: ctrl_ = !ctrl_; break;
        case 0x49: shift_ = true; break;
        case 0x4A: ToggleIndicator(lock_, kLockLed); break;
        case 0x4B:
            lastKeyCode_ = 0;
            // Only asks the computer for the switch; russian_ changes when SO or SI comes back
            // through OnHostChar.
            AsciiOutput.Write(kSo);
            break;
        case 0x4C: ToggleIndicator(keypadApplication_, kKeypadLed); break;
        case 0x4D:
            if (xoffTime_ == 0) {
                // SendChar also records the time and lights the indicator.
                SendChar(kXoff);
            } else {
                AsciiOutput.Write(kXon);
                xoffTime_ = 0;
                Command(kLedsOff, kHoldLed);
            }
            break;
        default: break;
    }
}

void MS7004_Converter::OnHostChar(SocketData data, SocketClass*)
{
    uint8_t b = static_cast<uint8_t>(data);
    uint32_t xoff = xoffTime_;
    // Bytes within 350 ms of XOFF may have been under way already and leave the hold state alone.
    // The local copy makes the zero test and the subtraction use the same time.
    if (xoff != 0 && platform::GetTickCount() - xoff > kXoffFadeMs) {
        // The computer kept sending: the hold indicator goes out.
        xoffTime_ = 0;
        Command(kLedsOff, kHoldLed);
    }
    if (escSeen_) {
        // Exactly one byte after ESC is consumed, whatever it is, so an SO or BEL there has no
        // effect.
        escSeen_ = false;
        if (b == '=' && !keypadApplication_) {
            keypadApplication_ = true;
            // The mode is kept even without a keyboard; KeyboardFound shows it later.
            if (keyboardFound_)
                Command(kLedsOn, kKeypadLed);
        } else if (b == '>' && keypadApplication_) {
            keypadApplication_ = false;
            if (keyboardFound_)
                Command(kLedsOff, kKeypadLed);
        }
        return;
    }
    switch (b) {
        case kEsc: escSeen_ = true; break;
        case kSo:
        case kSi:
            // The key tables switch at once and only the indicator waits for OnFastTick. A
            // repeated SO or SI does not extend the wait.
            if (russian_ != (b == kSo)) {
                russian_ = b == kSo;
                layoutSwitchTime_ = Stamp();
                Start();
            }
            break;
        case kBel:
            if (keyboardFound_)
                Command(kBellCommand);
            break;
        default: break;
    }
}

void MS7004_Converter::CheckLinks()
{
    bool first = true;
    auto report = [&](const SocketClass& socket, const char* text) {
        if (socket.GetPeerCount() != 0)
            return;
        GetConfig()->SetLastErrorTime(platform::GetTickCount());
        if (first)
            PrintError("\n");
        first = false;
        PrintError(FormatTranslated(text, GetName()).c_str());
    };
    report(KeyInput, "%s: MS7004 input stream NOT linked !!!\n");
    report(KeyOutput, "%s: MS7004 output stream NOT linked !!!\n");
    report(AsciiInput, "%s: ASCII input stream NOT linked !!!\n");
    report(AsciiOutput, "%s: ASCII output stream NOT linked !!!\n");
    // Starts the power-up exchange, unless the keyboard has reported already.
    if (KeyOutput.GetPeerCount() != 0 && !keyboardFound_)
        Command(kResetCommand);
}
