/*
 * Runs a button that opens a popup list of rows and reports the row the user picks. A press on the
 * button reaches OnButtonMessage, which places and shows the list; a press on a row reaches
 * OnListMessage, which stores the selection and calls the kind's OnItemChosen. The base holds the
 * windows, geometry and selection, while the derived kinds hold the items and hand them over
 * through ItemCount, RowText and RowX. The list asks to be closed by posting BM_SETSTATE to the
 * button, so the pushed look and the list change together. The parameter-bound kinds write a
 * choice to their parameter and follow its changes.
 */
#include "sorvex/push_menu.h"

#include <map>

#include "sorvex/member_window_proc.h"

namespace {

// Posted by PostChosenText to the list window; each one delivers a single queued text.
constexpr UINT kDeliverTextMessage = WM_USER + 2;
// Height of a list without rows: the top and bottom lines of WS_BORDER, one pixel each.
constexpr int kListBorders = 2;
constexpr int kListTextMargin = 6;

// Measures with whatever font is selected in the DC, so the caller must have the right one in
// place. If the measuring fails the width is 0.
int TextWidth(HDC hdc, const std::string& text)
{
    SIZE size{0, 0};
    GetTextExtentPoint32A(hdc, text.c_str(), static_cast<int>(text.size()), &size);
    return size.cx;
}

}  // namespace

// The button is created disabled and UpdateEnabled is not called here, because ItemCount is still
// pure virtual while the base is being built. The first AddRow decides whether it becomes enabled.
PushMenuBase::PushMenuBase(const char* listClass, const char* caption, const Geometry& g, int enableThreshold,
                           bool postsActivation)
    : controlId_(g.controlId), x_(g.x), y_(g.y), width_(g.width), height_(g.height), notifyWindow_(g.notifyWindow),
      referenceWindow_(g.referenceWindow), enableThreshold_(enableThreshold), postsActivation_(postsActivation)
{
    RegisterControlClass(listClass, CS_OWNDC, &MemberWindowProc<PushMenuBase, &PushMenuBase::OnListMessage>);
    // Under visual styles a low button gets two more pixels: 18 becomes 20, while 19 stays as it
    // is.
    if (IsAppThemed() && height_ <= 18)
        height_ += 2;
    // Zero selects the default, so pure black, whose COLORREF is 0, cannot be asked for.
    listBrush_ = CreateSolidBrush(g.listBackground ? g.listBackground : kDefaultListBackground);
    highlightBrush_ = CreateSolidBrush(g.highlight ? g.highlight : kDefaultHighlight);

    button_ = CreateWindowExA(0, "BUTTON", caption ? caption : "", WS_CHILD | WS_DISABLED, x_, y_, width_, height_,
                              g.parent, nullptr, GetModuleHandleA(nullptr), nullptr);
    buttonFont_ = CreateControlFont(16, 600);
    SendMessageA(button_, WM_SETFONT, reinterpret_cast<WPARAM>(buttonFont_), 0);
    Subclassed::Subclass(button_, this);

    RECT button{};
    GetWindowRect(button_, &button);
    // The last two fields hold width and height, not edges. With the button's top at 300 the empty
    // list starts at 298 and is 2 high, so it ends where the button begins.
    listRect_ = RECT{button.left, button.top - kListBorders, width_, kListBorders};
    list_ = CreateWindowExA(0, listClass, nullptr, WS_POPUP | WS_BORDER, listRect_.left, listRect_.top, listRect_.right,
                            listRect_.bottom, g.parent, nullptr, GetModuleHandleA(nullptr), this);
    // The list class has CS_OWNDC, so this DC is kept for the window's life and keeps its font.
    // AddRow relies on the list font staying selected in it.
    listDc_ = GetDC(list_);
    listFont_ = CreateControlFont(18, 600);
    SelectObject(listDc_, listFont_);
    TEXTMETRICA tm{};
    GetTextMetricsA(listDc_, &tm);
    itemHeight_ = tm.tmHeight;
    SetBkMode(listDc_, TRANSPARENT);
    SelectObject(listDc_, listBrush_);
    // Measures through listDc_ with buttonFont_, so it has to come after both exist.
    FitWidthToCaption(caption ? caption : "");
}

PushMenuBase::~PushMenuBase()
{
    // Set first, so that a WM_DESTROY caused by the calls below does not delete the object a
    // second time.
    deleting_ = true;
    if (list_ && IsWindow(list_))
        DestroyWindow(list_);
    if (button_) {
        Subclassed::Forget(button_);
        // When the button's own WM_DESTROY started the deletion, the window is already going away
        // and must not be destroyed again.
        if (!windowDestroyed_)
            DestroyWindow(button_);
    }
    // The list's DC had the list brush and list font selected, and GDI objects should not be
    // deleted while selected, so the list window goes first.
    DeleteObject(listBrush_);
    DeleteObject(highlightBrush_);
    DeleteObject(buttonFont_);
    DeleteObject(listFont_);
}

LRESULT PushMenuBase::OnButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_LBUTTONDOWN: {
            WPARAM pressed = 0;
            // A press that has already closed the list by taking its focus must not open it again,
            // so it only makes sure that the list is hidden.
            if (TakePressThatClosed(&closingPress_)) {
                HideList();
            } else if (listShown_) {
                HideList();
            } else {
                OpenList();
                pressed = 1;
            }
            // The control's own procedure gets only the new look, not the mouse press, so it
            // starts no click or mouse capture of its own. Calling it directly also skips the
            // BM_SETSTATE case below.
            return Subclassed::CallControlProc(hwnd, BM_SETSTATE, pressed, 0);
        }
        // Reached by the messages the list posts to close itself, and by a state set from outside.
        // The list is brought in line first, then the control draws the look. Opening this way
        // uses the last placement, since OpenList is not run.
        case BM_SETSTATE:
            if (!wParam)
                HideList();
            else if (!listShown_)
                ShowList();
            break;
        // The control never saw the press, so it must not see the release either. The second press
        // of a double click arrives as WM_LBUTTONDBLCLK and changes nothing.
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK: return 0;
        // If the window is destroyed first, for instance with its parent, the control deletes
        // itself, so it must have been created with new. After that no member may be touched; the
        // call below the switch uses only the parameters.
        case WM_DESTROY:
            windowDestroyed_ = true;
            Subclassed::Forget(hwnd);
            if (!deleting_)
                delete this;
            break;
        default: break;
    }
    return Subclassed::CallControlProc(hwnd, message, wParam, lParam);
}

// With rows 20 high, y 45 gives row 2. The coordinate is read as signed, so a point above the list
// gives -1 and not a huge row. A row past the last item can be returned, so callers compare with
// ItemCount.
int PushMenuBase::RowAt(LPARAM lParam) const
{
    const int y = static_cast<short>(HIWORD(lParam));
    if (y < 0 || itemHeight_ <= 0)
        return -1;
    return y / itemHeight_;
}

LRESULT PushMenuBase::OnListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_MOUSEMOVE:
            previousHot_ = hot_;
            hot_ = RowAt(lParam);
            // Repaints only when the pointer enters another row. No erasing is needed, as
            // PaintList fills the whole client area.
            if (hot_ != previousHot_)
                InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC hdc = BeginPaint(hwnd, &ps);
            PaintList(hdc);
            EndPaint(hwnd, &ps);
            return 0;
        }
        // Claims the background is erased, which avoids a flash before PaintList fills it.
        case WM_ERASEBKGND: return 1;
        case WM_LBUTTONDOWN: {
            hot_ = RowAt(lParam);
            // Pressing the row that is already selected closes the list but does not tell the
            // owner again.
            const bool chosen = hot_ >= 0 && hot_ < ItemCount() && hot_ != selected_;
            // Posted before the owner is told, so the closing is already queued if the owner's
            // code runs a message loop of its own.
            if (listShown_)
                PostMessageA(button_, BM_SETSTATE, 0, 0);
            if (chosen) {
                // Stored before the call, so an owner that asks for the selection from its
                // callback gets the new row.
                selected_ = hot_;
                OnItemChosen(selected_);
            }
            return 0;
        }
        case WM_KEYDOWN:
            // Escape closes the list; the window that had the focus gets it back, and the list's
            // loss of the focus hides it.
            if (wParam == VK_ESCAPE && listShown_) {
                // Falls back to the reference window, and then to the button's parent, if no
                // earlier focus was recorded or that window no longer exists.
                HWND back = focusBeforeList_ && IsWindow(focusBeforeList_) ? focusBeforeList_ : referenceWindow_;
                SetFocus(back ? back : GetParent(button_));
            }
            return 0;
        // The popup takes the activation from the reference window; this message lets that window
        // keep drawing its title bar as active while the list has the focus.
        case WM_SETFOCUS: TellReference(true); return 0;
        case WM_KILLFOCUS:
            // Noted before the closing is posted, so that the button's press handler can recognise
            // the press that took the focus away.
            NotePressThatCloses(button_, &closingPress_);
            if (listShown_)
                PostMessageA(button_, BM_SETSTATE, 0, 0);
            TellReference(false);
            return 0;
        case kDeliverTextMessage:
            if (!pendingTexts_.empty()) {
                // Taken out of the queue before sending: if the receiver pumps messages, the next
                // delivery finds its own text at the front, and this local copy stays valid until
                // SendMessage returns.
                const std::string text = std::move(pendingTexts_.front());
                pendingTexts_.pop_front();
                if (notifyWindow_)
                    SendMessageA(notifyWindow_, kItemTextChosenMessage, reinterpret_cast<WPARAM>(text.c_str()),
                                 static_cast<LPARAM>(controlId_));
            }
            return 0;
        case WM_DESTROY:
            SetControlOf(hwnd, nullptr);
            // The destructor tests this and then does not destroy the list again.
            list_ = nullptr;
            break;
        default: break;
    }
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

void PushMenuBase::PostChosenText(const std::string& text)
{
    // Queued before the message is posted, one message per text, so two quick choices arrive in
    // the order they were made.
    pendingTexts_.push_back(text);
    PostMessageA(list_, kDeliverTextMessage, 0, 0);
}

void PushMenuBase::TellReference(bool active)
{
    if (!referenceWindow_)
        return;
    // Posting lets the current focus change finish before the reference window reacts; sending
    // makes it react at once. The mark in lParam tells these messages from the system's own.
    if (postsActivation_)
        PostMessageA(referenceWindow_, WM_NCACTIVATE, active ? TRUE : FALSE, kPopupActivationMark);
    else
        SendMessageA(referenceWindow_, WM_NCACTIVATE, active ? TRUE : FALSE, kPopupActivationMark);
}

// Paints in layers: background, highlighted row, then the texts, drawn transparently so that the
// highlight shows through. Row 2 at a height of 20 covers y 40 to 60.
void PushMenuBase::PaintList(HDC hdc)
{
    RECT client{};
    GetClientRect(list_, &client);
    FillRect(hdc, &client, listBrush_);
    const int count = ItemCount();
    if (hot_ >= 0 && hot_ < count) {
        RECT row{0, hot_ * itemHeight_, client.right, (hot_ + 1) * itemHeight_};
        FillRect(hdc, &row, highlightBrush_);
    }
    SelectObject(hdc, listFont_);
    SetBkMode(hdc, TRANSPARENT);
    SetTextColor(hdc, GetSysColor(COLOR_BTNTEXT));
    for (int i = 0; i < count; ++i) {
        const std::string text = RowText(i);
        TextOutA(hdc, RowX(i), i * itemHeight_, text.c_str(), static_cast<int>(text.size()));
    }
}

void PushMenuBase::OpenList()
{
    // The list opens with the selected row highlighted, or none if the selection is -1.
    hot_ = previousHot_ = selected_;
    RECT button{}, reference{};
    GetWindowRect(button_, &button);
    if (!referenceWindow_ || !GetWindowRect(referenceWindow_, &reference))
        GetWindowRect(GetParent(button_), &reference);
    // Opens towards the larger part of the reference window. If that spans 100 to 700, half is
    // 300: a button top at 350 lies 250 down and the list opens below, one at 450 lies 350 down
    // and it opens above.
    const bool upperHalf = button.top - reference.top < (reference.bottom - reference.top) / 2;
    const int top = upperHalf ? button.bottom : button.top - listRect_.bottom;
    // Width and height become real edges here. Only left and top are taken back afterwards, so the
    // list keeps its size even if the rectangle is changed.
    RECT placed{button.left, top, button.left + listRect_.right, top + listRect_.bottom};
    KeepPopupInside(button_, &placed);
    PlaceList(placed.left, placed.top);
    ShowList();
}

void PushMenuBase::PlaceList(int left, int top)
{
    listRect_.left = left;
    listRect_.top = top;
    MoveWindow(list_, listRect_.left, listRect_.top, listRect_.right, listRect_.bottom, listShown_);
}

void PushMenuBase::ShowList()
{
    // Set before the activation and focus calls, which send messages synchronously to handlers
    // that test it.
    listShown_ = true;
    SetWindowPos(list_, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    InvalidateRect(list_, nullptr, TRUE);
    if (HWND focus = GetFocus(); focus != list_)
        focusBeforeList_ = focus;
    SetActiveWindow(list_);
    SetFocus(list_);
}

void PushMenuBase::HideList()
{
    if (!listShown_)
        return;
    // Cleared before hiding, because hiding makes the list lose the focus and WM_KILLFOCUS would
    // otherwise post another closing.
    listShown_ = false;
    ShowWindow(list_, SW_HIDE);
}

void PushMenuBase::Hide()
{
    // The list is a popup and not a child of the button, so hiding the button would leave it on
    // screen.
    HideList();
    ShowWindow(button_, SW_HIDE);
}

void PushMenuBase::SetX(int x)
{
    x_ = x;
    // The list is not moved along; OpenList works out its place from the button's screen position
    // at the next press.
    MoveWindow(button_, x_, y_, width_, height_, TRUE);
}

void PushMenuBase::SetY(int y)
{
    y_ = y;
    MoveWindow(button_, x_, y_, width_, height_, TRUE);
}

// The item must already be stored, since RowText, RowX and ItemCount read it. Top moves up by what
// the height gains, so the lower edge stays: 298 and 2 become 278 and 22 for a row of 20. A text
// 80 wide starting at 10 needs 96; the list never narrows here.
void PushMenuBase::AddRow(int index)
{
    listRect_.top -= itemHeight_;
    listRect_.bottom += itemHeight_;
    const int wanted = TextWidth(listDc_, RowText(index)) + RowX(index) + kListTextMargin;
    if (wanted > listRect_.right)
        listRect_.right = wanted;
    PlaceList(listRect_.left, listRect_.top);
    UpdateEnabled();
}

void PushMenuBase::ClearRows()
{
    RECT button{};
    GetWindowRect(button_, &button);
    listRect_ = RECT{button.left, button.top - kListBorders, width_, kListBorders};
    PlaceList(listRect_.left, listRect_.top);
    selected_ = hot_ = previousHot_ = -1;
    // Disabled directly, without touching disabled_, so the next AddRow decides again from the
    // item count and that flag.
    EnableWindow(button_, FALSE);
}

void PushMenuBase::MarkSelected(int index)
{
    // The hot row follows, so the highlight agrees with the selection. The owner is not told.
    selected_ = hot_ = previousHot_ = index;
}

void PushMenuBase::SetCaption(const char* text)
{
    SetWindowTextA(button_, text ? text : "");
    FitWidthToCaption(text ? text : "");
}

void PushMenuBase::FitWidthToCaption(const std::string& caption)
{
    // The button's frame and a little air on both sides of the centred text.
    constexpr int kFrameAndAir = 8;
    // Borrows the list's DC for the button font. The list font must be put back, or later rows
    // would be measured with the wrong one.
    HGDIOBJ old = SelectObject(listDc_, buttonFont_);
    const int wanted = TextWidth(listDc_, caption) + kFrameAndAir;
    SelectObject(listDc_, old);
    // The button only grows: at width 60 a caption of 70 gives 78, and a shorter one later leaves
    // it at 78.
    if (wanted <= width_)
        return;
    width_ = wanted;
    MoveWindow(button_, x_, y_, width_, height_, TRUE);
}

std::string PushMenuBase::GetCaption() const
{
    // A caption longer than 1023 characters is cut to fit.
    char text[1024] = {};
    GetWindowTextA(button_, text, sizeof text);
    return text;
}

void PushMenuBase::SetDisabled(bool disabled)
{
    // Kept apart from the item count, so adding rows does not enable a control its owner has
    // disabled.
    disabled_ = disabled;
    UpdateEnabled();
}

void PushMenuBase::UpdateEnabled()
{
    // The threshold is 2 for the first two kinds, where a single item leaves nothing to choose,
    // and 1 for the third.
    EnableWindow(button_, !disabled_ && ItemCount() >= enableThreshold_);
}

// ---------------------------------------------------------------------------------------------

PushMenuClass::PushMenuClass(const PushMenuParams& p)
    : PushMenuBase("PushMenuListWindowClass", "",
                   Geometry{p.controlId, p.width, p.height, p.parent, p.notifyWindow, p.referenceWindow, p.x, p.y,
                            p.listBackground, p.highlight},
                   2, false),
      callback_(p.callback)
{
}

void PushMenuClass::AddItem(const char* text, int id, int x)
{
    items_.push_back(Item{text ? text : "", id, x});
    AddRow(ItemCount() - 1);
}

// Does not stop at a match, so among equal ids the last one wins. An unknown id leaves selection
// and caption as they were.
void PushMenuClass::SelectItemById(int id)
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id) {
            MarkSelected(static_cast<int>(i));
            SetCaption(items_[i].text.c_str());
        }
}

void PushMenuClass::Clear()
{
    items_.clear();
    ClearRows();
    SetCaption("");
}

void PushMenuClass::OnItemChosen(int index)
{
    const Item& item = items_[static_cast<size_t>(index)];
    SetCaption(item.text.c_str());
    // A notify window takes precedence: if there is one, the callback is not run.
    if (GetNotifyWindow())
        PostMessageA(GetNotifyWindow(), kMenuItemChosenMessage, static_cast<WPARAM>(item.id),
                     static_cast<LPARAM>(GetControlId()));
    else if (callback_.IsSet())
        callback_(item.id);
}

// ---------------------------------------------------------------------------------------------

namespace {

PushMenuParams IntegerMenuParams(const IntegerParameterPushMenuParams& p, MenuIdCallback callback)
{
    // Control id 0 and no notify window, so that OnItemChosen takes the callback path and reaches
    // the parameter.
    return PushMenuParams{0,   p.width, p.height,         p.parent,    nullptr, p.referenceWindow,
                          p.x, p.y,     p.listBackground, p.highlight, callback};
}

}  // namespace

IntegerParameterPushMenuClass::IntegerParameterPushMenuClass(const IntegerParameterPushMenuParams& params)
    : PushMenuClass(IntegerMenuParams(params, MakeCallback<&IntegerParameterPushMenuClass::OnChosen>(this)))
{
    name_ = MakeInstanceName("IntegerParameterPushMenu");
    if (params.parameter) {
        parameter_ = params.parameter;
        parameter_->Link(name_.c_str(), MakeCallback<&IntegerParameterPushMenuClass::OnParameterChanged>(this), true);
    } else {
        // Stays disabled however many items are added, until SetParameter supplies a parameter.
        Disable();
    }
}

IntegerParameterPushMenuClass::~IntegerParameterPushMenuClass()
{
    // An empty callback replaces the link, so the parameter does not call a deleted menu. The
    // parameter must therefore outlive the menu or be replaced first.
    if (parameter_)
        parameter_->Link(name_.c_str(), {}, false);
}

void IntegerParameterPushMenuClass::OnParameterChanged(const char*, int value)
{
    // During the menu's own choice the row and caption are already set, so the echo of the value
    // is ignored.
    if (!ownChoice_)
        SelectItemById(value);
}

void IntegerParameterPushMenuClass::OnChosen(int id)
{
    if (!parameter_)
        return;
    ownChoice_ = true;
    parameter_->SetValue(id);
    ownChoice_ = false;
}

void IntegerParameterPushMenuClass::SetParameter(IntegerParameter* parameter)
{
    if (!parameter && !parameter_)
        return;
    // The old link goes first, or the previous parameter would go on moving the selection.
    if (parameter_)
        parameter_->Link(name_.c_str(), {}, false);
    parameter_ = parameter;
    if (parameter) {
        // Lifts only the explicit disabling; the button still needs two items to become usable.
        Enable();
        parameter->Link(name_.c_str(), MakeCallback<&IntegerParameterPushMenuClass::OnParameterChanged>(this), true);
    } else {
        SetCaption("");
        Disable();
    }
}

// ---------------------------------------------------------------------------------------------

PushMenu2Class::PushMenu2Class(const PushMenu2Params& p)
    : PushMenuBase("PushMenu2ListWindowClass", p.caption,
                   Geometry{p.controlId, p.width, p.height, p.parent, p.notifyWindow, p.referenceWindow, p.x, p.y,
                            p.listBackground, p.highlight},
                   2, true),
      callback_(p.callback)
{
}

void PushMenu2Class::AddItem(const char* text, int value, int x)
{
    items_.push_back(Item{text ? text : "", value, x});
    AddRow(ItemCount() - 1);
}

// The first match wins and the caption stays, unlike in SelectItemById. Null looks for an item
// with empty text.
void PushMenu2Class::SelectItemByText(const char* text)
{
    const std::string wanted = text ? text : "";
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].text == wanted) {
            MarkSelected(static_cast<int>(i));
            return;
        }
}

void PushMenu2Class::OnItemChosen(int index)
{
    const Item& item = items_[static_cast<size_t>(index)];
    // The window receives the text alone, in a later message; the callback gets the text and the
    // value at once. The caption is left to the owner.
    if (GetNotifyWindow())
        PostChosenText(item.text);
    else if (callback_.IsSet())
        callback_(item.text.c_str(), item.value);
}

// ---------------------------------------------------------------------------------------------

namespace {

// The menu that linked a string parameter last, which alone may take the shared link back.
std::map<StringParameter*, StringParameterPushMenu2Class*>& StringMenuLinks()
{
    static std::map<StringParameter*, StringParameterPushMenu2Class*> links;
    return links;
}

PushMenu2Params StringMenuParams(const StringParameterPushMenu2Params& p, MenuTextCallback callback)
{
    return PushMenu2Params{p.caption,         0,   p.width, p.height,         p.parent,    nullptr,
                           p.referenceWindow, p.x, p.y,     p.listBackground, p.highlight, callback};
}

}  // namespace

StringParameterPushMenu2Class::StringParameterPushMenu2Class(const StringParameterPushMenu2Params& params)
    : PushMenu2Class(StringMenuParams(params, MakeCallback<&StringParameterPushMenu2Class::OnChosen>(this))),
      parameter_(params.parameter)
{
    if (parameter_) {
        parameter_->Link(kLinkAlias, MakeCallback<&StringParameterPushMenu2Class::OnParameterChanged>(this), false);
        // Replaces an earlier menu's entry, just as the link above replaces its link.
        StringMenuLinks()[parameter_] = this;
    }
}

StringParameterPushMenu2Class::~StringParameterPushMenu2Class()
{
    auto it = parameter_ ? StringMenuLinks().find(parameter_) : StringMenuLinks().end();
    // If menus A and B were bound in that order, deleting A leaves the link alone because it
    // belongs to B; deleting B removes it.
    if (it != StringMenuLinks().end() && it->second == this) {
        parameter_->Link(kLinkAlias, {}, false);
        StringMenuLinks().erase(it);
    }
}

void StringParameterPushMenu2Class::OnParameterChanged(const char*, const char* value)
{
    if (!ownChoice_)
        SelectItemByText(value);
}

void StringParameterPushMenu2Class::OnChosen(const char* text, int)
{
    if (!parameter_)
        return;
    // Makes OnParameterChanged ignore the change that SetValue reports back during this call.
    ownChoice_ = true;
    parameter_->SetValue(text);
    ownChoice_ = false;
}

// ---------------------------------------------------------------------------------------------

PushMenu3Class::PushMenu3Class(const PushMenu3Params& p)
    : PushMenuBase("PushMenu3ListWindowClass", p.caption,
                   Geometry{p.controlId, p.width, p.height, p.parent, nullptr, p.referenceWindow, p.x, p.y,
                            p.listBackground, p.highlight},
                   1, true),
      callback_(p.callback)
{
}

std::string PushMenu3Class::RowText(int index) const
{
    const Item& item = items_[static_cast<size_t>(index)];
    // A name Size with the value 5 is shown, and measured by AddRow, as "Size = 5".
    return item.name + " = " + item.value;
}

void PushMenu3Class::AddItem(const char* name, const char* value, int id, int x)
{
    items_.push_back(Item{name ? name : "", value ? value : "", id, x});
    AddRow(ItemCount() - 1);
}

void PushMenu3Class::SelectItemById(int id)
{
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].id == id) {
            MarkSelected(static_cast<int>(i));
            // Only the name goes on the button, though the row shows name and value.
            SetCaption(items_[i].name.c_str());
        }
}

void PushMenu3Class::Clear()
{
    // The caption stays as it is, unlike in PushMenuClass::Clear.
    items_.clear();
    ClearRows();
}

void PushMenu3Class::OnItemChosen(int index)
{
    const Item& item = items_[static_cast<size_t>(index)];
    SetCaption(item.name.c_str());
    // The pointers refer to strings inside items_, so the callback may use them only until items
    // are added or cleared.
    if (callback_.IsSet())
        callback_(item.name.c_str(), item.value.c_str(), item.id);
}
