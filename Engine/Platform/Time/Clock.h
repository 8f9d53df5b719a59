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

// Every clock stands still between Advance calls: a headless run takes all
// its time readings from it (frame times, the performance counter, the
// cycle counter that timed waits and budgets read), so a run depends on its
// frame count alone, never on how fast the machine got through a frame. It
// starts at a fixed reading; the counters tick in nanoseconds, as the
// system's performance counter does.
class SteppedClockSource final : public ClockSource {
public:
  static constexpr uint32_t kStartMilliseconds = 1000000;

  uint32_t Milliseconds() override { return static_cast<uint32_t>(mMilliseconds); }
  uint64_t PerformanceCounter() override { return mMilliseconds * 1000000ull; }
  uint64_t PerformanceFrequency() override { return 1000000000ull; }
  uint64_t TimeStampCounter() override { return mMilliseconds * 1000000ull; }

  void Advance(uint32_t milliseconds) { mMilliseconds += milliseconds; }

private:
  // Unwrapped, so the counters never run backwards when the 32-bit
  // milliseconds wrap.
  uint64_t mMilliseconds = kStartMilliseconds;
};

// Null restores the system clocks. The source must outlive its use.
void SetClockSource(ClockSource* source);
ClockSource& GetClockSource();

uint32_t Milliseconds();
uint64_t PerformanceCounter();
uint64_t PerformanceFrequency();
uint64_t TimeStampCounter();

// True while the current source is a SteppedClockSource: work that other
// threads do for the main thread must then finish at a point the frame
// count fixes (its caller waits for it), not whenever the thread gets to it.
bool IsClockStepped();

} // namespace plat
