// Settings files: file-name rule, plain and typed reads and writes, number and
// colour texts, escaped texts and the section reader.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A value that settings files may show by name instead of its number.
struct ValueName {
    int value;
    const char* name;
};
using ValueNameTable = std::vector<ValueName>;

// Number formats of integer values.
enum NumberFormat {
    kFormatUnsigned = 0,  // "%u"
    kFormatSigned = 1,    // "%i"
    kFormatOctal = 2,     // "%#o"
    kFormatHex = 3,       // "0x%X"
    kFormatBinary = 4,    // "0b" and the low 16 bits from the highest set one
    kFormatColor = 5,     // "%i,%i,%i" (red, green, blue)
};

constexpr uint32_t kIniValueSize = 256;  // values are read into buffers of this size
constexpr uint32_t kIniColorSize = 1024;

// The folder against which relative settings-file names resolve, ending in
// '/'. Set at start-up (null: the current directory); until then it is the
// current directory at the first use. Tests set a folder of their own for each
// test; a name IniFolder gave stays valid until the next InitIniFolder.
void InitIniFolder(const char* folder = nullptr);
const char* IniFolder();

// The program's name for its settings file ("zv" until the host sets it).
void SetIniProgramName(const char* name);
std::string IniProgramName();

// The full name of a settings file: a name starting with '/', with a drive
// letter ("X:") or with two backslashes is used as given, any other name
// (also one starting with a single backslash) is taken inside IniFolder.
// Backslashes become '/'.
std::string IniFullName(const char* file);
// IniFolder + program name + ".ini".
std::string ProgIniFileName();

bool IniWriteString(const char* file, const char* key, const char* value, const char* section);
// Characters read into buffer (size bytes, 256 by default); 0 when missing or empty.
int IniReadString(const char* file, const char* key, char* buffer, const char* section, uint32_t size = kIniValueSize);
bool ProgIniWriteString(const char* key, const char* value, const char* section);
int ProgIniReadString(const char* key, char* buffer, const char* section, uint32_t size = kIniValueSize);

// "0x" hexadecimal, "0b" binary, leading "0" octal, "-" signed, else unsigned decimal.
int ParseNumber(const char* text);
// The number text of value in format 0..4; empty for format 5.
std::string FormatNumber(int value, int format);

// Walks list in order: the first entry not less than value is taken, a value
// above every entry takes the last one. The index taken; -1 for an empty list.
int SnapIndex(int value, std::span<const int> list);
int SnapIndex(int value, std::span<const ValueName> table);
// The name of the first entry with this value when that name is not empty, else null.
const char* FindValueName(std::span<const ValueName> table, int value);

int IniReadIntRanged(const char* file, const char* key, int defaultValue, int format, const char* section, int minimum,
                     int maximum, bool noWriteBack);
int IniReadIntListed(const char* file, const char* key, int defaultValue, int format, const char* section,
                     const int* allowed, int count, bool noWriteBack);
int IniReadIntNamed(const char* file, const char* key, int defaultValue, int format, const char* section,
                    const ValueNameTable* table);
uint32_t IniReadColor(const char* file, const char* key, uint32_t defaultColor, const char* section, bool noWriteBack);
bool IniWriteInt(const char* file, const char* key, int value, int format, const char* section);
bool IniWriteColor(const char* file, const char* key, uint32_t color, const char* section);
// Decodes the stored text into out (256 bytes); a missing or empty value is
// first replaced in the file by the escaped default. The decoded length.
int IniReadEscapedString(const char* file, const char* key, char* out, const char* defaultText, const char* section);
bool IniWriteEscapedString(const char* file, const char* key, const char* text, const char* section);

int ProgIniReadInt(const char* key, int defaultValue, int format, const char* section);
bool ProgIniReadBool(const char* key, bool defaultValue, const char* section);
bool ProgIniWriteInt(const char* key, int value, int format, const char* section);
bool ProgIniWriteBool(const char* key, bool value, const char* section);

// Colour texts: "%i,%i,%i" of the red, green and blue bytes; read with any
// single character between the numbers, added as red + 256 green + 65536 blue.
std::string FormatColor(uint32_t color);
uint32_t ParseColor(const char* text);

// The escaped form of a text: in double quotes, bytes below 32, '"' and bytes
// above 126 as a backslash and three octal digits. A null text gives "".
std::string EscapeText(const char* text);
// C escapes decoded (\" \' \\ \a..\v, \x with up to 2 hex digits, up to 3
// octal digits); the text ends at its first zero byte or after limit bytes.
std::string UnescapeText(std::string_view text, size_t limit = std::string::npos);

// The lines of section (header compared with case) as NUL-terminated lines and
// a final NUL, without comments, blank lines or leading blanks. The number of
// bytes before the final NUL; a file that cannot be read gives 0. It reads
// through the program's one read-ahead reader: one caller at a time (the
// user-interface thread reads configuration and language files).
int IniReadSection(const char* file, char* buffer, size_t size, const char* section);
// The same lines and final NUL, however long the section is.
std::vector<char> IniReadWholeSection(const char* file, const char* section);
