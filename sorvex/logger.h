// Log files: a table of 64 slots (1 to 63 handed out) naming the open logs, and the program's error log.
// Every write opens the file, appends one buffer and closes it again, so a log is complete on disk after
// each write and may be read or truncated by others between writes. Safe from any thread.
#pragma once

#include <cstddef>

#include <string>

// What OpenLogFile does with an existing file of that name (a name that is there and is no regular
// file is refused).
enum LogOpenMode {
    REWRITE_EXISTING = 0,   // emptied; the log starts empty
    CONTINUE_EXISTING = 1,  // kept; the log is appended to it
    RENAME_EXISTING = 2,    // name+"2" deleted, name+"1" moved to name+"2", name moved to name+"1"
};

constexpr int kLogSlotCount = 64;

// Slot 1..63, or -1 when every slot is used or the name is there and is no regular file (then a
// warning goes to the error log).
int OpenLogFile(const char* fileName, int mode);
// Frees the slot; slots outside 1..63 are ignored.
void CloseLogFile(int slot);
// Appends the text with ConvertNewlines applied, after the local date and time and " : " when stamp is set.
// A free or invalid slot writes nothing.
void WriteLogText(int slot, const char* text, bool stamp);
// Remembers the file's current size; TruncateLogToMark cuts the file back to it. Both do nothing
// for a free slot or a missing file.
void MarkLogSize(int slot);
void TruncateLogToMark(int slot);

// Copies source into destination leaving out carriage returns, writing every line feed as carriage
// return and line feed and every byte 0xA0 as a blank. The destination holds at least twice the
// source's length. Returns the number of bytes written (no terminating zero is added).
size_t ConvertNewlines(char* destination, const char* source);

// One stamped line in the error log: "[file:line] -Warn-- text". Levels 'I', 'W', 'E', 'F'.
void LogMessage(const char* text, char level, const char* sourceFile, unsigned long line);
// The system's text for the calling thread's last error (errno) at level 'E'.
void LogLastError(const char* sourceFile, unsigned long line);

// Clears the table, takes the time-zone bias and opens "zv_error.log" in the current folder with
// RENAME_EXISTING. The host calls it before anything else; when the log cannot be created the
// process ends with exit code 1.
void OpenErrorLog();
// What an object prints when its log was not opened: its name and the log's file name.
constexpr char kLogRefusedFormat[] = "\n%s: Log file NOT opened: [%s] !!!\n";

// The file name of a log named after a title: the title without its path separators ('/', '\\')
// and its "." and ".." parts, then ".log"; the log stays in the folder it is opened in.
std::string LogFileNameOfTitle(const char* title);
// The slot of the error log (0 before OpenErrorLog).
int ErrorLogSlot();
