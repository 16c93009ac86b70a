#pragma once
// Monotonic time since an arbitrary start (boot), never wall-clock time.

#include <cstdint>

namespace corvane::MonotonicClock {

std::uint64_t nanoseconds();
double seconds();

}  // namespace corvane::MonotonicClock

// Time since boot that goes on counting while the machine sleeps, which the monotonic clock does
// not: only the two together show that a wait took longer than the monotonic clock says.
namespace corvane::BootClock {

double seconds();

}  // namespace corvane::BootClock
