// The menu model (menu bars, pop-up and system menus) that the backend shows, and accelerator tables.
#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

#include "platform/win/backend.h"
#include "platform/win/core.h"

namespace platform::win::detail {

namespace {

// Keeps menus as lists of entries in a map from handle number to menu, with submenus linked by
// handle, so a menu tree is walked by lookups. An edit finds its entry and changes it under one
// mutex, releases the mutex, and then Changed notifies the backend for each window whose bar or
// system menu contains the edited menu. The backend gets the contents as copies through ReadMenu,
// and a choice comes back through MenuChosen as a posted message. Accelerator tables live in maps
// under the same mutex, and TranslateAcceleratorA turns matching key messages into WM_COMMAND.
struct MenuEntry {
    UINT type = MFT_STRING;
    UINT state = MFS_ENABLED;
    UINT id = 0;
    HMENU popup = nullptr;
    std::string text;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
};

struct MenuObject {
    bool popup = false;
    std::vector<MenuEntry> items;
};

// Guards the menu, system menu and accelerator maps. It is not recursive: MenuOf, FindItem,
// Contains and DestroyTree expect it to be held, while the API calls such as IsMenu and
// AppendMenuA take it themselves and must not be called with it held.
std::mutex gMenuMutex;
std::map<uint32_t, MenuObject>& Menus()
{
    static std::map<uint32_t, MenuObject> menus;
    return menus;
}
std::map<uint32_t, HMENU>& SystemMenus()  // by window id
{
    static std::map<uint32_t, HMENU> menus;
    return menus;
}

// Null for a handle that is unknown or already destroyed. The pointer survives the adding of other
// menus, since std::map does not move its nodes, but dies when this menu is erased, so use it only
// under the mutex.
MenuObject* MenuOf(HMENU menu)
{
    auto it = Menus().find(IdOf(menu));
    return it == Menus().end() ? nullptr : &it->second;
}

// The handle is the id cast to a pointer type, never an address to follow.
HMENU NewMenu(bool popup)
{
    uint32_t id = NewHandleId();
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Menus()[id].popup = popup;
    return reinterpret_cast<HMENU>(static_cast<uintptr_t>(id));
}

// The entry an item argument names: a position, or a command searched through the submenus too.
struct Found {
    // Stays null when nothing was found; entry() may be called only when it is set. Menu and index
    // are kept, not just the entry, because Insert and Remove need the place in the list.
    MenuObject* menu = nullptr;
    size_t index = 0;
    MenuEntry* entry() const { return &menu->items[index]; }
};

// By position it looks at this menu alone. By command it goes depth first, so a match inside an
// earlier submenu beats a later one in this menu. The depth limit ends the search if a menu
// contains itself.
Found FindItem(HMENU menu, UINT item, bool byPosition, int depth = 0)
{
    MenuObject* m = MenuOf(menu);
    if (!m || depth > 16)
        return {};
    if (byPosition)
        return item < m->items.size() ? Found{m, item} : Found{};
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuEntry& e = m->items[i];
        // Separators carry an id too, often 0, and would otherwise answer a search for command 0.
        if (!e.popup && e.id == item && !(e.type & MFT_SEPARATOR))
            return Found{m, i};
        if (e.popup)
            if (Found f = FindItem(e.popup, item, false, depth + 1); f.menu)
                return f;
    }
    // Entries that open a submenu are matched by their own id only after the commands here and
    // everything below have failed. Those made with MF_POPUP have id 0.
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].popup && m->items[i].id == item)
            return Found{m, i};
    return {};
}

// A menu counts as containing itself, so a change to the bar itself is noticed as well as one in a
// nested pop-up.
bool Contains(HMENU tree, HMENU menu, int depth = 0)
{
    if (!tree || depth > 16)
        return false;
    if (tree == menu)
        return true;
    MenuObject* m = MenuOf(tree);
    if (!m)
        return false;
    for (const MenuEntry& e : m->items)
        if (e.popup && Contains(e.popup, menu, depth + 1))
            return true;
    return false;
}

// Tells the backend about a change to a menu that a window shows.
void Changed(HMENU menu)
{
    // Windows are collected under the mutex and notified after it is released: a backend that
    // answers by calling ReadMenu would otherwise wait for a lock its own thread holds. A menu not
    // yet attached to a window finds none, so building it causes no notices.
    std::vector<Window*> shown;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        for (Window* r : CurrentQueue().roots) {
            if (r->destroyed)
                continue;
            auto sys = SystemMenus().find(r->id);
            if (Contains(r->menu, menu) || (sys != SystemMenus().end() && Contains(sys->second, menu)))
                shown.push_back(r);
        }
    }
    for (Window* w : shown)
        NotifyMenu(w);
}

MenuEntry EntryFromFlags(UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    MenuEntry e;
    if (flags & MF_POPUP)
        e.popup = reinterpret_cast<HMENU>(idOrPopup);
    else
        e.id = static_cast<UINT>(idOrPopup);
    // The order decides what text means: a separator ignores it, with MF_BITMAP it is a bitmap
    // handle and must not be read as characters, and otherwise it is the label. MF_STRING is 0, so
    // it cannot be tested for.
    if (flags & MF_SEPARATOR)
        e.type |= MFT_SEPARATOR;
    else if (flags & MF_BITMAP)
        e.bitmap = reinterpret_cast<HBITMAP>(const_cast<char*>(text));
    else if (text)
        e.text = text;
    e.type |= flags & (MFT_MENUBARBREAK | MFT_MENUBREAK | MFT_RIGHTJUSTIFY | MFT_OWNERDRAW);
    // Disabled and grayed become one state here, so later queries report MF_GRAYED for both.
    if (flags & (MF_GRAYED | MF_DISABLED))
        e.state |= MFS_GRAYED;
    if (flags & MF_CHECKED)
        e.state |= MFS_CHECKED;
    if (flags & MF_HILITE)
        e.state |= MFS_HILITE;
    return e;
}

// Writes only the fields the mask names; the others keep their values, which for a new entry are
// the defaults of MenuEntry.
void ApplyInfo(MenuEntry& e, const MENUITEMINFOA* info)
{
    UINT mask = info->fMask;
    if (mask & MIIM_TYPE) {
        e.type = info->fType;
        // For the excluded types dwTypeData need not be a string, so it is not read as one.
        if (!(info->fType & (MFT_SEPARATOR | MFT_BITMAP | MFT_OWNERDRAW)))
            e.text = info->dwTypeData ? info->dwTypeData : "";
    }
    // Takes all type bits from the caller except MFT_BITMAP, which stays as the entry had it.
    if (mask & MIIM_FTYPE)
        e.type = (e.type & MFT_BITMAP) | (info->fType & ~MFT_BITMAP);
    if (mask & MIIM_STRING)
        e.text = info->dwTypeData ? info->dwTypeData : "";
    if (mask & MIIM_STATE)
        e.state = info->fState;
    if (mask & MIIM_ID)
        e.id = info->wID;
    if (mask & MIIM_SUBMENU)
        e.popup = info->hSubMenu;
    if (mask & MIIM_DATA)
        e.data = info->dwItemData;
    if (mask & MIIM_BITMAP)
        e.bitmap = info->hbmpItem;
}

void DestroyTree(HMENU menu, int depth = 0)
{
    auto it = Menus().find(IdOf(menu));
    if (it == Menus().end() || depth > 16)
        return;
    // The submenu handles are copied out first because erasing the menu frees its entries. Erasing
    // before going down also ends a cycle: the second visit finds no menu and returns.
    std::vector<HMENU> subs;
    for (const MenuEntry& e : it->second.items)
        if (e.popup)
            subs.push_back(e.popup);
    Menus().erase(it);
    for (HMENU s : subs)
        DestroyTree(s, depth + 1);
}

// A command that is not found appends to the given menu itself; one that is found puts the new
// entry in front of it, in whichever submenu it sits.
BOOL Insert(HMENU menu, UINT item, bool byPosition, const MenuEntry& entry)
{
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        MenuObject* m = MenuOf(menu);
        if (!m)
            return FALSE;
        if (byPosition || item == static_cast<UINT>(-1)) {
            // Clamps to the end: position 10 in a menu of 3 items inserts at index 3, and the -1
            // that AppendMenuA passes, the largest UINT, appends.
            size_t at = std::min<size_t>(item, m->items.size());
            m->items.insert(m->items.begin() + static_cast<long>(at), entry);
        } else {
            Found f = FindItem(menu, item, false);
            if (!f.menu)
                m->items.push_back(entry);
            else
                f.menu->items.insert(f.menu->items.begin() + static_cast<long>(f.index), entry);
        }
    }
    // Called after the block has released the mutex, because Changed locks it again.
    Changed(menu);
    return TRUE;
}

// Changes the entry an item argument names, then tells the backend; false when there is no such entry.
template <class Change>
bool ChangeItem(HMENU menu, UINT item, bool byPosition, Change change)
{
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        Found f = FindItem(menu, item, byPosition);
        if (!f.menu)
            return false;
        // The callback runs with the mutex held, so it may use DestroyTree but not DestroyMenu. It
        // may also erase the entry, as f is not used afterwards.
        change(f);
    }
    Changed(menu);
    return true;
}

// Accelerator tables and the named ones the program registers.
std::map<uint32_t, std::vector<ACCEL>>& Accelerators()
{
    static std::map<uint32_t, std::vector<ACCEL>> tables;
    return tables;
}
// A function-local static is built at first use, so a table can be registered even while other
// static objects are being set up.
std::map<std::string, std::vector<ACCEL>>& NamedAccelerators()
{
    static std::map<std::string, std::vector<ACCEL>> tables;
    return tables;
}

}  // namespace

// Gives one key to all spellings of a resource name: "Main" and "MAIN" both become "MAIN", and
// number 5 becomes "#5", the same as the text "#5".
std::string ResourceKey(LPCSTR name)
{
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    std::string key = name ? name : "";
    for (char& c : key)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
}

// Returns a copy, so the caller can work through it without the mutex. Submenus appear as handles
// to be read with further calls; an unknown handle gives an empty list.
std::vector<MenuItemView> ReadMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    std::vector<MenuItemView> out;
    if (MenuObject* m = MenuOf(menu))
        for (const MenuEntry& e : m->items)
            out.push_back(MenuItemView{e.id, e.text, e.popup, (e.type & MFT_SEPARATOR) != 0,
                                       (e.state & MFS_CHECKED) != 0, (e.state & MFS_GRAYED) != 0,
                                       (e.type & (MFT_MENUBARBREAK | MFT_MENUBREAK)) != 0,
                                       (e.type & MFT_RADIOCHECK) != 0, (e.state & MFS_DEFAULT) != 0});
    return out;
}

// Null until GetSystemMenu has made a copy for the window; this call never makes one.
HMENU SystemMenuOf(Window* w)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    auto it = SystemMenus().find(w->id);
    return it == SystemMenus().end() ? nullptr : it->second;
}

void MenuChosen(Window* w, UINT id, bool fromSystemMenu)
{
    // A window disabled by a modal dialog takes no commands.
    if (!w || w->destroyed || (w->style & WS_DISABLED))
        return;
    // Ctrl or Shift pressed while the menu was open count for the command.
    SyncModifierKeysWithHost();
    // Posted, not sent, so the command runs later from the message loop. WM_COMMAND keeps only the
    // low 16 bits of the id, with 0 in the high word for a menu.
    if (fromSystemMenu)
        PostMessageA(w->handle, WM_SYSCOMMAND, id, 0);
    else
        PostMessageA(w->handle, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
}

void ForgetMenusOf(Window* w)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    auto it = SystemMenus().find(w->id);
    if (it != SystemMenus().end()) {
        DestroyTree(it->second);
        SystemMenus().erase(it);
    }
    // The bar goes with its top-level window, so a program that wants to keep the menu must detach
    // it with SetMenu first.
    if (w->menu && !w->parent)
        DestroyTree(w->menu);
    w->menu = nullptr;
}

void RegisterAccelerators(const std::string& key, std::vector<ACCEL> entries)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    // Registering a name again replaces its table; tables already loaded are copies and keep their
    // old entries.
    NamedAccelerators()[key] = std::move(entries);
}

}  // namespace platform::win::detail

namespace platform::win {

void RegisterAcceleratorResource(const char* name, std::vector<ACCEL> entries)
{
    detail::RegisterAccelerators(detail::ResourceKey(name), std::move(entries));
}

}  // namespace platform::win

using namespace platform::win::detail;

HMENU CreateMenu()
{
    return NewMenu(false);
}
HMENU CreatePopupMenu()
{
    return NewMenu(true);
}

BOOL DestroyMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    if (!MenuOf(menu))
        return FALSE;
    // Takes the submenus along, so their handles are invalid afterwards too.
    DestroyTree(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    return MenuOf(menu) ? TRUE : FALSE;
}

BOOL AppendMenuA(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    return Insert(menu, static_cast<UINT>(-1), true, EntryFromFlags(flags, idOrPopup, text));
}

BOOL InsertMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    // Without MF_BYPOSITION the position is read as a command id, because MF_BYCOMMAND is 0.
    return Insert(menu, position, (flags & MF_BYPOSITION) != 0, EntryFromFlags(flags, idOrPopup, text));
}

BOOL InsertMenuItemA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info)
{
    if (!info)
        return FALSE;
    MenuEntry e;
    ApplyInfo(e, info);
    return Insert(menu, item, byPosition != 0, e);
}

BOOL ModifyMenuA(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCSTR text)
{
    return ChangeItem(menu, position, (flags & MF_BYPOSITION) != 0, [&](const Found& f) {
        MenuEntry e = EntryFromFlags(flags, idOrPopup, text);
        // The entry is rebuilt from the flags, so a check mark not named in them is lost; only the
        // item data is carried over.
        e.data = f.entry()->data;
        *f.entry() = e;
    });
}

BOOL SetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOA info)
{
    return info && ChangeItem(menu, item, byPosition != 0, [&](const Found& f) { ApplyInfo(*f.entry(), info); });
}

BOOL GetMenuItemInfoA(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOA info)
{
    if (!info)
        return FALSE;
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Found f = FindItem(menu, item, byPosition != 0);
    if (!f.menu)
        return FALSE;
    const MenuEntry& e = *f.entry();
    UINT mask = info->fMask;
    if (mask & (MIIM_TYPE | MIIM_FTYPE))
        info->fType = e.type;
    if (mask & MIIM_STATE)
        info->fState = e.state;
    if (mask & MIIM_ID)
        info->wID = e.id;
    if (mask & MIIM_SUBMENU)
        info->hSubMenu = e.popup;
    if (mask & MIIM_DATA)
        info->dwItemData = e.data;
    if (mask & MIIM_BITMAP)
        info->hbmpItem = e.bitmap;
    // The text is cut to fit with its terminator, but cch always returns the full length. With cch
    // 5, "Open file" gives "Open" and cch 9. A null buffer just asks for the length, and the next
    // call needs one more for the terminator.
    if (mask & (MIIM_TYPE | MIIM_STRING)) {
        if (info->dwTypeData && info->cch > 0) {
            size_t n = std::min<size_t>(e.text.size(), info->cch - 1);
            std::memcpy(info->dwTypeData, e.text.data(), n);
            info->dwTypeData[n] = 0;
        }
        info->cch = static_cast<UINT>(e.text.size());
    }
    return TRUE;
}

namespace {
BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroySubmenu)
{
    return ChangeItem(menu, position, (flags & MF_BYPOSITION) != 0, [&](const Found& f) {
        // Read before the erase, which destroys the entry. Without destroySubmenu the submenu
        // stays alive, and the caller needs its handle to reuse or destroy it.
        HMENU sub = f.entry()->popup;
        f.menu->items.erase(f.menu->items.begin() + static_cast<long>(f.index));
        if (destroySubmenu && sub)
            DestroyTree(sub);
    });
}

// Changes state bits of an item; returns the previous state in MF_ terms, or -1 when there is no such item.
DWORD ChangeState(HMENU menu, UINT item, UINT flags, UINT mask, UINT bits, UINT oldMask)
{
    DWORD old = 0;
    bool found = ChangeItem(menu, item, (flags & MF_BYPOSITION) != 0, [&](const Found& f) {
        MenuEntry& e = *f.entry();
        old = e.state & oldMask;
        // Clears the masked bits and then sets the new ones, so the same call can both set and
        // clear, and states outside the mask are untouched.
        e.state = (e.state & ~mask) | bits;
    });
    return found ? old : static_cast<DWORD>(-1);
}
}  // namespace

BOOL RemoveMenu(HMENU menu, UINT position, UINT flags)
{
    return Remove(menu, position, flags, false);
}
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags)
{
    return Remove(menu, position, flags, true);
}

DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags)
{
    return ChangeState(menu, item, flags, MFS_CHECKED, flags & MF_CHECKED, MFS_CHECKED);
}

BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags)
{
    DWORD old =
        ChangeState(menu, item, flags, MFS_GRAYED, (flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0, MFS_GRAYED);
    // Tested first, as -1 is not zero and would pass for a grayed item below.
    if (old == static_cast<DWORD>(-1))
        return -1;
    return old ? MF_GRAYED : MF_ENABLED;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Found f = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu)
        return static_cast<UINT>(-1);
    const MenuEntry& e = *f.entry();
    UINT state = (e.state & MFS_CHECKED ? MF_CHECKED : 0) | (e.state & MFS_GRAYED ? MF_GRAYED : 0) |
                 (e.state & MFS_HILITE ? MF_HILITE : 0) | (e.type & (MF_SEPARATOR | MF_MENUBARBREAK | MF_MENUBREAK));
    if (e.popup) {
        MenuObject* sub = MenuOf(e.popup);
        // The number of submenu items goes above the low byte: 5 items add 0x500 to the flags.
        state |= MF_POPUP | (static_cast<UINT>(sub ? sub->items.size() : 0) << 8);
    }
    return state;
}

int GetMenuItemCount(HMENU menu)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject* m = MenuOf(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Returns -1 for an entry that opens a submenu as well as for a bad menu or position.
UINT GetMenuItemID(HMENU menu, int position)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject* m = MenuOf(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuEntry& e = m->items[static_cast<size_t>(position)];
    return e.popup ? static_cast<UINT>(-1) : e.id;
}

HMENU GetSubMenu(HMENU menu, int position)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    MenuObject* m = MenuOf(menu);
    if (!m || position < 0 || static_cast<size_t>(position) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(position)].popup;
}

int GetMenuStringA(HMENU menu, UINT item, LPSTR buffer, int size, UINT flags)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Found f = FindItem(menu, item, (flags & MF_BYPOSITION) != 0);
    if (!f.menu)
        return 0;
    const std::string& t = f.entry()->text;
    if (!buffer || size <= 0)
        return static_cast<int>(t.size());
    // Leaves room for the terminator and returns the count without it: size 3 turns "Open" into
    // "Op" and returns 2. Without a buffer the full length is returned.
    size_t n = std::min<size_t>(t.size(), static_cast<size_t>(size) - 1);
    std::memcpy(buffer, t.data(), n);
    buffer[n] = 0;
    return static_cast<int>(n);
}

// A null menu removes the bar. The previous menu is not destroyed and remains for the caller to
// reuse or destroy. Child windows are refused.
BOOL SetMenu(HWND hwnd, HMENU menu)
{
    Window* w = WindowOf(hwnd);
    if (!w || w->parent || (menu && !IsMenu(menu)))
        return FALSE;
    w->menu = menu;
    NotifyMenu(w);
    return TRUE;
}

HMENU GetMenu(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    return w && !w->parent ? w->menu : nullptr;
}

BOOL DrawMenuBar(HWND hwnd)
{
    Window* w = WindowOf(hwnd);
    if (!w || w->parent)
        return FALSE;
    NotifyMenu(w);
    return TRUE;
}

// A window gets its own system menu at the first call without revert, and later calls return that
// one. With revert it is destroyed and null is returned.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    Window* w = WindowOf(hwnd);
    if (!w)
        return nullptr;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        auto it = SystemMenus().find(w->id);
        if (it != SystemMenus().end()) {
            if (!revert)
                return it->second;
            DestroyTree(it->second);
            SystemMenus().erase(it);
            return nullptr;
        }
        if (revert)
            return nullptr;
    }
    // Built outside the lock, since these calls take it themselves. The menu is not in SystemMenus
    // yet, so the appends notify no window and the one NotifyMenu below is enough.
    HMENU menu = CreatePopupMenu();
    AppendMenuA(menu, MF_STRING, SC_RESTORE, "&Restore");
    AppendMenuA(menu, MF_STRING, SC_MOVE, "&Move");
    AppendMenuA(menu, MF_STRING, SC_SIZE, "&Size");
    AppendMenuA(menu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
    AppendMenuA(menu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
    AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    AppendMenuA(menu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        SystemMenus()[w->id] = menu;
    }
    NotifyMenu(w);
    return menu;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*)
{
    Window* w = WindowOf(owner);
    if (!w || !IsMenu(menu))
        return FALSE;
    if (!(flags & TPM_NONOTIFY)) {
        // Lets the owner update the items before they show. Its handler may destroy the window, so
        // the handle is looked up again afterwards and w is not used any more.
        Send(w, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), 0);
        if (!WindowOf(owner))
            return FALSE;
    }
    UINT id = CurrentBackend().trackPopupMenu(menu, x, y, owner);
    // The caller gets the chosen id, or 0 for none, and no WM_COMMAND is posted.
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(id);
    if (id && !(flags & TPM_NONOTIFY))
        PostMessageA(owner, WM_COMMAND, MAKEWPARAM(static_cast<WORD>(id), 0), 0);
    return id ? TRUE : FALSE;
}

HACCEL CreateAcceleratorTableA(const ACCEL* entries, int count)
{
    if (!entries || count <= 0)
        return nullptr;
    uint32_t id = NewHandleId();
    std::lock_guard<std::mutex> lock(gMenuMutex);
    Accelerators()[id].assign(entries, entries + count);
    return reinterpret_cast<HACCEL>(static_cast<uintptr_t>(id));
}

BOOL DestroyAcceleratorTable(HACCEL table)
{
    std::lock_guard<std::mutex> lock(gMenuMutex);
    return Accelerators().erase(IdOf(table)) ? TRUE : FALSE;
}

// Each load makes a separate table with its own handle, to be freed with DestroyAcceleratorTable.
// The entries are copied out first because CreateAcceleratorTableA locks the same mutex; an empty
// registered table gives null.
HACCEL LoadAcceleratorsA(HINSTANCE, LPCSTR name)
{
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        auto it = NamedAccelerators().find(ResourceKey(name));
        if (it == NamedAccelerators().end())
            return nullptr;
        entries = it->second;
    }
    return CreateAcceleratorTableA(entries.data(), static_cast<int>(entries.size()));
}

int TranslateAcceleratorA(HWND hwnd, HACCEL table, LPMSG msg)
{
    if (!msg || !WindowOf(hwnd))
        return 0;
    bool key = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!key && !character)
        return 0;
    // Works on a copy, so the mutex is free while SendMessageA runs the window procedure, which
    // may itself use menus or tables.
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::mutex> lock(gMenuMutex);
        auto it = Accelerators().find(IdOf(table));
        if (it == Accelerators().end())
            return 0;
        entries = it->second;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0, ctrl = GetKeyState(VK_CONTROL) < 0, alt = GetKeyState(VK_MENU) < 0;
    for (const ACCEL& a : entries) {
        bool virt = (a.fVirt & FVIRTKEY) != 0;
        // Virtual-key entries match only key-down messages, and character entries only WM_CHAR or
        // WM_SYSCHAR.
        if (virt != key || a.key != msg->wParam)
            continue;
        // The modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
        if (virt && (((a.fVirt & FSHIFT) != 0) != shift || ((a.fVirt & FCONTROL) != 0) != ctrl ||
                     ((a.fVirt & FALT) != 0) != alt))
            continue;
        // A character already reflects Shift and Ctrl, so only Alt is compared, by the kind of
        // message.
        if (!virt && ((a.fVirt & FALT) != 0) != (msg->message == WM_SYSCHAR))
            continue;
        // The 1 in the high word tells the window that the command came from an accelerator; the
        // first matching entry wins.
        SendMessageA(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}

// Appends the items of a template, pop-ups with their own items; false when one cannot be added.
static bool AppendTemplateItems(HMENU menu, const std::vector<platform::win::MenuTemplateItem>& items)
{
    for (const platform::win::MenuTemplateItem& item : items) {
        if (item.items.empty()) {
            if (!AppendMenuA(menu, item.flags, item.id, item.text.c_str()))
                return false;
            continue;
        }
        HMENU popup = CreatePopupMenu();
        // The pop-up is filled before it is attached. If either step fails it is not yet part of
        // the parent menu, so it must be destroyed here; the caller's DestroyMenu would not reach
        // it.
        if (!AppendTemplateItems(popup, item.items) ||
            !AppendMenuA(menu, item.flags | MF_POPUP, reinterpret_cast<UINT_PTR>(popup), item.text.c_str())) {
            DestroyMenu(popup);
            return false;
        }
    }
    return true;
}

// Returns either the whole menu or null: when an item fails, the part built so far is destroyed.
HMENU LoadMenuIndirectA(LPCMENUTEMPLATEA tmpl)
{
    if (!tmpl)
        return nullptr;
    HMENU menu = CreateMenu();
    if (!AppendTemplateItems(menu, tmpl->items)) {
        DestroyMenu(menu);
        return nullptr;
    }
    return menu;
}
