// The built-in window classes, registered on first use.
#include "platform/win/core.h"

namespace platform::win::detail {

void RegisterStandardClasses()
{
}

}  // namespace platform::win::detail
