// Work fields: the frame and inner window in which a windowed object shows itself, docked as a page of
// the tab strip or separate as a top-level window; their creation block, and what an object with a work
// field answers to its work field and bars.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_api.h"
#include "sorvex/main_classes.h"

class WorkField;
class WorkfieldOwnerStatusBarClass;

using KeyCallback = Callback<void(int character)>;

// Creation block of a work field and of a console (the console reads its own fields).
struct WorkFieldParams {
    int x;
    int y;
    int width;
    int height;
    int backColor;  // -1: the class default
    HWND parent;
    uint8_t child;
    uint8_t docked;  // work field: a page of the parent; console: framed
    uint8_t frameCaption;
    int border;
    int frameStyle;
    uint8_t statusBar;
    uint8_t noScrollBar;
    int textWindowExStyle;
    int reserved1;
    int reserved2;
    const char* caption;
    const char* secondCaption;
    KeyCallback keyCallback;
};

void InitWorkFieldParams(WorkFieldParams* params);

// "%s" for the first instance of a class, "%s_%i" with the count for later ones.
std::string InstanceName(const char* className, int count);

// What an object with a work field answers to its work field and bars.
class WorkfieldOwnerInterface : public InterfaceClass {
public:
    explicit WorkfieldOwnerInterface(ObjectClass* owner) : InterfaceClass(owner, "WorkfieldOwnerInterface") {}

    virtual void OnSysColorChange() = 0;
    virtual void Arrange(bool relayoutFrame) = 0;
    virtual void OnTimer() = 0;
    virtual HWND GetFocusWindow() = 0;
    virtual HWND GetWindow() { return window_; }
    virtual HWND GetMainWindow() { return mainWindow_; }
    virtual bool IsVisible() { return IsWindowVisible(window_) != 0; }
    virtual void OnActivate(bool active) { (void)active; }
    virtual LRESULT OnMouseWheel(HWND, UINT, WPARAM, LPARAM) { return 0; }
    virtual LRESULT OnKeyMessage(HWND, UINT, WPARAM, LPARAM) { return 0; }
    virtual WorkfieldOwnerStatusBarClass* GetStatusBar() { return statusBar_; }
    virtual WorkfieldOwnerStatusBarClass* GetControlBar() { return controlBar_; }
    virtual void DockWorkField() = 0;
    virtual void OnResize(RECT rect) { (void)rect; }

    WorkField* GetWorkField() const { return workField_; }
    const char* GetTabTitle() const { return tabTitle_.c_str(); }
    // A work field or bar that goes with its window leaves no pointer behind.
    void ForgetWorkField(WorkField* field)
    {
        if (workField_ == field)
            workField_ = nullptr;
    }
    void ForgetBar(WorkfieldOwnerStatusBarClass* bar)
    {
        if (statusBar_ == bar)
            statusBar_ = nullptr;
        if (controlBar_ == bar)
            controlBar_ = nullptr;
    }

protected:
    WorkField* workField_ = nullptr;
    HWND window_ = nullptr;
    HWND mainWindow_ = nullptr;
    RECT layout_{};
    std::string tabTitle_;
    WorkfieldOwnerStatusBarClass* statusBar_ = nullptr;
    WorkfieldOwnerStatusBarClass* controlBar_ = nullptr;
};

// The frame and inner window pair. Destroying the frame from outside deletes the work field; deleting
// the work field destroys its windows.
class WorkField : public GlobalClass {
public:
    // The window classes every kind of work field shares.
    static constexpr char kInnerClassName[] = "WorkFieldWindowClass";
    static constexpr char kFrameClassName[] = "WorkFieldOuterWindowClass";
    // The lParam of WM_NCACTIVATE that a control's pop-up list sends to its reference window.
    static constexpr LPARAM kPopupActivation = 77;
    static constexpr uint32_t kPopupDeactivationDelayMs = 90;

    explicit WorkField(const WorkFieldParams& params);
    ~WorkField() override;
    WorkField(const WorkField&) = delete;
    WorkField& operator=(const WorkField&) = delete;

    virtual void Release();
    virtual void Show(int nCmdShow);
    virtual void OnActivate(bool active);
    virtual HWND GetFocusWindow();
    virtual void SetPosition(int x, int y, int w, int h);
    virtual void Relayout();
    virtual void OnTimer();
    virtual LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual WorkfieldOwnerInterface* GetOwner();
    virtual void SetOwner(WorkfieldOwnerInterface* owner);
    virtual void SetParentWindow(HWND parent, HWND focus);
    virtual const char* GetAltCaption();
    virtual const char* GetCaption();
    virtual LRESULT OnFrameSize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSize(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnCommand(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnSetFocus(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    virtual LRESULT OnEraseBackground(HWND hwnd, UINT message, HDC hdc, LPARAM lParam);

    const char* GetName() const { return name_.c_str(); }
    HWND GetFrameWindow() const { return frame_; }
    HWND GetInnerWindow() const { return inner_; }
    int GetBorder() const { return border_; }
    bool IsDocked() const { return docked_ != 0; }
    bool IsChild() const { return child_ != 0; }
    HWND GetDockingParent() const { return dockingParent_; }
    uint32_t GetActivationCount() const { return activationCount_; }
    // Left, top, width and height of the separate window.
    RECT GetSeparateRect() const { return separate_; }

protected:
    void NameInstance(const char* className, int count) { name_ = InstanceName(className, count); }
    bool IsBusy() const { return busy_ != 0; }
    bool IsMinimized() const { return minimized_ != 0; }
    static void FillWithButtonFace(HDC hdc, int x, int y, int w, int h);

    std::string name_;
    int border_ = 0;
    uint8_t docked_ = 0;
    uint8_t child_ = 0;
    HWND dockingParent_ = nullptr;
    HWND frame_ = nullptr;
    HWND inner_ = nullptr;
    RECT position_{};  // left, top, width, height of the last SetPosition

private:
    LRESULT OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnInnerMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // What the frame and the inner window handle alike.
    LRESULT OnWindowMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnNcActivate(HWND hwnd, WPARAM wParam, LPARAM lParam);
    void OnWindowDestroyed();
    void NoteSizeKind(WPARAM kind);
    void LayoutFrame(int width, int height);
    HWND CreateFrame(DWORD exStyle, const char* title, DWORD style, int x, int y, int w, int h, HWND parent);
    void ReplaceFrame(HWND newFrame);
    void DropBackPointers();

    bool beingDeleted_ = false;
    bool windowsDestroyed_ = false;
    uint8_t busy_ = 0;
    RECT separate_{};
    std::string caption_;
    std::string secondCaption_;
    KeyCallback keyCallback_;
    uint32_t lastPopupActivation_ = 0;
    uint32_t activationCount_ = 0;
    uint8_t deferredActivation_ = 0;
    uint8_t minimized_ = 0;
    uint8_t frameHasFocus_ = 0;
    uint8_t becomingSeparate_ = 0;
};
