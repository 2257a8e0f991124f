// The GTK 3 backend's menus: the menu model shown as a GtkMenuBar and as popup menus. Submenus are filled
// from the model each time they open, so that check marks and greyed items are current.
#include <string>

#include "platform/win/backend.h"
#include "platform/win/backend_gtk.h"
#include "platform/win/core.h"

namespace platform::win::detail::gtk {

namespace {

// Where a chosen item goes: to the owner window (WM_COMMAND, or WM_SYSCOMMAND for the system menu), or into
// the answer of a popup menu.
struct MenuTarget {
    HWND owner = nullptr;
    bool systemMenu = false;
    UINT* chosen = nullptr;
};

struct ItemChoice {
    MenuTarget target;
    UINT id;
};

struct SubmenuSource {
    HMENU menu;
    MenuTarget target;
};

void OnItemActivated(GtkMenuItem*, gpointer data)
{
    auto* choice = static_cast<ItemChoice*>(data);
    if (choice->target.chosen)
        *choice->target.chosen = choice->id;
    else
        MenuChosen(WindowOf(choice->target.owner), choice->id, choice->target.systemMenu);
}

void FreeChoice(gpointer data, GClosure*)
{
    delete static_cast<ItemChoice*>(data);
}
void FreeSource(gpointer data, GClosure*)
{
    delete static_cast<SubmenuSource*>(data);
}

// "&File" becomes the mnemonic "_File"; "&&" is an ampersand and '_' is doubled.
std::string MnemonicText(const std::string& text)
{
    std::string r;
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&' && i + 1 < text.size() && text[i + 1] == '&') {
            r += '&';
            ++i;
        } else if (c == '&') {
            r += '_';
        } else if (c == '_') {
            r += "__";
        } else {
            r += c;
        }
    }
    return r;
}

void FillMenu(GtkMenuShell* shell, HMENU menu, const MenuTarget& target);

void OnSubmenuShown(GtkWidget* submenu, gpointer data)
{
    auto* source = static_cast<SubmenuSource*>(data);
    FillMenu(GTK_MENU_SHELL(submenu), source->menu, source->target);
}

// An item with its text and, after a tab, the shortcut text on the right.
GtkWidget* MakeItem(const MenuItemView& view)
{
    bool checkable = view.checked || view.radio;
    GtkWidget* item = checkable ? gtk_check_menu_item_new() : gtk_menu_item_new();
    if (checkable) {
        gtk_check_menu_item_set_draw_as_radio(GTK_CHECK_MENU_ITEM(item), view.radio);
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), view.checked);
    }
    size_t tab = view.text.find('\t');
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 24);
    GtkWidget* label = gtk_label_new_with_mnemonic(MnemonicText(Cp1251ToUtf8(view.text.substr(0, tab))).c_str());
    gtk_label_set_xalign(GTK_LABEL(label), 0);
    if (view.isDefault) {
        PangoAttrList* bold = pango_attr_list_new();
        pango_attr_list_insert(bold, pango_attr_weight_new(PANGO_WEIGHT_BOLD));
        gtk_label_set_attributes(GTK_LABEL(label), bold);
        pango_attr_list_unref(bold);
    }
    gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
    if (tab != std::string::npos) {
        GtkWidget* shortcut = gtk_label_new(Cp1251ToUtf8(view.text.substr(tab + 1)).c_str());
        gtk_style_context_add_class(gtk_widget_get_style_context(shortcut), "accelerator");
        gtk_box_pack_end(GTK_BOX(box), shortcut, FALSE, FALSE, 0);
    }
    gtk_container_add(GTK_CONTAINER(item), box);
    return item;
}

void FillMenu(GtkMenuShell* shell, HMENU menu, const MenuTarget& target)
{
    GList* old = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = old; l; l = l->next)
        gtk_widget_destroy(GTK_WIDGET(l->data));
    g_list_free(old);
    for (const MenuItemView& view : ReadMenu(menu)) {
        GtkWidget* item;
        if (view.separator) {
            item = gtk_separator_menu_item_new();
        } else {
            // The handlers come after the check state: setting it activates the item.
            item = MakeItem(view);
            gtk_widget_set_sensitive(item, !view.grayed);
            if (view.popup) {
                GtkWidget* submenu = gtk_menu_new();
                g_signal_connect_data(submenu, "show", G_CALLBACK(OnSubmenuShown),
                                      new SubmenuSource{view.popup, target}, FreeSource, GConnectFlags(0));
                gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu);
            } else {
                g_signal_connect_data(item, "activate", G_CALLBACK(OnItemActivated), new ItemChoice{target, view.id},
                                      FreeChoice, GConnectFlags(0));
            }
        }
        gtk_widget_show_all(item);
        gtk_menu_shell_append(shell, item);
    }
}

// Emitted after the chosen item is activated, and when the menu is dismissed.
void OnPopupDone(GtkMenuShell*, gpointer done)
{
    *static_cast<bool*>(done) = true;
}

}  // namespace

void FillMenuBar(GtkWidget* bar, HMENU menu, HWND owner)
{
    FillMenu(GTK_MENU_SHELL(bar), menu, MenuTarget{owner});
}

UINT RunPopupMenu(HMENU menu, GtkWindow* relativeTo, int x, int y, const GdkEvent* trigger)
{
    GdkWindow* window = relativeTo ? gtk_widget_get_window(GTK_WIDGET(relativeTo)) : nullptr;
    if (!window)
        return 0;
    UINT chosen = 0;
    bool done = false;
    GtkWidget* popup = gtk_menu_new();
    FillMenu(GTK_MENU_SHELL(popup), menu, MenuTarget{nullptr, false, &chosen});
    gtk_menu_attach_to_widget(GTK_MENU(popup), GTK_WIDGET(relativeTo), nullptr);
    gulong handler = g_signal_connect(popup, "selection-done", G_CALLBACK(OnPopupDone), &done);
    int ox = 0, oy = 0;
    gdk_window_get_origin(window, &ox, &oy);
    GdkRectangle at{x - ox, y - oy, 1, 1};
    gtk_menu_popup_at_rect(GTK_MENU(popup), window, &at, GDK_GRAVITY_NORTH_WEST, GDK_GRAVITY_NORTH_WEST, trigger);
    bool finished = gtk_widget_get_visible(popup) && RunModal(done);
    g_signal_handler_disconnect(popup, handler);
    gtk_widget_destroy(popup);
    return finished ? chosen : 0;
}

}  // namespace platform::win::detail::gtk
