// Object work fields and the configuration window procedure (a first cut: no object windows; the
// window answers the load-identifier probe).
#include "modules/main_module/config_class.h"

WorkField* ConfigClass::CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow)
{
    (void)tabTitle;
    (void)owner;
    (void)separateWindow;
    return nullptr;
}

void ConfigClass::DockWorkField(WorkField** field) { (void)field; }

void ConfigClass::DestroyWorkField(WorkField** field)
{
    if (field != nullptr)
        *field = nullptr;
}

const char* ConfigClass::WorkFieldObjectName(WorkField* field)
{
    (void)field;
    return "";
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
