// WindowedTestConfig: a TestConfig whose objects get real work fields (docked in a window of its own, under the
// headless window layer), for objects that need their windows: the terminal and its tests.
#pragma once

#include "support/test_config.h"
#include "support/window_fixture.h"

class WindowedTestConfig : public TestConfig {
public:
    // The work fields' parent window is width x height; each field fills it.
    explicit WindowedTestConfig(int width = 900, int height = 600);
    ~WindowedTestConfig() override;

    WorkField* CreateWorkField(const char* tabTitle, WorkfieldOwnerInterface* owner, bool separateWindow) override;
    void DestroyWorkField(WorkField** field) override;
    void ActivateObjectWindow(WorkField* field) override;

    HWND GetWindow() const { return window_; }
    int GetActivateCount() const { return activateCount_; }

private:
    HWND window_ = nullptr;
    int width_, height_;
    int activateCount_ = 0;
};
