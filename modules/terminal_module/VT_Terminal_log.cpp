// The terminal's log: each row a line feed leaves, and centred marker lines when logging starts, is suspended or
// resumed and when the terminal goes. Rows collect in the pending text, which the tick writes.
#include <algorithm>
#include <ctime>

#include "modules/terminal_module/VT_Terminal.h"
#include "modules/terminal_module/vt_code_tables.h"
#include "sorvex/date_time_texts.h"
#include "sorvex/lng.h"
#include "sorvex/logger.h"
#include "sorvex/string_format.h"

namespace {

constexpr int kMarkerWidth = 80;

uint32_t LocalSeconds()
{
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Adding the zone offset lets the formatter print local time without knowing the zone: at
    // UTC+3 it adds 10800 seconds.
    return uint32_t(now + local.tm_gmtoff);
}

}  // namespace

void VT_TerminalClass::SetLogFileName(const char* name)
{
    logFileName_ = name ? name : "";
}

// Only the first call opens the file; later ones just lift the suspension, and LogRow then writes
// the resumed marker.
void VT_TerminalClass::OpenLog()
{
    logSuspended_ = false;
    if (logOpened_)
        return;
    logSlot_ = OpenLogFile(logFileName_.c_str(), REWRITE_EXISTING);
    if (logSlot_ < 0)
        PrintError(FormatTranslated(kLogRefusedFormat, GetName(), logFileName_.c_str()).c_str());
    // Set after a refusal too, so a later call returns above and does not report the error again.
    logOpened_ = true;
    resumedWritten_ = true;
}

void VT_TerminalClass::SuspendLog()
{
    logSuspended_ = true;
    resumedWritten_ = false;
    FlushLog();
    // markerDue_ is set by a started or resumed marker, so a suspension with no row logged since
    // the last one adds no second marker.
    if (logStarted_ && markerDue_) {
        AppendMarker("Log Suspended at: ");
        markerDue_ = false;
        FlushLog();
    }
}

void VT_TerminalClass::OnLogChanged(const char*, int value)
{
    if (value < 0)
        return;
    if (value)
        OpenLog();
    else
        SuspendLog();
}

void VT_TerminalClass::LogRow(const uint8_t* row)
{
    if (logSlot_ == 0 || logSuspended_)
        return;
    // The marker waits for the first row. Setting resumedWritten_ here keeps a resumed marker from
    // following at once.
    if (!logStarted_) {
        logStarted_ = true;
        resumedWritten_ = true;
        AppendMarker("Log Started at: ");
        markerDue_ = true;
    }
    if (!resumedWritten_) {
        resumedWritten_ = true;
        AppendMarker("Log Resumed at:   ");
        markerDue_ = true;
    }
    int length = kCols - 1;
    // Stops at index 0, so a blank row is logged as one space; "AB" and blanks stop at 1 and give
    // length 2.
    while (length >= 1 && row[length] == ' ')
        length--;
    length++;
    std::string line(reinterpret_cast<const char*>(row), size_t(length));
    if (!upperCaseDisplay_)
        for (char& c : line)
            c = char(VT_CodeTables::UpperCaseDisplay(uint8_t(c)));
    line += '\n';
    pendingLogLock_.Lock(1);
    pendingLog_ += line;
    pendingLogLock_.Unlock();
}

void VT_TerminalClass::AppendMarker(const char* marker)
{
    char stamp[kDateTimeTextSize];
    FormatDateTime(LocalSeconds(), stamp, ' ');
    std::string s = std::string(LngTranslate(marker)) + stamp;
    int length = int(s.size());
    // A text of 37 characters gets 19 signs a side: 19+2+37+2+19 is 79, and the extra sign below
    // makes 80.
    int pad = length <= 74 ? (76 - length) / 2 : 0;
    std::string line(size_t(pad), '=');
    line += "  " + s + "  " + std::string(size_t(pad), '=');
    if (int(line.size()) < kMarkerWidth)
        line += '=';
    line += "\n\n";
    pendingLogLock_.Lock(1);
    pendingLog_ += line;
    pendingLogLock_.Unlock();
}

void VT_TerminalClass::FlushLog()
{
    pendingLogLock_.Lock(1);
    std::string text;
    // Swapping under the lock takes the whole text at once, so the file is written without holding
    // up LogRow.
    text.swap(pendingLog_);
    pendingLogLock_.Unlock();
    if (!text.empty())
        WriteLogText(logSlot_, text.c_str(), false);
}

void VT_TerminalClass::CloseLog()
{
    if (logSlot_ == 0)
        return;
    if (logStarted_ && markerDue_)
        AppendMarker("Emulation stopped at: ");
    // Must follow the marker and precede the close, or the last rows would be lost.
    FlushLog();
    CloseLogFile(logSlot_);
    logSlot_ = 0;
}
