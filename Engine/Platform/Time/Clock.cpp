#include "Platform/Time/Clock.h"

#include <time.h>

namespace plat {

namespace {
uint64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}
} // namespace

uint32_t Milliseconds() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000ull); }

uint64_t PerformanceCounter() { return MonotonicNanoseconds(); }

uint64_t PerformanceFrequency() { return 1000000000ull; }

} // namespace plat
