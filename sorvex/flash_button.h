// The owner-drawn two-state button and its variant bound to a state variable.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "sorvex/controls.h"
#include "sorvex/params.h"

// A colour chosen by the button: the system colours, or black text on a given background.
constexpr COLORREF kAutomaticColor = 0xFFFFFFFF;
// The lettering of a disabled button.
constexpr COLORREF kDisabledTextColor = 0x707070;

using ButtonStateCallback = Callback<void(int logicalState)>;

struct FlashButtonParams {
    int controlId;
    int fontHeight;
    int fontWeight;
    const char* onText;
    const char* offText;
    int pushMode;  // 0 display only, 1 momentary, 2 toggle
    uint8_t inverted;
    int pushedTextX, pushedTextY;
    int poppedTextX, poppedTextY;
    int textXShift;
    int pushedStyle, pushedExStyle;
    int poppedStyle, poppedExStyle;
    int width, height;
    HWND parent;
    HWND notifyWindow;
    int x, y;
    COLORREF onTextColor, offTextColor;
    COLORREF onBackground, offBackground;  // 1 also means automatic
    COLORREF background;
    uint8_t poppedBorder;
    uint8_t pushedBorder;
    uint8_t centerText;
    ButtonStateCallback callback;
};
void InitFlashButtonParams(FlashButtonParams* params);

struct StateFlashButtonParams {
    int fontHeight;
    int fontWeight;
    const char* onText;
    const char* offText;
    int pushMode;
    uint8_t inverted;
    int pushedTextX, pushedTextY;
    int poppedTextX, poppedTextY;
    int textXShift;
    int pushedStyle, pushedExStyle;
    int poppedStyle, poppedExStyle;
    int width, height;
    HWND parent;
    StateVarType* state;
    int x, y;
    COLORREF onTextColor, offTextColor;
    COLORREF onBackground, offBackground;
    COLORREF background;
    uint8_t poppedBorder;
    uint8_t pushedBorder;
    uint8_t centerText;
};
void InitStateFlashButtonParams(StateFlashButtonParams* params);

class FlashButtonClass : public ControlsClass {
public:
    explicit FlashButtonClass(const FlashButtonParams& params);
    ~FlashButtonClass() override;

    int GetWidth() override { return params_.width; }
    int GetHeight() override { return params_.height; }
    void SetX(int x) override;
    void SetY(int y) override;
    void Show() override;
    void Hide() override;
    void Refresh() override;
    void SetColor(COLORREF color) override;
    void FlashOff() override;
    void FlashOn() override;

    // 0 off, above 0 on; a negative state disables and shows on only for 0x80000001. From another thread the
    // state is posted to the button's window and applied there.
    virtual void SetState(int state, bool force);
    // Shown instead of the ON or OFF text until cleared.
    virtual void SetText(const char* text, int xShift);
    virtual void ClearText();
    virtual void SetOnText(const char* text);
    virtual void SetOffText(const char* text);
    virtual void SetBackground(COLORREF color);
    virtual void Disable();
    virtual void Enable();

    HWND GetWindow() const { return window_; }
    bool IsLogicallyOn() const { return state_ != -1 && (state_ != 0) != (params_.inverted != 0); }
    bool IsPushed() const { return state_ == 1; }
    bool IsDisabled() const { return disabled_; }
    bool IsInverted() const { return params_.inverted != 0; }
    // What the button shows now.
    const std::string& GetShownText() const { return override_.empty() ? displayed_ : override_; }
    COLORREF GetTextColor() const { return textColor_; }
    COLORREF GetBackgroundColor() const { return backgroundColor_; }

private:
    LRESULT OnMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ApplyLook(bool pushed);
    void ApplyColors();
    void ApplyBackground(COLORREF color, bool automatic);
    COLORREF TextColorFor(bool onColors) const;
    void Paint(HDC hdc);
    bool PaintFrame();
    void Click();
    void Repaint() { InvalidateRect(window_, nullptr, FALSE); }
    // Widens the button to its widest caption as its font measures it (the given width is the least).
    void FitWidthToTexts();

    FlashButtonParams params_;
    int state_ = -1;  // the pushed look, -1 before the first state
    bool disabled_ = false;
    bool hidden_ = false;
    bool lights_ = true;
    bool automaticBackground_ = false;
    bool deleting_ = false;
    bool windowDestroyed_ = false;
    POINT textOffset_{0, 0};
    int textShift_ = 0;
    HWND window_ = nullptr;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    int textHeight_ = 0;
    HBRUSH brush_ = nullptr;
    COLORREF textColor_ = 0;
    COLORREF backgroundColor_ = 0;
    std::string onText_;
    std::string offText_;
    std::string override_;
    std::string displayed_;
};

class StateFlashButtonClass : public FlashButtonClass {
public:
    explicit StateFlashButtonClass(const StateFlashButtonParams& params);
    ~StateFlashButtonClass() override;

    // Binds another state or none.
    virtual void SetStateVar(StateVarType* state);

    StateVarType* GetStateVar() const { return state_; }

private:
    void OnStateChanged(const char* name, int rawState);
    void OnClicked(int logicalState);

    StateVarType* state_ = nullptr;
    std::atomic<bool> ownClick_{false};
};
