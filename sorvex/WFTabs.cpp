// The tab strip: a subclassed tab control whose pages are work fields.
#include "sorvex/WFTabs.h"

#include "sorvex/logger.h"
#include "sorvex/workfield_class.h"

namespace {

// TCS_FOCUSNEVER keeps a click on a tab from taking the focus. Focus that arrives another way is
// handed to the parent in OnTabMessage.
constexpr DWORD kTabStyle = WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS | WS_CLIPCHILDREN | TCS_FOCUSNEVER;  // 0x56008000

int gInstanceCount = 0;

}  // namespace

// Creates the control over the parent's whole client area and hooks its messages. If creation
// fails, the object still exists but window_ stays null and no font is made.
WFTabsClass::WFTabsClass(HWND parent) : parent_(parent)
{
    name_ = InstanceName("WFTabs", ++gInstanceCount);

    RECT client{};
    GetClientRect(parent, &client);
    window_ = CreateWindowExA(0, "SysTabControl32", name_.c_str(), kTabStyle, 0, 0, client.right, client.bottom, parent,
                              nullptr, GetModuleHandleA(nullptr), nullptr);
    if (window_ == nullptr) {
        LogLastError("WFTabs", __LINE__);
        return;
    }
    // SelectTab puts this id into the notifications it builds itself.
    controlId_ = GetDlgCtrlID(window_);
    Subclassed::Subclass(window_, this);
    font_ = CreateFontA(13, 0, 0, 0, 600, 0, 0, 0, DEFAULT_CHARSET, 0, 0, 0, VARIABLE_PITCH, "MS Sans Serif");
    // The font has to be set before the display area is computed, because the height of the tab
    // row depends on it.
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    ComputeDisplayRect();
}

WFTabsClass::~WFTabsClass()
{
    // DestroyWindow sends WM_DESTROY before it returns, and that handler calls Release. This flag
    // stops it from deleting the object a second time. If the window is destroyed first,
    // windowDestroyed_ makes the destructor skip DestroyWindow instead.
    beingDeleted_ = 1;
    if (currentField_)
        currentField_->OnActivate(false);
    if (window_ && !windowDestroyed_)
        DestroyWindow(window_);
    Subclassed::Forget(window_);
    DeleteObject(font_);
}

void WFTabsClass::Release()
{
    delete this;
}

// TCM_ADJUSTRECT with FALSE turns the control's client rectangle into the area left for a page. It
// must run again whenever the size or the tabs change, and before PlaceField, which reads the
// result.
void WFTabsClass::ComputeDisplayRect()
{
    GetClientRect(window_, &display_);
    SendMessageA(window_, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&display_));
}

// Makes the page slightly larger than the display area, 3 to each side and 2 at the bottom. A
// display area from 4,24 to 396,296 puts the page at 1,24 with a size of 398 by 274.
void WFTabsClass::PlaceField(WorkField* field)
{
    field->SetPosition(display_.left - 3, display_.top, display_.right - display_.left + 6,
                       display_.bottom - display_.top + 2);
}

int WFTabsClass::IndexOf(const WorkField* field) const
{
    for (int i = 0; i < count_; ++i)
        if (entries_[i].field == field)
            return i;
    return -1;
}

WorkField* WFTabsClass::GetField(int index) const
{
    return index >= 0 && index < count_ ? entries_[index].field : nullptr;
}

// Keeps the control's items and entries_ in the same order, so one index serves both. The entry is
// written only after the control has accepted the item, so a failure leaves the table unchanged.
bool WFTabsClass::AddTab(WorkField* field, const char* title)
{
    // A full table refuses the tab before the control gets an item.
    if (count_ >= kMaxTabs) {
        LogMessage("AddTab : no room for another tab", 'F', "WFTabs", __LINE__);
        return false;
    }
    TCITEMA item{};
    item.mask = TCIF_TEXT | TCIF_IMAGE;
    item.pszText = const_cast<char*>(title ? title : "");
    item.iImage = -1;
    if (SendMessageA(window_, TCM_INSERTITEM, static_cast<WPARAM>(count_), reinterpret_cast<LPARAM>(&item)) == -1) {
        // "Ошибка" in the system's code page.
        LogMessage("AddTab : \xCE\xF8\xE8\xE1\xEA\xE0 TabCtrl_InsertItem()", 'F', "WFTabs", __LINE__);
        return false;
    }
    entries_[count_] = Entry{0, field};
    // The first tab becomes current directly, without a selection notice. Later tabs leave the
    // selection as it is.
    if (count_ == 0) {
        entries_[0].selected = 1;
        current_ = 0;
        currentField_ = field;
        field->Show(SW_SHOW);
        if (active_)
            field->OnActivate(true);
    }
    // Computed after the insertion, since a new tab can change the space that the tab row takes.
    ComputeDisplayRect();
    PlaceField(field);
    ++count_;
    return true;
}

void WFTabsClass::Resize(int w, int h)
{
    MoveWindow(window_, 0, 0, w, h, TRUE);
    ComputeDisplayRect();
    // Hidden pages are placed too, so switching tabs needs no new layout.
    for (int i = 0; i < count_; ++i)
        PlaceField(entries_[i].field);
}

// Takes the tab out of the control and the table but does not delete the field. An unknown field
// is ignored.
void WFTabsClass::RemoveTab(WorkField* field)
{
    int index = IndexOf(field);
    if (index < 0)
        return;
    bool wasSelected = entries_[index].selected != 0;
    SendMessageA(window_, TCM_DELETEITEM, static_cast<WPARAM>(index), 0);
    // Closes the gap so that table indexes still match the control's. With four tabs and tab 3
    // current, removing tab 1 moves entries 2 and 3 down, and current_ becomes 2 below.
    for (int i = index; i + 1 < count_; ++i)
        entries_[i] = entries_[i + 1];
    --count_;
    entries_[count_] = Entry{};
    if (wasSelected && count_ > 0) {
        // Cleared before SelectTab so that OnSelChange does not hide whichever page has moved into
        // the old index.
        current_ = -1;
        currentField_ = nullptr;
        SelectTab(entries_[0].field);
    } else if (wasSelected) {
        current_ = -1;
        currentField_ = nullptr;
    } else if (current_ > index) {
        --current_;
    }
}

void WFTabsClass::SelectTab(WorkField* field)
{
    int index = IndexOf(field);
    if (index < 0 || field == currentField_)
        return;
    SendMessageA(window_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
    // TCM_SETCURSEL does not send TCN_SELCHANGE, so the notice is built here and sent to the
    // parent as if the user had clicked. The actual page switch is in OnSelChange, which reads the
    // new selection back from the control.
    notify_ = NMHDR{window_, static_cast<UINT_PTR>(controlId_), TCN_SELCHANGE};
    SendMessageA(parent_, WM_NOTIFY, static_cast<WPARAM>(controlId_), reinterpret_cast<LPARAM>(&notify_));
}

// The order matters: the field first leaves its parent window, then the strip's parent is told
// while the field is still in the table, and last the tab is removed. If it was the current tab,
// RemoveTab selects the first one.
void WFTabsClass::Detach(WorkField* field, HWND focus)
{
    field->SetParentWindow(nullptr, focus);
    SendMessageA(parent_, kWorkFieldSeparatedMessage, 0, reinterpret_cast<LPARAM>(field));
    RemoveTab(field);
}

// Brings the pages in line with the control's selection and returns the current page, or null if
// there is none. A pending Ctrl+click on any tab but the first detaches that tab instead of
// switching to it.
WorkField* WFTabsClass::OnSelChange()
{
    int selected = static_cast<int>(SendMessageA(window_, TCM_GETCURSEL, 0, 0));
    if (ctrlClickPending_) {
        ctrlClickPending_ = 0;
        // The first tab never leaves the strip.
        if (selected > 0 && selected < count_) {
            Detach(entries_[selected].field, parent_);
            SetFocus(parent_);
            // The click has already moved the control's selection, while currentField_ is still
            // the page shown before. Its index is looked up again because the removal may have
            // shifted it, and the control is then set back to it.
            int index = IndexOf(currentField_);
            if (index >= 0) {
                current_ = index;
                SendMessageA(window_, TCM_SETCURSEL, static_cast<WPARAM>(index), 0);
            } else {
                currentField_ = nullptr;
                current_ = -1;
            }
            return currentField_;
        }
    }
    // The old page is hidden and deactivated before the new one is shown. The state is then
    // cleared, so a control with no selection leaves no current page.
    if (current_ >= 0 && current_ < count_) {
        entries_[current_].selected = 0;
        entries_[current_].field->Show(SW_HIDE);
        entries_[current_].field->OnActivate(false);
    }
    current_ = -1;
    currentField_ = nullptr;
    if (selected >= 0 && selected < count_) {
        current_ = selected;
        currentField_ = entries_[selected].field;
        entries_[selected].selected = 1;
        currentField_->Show(SW_SHOW);
        if (active_)
            currentField_->OnActivate(true);
    }
    return currentField_;
}

// Passes on real changes only. The flag is kept so that a page selected later is activated only if
// the strip is active.
void WFTabsClass::SetActive(bool active)
{
    if ((active_ != 0) == active)
        return;
    active_ = active ? 1 : 0;
    if (currentField_)
        currentField_->OnActivate(active);
}

HWND WFTabsClass::GetWindow()
{
    return window_;
}

WorkField* WFTabsClass::GetCurrent()
{
    return currentField_;
}

HWND WFTabsClass::GetFocusWindow()
{
    return currentField_ ? currentField_->GetFocusWindow() : nullptr;
}

LRESULT WFTabsClass::OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return currentField_ ? currentField_->OnMouseWheel(hwnd, message, wParam, lParam) : 0;
}

void WFTabsClass::OnTimer()
{
    // Windows timers repeat, so this one is stopped at its first tick. If OnSelChange has already
    // used up the Ctrl+click, nothing else happens.
    KillTimer(window_, kCtrlClickTimer);
    // A Ctrl+click that did not change the selection detaches the current page.
    if (ctrlClickPending_) {
        ctrlClickPending_ = 0;
        // Index 0 is excluded here as in OnSelChange, so the first tab stays in the strip.
        if (current_ >= 1 && currentField_)
            Detach(currentField_, nullptr);
    }
}

LRESULT WFTabsClass::OnTabMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_LBUTTONDOWN:
            if (wParam & MK_CONTROL) {
                // Whether the click changes the selection is not known until the control has
                // handled it. OnSelChange or the timer, whichever comes first, clears the flag and
                // acts on it. Another Ctrl+click restarts the wait.
                ctrlClickPending_ = 1;
                SetTimer(hwnd, kCtrlClickTimer, kCtrlClickDelayMs, nullptr);
            }
            break;
        case WM_TIMER:
            if (wParam == kCtrlClickTimer)
                OnTimer();
            break;
        case WM_NCACTIVATE: PostMessageA(parent_, WM_NCACTIVATE, wParam, lParam); break;
        case WM_SETFOCUS: SetFocus(parent_); return 0;
        case WM_ERASEBKGND: {
            // Only the tab row and the edges are erased; the page covers the rest.
            RECT r{};
            GetClientRect(hwnd, &r);
            // For a client area of 400 by 300 this validates the rectangle from 8,35 to 392,292.
            r.top += 35;
            r.left += 8;
            r.right -= 8;
            r.bottom -= 8;
            ValidateRect(hwnd, &r);
            break;
        }
        case WM_DESTROY:
            // Set before Release, because the destructor reads it to decide whether the window
            // still has to be destroyed.
            windowDestroyed_ = 1;
            if (!beingDeleted_)
                Release();
            break;
        default: break;
    }
    return Subclassed::CallControlProc(hwnd, message, wParam, lParam);
}
