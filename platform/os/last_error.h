// The calling thread's last error, as the calls that report one leave it.
#pragma once

#include <cstdint>

namespace platform {

constexpr uint32_t kErrorResourceNameNotFound = 1814;

inline uint32_t& LastError()
{
    thread_local uint32_t error = 0;
    return error;
}
inline uint32_t GetLastError()
{
    return LastError();
}
inline void SetLastError(uint32_t error)
{
    LastError() = error;
}

}  // namespace platform
