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
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "modules/terminal_module/VT_EscParser.h"
#include "sorvex/spin_lock.h"

class VT_TerminalEngine {
public:
    static constexpr int kCols = 80;
    static constexpr int kRows = 24;
    static constexpr int kPages = 50;
    static constexpr int kBufferRows = kPages * kRows;
    static constexpr int kScreenTop = kBufferRows - kRows;  // buffer row of screen row 0
    static constexpr int kRollRows = 2 * kRows;
    // Limit of the received-byte and typing queues; bytes beyond it are dropped.
    static constexpr size_t kQueueLimit = size_t(1) << 20;

    static constexpr uint8_t kXon = 021;
    static constexpr uint8_t kXoff = 023;

    // Colours of the Hold button (COLORREF); SystemButtonFace is the system's.
    static constexpr int kSystemButtonFace = -1;
    static constexpr int kHoldOnColor = 0x6ED2D2;   // RGB (0xD2, 0xD2, 0x6E)
    static constexpr int kStoppedColor = 0x8C8CE6;  // RGB (0xE6, 0x8C, 0x8C)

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
    uint8_t* ScreenRow(int row) { return &buffer_[size_t(kScreenTop + row) * kCols]; }
    const uint8_t* BufferRow(int bufferRow) const { return &buffer_[size_t(bufferRow) * kCols]; }
    uint8_t ScreenCell(int row, int col) const { return BufferRow(kScreenTop + row)[col]; }
    std::string ScreenText(int row) const;  // one screen row as bytes
    int CursorColumn() const { return column_; }
    int CursorRow() const { return row_; }
    int OldestRow() const { return oldestRow_; }
    int ViewTop() const { return viewTop_; }
    bool Graphics() const { return graphics_; }
    bool TakeBell();  // true once after a BEL
    unsigned ChangeCount() const { return changeCount_; }
    unsigned FullRepaintCount() const { return fullRepaintCount_; }
    void ClearChangeCounts() { changeCount_ = fullRepaintCount_ = 0; }
    void ClearChangeCount() { changeCount_ = 0; }
    void MarkChange() { changeCount_++; }
    void ClearFullRepaintCount() { fullRepaintCount_ = 0; }
    void MarkFullRepaint()
    {
        changeCount_++;
        fullRepaintCount_++;
    }
    VT_EscParserClass& Parser() { return parser_; }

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
    void SetGraphics(bool on) { graphics_ = on; }
    void SetRussian(bool on) { ChangeState(State::RusLat, on); }
    void SetKeypadMode(bool alternate) { ChangeState(State::Ext, alternate); }
    void Bell() { bell_ = true; }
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
    bool LineFeedHeld() const { return lineFeedHeld_; }
    bool XoffSent() const { return xoffSent_; }
    int HoldPageCounter() const { return holdPageCounter_; }
    int SmartHoldState() const { return smartHoldState_; }
    size_t ReceivedQueueSize();
    size_t ReceivedDropped() const { return receivedDropped_; }
    bool shiftDown = false;

    // ---- Send path ----
    void SendToHost(uint8_t b);
    void SendPendingTyping();
    void SendAnswerback();
    void SendTerminalID();
    size_t TypingQueueSize();
    size_t TypingDropped() const { return typingDropped_; }
    void ClearTyping();
    bool HoldIndicator() const { return holdIndicator_; }

    // ---- Line reports ----
    void QueryLineSettings();
    void OnLineValueReported(LineSetting which, int value);
    void OnLineListReported(LineSetting which, int handle);
    void OnLineValueChanged(LineSetting which, int value);  // the line's change command
    void OnLineParamChanged(LineSetting which, int value);  // our parameter changed
    void OnRunTimeMSReported(int value) { runTimeMs_ = uint32_t(value); }
    int LineValue(LineSetting which) const { return line_[int(which)].value; }
    std::span<const int32_t> LineList(LineSetting which) const { return line_[int(which)].list; }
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
    int CursorPhase() const { return cursorPhase_; }
    int CursorEnabled() const { return cursorEnabled_; }
    int CursorRequest() const { return cursorRequest_; }
    bool ScrolledBack() const { return scrolledBack_; }
    void EnableCursor();
    // Step 4 of the timer: a repaint when the screen changed, else the cursor may blink.
    void RefreshScreen();
    void BlinkCursor();
    void ShowCursor();
    void HideCursor();
    // A paint covered the cursor.
    void CursorRepainted();

    // ---- Scroll-back view (UI thread) ----
    static constexpr int kPageRows = 20;
    // Rows from the oldest row: the view's first and the screen's last.
    int ViewRow() const { return (viewTop_ - oldestRow_); }
    int LastRow() const { return (kScreenTop - oldestRow_) + kRows - 1; }
    void ViewRowUp();
    void ViewRowDown();
    void ViewPageUp();
    void ViewPageDown();
    void ScrollViewToRow(int n);
    // After a step of the user: the cursor stays away while the view is in the history.
    void AfterViewStep();
    void SuspendCursorWhileScrolled();
    bool ScrollStamped() const { return scrollStamped_; }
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
    static constexpr uint16_t kTextFlag = 0x100;

    void MoveToRow(int row);
    // Lets a held line feed scroll, then prints the character that waited for it.
    void CompleteHeldLineFeed();
    void PrintTextChar(uint8_t c);
    void CountReceived();
    void ApplyHoldOff();
    void FeedSmartHold(uint8_t b);
    void PushReceived(uint16_t entry);
    void QueueTyping(const uint8_t* bytes, size_t n);
    void StampScroll();
    void ReturnViewToScreen();
    void SendString(const std::string& s, uint32_t& lastTime);

    std::vector<uint8_t> buffer_;
    int column_ = 0;
    int row_ = 0;
    int oldestRow_ = kScreenTop;
    int viewTop_ = kScreenTop;
    unsigned changeCount_ = 0;
    unsigned fullRepaintCount_ = 0;
    bool graphics_ = false;
    bool bell_ = false;

    VT_EscParserClass parser_;

    SpinLock receivedLock_;
    std::deque<uint16_t> received_;
    size_t receivedDropped_ = 0;
    bool receivedWarned_ = false;
    std::atomic<bool> firstOutputSeen_{false};
    std::atomic<bool> byteArrived_{false};
    std::atomic<uint32_t> lastArrivalTime_{0};

    bool lineFeedHeld_ = false;
    // The character whose wrap off the bottom row is the held line feed.
    struct HeldChar {
        uint8_t byte;
        bool translate;
    };
    std::optional<HeldChar> heldChar_;
    int holdPageCounter_ = 0;
    int smartHoldState_ = 0;
    uint32_t lastCharTime_ = 0;
    bool outputSeen_ = false;
    uint32_t receivedCount_ = 0;

    SpinLock typingLock_;
    std::deque<uint8_t> typing_;
    size_t typingDropped_ = 0;
    bool typingWarned_ = false;
    uint32_t runTimeMs_ = 0;
    uint32_t lastTypedRunTimeMs_ = 0;
    bool xoffSent_ = false;
    uint32_t xoffTime_ = 0;
    bool holdIndicator_ = false;
    uint32_t lastAnswerbackTime_ = 0;
    uint32_t lastIdentifyTime_ = 0;

    struct LineReport {
        int value = -1;
        std::span<const int32_t> list;
    };
    LineReport line_[2];
    bool echoGuard_ = false;

    int cursorEnabled_ = -1;
    int cursorPhase_ = -1;
    int cursorRequest_ = 0;
    uint32_t cursorToggleTime_ = 0;
    int drawnColumn_ = 0, drawnRow_ = 0;
    bool scrolledBack_ = false;
    bool idleRepaintDone_ = false;
    bool charCounted_ = false;
    bool scrollStamped_ = false;
    uint32_t lastScrollTime_ = 0;

    struct CpsWindow {
        uint32_t start = 0;
        uint32_t lastEvaluation = 0;
        uint32_t accumulated = 0;
        uint32_t lastShown = 0;
    };
    CpsWindow cps_;
};

// Registers both command sets in the parser's tries (once per run).
void BuildEscapeTables();
