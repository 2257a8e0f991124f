/*
 * Appends text to log files addressed by slot number, opening and closing the file around each
 * write so that no descriptor is kept. OpenLogFile ties a name to a slot; WriteLogText copies that
 * name under gTableLock and writes after releasing it. LogMessage formats one line and sends it to
 * the slot in gErrorLogSlot, which is 0 until OpenErrorLog sets it, and text for slot 0 is
 * dropped. OpenErrorLog frees all slots, so it has to run before other logs are opened.
 */
#include "sorvex/logger.h"
#include "platform/os/regular_file.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include "sorvex/date_time_texts.h"
#include "sorvex/string_format.h"

namespace {

struct LogSlot {
    bool used = false;
    uint32_t markedSize = 0;
    std::string fileName;
};

constexpr size_t kMaxMessageLength = 511;
constexpr const char* kProgramShortName = "zv";

// Guards the slots; never held while a file is written.
std::mutex gTableLock;
LogSlot gSlots[kLogSlotCount];
std::atomic<int> gErrorLogSlot{0};
std::atomic<long> gTimeZoneBiasSeconds{0};

// Slot 0 is not given out, which lets it mean "no error log yet".
bool IsHandedOutSlot(int slot)
{
    return slot >= 1 && slot < kLogSlotCount;
}

// The slot's file name, or an empty text when the slot is free or invalid.
std::string FileNameOf(int slot)
{
    if (!IsHandedOutSlot(slot))
        return {};
    std::lock_guard<std::mutex> lock(gTableLock);
    // Returns a copy, because another thread may free the slot once the lock is gone.
    return gSlots[slot].used ? gSlots[slot].fileName : std::string();
}

// One append write of the whole buffer; a file that cannot be opened loses the write.
void AppendToFile(const std::string& fileName, const char* data, size_t length)
{
    const int fd = platform::OpenRegularFile(fileName.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    if (fd < 0)
        return;
    // A write may accept part of the data, so the rest is sent again. An interrupted call is
    // repeated; another error drops what remains.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        data += n;
        length -= static_cast<size_t>(n);
    }
    ::close(fd);
}

bool Exists(const std::string& name)
{
    struct stat st {};
    // lstat does not follow links, so a dangling link also counts as a taken name and is not
    // overwritten by a rename.
    return ::lstat(name.c_str(), &st) == 0;
}

// A log never writes into, moves or replaces what is not a regular file (a FIFO, a folder, a
// device); symbolic links are followed, as by every open.
bool IsNonRegularFile(const std::string& name)
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

// The previous two generations move to name+"1" and name+"2". Only regular files are removed or
// moved, and none onto another file: where a name is taken by something else the rotation stops,
// and the log goes on appending to the file that could not move.
void RotateGenerations(const std::string& name)
{
    // The oldest generation goes first, as each move needs its target free: "a.log2" is removed,
    // "a.log1" becomes "a.log2", then "a.log" becomes "a.log1".
    const std::string first = name + "1", second = name + "2";
    if (platform::IsRegularFile(second.c_str()))
        ::unlink(second.c_str());
    if (platform::IsRegularFile(first.c_str()) && !Exists(second))
        ::rename(first.c_str(), second.c_str());
    if (platform::IsRegularFile(name.c_str()) && !Exists(first))
        ::rename(name.c_str(), first.c_str());
}

const char* LevelWord(char level)
{
    switch (level) {
        case 'E': return "Error";
        case 'F': return "Fatal";
        case 'I': return "Info-";
        case 'W': return "Warn-";
        default: return "";
    }
}

}  // namespace

int OpenLogFile(const char* fileName, int mode)
{
    const std::string name = fileName ? fileName : "";
    // Checked before the lock is taken: LogMessage locks gTableLock itself, and a std::mutex must
    // not be locked twice by one thread. The message about full slots below waits for the same
    // reason.
    if (IsNonRegularFile(name)) {
        LogMessage(("Log file [" + name + "] is not a regular file: not opened").c_str(), 'W', __FILE__, __LINE__);
        return -1;
    }
    int slot = -1;
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        for (int i = 1; i < kLogSlotCount; ++i) {
            if (!gSlots[i].used) {
                slot = i;
                break;
            }
        }
        if (slot > 0) {
            gSlots[slot] = LogSlot{true, 0, name};
            if (mode == RENAME_EXISTING)
                RotateGenerations(name);
            else if (mode != CONTINUE_EXISTING)
                (void)::truncate(name.c_str(), 0);  // emptied in place, never unlinked
        }
    }
    if (slot < 0) {
        LogMessage(FormatText("ERROR!!! More than %i log files..\r\n", kLogSlotCount).c_str(), 'W', __FILE__, __LINE__);
    }
    return slot;
}

void CloseLogFile(int slot)
{
    if (!IsHandedOutSlot(slot))
        return;
    std::lock_guard<std::mutex> lock(gTableLock);
    gSlots[slot] = LogSlot{};
}

// Drops each CR and writes each LF as CR LF, so "a\nb" and "a\r\nb" both give the same 4 bytes.
// The output can be twice as long as the source and gets no final NUL; the length is the result.
size_t ConvertNewlines(char* destination, const char* source)
{
    char* out = destination;
    for (const char* p = source; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '\r')
            continue;
        if (c == '\n') {
            *out++ = '\r';
            *out++ = '\n';
        } else {
            *out++ = (c == 0xA0) ? ' ' : static_cast<char>(c);
        }
    }
    return static_cast<size_t>(out - destination);
}

void WriteLogText(int slot, const char* text, bool stamp)
{
    const std::string fileName = FileNameOf(slot);
    if (fileName.empty() || !text)
        return;
    // Room for a text made of newlines only, which doubles, plus the stamp, the three bytes of " :
    // " and one spare.
    std::string buffer(2 * std::strlen(text) + kDateTimeTextSize + 4, '\0');
    size_t length = 0;
    if (stamp) {
        // The bias counts seconds west of UTC, so it is subtracted: at UTC+3 it is -10800 and the
        // stamp moves three hours ahead.
        const uint32_t localSeconds = static_cast<uint32_t>(std::time(nullptr) - gTimeZoneBiasSeconds);
        FormatDateTime(localSeconds, buffer.data(), ' ');
        length = std::strlen(buffer.data());
        std::memcpy(buffer.data() + length, " : ", 3);
        length += 3;
    }
    length += ConvertNewlines(buffer.data() + length, text);
    AppendToFile(fileName, buffer.data(), length);
}

void MarkLogSize(int slot)
{
    if (!IsHandedOutSlot(slot))
        return;
    std::lock_guard<std::mutex> lock(gTableLock);
    LogSlot& s = gSlots[slot];
    struct stat st;
    // If the file cannot be examined, the earlier mark stays.
    if (s.used && ::stat(s.fileName.c_str(), &st) == 0)
        s.markedSize = static_cast<uint32_t>(st.st_size);
}

// Cuts the file back to the size MarkLogSize recorded; with no mark since opening, that size is 0
// and the file is emptied.
void TruncateLogToMark(int slot)
{
    if (!IsHandedOutSlot(slot))
        return;
    std::lock_guard<std::mutex> lock(gTableLock);
    const LogSlot& s = gSlots[slot];
    if (s.used)
        (void)::truncate(s.fileName.c_str(), static_cast<off_t>(s.markedSize));
}

void LogMessage(const char* text, char level, const char* sourceFile, unsigned long line)
{
    char message[kMaxMessageLength + 1];
    size_t n = 0;
    // Line breaks are removed so that a message stays one line in the log, and text beyond 511
    // bytes is cut.
    for (const char* p = text ? text : ""; *p && n < kMaxMessageLength; ++p) {
        if (*p != '\r' && *p != '\n')
            message[n++] = *p;
    }
    message[n] = '\0';

    std::string source = "[";
    source += sourceFile ? sourceFile : "";
    if (line != 0)
        source += ":" + std::to_string(line) + "] ";
    else
        source += "] ";

    // Gives, for example, "[a.cpp:12] -Error- text". The known level words are all five characters
    // long, which keeps the columns even.
    std::string entry = source + "-" + LevelWord(level) + "- " + message + "\n";
    WriteLogText(gErrorLogSlot, entry.c_str(), true);
}

void LogLastError(const char* sourceFile, unsigned long line)
{
    // Saved first, since later calls may change errno.
    const int code = errno;
    char text[256];
    // This form of strerror_r returns the text and may leave the buffer unused, so the returned
    // pointer is what counts.
    const char* systemText = strerror_r(code, text, sizeof text);
    LogMessage(systemText, 'E', sourceFile, line);
}

void OpenErrorLog()
{
    {
        std::lock_guard<std::mutex> lock(gTableLock);
        for (LogSlot& s : gSlots)
            s = LogSlot{};
    }
    // Must come before timezone is read, because it sets that variable.
    tzset();
    gTimeZoneBiasSeconds = timezone;

    const std::string name = std::string(kProgramShortName) + "_error.log";
    const int slot = OpenLogFile(name.c_str(), RENAME_EXISTING);
    gErrorLogSlot = slot;
    // AppendToFile gives up silently when a file cannot be opened, so the file is tried once here
    // and the program ends if that fails.
    const int fd = slot > 0 ? platform::OpenRegularFile(name.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644) : -1;
    if (fd < 0) {
        const int error = errno;
        std::fprintf(stderr, "%s: cannot create the error log %s: %s\n", kProgramShortName, name.c_str(),
                     IsNonRegularFile(name) ? "not a regular file" : std::strerror(error));
        std::exit(EXIT_FAILURE);
    }
    ::close(fd);
}

// Joins the parts between slashes and backslashes, leaving out "." and "..": "../a/b.txt" gives
// "ab.txt.log", and a null title gives ".log".
std::string LogFileNameOfTitle(const char* title)
{
    std::string name, part;
    auto take = [&] {
        if (part != "." && part != "..")
            name += part;
        part.clear();
    };
    for (const char* p = title ? title : ""; *p; ++p) {
        if (*p == '/' || *p == '\\')
            take();
        else
            part += *p;
    }
    take();
    return name + ".log";
}

int ErrorLogSlot()
{
    return gErrorLogSlot;
}
