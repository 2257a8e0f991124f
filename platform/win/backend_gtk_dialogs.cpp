// The GTK 3 backend's modal parts: message boxes and the file chooser, run while the program's own messages
// keep being dispatched.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/win/backend.h"
#include "platform/win/backend_gtk.h"
#include "platform/win/core.h"

namespace platform::win::detail::gtk {

namespace {

// GTK's own translation of a standard button label.
const char* ToolkitLabel(const char* label)
{
    // g_dgettext hands back the label itself when the catalogue has no translation, so the result
    // is usable either way. An underscore in a label marks its mnemonic letter.
    return g_dgettext("gtk30", label);
}

// Shared by RunMessageBox, which keeps it on its stack and waits on done, and the response
// handler, which fills it in.
struct MessageBoxRun {
    bool done = false;
    int answer = 0;
    int escapeAnswer = 0;  // 0: the box cannot be dismissed without a choice
};

void OnMessageBoxResponse(GtkDialog*, gint response, gpointer data)
{
    auto* run = static_cast<MessageBoxRun*>(data);
    // Button ids are positive, while GTK's own responses, such as the one for Escape or a window
    // close, are negative. A negative response counts as escapeAnswer; where there is none, done
    // stays false and the box stays up.
    if (response > 0)
        run->answer = response;
    else if (run->escapeAnswer)
        run->answer = run->escapeAnswer;
    else
        return;
    run->done = true;
}

struct Button {
    const char* label;
    int id;
};

// The MB_DEFBUTTON flags index this order in RunMessageBox, so reordering a row changes which
// button is the default. A type not listed gets a single OK.
std::vector<Button> ButtonsOf(UINT type)
{
    const Button ok{"_OK", IDOK}, cancel{"_Cancel", IDCANCEL}, yes{"_Yes", IDYES}, no{"_No", IDNO},
        retry{"_Retry", IDRETRY}, abort{"_Abort", IDABORT}, ignore{"_Ignore", IDIGNORE};
    switch (type & MB_TYPEMASK) {
        case MB_OKCANCEL: return {ok, cancel};
        case MB_ABORTRETRYIGNORE: return {abort, retry, ignore};
        case MB_YESNOCANCEL: return {yes, no, cancel};
        case MB_YESNO: return {yes, no};
        case MB_RETRYCANCEL: return {retry, cancel};
        default: return {ok};
    }
}

GtkMessageType MessageTypeOf(UINT type)
{
    switch (type & MB_ICONMASK) {
        case MB_ICONERROR: return GTK_MESSAGE_ERROR;
        case MB_ICONQUESTION: return GTK_MESSAGE_QUESTION;
        case MB_ICONWARNING: return GTK_MESSAGE_WARNING;
        case MB_ICONINFORMATION: return GTK_MESSAGE_INFO;
        default: return GTK_MESSAGE_OTHER;
    }
}

// "*.cfg" also matches "DEMO.CFG", as file names were matched without regard to case.
std::string CaseFreePattern(const std::string& pattern)
{
    // GTK matches these patterns with regard to case, so a letter becomes a set of both its forms:
    // "*.c1" turns into "*.[cC]1". Other characters, wildcards included, are copied.
    std::string r;
    for (char c : pattern) {
        if (g_ascii_isalpha(c)) {
            r += '[';
            r += g_ascii_tolower(c);
            r += g_ascii_toupper(c);
            r += ']';
        } else {
            r += c;
        }
    }
    return r;
}

// Adds the filters of a "description\0patterns\0...\0\0" list; returns them in order.
std::vector<GtkFileFilter*> AddFilters(GtkFileChooser* chooser, const char* list)
{
    // The chooser owns the filters once they are added, so these pointers hold only until the
    // dialog is destroyed.
    std::vector<GtkFileFilter*> filters;
    for (const char* p = list; p && *p;) {
        const char* description = p;
        const char* patterns = description + std::strlen(description) + 1;
        if (!*patterns)
            break;
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, Cp1251ToUtf8(description).c_str());
        std::string all = patterns;
        size_t start = 0;
        // For "*.cfg;*.txt" (11 characters) the first pass takes 0 to 5 and sets start to 6; the
        // second finds no semicolon, takes 6 to 11 and sets start to 12, which ends the loop.
        while (start <= all.size()) {
            size_t end = all.find(';', start);
            if (end == std::string::npos)
                end = all.size();
            std::string one = all.substr(start, end - start);
            // "*.*" stands for every file, but as a glob it would leave out names without a dot,
            // hence "*". The temporary pattern string lives until the call returns.
            if (!one.empty())
                gtk_file_filter_add_pattern(filter, one == "*.*" ? "*" : CaseFreePattern(one).c_str());
            start = end + 1;
        }
        gtk_file_chooser_add_filter(chooser, filter);
        filters.push_back(filter);
        // Steps over the patterns and their terminator to the next description, or to the empty
        // string that ends the list.
        p = patterns + std::strlen(patterns) + 1;
    }
    return filters;
}

bool Exists(const std::string& path)
{
    // A directory counts as existing too, and a path that cannot be examined counts as missing.
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

size_t NameOffset(const std::string& path)
{
    // "/data/a.cfg" gives 6, a bare "a.cfg" gives 0, and a path ending in a slash gives its own
    // length, meaning no name.
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? 0 : slash + 1;
}

struct ChooserRun {
    bool done = false;
    bool accepted = false;
};

void OnChooserResponse(GtkDialog*, gint response, gpointer data)
{
    auto* run = static_cast<ChooserRun*>(data);
    run->accepted = response == GTK_RESPONSE_ACCEPT;
    run->done = true;
}

void SetInitialFile(GtkFileChooser* chooser, const OPENFILENAMEA* ofn, bool mayCreate)
{
    std::string folder = ofn->lpstrInitialDir ? ofn->lpstrInitialDir : "";
    std::string file = ofn->lpstrFile;
    // A relative name is joined to the initial folder: "/data" and "a.cfg" give "/data/a.cfg". The
    // folder is then taken back from the joined path, so a folder within the file name wins over
    // lpstrInitialDir.
    if (!file.empty() && file[0] != '/' && !folder.empty())
        file = folder + (folder.back() == '/' ? "" : "/") + file;
    size_t name = NameOffset(file);
    if (name > 0)
        folder = file.substr(0, name);
    if (!folder.empty())
        gtk_file_chooser_set_current_folder(chooser, folder.c_str());
    if (file.size() <= name)
        return;
    // Only an existing file can be selected. A missing one can merely be suggested as typed text,
    // which GTK allows in a save chooser, hence the mayCreate condition.
    if (Exists(file))
        gtk_file_chooser_set_filename(chooser, file.c_str());
    else if (mayCreate)
        gtk_file_chooser_set_current_name(chooser, Cp1251ToUtf8(file.substr(name)).c_str());
}

// Asks whether a missing file is to be created.
bool ConfirmCreate(GtkWindow* parent, const std::string& path)
{
    // The path is in the file system's encoding and may not be valid UTF-8, which the message text
    // must be; the converted copy is ours to free.
    gchar* shown = g_filename_display_name(path.c_str());
    std::string text = std::string(shown) + "\nThis file does not exist. Create it?";
    g_free(shown);
    return RunMessageBox(parent, text, "Open", MB_YESNO | MB_ICONQUESTION) == IDYES;
}

// Keeps a dialog within the work area of its owner's monitor, centred on the owner, whatever size the
// toolkit gave it.
gboolean FitToOwner(GtkWidget* widget, GdkEvent*, gpointer ownerWindow)
{
    GtkWindow* dialog = GTK_WINDOW(widget);
    GtkWindow* owner = static_cast<GtkWindow*>(ownerWindow);
    GdkWindow* own = gtk_widget_get_window(widget);
    GdkWindow* ownerOwn = owner ? gtk_widget_get_window(GTK_WIDGET(owner)) : nullptr;
    // Without a GDK window there is no frame to measure yet.
    if (!own)
        return FALSE;
    GdkDisplay* display = gtk_widget_get_display(widget);
    GdkMonitor* monitor = ownerOwn ? gdk_display_get_monitor_at_window(display, ownerOwn) : nullptr;
    if (!monitor)
        monitor = gdk_display_get_primary_monitor(display);
    // A display may have no primary monitor; the first one then serves.
    if (!monitor && gdk_display_get_n_monitors(display) > 0)
        monitor = gdk_display_get_monitor(display, 0);
    if (!monitor)
        return FALSE;
    GdkRectangle area{}, frame{}, centre{};
    gdk_monitor_get_workarea(monitor, &area);
    gdk_window_get_frame_extents(own, &frame);
    if (ownerOwn)
        gdk_window_get_frame_extents(ownerOwn, &centre);
    else
        centre = area;
    int width = 0, height = 0;
    gtk_window_get_size(dialog, &width, &height);
    // What the window manager's frame adds to the window's own size. With a frame of 820x640
    // around 800x600 this is 20 and 40; in a work area 600 high, the frame is cut to 600 and the
    // window resized to 560.
    int frameWidth = frame.width - width, frameHeight = frame.height - height;
    int fitWidth = std::min(frame.width, area.width), fitHeight = std::min(frame.height, area.height);
    // Centres on the owner, then pulls the result into the work area: an owner at 100, 1000 wide,
    // puts a 400 wide dialog at 400. std::clamp needs its low bound no higher than its high one,
    // which holds because fitWidth is at most area.width.
    int x = std::clamp(centre.x + (centre.width - fitWidth) / 2, area.x, area.x + area.width - fitWidth);
    int y = std::clamp(centre.y + (centre.height - fitHeight) / 2, area.y, area.y + area.height - fitHeight);
    if (fitWidth != frame.width || fitHeight != frame.height)
        gtk_window_resize(dialog, fitWidth - frameWidth, fitHeight - frameHeight);
    // Moving or resizing brings another configure event and so another call here; acting only on a
    // difference lets that settle.
    if (x != frame.x || y != frame.y)
        gtk_window_move(dialog, x, y);
    return FALSE;
}

void KeepFittedToOwner(GtkWidget* dialog, GtkWindow* owner)
{
    // The handler runs again whenever the dialog's size or position changes. A null owner is
    // allowed: the dialog is then centred in the work area.
    g_signal_connect(dialog, "configure-event", G_CALLBACK(FitToOwner), owner);
}

// Closing a dialog from the window manager or with Escape gives its response and leaves the dialog to us.
void KeepOnDelete(GtkWidget* dialog)
{
    // gtk_true reports the event as handled, which stops GTK from destroying the dialog while its
    // caller still uses it.
    g_signal_connect(dialog, "delete-event", G_CALLBACK(gtk_true), nullptr);
}

}  // namespace

bool RunModal(const bool& done)
{
    // done is a reference to a flag that signal handlers set while messages are dispatched, so it
    // is tested again after each message; the messages left over stay queued for the caller.
    while (!done) {
        MSG m;
        while (!done && PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_QUIT) {
                // Taking WM_QUIT off the queue would hide it from the program's outer loop, so it
                // is posted again with the same exit code.
                PostQuitMessage(static_cast<int>(m.wParam));
                return false;
            }
            // A close (the window's, or SIGTERM's) cancels the dialog and comes after it: the code that opened
            // the dialog is still running on what the close would free.
            if (m.message == WM_CLOSE) {
                PostMessageA(m.hwnd, m.message, m.wParam, m.lParam);
                return false;
            }
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
        if (!done)
            WaitMessage();
    }
    return true;
}

int RunMessageBox(GtkWindow* parent, const std::string& text, const std::string& caption, UINT type)
{
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GtkDialogFlags(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
                               MessageTypeOf(type), GTK_BUTTONS_NONE, "%s", text.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), caption.empty() ? "Error" : caption.c_str());
    if (!parent)
        gtk_window_set_position(GTK_WINDOW(dialog), GTK_WIN_POS_CENTER);
    if (type & (MB_SYSTEMMODAL | MB_TOPMOST))
        gtk_window_set_keep_above(GTK_WINDOW(dialog), TRUE);
    MessageBoxRun run;
    std::vector<Button> buttons = ButtonsOf(type);
    for (const Button& b : buttons) {
        gtk_dialog_add_button(GTK_DIALOG(dialog), ToolkitLabel(b.label), b.id);
        // Cancel, or a lone OK, is what dismissal means. Yes/No and Abort/Retry/Ignore have
        // neither, so those boxes insist on a choice and lose their close button below.
        if (b.id == IDCANCEL || (buttons.size() == 1 && b.id == IDOK))
            run.escapeAnswer = b.id;
    }
    gtk_window_set_deletable(GTK_WINDOW(dialog), run.escapeAnswer != 0);
    size_t defaultButton = (type & MB_DEFBUTTON3) ? 2 : (type & MB_DEFBUTTON2) ? 1 : 0;
    // A default beyond the last button, such as MB_DEFBUTTON3 with two buttons, falls back to the
    // first.
    if (defaultButton >= buttons.size())
        defaultButton = 0;
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), buttons[defaultButton].id);
    gtk_widget_grab_focus(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), buttons[defaultButton].id));
    g_signal_connect(dialog, "response", G_CALLBACK(OnMessageBoxResponse), &run);
    KeepOnDelete(dialog);
    KeepFittedToOwner(dialog, parent);
    // A modal box has the keyboard, also where no window manager gives the focus.
    gtk_window_present(GTK_WINDOW(dialog));
    // RunModal stopped before a response came, so the answer is made up here: the dismissal
    // answer, or else the default button.
    if (!RunModal(run.done))
        run.answer = run.escapeAnswer ? run.escapeAnswer : buttons[defaultButton].id;
    gtk_widget_destroy(dialog);
    return run.answer;
}

bool RunOpenFileDialog(GtkWindow* parent, OPENFILENAMEA* ofn)
{
    // lpstrFile is both the initial name and the buffer for the result, so nothing can be done
    // without it.
    if (!ofn->lpstrFile || ofn->nMaxFile == 0)
        return false;
    bool mayCreate = (ofn->Flags & OFN_CREATEPROMPT) != 0;
    std::string title = ofn->lpstrTitle ? Cp1251ToUtf8(ofn->lpstrTitle) : ToolkitLabel("Open");
    // The open action accepts existing files only; the save action lets the user type a new name,
    // and the button still reads Open.
    GtkWidget* dialog = gtk_file_chooser_dialog_new(
        title.c_str(), parent, mayCreate ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
        ToolkitLabel("_Cancel"), GTK_RESPONSE_CANCEL, ToolkitLabel("_Open"), GTK_RESPONSE_ACCEPT, nullptr);
    GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    gtk_file_chooser_set_local_only(chooser, TRUE);
    // Picking an existing file here means opening it, so a question about overwriting would be
    // wrong.
    gtk_file_chooser_set_do_overwrite_confirmation(chooser, FALSE);
    std::vector<GtkFileFilter*> filters = AddFilters(chooser, ofn->lpstrFilter);
    // nFilterIndex counts from 1; 0 or a number past the list selects nothing.
    if (ofn->nFilterIndex >= 1 && ofn->nFilterIndex <= filters.size())
        gtk_file_chooser_set_filter(chooser, filters[ofn->nFilterIndex - 1]);
    SetInitialFile(chooser, ofn, mayCreate);
    KeepOnDelete(dialog);
    KeepFittedToOwner(dialog, parent);

    std::string path;
    for (;;) {
        // Each pass has its own state, and the handler is disconnected before that state goes out
        // of scope.
        ChooserRun run;
        gulong handler = g_signal_connect(dialog, "response", G_CALLBACK(OnChooserResponse), &run);
        gtk_window_present(GTK_WINDOW(dialog));
        bool finished = RunModal(run.done);
        g_signal_handler_disconnect(dialog, handler);
        if (!finished || !run.accepted)
            break;
        gchar* chosen = gtk_file_chooser_get_filename(chooser);
        if (!chosen)
            break;
        std::string candidate = chosen;
        g_free(chosen);
        size_t name = NameOffset(candidate);
        // At most three characters are used: "html" adds ".htm". The search for a dot starts at
        // the name, so "/a.b/demo" still gets an extension.
        std::string extension = ofn->lpstrDefExt ? std::string(ofn->lpstrDefExt).substr(0, 3) : "";
        if (mayCreate && !extension.empty() && candidate.find('.', name) == std::string::npos)
            candidate += "." + extension;
        // Answering No returns to the chooser, which is still alive, for another choice.
        if (mayCreate && !Exists(candidate) && !ConfirmCreate(GTK_WINDOW(dialog), candidate))
            continue;
        path = candidate;
        break;
    }
    // Done after a cancel as well, and before the destroy, since the chooser owns the filters
    // being compared.
    GtkFileFilter* current = gtk_file_chooser_get_filter(chooser);
    for (size_t i = 0; i < filters.size(); ++i)
        if (filters[i] == current)
            ofn->nFilterIndex = static_cast<DWORD>(i + 1);
    gtk_widget_destroy(dialog);
    return !path.empty() && StoreChosenFile(ofn, path);
}

}  // namespace platform::win::detail::gtk
