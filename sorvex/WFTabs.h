// The configuration window's tab strip: holds the docked work fields, shows the selected one and
// detaches a page into a separate window on Ctrl+click.
#pragma once

#include <cstdint>
#include <string>

#include "platform/win/win_api.h"
#include "sorvex/window_map.h"

class WorkField;

// Sent to the strip's parent with a work field (lParam) that a Ctrl+click has just made separate.
constexpr UINT kWorkFieldSeparatedMessage = WM_APP + 11;

class WFTabsClass {
public:
    static constexpr int kMaxTabs = 48;
    static constexpr UINT_PTR kCtrlClickTimer = 77;
    static constexpr UINT kCtrlClickDelayMs = 50;

    explicit WFTabsClass(HWND parent);
    virtual ~WFTabsClass();
    WFTabsClass(const WFTabsClass&) = delete;
    WFTabsClass& operator=(const WFTabsClass&) = delete;

    virtual void Release();
    virtual void SetActive(bool active);
    // False when the strip is full or the control refuses the item.
    virtual bool AddTab(WorkField* field, const char* title);
    virtual void RemoveTab(WorkField* field);
    virtual void Resize(int w, int h);
    // The current work field after the selection changed.
    virtual WorkField* OnSelChange();
    virtual HWND GetWindow();
    virtual WorkField* GetCurrent();
    virtual void SelectTab(WorkField* field);
    virtual HWND GetFocusWindow();
    virtual LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

    const char* GetName() const { return name_.c_str(); }
    int GetCount() const { return count_; }
    int GetCurrentIndex() const { return current_; }
    // The field in tab order, none past the end.
    WorkField* GetField(int index) const;
    bool IsActive() const { return active_ != 0; }

private:
    struct Entry {
        uint8_t selected = 0;
        WorkField* field = nullptr;
    };

    LRESULT OnTabMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    using Subclassed = SubclassedControls<WFTabsClass, &WFTabsClass::OnTabMessage>;
    int IndexOf(const WorkField* field) const;
    void ComputeDisplayRect();
    void PlaceField(WorkField* field);
    void Detach(WorkField* field, HWND focus);
    void OnTimer();

    std::string name_;
    HFONT font_ = nullptr;
    RECT display_{};
    int controlId_ = 0;
    NMHDR notify_{};
    HWND window_ = nullptr;
    HWND parent_;
    WorkField* currentField_ = nullptr;
    uint8_t active_ = 0;
    Entry entries_[kMaxTabs];
    int count_ = 0;
    int current_ = -1;
    uint8_t beingDeleted_ = 0;
    uint8_t windowDestroyed_ = 0;
    uint32_t ctrlClickPending_ = 0;
};
