// printf-style formatting into a std::string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <string>
#include <string_view>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// Copies text into a buffer of size bytes (size > 0), cut to fit and always ended; the length copied.
size_t CopyToBuffer(char* buffer, size_t size, std::string_view text);

// The translation when its conversions take the same arguments as the key's, else the key: a
// language file cannot make a format read arguments that are not there.
const char* SafeTranslation(const char* key, const char* translation);
// The program table's translation of a format, checked so.
const char* TranslateFormat(const char* format);

// The format is looked up in the language table first; the call site's format stays checked.
std::string FormatTranslated(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTranslatedV(const char* format, va_list args);
