/*
 * Carries lock state both ways between an X display and the layer. Reads and writes go through
 * XKB, by a key's modifier or, for a ScrollLock without one, by its named light. Watching turns
 * keymap state changes into a single idle check, which reads the locks and reports them;
 * gCheckPending keeps further changes from queueing a second one.
 */
#include "platform/win/backend_gtk_locks.h"

#include <X11/XKBlib.h>
#include <X11/keysym.h>
#include <gdk/gdkx.h>

#include "platform/win/backend.h"

namespace platform::win::detail::gtk {

namespace {

Display* XDisplayOf(GdkDisplay* display)
{
    return display && GDK_IS_X11_DISPLAY(display) ? gdk_x11_display_get_xdisplay(display) : nullptr;
}

// The modifier a lock key locks; ScrollLock locks none in most keymaps and is then only its light.
unsigned ModifierOf(Display* x, BYTE vk)
{
    switch (vk) {
        case VK_CAPITAL: return LockMask;
        case VK_NUMLOCK: return XkbKeysymToModifiers(x, XK_Num_Lock);
        case VK_SCROLL: return XkbKeysymToModifiers(x, XK_Scroll_Lock);
        default: return 0;
    }
}

Atom ScrollLockLight(Display* x)
{
    return XInternAtom(x, "Scroll Lock", False);
}

bool Locked(Display* x, const XkbStateRec& state, BYTE vk)
{
    // A mask of 0 means the keymap binds no modifier to the key, so only ScrollLock's light can
    // answer.
    if (unsigned mask = ModifierOf(x, vk))
        return (state.locked_mods & mask) != 0;
    Bool on = False;
    return vk == VK_SCROLL && XkbGetNamedIndicator(x, ScrollLockLight(x), nullptr, &on, nullptr, nullptr) && on;
}

bool gCheckPending = false;

gboolean CheckLocks(gpointer data)
{
    auto* display = static_cast<GdkDisplay*>(data);
    // The read's round trip also brings waiting events into Xlib's queue, so it must precede the
    // queue test below. While events remain, the idle source stays and reads afresh next time.
    std::optional<LockLamps> locks = ReadDisplayLocks(display);
    // A key event that came with the change is handled first: the layer sees that key as it is.
    if (XEventsQueued(XDisplayOf(display), QueuedAlready) > 0)
        return G_SOURCE_CONTINUE;
    gCheckPending = false;
    if (locks)
        HostLocksChanged(*locks);
    return G_SOURCE_REMOVE;
}

void OnKeyboardStateChanged(GdkKeymap*, gpointer data)
{
    if (!gCheckPending)
        gCheckPending = g_idle_add(&CheckLocks, data) != 0;
}

}  // namespace

std::optional<LockLamps> ReadDisplayLocks(GdkDisplay* display)
{
    Display* x = XDisplayOf(display);
    XkbStateRec state{};
    if (!x || XkbGetState(x, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return LockLamps{Locked(x, state, VK_CAPITAL), Locked(x, state, VK_NUMLOCK), Locked(x, state, VK_SCROLL)};
}

void SetDisplayLock(GdkDisplay* display, BYTE vk, bool on)
{
    Display* x = XDisplayOf(display);
    if (!x)
        return;
    // Only the bits in mask change; other locks keep their state.
    if (unsigned mask = ModifierOf(x, vk))
        XkbLockModifiers(x, XkbUseCoreKbd, mask, on ? mask : 0);
    else if (vk == VK_SCROLL)
        XkbSetNamedIndicator(x, ScrollLockLight(x), True, on ? True : False, False, nullptr);
    XSync(x, False);
}

void WatchDisplayLocks(GdkDisplay* display)
{
    if (XDisplayOf(display))
        g_signal_connect(gdk_keymap_get_for_display(display), "state-changed", G_CALLBACK(OnKeyboardStateChanged),
                         display);
}

}  // namespace platform::win::detail::gtk
