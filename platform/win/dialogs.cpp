// Message boxes, the open-file dialog and dialogs built from in-memory templates.
#include <algorithm>
#include <cstddef>
#include <cstring>

#include "platform/win/backend.h"
#include "platform/win/core.h"
#include "platform/win/gdi_internal.h"

namespace platform::win::detail {

namespace {

// Builds dialogs from in-memory templates, runs them modally or modelessly, and fronts the
// backend's message box and file dialog. CreateFromTemplate creates a hidden window, then its
// controls, then sends WM_INITDIALOG; on the way DialogClassProc attaches a DialogState, and
// DefDlgProcA gives the caller's DLGPROC the first say on messages. A modal dialog ends through
// that state: EndDialog only marks and hides it, after which the loop in DialogBoxIndirectParamA
// restores the owner and destroys the window. Errors of the file dialog are kept per thread, so
// CommDlgExtendedError must be called on the thread that opened it.
thread_local DWORD gDialogError = 0;

// Held by the window's control member from WM_NCCREATE on. It owns the font, which the controls
// merely borrow through WM_SETFONT; ended and result carry the outcome from EndDialog to the modal
// loop.
struct DialogState : ControlState {
    HFONT font = nullptr;
    bool ended = false;
    INT_PTR result = 0;
    ~DialogState() override
    {
        if (font)
            DeleteObject(font);
    }
};

// Passed through lpCreateParams from the stack of CreateFromTemplate, so its fields must be copied
// while CreateWindowExA is still running.
struct DialogCreation {
    DLGPROC proc;
    HFONT font;
};

// Gives null for a dead handle and for a window that is no dialog. The modal loop relies on this
// to notice that its dialog has been destroyed.
DialogState* DialogOf(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w ? dynamic_cast<DialogState*>(w->control.get()) : nullptr;
}

// Dialog units of a font: a quarter of the average character width, an eighth of the character height.
SIZE BaseUnits(HFONT font)
{
    HDC dc = CreateCompatibleDC(nullptr);
    SelectObject(dc, font);
    const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE s{};
    GetTextExtentPoint32A(dc, alphabet, 52, &s);
    TEXTMETRICA tm{};
    GetTextMetricsA(dc, &tm);
    DeleteDC(dc);
    // Returns the whole average width and height; the division by 4 and 8 is left to px and py.
    // The width is rounded: 338 pixels for the 52 letters give 338 / 26 = 13, then (13 + 1) / 2 =
    // 7. The floor of 1 covers a failed measurement.
    return SIZE{std::max<LONG>(1, (s.cx / 26 + 1) / 2), std::max<LONG>(1, tm.tmHeight)};
}

// The next (or previous) child that takes the focus by Tab.
HWND NextTabStop(HWND dialog, HWND from, bool backwards)
{
    Window* d = WindowOf(dialog);
    if (!d)
        return nullptr;
    std::vector<Window*> order(d->children.rbegin(), d->children.rend());  // creation order
    std::vector<Window*> stops;
    for (Window* c : order)
        if ((c->style & WS_TABSTOP) && (c->style & WS_VISIBLE) && !(c->style & WS_DISABLED))
            stops.push_back(c);
    if (stops.empty())
        return nullptr;
    auto it = std::find_if(stops.begin(), stops.end(), [from](Window* c) { return c->handle == from; });
    // A null or unlisted start gives the first stop in either direction; CreateFromTemplate finds
    // the initial focus this way.
    if (it == stops.end())
        return stops.front()->handle;
    size_t i = static_cast<size_t>(it - stops.begin());
    size_t n = stops.size();
    // Wraps at both ends. With 3 stops, stepping back from index 0 gives (0 + 3 - 1) % 3 = 2;
    // adding n first keeps the unsigned sum from going below zero.
    return stops[backwards ? (i + n - 1) % n : (i + 1) % n]->handle;
}

HWND DefaultButton(HWND dialog)
{
    Window* d = WindowOf(dialog);
    if (!d)
        return nullptr;
    Window* f = WindowOf(gFocus);
    // A focused button takes precedence over the one styled as default, so Enter presses the
    // button the user is on.
    if (f && f->parent == d && std::strcmp(f->cls->name.c_str(), "BUTTON") == 0)
        return f->handle;
    for (Window* c : d->children)
        if (std::strcmp(c->cls->name.c_str(), "BUTTON") == 0 && (c->style & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
            return c->handle;
    return nullptr;
}

// Imitates a button click. The control may be null, in which case the dialog still receives the id
// although it has no such button.
void Command(HWND dialog, int id, HWND control)
{
    SendMessageA(dialog, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), BN_CLICKED), reinterpret_cast<LPARAM>(control));
}

HWND CreateFromTemplate(HINSTANCE instance, const DialogTemplate* tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    if (!tmpl)
        return nullptr;
    // Converts points to pixels at 96 per inch, adding 36 to round: 8 points give -(768 + 36) / 72
    // = -11. A negative height asks for character height instead of cell height.
    HFONT font = CreateFontA(-(tmpl->fontPoints * 96 + 36) / 72, 0, 0, 0, FW_NORMAL, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0,
                             VARIABLE_PITCH, tmpl->fontFace.c_str());
    SIZE base = BaseUnits(font);
    // With base units of 6 by 13, an item of 50 by 14 dialog units becomes 50 * 6 / 4 = 75 by 14 *
    // 13 / 8 = 22 pixels.
    auto px = [&](int v) { return v * base.cx / 4; };
    auto py = [&](int v) { return v * base.cy / 8; };
    DWORD exStyle = tmpl->exStyle | ((tmpl->style & DS_MODALFRAME) ? WS_EX_DLGMODALFRAME : 0);
    // Visibility is held back so that the dialog does not appear while it is being filled and
    // initialised; the callers show it afterwards.
    DWORD style = tmpl->style & ~WS_VISIBLE;
    RECT r{0, 0, px(tmpl->cx), py(tmpl->cy)};
    // The template states the client size, so the frame and caption are added around it.
    AdjustWindowRectEx(&r, style, FALSE, exStyle);
    POINT origin{px(tmpl->x), py(tmpl->y)};
    if (owner && !(style & WS_CHILD))
        ClientToScreen(owner, &origin);
    int width = r.right - r.left, height = r.bottom - r.top;
    if (tmpl->style & DS_CENTER) {
        RECT area;
        if (!owner || !GetWindowRect(GetAncestor(owner, GA_ROOT), &area))
            GetWindowRect(GetDesktopWindow(), &area);
        origin =
            POINT{area.left + (area.right - area.left - width) / 2, area.top + (area.bottom - area.top - height) / 2};
    }
    DialogCreation creation{proc, font};
    HWND dialog = CreateWindowExA(exStyle, "#32770", tmpl->caption.c_str(), style, origin.x, origin.y, width, height,
                                  owner, nullptr, instance, &creation);
    if (!dialog) {
        DeleteObject(font);
        return nullptr;
    }
    for (const DialogItem& item : tmpl->items) {
        // The text of a picture item names a bitmap or icon resource. It is therefore kept out of
        // the control's caption and used below to load the image.
        bool picture = item.className == "STATIC" &&
                       ((item.style & SS_TYPEMASK) == SS_BITMAP || (item.style & SS_TYPEMASK) == SS_ICON);
        HWND c = CreateWindowExA(item.exStyle, item.className.c_str(), picture ? "" : item.text.c_str(),
                                 item.style | WS_CHILD, px(item.x), py(item.y), px(item.cx), py(item.cy), dialog,
                                 reinterpret_cast<HMENU>(static_cast<intptr_t>(item.id)), instance, nullptr);
        if (!c)
            continue;
        SendMessageA(c, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (picture && !item.text.empty()) {
            bool bitmap = (item.style & SS_TYPEMASK) == SS_BITMAP;
            HANDLE image = bitmap ? static_cast<HANDLE>(LoadBitmapA(instance, item.text.c_str()))
                                  : static_cast<HANDLE>(LoadIconA(instance, item.text.c_str()));
            SendMessageA(c, STM_SETIMAGE, bitmap ? IMAGE_BITMAP : IMAGE_ICON, reinterpret_cast<LPARAM>(image));
        }
    }
    HWND first = NextTabStop(dialog, nullptr, false);
    // Non-zero asks for the default focus; zero means that the dialog procedure has placed it
    // itself. The handler may also have destroyed the control or the dialog, hence both IsWindow
    // checks.
    if (SendMessageA(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && first && IsWindow(first))
        SetFocus(first);
    return IsWindow(dialog) ? dialog : nullptr;
}

// A dialog placed partly off the screen is moved into its work area, its top-left corner kept visible.
void KeepInWorkArea(HWND dialog)
{
    RECT r{}, area = CurrentBackend().screen();
    GetWindowRect(dialog, &r);
    // The outer max decides when the dialog does not fit. In an area from 0 to 1024, a dialog 300
    // wide at 900 moves to 724, while one 1200 wide goes to 0 and overhangs on the right.
    LONG x = std::max(area.left, std::min(r.left, area.right - (r.right - r.left)));
    LONG y = std::max(area.top, std::min(r.top, area.bottom - (r.bottom - r.top)));
    if (x != r.left || y != r.top)
        SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace

bool StoreChosenFile(OPENFILENAMEA* ofn, const std::string& path)
{
    if (!ofn || !ofn->lpstrFile || path.size() + 1 > ofn->nMaxFile) {
        gDialogError = FNERR_BUFFERTOOSMALL;
        return false;
    }
    std::memcpy(ofn->lpstrFile, path.c_str(), path.size() + 1);
    size_t slash = path.rfind('/');
    size_t name = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = path.rfind('.');
    ofn->nFileOffset = static_cast<WORD>(name);
    // For "/tmp/plan.txt" the name starts at 5 and the extension at 10. In "/a.b/plan" the dot
    // lies before the name and does not count, so the offset is 9, the terminator.
    ofn->nFileExtension = static_cast<WORD>(dot != std::string::npos && dot >= name ? dot + 1 : path.size());
    if (ofn->lpstrFileTitle && ofn->nMaxFileTitle > 0) {
        size_t n = std::min<size_t>(path.size() - name, ofn->nMaxFileTitle - 1);
        std::memcpy(ofn->lpstrFileTitle, path.data() + name, n);
        ofn->lpstrFileTitle[n] = 0;
    }
    return true;
}

LRESULT CALLBACK DialogClassProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // The state and procedure are stored before DefDlgProcA runs, so the dialog procedure sees
    // even this message. lpCreateParams must be null or point to a DialogCreation; null leaves the
    // dialog without font and procedure.
    if (message == WM_NCCREATE) {
        Window* w = WindowOf(hwnd);
        auto* cs = reinterpret_cast<CREATESTRUCTA*>(lParam);
        auto* creation = cs ? static_cast<DialogCreation*>(cs->lpCreateParams) : nullptr;
        auto state = std::make_unique<DialogState>();
        if (creation) {
            state->font = creation->font;
            SetWindowLongPtrA(hwnd, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(creation->proc));
        }
        w->control = std::move(state);
        w->isDialog = true;
    }
    return DefDlgProcA(hwnd, message, wParam, lParam);
}

}  // namespace platform::win::detail

using namespace platform::win::detail;

LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto proc = reinterpret_cast<DLGPROC>(GetWindowLongPtrA(dialog, DWLP_DLGPROC));
    if (proc) {
        // Cleared per message so that an old result is not returned for a new one. A nested
        // message to the same dialog clears it too, so a procedure should set its result after
        // such calls.
        SetWindowLongPtrA(dialog, DWLP_MSGRESULT, 0);
        INT_PTR handled = proc(dialog, message, wParam, lParam);
        if (handled) {
            switch (message) {
                // For these messages the procedure's return value is itself the answer, a focus
                // flag or a brush. For others it only says that the message was handled.
                case WM_INITDIALOG:
                case WM_CTLCOLORSTATIC:
                case WM_CTLCOLORBTN: return handled;
                default: return GetWindowLongPtrA(dialog, DWLP_MSGRESULT);
            }
        }
        if (message == WM_INITDIALOG)
            return 0;
    }
    if (!IsWindow(dialog))
        return 0;
    switch (message) {
        case WM_INITDIALOG: return TRUE;
        // Closing does not destroy the dialog: it becomes the Cancel command, and the dialog
        // procedure decides whether to end.
        case WM_CLOSE: Command(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL)); return 0;
        case WM_GETFONT: {
            DialogState* s = DialogOf(dialog);
            return reinterpret_cast<LRESULT>(s ? s->font : nullptr);
        }
        case WM_ERASEBKGND: {
            RECT c;
            GetClientRect(dialog, &c);
            FillRect(reinterpret_cast<HDC>(wParam), &c, GetSysColorBrush(COLOR_3DFACE));
            return 1;
        }
        default: return DefWindowProcA(dialog, message, wParam, lParam);
    }
}

INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    HWND dialog = CreateFromTemplate(instance, tmpl, root, proc, param);
    if (!dialog)
        return -1;
    KeepInWorkArea(dialog);
    // Only an owner found enabled is disabled and later enabled again, so a nested dialog does not
    // release a window that an outer one holds disabled.
    bool disabled = root && IsWindowEnabled(root);
    if (disabled)
        EnableWindow(root, FALSE);
    DialogState* s = DialogOf(dialog);
    // EndDialog may already have been called during WM_INITDIALOG. The dialog is then never shown
    // and the loop is skipped, but its result is still returned.
    if (s && !s->ended)
        ShowWindow(dialog, SW_SHOWNORMAL);
    bool quit = false;
    int quitCode = 0;
    MSG m;
    // The state is looked up on each pass, since a dispatched message may destroy the dialog and
    // the state with it.
    while ((s = DialogOf(dialog)) && !s->ended) {
        if (!GetMessageA(&m, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(m.wParam);
            break;
        }
        if (!IsDialogMessageA(dialog, &m)) {
            TranslateMessage(&m);
            DispatchMessageA(&m);
        }
    }
    s = DialogOf(dialog);
    INT_PTR result = s && s->ended ? s->result : -1;
    // The owner is enabled and activated while the dialog still exists, so the dialog gets its
    // deactivation messages and the activation passes straight to the owner.
    if (disabled && IsWindow(root))
        EnableWindow(root, TRUE);
    if (root && IsWindow(root))
        SetActiveWindow(root);
    if (IsWindow(dialog))
        DestroyWindow(dialog);
    // This loop has consumed WM_QUIT, so it is posted again for the loop outside.
    if (quit)
        PostQuitMessage(quitCode);
    return result;
}

// Runs no loop, so the caller's own must pass messages to IsDialogMessageA for Tab, Enter and
// Escape to work. The owner is used as given, not its root, which lets a child dialog keep its
// direct parent.
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param)
{
    HWND dialog = CreateFromTemplate(instance, tmpl, owner, proc, param);
    if (dialog && tmpl && (tmpl->style & WS_VISIBLE))
        ShowWindow(dialog, SW_SHOWNORMAL);
    return dialog;
}

BOOL EndDialog(HWND dialog, INT_PTR result)
{
    DialogState* s = DialogOf(dialog);
    if (!s)
        return FALSE;
    s->ended = true;
    s->result = result;
    ShowWindow(dialog, SW_HIDE);
    PostMessageA(dialog, WM_NULL, 0, 0);  // wakes the dialog's loop
    return TRUE;
}

// TRUE means that the message was dispatched or turned into a dialog action, and the caller must
// not dispatch it again.
BOOL IsDialogMessageA(HWND dialog, LPMSG msg)
{
    if (!msg || !dialog || (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)))
        return FALSE;
    if (msg->message == WM_KEYDOWN) {
        // The control is asked first; if it wants the key, the switch is left and the key reaches
        // it by the normal dispatch below.
        LRESULT wants = SendMessageA(msg->hwnd, WM_GETDLGCODE, msg->wParam, reinterpret_cast<LPARAM>(msg));
        switch (msg->wParam) {
            case VK_TAB:
                if (wants & (DLGC_WANTTAB | DLGC_WANTALLKEYS))
                    break;
                if (HWND next = NextTabStop(dialog, GetFocus(), GetKeyState(VK_SHIFT) < 0))
                    SetFocus(next);
                return TRUE;
            case VK_RETURN: {
                if (wants & DLGC_WANTALLKEYS)
                    break;
                HWND button = DefaultButton(dialog);
                // Without a default button Enter still sends IDOK, with a null control.
                Command(dialog, button ? GetDlgCtrlID(button) : IDOK, button);
                return TRUE;
            }
            case VK_ESCAPE:
                if (wants & DLGC_WANTALLKEYS)
                    break;
                Command(dialog, IDCANCEL, GetDlgItem(dialog, IDCANCEL));
                return TRUE;
            default: break;
        }
    }
    TranslateMessage(msg);
    DispatchMessageA(msg);
    return TRUE;
}

BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SetWindowTextA(item, text) : FALSE;
}

UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size)
{
    HWND item = GetDlgItem(dialog, id);
    if (!item) {
        if (buffer && size > 0)
            buffer[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextA(item, buffer, size));
}

LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam)
{
    HWND item = GetDlgItem(dialog, id);
    return item ? SendMessageA(item, message, wParam, lParam) : 0;
}

int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type)
{
    // The owner is disabled while the box is open, as a dialog's is.
    HWND root = owner ? GetAncestor(owner, GA_ROOT) : nullptr;
    bool disabled = root && IsWindowEnabled(root);
    if (disabled)
        EnableWindow(root, FALSE);
    int answer = CurrentBackend().messageBox(owner, text ? text : "", caption ? caption : "Error", type);
    if (disabled && IsWindow(root))
        EnableWindow(root, TRUE);
    return answer;
}

BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn)
{
    // Cleared first so that a later CommDlgExtendedError does not report an error from an earlier
    // call.
    gDialogError = 0;
    if (!ofn || ofn->lStructSize < offsetof(OPENFILENAMEA, pvReserved) || !ofn->lpstrFile || ofn->nMaxFile == 0) {
        gDialogError = CDERR_INITIALIZATION;
        return FALSE;
    }
    return CurrentBackend().openFileName(ofn) ? TRUE : FALSE;
}

DWORD CommDlgExtendedError()
{
    return gDialogError;
}
