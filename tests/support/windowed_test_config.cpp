/*
 * Gives test objects real work fields as children of one headless parent window, which is created
 * after the layer is started and destroyed with the configuration.
 */
#include "support/windowed_test_config.h"

#include "sorvex/WFObject.h"

WindowedTestConfig::WindowedTestConfig(int width, int height) : width_(width), height_(height)
{
    windowtest::StartHeadless();
    window_ = windowtest::ParentWindow::Create(width, height);
}

WindowedTestConfig::~WindowedTestConfig()
{
    DestroyWindow(window_);
    windowtest::Pump();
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
    // Null and already cleared pointers pass without effect; clearing the caller's pointer after
    // Release makes a second call harmless.
    if (field && *field) {
        (*field)->Release();
        *field = nullptr;
    }
}

void WindowedTestConfig::ActivateObjectWindow(WorkField*)
{
    // Only counted: no window is activated.
    ++activateCount_;
}
