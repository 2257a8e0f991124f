// What the VT terminal does with the bytes it receives and sends, without its
// window: the screen buffer with scroll-back and cursor, the escape parser and
// both command sets, the receive queue drained on the user-interface tick with
// hold-screen flow control, and the paced send path with the line reports.
// The terminal object derives from it and supplies its states, sockets and
// window through the hooks at the end.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <span>
#include <string>
#include <vector>

#include "modules/terminal_module/VT_EscParser.h"
#include "sorvex/spin_lock.h"

class VT_TerminalEngine {
public:
    static constexpr int Cols = 80;
    static constexpr int Rows = 24;
    static constexpr int Pages = 50;
    static constexpr int BufferRows = Pages * Rows;
    static constexpr int ScreenTop = BufferRows - Rows;  // buffer row of screen row 0
    static constexpr int RollRows = 2 * Rows;
    // Limit of the received-byte and typing queues; bytes beyond it are dropped.
    static constexpr size_t QueueLimit = size_t(1) << 20;

    static constexpr uint8_t XON = 021;
    static constexpr uint8_t XOFF = 023;

    // Colours of the Hold button (COLORREF); SystemButtonFace is the system's.
    static constexpr int SystemButtonFace = -1;
    static constexpr int HoldOnColor = 0x6ED2D2;   // RGB (0xD2, 0xD2, 0x6E)
    static constexpr int StoppedColor = 0x8C8CE6;  // RGB (0xE6, 0x8C, 0x8C)

    enum class State { RusLat, Ext, Hold, SlowMultiByte };
    enum class LineSetting { BaudRate, CpsLimit };

    // Settings read from the terminal's constants, parameters and keys.
    struct Settings {
        bool solid177 = true;
        bool destructiveTabs = true;
        bool smartHold = true;
        bool keyboardControlling = true;
        bool xoffIndicationOnHoldButton = true;
        bool focusOnFirstOutput = true;
        int holdPageRows = 23;
        int strip8BitHighLimit = 0240;
        std::string answerback = "\003\003";
        std::string terminalId = "\033/Z";
        std::string ffString = "\n";
        std::string vtString = "\n";
    };

    struct MenuItem {
        std::string text;
        int value;
        int textOffset;
    };

    VT_TerminalEngine();
    virtual ~VT_TerminalEngine() = default;
    VT_TerminalEngine(const VT_TerminalEngine&) = delete;
    VT_TerminalEngine& operator=(const VT_TerminalEngine&) = delete;

    Settings settings;

    // ---- Screen buffer ----
    uint8_t* ScreenRow(int row) { return &buffer[size_t(ScreenTop + row) * Cols]; }
    const uint8_t* BufferRow(int bufferRow) const { return &buffer[size_t(bufferRow) * Cols]; }
    uint8_t ScreenCell(int row, int col) const { return BufferRow(ScreenTop + row)[col]; }
    std::string ScreenText(int row) const;  // one screen row as bytes
    int CursorColumn() const { return column; }
    int CursorRow() const { return row; }
    int OldestRow() const { return oldestRow; }
    int ViewTop() const { return viewTop; }
    bool Graphics() const { return graphics; }
    bool TakeBell();  // true once after a BEL
    unsigned ChangeCount() const { return changeCount; }
    unsigned FullRepaintCount() const { return fullRepaintCount; }
    void ClearChangeCounts() { changeCount = fullRepaintCount = 0; }
    void ClearChangeCount() { changeCount = 0; }
    void MarkChange() { changeCount++; }
    void ClearFullRepaintCount() { fullRepaintCount = 0; }
    void MarkFullRepaint()
    {
        changeCount++;
        fullRepaintCount++;
    }
    VT_EscParserClass& Parser() { return parser; }

    // Prints one character at the cursor (translate: through the receive table).
    void PutChar(uint8_t b, bool translate);
    // Logs the row, then moves down or scrolls, within the hold-screen page.
    void LineFeed();
    void ScrollUp();
    // Blanks the whole buffer and homes the cursor.
    void ClearAll();

    // ---- Control functions (the command sets) ----
    void CursorUp();
    void CursorDown();
    void CursorRightWrap();
    void CursorLeftWrap();
    void CursorHome();
    void CarriageReturn();
    void CarriageReturnLineFeed();
    void ReverseLineFeed();
    void EraseToEndOfLine();
    void EraseToEndOfScreen();
    void InsertBlank();
    void DeleteChar();
    void RollUp();
    void RollDown();
    void Tabulation();
    void SetGraphics(bool on) { graphics = on; }
    void SetRussian(bool on) { ChangeState(State::RusLat, on); }
    void SetKeypadMode(bool alternate) { ChangeState(State::Ext, alternate); }
    void Bell() { bell = true; }
    void DirectCursorAddress();               // row and column from the parser's cells 1 and 2
    void InsertString(const std::string& s);  // VT and FF: at the front of the received queue
    void SelectSet(int set);
    void HoldOn();
    void HoldOff();

    // ---- Receive path ----
    // Input callback: any thread.
    void OnByteReceived(int value);
    // A text line from a "TextStream" peer: any thread; printed at the next tick.
    void ReceiveText(const char* line);
    // One host byte through bit stripping, SmartHold and the parser: UI thread.
    virtual void ReceiveChar(uint8_t b);
    // UI tick: the hold-off rule, then drain the received queue.
    void DrainReceived();
    // Change callback of Hold (UI thread).
    void OnHoldChanged(int value);
    bool LineFeedHeld() const { return lineFeedHeld; }
    bool XoffSent() const { return xoffSent; }
    int HoldPageCounter() const { return holdPageCounter; }
    int SmartHoldState() const { return smartHoldState; }
    size_t ReceivedQueueSize();
    size_t ReceivedDropped() const { return receivedDropped; }
    bool shiftDown = false;

    // ---- Send path ----
    void SendToHost(uint8_t b);
    void SendPendingTyping();
    void SendAnswerback();
    void SendTerminalID();
    size_t TypingQueueSize();
    size_t TypingDropped() const { return typingDropped; }
    void ClearTyping();
    bool HoldIndicator() const { return holdIndicator; }

    // ---- Line reports ----
    void QueryLineSettings();
    void OnLineValueReported(LineSetting which, int value);
    void OnLineListReported(LineSetting which, int handle);
    void OnLineValueChanged(LineSetting which, int value);  // the line's change command
    void OnLineParamChanged(LineSetting which, int value);  // our parameter changed
    void OnRunTimeMSReported(int value) { runTimeMs = uint32_t(value); }
    int LineValue(LineSetting which) const { return line[int(which)].value; }
    std::span<const int32_t> LineList(LineSetting which) const { return line[int(which)].list; }
    static std::vector<MenuItem> BuildMenuItems(LineSetting which, int lineValue, std::span<const int32_t> list);

    // CPS display: on every UI tick and terminal tick; also the cursor's latency and the idle repaint.
    void UpdateCpsDisplay();

    // ---- Cursor (UI thread) ----
    struct CursorSettings {
        int xStart = 0, xEnd = 100, yStart = 0, yEnd = 100;  // percent of the cell
        uint32_t blinkOnMs = 800, blinkOffMs = 300, offLatencyMs = 30;
    };
    CursorSettings cursor;
    // 0 while the terminal's window is active.
    int inactiveIndicator = 1;
    // Set while the windows are being placed: no blinking meanwhile.
    bool resizing = false;
    int CursorPhase() const { return cursorPhase; }
    int CursorEnabled() const { return cursorEnabled; }
    int CursorRequest() const { return cursorRequest; }
    bool ScrolledBack() const { return scrolledBack; }
    void EnableCursor();
    // Step 4 of the timer: a repaint when the screen changed, else the cursor may blink.
    void RefreshScreen();
    void BlinkCursor();
    void ShowCursor();
    void HideCursor();
    // A paint covered the cursor.
    void CursorRepainted();

    // ---- Scroll-back view (UI thread) ----
    static constexpr int PageRows = 20;
    // Rows from the oldest row: the view's first and the screen's last.
    int ViewRow() const { return (viewTop - oldestRow); }
    int LastRow() const { return (ScreenTop - oldestRow) + Rows - 1; }
    void ViewRowUp();
    void ViewRowDown();
    void ViewPageUp();
    void ViewPageDown();
    void ScrollViewToRow(int n);
    // After a step of the user: the cursor stays away while the view is in the history.
    void AfterViewStep();
    void SuspendCursorWhileScrolled();
    bool ScrollStamped() const { return scrollStamped; }
    // The rows from the view top down, as the clipboard gets them.
    std::string CopyText() const;
    // Pasted text as typing: line ends as CR, the not sign starts a comment.
    void PasteText(const char* text, size_t length);

protected:
    // ---- Hooks supplied by the terminal object ----
    virtual int StateValue(State s) = 0;  // nominal value, held or not
    virtual void ChangeState(State s, int value) = 0;
    virtual void WriteToHost(uint8_t b) = 0;  // output socket
    virtual void SendOutputCommand(const char* name, int value) = 0;
    virtual void SendInputCommand(const char* name, int value) = 0;
    virtual void SetLineParam(LineSetting which, int value) = 0;
    virtual void LinkLineParam(LineSetting which) = 0;
    virtual void ShowLineMenu(LineSetting, const std::vector<MenuItem>&) {}
    virtual void ShowCpsText(const char*) {}
    virtual void SetHoldButtonColor(int) {}
    virtual void SetWantedScrollLock(bool) {}
    virtual void ActivateWorkfield() {}
    virtual void LogRow(const uint8_t*) {}
    virtual void WarnQueueFull(const char* queueName) = 0;
    virtual uint32_t TickCount();
    // Whole seconds of a steady clock, for the scroll stamp.
    virtual uint32_t ClockSeconds();
    // Draws the view's character at the cell, inverted (the cursor) or not (erased).
    virtual void DrawCursorCell(int, int, bool) {}
    // Paints the view now (the timer's repaint).
    virtual void RepaintScreen() { ClearChangeCounts(); }
    // The whole window is to be painted again (idle repaint).
    virtual void InvalidateScreen() {}

private:
    // Received queue entries: a byte for the parser, or (TextFlag | byte) of a text line.
    static constexpr uint16_t TextFlag = 0x100;

    void PrintTextChar(uint8_t c);
    void CountReceived();
    void ApplyHoldOff();
    void FeedSmartHold(uint8_t b);
    void PushReceived(uint16_t entry);
    void QueueTyping(const uint8_t* bytes, size_t n);
    void StampScroll();
    void ReturnViewToScreen();
    void SendString(const std::string& s, uint32_t& lastTime);

    std::vector<uint8_t> buffer;
    int column = 0;
    int row = 0;
    int oldestRow = ScreenTop;
    int viewTop = ScreenTop;
    unsigned changeCount = 0;
    unsigned fullRepaintCount = 0;
    bool graphics = false;
    bool bell = false;

    VT_EscParserClass parser;

    SpinLock receivedLock;
    std::deque<uint16_t> received;
    size_t receivedDropped = 0;
    bool receivedWarned = false;
    std::atomic<bool> firstOutputSeen{false};
    std::atomic<bool> byteArrived{false};
    std::atomic<uint32_t> lastArrivalTime{0};

    bool lineFeedHeld = false;
    int holdPageCounter = 0;
    int smartHoldState = 0;
    uint32_t lastCharTime = 0;
    bool outputSeen = false;
    uint32_t receivedCount = 0;

    SpinLock typingLock;
    std::deque<uint8_t> typing;
    size_t typingDropped = 0;
    bool typingWarned = false;
    uint32_t runTimeMs = 0;
    uint32_t lastTypedRunTimeMs = 0;
    bool xoffSent = false;
    uint32_t xoffTime = 0;
    bool holdIndicator = false;
    uint32_t lastAnswerbackTime = 0;
    uint32_t lastIdentifyTime = 0;

    struct LineReport {
        int value = -1;
        std::span<const int32_t> list;
    };
    LineReport line[2];
    bool echoGuard = false;

    int cursorEnabled = -1;
    int cursorPhase = -1;
    int cursorRequest = 0;
    uint32_t cursorToggleTime = 0;
    int drawnColumn = 0, drawnRow = 0;
    bool scrolledBack = false;
    bool idleRepaintDone = false;
    bool charCounted = false;
    bool scrollStamped = false;
    uint32_t lastScrollTime = 0;

    struct CpsWindow {
        uint32_t start = 0;
        uint32_t lastEvaluation = 0;
        uint32_t accumulated = 0;
        uint32_t lastShown = 0;
    };
    CpsWindow cps;
};

// Registers both command sets in the parser's tries (once per run).
void BuildEscapeTables();
