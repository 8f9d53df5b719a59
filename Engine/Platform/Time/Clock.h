#pragma once
#include <cstdint>

namespace plat {

// Millisecond clock: CLOCK_MONOTONIC as a wrapping unsigned 32-bit count.
uint32_t Milliseconds();

// Performance counter: CLOCK_MONOTONIC in nanoseconds; frequency 1e9.
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();

} // namespace plat
