// Keyboard messages, key state and the keyboard filter.
#include "platform/win/core.h"

namespace platform::win::detail {

void ApplyKeyState(BYTE, BYTE, bool) {}

}  // namespace platform::win::detail

BOOL TranslateMessage(const MSG*) { return FALSE; }
