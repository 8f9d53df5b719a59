/*
 * Routes every time reading through one atomically swappable source, which starts as a system
 * source built on CLOCK_MONOTONIC and, on x86, the processor's cycle counter. Each free function
 * fetches the current source on every call, so a replacement affects the next reading.
 */
#include "Platform/Time/Clock.h"

#include <atomic>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#endif

namespace plat {

namespace {
uint64_t MonotonicNanoseconds() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // Whole seconds scaled to nanoseconds plus the fraction; e.g. 2 s and 500 ns give 2000000500.
  return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

// Constant-initialised, so clocks read during static construction (the
// cycle timer's calibration start) find the system source.
constinit SystemClockSource gSystemClock;
constinit std::atomic<ClockSource*> gClockSource{&gSystemClock};
} // namespace

// The cast keeps only the low 32 bits, so the count wraps after 4294967296 ms.
uint32_t SystemClockSource::Milliseconds() { return static_cast<uint32_t>(MonotonicNanoseconds() / 1000000ull); }
uint64_t SystemClockSource::PerformanceCounter() { return MonotonicNanoseconds(); }
uint64_t SystemClockSource::PerformanceFrequency() { return 1000000000ull; }
uint64_t SystemClockSource::TimeStampCounter() {
#if defined(__x86_64__) || defined(__i386__)
  return __rdtsc();
#else
  return MonotonicNanoseconds();
#endif
}

// Null maps back to the system source, so GetClockSource never dereferences null.
void SetClockSource(ClockSource* source) { gClockSource.store(source ? source : &gSystemClock); }
ClockSource& GetClockSource() { return *gClockSource.load(std::memory_order_acquire); }

uint32_t Milliseconds() { return GetClockSource().Milliseconds(); }
uint64_t PerformanceCounter() { return GetClockSource().PerformanceCounter(); }
uint64_t PerformanceFrequency() { return GetClockSource().PerformanceFrequency(); }
uint64_t TimeStampCounter() { return GetClockSource().TimeStampCounter(); }

// Succeeds only when the current source's dynamic type is SteppedClockSource.
bool IsClockStepped() { return dynamic_cast<SteppedClockSource*>(&GetClockSource()) != nullptr; }

} // namespace plat
