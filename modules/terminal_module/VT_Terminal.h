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

// Only pointers to these classes are held here, so users of this header need not include the
// status bar's own.
class WorkfieldOwnerStatusBarClass;
class StateFlashButtonClass;
class StringParameterPushMenu2Class;
class IntegerParameterPushMenuClass;

// One object in four roles: a tool of the configuration, the owner of a workfield, the attach
// point of a keyboard, and the terminal engine. The engine is a base and not a member, so it
// reaches sockets, states and windows through the protected overrides below. The windows may
// disappear before the object does; code that touches a window, the status bar or the work area's
// device context must therefore expect null.
class VT_TerminalClass : public ToolClass,
                         public WorkfieldOwnerClass,
                         public AbstractKeyboard_AttachPointOwner,
                         public VT_TerminalEngine {
public:
    static constexpr int kScrollBarMenuId = 101;
    static constexpr int kTerminalBarHeight = 20;
    // A COLORREF holds red in its low byte, then green, then blue: this is red 160, green 205,
    // blue 160, a light green.
    static constexpr COLORREF kLogOnColor = 0xA0CDA0;

    VT_TerminalClass(ConfigInterface* config, const char* name);
    ~VT_TerminalClass() override;

    // The terminal's own operations.
    virtual void Resize(int x, int y, int width, int height);
    virtual void SetStatusText(const char* text);
    // The constructor calls this with a name derived from the tab title, once the instance has
    // been set up.
    virtual void SetLogFileName(const char* name);
    virtual void OpenLog();
    virtual void SuspendLog();

    // WorkfieldOwnerInterface
    void OnSysColorChange() override;
    void OnTimer() override;
    // Keyboard focus belongs to the work window, not to the frame around it; the result is null
    // while there is no work window.
    HWND GetFocusWindow() override { return workWindow_; }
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
    // Besides received bytes this socket carries the line settings: queries and changes go out
    // through SendInputCommand, while reports and change notices come in through handlers
    // registered in the constructor.
    Input_SocketClass ByteInput;
    // Takes the bytes for the host and the engine's output commands. It has no input callback, but
    // a reply handler for the reported run time.
    Output_SocketClass ByteOutput;

    // States, parameters and constants, in the order they are built.
    IntegerParameter Cursor_OFF_Latency_MS;
    StateVarType RusKeys;
    StateVarType RusLat;
    StateVarType GoldMode;
    StateVarType Ext;
    StateVarType Log;
    // Of the four states that StateOf can return, this is the one with a callback linked in the
    // constructor, so its changes are passed on to the engine's OnHoldChanged.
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
    // The four limits are percentages of the cell. A start may be 0 to 99 and an end 1 to 100,
    // each checked by itself, so a start can lie at or beyond its end; DrawCursorCell deals with
    // that case.
    IntegerParameter CURSOR_Y_START;
    IntegerParameter CURSOR_Y_END;
    IntegerParameter CURSOR_X_START;
    IntegerParameter CURSOR_X_END;
    IntegerParameter CURSOR_BLINK_ON_TIME_MS;
    IntegerParameter CURSOR_BLINK_OFF_TIME_MS;
    StringParameter FontFace;
    // This string and the three after it are copied to the engine's settings by OnStringChanged,
    // which recognises them by name. Renaming one in the constructor requires the same change
    // there.
    StringParameter Answerback_ANSI_STR;
    StringParameter TerminalID_ANSI_STR;
    StringParameter FF_ANSI_STR;
    StringParameter VT_ANSI_STR;
    // Filled in the constructor body, so these parameters are created after SlowMultiByte although
    // they are declared before it. They are held by pointer so that each keeps its address while
    // the vector grows.
    std::vector<std::unique_ptr<StringParameter>> KeyStrings;  // ANSI_STR_FOR_KEY[...]
    IntegerParameter FontSize;
    // Set by the engine through SetLineParam. Changes made to the parameter travel the other way,
    // to OnLineParamChanged, once LinkLineParam has been called.
    IntegerParameter BaudRate;
    IntegerParameter CPS_Limit;
    StateVarType SlowMultiByte;

    bool IsUpperCaseDisplay() const { return upperCaseDisplay_; }
    bool IsFontAntialiasDisabled() const { return fontAntialiasDisabled_; }

    // ---- Windows, fonts and painting ----
    const std::string& InstanceName() const { return instanceName_; }
    HWND FrameWindow() const { return frameWindow_; }
    HWND ScrollWindow() const { return scrollWindow_; }
    HWND MainWindow() const { return mainWindow_; }
    HWND WorkWindow() const { return workWindow_; }
    WorkfieldOwnerStatusBarClass* TerminalStatusBar() const { return terminalBar_; }
    int CellWidth() const { return cellWidth_; }
    int CellHeight() const { return cellHeight_; }
    int HorizontalMargin() const { return hMargin_; }
    int VerticalMargin() const { return vMargin_; }
    int WorkWidth() const { return workWidth_; }
    int WorkHeight() const { return workHeight_; }
    const std::string& CachedFaceName() const { return faceName_; }
    // The font remains the terminal's property and is deleted by its destructor; a caller must
    // neither delete it nor keep it beyond the terminal's life.
    HFONT ScreenFont() const { return font_; }
    const VT_FontTables& FontTables() const { return fontTables_; }
    bool ScrollBarShown() const { return scrollBarShown_; }
    StateFlashButtonClass* RusLatButton() const { return rusLatButton_; }
    StateFlashButtonClass* HoldButton() const { return holdButton_; }
    IntegerParameterPushMenuClass* SizeMenu() const { return sizeMenu_; }
    // Owned by the terminal, which destroys the menu in its destructor.
    HMENU PopupMenu() const { return popupMenu_; }
    void Layout();
    void CreateFont(int requested);
    void BuildFontMenu();
    // Only computes a cell height from the present frame size; it changes neither the font nor the
    // layout, though it may rebuild fontTables_.
    int FitFontToWindow();
    void PaintScreen(HDC dc);
    // The fixed-pitch faces of the face menu, shared by all terminals.
    static const std::vector<std::string>& FontFaceList();
    // The items of the size menu (text, id) and the one selected.
    struct SizeItem {
        std::string text;
        int id;
    };
    const std::vector<SizeItem>& SizeMenuItems() const { return sizeItems_; }
    int SelectedSize() const { return selectedSize_; }

    // ---- Keyboard ----
    int OnKeyboardMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void SendKeyString(const char* text);
    void ReleaseGold();
    void ToggleGold();
    bool NumLockState() const { return numLockState_; }
    bool CapsState() const { return capsState_; }
    bool GoldPending() const { return goldPending_; }
    bool CtrlDown() const { return ctrlDown_; }

    // ---- Scroll-back view, clipboard and popup menu ----
    void UpdateScrollBar(int viewRow, int lastRow);
    void ShowHistoryScrollBar();
    void HideHistoryScrollBar();
    void CopyScreenToClipboard();
    void PasteClipboard();

    // ---- Log ----
    const std::string& LogFileName() const { return logFileName_; }
    // Called from OnTick, thus on every tenth timer tick, so the log can lag a little behind the
    // screen.
    void FlushLog();

protected:
    // Gives 0 or 1, whatever other bits the state holds.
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
    // Column and row count from the top left of the visible view, not of the scroll-back buffer.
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
    // The values index taps_, and kTapCount gives its size, so a new key must be inserted before
    // kTapCount.
    enum Tap { kLeftShift, kRightShift, kLeftCtrl, kRightCtrl, kLeftAlt, kRightAlt, kTapCount };

    // Returns the member itself and not a copy, so that ChangeState acts on the real state.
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
    // Gives the after-init callback a method of this class to name; a result of QueryLineSettings,
    // if it has one, is dropped.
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
    // Reached from the main window's WM_DESTROY, whether the destructor or the loss of the parent
    // window caused it.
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
    // The same test as StateValue: bit 0 decides, so a state of 2 counts as off.
    bool IsOn(StateVarType& state) { return (state.GetState() & 1) != 0; }
    void ActivateCapture(bool active);
    void ActivateWithKeyboard(bool active);

    // Log (VT_Log.cpp)
    void AppendMarker(const char* marker);
    void CloseLog();

    bool upperCaseDisplay_ = true;
    bool fontAntialiasDisabled_ = false;
    // Set once the instance and its windows have been set up. While it is false, the destructor
    // does nothing.
    bool initialised_ = false;
    // Tells WindowGone that the destructor is at work and has already dealt with the status bar.
    bool destroying_ = false;

    // Windows and fonts
    WindowBlock block_;
    std::string instanceName_;
    // Null until the window is created and again after its WM_DESTROY, so this handle has to be
    // tested before use, even inside message handlers.
    HWND frameWindow_ = nullptr;
    HWND scrollWindow_ = nullptr;
    HWND mainWindow_ = nullptr;
    HWND workWindow_ = nullptr;
    // Given back by Release in the destructor. If the windows go first, the bar goes with its
    // window and only the pointer is cleared.
    WorkfieldOwnerStatusBarClass* terminalBar_ = nullptr;
    HMENU popupMenu_ = nullptr;
    // Null while there is nothing to draw on. Its text and background colours are expected to be
    // textColor_ and backColor_ between drawing calls; code that swaps them has to put them back.
    HDC workDc_ = nullptr;
    RECT clientRect_{0, 0, 0, 0};
    HFONT font_ = nullptr;
    // Cell and margin sizes are in pixels. With these start values column 10 begins at 10 * 8 + 3
    // = 83 and row 2 at 2 * 16 + 2 = 34.
    int cellWidth_ = 8;
    int cellHeight_ = 16;
    std::string faceName_;
    int vMargin_ = 2;
    int hMargin_ = 3;
    // The area of the cells and margins alone; the main window is made 6 pixels larger in each
    // direction, and higher still by the status bar.
    int workWidth_ = 0;
    int workHeight_ = 0;
    int textColor_ = 0;
    // Red is the low byte here: red 170, green 204, blue 221. The start value equals the default
    // of TerminalBackgroundColor_RGB and must be changed together with it.
    int backColor_ = 0xDDCCAA;
    int frameColor_ = 0xB2B2B2;
    // Both brushes are owned by the terminal and deleted after its windows.
    HBRUSH backBrush_ = nullptr;
    HBRUSH frameBrush_ = nullptr;
    // FitFontToWindow takes 16 pixels off the usable width while this is true.
    bool scrollBarShown_ = false;
    bool scrollBarHidden_ = false;
    // Counts WM_SIZE messages that report a minimised window, in a row; any other WM_SIZE sets it
    // back to 0.
    int minimisedCount_ = 0;
    // Valid for one face and one weight at a time. Before reading it, check BuiltFor with the
    // current face and the Bold state, and build it again if they differ.
    VT_FontTables fontTables_;
    std::vector<SizeItem> sizeItems_;
    int selectedSize_ = 0;
    StateFlashButtonClass* rusLatButton_ = nullptr;
    StateFlashButtonClass* goldButton_ = nullptr;
    StateFlashButtonClass* extButton_ = nullptr;
    StateFlashButtonClass* holdButton_ = nullptr;
    StateFlashButtonClass* logButton_ = nullptr;
    StringParameterPushMenu2Class* faceMenu_ = nullptr;
    IntegerParameterPushMenuClass* sizeMenu_ = nullptr;
    IntegerParameterPushMenuClass* baudMenu_ = nullptr;
    IntegerParameterPushMenuClass* cpsLimitMenu_ = nullptr;
    int cpsPart_ = 0;
    int cpsLimitPart_ = 0;
    int bpsPart_ = 0;

    // Keyboard
    bool ctrlDown_ = false;
    bool altDown_ = false;
    bool leftAltDown_ = false;
    bool rightAltDown_ = false;
    TapRecord taps_[kTapCount];
    bool suppressNextChar_ = false;
    bool numLockState_ = true;
    bool capsState_ = true;
    bool goldPending_ = false;
    bool savedRusKeys_ = true;
    bool activeCapture_ = false;

    // Log
    std::string logFileName_;
    int logSlot_ = 0;
    bool logOpened_ = false;
    bool logStarted_ = false;
    bool logSuspended_ = false;
    bool resumedWritten_ = false;
    bool markerDue_ = false;
    SpinLock pendingLogLock_;
    std::string pendingLog_;
};

// The module's constructor of the type "Terminal".
ObjectClass* CreateVT_Terminal(ConfigInterface* parent, const char* objectName);
