/*
 * Formats printf-style text into strings by measuring with one vsnprintf pass and writing with a
 * second, so no fixed buffer limits the length. The translated variants first swap the format for
 * its LngTranslate result and fall back to the key when the two conversion signatures differ. The
 * variadic functions just wrap their va_list counterparts.
 */
#include "sorvex/string_format.h"

#include <cstdio>
#include <cstring>

#include "sorvex/lng.h"

namespace {

// What the conversions of a printf format read, in order: per conversion its '*' fields, length
// modifier and letter ("%%" included); flags, widths and precisions read nothing.
std::string Conversions(const char* format)
{
    // "%-5ld of %s" yields "ld s " and "%*d" yields "*d ", so a translation may change widths but
    // not argument types or their order.
    std::string kinds;
    for (const char* p = format; *p; ++p) {
        if (*p != '%')
            continue;
        ++p;
        // strchr also matches the terminating zero, so the *p test must come first or the scan
        // would leave the string.
        while (*p && std::strchr("-+ #0123456789.*hlLqjzt", *p)) {
            if (!std::strchr("-+ #0123456789.", *p))
                kinds += *p;
            ++p;
        }
        if (!*p)
            break;
        kinds += *p;
        kinds += ' ';
    }
    return kinds;
}

}  // namespace

const char* SafeTranslation(const char* key, const char* translation)
{
    if (!translation || translation == key)
        return key;
    return Conversions(translation) == Conversions(key) ? translation : key;
}

const char* TranslateFormat(const char* format)
{
    return SafeTranslation(format, LngTranslate(format));
}

std::string FormatTextV(const char* format, va_list args)
{
    va_list copy;
    va_copy(copy, args);
    // Measuring uses up the copy; args must stay unread for the second pass.
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    if (length <= 0)
        return {};
    std::string text(static_cast<size_t>(length), '\0');
    std::vsnprintf(text.data(), text.size() + 1, format, args);
    return text;
}

size_t CopyToBuffer(char* buffer, size_t size, std::string_view text)
{
    const size_t length = text.copy(buffer, size - 1);
    buffer[length] = '\0';
    return length;
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTextV(format, args);
    va_end(args);
    return text;
}

std::string FormatTranslatedV(const char* format, va_list args)
{
    return FormatTextV(TranslateFormat(format), args);
}

std::string FormatTranslated(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = FormatTranslatedV(format, args);
    va_end(args);
    return text;
}
