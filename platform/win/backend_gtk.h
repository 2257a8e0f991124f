// Parts of the GTK 3 backend shared by its source files.
#pragma once

#include <gtk/gtk.h>

#include <string>

#include "platform/win/win_api.h"

namespace platform::win::detail::gtk {

// The GtkWindow that shows the top-level window of hwnd (null when it has none).
GtkWindow* NativeWindowOf(HWND hwnd);

// Dispatches the program's messages and the native events until done is set or WM_QUIT or WM_CLOSE arrives
// (it is then posted again, for after the dialog); false on WM_QUIT and WM_CLOSE.
bool RunModal(const bool& done);

// Fills a menu bar from the menu model; chosen items go to the owner window.
void FillMenuBar(GtkWidget* bar, HMENU menu, HWND owner);
// Shows a popup menu at a screen point until an item is chosen (its id) or the menu is dismissed (0).
UINT RunPopupMenu(HMENU menu, GtkWindow* relativeTo, int x, int y, const GdkEvent* trigger);

int RunMessageBox(GtkWindow* parent, const std::string& text, const std::string& caption, UINT type);
bool RunOpenFileDialog(GtkWindow* parent, OPENFILENAMEA* ofn);

}  // namespace platform::win::detail::gtk
