// The console's text: ring of lines, the line being written, the view and the log.
#include <algorithm>
#include <cstring>

#include "platform/os/time.h"
#include "sorvex/console2.h"
#include "sorvex/ini_filer.h"
#include "sorvex/logger.h"

// Next, Prev and Distance divide by the ring's size, so it holds at least one line whatever is
// asked for.
ConsoleText::ConsoleText(int lines) : ring_(static_cast<size_t>(std::max(lines, 1)), ConsoleRow{-1, {}}) {}

ConsoleText::~ConsoleText()
{
    CloseLog();
}

uint32_t ConsoleText::NowSeconds()
{
    return platform::GetTickCount() / 1000;
}

void ConsoleText::Print(const char* text, int colour, COLORREF background)
{
    if (text == nullptr || *text == 0)
        return;
    std::lock_guard<std::mutex> hold(lock_);
    // The colour belongs to the whole line and the last one given wins. Default-coloured text
    // added to a line already begun keeps that line's colour; only on an empty line does it go
    // back to -1.
    if (colour != -1 && static_cast<COLORREF>(colour) != background)
        currentColor_ = colour & 0xFFFFFF;
    else if (length_ == 0)
        currentColor_ = -1;
    for (const char* p = text; *p; ++p) {
        char c = *p;
        // A tab writes at least one space, then fills up to a multiple of 8: with column_ at 3 it
        // writes five spaces and ends at 8.
        if (c == '\t') {
            WriteChar(' ');
            ++column_;
            while (column_ % 8 != 0) {
                WriteChar(' ');
                ++column_;
            }
        } else if (c == '\n' || c == '\r') {
            column_ = 1;
            WriteChar(c);
        } else {
            ++column_;
            WriteChar(c);
        }
    }
    changed_ = true;
}

// Moves only the bottom edge; viewTop_ is stale until the next SettleView.
void ConsoleText::JumpToEnd()
{
    viewBottom_ = current_;
    horizontalOffset_ = 0;
    changed_ = true;
}

// Runs before each character is handled. After a scroll by the user, output leaves the view alone
// until a character arrives more than kManualScrollSeconds later; zero in manualScrollTime_ means
// no such hold.
void ConsoleText::FollowOutput()
{
    if (manualScrollTime_ != 0) {
        if (NowSeconds() - manualScrollTime_ > kManualScrollSeconds) {
            manualScrollTime_ = 0;
            JumpToEnd();
        }
    } else if (viewBottom_ != current_) {
        JumpToEnd();
    }
}

// The caller holds lock_. The current line lives in buffer_ and reaches its ring slot only at
// '\n', so readers must take that line from buffer_ and currentColor_.
void ConsoleText::WriteChar(char c)
{
    FollowOutput();
    if (c == '\n') {
        ConsoleRow& row = ring_[current_];
        row.text.assign(buffer_, static_cast<size_t>(length_));
        row.color = currentColor_;
        // Fits even behind 4096 characters, because buffer_ has one element more than
        // kLineBufferSize.
        buffer_[length_] = '\n';
        ToLog(buffer_, static_cast<size_t>(length_) + 1);
        length_ = 0;
        buffer_[0] = 0;
        crPending_ = false;
        // Read before current_ moves on; afterwards a view that followed the output would look
        // scrolled back.
        bool followed = viewBottom_ == current_;
        current_ = Next(current_);
        ++linesWritten_;
        if (followed)
            viewBottom_ = current_;
        // In a ring of 3 with oldest_ 0 and current_ 2, current_ becomes 0 and oldest_ 1, a
        // viewTop_ of 0 becomes 1, and lineCount_ stays 3.
        if (current_ == oldest_) {
            // The ring is full: the oldest line goes, and a view resting on it moves on with it.
            oldest_ = Next(oldest_);
            if (viewTop_ == current_)
                viewTop_ = oldest_;
            if (!followed && viewBottom_ == current_)
                viewBottom_ = oldest_;
        } else {
            ++lineCount_;
        }
        ring_[current_] = ConsoleRow{-1, {}};
        return;
    }
    // A carriage return only leaves a mark, and the next character decides: "50%\r\n" keeps "50%",
    // while "50%\r60%\n" erases the line first and leaves "60%". The erased text does not reach
    // the log.
    if (c == '\r') {
        crPending_ = true;
        return;
    }
    if (crPending_) {
        ring_[current_].text.clear();
        length_ = 0;
    }
    if (length_ >= kLineBufferSize) {
        // The line is trimmed before the character goes in, so the buffer never overflows.
        if (logState_ == 1)
            ToLog(buffer_, kTrimCount);
        // At 4096 characters the first 512 go and 3584 stay. The log has just received the cut
        // part without a newline, so the rest continues the same line there. The horizontal offset
        // drops by the same 512 to keep the same characters in view.
        std::memmove(buffer_, buffer_ + kTrimCount, static_cast<size_t>(length_ - kTrimCount));
        length_ -= kTrimCount;
        horizontalOffset_ = std::max(0, horizontalOffset_ - kTrimCount);
    }
    buffer_[length_++] = c;
    buffer_[length_] = 0;
    widest_ = std::max(widest_, length_);
    crPending_ = false;
}

// Drops the unfinished line too, without logging it. linesWritten_ keeps its value, so the count
// never runs backwards for whoever compares it.
void ConsoleText::Clear()
{
    std::lock_guard<std::mutex> hold(lock_);
    for (ConsoleRow& row : ring_)
        row.text.clear();
    oldest_ = current_ = viewTop_ = viewBottom_ = 0;
    length_ = 0;
    buffer_[0] = 0;
    coarseClock_ = 0;
    horizontalOffset_ = 0;
    widest_ = 0;
    crPending_ = false;
    column_ = 0;
    lineCount_ = 1;
    changed_ = true;
}

void ConsoleText::SetRows(int rows)
{
    std::lock_guard<std::mutex> hold(lock_);
    rows_ = std::max(rows, 1);
    // Keep the view bottom within rows - 1 lines of the top and of the current line.
    if (viewBottom_ != current_ && Distance(viewTop_, viewBottom_) > rows_ - 1)
        viewBottom_ = viewTop_;
    SettleView();
    changed_ = true;
}

int ConsoleText::GetRows() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return rows_;
}

// Derives one edge of the view from the other; the caller holds lock_. A following view hangs from
// its bottom: with 3 rows, oldest_ 0 and current_ 9, the top becomes 7. A scrolled-back view hangs
// from its top, and its bottom stops at current_ at the latest.
void ConsoleText::SettleView()
{
    if (viewBottom_ == current_) {
        viewTop_ = viewBottom_;
        for (int i = 0; i < rows_ - 1 && viewTop_ != oldest_; ++i)
            viewTop_ = Prev(viewTop_);
    } else {
        viewBottom_ = viewTop_;
        for (int i = 0; i < rows_ - 1 && viewBottom_ != current_; ++i)
            viewBottom_ = Next(viewBottom_);
    }
}

// Both edges move together, so the view keeps its height; at the oldest line only the hold is
// renewed.
void ConsoleText::LineUp()
{
    if (viewTop_ != oldest_) {
        viewTop_ = Prev(viewTop_);
        viewBottom_ = Prev(viewBottom_);
    }
    // At least 1, since 0 would mean that the user has not scrolled.
    manualScrollTime_ = std::max<uint32_t>(NowSeconds(), 1);
    horizontalOffset_ = 0;
}

void ConsoleText::LineDown()
{
    if (viewBottom_ != current_) {
        viewTop_ = Next(viewTop_);
        viewBottom_ = Next(viewBottom_);
    }
    manualScrollTime_ = std::max<uint32_t>(NowSeconds(), 1);
    horizontalOffset_ = 0;
}

void ConsoleText::ScrollLines(int delta)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The steps below move both edges by one, so these must agree first.
    SettleView();
    for (; delta < 0; ++delta)
        LineUp();
    for (; delta > 0; --delta)
        LineDown();
    // Back at the bottom: following again at once.
    if (viewBottom_ == current_)
        manualScrollTime_ = 0;
    changed_ = true;
}

int ConsoleText::GetScrollPosition()
{
    std::lock_guard<std::mutex> hold(lock_);
    SettleView();
    // The index of the top line in a full view: 100 lines, 25 rows and 10 lines below give 65.
    // With fewer lines than rows it is negative.
    return lineCount_ - rows_ - Distance(viewBottom_, current_);
}

// Works by difference, so a negative current position needs no special case. Both calls take
// lock_, which is not recursive, so it must not be held here.
void ConsoleText::ScrollToPosition(int position)
{
    int now = GetScrollPosition();
    ScrollLines(position - now);
}

void ConsoleText::ScrollColumns(int delta, int columns)
{
    int offset;
    {
        std::lock_guard<std::mutex> hold(lock_);
        offset = horizontalOffset_;
    }
    SetHorizontalOffset(offset + delta, columns);
}

void ConsoleText::SetHorizontalOffset(int offset, int columns)
{
    ConsoleView view;
    std::lock_guard<std::mutex> hold(lock_);
    CollectView(&view);
    // The limit comes from the rows in view, not from the whole ring: a widest row of 120 in 80
    // columns allows offsets 0 to 40.
    int limit = std::max(0, view.widestVisible - columns);
    horizontalOffset_ = std::clamp(offset, 0, limit);
    changed_ = true;
}

// Lowers the offset until the current line fills the columns or the offset is 0: length 100, 80
// columns and offset 50 end at 20. A smaller offset stays.
void ConsoleText::FitHorizontalOffset(int columns)
{
    std::lock_guard<std::mutex> hold(lock_);
    while (horizontalOffset_ > 0 && length_ - horizontalOffset_ < columns)
        --horizontalOffset_;
    changed_ = true;
}

// The copy and the reset of changed_ share one lock, so a later Print sets the flag again and is
// not missed. TakeChanged uses up the same flag.
bool ConsoleText::TakeView(ConsoleView* view)
{
    std::lock_guard<std::mutex> hold(lock_);
    CollectView(view);
    bool changed = changed_;
    changed_ = false;
    return changed;
}

void ConsoleText::CollectView(ConsoleView* view)
{
    SettleView();
    view->rows.clear();
    view->following = viewBottom_ == current_;
    int count = Distance(viewTop_, viewBottom_) + 1;
    if (!view->following)
        ++count;  // the partly visible row below
    int widestVisible = 0;
    int i = viewTop_;
    for (int n = 0; n < count; ++n) {
        // The extra row may be the current line, whose slot in the ring is still empty.
        if (i == current_) {
            view->rows.push_back(ConsoleRow{currentColor_, std::string(buffer_, static_cast<size_t>(length_))});
            widestVisible = std::max(widestVisible, length_);
            break;
        }
        view->rows.push_back(ring_[i]);
        widestVisible = std::max(widestVisible, static_cast<int>(ring_[i].text.size()));
        i = Next(i);
    }
    view->lineCount = lineCount_;
    view->linesBelow = Distance(viewBottom_, current_);
    view->cursorRow = Distance(viewTop_, viewBottom_);
    view->currentLength = length_;
    view->horizontalOffset = horizontalOffset_;
    view->widestVisible = widestVisible;
    view->widestAll = widest_;
}

bool ConsoleText::TakeChanged()
{
    std::lock_guard<std::mutex> hold(lock_);
    bool changed = changed_;
    changed_ = false;
    return changed;
}

void ConsoleText::MarkChanged()
{
    std::lock_guard<std::mutex> hold(lock_);
    changed_ = true;
}

bool ConsoleText::EndIsVisible(int columns)
{
    std::lock_guard<std::mutex> hold(lock_);
    // The position just after the text must be a column too: at offset 0 with 80 columns, 79
    // characters pass and 80 do not.
    return viewBottom_ == current_ && length_ - horizontalOffset_ < columns;
}

uint64_t ConsoleText::GetLinesWritten()
{
    std::lock_guard<std::mutex> hold(lock_);
    return linesWritten_;
}

// WriteChar only raises widest_; this full walk lets it shrink once long lines have left the ring.
int ConsoleText::MeasureWidest()
{
    std::lock_guard<std::mutex> hold(lock_);
    int widest = length_;
    for (int i = oldest_; i != current_; i = Next(i))
        widest = std::max(widest, static_cast<int>(ring_[i].text.size()));
    widest_ = widest;
    return widest;
}

std::string ConsoleText::ViewText()
{
    std::lock_guard<std::mutex> hold(lock_);
    SettleView();
    std::string text;
    // Runs to current_, not viewBottom_, so a scrolled-back view also yields the lines below it.
    for (int i = viewTop_; i != current_; i = Next(i)) {
        text += ring_[i].text;
        text += "\r\n";
    }
    text.append(buffer_, static_cast<size_t>(length_));
    return text;
}

std::vector<std::string> ConsoleText::GetLines()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> lines;
    for (int i = oldest_; i != current_; i = Next(i))
        lines.push_back(ring_[i].text);
    lines.emplace_back(buffer_, static_cast<size_t>(length_));
    return lines;
}

// Same order and number of entries as GetLines.
std::vector<int> ConsoleText::GetLineColors()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<int> colors;
    for (int i = oldest_; i != current_; i = Next(i))
        colors.push_back(ring_[i].color);
    colors.push_back(currentColor_);
    return colors;
}

int ConsoleText::GetLineCount()
{
    std::lock_guard<std::mutex> hold(lock_);
    return lineCount_;
}

std::string ConsoleText::GetCurrentLine()
{
    std::lock_guard<std::mutex> hold(lock_);
    return std::string(buffer_, static_cast<size_t>(length_));
}

int ConsoleText::GetCurrentColor()
{
    std::lock_guard<std::mutex> hold(lock_);
    return currentColor_;
}

uint32_t ConsoleText::GetCoarseClock()
{
    std::lock_guard<std::mutex> hold(lock_);
    return coarseClock_;
}

// ---------------------------------------------------------------------------------------------
// The log

void ConsoleText::SetLogFile(const char* path)
{
    std::string p = path ? path : "";
    std::lock_guard<std::mutex> hold(lock_);
    // A name with a colon or a double backslash, or starting with '/', is kept as it is. Any
    // other, even an empty one, is appended to the ini folder with no separator added.
    if (p.find(':') == std::string::npos && p.find("\\\\") == std::string::npos && (p.empty() || p[0] != '/'))
        logPath_ = std::string(IniFolder()) + p;
    else
        logPath_ = p;
}

// logState_ is 0 when off, 1 when logging and 2 when stopped with the file still open; from 2
// logging resumes in the same file. After a failed open the state is still 1, so StopLog or
// CloseLog must come before another try.
bool ConsoleText::StartLog()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (logState_ == 0) {
        int slot = OpenLogFile(logPath_.c_str(), REWRITE_EXISTING);
        logSlot_ = slot > 0 ? slot : 0;
    }
    logState_ = 1;
    return logSlot_ != 0;
}

void ConsoleText::StopLog()
{
    std::lock_guard<std::mutex> hold(lock_);
    // Without an open file logging stays off, so that a later StartLog opens one.
    if (logSlot_ == 0) {
        logState_ = 0;
        return;
    }
    logState_ = 2;
    coarseClock_ = platform::GetTickCount();
    WritePending();
}

// Keeps the clock that ToLog compares with, so it has to be called regularly; otherwise ToLog
// mostly waits for the size limit.
void ConsoleText::FlushLog(bool force)
{
    std::lock_guard<std::mutex> hold(lock_);
    coarseClock_ = platform::GetTickCount();
    if (!logPending_.empty() && (force || coarseClock_ - lastLogWrite_ >= kLogWriteIntervalMs))
        WritePending();
}

void ConsoleText::CloseLog()
{
    std::lock_guard<std::mutex> hold(lock_);
    WritePending();
    logState_ = 0;
    if (logSlot_ > 0) {
        // Appended directly, because ToLog refuses text once logState_ is 0. The unfinished line
        // goes out without a newline.
        logPending_.append(buffer_, static_cast<size_t>(length_));
        WritePending();
        CloseLogFile(logSlot_);
        logSlot_ = 0;
    }
}

void ConsoleText::MarkLog()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (logSlot_ == 0)
        return;
    // Written first, so that the marked size covers all lines finished so far.
    WritePending();
    MarkLogSize(logSlot_);
}

void ConsoleText::TruncateLogToMark()
{
    std::lock_guard<std::mutex> hold(lock_);
    if (logSlot_ == 0)
        return;
    // Pending text goes into the file first, to be cut with the rest; left waiting, it would land
    // behind the cut.
    WritePending();
    ::TruncateLogToMark(logSlot_);
}

bool ConsoleText::HasOpenLog() const
{
    std::lock_guard<std::mutex> hold(lock_);
    return logSlot_ > 0;
}

void ConsoleText::ToLog(const char* text, size_t length)
{
    if (logState_ != 1)
        return;
    logPending_.append(text, length);
    if (logPending_.size() > kLogPendingLimit || coarseClock_ - lastLogWrite_ >= kLogWriteIntervalMs)
        WritePending();
}

// Pending text is dropped when no file is open, so it cannot pile up. The caller holds lock_.
void ConsoleText::WritePending()
{
    if (!logPending_.empty() && logSlot_ > 0)
        WriteLogText(logSlot_, logPending_.c_str(), false);
    logPending_.clear();
    lastLogWrite_ = coarseClock_;
}
