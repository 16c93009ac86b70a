/*
 * Reads two clocks: the steady clock, as whole nanoseconds or fractional seconds, and
 * CLOCK_BOOTTIME, as seconds with its nanoseconds folded in.
 */
#include "platform/Clock.h"

#include <time.h>

#include <chrono>

namespace corvane::MonotonicClock {

std::uint64_t nanoseconds() {
    const auto since = std::chrono::steady_clock::now().time_since_epoch();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::nanoseconds>(since).count());
}

double seconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace corvane::MonotonicClock

namespace corvane::BootClock {

double seconds() {
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    // For example, 12 s and 500000000 ns give 12.5.
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

}  // namespace corvane::BootClock
