// Linux evdev key codes to set-1 scan codes.
#include <gtest/gtest.h>

#include "platform/win/evdev_scancodes.h"

namespace {

using platform::win::ScanCodeOfEvdev;

// One expected translation. The scan code alone does not identify a key: 0x1D is left Ctrl when
// plain and right Ctrl when extended, so a row needs both halves of the answer.
struct Case {
    const char* key;
    unsigned evdev;
    unsigned code;
    bool extended;
};

TEST(EvdevScanCodes, KeysOfThePcKeyboard)
{
    // Up to 88 the rows keep the evdev number as the scan code (30 is 0x1E); later ones do not, as
    // 97 gives 0x1D. Num Lock and Pause share 0x45, and here Num Lock is the extended one.
    const Case cases[] = {
        {"Escape", 1, 0x01, false},         {"A", 30, 0x1E, false},
        {"left Ctrl", 29, 0x1D, false},     {"right Ctrl", 97, 0x1D, true},
        {"left Alt", 56, 0x38, false},      {"right Alt", 100, 0x38, true},
        {"left Shift", 42, 0x2A, false},    {"right Shift", 54, 0x36, false},
        {"F10", 68, 0x44, false},           {"F11", 87, 0x57, false},
        {"F12", 88, 0x58, false},           {"keypad 0", 82, 0x52, false},
        {"grey Insert", 110, 0x52, true},   {"grey Delete", 111, 0x53, true},
        {"keypad Enter", 96, 0x1C, true},   {"keypad slash", 98, 0x35, true},
        {"keypad star", 55, 0x37, false},   {"Print Screen", 99, 0x37, true},
        {"Num Lock", 69, 0x45, true},       {"Pause", 119, 0x45, false},
        {"Scroll Lock", 70, 0x46, false},   {"Up", 103, 0x48, true},
        {"Left", 105, 0x4B, true},          {"Right", 106, 0x4D, true},
        {"Down", 108, 0x50, true},          {"Home", 102, 0x47, true},
        {"End", 107, 0x4F, true},           {"Page Up", 104, 0x49, true},
        {"Page Down", 109, 0x51, true},     {"left Windows", 125, 0x5B, true},
        {"right Windows", 126, 0x5C, true}, {"Application", 127, 0x5D, true},
        {"102nd key", 86, 0x56, false},     {"F13", 183, 0x64, false},
        {"F24", 194, 0x76, false},
    };
    for (const Case& c : cases) {
        auto scan = ScanCodeOfEvdev(c.evdev);
        // EXPECT lets the remaining rows run after a mismatch, and the key name tells which row
        // failed.
        EXPECT_EQ(scan.code, c.code) << c.key;
        EXPECT_EQ(scan.extended, c.extended) << c.key;
    }
}

TEST(EvdevScanCodes, KeysWithoutScanCode)
{
    // Code 0 means no scan code. 84 lies between mapped neighbours, so passing low numbers through
    // unchanged would fail here.
    for (unsigned evdev : {0u, 84u, 240u, 0x2FFu})
        EXPECT_EQ(ScanCodeOfEvdev(evdev).code, 0u) << evdev;
}

}  // namespace
