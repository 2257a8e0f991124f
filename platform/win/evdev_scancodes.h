// Linux evdev key codes (GDK hardware key codes minus 8) to PC set-1 make codes.
#pragma once

#include <cstdint>

namespace platform::win {

struct SetOneScanCode {
    uint8_t code;   // 0: the key has none
    bool extended;  // sent with the 0xE0 prefix
};

SetOneScanCode ScanCodeOfEvdev(unsigned evdevCode);

}  // namespace platform::win
