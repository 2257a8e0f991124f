// The work field of an object with a window of its own: it reports its events to the object.
#pragma once

#include "sorvex/workfield_class.h"

// A work field whose events go to its owner.
class WFObject : public WorkField {
public:
    WFObject(const WorkFieldParams& params, WorkfieldOwnerInterface* owner);
    ~WFObject() override;

    void OnActivate(bool active) override;
    HWND GetFocusWindow() override;
    void SetPosition(int x, int y, int w, int h) override;
    void OnTimer() override;
    LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    WorkfieldOwnerInterface* GetOwner() override { return owner_; }
    void SetOwner(WorkfieldOwnerInterface* owner) override { owner_ = owner; }
    LRESULT OnFrameSize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnSetFocus(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnEraseBackground(HWND hwnd, UINT message, HDC hdc, LPARAM lParam) override;

private:
    int ControlBarHeight();
    int StatusBarHeight();

    WorkfieldOwnerInterface* owner_;
};
