// Linux evdev key codes to set-1 make codes. Codes 1 to 88 are the set-1 codes themselves except those
// listed.
#include "platform/win/evdev_scancodes.h"

namespace platform::win {

namespace {

struct EvdevKey {
    uint16_t evdev;
    SetOneScanCode scan;
};

constexpr unsigned kLastDirectCode = 88;  // F12
constexpr unsigned kUnusedCode = 84;

constexpr EvdevKey kListedKeys[] = {
    {69, {0x45, true}},    // Num Lock, an extended key unlike Pause
    {89, {0x73, false}},   // Ro
    {92, {0x79, false}},   // Henkan
    {93, {0x70, false}},   // Katakana/Hiragana
    {94, {0x7B, false}},   // Muhenkan
    {95, {0x5C, false}},   // keypad Japanese comma
    {96, {0x1C, true}},    // keypad Enter
    {97, {0x1D, true}},    // right Ctrl
    {98, {0x35, true}},    // keypad slash
    {99, {0x37, true}},    // Print Screen
    {100, {0x38, true}},   // right Alt
    {102, {0x47, true}},   // Home
    {103, {0x48, true}},   // Up
    {104, {0x49, true}},   // Page Up
    {105, {0x4B, true}},   // Left
    {106, {0x4D, true}},   // Right
    {107, {0x4F, true}},   // End
    {108, {0x50, true}},   // Down
    {109, {0x51, true}},   // Page Down
    {110, {0x52, true}},   // Insert
    {111, {0x53, true}},   // Delete
    {113, {0x20, true}},   // Mute
    {114, {0x2E, true}},   // Volume Down
    {115, {0x30, true}},   // Volume Up
    {116, {0x5E, true}},   // Power
    {117, {0x59, false}},  // keypad equals
    {119, {0x45, false}},  // Pause
    {121, {0x7E, false}},  // keypad comma
    {122, {0xF2, false}},  // Hangeul
    {123, {0xF1, false}},  // Hanja
    {124, {0x7D, false}},  // Yen
    {125, {0x5B, true}},   // left Windows
    {126, {0x5C, true}},   // right Windows
    {127, {0x5D, true}},   // Application
    {142, {0x5F, true}},   // Sleep
    {143, {0x63, true}},   // Wake Up
    {163, {0x19, true}},   // Next Track
    {164, {0x22, true}},   // Play/Pause
    {165, {0x10, true}},   // Previous Track
    {166, {0x24, true}},   // Stop
    {183, {0x64, false}},  // F13
    {184, {0x65, false}},  // F14
    {185, {0x66, false}},  // F15
    {186, {0x67, false}},  // F16
    {187, {0x68, false}},  // F17
    {188, {0x69, false}},  // F18
    {189, {0x6A, false}},  // F19
    {190, {0x6B, false}},  // F20
    {191, {0x6C, false}},  // F21
    {192, {0x6D, false}},  // F22
    {193, {0x6E, false}},  // F23
    {194, {0x76, false}},  // F24
};

}  // namespace

SetOneScanCode ScanCodeOfEvdev(unsigned evdevCode)
{
    for (const EvdevKey& k : kListedKeys)
        if (k.evdev == evdevCode)
            return k.scan;
    if (evdevCode >= 1 && evdevCode <= kLastDirectCode && evdevCode != kUnusedCode)
        return {static_cast<uint8_t>(evdevCode), false};
    return {0, false};
}

}  // namespace platform::win
