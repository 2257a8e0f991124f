// How often a part stands in a text, counted without overlaps.
#pragma once

#include <cstddef>
#include <string>

inline size_t Count(const std::string& text, const std::string& part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}
