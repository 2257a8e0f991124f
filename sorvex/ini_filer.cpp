/*
 * Reads and writes settings in INI files through the platform's profile calls, and turns numbers,
 * colours and escaped text into strings and back. A file name is first resolved against a shared
 * folder, and the ProgIni functions build theirs from that folder and the program name, both
 * guarded by mutexes. The typed readers fetch the text, take zero length as a missing key, and may
 * write a default or a corrected value back, so a read can change the file. Whole sections take
 * another path: a small scanner goes through the file byte by byte and returns zero-terminated
 * lines.
 */
#include "sorvex/ini_filer.h"

#include "platform/os/profile.h"
#include "sorvex/read_ahead_reader.h"
#include "sorvex/string_format.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace {

// Guards the folder; the program name has its own mutex. ProgIniFileName takes the two one after
// the other, never nested, so there is no lock order to keep.
std::mutex gFolderMutex;
std::string gFolder;
std::mutex gProgramMutex;
std::string gProgram = "zv";

std::string CurrentFolder()
{
    // With an error code the call reports failure by an empty path instead of a filesystem
    // exception. The empty test below then also keeps back() from running on an empty string, and
    // the result becomes "/".
    std::error_code ec;
    std::string folder = std::filesystem::current_path(ec).string();
    if (folder.empty() || folder.back() != '/')
        folder += '/';
    return folder;
}

// Under g_folder_mutex.
void SetFolder(const char* folder)
{
    // Null and empty both select the current directory. The stored folder ends in a separator,
    // which lets IniFullName and ProgIniFileName append a file name directly.
    gFolder = folder && *folder ? folder : CurrentFolder();
    if (gFolder.back() != '/' && gFolder.back() != '\\')
        gFolder += '/';
}

bool IsOctalDigit(char c)
{
    return c >= '0' && c <= '7';
}

// Gives -1 for a character that is no hex digit, which is how UnescapeText finds the end of a \x
// escape.
int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Finds the first entry not below value, so the list has to be in ascending order. With 10, 20, 50
// a value of 15 gives index 1, and 60, above them all, gives the last index, 2. An empty list
// gives -1, so callers that index with the result must rule that out first.
template <class T, class ValueOf>
int SnapIndexOf(int value, std::span<const T> list, ValueOf valueOf)
{
    for (size_t i = 0; i < list.size(); ++i)
        if (valueOf(list[i]) >= value)
            return static_cast<int>(i);
    return static_cast<int>(list.size()) - 1;
}

// A null name and an empty one both count as unnamed; such an entry is written to the file as a
// number.
bool IsNamed(const ValueName& entry)
{
    return entry.name && *entry.name;
}

}  // namespace

void InitIniFolder(const char* folder)
{
    std::lock_guard<std::mutex> lock(gFolderMutex);
    SetFolder(folder);
}

const char* IniFolder()
{
    std::lock_guard<std::mutex> lock(gFolderMutex);
    // Without an earlier InitIniFolder the first use fixes the folder to the current directory of
    // that moment; later directory changes do not move it. SetFolder does not lock by itself
    // because the mutex is already held here and is not recursive.
    if (gFolder.empty())
        SetFolder(nullptr);
    return gFolder.c_str();
}

void SetIniProgramName(const char* name)
{
    std::lock_guard<std::mutex> lock(gProgramMutex);
    gProgram = name ? name : "";
}

std::string IniProgramName()
{
    std::lock_guard<std::mutex> lock(gProgramMutex);
    return gProgram;
}

std::string IniFullName(const char* file)
{
    std::string name = file ? file : "";
    // Absolute means a leading slash, a colon as second character, or two leading backslashes. The
    // test must come before the backslashes are converted, since the last form is recognised by
    // them.
    bool absolute =
        (!name.empty() && name[0] == '/') || (name.size() > 1 && name[1] == ':') || name.starts_with("\\\\");
    if (!absolute)
        name = IniFolder() + name;
    // With the folder "/data/" the name "sub\a.ini" ends up as "/data/sub/a.ini".
    for (char& c : name)
        if (c == '\\')
            c = '/';
    return name;
}

std::string ProgIniFileName()
{
    return std::string(IniFolder()) + IniProgramName() + ".ini";
}

bool IniWriteString(const char* file, const char* key, const char* value, const char* section)
{
    return platform::WritePrivateProfileStringA(section, key, value, IniFullName(file).c_str());
}

int IniReadString(const char* file, const char* key, char* buffer, const char* section, uint32_t size)
{
    return static_cast<int>(
        platform::GetPrivateProfileStringA(section, key, "", buffer, size, IniFullName(file).c_str()));
}

bool ProgIniWriteString(const char* key, const char* value, const char* section)
{
    return IniWriteString(ProgIniFileName().c_str(), key, value, section);
}

int ProgIniReadString(const char* key, char* buffer, const char* section, uint32_t size)
{
    return IniReadString(ProgIniFileName().c_str(), key, buffer, section, size);
}

// The prefix picks the base: 0x hex, 0b binary, any other leading 0 octal, else decimal. "0x1F"
// gives 31, "0b101" gives 5 and "017" gives 15. Null and empty text give 0.
int ParseNumber(const char* text)
{
    if (!text || !*text)
        return 0;
    if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X'))
        return static_cast<int>(static_cast<uint32_t>(strtoull(text, nullptr, 16)));
    if (text[0] == '0' && (text[1] == 'b' || text[1] == 'B')) {
        uint32_t v = 0;
        for (const char* p = text + 2; *p; ++p)
            v = (v << 1) | (*p != '0' ? 1u : 0u);
        return static_cast<int>(v);
    }
    if (text[0] == '0')
        return static_cast<int>(static_cast<uint32_t>(strtoull(text, nullptr, 8)));
    if (text[0] == '-')
        return static_cast<int>(strtoll(text, nullptr, 10));
    // Parsing unsigned and then narrowing lets the upper half of the 32-bit range through:
    // "4294967295" comes back as -1, matching what FormatNumber writes for -1 in the unsigned
    // format.
    return static_cast<int>(static_cast<uint32_t>(strtoull(text, nullptr, 10)));
}

std::string FormatNumber(int value, int format)
{
    // Colours have their own text form; IniWriteInt sends them to IniWriteColor before it gets
    // here.
    if (format == kFormatColor)
        return {};
    // 0 and 1 read the same in each base, so they go out without a prefix.
    if (value == 0 || value == 1)
        return FormatText("%d", value);
    auto u = static_cast<unsigned>(value);
    switch (format) {
        case kFormatSigned: return FormatText("%i", value);
        // The # flag puts a leading 0 in front, by which ParseNumber recognises octal: 8 becomes
        // "010" and reads back as 8.
        case kFormatOctal: return FormatText("%#o", u);
        case kFormatHex: return FormatText("0x%X", u);
        case kFormatBinary: {
            std::string text = "0b";
            bool started = false;
            for (int bit = 15; bit >= 0; --bit) {
                bool set = (u >> bit) & 1;
                started = started || set;
                // Leading zeros are skipped until the first set bit, so 5 becomes "0b101".
                if (started)
                    text += set ? '1' : '0';
            }
            return text;
        }
        default: return FormatText("%u", u);
    }
}

// The first entry with the value decides: if it is unnamed the result is null, even when a later
// entry repeats the value with a name.
const char* FindValueName(std::span<const ValueName> table, int value)
{
    for (const ValueName& e : table)
        if (e.value == value)
            return IsNamed(e) ? e.name : nullptr;
    return nullptr;
}

int SnapIndex(int value, std::span<const int> list)
{
    return SnapIndexOf(value, list, [](int v) { return v; });
}

int SnapIndex(int value, std::span<const ValueName> table)
{
    return SnapIndexOf(value, table, [](const ValueName& e) { return e.value; });
}

// Red sits in the low byte, then green, then blue; the top byte is dropped. 0xFF8040 becomes
// "64,128,255".
std::string FormatColor(uint32_t color)
{
    return FormatText("%i,%i,%i", static_cast<int>(color & 0xFF), static_cast<int>((color >> 8) & 0xFF),
                      static_cast<int>((color >> 16) & 0xFF));
}

uint32_t ParseColor(const char* text)
{
    int red = 0, green = 0, blue = 0;
    // One character of any kind is skipped between the numbers, so the separator need not be a
    // comma. Components that cannot be read stay 0.
    sscanf(text, "%i%*c%i%*c%i", &red, &green, &blue);
    return static_cast<uint32_t>(red) + 256u * static_cast<uint32_t>(green) + 65536u * static_cast<uint32_t>(blue);
}

bool IniWriteColor(const char* file, const char* key, uint32_t color, const char* section)
{
    return IniWriteString(file, key, FormatColor(color).c_str(), section);
}

uint32_t IniReadColor(const char* file, const char* key, uint32_t defaultColor, const char* section, bool noWriteBack)
{
    char text[kIniColorSize];
    if (IniReadString(file, key, text, section, sizeof text) == 0) {
        if (!noWriteBack)
            IniWriteColor(file, key, defaultColor, section);
        return defaultColor;
    }
    return ParseColor(text);
}

bool IniWriteInt(const char* file, const char* key, int value, int format, const char* section)
{
    if (format == kFormatColor)
        return IniWriteColor(file, key, static_cast<uint32_t>(value), section);
    return IniWriteString(file, key, FormatNumber(value, format).c_str(), section);
}

namespace {

// A number read through fit(); the file is repaired where fit() moves it, and a missing key gets the default
// (written back unless noWriteBack).
template <class Fit>
int ReadFittedInt(const char* file, const char* key, int defaultValue, int format, const char* section,
                  bool noWriteBack, Fit fit)
{
    // Colours bypass fit() altogether.
    if (format == kFormatColor)
        return static_cast<int>(IniReadColor(file, key, static_cast<uint32_t>(defaultValue), section, noWriteBack));
    char text[kIniValueSize];
    if (IniReadString(file, key, text, section) == 0) {
        if (!noWriteBack)
            IniWriteInt(file, key, defaultValue, format, section);
        // The default is returned as given, without going through fit(), so the caller has to pass
        // one that is acceptable.
        return defaultValue;
    }
    int v = ParseNumber(text);
    int fitted = fit(v);
    if (fitted != v)
        IniWriteInt(file, key, fitted, format, section);
    return fitted;
}

}  // namespace

int IniReadIntRanged(const char* file, const char* key, int defaultValue, int format, const char* section, int minimum,
                     int maximum, bool noWriteBack)
{
    // A minimum not below the maximum switches the check off, which also keeps std::clamp from
    // being called with reversed bounds. With 0 to 100 a stored 250 returns 100, and the file is
    // rewritten to match.
    return ReadFittedInt(file, key, defaultValue, format, section, noWriteBack,
                         [&](int v) { return minimum < maximum ? std::clamp(v, minimum, maximum) : v; });
}

int IniReadIntListed(const char* file, const char* key, int defaultValue, int format, const char* section,
                     const int* allowed, int count, bool noWriteBack)
{
    return ReadFittedInt(file, key, defaultValue, format, section, noWriteBack, [&](int v) {
        if (!allowed || count <= 0)
            return v;
        // Values are snapped upwards: with 10, 20, 50 allowed, a stored 15 becomes 20 and 60
        // becomes 50. The guard above keeps the index from being -1.
        return allowed[SnapIndex(v, std::span<const int>(allowed, static_cast<size_t>(count)))];
    });
}

int IniReadIntNamed(const char* file, const char* key, int defaultValue, int format, const char* section,
                    const ValueNameTable* table)
{
    if (format == kFormatColor)
        return static_cast<int>(IniReadColor(file, key, static_cast<uint32_t>(defaultValue), section, false));
    // An empty table is treated as none, since SnapIndex would return -1 for it.
    if (table && table->empty())
        table = nullptr;
    char text[kIniValueSize];
    if (IniReadString(file, key, text, section) == 0) {
        if (const char* name = table ? FindValueName(*table, defaultValue) : nullptr)
            IniWriteString(file, key, name, section);
        else
            IniWriteInt(file, key, defaultValue, format, section);
        return defaultValue;
    }
    if (!table)
        return ParseNumber(text);
    // Names are compared first, exactly and with case, so an entry whose name looks like a number
    // wins over the numeric reading.
    for (const ValueName& e : *table)
        if (IsNamed(e) && strcmp(e.name, text) == 0)
            return e.value;
    // Text matching no name is read as a number and snapped. With off=0, on=1, auto=5 a stored "3"
    // returns 5 and is replaced by "auto", while a stored "1" is already in the table and stays in
    // the file as a number.
    int v = ParseNumber(text);
    const ValueName& entry = (*table)[static_cast<size_t>(SnapIndex(v, std::span<const ValueName>(*table)))];
    if (entry.value != v) {
        v = entry.value;
        if (IsNamed(entry))
            IniWriteString(file, key, entry.name, section);
        else
            IniWriteInt(file, key, v, format, section);
    }
    return v;
}

std::string EscapeText(const char* text)
{
    if (!text)
        return {};
    std::string out = "\"";
    for (const char* p = text; *p; ++p) {
        // Unsigned, so that bytes above 127 pass the range test and print as three octal digits:
        // 0xE9 becomes \351.
        auto c = static_cast<unsigned char>(*p);
        if (c < 32 || c == '"' || c > 126)
            out += FormatText("\\%03o", c);
        else
            out += static_cast<char>(c);
    }
    out += '"';
    return out;
}

// Decodes C-style escapes into at most limit bytes. A decoded zero byte ends the result, so it can
// be copied as a C string without being cut short.
std::string UnescapeText(std::string_view text, size_t limit)
{
    std::string out;
    size_t i = 0, n = text.size();
    // Appends one decoded byte; false once the text has ended.
    auto put = [&](int byte) {
        if (byte == 0 || out.size() >= limit)
            return false;
        out += static_cast<char>(byte);
        return true;
    };
    while (i < n) {
        char c = text[i++];
        if (c != '\\') {
            if (!put(static_cast<unsigned char>(c)))
                break;
            continue;
        }
        // A lone backslash at the end is dropped.
        if (i == n)
            break;
        char e = text[i++];
        int byte;
        switch (e) {
            case 'a': byte = 7; break;
            case 'b': byte = 8; break;
            case 'f': byte = 12; break;
            case 'n': byte = 10; break;
            case 'r': byte = 13; break;
            case 't': byte = 9; break;
            case 'v': byte = 11; break;
            case 'x': {
                int digits = 0;
                byte = 0;
                // At most two digits are taken, so \x41B gives "A" and then a plain "B".
                while (digits < 2 && i < n && HexDigit(text[i]) >= 0) {
                    byte = byte * 16 + HexDigit(text[i++]);
                    ++digits;
                }
                // A \x without digits adds nothing; this continues the outer loop.
                if (digits == 0)
                    continue;
                break;
            }
            default:
                if (IsOctalDigit(e)) {
                    byte = e - '0';
                    for (int digits = 1; digits < 3 && i < n && IsOctalDigit(text[i]); ++digits)
                        byte = byte * 8 + (text[i++] - '0');
                    // Three octal digits can reach 511; the mask keeps the low byte, so \777
                    // becomes 255.
                    byte &= 0xFF;
                } else {
                    byte = static_cast<unsigned char>(e);  // also \" \' and the backslash itself
                }
                break;
        }
        if (!put(byte))
            break;
    }
    return out;
}

bool IniWriteEscapedString(const char* file, const char* key, const char* text, const char* section)
{
    return IniWriteString(file, key, EscapeText(text).c_str(), section);
}

// The caller's out buffer must hold kIniValueSize bytes, as the decoded text may take all but the
// one for the terminator. The return value is the decoded length.
int IniReadEscapedString(const char* file, const char* key, char* out, const char* defaultText, const char* section)
{
    char text[kIniValueSize];
    if (IniReadString(file, key, text, section) == 0) {
        IniWriteEscapedString(file, key, defaultText, section);
        // Reading the default back sends it through the same decoding as a stored value.
        IniReadString(file, key, text, section);
    }
    std::string decoded = UnescapeText(text, kIniValueSize - 1);
    memcpy(out, decoded.c_str(), decoded.size() + 1);
    return static_cast<int>(decoded.size());
}

int ProgIniReadInt(const char* key, int defaultValue, int format, const char* section)
{
    // Without a table any number is accepted, and a missing key gets the default written to the
    // file.
    return IniReadIntNamed(ProgIniFileName().c_str(), key, defaultValue, format, section, nullptr);
}

bool ProgIniReadBool(const char* key, bool defaultValue, const char* section)
{
    return ProgIniReadInt(key, defaultValue ? 1 : 0, kFormatUnsigned, section) != 0;
}

bool ProgIniWriteInt(const char* key, int value, int format, const char* section)
{
    return IniWriteInt(ProgIniFileName().c_str(), key, value, format, section);
}

bool ProgIniWriteBool(const char* key, bool value, const char* section)
{
    return ProgIniWriteInt(key, value ? 1 : 0, kFormatUnsigned, section);
}

namespace {

// The section's lines, each ended by a zero byte, until the file or the section ends or limit
// bytes are there (the last line may then lack its zero byte).
std::string ReadSectionLines(const char* file, const char* section, size_t limit)
{
    // Longer section names are cut here before they are compared.
    constexpr size_t kHeaderMax = 1023;
    std::string lines;
    ReadAheadHandle f = ReadAheadOpen(IniFullName(file).c_str());
    std::string wanted = section ? section : "";
    std::string header;
    bool atLineStart = true, comment = false, inHeader = false, inSection = false;
    int ch;
    while (lines.size() < limit && (ch = ReadAheadGetByte(f)) >= 0) {
        // Leading blanks leave atLineStart set, so an indented ; or [ is still recognised.
        if ((ch == ' ' || ch == '\t') && (atLineStart || inHeader))
            continue;
        if (ch == '\r')
            continue;
        if (ch == '\n') {
            atLineStart = true;
            inHeader = comment = false;
            // Blank and comment lines add no bytes, so this test keeps them from producing empty
            // entries.
            if (!lines.empty() && lines.back() != 0)
                lines += '\0';
            continue;
        }
        if (atLineStart) {
            atLineStart = false;
            // A semicolon starts a comment only as the first non-blank character; later in a line
            // it stays part of the text.
            if (ch == ';') {
                comment = true;
            } else if (ch == '[') {
                // The next header ends the scan, so a second section of the same name is not
                // merged in.
                if (inSection)
                    break;
                inHeader = true;
                header.clear();
                continue;
            }
        }
        if (comment)
            continue;
        if (inHeader) {
            if (ch == ']') {
                inHeader = false;
                // Whatever follows the closing bracket on the header line is skipped like a
                // comment.
                comment = true;
                inSection = header == wanted;
            } else if (header.size() < kHeaderMax) {
                header += static_cast<char>(ch);
            }
            continue;
        }
        if (inSection)
            lines += static_cast<char>(ch);
    }
    ReadAheadClose(f);
    // Ends a last line that had no newline or was cut at the limit, so the result can be one byte
    // longer than limit.
    if (!lines.empty() && lines.back() != 0)
        lines += '\0';
    return lines;
}

}  // namespace

// Fills buffer with the lines and a final zero that the return value leaves out: "a=1" and "b=2"
// return 8 and occupy 9 bytes. A size of 10 limits the scan to 8 bytes, leaving one for a
// terminator and one for the final zero.
int IniReadSection(const char* file, char* buffer, size_t size, const char* section)
{
    if (size == 0)
        return 0;
    // Content stops two bytes short: room for the last line's terminator and the final zero.
    const std::string lines = ReadSectionLines(file, section, size >= 2 ? size - 2 : 0);
    memcpy(buffer, lines.data(), lines.size());
    buffer[lines.size()] = 0;
    return static_cast<int>(lines.size());
}

// Has no size limit, and unlike IniReadSection its length includes the final zero; a missing or
// empty section gives a single zero byte.
std::vector<char> IniReadWholeSection(const char* file, const char* section)
{
    const std::string lines = ReadSectionLines(file, section, std::string::npos);
    std::vector<char> buffer(lines.begin(), lines.end());
    buffer.push_back(0);
    return buffer;
}
