// The work fields of the configuration's objects (tabs of its tab strip or separate windows), the
// list of separate windows, and the configuration window's procedure.
#include "modules/main_module/config_class.h"

#include <algorithm>

#include "sorvex/WFObject.h"
#include "sorvex/WFTabs.h"
#include "sorvex/params.h"
#include "sorvex/status_bar.h"

namespace {

// The integer parameter of the owner's object, else the default.
int SeparateWindowValue(ObjectClass* object, const char* name, int defaultValue)
{
    // Because the lookup is limited to kIntegerParameterKind, the unchecked cast relies on the
    // match being an IntegerParameter.
    auto* parameter = static_cast<IntegerParameter*>(object->FindParameter(kIntegerParameterKind, name));
    return parameter ? parameter->GetValue() : defaultValue;
}

}  // namespace

// Returns null in two cases: a missing or mismatched owner also sets the error text, while a
// missing tab strip sets none. Otherwise the new field ends up in exactly one place, the list of
// separate windows or the tab strip, which is where DockWorkField and DestroyWorkField look for
// it.
WorkField* ConfigClass::CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow)
{
    if (owner == nullptr || owner->GetGeneration() != kGeneration) {
        SetErrorText(FormatGenerationError("WorkfieldOwnerInterface"));
        return nullptr;
    }
    // Needed for a separate window too, since the tab strip's window is the parent in both cases.
    if (tabs_ == nullptr)
        return nullptr;
    WorkFieldParams params;
    // Must run before the position lines below, which pass the values already in params as their
    // fallbacks.
    InitWorkFieldParams(&params);
    params.parent = tabs_->GetWindow();
    params.child = separateWindow ? 0 : 1;
    params.docked = separateWindow ? 0 : 1;
    params.border = 2;
    ObjectClass* object = owner->GetOwner();
    params.x = SeparateWindowValue(object, "SeparateWindow_X0_px", params.x);
    params.y = SeparateWindowValue(object, "SeparateWindow_Y0_px", params.y);
    params.width = SeparateWindowValue(object, "SeparateWindow_DX_px", params.width);
    params.height = SeparateWindowValue(object, "SeparateWindow_DY_px", params.height);
    // A configuration file "a.cfg" with the tab title "Plot" gives "a.cfg :: Plot"; a null title
    // leaves "a.cfg :: ". The string is a local because params.caption only points into it, so it
    // has to live until WFObject is constructed.
    std::string caption = std::string(GetConfigFile()) + " :: " + (tabTitle ? tabTitle : "");
    params.caption = caption.c_str();
    WorkField* field = new WFObject(params, owner);
    if (separateWindow)
        separateWindows_.push_back({field, tabTitle ? tabTitle : ""});
    else
        tabs_->AddTab(field, tabTitle);
    return field;
}

// Turns a separate window back into a tab and leaves the caller's pointer as it is. A field that
// is not in the list is not moved, but its "SeparateWindow" state is still set to 0 and saved.
void ConfigClass::DockWorkField(WorkField** field)
{
    if (field == nullptr || *field == nullptr)
        return;
    WorkField* docking = *field;
    auto listed = std::find_if(separateWindows_.begin(), separateWindows_.end(),
                               [docking](const SeparateWindow& window) { return window.field == docking; });
    if (listed != separateWindows_.end() && tabs_ != nullptr) {
        // Copied because erasing the record destroys its title, which AddTab still needs.
        std::string title = listed->title;
        {
            ScopedSpinLock hold(&separateWindowsLock_);
            separateWindows_.erase(listed);
        }
        // The field gets its new parent before it becomes a tab, and it is selected only once
        // AddTab has made the tab.
        docking->SetParentWindow(tabs_->GetWindow(), nullptr);
        SetFocus(topLevel_ ? mainWindow_ : (workField_ ? workField_->GetInnerWindow() : nullptr));
        tabs_->AddTab(docking, title.c_str());
        tabs_->SelectTab(docking);
    }
    WorkfieldOwnerInterface* owner = docking->GetOwner();
    ObjectClass* object = owner ? owner->GetOwner() : nullptr;
    if (auto* state =
            object ? static_cast<StateVarType*>(object->FindParameter(kStateVarKind, "SeparateWindow")) : nullptr) {
        state->ChangeState(0);
        state->Save();
    }
}

// Takes the field out of the list and the tab strip before releasing it, then clears the caller's
// pointer, so a second call through the same pointer does nothing.
void ConfigClass::DestroyWorkField(WorkField** field)
{
    if (field == nullptr || *field == nullptr)
        return;
    WorkField* destroyed = *field;
    // The clock and docking use every listed record: a deleted field leaves the list first.
    {
        ScopedSpinLock hold(&separateWindowsLock_);
        std::erase_if(separateWindows_,
                      [destroyed](const SeparateWindow& window) { return window.field == destroyed; });
    }
    if (tabs_ != nullptr)
        tabs_->RemoveTab(destroyed);
    destroyed->Release();
    *field = nullptr;
}

// A gap anywhere in the chain from field to owner to object gives "" instead of null.
const char* ConfigClass::WorkFieldObjectName(WorkField* field)
{
    WorkfieldOwnerInterface* owner = field != nullptr ? field->GetOwner() : nullptr;
    ObjectClass* object = owner != nullptr ? owner->GetOwner() : nullptr;
    return object != nullptr ? object->GetName() : "";
}

// Copies the pointers so that the caller can walk them without holding the lock. The copy can be
// out of date as soon as the lock is released; IsSeparateWindowListed tells whether a field is
// still listed.
std::vector<WorkField*> ConfigClass::SeparateWindowFields()
{
    std::vector<WorkField*> fields;
    ScopedSpinLock hold(&separateWindowsLock_);
    for (const SeparateWindow& window : separateWindows_)
        fields.push_back(window.field);
    return fields;
}

bool ConfigClass::IsSeparateWindowListed(WorkField* field)
{
    ScopedSpinLock hold(&separateWindowsLock_);
    return std::any_of(separateWindows_.begin(), separateWindows_.end(),
                       [field](const SeparateWindow& window) { return window.field == field; });
}

// Reached through kWorkFieldSeparatedMessage. The caption stored here is the title DockWorkField
// later gives the tab.
void ConfigClass::OnWorkFieldSeparated(WorkField* field)
{
    ScopedSpinLock hold(&separateWindowsLock_);
    separateWindows_.push_back({field, field->GetAltCaption()});
}

// The console test is made on both sides of OnSelChange: before it for the tab being left, whose
// key capture ends, and after it for the tab now shown, whose capture begins.
void ConfigClass::OnTabChanged()
{
    if (GetKeyboard() != nullptr && IsConsoleTabCurrent())
        CaptureSpecialKeys(false);
    tabs_->OnSelChange();
    if (GetKeyboard() != nullptr && IsConsoleTabCurrent())
        CaptureSpecialKeys(true);
    // Focus moves only while the configuration is active, so a tab change elsewhere does not take
    // the keyboard from another window.
    if (active_) {
        HWND focus = tabs_->GetFocusWindow();
        SetFocus(focus ? focus : (topLevel_ ? mainWindow_ : (workField_ ? workField_->GetInnerWindow() : nullptr)));
    }
}

LRESULT ConfigClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_CHAR:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP: return OnKeyMessage(window, message, wParam, lParam);
        case WM_TIMER: OnTimer(); return 0;
        case WM_MOUSEWHEEL: return OnMouseWheel(window, message, wParam, lParam);
        case WM_NOTIFY:
            if (tabs_ != nullptr && reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGE)
                OnTabChanged();
            return 0;
        case WM_NCACTIVATE:
            // Posted, not sent, so the inner window handles it later while the default procedure
            // answers for this window at once.
            if (workField_ != nullptr)
                PostMessageA(workField_->GetInnerWindow(), message, wParam, lParam);
            return DefWindowProcA(window, message, wParam, lParam);
        case WM_SETFOCUS:
            SetFocus(topLevel_ ? mainWindow_ : (workField_ ? workField_->GetInnerWindow() : nullptr));
            return 0;
        case WM_PAINT: {
            // The empty paint pair validates the update region; without it Windows would keep
            // sending WM_PAINT.
            PAINTSTRUCT ps;
            BeginPaint(window, &ps);
            EndPaint(window, &ps);
            return 0;
        }
        case WM_ERASEBKGND:
            // Without visual themes, a one-pixel highlight line is drawn along the bottom edge
            // when the status bar has a height: a client area 400 pixels high gets it in row 399.
            if (statusBar_ != nullptr && statusBar_->GetHeight() != 0 && !IsAppThemed()) {
                HDC hdc = reinterpret_cast<HDC>(wParam);
                RECT client{};
                GetClientRect(window, &client);
                HGDIOBJ old = SelectObject(hdc, GetSysColorBrush(COLOR_3DHILIGHT));
                PatBlt(hdc, 0, client.bottom - 1, client.right, 1, PATCOPY);
                // The device context belongs to the sender of the message, so its old brush goes
                // back. The system color brush is not ours to delete.
                SelectObject(hdc, old);
            }
            return 0;
        // Answering WM_CLOSE here keeps DefWindowProcA from destroying the window.
        case WM_SIZE:
        case WM_CLOSE: return 0;
        case kLoadIdMessage: return static_cast<LRESULT>(loadId_);
        case kWorkFieldSeparatedMessage: OnWorkFieldSeparated(reinterpret_cast<WorkField*>(lParam)); return 0;
        case kSelectConsoleMessage: SelectConsoleTab(); return 0;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
