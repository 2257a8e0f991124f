#include "support/windowed_test_config.h"

#include "platform/win/layer.h"
#include "sorvex/WFObject.h"

namespace {

LRESULT CALLBACK ParentProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcA(hwnd, message, wParam, lParam);
}

}  // namespace

WindowedTestConfig::WindowedTestConfig(int width, int height) : width_(width), height_(height)
{
    platform::win::StartWindowLayer(platform::win::BackendKind::Headless);
    static const bool registered = [] {
        WNDCLASSA wc{};
        wc.lpfnWndProc = &ParentProc;
        wc.lpszClassName = "WindowedTestConfigParent";
        wc.hbrBackground = CreateSolidBrush(0xE0E0E0);
        return RegisterClassA(&wc) != 0;
    }();
    (void)registered;
    window_ = CreateWindowExA(0, "WindowedTestConfigParent", "test", WS_OVERLAPPEDWINDOW | WS_VISIBLE | WS_CLIPCHILDREN,
                              0, 0, width, height, nullptr, nullptr, nullptr, nullptr);
}

WindowedTestConfig::~WindowedTestConfig()
{
    DestroyWindow(window_);
    Pump();
}

WorkField* WindowedTestConfig::CreateWorkField(const char*, WorkfieldOwnerInterface* owner, bool)
{
    WorkFieldParams params;
    InitWorkFieldParams(&params);
    params.docked = 1;
    params.child = 1;
    params.parent = window_;
    params.border = 2;
    auto* field = new WFObject(params, owner);
    RECT client{};
    GetClientRect(window_, &client);
    field->SetPosition(0, 0, client.right, client.bottom);
    field->Show(SW_SHOW);
    return field;
}

void WindowedTestConfig::DestroyWorkField(WorkField** field)
{
    if (field && *field) {
        (*field)->Release();
        *field = nullptr;
    }
}

void WindowedTestConfig::ActivateObjectWindow(WorkField*)
{
    ++activateCount_;
}

int WindowedTestConfig::Pump()
{
    int n = 0;
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageA(&m);
        ++n;
    }
    return n;
}
