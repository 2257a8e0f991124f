/*
 * Exposes the layer's internal Windows-1251 to UTF-8 conversion to outside callers.
 */
#include "platform/win/core.h"
#include "platform/win/layer.h"

namespace platform::win {

std::string TextToUtf8(const std::string& text)
{
    return detail::Cp1251ToUtf8(text);
}

}  // namespace platform::win
