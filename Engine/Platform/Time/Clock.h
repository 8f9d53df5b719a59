#pragma once
#include <cstdint>

namespace plat {

// The machine's clocks, behind one source that tests replace with a fake.
// The free functions below always read the current source.
class ClockSource {
public:
  // Milliseconds as a wrapping unsigned 32-bit count.
  virtual uint32_t Milliseconds() = 0;
  // High-resolution counter and its ticks per second.
  virtual uint64_t PerformanceCounter() = 0;
  virtual uint64_t PerformanceFrequency() = 0;
  // The processor's cycle counter.
  virtual uint64_t TimeStampCounter() = 0;

protected:
  ~ClockSource() = default;
};

// CLOCK_MONOTONIC for the first three (milliseconds; nanoseconds at 1e9 per
// second), the processor's time-stamp counter for the last.
class SystemClockSource final : public ClockSource {
public:
  uint32_t Milliseconds() override;
  uint64_t PerformanceCounter() override;
  uint64_t PerformanceFrequency() override;
  uint64_t TimeStampCounter() override;
};

// Answers whatever the test stored.
class FakeClockSource final : public ClockSource {
public:
  uint32_t Milliseconds() override { return mMilliseconds; }
  uint64_t PerformanceCounter() override { return mPerformanceCounter; }
  uint64_t PerformanceFrequency() override { return mPerformanceFrequency; }
  uint64_t TimeStampCounter() override { return mTimeStampCounter; }

  uint32_t mMilliseconds = 0;
  uint64_t mPerformanceCounter = 0;
  uint64_t mPerformanceFrequency = 1000000000ull;
  uint64_t mTimeStampCounter = 0;
};

// The system clocks, except that milliseconds stand still between
// Advance calls: a headless run takes its frame times from it, so they come
// out the same on every run. It starts at the system's reading.
class SteppedClockSource final : public ClockSource {
public:
  SteppedClockSource();
  uint32_t Milliseconds() override { return mMilliseconds; }
  uint64_t PerformanceCounter() override { return mSystem.PerformanceCounter(); }
  uint64_t PerformanceFrequency() override { return mSystem.PerformanceFrequency(); }
  uint64_t TimeStampCounter() override { return mSystem.TimeStampCounter(); }

  void Advance(uint32_t milliseconds) { mMilliseconds += milliseconds; }

private:
  SystemClockSource mSystem;
  uint32_t mMilliseconds;
};

// Null restores the system clocks. The source must outlive its use.
void SetClockSource(ClockSource* source);
ClockSource& GetClockSource();

uint32_t Milliseconds();
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();
uint64_t TimeStampCounter();

} // namespace plat
