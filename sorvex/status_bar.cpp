// The work-field owner's bars: parts ordered by position, hidden and shown by priority, laid out in a
// status-bar control; layout settings of named parts; the attach point for status-bar part objects.
#include "sorvex/status_bar.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

#include "sorvex/config_interface.h"
#include "sorvex/controls.h"
#include "sorvex/ini_filer.h"
#include "sorvex/lng.h"
#include "sorvex/sbar_part_interface.h"
#include "sorvex/string_format.h"
#include "sorvex/workfield_class.h"

namespace {

constexpr char kLinkAlias[] = "WorkfieldOwnerStatusBarClass";
constexpr char kDefaultName[] = "StatusBar";
// Pixels at the right end that LayoutOnce keeps out of the free field when the bar has a grip.
constexpr int kSizeGripWidth = 18;

}  // namespace

// The control is given the address of this slot's pointer, so a slot must stay where it is in
// memory. Parts hold slots through unique_ptr for that reason: growing a list or moving a Part
// leaves the address unchanged.
WorkfieldOwnerStatusBarClass::ControlSlot::ControlSlot(ControlsClass* c, int w) : control(c), width(w)
{
    control->RegisterPointer(&control);
}

WorkfieldOwnerStatusBarClass::ControlSlot::~ControlSlot()
{
    // A null pointer means the control went first, and there is nothing left to unregister from.
    if (control)
        control->UnregisterPointer(&control);
}

// visibility_ is built from name_, so name_ must stay declared before it in the class; members are
// initialised in declaration order, not in the order written here.
WorkfieldOwnerStatusBarClass::WorkfieldOwnerStatusBarClass(WorkfieldOwnerInterface* owner, HWND parent,
                                                           const char* name, int height, bool sizeGrip, bool top)
    : parent_(parent), sizeGrip_(sizeGrip), top_(top), height_(height), owner_(owner),
      name_(name && *name ? name : kDefaultName),
      visibility_(name_.c_str(), false, owner ? owner->GetOwner() : nullptr, 0, false, true)
{
    // WS_VISIBLE is left out, so the window stays hidden until the visibility state shows it.
    DWORD style = WS_CHILD | (sizeGrip ? SBARS_SIZEGRIP : 0) | (top ? CCS_TOP : 0);
    window_ = CreateWindowExA(0, "msctls_statusbar32", "", style, 0, 0, 0, 0, parent, nullptr,
                              GetModuleHandleA(nullptr), nullptr);
    if (window_)
        Subclassed::Subclass(window_, this);
    LOGFONTA lf{};
    // A positive height asks for the cell height in logical units, not the character height.
    lf.lfHeight = 12;
    lf.lfWeight = 500;
    lf.lfCharSet = RUSSIAN_CHARSET;
    std::strcpy(lf.lfFaceName, "MS Sans Serif");
    font_ = CreateFontIndirectA(&lf);
    SendMessageA(window_, WM_SETFONT, reinterpret_cast<WPARAM>(font_), 0);
    SendMessageA(window_, SB_SETMINHEIGHT, static_cast<WPARAM>(height_), 0);
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, 0);

    // Layout looks for the free field in order_, so the parts must be set up before the first
    // call.
    ClearParts();
    themed_ = IsAppThemed() != 0;
    border_ = themed_ ? kThemedBorder : kPlainBorder;
    Layout();

    // The state is still held at 0: the bar starts hidden.
    visibility_.Link(kLinkAlias, MakeCallback<&WorkfieldOwnerStatusBarClass::OnVisibleChanged>(this), false, true);
    // Bars of a "config" object stay hidden. For others 1 is set before Load, so a value that Load
    // brings in has the last word.
    ObjectClass* object = GetOwnerObject();
    if (object && std::strcmp(object->GetCategory(), "config") == 0) {
        visibility_.SetState(0);
    } else {
        visibility_.SetState(1);
        visibility_.Load();
    }
    if (object) {
        AttachPoint point;
        // The default bar is offered under an empty alias, other bars under their own name, which
        // tells several bars of one object apart.
        point.alias = name_ == kDefaultName ? "" : name_;
        point.type = "StatusBar";
        point.handler = MakeCallback<&WorkfieldOwnerStatusBarClass::AttachStatusBarPart>(this);
        object->AddAttachPoint(point);
    }
}

WorkfieldOwnerStatusBarClass::~WorkfieldOwnerStatusBarClass()
{
    // DestroyWindow sends WM_DESTROY before it returns. The flag keeps OnBarMessage from deleting
    // the object a second time from inside its own destructor.
    destroying_ = true;
    if (window_) {
        // The window may already be going down, with WM_DESTROY having led here through Release;
        // it must not be destroyed again then.
        if (!windowDestroyed_)
            DestroyWindow(window_);
        Subclassed::Forget(window_);
    }
    DeleteObject(font_);
    if (owner_)
        owner_->ForgetBar(this);
}

LRESULT WorkfieldOwnerStatusBarClass::OnBarMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    // When the parent takes the window down, the bar object goes with it. No member may be touched
    // after Release.
    if (message == WM_DESTROY) {
        windowDestroyed_ = true;
        if (!destroying_)
            Release();
    }
    return Subclassed::CallControlProc(hwnd, message, wParam, lParam);
}

const char* WorkfieldOwnerStatusBarClass::GetErrorText()
{
    return errorText_.c_str();
}

void WorkfieldOwnerStatusBarClass::Show(bool show)
{
    visibility_.ChangeState(show ? 1 : 0);
}

ObjectClass* WorkfieldOwnerStatusBarClass::GetOwnerObject()
{
    return owner_ ? owner_->GetOwner() : nullptr;
}

// The bar deletes itself, so it must have been made with new, and the caller's pointer is void
// afterwards.
void WorkfieldOwnerStatusBarClass::Release()
{
    delete this;
}

HWND WorkfieldOwnerStatusBarClass::GetWindow()
{
    return window_;
}

int WorkfieldOwnerStatusBarClass::GetHeight()
{
    // A hidden bar reports no height, whatever size its window still has.
    if (!visible_)
        return 0;
    RECT r{};
    GetWindowRect(window_, &r);
    return r.bottom - r.top;
}

void WorkfieldOwnerStatusBarClass::SetMinFreeWidth(int width)
{
    minFreeWidth_ = std::max(width, kMinimumFreeWidth);
    Layout();
}

void WorkfieldOwnerStatusBarClass::Reset()
{
    // Part handles given out earlier are void after this; new parts are numbered from 2 again.
    ClearParts();
    visibility_.Reset();
    visibility_.Link(kLinkAlias, MakeCallback<&WorkfieldOwnerStatusBarClass::OnVisibleChanged>(this), false, false);
}

// Handles are indexes into parts_, and the two entries below 2 are reserved, since 0 is AddPart's
// failure answer. The free field must stay in order_: it divides the left group from the right,
// and the layout code searches for it without a test for its absence. Its width of -1 stands until
// a layout works out the real one.
void WorkfieldOwnerStatusBarClass::ClearParts()
{
    parts_.clear();
    parts_.resize(2);
    parts_[kFreeField].inUse = true;
    parts_[kFreeField].totalWidth = -1;
    order_.assign(1, kFreeField);
}

// The pointer is good until parts_ grows or is cleared, so it must not be kept across AddPart or
// ClearParts.
WorkfieldOwnerStatusBarClass::Part* WorkfieldOwnerStatusBarClass::PartOf(int handle)
{
    if (handle < 0 || handle >= static_cast<int>(parts_.size()) || !parts_[handle].inUse)
        return nullptr;
    return &parts_[handle];
}

// The index is the part's place among those now in the bar, and changes with layouts; -1 means it
// is not shown or the handle is out of range.
int WorkfieldOwnerStatusBarClass::GetPartIndex(int handle) const
{
    if (handle < 0 || handle >= static_cast<int>(parts_.size()))
        return -1;
    return parts_[handle].index;
}

int WorkfieldOwnerStatusBarClass::GetPartWidth(int handle) const
{
    if (handle < 0 || handle >= static_cast<int>(parts_.size()))
        return 0;
    return parts_[handle].totalWidth;
}

size_t WorkfieldOwnerStatusBarClass::GetControlCount(int handle) const
{
    if (handle < 0 || handle >= static_cast<int>(parts_.size()))
        return 0;
    // Slots of released controls remain until the next layout, so they are left out of the count.
    size_t n = 0;
    for (const auto& slot : parts_[handle].controls)
        n += slot->control != nullptr;
    return n;
}

// The height only grows. A plain control 20 high asks for 22 in a plain bar and 24 in a themed
// one; the minimum is sent when that exceeds the present height.
void WorkfieldOwnerStatusBarClass::GrowHeight(ControlsClass* control)
{
    int h = control->IsThemed() ? control->GetHeight() : control->GetHeight() + 2;
    if (themed_)
        h += 2;
    if (h > height_) {
        height_ = h;
        SendMessageA(window_, SB_SETMINHEIGHT, static_cast<WPARAM>(h), 0);
    }
}

// ---------------------------------------------------------------------------------------------
// Parts

int WorkfieldOwnerStatusBarClass::AddPart(int textWidth, int position, int priority, ControlsClass* control,
                                          bool hidden)
{
    errorText_.clear();
    // The sign selects the group, positive from the left and negative from the right; 0 belongs to
    // neither and is taken as 1.
    if (position == 0)
        position = 1;
    textWidth = std::max(textWidth, 0);
    // Priorities must not be negative: ShowHighestPriority uses -1 for "no candidate".
    priority = std::max(priority, 0);
    if (textWidth == 0 && control == nullptr) {
        errorText_ = LngTranslate("No text field width or control to place.");
        return 0;
    }
    Part part;
    part.inUse = true;
    // -1 means not in the bar. The 0 is provisional, as the next layout numbers the shown parts.
    part.index = hidden ? -1 : 0;
    part.position = position;
    part.totalWidth = textWidth;
    part.textWidth = textWidth;
    part.priority = priority;
    part.hidden = hidden;
    if (control) {
        if (control->GetGeneration() != 1) {
            errorText_ = FormatGenerationError("ControlsClass");
            return 0;
        }
        int width = control->GetWidth();
        // The slot remembers the width it added, because a released control can no longer be asked
        // when its share is taken off.
        part.controls.push_back(std::make_unique<ControlSlot>(control, width));
        part.totalWidth += width;
        if (hidden)
            control->Hide();
        else
            control->Show();
        GrowHeight(control);
    }

    int handle = 0;
    for (int i = 2; i < static_cast<int>(parts_.size()); ++i)
        if (!parts_[i].inUse) {
            // The lowest unused entry is taken before the vector grows; existing parts keep their
            // handles either way.
            handle = i;
            break;
        }
    if (handle == 0) {
        handle = static_cast<int>(parts_.size());
        parts_.push_back(std::move(part));
    } else {
        parts_[handle] = std::move(part);
    }

    if (position > 0) {
        // Left group, ascending; a newer part of the same position stands to the right.
        auto at = std::find_if(order_.begin(), order_.end(),
                               [&](int h) { return h == kFreeField || parts_[h].position > position; });
        // With positions 1, 2 and 3 in place, a new 2 goes between the old 2 and the 3; a new 4
        // goes just before the free field.
        order_.insert(at, handle);
    } else {
        // Right group from the right edge; a newer part of the same position stands to the left.
        auto at = std::find_if(order_.rbegin(), order_.rend(),
                               [&](int h) { return h == kFreeField || parts_[h].position < position; });
        // base() is the place to the right of the part found. With -3 and -1 after the free field,
        // a new -2 goes between them; another -2 then goes to the left of the first.
        order_.insert(at.base(), handle);
    }
    // The new part may be hidden at once for lack of room; its handle is valid all the same.
    Layout();
    return handle;
}

int WorkfieldOwnerStatusBarClass::AddNamedPart(const char* name, int textWidth, int position, int priority,
                                               ControlsClass* control)
{
    // The caller's position and priority are defaults that stored settings can replace; text width
    // and control stay the caller's.
    PartLayout layout{position, priority, false};
    LoadPartSettings(name, &layout);
    return AddPart(textWidth, layout.position, layout.priority, control, layout.hidden);
}

// Settings come from three sources in rising order: the caller's defaults, the ini file, and a
// loaded configuration that has the parameter. Part "Clock" of bar "StatusBar" uses the key
// "StatusBar_Part[Clock]".
void WorkfieldOwnerStatusBarClass::LoadPartSettings(const char* partName, PartLayout* layout)
{
    ObjectClass* object = GetOwnerObject();
    std::string key = name_ + "_Part[" + (partName ? partName : "") + "]";
    std::string file = std::string(IniFolder()) + (object ? object->GetClassName() : "") + ".ini";
    char text[kIniValueSize] = {};
    // With no stored value the defaults are written out, which leaves a ready entry to edit, and
    // the same text is then parsed below.
    if (IniReadString(file.c_str(), key.c_str(), text, "Main") == 0) {
        CopyToBuffer(text, sizeof text,
                     FormatText("nPosition[%i] | nPriority[%i] | bHidden[%i]", layout->position, layout->priority,
                                layout->hidden ? 1 : 0));
        IniWriteString(file.c_str(), key.c_str(), text, "Main");
    }
    ConfigInterface* config = object ? object->GetConfig() : nullptr;
    if (config && !config->IsConfigNotLoaded() && config->HasParameter(object, key.c_str()))
        config->LoadStringParameter(object, key.c_str(), text, "");
    // Scanning stops at the first mismatch, so later fields keep their values too: "nPosition[3] |
    // nPriority[x] | bHidden[1]" changes the position alone. The %*c skips the bar between fields.
    int hidden = layout->hidden ? 1 : 0;
    // A number that cannot be read keeps its value.
    std::sscanf(text, "nPosition[%d] %*c nPriority[%d] %*c bHidden[%d]", &layout->position, &layout->priority, &hidden);
    layout->hidden = hidden != 0;
}

bool WorkfieldOwnerStatusBarClass::AddControlToPart(int handle, ControlsClass* control, int position)
{
    if (handle < 2) {
        errorText_ = FormatText(" nPartHandle[%i] < 2 !!!", handle);
        return false;
    }
    if (control == nullptr) {
        errorText_ = LngTranslate("No control to place.");
        return false;
    }
    if (control->GetGeneration() != 1) {
        errorText_ = FormatGenerationError("ControlsClass");
        return false;
    }
    Part* part = PartOf(handle);
    if (part == nullptr)
        return false;
    // Emptied slots go first, so that the position counts live controls.
    DropReleasedControls();
    if (part->index >= 0)
        control->Show();
    else
        control->Hide();
    auto& list = part->controls;
    int n = static_cast<int>(list.size());
    // Positive positions count from the left starting at 1, negative ones from the right. With 3
    // controls, 2 gives index 1, -2 gives 2, -3 gives 1, and -9 is held at 0.
    int at = n;  // -1 and anything past the end append
    if (position == 0 || position == 1)
        at = 0;
    else if (position > 1 && position <= n)
        at = position - 1;
    else if (position <= -2)
        at = std::max(0, n - (-position - 1));
    int width = control->GetWidth();
    list.insert(list.begin() + at, std::make_unique<ControlSlot>(control, width));
    part->totalWidth += width;
    GrowHeight(control);
    Layout();
    return true;
}

bool WorkfieldOwnerStatusBarClass::RemoveControl(int handle, ControlsClass* control)
{
    Part* part = handle >= 2 ? PartOf(handle) : nullptr;
    if (part == nullptr || control == nullptr)
        return false;
    DropReleasedControls();
    // The last control of a part without a text field stays, in line with AddPart, which refuses a
    // part that has neither.
    if (part->controls.size() == 1 && part->textWidth == 0)
        return false;
    auto it = std::find_if(part->controls.begin(), part->controls.end(),
                           [&](const auto& slot) { return slot->control == control; });
    if (it == part->controls.end())
        return false;
    part->totalWidth -= (*it)->width;
    part->controls.erase(it);
    // The control is hidden and not destroyed; erasing its slot has already ended the pointer
    // registration.
    control->Hide();
    Layout();
    return true;
}

bool WorkfieldOwnerStatusBarClass::ReplaceControl(int handle, ControlsClass* oldControl, ControlsClass* newControl)
{
    Part* part = handle >= 2 ? PartOf(handle) : nullptr;
    if (part == nullptr || oldControl == nullptr)
        return false;
    // A missing replacement means removal, under RemoveControl's rules.
    if (newControl == nullptr)
        return RemoveControl(handle, oldControl);
    auto it = std::find_if(part->controls.begin(), part->controls.end(),
                           [&](const auto& slot) { return slot->control == oldControl; });
    if (it == part->controls.end())
        return false;
    int width = newControl->GetWidth();
    // The total moves by the difference: 70 in place of 50 adds 20.
    part->totalWidth += width - (*it)->width;
    *it = std::make_unique<ControlSlot>(newControl, width);
    oldControl->Hide();
    newControl->Show();
    Layout();
    return true;
}

void WorkfieldOwnerStatusBarClass::SetPartText(const char* text, int handle)
{
    // Callers may use 0 for the free field.
    if (handle == 0)
        handle = kFreeField;
    Part* part = PartOf(handle);
    // A part whose text stays is neither measured nor painted again.
    if (part == nullptr || part->text == (text ? text : ""))
        return;
    part->text = text ? text : "";
    // A text field is at least as wide as its text in the bar's font, inside the field's inset.
    if (handle != kFreeField && part->textWidth > 0) {
        constexpr int kInsets = 7;
        HDC dc = GetDC(window_);
        // The bar's own font must be selected, or the measure would be that of the device
        // context's default font.
        HGDIOBJ old = SelectObject(dc, font_);
        SIZE size{0, 0};
        GetTextExtentPoint32A(dc, part->text.c_str(), static_cast<int>(part->text.size()), &size);
        SelectObject(dc, old);
        ReleaseDC(window_, dc);
        // Text 53 wide wants 60, so a field of 40 grows by 20, in the part's total as well. A
        // shorter text later does not shrink it.
        const int wanted = static_cast<int>(size.cx) + kInsets;
        if (wanted > part->textWidth) {
            part->totalWidth += wanted - part->textWidth;
            part->textWidth = wanted;
            // Layout sends the texts of the shown parts again, so nothing is sent here.
            Layout();
            return;
        }
    }
    // A part outside the bar just keeps the text; the layout that brings it in sends it.
    if (part->index >= 0)
        SendMessageA(window_, SB_SETTEXT, static_cast<WPARAM>(part->index),
                     reinterpret_cast<LPARAM>(part->text.c_str()));
}

void WorkfieldOwnerStatusBarClass::ShowPart(int handle, bool show)
{
    Part* part = handle >= 2 ? PartOf(handle) : nullptr;
    if (part == nullptr)
        return;
    // Showing only lifts the ban: the part appears when Layout finds room for it. Hiding takes
    // effect at once, so that its width is free for the layout below.
    part->hidden = !show;
    if (!show && part->index >= 0) {
        part->index = -1;
        ShowPartControls(*part, false);
    }
    Layout();
}

void WorkfieldOwnerStatusBarClass::ShowPartControls(Part& part, bool show)
{
    for (auto& slot : part.controls)
        if (slot->control) {
            if (show)
                slot->control->Show();
            else
                slot->control->Hide();
        }
}

// Passes over parts hidden by request or for lack of room. The action must not add or remove parts
// or controls, since both lists are being walked.
template <class Action>
void WorkfieldOwnerStatusBarClass::ForShownControls(Action action)
{
    for (int handle : order_) {
        Part& part = parts_[handle];
        if (part.hidden || part.index == -1)
            continue;
        for (auto& slot : part.controls)
            if (slot->control)
                action(slot->control);
    }
}

void WorkfieldOwnerStatusBarClass::OnVisibleChanged(const char*, int value)
{
    if (value > 0) {
        ShowWindow(window_, SW_SHOW);
        // Set before Arrange, because GetHeight answers 0 while the flag is false; the hiding
        // branch clears it before Arrange for the same reason.
        visible_ = true;
        if (owner_)
            owner_->Arrange(top_);
        ForShownControls([](ControlsClass* c) { c->Show(); });
    } else {
        ShowWindow(window_, SW_HIDE);
        visible_ = false;
        ForShownControls([](ControlsClass* c) { c->Hide(); });
        if (owner_)
            owner_->Arrange(top_);
    }
}

void WorkfieldOwnerStatusBarClass::OnThemeChanged()
{
    themed_ = IsAppThemed() != 0;
    border_ = themed_ ? kThemedBorder : kPlainBorder;
    // Hidden parts are refreshed too, and the new border width then makes a new layout necessary.
    for (int handle : order_)
        for (auto& slot : parts_[handle].controls)
            if (slot->control)
                slot->control->Refresh();
    Layout();
}

// Serves the attach point made in the constructor. Each failure leaves its reason in the bar's
// owner object, if there is one.
bool WorkfieldOwnerStatusBarClass::AttachStatusBarPart(ObjectClass* target)
{
    ObjectClass* object = GetOwnerObject();
    // The cast is unchecked and rests on the interface name alone, so the generation is compared
    // before the part is asked to place itself.
    auto* part = static_cast<SBarPart_ObjectInterface*>(target->FindInterface("SBarPart_ObjectInterface"));
    if (part == nullptr) {
        if (object)
            object->SetErrorText(
                FormatTranslated("Object [%s] has no StatusBarPart interface !!!", target->GetName()).c_str());
        return false;
    }
    if (part->GetGeneration() != 1) {
        if (object)
            object->SetErrorText(FormatGenerationError("SBarPart_ObjectInterface"));
        return false;
    }
    bool placed = part->PlaceInStatusBar(this);
    if (!placed && object)
        object->SetErrorText(LngTranslate(target->GetErrorText()));
    return placed;
}

// ---------------------------------------------------------------------------------------------
// Layout

void WorkfieldOwnerStatusBarClass::DropReleasedControls()
{
    // A released control clears its slot; the bar forgets it and its width.
    for (Part& part : parts_) {
        auto& list = part.controls;
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->control == nullptr) {
                // The slot's stored width is what the control added to the total, so taking it off
                // keeps the sum right.
                part.totalWidth -= (*it)->width;
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
}

// Picks up controls that changed size since the last layout: one grown from 50 to 65 adds 15 to
// its part. It uses the pointers without a null test, so DropReleasedControls must run first.
void WorkfieldOwnerStatusBarClass::FollowControlWidths()
{
    for (Part& part : parts_)
        for (auto& slot : part.controls) {
            const int width = slot->control->GetWidth();
            part.totalWidth += width - slot->width;
            slot->width = width;
        }
}

void WorkfieldOwnerStatusBarClass::Layout()
{
    DropReleasedControls();
    FollowControlWidths();
    // Each extra pass hides or shows at least one part; a fixed bound keeps a disagreeing bar from looping.
    const int passes = static_cast<int>(parts_.size()) * 2 + 2;
    // A false answer means that parts were hidden or shown and the numbers must be worked out
    // afresh. Five entries, the two reserved ones included, allow 12 passes.
    for (int pass = 0; pass < passes; ++pass)
        if (LayoutOnce())
            return;
}

// Numbers the shown parts and places the left group, then works out the free width. If that makes
// parts come or go, the pass is given up before the bar is told anything; otherwise the right
// group is placed and the edges and texts are sent.
bool WorkfieldOwnerStatusBarClass::LayoutOnce()
{
    // A status bar sizes itself from its parent and its minimum height, so zeros are enough here;
    // the client area read next is then current.
    SetWindowPos(window_, nullptr, 0, 0, 0, 0, 0);
    RECT client{};
    GetClientRect(window_, &client);
    const int width = client.right;
    const int height = client.bottom - 4;
    // Centres the controls vertically and moves x past them: with a client height of 26, a control
    // 16 high gets y = (22 - 16) / 2 + 3 = 6. The themed shift of 3 affects the control's place,
    // not the running x.
    auto place = [&](Part& part, int* x, bool shiftThemed) {
        for (auto& slot : part.controls) {
            ControlsClass* c = slot->control;
            c->SetY((height - c->GetHeight()) / 2 + 3);
            c->SetX(shiftThemed ? *x - 3 : *x);
            *x += c->GetWidth();
        }
    };

    std::vector<int> widths;
    auto free = std::find(order_.begin(), order_.end(), kFreeField);
    int x = 1;
    int k = 0;
    int left = 0;
    for (auto it = order_.begin(); it != free; ++it) {
        Part& part = parts_[*it];
        if (part.index < 0)
            continue;
        if (left != 0)
            x += border_;
        // Within a part the text field stands to the left of the controls.
        x += part.textWidth;
        place(part, &x, themed_ && k != 0);
        part.index = k++;
        widths.push_back(part.totalWidth);
        left += part.totalWidth + border_;
    }
    // left is the space taken and x the place of the next control. With a border of 2, parts of 50
    // and 30 make left 52 + 32 = 84, and half a border brings it to 85.
    if (left != 0) {
        left += border_ / 2;
        x += border_;
    } else {
        x -= border_ / 2;
    }
    const size_t freeSlot = widths.size();
    parts_[kFreeField].index = k++;
    // Holds the free field's place until its width is known.
    widths.push_back(0);
    int right = 0;
    for (auto it = free + 1; it != order_.end(); ++it) {
        Part& part = parts_[*it];
        if (part.index < 0)
            continue;
        part.index = k++;
        widths.push_back(part.totalWidth);
        right += part.totalWidth + border_;
    }

    // For a bar 400 wide with a grip, left 85 and right 62, this gives 400 - 62 - 85 - 18 = 235. A
    // minimum of 250 then asks for 15 to be freed; a minimum of 200 offers 35 to hidden parts.
    int freeWidth = width - right - left - (sizeGrip_ ? kSizeGripWidth : 0);
    if (freeWidth < minFreeWidth_ && HideLowestPriority(minFreeWidth_ - freeWidth))
        return false;
    if (freeWidth > minFreeWidth_ && ShowHighestPriority(freeWidth - minFreeWidth_))
        return false;

    // Moves x over the free field to the start of the right group.
    x += freeWidth;
    for (auto it = free + 1; it != order_.end(); ++it) {
        Part& part = parts_[*it];
        if (part.index < 0)
            continue;
        x += part.textWidth + border_;
        place(part, &x, themed_);
    }
    parts_[kFreeField].totalWidth = freeWidth;
    widths[freeSlot] = freeWidth;

    // SB_SETPARTS takes right edges, not widths. For widths 50, 30, 235 and 60 with a border of 2,
    // the edges are 51, 83, 320 and 382, which leaves 18 of 400 for the grip.
    std::vector<int> edges;
    int edge = 0;
    for (size_t i = 0; i < widths.size(); ++i) {
        edge += widths[i];
        if (i > 0)
            edge += border_;
        else if (left != 0)
            edge += border_ / 2;
        edges.push_back(edge);
    }
    SendMessageA(window_, SB_SETPARTS, edges.size(), reinterpret_cast<LPARAM>(edges.data()));
    // Indexes may have moved to other parts, so the texts are sent again.
    for (int handle : order_) {
        Part& part = parts_[handle];
        if (part.index >= 0)
            SendMessageA(window_, SB_SETTEXT, static_cast<WPARAM>(part.index),
                         reinterpret_cast<LPARAM>(part.text.c_str()));
    }
    return true;
}

// Hides parts in rising priority until the deficit is met. With priorities 0, 2 and 5, widths 40,
// 60 and 30, a border of 2 and a deficit of 50, the first frees 42, the second brings it to 104,
// and the third stays.
bool WorkfieldOwnerStatusBarClass::HideLowestPriority(int deficit)
{
    int freed = 0;
    int level = 0;
    while (freed < deficit) {
        int next = INT_MAX;
        for (int handle : order_) {
            if (handle == kFreeField)
                continue;
            Part& part = parts_[handle];
            if (part.index < 0)
                continue;
            if (part.priority <= level && freed < deficit) {
                // The hidden flag is left alone, so ShowHighestPriority can bring the part back
                // when there is room.
                part.index = -1;
                ShowPartControls(part, false);
                freed += part.totalWidth + border_;
            } else {
                next = std::min(next, part.priority);
            }
        }
        // No shown part is left, so the deficit has to stand.
        if (next == INT_MAX)
            break;
        level = next;
    }
    // False tells LayoutOnce that nothing changed, and it goes on with a free field below the
    // minimum.
    return freed > 0;
}

// Brings back parts that were dropped for lack of room, highest priority first and from the right
// within one priority. Parts hidden by request are passed over.
bool WorkfieldOwnerStatusBarClass::ShowHighestPriority(int surplus)
{
    bool shown = false;
    while (surplus > 0) {
        int highest = -1;
        bool leftShown = false;
        for (int handle : order_) {
            if (handle == kFreeField)
                continue;
            const Part& part = parts_[handle];
            if (part.index == -1 && !part.hidden)
                highest = std::max(highest, part.priority);
            if (part.index >= 0 && part.position >= 1)
                leftShown = true;
        }
        if (highest < 0)
            break;
        for (auto it = order_.rbegin(); it != order_.rend(); ++it) {
            if (*it == kFreeField)
                continue;
            Part& part = parts_[*it];
            if (part.index != -1 || part.hidden || part.priority < highest)
                continue;
            // The first part of the left group also costs the half border that LayoutOnce adds
            // once that group is not empty: with a border of 2, a part of 50 needs 53 instead of
            // 52.
            int need = part.totalWidth + border_ + (!leftShown && part.position >= 1 ? border_ / 2 : 0);
            // The search ends at the first part that does not fit; a narrower one of lower
            // priority does not overtake it.
            if (surplus < need)
                return shown;
            // Any value from 0 up marks the part as shown; the repeated pass gives it the real
            // index.
            part.index = 0;
            ShowPartControls(part, true);
            surplus -= need;
            shown = true;
        }
    }
    return shown;
}
