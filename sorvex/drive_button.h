// The drive lamp: the drive's name, green while the motor runs, lettering that blinks while the head moves,
// and a pop-up with the attached medium's name; a click asks the owner to choose or eject a medium.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>

#include "sorvex/controls.h"

// Called with 1 to choose a medium, 0 to eject it.
using DriveButtonCallback = Callback<void(int choose)>;

struct DriveButtonParams {
    int fontHeight = 17;
    int reserved = 0;
    int width = 10, height = 18;
    HWND referenceWindow = nullptr;  // decides where the pop-up opens; gets its WM_NCACTIVATE
    HWND parent = nullptr;
    HWND reservedWindow = nullptr;
    int x = 0, y = 0;
    DriveButtonCallback callback;
};

class DriveButtonClass : public ControlsClass {
public:
    // Greens of the lit lamp (with and without a medium) and the pop-up's colours.
    static constexpr COLORREF kLitWithMedium = 0x82DC82;
    static constexpr COLORREF kLitEmpty = 0x64CD64;
    static constexpr COLORREF kWriteProtectedFrame = 0x0000F0;
    static constexpr COLORREF kMotorFrame = 0x00F000;
    static constexpr COLORREF kPopupBackground = 0xEED9CC;
    static constexpr COLORREF kPopupHighlight = 0xCEB9AC;
    // A click is a press and a release within this time; the lettering changes at most this often.
    static constexpr uint32_t kClickMs = 1000;
    static constexpr uint32_t kBlinkMs = 1000;

    explicit DriveButtonClass(const DriveButtonParams& params);
    ~DriveButtonClass() override;

    int GetWidth() override { return params_.width; }
    int GetHeight() override { return params_.height; }
    void SetX(int x) override;
    void SetY(int y) override;
    void Show() override { ShowWindow(lamp_, SW_SHOW); }
    void Hide() override;
    void Refresh() override { InvalidateRect(lamp_, nullptr, FALSE); }

    // The setters may be called from any thread; off the lamp's thread the value is posted to the lamp.
    virtual void SetName(const char* name);
    virtual void SetMediaText(const char* text);
    virtual void SetMotorOn(bool on);
    virtual void SetWriteProtected(bool on);
    virtual void SetActive(bool on);
    virtual void SetHeadPosition(int position);

    HWND GetWindow() const { return lamp_; }
    HWND GetPopup() const { return popup_; }
    bool IsPopupShown() const { return popupShown_; }
    bool IsThinLettering() const { return !blink_; }
    const std::string& GetName() const { return nameText_; }
    const std::string& GetMediaText() const { return media_; }

private:
    enum PostedSetter : UINT;
    LRESULT OnLampMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnPopupMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void PaintLamp(HDC hdc);
    void PaintFrame();
    void PaintPopup(HDC hdc);
    void OpenPopup();
    void ClosePopup();
    void FrameChanged();
    // Off the lamp's thread: posts the setter; true when it did.
    bool Posted(UINT setter, WPARAM value);
    bool PostedText(UINT setter, std::string* pending, const char* text);

    DriveButtonParams params_;
    std::string nameText_;
    std::string media_;
    bool motorOn_ = false;
    bool writeProtected_ = false;
    bool active_ = false;
    bool blink_ = true;
    int headPosition_ = 0;
    uint32_t blinkTime_ = 0;
    uint32_t pressTime_ = 0;
    bool ctrlClick_ = false;
    ClosingPress closingPress_;
    bool popupShown_ = false;
    bool hotRow_ = false;
    bool deleting_ = false;
    bool windowDestroyed_ = false;
    HWND lamp_ = nullptr;
    HDC lampDc_ = nullptr;
    HFONT font_ = nullptr;
    HFONT thinFont_ = nullptr;
    HWND popup_ = nullptr;
    HDC popupDc_ = nullptr;
    HFONT popupFont_ = nullptr;
    int popupTextHeight_ = 0;
    HBRUSH popupBrush_ = nullptr;
    HBRUSH highlightBrush_ = nullptr;
    std::mutex pendingMutex_;
    std::string pendingName_;
    std::string pendingMedia_;
};
