// The VT52-type video terminal object ("Terminal"): its sockets, states,
// parameters and constants, wired to the terminal engine; its windows, fonts,
// status bar, keyboard, scroll-back view, clipboard and log.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "modules/terminal_module/vt_font_tables.h"
#include "modules/terminal_module/vt_terminal_engine.h"
#include "sorvex/abstract_model_keyboard.h"
#include "sorvex/params.h"
#include "sorvex/sockets.h"
#include "sorvex/spin_lock.h"
#include "sorvex/workfield_owner.h"

class WorkfieldOwnerStatusBarClass;
class StateFlashButtonClass;
class StringParameterPushMenu2Class;
class IntegerParameterPushMenuClass;

class VT_TerminalClass : public ToolClass,
                         public WorkfieldOwnerClass,
                         public AbstractKeyboard_AttachPointOwner,
                         public VT_TerminalEngine {
public:
    static constexpr int ScrollBarMenuId = 101;
    static constexpr int TerminalBarHeight = 20;
    static constexpr COLORREF LogOnColor = 0xA0CDA0;

    VT_TerminalClass(ConfigInterface* config, const char* name);
    ~VT_TerminalClass() override;

    // The terminal's own operations.
    virtual void Resize(int x, int y, int width, int height);
    virtual void SetStatusText(const char* text);
    virtual void SetLogFileName(const char* name);
    virtual void OpenLog();
    virtual void SuspendLog();

    // WorkfieldOwnerInterface
    void OnSysColorChange() override;
    void OnTimer() override;
    HWND GetFocusWindow() override { return workWindow; }
    void OnActivate(bool active) override;
    LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnKeyMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) override
    {
        return OnKeyboardMessage(hwnd, message, wParam, lParam);
    }
    void OnResize(RECT rect) override;
    // Every tenth tick.
    void OnTick() override;
    void OnLanguageChanged(const char* languageName) override;

    // Sockets, all without alias.
    Input_SocketClass TextInput;
    Input_SocketClass ByteInput;
    Output_SocketClass ByteOutput;

    // States, parameters and constants, in the order they are built.
    IntegerParameter Cursor_OFF_Latency_MS;
    StateVarType RusKeys;
    StateVarType RusLat;
    StateVarType GoldMode;
    StateVarType Ext;
    StateVarType Log;
    StateVarType Hold;
    StateVarType Lc;
    StateVarType Bold;
    IntegerConstant HoldPageRows;
    IntegerParameter KeyboardLayout;
    IntegerConstant KeyboardControlling;
    IntegerConstant NumLockControlling;
    IntegerConstant NumpadSwapping;
    IntegerConstant Use_NumLock_as_PF1;
    IntegerConstant DestructiveTabs;
    IntegerConstant Solid_177;
    IntegerConstant Xoff_Indication_On_Hold_Button;
    IntegerConstant SmartHold;
    IntegerConstant SolidRectangle_Padding;
    IntegerConstant Strip_8Bit_HighLimit;
    IntegerParameter TerminalTextColor_RGB;
    IntegerParameter FrameBackgroundColor_RGB;
    IntegerParameter TerminalBackgroundColor_RGB;
    IntegerParameter CURSOR_Y_START;
    IntegerParameter CURSOR_Y_END;
    IntegerParameter CURSOR_X_START;
    IntegerParameter CURSOR_X_END;
    IntegerParameter CURSOR_BLINK_ON_TIME_MS;
    IntegerParameter CURSOR_BLINK_OFF_TIME_MS;
    StringParameter FontFace;
    StringParameter Answerback_ANSI_STR;
    StringParameter TerminalID_ANSI_STR;
    StringParameter FF_ANSI_STR;
    StringParameter VT_ANSI_STR;
    std::vector<std::unique_ptr<StringParameter>> KeyStrings;  // ANSI_STR_FOR_KEY[...]
    IntegerParameter FontSize;
    IntegerParameter BaudRate;
    IntegerParameter CPS_Limit;
    StateVarType SlowMultiByte;

    bool IsUpperCaseDisplay() const { return upperCaseDisplay; }
    bool IsFontAntialiasDisabled() const { return fontAntialiasDisabled; }

    // ---- Windows, fonts and painting ----
    const std::string& InstanceName() const { return instanceName; }
    HWND FrameWindow() const { return frameWindow; }
    HWND ScrollWindow() const { return scrollWindow; }
    HWND MainWindow() const { return mainWindow; }
    HWND WorkWindow() const { return workWindow; }
    WorkfieldOwnerStatusBarClass* TerminalStatusBar() const { return terminalBar; }
    int CellWidth() const { return cellWidth; }
    int CellHeight() const { return cellHeight; }
    int HorizontalMargin() const { return hMargin; }
    int VerticalMargin() const { return vMargin; }
    int WorkWidth() const { return workWidth; }
    int WorkHeight() const { return workHeight; }
    const std::string& CachedFaceName() const { return faceName; }
    HFONT ScreenFont() const { return font; }
    const VT_FontTables& FontTables() const { return fontTables; }
    bool ScrollBarShown() const { return scrollBarShown; }
    StateFlashButtonClass* RusLatButton() const { return rusLatButton; }
    StateFlashButtonClass* HoldButton() const { return holdButton; }
    IntegerParameterPushMenuClass* SizeMenu() const { return sizeMenu; }
    HMENU PopupMenu() const { return popupMenu; }
    void Layout();
    void CreateFont(int requested);
    void BuildFontMenu();
    int FitFontToWindow();
    void PaintScreen(HDC dc);
    // The fixed-pitch faces of the face menu, shared by all terminals.
    static const std::vector<std::string>& FontFaceList();
    // The items of the size menu (text, id) and the one selected.
    struct SizeItem {
        std::string text;
        int id;
    };
    const std::vector<SizeItem>& SizeMenuItems() const { return sizeItems; }
    int SelectedSize() const { return selectedSize; }

    // ---- Keyboard ----
    int OnKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void SendKeyString(const char* text);
    void ReleaseGold();
    void ToggleGold();
    bool NumLockState() const { return numLockState; }
    bool CapsState() const { return capsState; }
    bool GoldPending() const { return goldPending; }
    bool CtrlDown() const { return ctrlDown; }

    // ---- Scroll-back view, clipboard and popup menu ----
    void UpdateScrollBar(int viewRow, int lastRow);
    void ShowHistoryScrollBar();
    void HideHistoryScrollBar();
    void CopyScreenToClipboard();
    void PasteClipboard();

    // ---- Log ----
    const std::string& LogFileName() const { return logFileName; }
    void FlushLog();

protected:
    int StateValue(State s) override;
    void ChangeState(State s, int value) override;
    void WriteToHost(uint8_t b) override;
    void SendOutputCommand(const char* name, int value) override;
    void SendInputCommand(const char* name, int value) override;
    void SetLineParam(LineSetting which, int value) override;
    void LinkLineParam(LineSetting which) override;
    void ShowLineMenu(LineSetting which, const std::vector<MenuItem>& items) override;
    void ShowCpsText(const char* text) override;
    void SetHoldButtonColor(int color) override;
    void SetWantedScrollLock(bool on) override;
    void ActivateWorkfield() override;
    void LogRow(const uint8_t* row) override;
    void WarnQueueFull(const char* queueName) override;
    void DrawCursorCell(int column, int row, bool inverted) override;
    void RepaintScreen() override;
    void InvalidateScreen() override;

private:
    // The terminal's block for its own windows: a child frame without border or edge, with the status bar.
    struct WindowBlock {
        HWND parent = nullptr;
        RECT rect{0, 0, 0, 0};
        bool frame = true;
        int borderKind = 0;
        bool threeDEdge = false;
        bool statusBar = true;
    };
    struct TapRecord {
        bool pending = false;
        uint32_t activity = 0;
        uint32_t pressTime = 0;
    };
    enum Tap { LeftShift, RightShift, LeftCtrl, RightCtrl, LeftAlt, RightAlt, TapCount };

    StateVarType& StateOf(State s);
    void OnByteInput(SocketData data, SocketClass* sender);
    void OnTextInput(SocketData data, SocketClass* sender);
    void OnBaudRateReported(intptr_t value, SocketClass* sender);
    void OnBaudRatesArrayReported(intptr_t value, SocketClass* sender);
    void OnCPSLimitReported(intptr_t value, SocketClass* sender);
    void OnCPSLimitsArrayReported(intptr_t value, SocketClass* sender);
    void OnBaudRateChanged(intptr_t value, SocketClass* sender);
    void OnCPSLimitChanged(intptr_t value, SocketClass* sender);
    void OnRunTimeReply(intptr_t value, SocketClass* sender);
    void OnBaudRateParamChanged(const char* name, int value);
    void OnCPSLimitParamChanged(const char* name, int value);
    void OnHoldStateChanged(const char* name, int value);
    void OnLcChanged(const char* name, int value);
    void OnStringChanged(const char* name, const char* value);
    void RunQueryLineSettings() { QueryLineSettings(); }

    // Windows (VT_Window.cpp, VT_FrameWindow.cpp)
    void InitTerminalInstance();
    void CreateTerminalWindows();
    HWND CreateTerminalWorkWindow(HWND parent);
    void CreateStatusBarParts();
    StateFlashButtonClass* AddStateButton(const char* part, int position, int priority, StateVarType& state,
                                          const char* on, const char* off, int width, int fontHeight,
                                          COLORREF onBackground);
    void FillSizeItems();
    void EraseMargins(HDC dc);
    void DrawSolidBlock(HDC dc, int x, int y);
    int BorderWidth() const;
    void OnColorChanged(const char* name, int value);
    void OnCursorParamChanged(const char* name, int value);
    void OnFontSizeChanged(const char* name, int value);
    void OnFontFaceChanged(const char* name, const char* value);
    void OnBoldChanged(const char* name, int value);
    void OnGoldModeChanged(const char* name, int value);
    void OnLogChanged(const char* name, int value);
    LRESULT OnFrameMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnScrollMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnMainMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnWorkMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void WindowGone();

    // Keyboard (VT_Keyboard.cpp)
    int OnKeyDown(int scan, WPARAM wParam, LPARAM lParam);
    void OnKeyUp(int scan, WPARAM wParam);
    void OnSysKeyDown(int scan);
    void OnSysKeyUp(int scan);
    void OnChar(WPARAM wParam);
    bool OnKeypadKey(int scan);
    bool OnDigitRowKey(int scan);
    bool OnFunctionKey(int scan);
    void ClearScreenAndHistory();
    void StartTap(Tap tap);
    void CancelTap(Tap tap);
    bool TakeTap(Tap tap);
    void SendBytes(const char* text);
    const char* KeyString(const char* name) const;
    bool IsOn(StateVarType& state) { return (state.GetState() & 1) != 0; }
    void ActivateCapture(bool active);
    void ActivateWithKeyboard(bool active);

    // Log (VT_Log.cpp)
    void AppendMarker(const char* marker);
    void CloseLog();

    bool upperCaseDisplay = true;
    bool fontAntialiasDisabled = false;
    bool initialised = false;
    bool destroying = false;

    // Windows and fonts
    WindowBlock block;
    std::string instanceName;
    HWND frameWindow = nullptr;
    HWND scrollWindow = nullptr;
    HWND mainWindow = nullptr;
    HWND workWindow = nullptr;
    WorkfieldOwnerStatusBarClass* terminalBar = nullptr;
    HMENU popupMenu = nullptr;
    HDC workDC = nullptr;
    RECT clientRect{0, 0, 0, 0};
    HFONT font = nullptr;
    int cellWidth = 8;
    int cellHeight = 16;
    std::string faceName;
    int vMargin = 2;
    int hMargin = 3;
    int workWidth = 0;
    int workHeight = 0;
    int textColor = 0;
    int backColor = 0xDDCCAA;
    int frameColor = 0xB2B2B2;
    HBRUSH backBrush = nullptr;
    HBRUSH frameBrush = nullptr;
    bool scrollBarShown = false;
    bool scrollBarHidden = false;
    int minimisedCount = 0;
    VT_FontTables fontTables;
    std::vector<SizeItem> sizeItems;
    int selectedSize = 0;
    StateFlashButtonClass* rusLatButton = nullptr;
    StateFlashButtonClass* goldButton = nullptr;
    StateFlashButtonClass* extButton = nullptr;
    StateFlashButtonClass* holdButton = nullptr;
    StateFlashButtonClass* logButton = nullptr;
    StringParameterPushMenu2Class* faceMenu = nullptr;
    IntegerParameterPushMenuClass* sizeMenu = nullptr;
    IntegerParameterPushMenuClass* baudMenu = nullptr;
    IntegerParameterPushMenuClass* cpsLimitMenu = nullptr;
    int cpsPart = 0;
    int cpsLimitPart = 0;
    int bpsPart = 0;

    // Keyboard
    bool ctrlDown = false;
    bool altDown = false;
    bool leftAltDown = false;
    bool rightAltDown = false;
    TapRecord taps[TapCount];
    bool suppressNextChar = false;
    bool numLockState = true;
    bool capsState = true;
    bool goldPending = false;
    bool savedRusKeys = true;
    bool activeCapture = false;

    // Log
    std::string logFileName;
    int logSlot = 0;
    bool logOpened = false;
    bool logStarted = false;
    bool logSuspended = false;
    bool resumedWritten = false;
    bool markerDue = false;
    SpinLock pendingLogLock;
    std::string pendingLog;
};

// The module's constructor of the type "Terminal".
ObjectClass* CreateVT_Terminal(ConfigInterface* parent, const char* objectName);
