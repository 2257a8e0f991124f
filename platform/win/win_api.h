// The window, painting, menu, dialog, clipboard and keyboard calls the code relies on.
// Windows run on the thread that created them; PostMessageA, InvalidateRect and IsWindow may be called from
// any thread. Text is Windows-1251 bytes.
#pragma once

#include "platform/win/win_constants.h"
#include "platform/win/win_types.h"

// Module and instance.
HINSTANCE GetModuleHandleA(LPCSTR name);

// Window classes.
ATOM RegisterClassA(const WNDCLASSA* wc);
BOOL GetClassInfoA(HINSTANCE instance, LPCSTR name, WNDCLASSA* wc);
// As with the other calls here that fill a text buffer, size counts the terminating zero, so a
// buffer of 32 holds at most 31 characters.
int GetClassNameA(HWND hwnd, LPSTR buffer, int size);
ULONG_PTR GetClassLongPtrA(HWND hwnd, int index);
// The value is pointer-sized, so a window procedure or a handle fits without loss. By the Windows
// contract the previous value is returned, which lets a caller restore it later.
ULONG_PTR SetClassLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Window tree.
HWND CreateWindowExA(DWORD exStyle, LPCSTR className, LPCSTR title, DWORD style, int x, int y, int width, int height,
                     HWND parent, HMENU menuOrId, HINSTANCE instance, LPVOID param);
// Under Windows rules the child windows go too, so handles to them are stale once this returns.
BOOL DestroyWindow(HWND hwnd);
BOOL IsWindow(HWND hwnd);
BOOL IsWindowVisible(HWND hwnd);
BOOL IsWindowEnabled(HWND hwnd);
BOOL EnableWindow(HWND hwnd, BOOL enable);
BOOL IsChild(HWND parent, HWND hwnd);
BOOL IsZoomed(HWND hwnd);
// In Windows this may return the owner for a popup window rather than a parent; GetAncestor walks
// the real parent chain.
HWND GetParent(HWND hwnd);
HWND SetParent(HWND hwnd, HWND newParent);
HWND GetAncestor(HWND hwnd, UINT flags);
HWND GetWindow(HWND hwnd, UINT cmd);
HWND GetDesktopWindow();
HWND GetDlgItem(HWND dialog, int id);
int GetDlgCtrlID(HWND hwnd);
// Takes screen coordinates, while mouse messages usually carry client ones, so convert with
// ClientToScreen first.
HWND WindowFromPoint(POINT screenPoint);
BOOL ShowWindow(HWND hwnd, int cmd);
BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint);
// By the Windows contract the SWP_ flags switch off single parts of the change, and the matching
// arguments are then ignored: SWP_NOMOVE ignores x and y, SWP_NOSIZE ignores cx and cy.
BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags);
BOOL GetWindowRect(HWND hwnd, LPRECT rect);
// Client rectangles start at 0, 0, so right and bottom are the width and height. GetWindowRect
// gives screen coordinates instead, and the two must not be mixed without conversion.
BOOL GetClientRect(HWND hwnd, LPRECT rect);
BOOL ClientToScreen(HWND hwnd, LPPOINT point);
BOOL ScreenToClient(HWND hwnd, LPPOINT point);
// Converts an array of count points in place. A null window stands for the screen. A RECT is laid
// out as two points, so it can be passed with a count of 2.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count);
// Grows a wanted client rectangle to the outer window rectangle, in place. Apply it before
// creating or sizing a window whose client area must have an exact size.
BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle);
BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement);
BOOL SetWindowTextA(HWND hwnd, LPCSTR text);
int GetWindowTextA(HWND hwnd, LPSTR buffer, int size);
// LONG is 32 bits, so this pair can't hold a pointer in a 64-bit build. Use the LongPtr pair for
// procedures, object pointers and handles.
LONG GetWindowLongA(HWND hwnd, int index);
LONG SetWindowLongA(HWND hwnd, int index, LONG value);
LONG_PTR GetWindowLongPtrA(HWND hwnd, int index);
LONG_PTR SetWindowLongPtrA(HWND hwnd, int index, LONG_PTR value);

// Messages.
LRESULT CallWindowProcA(WNDPROC proc, HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// A window procedure passes on the messages it does not handle and returns this result, so the
// default behaviour is kept.
LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Returns the window procedure's own result, so lParam may point to the caller's locals.
// PostMessageA returns before the message is handled, so a pointer posted with it must outlive the
// caller.
LRESULT SendMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL SendNotifyMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
BOOL PostMessageA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
// Ends a message loop by making GetMessageA return 0; the exit code arrives in that message's
// wParam.
void PostQuitMessage(int exitCode);
// Waits for a message, whereas PeekMessageA returns at once when there is none. Windows also
// defines -1 for an error, so a loop should test for a result above 0 rather than for any nonzero
// value.
BOOL GetMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last);
BOOL PeekMessageA(LPMSG msg, HWND hwnd, UINT first, UINT last, UINT remove);
BOOL WaitMessage();
// Belongs between fetching a message and DispatchMessageA, since it is the step that turns key
// presses into character messages.
BOOL TranslateMessage(const MSG* msg);
LRESULT DispatchMessageA(const MSG* msg);

// Timers.
UINT_PTR SetTimer(HWND hwnd, UINT_PTR id, UINT elapseMs, TIMERPROC proc);
BOOL KillTimer(HWND hwnd, UINT_PTR id);

// Painting.
BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase);
BOOL ValidateRect(HWND hwnd, const RECT* rect);
BOOL UpdateWindow(HWND hwnd);
BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags);
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase);
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps);
// Must close each BeginPaint with the same record, and belongs only in the handling of a paint
// message. Drawing at other times uses GetDC.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps);
HDC GetDC(HWND hwnd);
HDC GetWindowDC(HWND hwnd);
// Gives back a context from GetDC or GetWindowDC. Contexts made by CreateCompatibleDC go to
// DeleteDC instead.
int ReleaseDC(HWND hwnd, HDC hdc);

// Activation, focus, capture.
HWND SetActiveWindow(HWND hwnd);
HWND GetActiveWindow();
BOOL SetForegroundWindow(HWND hwnd);
HWND SetFocus(HWND hwnd);
HWND GetFocus();
HWND SetCapture(HWND hwnd);
BOOL ReleaseCapture();
HWND GetCapture();
BOOL GetCursorPos(LPPOINT point);

// System values.
int GetSystemMetrics(int index);
DWORD GetSysColor(int index);
HBRUSH GetSysColorBrush(int index);
BOOL SystemParametersInfoA(UINT action, UINT uiParam, LPVOID pvParam, UINT winIni);
HCURSOR LoadCursorA(HINSTANCE instance, LPCSTR name);
HICON LoadIconA(HINSTANCE instance, LPCSTR name);
HICON CreateIconFromPixels(int width, int height, const uint32_t* argb);
// Plays a wave registered by name (platform::win::RegisterWaveResource); a null name stops the sound playing.
BOOL PlaySoundA(LPCSTR name, HMODULE module, DWORD flags);
DWORD GetVersion();

// Common controls and visual styles.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);
void InitCommonControls();
BOOL IsAppThemed();
BOOL IsThemeActive();
HTHEME OpenThemeData(HWND hwnd, const WCHAR* classList);
LONG CloseThemeData(HTHEME theme);
LONG DrawThemeBackground(HTHEME theme, HDC hdc, int part, int state, const RECT* rect, const RECT* clip);

// Window scroll bars.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw);
// Set cbSize and fMask before the call; the mask chooses which fields are filled.
BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info);
BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show);
BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows);

// Keyboard.
SHORT GetKeyState(int vk);
// The high bit means the key is down, so a negative result is the usual test. This reads the key
// as it is now, while GetKeyState follows the messages already taken from the queue.
SHORT GetAsyncKeyState(int vk);
// The array must hold 256 bytes, one for each virtual key; the signature can't check it.
BOOL GetKeyboardState(BYTE* state);
BOOL SetKeyboardState(const BYTE* state);
void keybd_event(BYTE vk, BYTE scan, DWORD flags, ULONG_PTR extraInfo);
HHOOK SetWindowsHookExA(int idHook, HOOKPROC proc, HINSTANCE module, DWORD threadId);
BOOL UnhookWindowsHookEx(HHOOK hook);
// A hook procedure should pass on what it does not consume and return this result, so that the
// other hooks still run.
LRESULT CallNextHookEx(HHOOK hook, int code, WPARAM wParam, LPARAM lParam);

// Menus.
HMENU CreateMenu();
HMENU CreatePopupMenu();
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// idOrPopup holds a command id or, with MF_POPUP, a submenu handle cast to an integer. An attached
// submenu then belongs to this menu and is destroyed with it.
BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
// The position is read as a command id unless MF_BYPOSITION is given, when it is a zero-based
// index.
BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text);
BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info);
BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info);
// Detaches an item but leaves its submenu alive for reuse. DeleteMenu destroys the submenu as
// well.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
UINT GetMenuItemID(HMENU menu, int position);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags);
BOOL SetMenu(HWND hwnd, HMENU menu);
HMENU GetMenu(HWND hwnd);
BOOL DrawMenuBar(HWND hwnd);
HMENU GetSystemMenu(HWND hwnd, BOOL revert);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* rect);
// Declared but not defined here, so callers of this header can only hold and pass pointers to it.
struct MenuTemplate;
typedef const MenuTemplate* LPCMENUTEMPLATEA;
HMENU LoadMenuIndirectA(LPCMENUTEMPLATEA tmpl);
HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count);
BOOL DestroyAcceleratorTable(HACCEL table);
HACCEL LoadAcceleratorsA(HINSTANCE instance, LPCSTR name);
// Call it before TranslateMessage and DispatchMessageA. A nonzero result means the key was used as
// a shortcut and the message must go no further.
int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg);

// Message box, file dialog, dialogs.
int MessageBoxA(HWND owner, LPCSTR text, LPCSTR caption, UINT type);
BOOL GetOpenFileNameA(LPOPENFILENAMEA ofn);
DWORD CommDlgExtendedError();
struct DialogTemplate;
typedef const DialogTemplate* LPCDLGTEMPLATEA;
// Runs the dialog modally and returns the value given to EndDialog. CreateDialogIndirectParamA
// returns at once with a window that is closed by DestroyWindow.
INT_PTR DialogBoxIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogIndirectParamA(HINSTANCE instance, LPCDLGTEMPLATEA tmpl, HWND owner, DLGPROC proc, LPARAM param);
BOOL EndDialog(HWND dialog, INT_PTR result);
LRESULT DefDlgProcA(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
BOOL IsDialogMessageA(HWND dialog, LPMSG msg);
BOOL SetDlgItemTextA(HWND dialog, int id, LPCSTR text);
UINT GetDlgItemTextA(HWND dialog, int id, LPSTR buffer, int size);
LRESULT SendDlgItemMessageA(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);

// Bitmaps, icons and accelerator tables registered by name (platform::win::Register...Resource).
HBITMAP LoadBitmapA(HINSTANCE instance, LPCSTR name);

// Clipboard and global memory.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
BOOL EmptyClipboard();
// Follows OpenClipboard and EmptyClipboard, and comes before CloseClipboard. On success the
// clipboard owns the memory, so the caller must not free it.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The handle still belongs to the clipboard: lock it, copy the data and unlock it before closing,
// but don't free it.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);
HGLOBAL GlobalAlloc(UINT flags, size_t bytes);
LPVOID GlobalLock(HGLOBAL memory);
BOOL GlobalUnlock(HGLOBAL memory);
HGLOBAL GlobalFree(HGLOBAL memory);
size_t GlobalSize(HGLOBAL memory);

// GDI: device contexts and objects.
HDC CreateCompatibleDC(HDC hdc);
BOOL DeleteDC(HDC hdc);
int SaveDC(HDC hdc);
BOOL RestoreDC(HDC hdc, int saved);
// Returns the object selected before. Keep it and select it back before deleting the new one,
// since an object still in use by a context must not be deleted.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ object);
BOOL DeleteObject(HGDIOBJ object);
HGDIOBJ GetStockObject(int index);
int GetObjectA(HGDIOBJ object, int size, LPVOID buffer);
BOOL GdiFlush();
HPEN CreatePen(int style, int width, COLORREF color);
HBRUSH CreateSolidBrush(COLORREF color);
HBITMAP CreateCompatibleBitmap(HDC hdc, int width, int height);
HFONT CreateFontIndirectA(const LOGFONTA* font);
HFONT CreateFontA(int height, int width, int escapement, int orientation, int weight, DWORD italic, DWORD underline,
                  DWORD strikeOut, DWORD charSet, DWORD outPrecision, DWORD clipPrecision, DWORD quality,
                  DWORD pitchAndFamily, LPCSTR face);
// Lists every known family; the font and flags arguments do not filter the result.
int EnumFontFamiliesExA(HDC hdc, LPLOGFONTA font, FONTENUMPROCA proc, LPARAM lParam, DWORD flags);

// GDI: state.
COLORREF SetTextColor(HDC hdc, COLORREF color);
COLORREF GetTextColor(HDC hdc);
COLORREF SetBkColor(HDC hdc, COLORREF color);
// OPAQUE makes text calls fill the text cell with the background colour first. DrawStateA switches
// to TRANSPARENT for its own drawing and then restores the mode.
int SetBkMode(HDC hdc, int mode);

// GDI: regions and clipping.
HRGN CreateRectRgn(int left, int top, int right, int bottom);
int SelectClipRgn(HDC hdc, HRGN region);
int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom);
int GetClipBox(HDC hdc, LPRECT rect);

// GDI: drawing.
BOOL PatBlt(HDC hdc, int x, int y, int width, int height, DWORD rop);
BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC src, int srcX, int srcY, DWORD rop);
int FillRect(HDC hdc, const RECT* rect, HBRUSH brush);
int FrameRect(HDC hdc, const RECT* rect, HBRUSH brush);
BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old);
BOOL LineTo(HDC hdc, int x, int y);
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color);
COLORREF GetPixel(HDC hdc, int x, int y);
BOOL DrawEdge(HDC hdc, LPRECT rect, UINT edge, UINT flags);
BOOL DrawFocusRect(HDC hdc, const RECT* rect);
BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int width, int height, UINT step, HBRUSH brush, UINT flags);

// GDI: text.
BOOL TextOutA(HDC hdc, int x, int y, LPCSTR text, int count);
// A negative count means zero-terminated text. With DT_CALCRECT nothing is drawn and just the
// right and bottom edges of rect are changed.
int DrawTextA(HDC hdc, LPCSTR text, int count, LPRECT rect, UINT format);
BOOL GetTextExtentPoint32A(HDC hdc, LPCSTR text, int count, LPSIZE size);
BOOL GetTextMetricsA(HDC hdc, LPTEXTMETRICA metrics);
typedef BOOL(CALLBACK* DRAWSTATEPROC)(HDC, LPARAM, WPARAM, int, int);
// The brush and the cx, cy size are ignored. For text, data is the string pointer and wData its
// length, with 0 for zero-terminated.
BOOL DrawStateA(HDC hdc, HBRUSH brush, DRAWSTATEPROC proc, LPARAM data, WPARAM wData, int x, int y, int cx, int cy,
                UINT flags);

// Rectangles.
BOOL SetRect(LPRECT rect, int left, int top, int right, int bottom);
// The left and top edges count as inside, the right and bottom edges as outside, so adjoining
// rectangles never share a point.
BOOL PtInRect(const RECT* rect, POINT point);
BOOL OffsetRect(LPRECT rect, int dx, int dy);
BOOL InflateRect(LPRECT rect, int dx, int dy);
BOOL IntersectRect(LPRECT dest, const RECT* a, const RECT* b);
BOOL EqualRect(const RECT* a, const RECT* b);
