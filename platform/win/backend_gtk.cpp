// The GTK 3 backend: each top-level window is a GtkWindow whose drawing area shows the window's surface,
// native input becomes the layer's messages, and the GLib main context is the backend thread's wait.
#include "platform/win/backend_gtk.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>

#include "platform/win/backend.h"
#include "platform/win/backend_gtk_locks.h"
#include "platform/win/core.h"
#include "platform/win/evdev_scancodes.h"
#include "platform/win/gdi_internal.h"
#include "platform/win/gdi_objects.h"

namespace platform::win::detail {

namespace {

constexpr int kWheelStep = 120;
constexpr unsigned kEvdevOffset = 8;  // GDK hardware key codes are evdev codes plus 8

// The native side of one top-level window.
struct NativeWindow {
    // Idle and timeout callbacks carry this handle, not the record's address, and look it up: a
    // window destroyed meanwhile is not found.
    HWND hwnd = nullptr;
    GtkWidget* top = nullptr;
    GtkWidget* box = nullptr;
    // Made with the first menu the window gets; hidden, not destroyed, when the menu goes.
    GtkWidget* menuBar = nullptr;
    GtkWidget* area = nullptr;
    // The client pixels as last presented, which OnDraw paints; null until the first present.
    cairo_surface_t* image = nullptr;
    // An idle ReportGeometry is queued; further events before it runs add no second one.
    bool reportPending = false;
    // ShowPending is queued; hiding the window first clears this and so cancels the showing.
    bool showPending = false;
    HICON icon = nullptr;
    HMENU barMenu = nullptr;  // the menu the bar shows, with its items as they were then
    std::vector<MenuItemView> barItems;
    RECT wmFrame{};       // the window manager's frame around the GtkWindow, as last seen
    RECT asked{};         // the frame rectangle the program asked for last
    bool asking = false;  // until a report shows it, or a few tries later
    int askTries = 0;
    GdkWindowState state = GdkWindowState(0);
    // Smooth scrolling not sent yet, in wheel units, positive for up.
    double wheelRest = 0;
};

// The clipboard contents offered to other programs.
struct OfferedClipboard {
    bool offering = false;  // until another program takes the clipboard
    // Held with bare LF line ends; clipboardText puts the CRs back.
    std::string utf8;
    GdkPixbuf* image = nullptr;
};

// The numbers given with the offered targets; ProvideClipboard gets one back and learns which form
// is wanted.
enum ClipboardTarget : guint { kTextTarget = 1, kImageTarget = 2 };

class GtkBackend;
// Set by the constructor, cleared by the destructor: the free callbacks reach the backend through
// it.
GtkBackend* gGtk = nullptr;
// All zero until a first window is measured. A new window starts with it as its own wmFrame.
RECT gLastWmFrame{};      // the frame the window manager gave the window shown last
int gLastMenuHeight = 0;  // the height of the menu bar shown last

// Buttons 1, 2 and 3 are left, middle and right; Alt has no MK_ flag and is left out.
WPARAM MouseKeys(guint state)
{
    WPARAM k = 0;
    if (state & GDK_BUTTON1_MASK)
        k |= MK_LBUTTON;
    if (state & GDK_BUTTON2_MASK)
        k |= MK_MBUTTON;
    if (state & GDK_BUTTON3_MASK)
        k |= MK_RBUTTON;
    if (state & GDK_SHIFT_MASK)
        k |= MK_SHIFT;
    if (state & GDK_CONTROL_MASK)
        k |= MK_CONTROL;
    return k;
}

// The spacing character of a dead key (0: not a dead key).
int DeadKeyCharacter(guint keyval)
{
    struct DeadKey {
        guint keyval;
        int character;
    };
    // For a dead key missing here the function returns 0, and OnKey treats it as an ordinary key.
    static constexpr DeadKey kDeadKeys[] = {
        {GDK_KEY_dead_grave, 0x60},     {GDK_KEY_dead_acute, 0xB4},        {GDK_KEY_dead_circumflex, 0x5E},
        {GDK_KEY_dead_tilde, 0x7E},     {GDK_KEY_dead_diaeresis, 0xA8},    {GDK_KEY_dead_abovering, 0xB0},
        {GDK_KEY_dead_cedilla, 0xB8},   {GDK_KEY_dead_macron, 0xAF},       {GDK_KEY_dead_breve, 0x2D8},
        {GDK_KEY_dead_abovedot, 0x2D9}, {GDK_KEY_dead_doubleacute, 0x2DD}, {GDK_KEY_dead_caron, 0x2C7},
        {GDK_KEY_dead_ogonek, 0x2DB},
    };
    for (const DeadKey& d : kDeadKeys)
        if (d.keyval == keyval)
            return d.character;
    return 0;
}

// Line ends as the host's programs expect them.
std::string WithoutCarriageReturns(const std::string& s)
{
    std::string r;
    r.reserve(s.size());
    // Only a CR right before an LF goes: "a\r\nb\r" becomes "a\nb\r".
    for (size_t i = 0; i < s.size(); ++i)
        if (!(s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n'))
            r += s[i];
    return r;
}

// An LF that already follows a CR gets no second one: "a\nb\r\n" becomes "a\r\nb\r\n".
std::string WithCarriageReturns(const std::string& s)
{
    std::string r;
    r.reserve(s.size() + s.size() / 16);
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\n' && (i == 0 || s[i - 1] != '\r'))
            r += '\r';
        r += s[i];
    }
    return r;
}

// Owns the native windows by handle, the clipboard offer and the keyboard grab. The wish for the
// grab (grabWanted_) is kept apart from the grab itself (grabbed_, grabHolder_): a lost focus, a
// popup or a dialog ends the grab but not the wish, and focusChanged, resumeGrab or trackPopupMenu
// take it again while the wish stands. It works on GDK's default display, so GTK has to be
// initialized before one is made.
class GtkBackend : public Backend {
public:
    GtkBackend()
    {
        gGtk = this;
        gtk::WatchDisplayLocks(gdk_display_get_default());
    }

    ~GtkBackend() override
    {
        // The records stay in the map and gGtk stays set while the widgets go, because destroying
        // them can run handlers that use both.
        for (auto& [hwnd, nw] : natives_)
            Release(*nw);
        if (offered_.image)
            g_object_unref(offered_.image);
        if (lastInput_)
            gdk_event_free(lastInput_);
        gGtk = nullptr;
    }

    BackendKind kind() const override { return BackendKind::Gtk; }
    std::string displayName() const override { return gdk_display_get_name(gdk_display_get_default()); }

    // Runs one blocking iteration of the default main context. It ends once something was ready,
    // be it an event, an idle call, the timer or a wake, so it often returns before the time is
    // up.
    void wait(int timeoutMs) override
    {
        GSource* timer = nullptr;
        if (timeoutMs >= 0) {
            // The timer does nothing but make the iteration return; with a negative timeout there
            // is none, and only events or a wake end the wait.
            timer = g_timeout_source_new(static_cast<guint>(timeoutMs));
            g_source_set_callback(
                timer, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; }, nullptr, nullptr);
            g_source_attach(timer, nullptr);
        }
        g_main_context_iteration(nullptr, TRUE);
        if (timer) {
            // If something else ended the wait, the timer is still attached and would cut a later
            // wait short.
            g_source_destroy(timer);
            g_source_unref(timer);
        }
    }

    // With no wait in progress, it makes the next iteration return without blocking.
    void wake() override { g_main_context_wakeup(nullptr); }

    void poll() override
    {
        // Bounds one call, so that sources which keep getting ready cannot hold the caller here.
        constexpr int kMostEventsAtOnce = 64;
        for (int i = 0; i < kMostEventsAtOnce && g_main_context_iteration(nullptr, FALSE); ++i) {
        }
    }

    void created(Window* w) override;
    void destroyed(Window* w) override;
    void shown(Window* w, bool on) override;
    void geometry(Window* w) override;
    void title(Window* w) override;
    void menu(Window* w) override;
    void enabled(Window* w, bool on) override;
    void present(Window* w) override;
    RECT screen() const override;

    // A guess taken from earlier windows: a frame with 30 on top and a menu bar 25 high give a top
    // of 55 with a menu, 30 without.
    RECT nativeFrame(bool withMenu) const override
    {
        RECT r = gLastWmFrame;
        if (withMenu)
            r.top += gLastMenuHeight;
        return r;
    }

    int messageBox(HWND owner, const std::string& text, const std::string& caption, UINT type) override
    {
        // The dialog takes the keyboard, so the grab is given up first. Afterwards the keys
        // pressed here are released, and only then are the modifiers read from the host: the other
        // way round, the release would also lift a modifier that is still held. The grab comes
        // back last, once the key states are right.
        suspendGrab();
        int answer = gtk::RunMessageBox(gtk::NativeWindowOf(owner), Cp1251ToUtf8(text), Cp1251ToUtf8(caption), type);
        ReleasePressedKeys();
        SyncModifierKeysWithHost();
        resumeGrab();
        return answer;
    }

    bool openFileName(OPENFILENAMEA* ofn) override
    {
        // The file dialog holds the keyboard as a message box does and needs the same steps in the
        // same order.
        suspendGrab();
        bool chosen = gtk::RunOpenFileDialog(gtk::NativeWindowOf(ofn->hwndOwner), ofn);
        ReleasePressedKeys();
        SyncModifierKeysWithHost();
        resumeGrab();
        return chosen;
    }

    UINT trackPopupMenu(HMENU menu, int x, int y, HWND owner) override
    {
        // The trigger is null as long as no button or key was pressed.
        UINT id = gtk::RunPopupMenu(menu, gtk::NativeWindowOf(owner), x, y, lastInput_);
        ReleasePressedKeys();
        SyncModifierKeysWithHost();
        // The menu's own grab may have broken this one (grabBroken), which leaves the wish
        // standing; a grab that came back with the focus is left alone.
        if (grabWanted_ && !grabbed_)
            grabActive();
        return id;
    }

    std::optional<ModifierKeys> heldModifiers() override
    {
        GdkDisplay* display = gdk_display_get_default();
        // GDK hands out the modifier mask with the pointer's state, so without a pointer the
        // modifiers cannot be told.
        GdkDevice* pointer = gdk_seat_get_pointer(gdk_display_get_default_seat(display));
        if (!pointer)
            return std::nullopt;
        GdkModifierType mask = GdkModifierType(0);
        gdk_device_get_state(pointer, gdk_get_default_root_window(), nullptr, &mask);
        return ModifierKeys{(mask & GDK_SHIFT_MASK) != 0, (mask & GDK_CONTROL_MASK) != 0, (mask & GDK_MOD1_MASK) != 0};
    }

    void clipboardChanged() override;
    bool clipboardText(std::string* utf8) override;
    void grabKeyboard(bool on) override;
    LockLamps hostLamps() override;
    void setHostLock(BYTE vk, bool on) override { gtk::SetDisplayLock(gdk_display_get_default(), vk, on); }

    NativeWindow* find(HWND hwnd)
    {
        auto it = natives_.find(hwnd);
        return it == natives_.end() ? nullptr : it->second.get();
    }

    // The latest button or key press, which popup menus take as their trigger.
    void noteInput(const GdkEvent* e)
    {
        if (lastInput_)
            gdk_event_free(lastInput_);
        // GTK frees the event after its handler, so a copy is kept, owned here until the next
        // press or the destructor.
        lastInput_ = gdk_event_copy(e);
    }

    void focusChanged(NativeWindow& nw, bool in)
    {
        // Modifiers may have changed while another window had the keyboard. On the way out, the
        // key-ups to come go elsewhere, so the keys are released now.
        if (in)
            SyncModifierKeysWithHost();
        else
            ReleasePressedKeys();
        if (in && grabWanted_ && !grabbed_)
            grab(nw);
        // The grab goes with the activation; it is wanted still and comes back with the focus.
        if (!in && grabHolder_ == nw.hwnd)
            ungrab();
    }

    // A dialog of the toolkit takes the keys while it runs; the grab comes back when it ends.
    void suspendGrab()
    {
        // Remembered before ungrab clears it. Null when nothing was grabbed; resumeGrab then turns
        // to the active window.
        suspendedHolder_ = grabHolder_;
        if (grabbed_)
            ungrab();
    }
    void resumeGrab()
    {
        // The holder may have been destroyed while the dialog ran, so it is looked up by handle,
        // with the active window as the fallback. If the focus has already brought the grab back,
        // nothing is done.
        HWND holder = std::exchange(suspendedHolder_, nullptr);
        if (!grabWanted_ || grabbed_)
            return;
        if (NativeWindow* nw = holder ? find(holder) : nullptr)
            grab(*nw);
        else
            grabActive();
    }

    // Another grab (a popup menu, a dialog) took the keyboard; it is taken back when that one ends.
    void grabBroken(const NativeWindow& nw)
    {
        // Only the record of the grab is cleared. The seat is not ungrabbed, as that could end the
        // grab which has just replaced this one.
        if (grabHolder_ == nw.hwnd) {
            grabbed_ = false;
            grabHolder_ = nullptr;
        }
    }

private:
    static void Release(NativeWindow& nw)
    {
        // An open menu of the bar closes while the bar is still in its window.
        if (nw.menuBar)
            gtk_menu_shell_deactivate(GTK_MENU_SHELL(nw.menuBar));
        // Takes the box, the menu bar and the drawing area with it; the cairo surface is no widget
        // and is freed separately.
        gtk_widget_destroy(nw.top);
        if (nw.image)
            cairo_surface_destroy(nw.image);
    }

    int menuBarHeight(const NativeWindow& nw) const
    {
        if (!nw.menuBar || !gtk_widget_get_visible(nw.menuBar))
            return 0;
        // The preferred height is known before the bar is laid out, so it also serves for a window
        // not shown yet.
        int minimum = 0, natural = 0;
        gtk_widget_get_preferred_height(nw.menuBar, &minimum, &natural);
        return natural;
    }

    void grabActive();

    void grab(NativeWindow& nw)
    {
        // The keyboard can only be grabbed for a window on the screen. For one not mapped yet
        // nothing changes here, and focusChanged tries again when it gets the focus.
        GdkWindow* gw = gtk_widget_get_window(nw.top);
        if (!gw || !gdk_window_is_viewable(gw))
            return;
        GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
        grabbed_ = gdk_seat_grab(seat, gw, GDK_SEAT_CAPABILITY_KEYBOARD, FALSE, nullptr, nullptr, nullptr, nullptr) ==
                   GDK_GRAB_SUCCESS;
        // Holder and flag change together: a refused grab leaves no holder.
        grabHolder_ = grabbed_ ? nw.hwnd : nullptr;
    }

    void ungrab()
    {
        if (grabbed_)
            gdk_seat_ungrab(gdk_display_get_default_seat(gdk_display_get_default()));
        grabbed_ = false;
        grabHolder_ = nullptr;
    }

    // The signal handlers carry the address of a record, so it lives on the heap and keeps that
    // address when destroyed() moves it out of the map.
    std::unordered_map<HWND, std::unique_ptr<NativeWindow>> natives_;
    OfferedClipboard offered_;
    bool grabWanted_ = false;
    bool grabbed_ = false;
    HWND grabHolder_ = nullptr;
    HWND suspendedHolder_ = nullptr;
    GdkEvent* lastInput_ = nullptr;
};

// ---- native events ----

Window* LiveWindow(const NativeWindow* nw)
{
    // Asks the layer by handle, so the answer is null once the layer no longer knows the window,
    // even if its native side still exists.
    return nw ? WindowOf(nw->hwnd) : nullptr;
}

// Measures the native window, asks again for a rectangle not reached yet, holds the window to its
// smallest size and at last tells the layer what changed. It runs as an idle call or as a retry
// timer and removes its source on every path, so each queued call runs once.
gboolean ReportGeometry(gpointer data)
{
    HWND hwnd = static_cast<HWND>(data);
    NativeWindow* nw = gGtk ? gGtk->find(hwnd) : nullptr;
    if (!nw)
        return G_SOURCE_REMOVE;
    // Cleared before the resizes below, so that the configure events they cause can queue a new
    // report.
    nw->reportPending = false;
    Window* w = WindowOf(hwnd);
    GdkWindow* areaWindow = gtk_widget_get_window(nw->area);
    GdkWindow* topWindow = gtk_widget_get_window(nw->top);
    // A minimized or unmapped window keeps the rectangle the layer has.
    if (!w || !areaWindow || !topWindow || w->minimized || !gtk_widget_get_mapped(nw->top))
        return G_SOURCE_REMOVE;
    // The window's rectangle is its frame's, as the window manager placed it; the client is the drawing area.
    GdkRectangle f{};
    gdk_window_get_frame_extents(topWindow, &f);
    int tx = 0, ty = 0, ax = 0, ay = 0;
    gdk_window_get_origin(topWindow, &tx, &ty);
    gdk_window_get_origin(areaWindow, &ax, &ay);
    int topWidth = gdk_window_get_width(topWindow), topHeight = gdk_window_get_height(topWindow);
    int width = gtk_widget_get_allocated_width(nw->area), height = gtk_widget_get_allocated_height(nw->area);
    RECT frame{f.x, f.y, f.x + f.width, f.y + f.height};
    // A frame from 100,100 to 508,434 around a GtkWindow at 104,130 of 400 by 300 gives left 4,
    // top 30, right 4, bottom 4.
    nw->wmFrame = RECT{tx - frame.left, ty - frame.top, frame.right - (tx + topWidth), frame.bottom - (ty + topHeight)};
    gLastWmFrame = nw->wmFrame;
    // The rectangle asked for is not there yet: a configure of an earlier state (a move done before the resize),
    // or sized with a guessed window-manager frame. Asked again, and reported once it is there; after a few
    // tries what the window manager gives is taken.
    constexpr int kMostTries = 3;
    constexpr guint kRetryMs = 100;
    const RECT& wm = nw->wmFrame;
    const RECT& a = nw->asked;
    bool there = frame.left == a.left && frame.top == a.top && frame.right == a.right && frame.bottom == a.bottom;
    // Maximized windows and those of fixed size are not asked again: gtk_window_resize does not
    // set their size.
    if (nw->asking && !there && nw->askTries < kMostTries && !w->maximized &&
        gtk_window_get_resizable(GTK_WINDOW(nw->top))) {
        ++nw->askTries;
        // The resize takes the size inside the window manager's frame, the move takes the frame's
        // corner: 408 by 334 asked with a frame of 4, 30, 4, 4 resizes to 400 by 300.
        gtk_window_resize(GTK_WINDOW(nw->top), std::max<int>(1, a.right - a.left - wm.left - wm.right),
                          std::max<int>(1, a.bottom - a.top - wm.top - wm.bottom));
        gtk_window_move(GTK_WINDOW(nw->top), a.left, a.top);
        // The timer makes sure of another look even if the window manager answers with no event.
        g_timeout_add(kRetryMs, ReportGeometry, hwnd);
        return G_SOURCE_REMOVE;
    }
    // From here on the measured rectangle counts, asked for or not, so a later move or resize by
    // the user is not undone.
    nw->asking = false;
    // Without a window manager nothing keeps the window from being made smaller than it accepts.
    if (gtk_window_get_resizable(GTK_WINDOW(nw->top)) && !w->maximized) {
        POINT least = MinTrackSize(w);
        // MinTrackSize lets the program answer a message, and it may destroy its window there; w
        // and nw are then gone.
        if (!WindowOf(hwnd))
            return G_SOURCE_REMOVE;
        // A size too small is not reported. The window is enlarged instead, and the configure
        // event of that resize queues the next report.
        if (f.width < least.x || f.height < least.y) {
            gtk_window_resize(GTK_WINDOW(nw->top), std::max<int>(f.width, least.x) - wm.left - wm.right,
                              std::max<int>(f.height, least.y) - wm.top - wm.bottom);
            return G_SOURCE_REMOVE;
        }
    }
    // The distance from each frame edge to the drawing area: a caption of 30 and a menu bar of 25
    // make the top 55.
    RECT drawn{ax - frame.left, ay - frame.top, frame.right - (ax + width), frame.bottom - (ay + height)};
    const RECT& r = w->rect;
    const RECT& d = w->nativeFrame;
    // Events that changed neither the rectangle nor the frame end here, without a call to the
    // layer.
    if (r.left != frame.left || r.top != frame.top || r.right != frame.right || r.bottom != frame.bottom ||
        d.left != drawn.left || d.top != drawn.top || d.right != drawn.right || d.bottom != drawn.bottom)
        NativeResized(w, frame, drawn);
    return G_SOURCE_REMOVE;
}

// Geometry is reported from an idle call, outside GTK's layout pass.
void ScheduleReport(NativeWindow* nw)
{
    if (nw->reportPending)
        return;
    nw->reportPending = true;
    g_idle_add(ReportGeometry, nw->hwnd);
}

gboolean OnConfigure(GtkWidget*, GdkEvent*, gpointer data)
{
    ScheduleReport(static_cast<NativeWindow*>(data));
    return FALSE;
}

void OnAreaAllocated(GtkWidget*, GdkRectangle*, gpointer data)
{
    ScheduleReport(static_cast<NativeWindow*>(data));
}

gboolean OnDraw(GtkWidget*, cairo_t* cr, gpointer data)
{
    auto* nw = static_cast<NativeWindow*>(data);
    // The face color fills what the image does not cover, such as the new strip of a window that
    // has just grown.
    COLORREF face = SysColor(COLOR_3DFACE);
    cairo_set_source_rgb(cr, GetRValue(face) / 255.0, GetGValue(face) / 255.0, GetBValue(face) / 255.0);
    cairo_paint(cr);
    if (nw->image) {
        cairo_set_source_surface(cr, nw->image, 0, 0);
        cairo_paint(cr);
    }
    return TRUE;
}

gboolean OnDelete(GtkWidget*, GdkEvent*, gpointer data)
{
    if (Window* w = LiveWindow(static_cast<NativeWindow*>(data)))
        CloseRequest(w);
    // TRUE keeps GTK from destroying the window by itself; the layer decides in CloseRequest.
    return TRUE;
}

gboolean OnFocus(GtkWidget*, GdkEventFocus* e, gpointer data)
{
    auto* nw = static_cast<NativeWindow*>(data);
    bool in = e->in != 0;
    // The key states are settled before the layer hears of the activation.
    if (gGtk)
        gGtk->focusChanged(*nw, in);
    if (Window* w = LiveWindow(nw))
        NativeActivated(w, in);
    return FALSE;
}

gboolean OnGrabBroken(GtkWidget*, GdkEvent*, gpointer data)
{
    if (gGtk)
        gGtk->grabBroken(*static_cast<NativeWindow*>(data));
    return FALSE;
}

gboolean OnWindowState(GtkWidget*, GdkEventWindowState* e, gpointer data)
{
    auto* nw = static_cast<NativeWindow*>(data);
    // Kept for geometry(), which sees from it whether the native window has to be unmaximized.
    nw->state = e->new_window_state;
    Window* w = LiveWindow(nw);
    if (!w)
        return FALSE;
    bool maximized = (e->new_window_state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
    bool minimized = (e->new_window_state & GDK_WINDOW_STATE_ICONIFIED) != 0;
    // Maximizing sets only the flags here; the new rectangle arrives through ReportGeometry.
    if (maximized != w->maximized) {
        w->maximized = maximized;
        w->style = maximized ? (w->style | WS_MAXIMIZE) : (w->style & ~WS_MAXIMIZE);
    }
    // ReportGeometry skips minimized windows, so the size messages are sent from here. A flag the
    // layer has already set brings no second round.
    if (minimized != w->minimized) {
        w->minimized = minimized;
        w->style = minimized ? (w->style | WS_MINIMIZE) : (w->style & ~WS_MINIMIZE);
        SendSizeMessages(w, false, true);
    }
    return FALSE;
}

gboolean OnButton(GtkWidget*, GdkEventButton* e, gpointer data)
{
    if (e->type != GDK_BUTTON_PRESS && e->type != GDK_BUTTON_RELEASE)
        return TRUE;  // double clicks are found by the layer itself
    bool down = e->type == GDK_BUTTON_PRESS;
    UINT message;
    WPARAM button;
    switch (e->button) {
        case 1:
            message = down ? WM_LBUTTONDOWN : WM_LBUTTONUP;
            button = MK_LBUTTON;
            break;
        case 2:
            message = down ? WM_MBUTTONDOWN : WM_MBUTTONUP;
            button = MK_MBUTTON;
            break;
        case 3:
            message = down ? WM_RBUTTONDOWN : WM_RBUTTONUP;
            button = MK_RBUTTON;
            break;
        default: return FALSE;
    }
    WPARAM keys = MouseKeys(e->state);
    // GDK gives the state from before the event: a left press comes without its button bit and a
    // left release with it. Windows expects the opposite, so the button's own bit is corrected.
    keys = down ? (keys | button) : (keys & ~button);
    // Noted before MouseInput, because the program may open a popup menu while it handles the
    // message, and that menu takes this press as its trigger.
    if (down && gGtk)
        gGtk->noteInput(reinterpret_cast<GdkEvent*>(e));
    if (Window* w = LiveWindow(static_cast<NativeWindow*>(data)))
        MouseInput(w, message, static_cast<int>(e->x), static_cast<int>(e->y), keys, 0);
    return TRUE;
}

gboolean OnMotion(GtkWidget*, GdkEventMotion* e, gpointer data)
{
    if (Window* w = LiveWindow(static_cast<NativeWindow*>(data)))
        MouseInput(w, WM_MOUSEMOVE, static_cast<int>(e->x), static_cast<int>(e->y), MouseKeys(e->state), 0);
    return TRUE;
}

gboolean OnScroll(GtkWidget*, GdkEventScroll* e, gpointer data)
{
    auto* nw = static_cast<NativeWindow*>(data);
    int delta = 0;
    switch (e->direction) {
        case GDK_SCROLL_UP: delta = kWheelStep; break;
        case GDK_SCROLL_DOWN: delta = -kWheelStep; break;
        case GDK_SCROLL_SMOOTH:
            // GDK counts downwards as positive, the wheel message upwards, hence the minus. Three
            // events with delta_y -0.4 add up to 48, 96 and 144: the third sends 120 and leaves
            // 24.
            nw->wheelRest -= e->delta_y * kWheelStep;
            if (nw->wheelRest >= kWheelStep || nw->wheelRest <= -kWheelStep) {
                // The integer division cuts toward zero, so both directions send whole steps: -250
                // sends -240 and leaves -10.
                delta = static_cast<int>(nw->wheelRest) / kWheelStep * kWheelStep;
                nw->wheelRest -= delta;
            }
            break;
        default: break;
    }
    // Horizontal scrolling and smooth events short of a full step send nothing.
    if (delta == 0)
        return TRUE;
    if (Window* w = LiveWindow(nw))
        MouseInput(w, WM_MOUSEWHEEL, static_cast<int>(e->x), static_cast<int>(e->y), MouseKeys(e->state), delta);
    return TRUE;
}

// Every key goes to the program, so that the toolkit's own key bindings (F10, mnemonics) stay out of its way.
gboolean OnKey(GtkWidget*, GdkEventKey* e, gpointer data)
{
    Window* w = LiveWindow(static_cast<NativeWindow*>(data));
    // Below the offset the unsigned subtraction would wrap around to a huge code.
    if (!w || e->hardware_keycode < kEvdevOffset)
        return FALSE;
    SetOneScanCode scan = ScanCodeOfEvdev(e->hardware_keycode - kEvdevOffset);
    if (!scan.code)
        return FALSE;
    bool down = e->type == GDK_KEY_PRESS;
    // The state before this key: modifiers pressed or released while a menu or a dialog had the keyboard.
    SyncModifierKeys(ModifierKeys{(e->state & GDK_SHIFT_MASK) != 0, (e->state & GDK_CONTROL_MASK) != 0,
                                  (e->state & GDK_MOD1_MASK) != 0});
    int character = 0;
    if (down) {
        int dead = DeadKeyCharacter(e->keyval);
        // A dead key is passed as the negated spacing character, the acute accent as -0xB4; a key
        // that types no character gives 0.
        character = dead ? -dead : static_cast<int>(gdk_keyval_to_unicode(e->keyval));
    }
    if (down && gGtk)
        gGtk->noteInput(reinterpret_cast<GdkEvent*>(e));
    KeyInput(scan.code, scan.extended, down, character, false);
    return TRUE;
}

// A window is mapped once the call that showed it is over, so that the window manager is only asked to focus
// it when the program activated it.
gboolean ShowPending(gpointer data)
{
    HWND hwnd = static_cast<HWND>(data);
    NativeWindow* nw = gGtk ? gGtk->find(hwnd) : nullptr;
    // The window was destroyed or hidden again before the idle call came.
    if (!nw || !nw->showPending)
        return G_SOURCE_REMOVE;
    nw->showPending = false;
    gtk_window_set_focus_on_map(GTK_WINDOW(nw->top), GetActiveWindow() == hwnd);
    gtk_widget_show(nw->top);
    return G_SOURCE_REMOVE;
}

// The window's icon (WM_SETICON) as the native window's icon.
void UpdateIcon(NativeWindow& nw, const Window* w)
{
    HICON icon = w->bigIcon ? w->bigIcon : w->smallIcon;
    if (icon == nw.icon)
        return;
    nw.icon = icon;
    auto* object = icon ? dynamic_cast<IconObject*>(Gdi(icon)) : nullptr;
    // No icon, or a handle that is not a usable one, takes the native icon away. The handle is
    // remembered all the same, so it is not tried again at each present.
    if (!object || object->width <= 0 || object->height <= 0) {
        gtk_window_set_icon(GTK_WINDOW(nw.top), nullptr);
        return;
    }
    GdkPixbuf* image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, TRUE, 8, object->width, object->height);
    guchar* out = gdk_pixbuf_get_pixels(image);
    int stride = gdk_pixbuf_get_rowstride(image);
    for (int y = 0; y < object->height; ++y)
        for (int x = 0; x < object->width; ++x) {
            // The pixel holds alpha in its top byte, the pixbuf wants red, green, blue, alpha in
            // turn: 0x80FF2010 is stored as FF 20 10 80.
            uint32_t p = object->argb[static_cast<size_t>(y) * object->width + x];
            guchar* o = out + static_cast<size_t>(y) * stride + x * 4;
            o[0] = static_cast<guchar>(p >> 16);
            o[1] = static_cast<guchar>(p >> 8);
            o[2] = static_cast<guchar>(p);
            o[3] = static_cast<guchar>(p >> 24);
        }
    gtk_window_set_icon(GTK_WINDOW(nw.top), image);
    g_object_unref(image);
}

// ---- windows ----

void GtkBackend::created(Window* w)
{
    // Builds the native window without mapping it: a top holding a vertical box, with the drawing
    // area at its end and room for a menu bar at its start.
    auto nw = std::make_unique<NativeWindow>();
    nw->hwnd = w->handle;
    NativeWindow* n = nw.get();
    n->top = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* top = GTK_WINDOW(n->top);
    gtk_window_set_title(top, Cp1251ToUtf8(w->title).c_str());
    bool resizable = (w->style & WS_THICKFRAME) != 0;
    // WS_CAPTION is made of two bits and counts only when both are set; a sizing border asks for
    // decorations as well.
    gtk_window_set_decorated(top, (w->style & WS_CAPTION) == WS_CAPTION || resizable);
    gtk_window_set_resizable(top, resizable);
    if (w->owner)
        if (GtkWindow* owner = gtk::NativeWindowOf(w->owner->handle))
            gtk_window_set_transient_for(top, owner);
    if (w->exStyle & WS_EX_DLGMODALFRAME)
        gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_DIALOG);
    else if (w->exStyle & WS_EX_TOOLWINDOW)
        gtk_window_set_type_hint(top, GDK_WINDOW_TYPE_HINT_UTILITY);
    if (w->exStyle & WS_EX_TOPMOST)
        gtk_window_set_keep_above(top, TRUE);

    n->box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_container_add(GTK_CONTAINER(n->top), n->box);
    n->area = gtk_drawing_area_new();
    // A drawing area does not get these events unless asked. They are taken here and not on the
    // top, so that their coordinates start at the client area.
    gtk_widget_add_events(n->area, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK | GDK_POINTER_MOTION_MASK |
                                       GDK_SCROLL_MASK | GDK_SMOOTH_SCROLL_MASK);
    gtk_box_pack_end(GTK_BOX(n->box), n->area, TRUE, TRUE, 0);
    // The contents are marked visible now, but appear only when ShowPending shows the top.
    gtk_widget_show(n->box);
    gtk_widget_show(n->area);

    // The handlers' data is the record itself, so it has to live until Release has destroyed the
    // widgets.
    g_signal_connect(n->top, "delete-event", G_CALLBACK(OnDelete), n);
    g_signal_connect(n->top, "focus-in-event", G_CALLBACK(OnFocus), n);
    g_signal_connect(n->top, "focus-out-event", G_CALLBACK(OnFocus), n);
    g_signal_connect(n->top, "key-press-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->top, "key-release-event", G_CALLBACK(OnKey), n);
    g_signal_connect(n->top, "window-state-event", G_CALLBACK(OnWindowState), n);
    g_signal_connect(n->top, "grab-broken-event", G_CALLBACK(OnGrabBroken), n);
    g_signal_connect(n->top, "configure-event", G_CALLBACK(OnConfigure), n);
    g_signal_connect(n->area, "draw", G_CALLBACK(OnDraw), n);
    g_signal_connect(n->area, "size-allocate", G_CALLBACK(OnAreaAllocated), n);
    g_signal_connect(n->area, "button-press-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->area, "button-release-event", G_CALLBACK(OnButton), n);
    g_signal_connect(n->area, "motion-notify-event", G_CALLBACK(OnMotion), n);
    g_signal_connect(n->area, "scroll-event", G_CALLBACK(OnScroll), n);

    n->wmFrame = gLastWmFrame;
    // menu() and geometry() find the record through the map, so it goes in first. menu() runs
    // before geometry() because it tells the layer the native frame, from which geometry() works
    // out the client size of a window of fixed size.
    natives_[w->handle] = std::move(nw);
    menu(w);
    geometry(w);
}

void GtkBackend::destroyed(Window* w)
{
    auto it = natives_.find(w->handle);
    if (it == natives_.end())
        return;
    if (grabHolder_ == w->handle)
        ungrab();
    // Taken out of the map first, so that find() no longer returns it while the widgets go, yet
    // kept alive for the handlers that hold its address.
    std::unique_ptr<NativeWindow> nw = std::move(it->second);
    natives_.erase(it);
    Release(*nw);
}

void GtkBackend::shown(Window* w, bool on)
{
    NativeWindow* nw = find(w->handle);
    if (!nw)
        return;
    if (!on) {
        nw->showPending = false;
        gtk_widget_hide(nw->top);
    } else if (!nw->showPending) {
        nw->showPending = true;
        g_idle_add(ShowPending, nw->hwnd);
    }
}

void GtkBackend::geometry(Window* w)
{
    NativeWindow* nw = find(w->handle);
    if (!nw)
        return;
    GtkWindow* top = GTK_WINDOW(nw->top);
    const RECT& wm = nw->wmFrame;
    if (gtk_window_get_resizable(top)) {
        POINT least = MinTrackSize(w);
        // The program may have destroyed the window while it answered for its smallest size, and
        // with it the record.
        if (!WindowOf(nw->hwnd))
            return;
        GdkGeometry hints{};
        // The hint is for the window inside the window manager's frame; a limit of 0 ends up as 1.
        hints.min_width = std::max<int>(1, least.x - wm.left - wm.right);
        hints.min_height = std::max<int>(1, least.y - wm.top - wm.bottom);
        gtk_window_set_geometry_hints(top, nullptr, &hints, GDK_HINT_MIN_SIZE);
    }
    if (w->maximized) {
        gtk_window_maximize(top);
        // Without a window manager the window keeps its size: the program learns the size it has.
        ScheduleReport(nw);
        return;
    }
    if (nw->state & GDK_WINDOW_STATE_MAXIMIZED)
        gtk_window_unmaximize(top);
    int width = w->rect.right - w->rect.left;
    int height = w->rect.bottom - w->rect.top;
    if (gtk_window_get_resizable(top)) {
        gtk_window_resize(top, std::max<int>(1, width - wm.left - wm.right),
                          std::max<int>(1, height - wm.top - wm.bottom));
    } else {
        // The size of a window that cannot be resized follows from its contents, so the drawing
        // area asks for it. The menu bar takes room as well, so the whole native frame is
        // subtracted: 408 by 334 with a frame of 4, 55, 4, 4 leaves 400 by 275.
        const RECT& d = w->nativeFrame;
        gtk_widget_set_size_request(nw->area, std::max<int>(1, width - d.left - d.right),
                                    std::max<int>(1, height - d.top - d.bottom));
    }
    // The position asked is the frame's top-left corner, where the window manager puts it by default.
    gtk_window_move(top, w->rect.left, w->rect.top);
    // Gives ReportGeometry the rectangle to compare with and a fresh count of tries.
    nw->asked = w->rect;
    nw->asking = true;
    nw->askTries = 0;
}

bool SameItems(const std::vector<MenuItemView>& a, const std::vector<MenuItemView>& b)
{
    // Lists of different length are unequal too. A submenu is compared by its handle, so a change
    // inside it does not count.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const MenuItemView& x, const MenuItemView& y) {
        return x.id == y.id && x.text == y.text && x.popup == y.popup && x.separator == y.separator &&
               x.checked == y.checked && x.grayed == y.grayed && x.columnBreak == y.columnBreak && x.radio == y.radio &&
               x.isDefault == y.isDefault;
    });
}

// The bar is filled again only when its own items changed, so that an open submenu stays open.
void GtkBackend::menu(Window* w)
{
    NativeWindow* nw = find(w->handle);
    if (!nw)
        return;
    if (!w->menu) {
        if (nw->menuBar)
            gtk_widget_hide(nw->menuBar);
        // Forgotten, so that the bar is filled anew when a menu comes back, even the same one.
        nw->barMenu = nullptr;
        nw->barItems.clear();
    } else {
        if (!nw->menuBar) {
            nw->menuBar = gtk_menu_bar_new();
            gtk_box_pack_start(GTK_BOX(nw->box), nw->menuBar, FALSE, FALSE, 0);
        }
        std::vector<MenuItemView> items = ReadMenu(w->menu);
        if (w->menu != nw->barMenu || !SameItems(items, nw->barItems)) {
            gtk::FillMenuBar(nw->menuBar, w->menu, w->handle);
            nw->barMenu = w->menu;
            nw->barItems = std::move(items);
        }
        gtk_widget_show(nw->menuBar);
        // Measured after the bar is shown, as a hidden one counts as 0.
        gLastMenuHeight = menuBarHeight(*nw);
    }
    // The bar takes its height from the client area, the window keeps its rectangle; once shown the native
    // window tells, before that its frame is the last one seen.
    if (gtk_widget_get_mapped(nw->top)) {
        ScheduleReport(nw);
        return;
    }
    RECT drawn = nw->wmFrame;
    drawn.top += menuBarHeight(*nw);
    NativeResized(w, w->rect, drawn);
}

// A disabled window (the owner of a modal dialog) takes no input and its menu bar opens no menus.
void GtkBackend::enabled(Window* w, bool on)
{
    // The box holds both the menu bar and the drawing area; the top itself stays sensitive.
    if (NativeWindow* nw = find(w->handle))
        gtk_widget_set_sensitive(nw->box, on);
}

void GtkBackend::title(Window* w)
{
    if (NativeWindow* nw = find(w->handle))
        gtk_window_set_title(GTK_WINDOW(nw->top), Cp1251ToUtf8(w->title).c_str());
}

void GtkBackend::present(Window* w)
{
    NativeWindow* nw = find(w->handle);
    if (!nw)
        return;
    // The backend gets no call for a changed icon, so each present compares it.
    UpdateIcon(*nw, w);
    std::vector<uint32_t> composed;
    int surfaceWidth = 0, surfaceHeight = 0;
    // The result may refer to composed, which therefore has to live until the rows are copied.
    const std::vector<uint32_t>& pixels = CompositeInto(w, composed, surfaceWidth, surfaceHeight);
    // The surface covers the window's rectangle; the drawing area shows what lies inside the native frame.
    const RECT& d = w->nativeFrame;
    // A surface of 408 by 334 with a frame of 4, 55, 4, 4 shows 400 by 275 pixels from column 4,
    // row 55. The clamps keep a frame larger than the surface from reaching outside it.
    int left = std::clamp<int>(d.left, 0, surfaceWidth), top = std::clamp<int>(d.top, 0, surfaceHeight);
    int width = surfaceWidth - left - std::max<int>(0, d.right);
    int height = surfaceHeight - top - std::max<int>(0, d.bottom);
    if (width <= 0 || height <= 0)
        return;
    bool fresh = false;
    if (!nw->image || cairo_image_surface_get_width(nw->image) != width ||
        cairo_image_surface_get_height(nw->image) != height) {
        if (nw->image)
            cairo_surface_destroy(nw->image);
        // This format has a 32-bit word for each pixel and ignores the top byte, so rows are
        // copied unchanged whatever their alpha.
        nw->image = cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, height);
        fresh = true;
    }
    // Cairo wants a flush before its pixels are touched directly and a mark as dirty afterwards.
    cairo_surface_flush(nw->image);
    unsigned char* data = cairo_image_surface_get_data(nw->image);
    int stride = cairo_image_surface_get_stride(nw->image);
    // Only the band of rows that changed is copied and drawn again: a blinking cursor is a few rows.
    const size_t rowBytes = static_cast<size_t>(width) * sizeof(uint32_t);
    // They start crossed, so with no changed row nothing is queued. If rows 12 and 15 changed, the
    // band starts at 12 and is 4 high.
    int first = height, last = -1;
    for (int y = 0; y < height; ++y) {
        unsigned char* row = data + static_cast<size_t>(y) * stride;
        const uint32_t* from = pixels.data() + static_cast<size_t>(y + top) * surfaceWidth + left;
        if (!fresh && std::memcmp(row, from, rowBytes) == 0)
            continue;
        std::memcpy(row, from, rowBytes);
        first = std::min(first, y);
        last = y;
    }
    cairo_surface_mark_dirty(nw->image);
    if (fresh)
        gtk_widget_queue_draw(nw->area);
    else if (last >= first)
        gtk_widget_queue_draw_area(nw->area, 0, first, width, last - first + 1);
}

RECT GtkBackend::screen() const
{
    GdkDisplay* display = gdk_display_get_default();
    GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
    // A display need not name a primary monitor; then the first one serves, and without any the
    // base class's rectangle.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return Backend::screen();
    GdkRectangle r{};
    // The work area leaves out the desktop's panels.
    gdk_monitor_get_workarea(monitor, &r);
    return RECT{r.x, r.y, r.x + r.width, r.y + r.height};
}

// ---- keyboard grab and lamps ----

void GtkBackend::grabKeyboard(bool on)
{
    // The wish is kept even if no window can be grabbed now; focusChanged takes it up later.
    grabWanted_ = on;
    if (!on) {
        ungrab();
        return;
    }
    if (!grabbed_)
        grabActive();
}

void GtkBackend::grabActive()
{
    Window* active = WindowOf(GetActiveWindow());
    Window* root = active ? Root(active) : nullptr;
    // An embedded popup is drawn into its host's window and has no native one, so the host's is
    // grabbed.
    if (root && IsEmbeddedPopup(root))
        root = HostOf(root);
    if (NativeWindow* nw = root ? find(root->handle) : nullptr)
        grab(*nw);
}

LockLamps GtkBackend::hostLamps()
{
    // GDK's keymap is asked only when the display's locks cannot be read directly.
    if (std::optional<LockLamps> locks = gtk::ReadDisplayLocks(gdk_display_get_default()))
        return *locks;
    GdkKeymap* keymap = gdk_keymap_get_for_display(gdk_display_get_default());
    return LockLamps{gdk_keymap_get_caps_lock_state(keymap) != FALSE, gdk_keymap_get_num_lock_state(keymap) != FALSE,
                     gdk_keymap_get_scroll_lock_state(keymap) != FALSE};
}

// ---- clipboard ----

void ProvideClipboard(GtkClipboard*, GtkSelectionData* selection, guint target, gpointer data)
{
    // Called when the contents are asked for, perhaps long after the copy, so the text and the
    // image have to stay in the backend as long as the offer stands.
    auto* offered = static_cast<OfferedClipboard*>(data);
    if (target == kTextTarget)
        gtk_selection_data_set_text(selection, offered->utf8.c_str(), static_cast<gint>(offered->utf8.size()));
    else if (target == kImageTarget && offered->image)
        gtk_selection_data_set_pixbuf(selection, offered->image);
}

void ClipboardTaken(GtkClipboard*, gpointer data)
{
    static_cast<OfferedClipboard*>(data)->offering = false;
}

void GtkBackend::clipboardChanged()
{
    std::string text;
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    bool image = false;
    // If the clipboard cannot be opened, the earlier offer stays as it is.
    if (!OpenClipboard(nullptr))
        return;
    if (HANDLE t = GetClipboardData(CF_TEXT)) {
        const char* bytes = static_cast<const char*>(GlobalLock(t));
        // The block may be larger than its text, so the text ends at the first null character, or
        // at the end of the block if there is none.
        text.assign(bytes, strnlen(bytes, GlobalSize(t)));
        GlobalUnlock(t);
    }
    if (HANDLE b = GetClipboardData(CF_BITMAP))
        image = BitmapPixels(static_cast<HBITMAP>(b), &width, &height, &pixels) && width > 0 && height > 0;
    // Text and pixels are copied out by now, so the clipboard is not held open during the GTK
    // calls.
    CloseClipboard();

    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    // An emptied clipboard withdraws only this program's own offer; contents of another program
    // stay.
    if (text.empty() && !image) {
        if (offered_.offering)
            gtk_clipboard_clear(clipboard);
        offered_.offering = false;
        return;
    }
    if (offered_.image)
        g_object_unref(offered_.image);
    offered_.image = nullptr;
    offered_.utf8 = WithoutCarriageReturns(Cp1251ToUtf8(text));
    GtkTargetList* targets = gtk_target_list_new(nullptr, 0);
    if (!text.empty())
        gtk_target_list_add_text_targets(targets, kTextTarget);
    if (image) {
        offered_.image = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
        guchar* out = gdk_pixbuf_get_pixels(offered_.image);
        int stride = gdk_pixbuf_get_rowstride(offered_.image);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                uint32_t p = pixels[static_cast<size_t>(y) * width + x];
                guchar* o = out + static_cast<size_t>(y) * stride + x * 3;
                o[0] = static_cast<guchar>(p >> 16);
                o[1] = static_cast<guchar>(p >> 8);
                o[2] = static_cast<guchar>(p);
            }
        // TRUE limits the offer to image formats that GdkPixbuf can write.
        gtk_target_list_add_image_targets(targets, kImageTarget, TRUE);
    }
    int count = 0;
    GtkTargetEntry* entries = gtk_target_table_new_from_list(targets, &count);
    // Replacing an earlier offer runs ClipboardTaken within this call and sets offering to false;
    // the result is assigned after that and holds.
    offered_.offering = gtk_clipboard_set_with_data(clipboard, entries, static_cast<guint>(count), ProvideClipboard,
                                                    ClipboardTaken, &offered_) != FALSE;
    // Null means all the offered forms: a clipboard manager may keep any of them.
    gtk_clipboard_set_can_store(clipboard, nullptr, 0);
    gtk_target_table_free(entries, count);
    gtk_target_list_unref(targets);
}

// The host's clipboard text, with CRLF line ends.
bool GtkBackend::clipboardText(std::string* utf8)
{
    // The program's own offer is answered from the record, without a round trip through the host;
    // an offer of only an image has no text.
    if (offered_.offering) {
        if (offered_.utf8.empty())
            return false;
        *utf8 = WithCarriageReturns(offered_.utf8);
        return true;
    }
    // Runs the main loop until the owner of the clipboard answers, so native handlers may run
    // during this call.
    gchar* text = gtk_clipboard_wait_for_text(gtk_clipboard_get(GDK_SELECTION_CLIPBOARD));
    if (!text)
        return false;
    *utf8 = WithCarriageReturns(text);
    g_free(text);
    return true;
}

}  // namespace

namespace gtk {

// Takes any window of the layer: a child leads to its root, an embedded popup to the window that
// hosts it. Null when there is no such window or no GTK backend.
GtkWindow* NativeWindowOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w || !gGtk)
        return nullptr;
    Window* root = Root(w);
    if (IsEmbeddedPopup(root))
        root = HostOf(root);
    NativeWindow* nw = root ? gGtk->find(root->handle) : nullptr;
    return nw ? GTK_WINDOW(nw->top) : nullptr;
}

}  // namespace gtk

namespace {

// A session bus named by the environment, or the per-user one in the runtime folder.
bool SessionBusReachable()
{
    // An address that is set counts as reachable; no connection is tried.
    if (const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS"); address && *address)
        return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    struct stat bus {};
    // With a runtime folder of /run/user/1000 this looks for the socket /run/user/1000/bus.
    return runtime && *runtime && stat((std::string(runtime) + "/bus").c_str(), &bus) == 0 && S_ISSOCK(bus.st_mode);
}

}  // namespace

std::unique_ptr<Backend> MakeGtkBackend()
{
    // Without a session bus, settings (the file chooser's) stay in memory and no accessibility bridge is
    // looked for, instead of warnings for each try on standard error. The user's own choice stays.
    if (!SessionBusReachable()) {
        // Set before GTK starts, so that it finds them; the last argument 0 keeps a value already
        // there.
        setenv("GSETTINGS_BACKEND", "memory", 0);
        setenv("NO_AT_BRIDGE", "1", 0);
    }
    // Unlike gtk_init, this returns when no display can be opened instead of ending the program.
    if (!gtk_init_check(nullptr, nullptr))
        return nullptr;
    return std::make_unique<GtkBackend>();
}

}  // namespace platform::win::detail
