/*
 * Supplies wrapping millisecond ticks from a replaceable source, while the nanosecond counter and
 * sleeping stay on real time.
 */
#include "platform/os/time.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {

namespace {
std::atomic<TickSource> gTickSource{nullptr};

uint32_t RealTicks()
{
    using namespace std::chrono;
    // Keeps the low 32 bits, which wrap after about 49.7 days; unsigned difference still works: 5
    // - 0xFFFFFFFB is 10.
    return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
}  // namespace

uint32_t GetTickCount()
{
    TickSource s = gTickSource.load(std::memory_order_relaxed);
    return s ? s() : RealTicks();
}

void SetTickSource(TickSource source)
{
    gTickSource.store(source);
}

void Sleep(uint32_t ms)
{
    if (ms == 0)
        std::this_thread::yield();
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

int64_t MonotonicNs()
{
    using namespace std::chrono;
    return duration_cast<nanoseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace platform
