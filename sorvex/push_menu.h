// Menu buttons: a push button that opens a list of items next to it; choosing an item tells the owner and
// closes the list. Three kinds differ in what an item carries and how the owner is told; two are bound to a
// parameter.
#pragma once

#include <atomic>
#include <deque>
#include <string>
#include <vector>

#include "sorvex/controls.h"
#include "sorvex/params.h"
#include "sorvex/window_map.h"

using MenuIdCallback = Callback<void(int id)>;
using MenuTextCallback = Callback<void(const char* text, int value)>;
using MenuNameValueCallback = Callback<void(const char* name, const char* value, int id)>;

struct PushMenuParams {
    int controlId;
    int width, height;
    HWND parent;
    HWND notifyWindow;
    HWND referenceWindow;  // its rectangle decides whether the list opens below or above; gets its WM_NCACTIVATE
    int x, y;
    COLORREF listBackground, highlight;  // 0 = the defaults
    MenuIdCallback callback;
};

struct IntegerParameterPushMenuParams {
    int width = 10, height = 18;
    HWND parent = nullptr;
    HWND referenceWindow = nullptr;
    IntegerParameter* parameter = nullptr;
    int x = 0, y = 0;
    COLORREF listBackground = 0, highlight = 0;
};

struct PushMenu2Params {
    const char* caption;
    int controlId;
    int width, height;
    HWND parent;
    HWND notifyWindow;
    HWND referenceWindow;
    int x, y;
    COLORREF listBackground, highlight;
    MenuTextCallback callback;
};

struct StringParameterPushMenu2Params {
    const char* caption = nullptr;
    int width = 10, height = 18;
    HWND parent = nullptr;
    HWND referenceWindow = nullptr;
    StringParameter* parameter = nullptr;
    int x = 0, y = 0;
    COLORREF listBackground = 0, highlight = 0;
};

struct PushMenu3Params {
    const char* caption;
    int controlId;  // kept, not sent
    int width, height;
    HWND parent;
    HWND referenceWindow;
    int x, y;
    COLORREF listBackground, highlight;
    MenuNameValueCallback callback;
};

// What the three kinds share: the button, the list window and its rows, opening and closing.
class PushMenuBase : public ControlsClass {
public:
    static constexpr COLORREF kDefaultListBackground = 0xEED9CC;
    static constexpr COLORREF kDefaultHighlight = 0xCEB9AC;

    ~PushMenuBase() override;

    int GetWidth() override { return width_; }
    int GetHeight() override { return height_; }
    void SetX(int x) override;
    void SetY(int y) override;
    void Show() override { ShowWindow(button_, SW_SHOW); }
    void Hide() override;
    void Refresh() override {}

    HWND GetButton() const { return button_; }
    HWND GetList() const { return list_; }
    bool IsListShown() const { return listShown_; }
    int GetSelected() const { return selected_; }
    int GetItemHeight() const { return itemHeight_; }
    int GetItemCount() const { return ItemCount(); }
    std::string GetItemText(int index) const { return RowText(index); }
    std::string GetCaption() const;

protected:
    struct Geometry {
        int controlId;
        int width, height;
        HWND parent, notifyWindow, referenceWindow;
        int x, y;
        COLORREF listBackground, highlight;
    };
    PushMenuBase(const char* listClass, const char* caption, const Geometry& geometry, int enableThreshold,
                 bool postsActivation);

    virtual int ItemCount() const = 0;
    // The row's text as the list shows it, and where it starts.
    virtual std::string RowText(int index) const = 0;
    virtual int RowX(int index) const = 0;
    // Tells the owner; the caption is changed by the kind.
    virtual void OnItemChosen(int index) = 0;

    // After an item was appended: the list grows by a row and widens to the row's text as its font
    // measures it.
    void AddRow(int index);
    // Rows removed: the list back to its empty size, the button disabled.
    void ClearRows();
    void MarkSelected(int index);
    void SetCaption(const char* text);
    void SetDisabled(bool disabled);
    // Message 42100 with the text, sent to the notify window from the list's queue: the text lives until the
    // owner has handled it, and a control released before then sends nothing.
    void PostChosenText(const std::string& text);
    HWND GetNotifyWindow() const { return notifyWindow_; }
    int GetControlId() const { return controlId_; }

private:
    LRESULT OnButtonMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    using Subclassed = SubclassedControls<PushMenuBase, &PushMenuBase::OnButtonMessage>;
    LRESULT OnListMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void OpenList();
    void ShowList();
    void HideList();
    void PlaceList(int left, int top);
    void PaintList(HDC hdc);
    void TellReference(bool active);
    void UpdateEnabled();
    int RowAt(LPARAM lParam) const;
    // Widens the button to the caption as its font measures it (the given width is the least).
    void FitWidthToCaption(const std::string& caption);

    int controlId_;
    int x_, y_, width_, height_;
    HWND notifyWindow_;
    HWND referenceWindow_;
    int enableThreshold_;
    bool postsActivation_;
    int selected_ = -1;
    int hot_ = -1;
    int previousHot_ = -1;
    bool listShown_ = false;
    HWND focusBeforeList_ = nullptr;  // gets the focus back when Escape closes the list
    ClosingPress closingPress_;
    RECT listRect_{};  // left, top, width, height
    int itemHeight_ = 0;
    bool disabled_ = false;
    bool deleting_ = false;
    bool windowDestroyed_ = false;
    HWND button_ = nullptr;
    HWND list_ = nullptr;
    HDC listDc_ = nullptr;
    HBRUSH listBrush_ = nullptr;
    HBRUSH highlightBrush_ = nullptr;
    HFONT buttonFont_ = nullptr;
    HFONT listFont_ = nullptr;
    // Chosen texts waiting to be sent to the notify window, so that each lives until it is handled.
    std::deque<std::string> pendingTexts_;
};

class PushMenuClass : public PushMenuBase {
public:
    explicit PushMenuClass(const PushMenuParams& params);

    virtual void Disable() { SetDisabled(true); }
    virtual void Enable() { SetDisabled(false); }
    void AddItem(const char* text, int id, int x);
    void SelectItemById(int id);
    void Clear();

protected:
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    std::string RowText(int index) const override { return items_[static_cast<size_t>(index)].text; }
    int RowX(int index) const override { return items_[static_cast<size_t>(index)].x; }
    void OnItemChosen(int index) override;

private:
    struct Item {
        std::string text;
        int id;
        int x;
    };
    std::vector<Item> items_;
    MenuIdCallback callback_;
};

class IntegerParameterPushMenuClass : public PushMenuClass {
public:
    explicit IntegerParameterPushMenuClass(const IntegerParameterPushMenuParams& params);
    ~IntegerParameterPushMenuClass() override;

    bool IsThemed() override { return IsAppThemed() != 0; }
    virtual void SetParameter(IntegerParameter* parameter);

private:
    void OnParameterChanged(const char* name, int value);
    void OnChosen(int id);

    IntegerParameter* parameter_ = nullptr;
    bool ownChoice_ = false;
};

class PushMenu2Class : public PushMenuBase {
public:
    explicit PushMenu2Class(const PushMenu2Params& params);

    void AddItem(const char* text, int value, int x);
    void SelectItemByText(const char* text);

protected:
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    std::string RowText(int index) const override { return items_[static_cast<size_t>(index)].text; }
    int RowX(int index) const override { return items_[static_cast<size_t>(index)].x; }
    void OnItemChosen(int index) override;

private:
    struct Item {
        std::string text;
        int value;
        int x;
    };
    std::vector<Item> items_;
    MenuTextCallback callback_;
};

class StringParameterPushMenu2Class : public PushMenu2Class {
public:
    // Every instance links under this alias, so a second one bound to a parameter takes over the first's link.
    static constexpr const char* kLinkAlias = "StringParameterPushMenu2Class";

    explicit StringParameterPushMenu2Class(const StringParameterPushMenu2Params& params);
    ~StringParameterPushMenu2Class() override;

    bool IsThemed() override { return IsAppThemed() != 0; }

private:
    void OnParameterChanged(const char* name, const char* value);
    void OnChosen(const char* text, int value);

    StringParameter* parameter_;
    bool ownChoice_ = false;
};

class PushMenu3Class : public PushMenuBase {
public:
    explicit PushMenu3Class(const PushMenu3Params& params);

    void AddItem(const char* name, const char* value, int id, int x);
    void SelectItemById(int id);
    void Clear();

protected:
    int ItemCount() const override { return static_cast<int>(items_.size()); }
    std::string RowText(int index) const override;
    int RowX(int index) const override { return items_[static_cast<size_t>(index)].x; }
    void OnItemChosen(int index) override;

private:
    struct Item {
        std::string name;
        std::string value;
        int id;
        int x;
    };
    std::vector<Item> items_;
    MenuNameValueCallback callback_;
};
