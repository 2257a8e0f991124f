// Object work fields and the configuration window procedure (a first cut: no object windows; the
// window answers the load-identifier probe).
#include "modules/main_module/config_class.h"

#include "sorvex/WFObject.h"

WorkField* ConfigClass::CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow)
{
    (void)separateWindow;
    if (owner == nullptr || owner->GetGeneration() != kGeneration) {
        SetErrorText(FormatGenerationError("WorkfieldOwnerInterface"));
        return nullptr;
    }
    if (tabs_ == nullptr)
        return nullptr;
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.parent = tabs_->GetWindow();
    params.child = 1;
    params.docked = 1;
    auto* field = new WFObject(params, owner);
    tabs_->AddTab(field, tabTitle);
    return field;
}

void ConfigClass::DockWorkField(WorkField** field) { (void)field; }

void ConfigClass::DestroyWorkField(WorkField** field)
{
    if (tabs_ != nullptr)
        tabs_->RemoveTab(*field);
    (*field)->Release();
    *field = nullptr;
}

const char* ConfigClass::WorkFieldObjectName(WorkField* field)
{
    WorkfieldOwnerInterface* owner = field != nullptr ? field->GetOwner() : nullptr;
    ObjectClass* object = owner != nullptr ? owner->GetOwner() : nullptr;
    return object != nullptr ? object->GetName() : "";
}

LRESULT CALLBACK ConfigClass::ConfigWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_CREATE) {
        auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, 0, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    }
    auto* config = reinterpret_cast<ConfigClass*>(GetWindowLongPtrA(window, 0));
    if (config == nullptr)
        return DefWindowProcA(window, message, wParam, lParam);
    return config->WindowProc(window, message, wParam, lParam);
}

LRESULT ConfigClass::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case kLoadIdMessage:
        return static_cast<LRESULT>(loadId_);
    case kSelectConsoleMessage:
        SelectConsoleTab();
        return 0;
    case WM_NOTIFY:
        if (tabs_ != nullptr && reinterpret_cast<NMHDR*>(lParam)->code == TCN_SELCHANGE) {
            tabs_->OnSelChange();
            return 0;
        }
        break;
    case WM_TIMER:
        if (wParam == kTimerId) {
            OnTimer();
            return 0;
        }
        break;
    default:
        break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
}
