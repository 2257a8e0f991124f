// The bar at the bottom ("StatusBar") or top ("ControlBar") of a work field: a status-bar control divided
// into parts left and right of one free field; parts of low priority give way when the bar is short.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/win/win_api.h"
#include "sorvex/main_classes.h"
#include "sorvex/params.h"
#include "sorvex/window_map.h"

class ControlsClass;
class WorkfieldOwnerInterface;

class WorkfieldOwnerStatusBarClass : public GlobalClass {
public:
    static constexpr int kFreeField = 1;
    static constexpr int kMinimumFreeWidth = 24;
    static constexpr int kThemedBorder = 7;
    static constexpr int kPlainBorder = 4;

    // Position, priority and hidden flag of a part, as the layout settings keep them.
    struct PartLayout {
        int position;
        int priority;
        bool hidden;
    };

    WorkfieldOwnerStatusBarClass(WorkfieldOwnerInterface* owner, HWND parent, const char* name, int height,
                                 bool sizeGrip, bool top);
    ~WorkfieldOwnerStatusBarClass() override;
    WorkfieldOwnerStatusBarClass(const WorkfieldOwnerStatusBarClass&) = delete;
    WorkfieldOwnerStatusBarClass& operator=(const WorkfieldOwnerStatusBarClass&) = delete;

    virtual const char* GetErrorText();
    virtual void Show(bool show);
    virtual ObjectClass* GetOwnerObject();
    virtual int AddNamedPart(const char* name, int textWidth, int position, int priority, ControlsClass* control);
    virtual void Release();
    virtual HWND GetWindow();
    // The part's handle (2 or above), 0 when refused.
    virtual int AddPart(int textWidth, int position, int priority, ControlsClass* control, bool hidden);
    virtual bool AddControlToPart(int handle, ControlsClass* control, int position);
    virtual bool RemoveControl(int handle, ControlsClass* control);
    virtual bool ReplaceControl(int handle, ControlsClass* oldControl, ControlsClass* newControl);
    virtual void SetPartText(const char* text, int handle);
    virtual int GetHeight();
    virtual void Layout();
    virtual void SetMinFreeWidth(int width);
    virtual void ShowPart(int handle, bool show);
    virtual void OnThemeChanged();
    virtual void Reset();
    virtual void ClearParts();

    // Replaces the layout by the one stored for the named part, writing it first when missing.
    void LoadPartSettings(const char* partName, PartLayout* layout);
    // The handler of the bar's attach point.
    bool AttachStatusBarPart(ObjectClass* target);

    const char* GetName() const { return name_.c_str(); }
    StateVarType& GetVisibility() { return visibility_; }
    bool IsVisible() const { return visible_; }
    // Handles in display order, left to right.
    const std::vector<int>& GetOrder() const { return order_; }
    // The part's index in the window, -1 while hidden; also for released handles.
    int GetPartIndex(int handle) const;
    int GetPartWidth(int handle) const;
    int GetBorder() const { return border_; }
    int GetMinFreeWidth() const { return minFreeWidth_; }
    size_t GetControlCount(int handle) const;

private:
    // A control placed in a part; the control clears the pointer when it goes.
    struct ControlSlot {
        ControlSlot(ControlsClass* c, int w);
        ~ControlSlot();
        ControlSlot(const ControlSlot&) = delete;
        ControlSlot& operator=(const ControlSlot&) = delete;
        ControlsClass* control;
        int width;
    };
    struct Part {
        bool inUse = false;
        int index = 0;
        int position = 1;
        int totalWidth = 0;
        int textWidth = 0;
        int priority = 0;
        bool hidden = false;
        std::string text;
        std::vector<std::unique_ptr<ControlSlot>> controls;
    };

    LRESULT OnBarMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    using Subclassed = SubclassedControls<WorkfieldOwnerStatusBarClass, &WorkfieldOwnerStatusBarClass::OnBarMessage>;
    void OnVisibleChanged(const char* name, int value);
    Part* PartOf(int handle);
    // A control that grew (or shrank) since it was placed takes its new width into its part.
    void FollowControlWidths();
    void GrowHeight(ControlsClass* control);
    void DropReleasedControls();
    bool LayoutOnce();
    bool HideLowestPriority(int deficit);
    bool ShowHighestPriority(int surplus);
    void ShowPartControls(Part& part, bool show);
    template <class Action>
    void ForShownControls(Action action);

    std::vector<Part> parts_;
    std::vector<int> order_;
    HWND window_ = nullptr;
    HFONT font_ = nullptr;
    HWND parent_;
    bool destroying_ = false;
    bool windowDestroyed_ = false;
    bool visible_ = false;
    bool sizeGrip_;
    bool top_;
    bool themed_ = false;
    int height_;
    int minFreeWidth_ = kMinimumFreeWidth;
    int border_ = kPlainBorder;
    WorkfieldOwnerInterface* owner_;
    std::string name_;
    StateVarType visibility_;
    std::string errorText_;
};
