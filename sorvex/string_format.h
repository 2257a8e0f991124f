// printf-style formatting into a std::string of whatever length the text needs.
#pragma once

#include <cstdarg>
#include <string>

std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string FormatTextV(const char* format, va_list args);

// The format is looked up in the language table first; the call site's format stays checked.
std::string FormatTranslated(const char* format, ...) __attribute__((format(printf, 1, 2)));
