// The lock keys of an X display (XKB): what it has locked, and setting one lock, so that the display's lock
// state and its keyboard's lights follow the program. Other displays keep their locks to themselves.
#pragma once

#include <gdk/gdk.h>

#include <optional>

#include "platform/win/layer.h"

namespace platform::win::detail::gtk {

// The display's NumLock, CapsLock and ScrollLock now (a round trip); none when it is not an X display.
std::optional<LockLamps> ReadDisplayLocks(GdkDisplay* display);
// Locks or unlocks VK_NUMLOCK, VK_CAPITAL or VK_SCROLL on an X display; nothing elsewhere.
void SetDisplayLock(GdkDisplay* display, BYTE vk, bool on);
// On an X display, tells the layer (HostLocksChanged) what the display's locks are after each change of its
// keyboard state, once the events that came with the change are handled.
void WatchDisplayLocks(GdkDisplay* display);

}  // namespace platform::win::detail::gtk
