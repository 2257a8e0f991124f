// The text console: a scrolling window that keeps the last N lines of output, each with its own
// background colour, written from any thread and painted on the user-interface thread; it can copy
// what it shows to a log file.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/win/win_api.h"
#include "sorvex/workfield_class.h"

// One line as the painter sees it.
struct ConsoleRow {
    int color;  // -1: the console's background
    std::string text;
};

// What one paint needs, copied under the console's lock.
struct ConsoleView {
    std::vector<ConsoleRow> rows;  // view top first; the current line is the last one when it is shown
    int lineCount = 1;
    int linesBelow = 0;     // lines between the view bottom and the current line
    bool following = true;  // the view bottom is the current line
    int cursorRow = 0;      // rows between view top and view bottom
    int currentLength = 0;
    int horizontalOffset = 0;
    int widestVisible = 0;
    int widestAll = 0;
};

// The console's text and log, guarded by one lock: the ring of lines, the line being written, the view
// and the log's pending text. Print may run on any thread; the rest on the user-interface thread.
class ConsoleText {
public:
    static constexpr int kLineBufferSize = 4096;
    static constexpr int kTrimCount = 512;
    static constexpr uint32_t kManualScrollSeconds = 20;
    static constexpr size_t kLogPendingLimit = 0x20000;
    static constexpr uint32_t kLogWriteIntervalMs = 1001;

    explicit ConsoleText(int lines);
    ~ConsoleText();
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;

    // Appends text; colour -1 is the default, and so is the background colour given.
    void Print(const char* text, int colour, COLORREF background);
    void Clear();

    // The view: rows it shows, scrolling by the user.
    void SetRows(int rows);
    int GetRows() const;
    void ScrollLines(int delta);  // negative: up
    void ScrollToPosition(int position);
    int GetScrollPosition();
    // Horizontal: columns visible in the window.
    void ScrollColumns(int delta, int columns);
    void SetHorizontalOffset(int offset, int columns);
    void FitHorizontalOffset(int columns);
    // Copies what one paint needs; answers whether anything changed since the last call.
    bool TakeView(ConsoleView* view);
    bool TakeChanged();
    void MarkChanged();
    // The view follows the output and the current line's end lies within the columns.
    bool EndIsVisible(int columns);
    // Counts every finished line; the refresh compares it to spot new output.
    uint64_t GetLinesWritten();
    int MeasureWidest();
    // The texts of the lines from the view top to the current line, joined by CR LF.
    std::string ViewText();

    // Queries for the owner and for tests.
    std::vector<std::string> GetLines();  // oldest first, the current line last
    std::vector<int> GetLineColors();
    int GetLineCount();
    std::string GetCurrentLine();
    int GetCurrentColor();

    // The log.
    void SetLogFile(const char* path);
    const std::string& GetLogFile() const { return logPath_; }
    // True when the log file is open (a name that is no regular file is refused).
    bool StartLog();
    void StopLog();
    void FlushLog(bool force);
    void CloseLog();
    // With an open log: the pending text written, then the file's size marked, or the file cut
    // back to the size marked last. Nothing without an open log.
    void MarkLog();
    void TruncateLogToMark();
    bool HasOpenLog() const;
    int GetLogState() const { return logState_; }
    uint32_t GetCoarseClock();

private:
    int Next(int i) const { return (i + 1) % static_cast<int>(ring_.size()); }
    int Prev(int i) const { return (i + static_cast<int>(ring_.size()) - 1) % static_cast<int>(ring_.size()); }
    int Distance(int from, int to) const
    {
        return (to - from + static_cast<int>(ring_.size())) % static_cast<int>(ring_.size());
    }
    void WriteChar(char c);
    void FollowOutput();
    void JumpToEnd();
    void LineUp();
    void LineDown();
    void SettleView();
    void CollectView(ConsoleView* view);
    void ToLog(const char* text, size_t length);
    void WritePending();
    static uint32_t NowSeconds();

    mutable std::mutex lock_;
    std::vector<ConsoleRow> ring_;
    int oldest_ = 0;
    int current_ = 0;
    int viewTop_ = 0;
    int viewBottom_ = 0;
    int lineCount_ = 1;
    uint64_t linesWritten_ = 0;
    char buffer_[kLineBufferSize + 1] = {};
    int length_ = 0;
    bool crPending_ = false;
    int column_ = 0;
    int currentColor_ = -1;
    int widest_ = 0;
    int rows_ = 1;
    int horizontalOffset_ = 0;
    uint32_t manualScrollTime_ = 0;
    bool changed_ = true;

    std::string logPath_;
    int logSlot_ = 0;
    int logState_ = 0;
    std::string logPending_;
    uint32_t lastLogWrite_ = 0;
    uint32_t coarseClock_ = 0;
};

class Console2 {
public:
    static constexpr COLORREF kDefaultBackground = 0xC9C7B5;
    static constexpr int kLeftMargin = 2;
    static constexpr int kTopMargin = 0;
    static constexpr int kStatusBarHeight = 22;

    // The params must outlive the console.
    Console2(const WorkFieldParams* params, int lines);
    virtual ~Console2();

    void Print(const char* text, COLORREF colour);
    void Clear();
    void Refresh();
    bool SetFont(const char* face, int height);
    void GetCharSize(int* width, int* height);
    void SetBackColor(COLORREF colour);
    void Move(int x, int y, int w, int h);
    void SetReservedWidth(int pixels);
    LRESULT OnMouseWheel(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void CopyText();
    void SetLogFile(const char* path) { text_.SetLogFile(path); }
    bool StartLog() { return text_.StartLog(); }
    void StopLog() { text_.StopLog(); }
    void FlushLog(bool force) { text_.FlushLog(force); }
    void CloseLog() { text_.CloseLog(); }
    void MarkLog() { text_.MarkLog(); }
    void TruncateLogToMark() { text_.TruncateLogToMark(); }

    ConsoleText& GetText() { return text_; }
    const char* GetName() const { return name_.c_str(); }
    HWND GetFrameWindow() const { return frame_; }
    HWND GetMainWindow() const { return main_; }
    HWND GetTextWindow() const { return textWindow_; }
    HWND GetStatusBarWindow() const { return statusBar_; }
    int GetVisibleRows() const { return rows_; }
    int GetVisibleColumns() const { return columns_; }
    COLORREF GetBackColor() const { return background_; }

private:
    LRESULT OnMainMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT OnTextMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    void ComputeRowsAndColumns();
    void Paint(HDC hdc);
    void DrawCursor(bool show);
    void OnVScroll(WPARAM wParam);
    void OnHScroll(WPARAM wParam);
    void ApplyFont(HFONT font);

    std::string name_;
    ConsoleText text_;
    const WorkFieldParams* params_;
    bool beingDeleted_ = false;
    bool windowDestroyed_ = false;
    bool framed_ = false;
    bool frameCaption_ = false;
    int border_ = 0;
    bool noScrollBar_ = false;
    HWND frame_ = nullptr;
    HWND main_ = nullptr;
    HWND textWindow_ = nullptr;
    HWND statusBar_ = nullptr;
    HDC dc_ = nullptr;
    HFONT font_ = nullptr;
    COLORREF background_ = kDefaultBackground;
    HBRUSH brush_ = nullptr;
    int charWidth_ = 8;
    int charHeight_ = 16;
    int rows_ = 1;
    int rowRemainder_ = 0;
    int columns_ = 1;
    int reservedWidth_ = 0;
    // Refresh and cursor state, user-interface thread only.
    uint64_t seenLines_ = 0;
    bool newLines_ = false;
    uint32_t lastMeasure_ = 0;
    int widestAll_ = 0;
    bool cursorEnabled_ = true;
    bool cursorShown_ = false;
    uint32_t cursorTime_ = 0;
    uint32_t cursorCheck_ = 0;
    int cursorRow_ = 0;
    int cursorColumn_ = 0;
    bool hasFocus_ = false;
    bool firstFocusSeen_ = false;
    int minimizedCount_ = 0;
    bool hScrollDisabled_ = false;
};
