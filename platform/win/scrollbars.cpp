// Window scroll bars: state, drawing and mouse handling.
#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

void DrawScrollBars(Window*, HDC) {}
bool ScrollBarMouse(Window*, UINT, POINT) { return false; }

}  // namespace platform::win::detail
