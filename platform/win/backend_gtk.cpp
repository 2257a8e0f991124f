// The GTK 3 backend.
#include "platform/win/backend.h"

namespace platform::win::detail {

std::unique_ptr<Backend> MakeGtkBackend() { return nullptr; }

}  // namespace platform::win::detail
