#include "ConsoleTestKit.h"
#include "Platform/Time/Clock.h"
#include "core/Timer.h"

#include <chrono>
#include <cmath>
#include <gtest/gtest.h>
#include <thread>

using consoletest::RecordingPlatform;

namespace {

// The frame clock and the cycle timer on a fake clock source.
class ClockTest : public ::testing::Test {
protected:
  ClockTest() {
    plat::SetClockSource(&mClock);
    mClock.mMilliseconds = 1000;
    FrameClock::SetTimeScale(1.0f);
    FrameClock::MarkStartTime();
    FrameClock::Clear();
  }
  ~ClockTest() override {
    FrameClock::SetTimeScale(1.0f);
    plat::SetClockSource(nullptr);
    RecordingPlatform::Uninstall();
  }

  float Frame(uint32_t ms) {
    mClock.mMilliseconds += ms;
    return FrameClock::Update();
  }

  static int HistoryEntries() {
    int n = 0;
    for (int i = 0; i < FrameClock::kHistorySize; ++i) n += FrameClock::GetHistory()[i] != 0.0f;
    return n;
  }

  plat::FakeClockSource mClock;
};

TEST_F(ClockTest, FrameDeltas) {
  struct Row {
    uint32_t ms;
    float scale;
    bool frozen;
    float delta, measured;
  };
  const Row rows[] = {
      {7000, 1, false, 0.0f, 7.0f}, // a debugger break
      {300, 1, false, 0.2f, 0.3f},  // clamped
      {5000, 1, false, 0.2f, 5.0f}, // exactly 5 s is still a frame
      {5001, 1, false, 0.0f, 5.001f}, {100, 1, false, 0.1f, 0.1f}, {100, 0, false, 0.0f, 0.1f}, // scale 0 stops time
      {100, 10, false, 1.0f, 0.1f},                               // the clamp comes before the scale
      {300, 10, false, 2.0f, 0.3f},   {100, 1, true, 0.0f, 0.1f}, // frozen by the platform
  };
  RecordingPlatform platform;
  platform.Install();
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.ms << " ms, scale " << row.scale << (row.frozen ? ", frozen" : ""));
    FrameClock::SetTimeScale(row.scale);
    platform.mbFrozen = row.frozen;
    const float total = FrameClock::GetTotalTime();
    const uint32_t frame = FrameClock::GetFrameCount();
    EXPECT_EQ(Frame(row.ms), row.delta);
    EXPECT_EQ(FrameClock::GetFrameTime(), row.delta);
    EXPECT_EQ(FrameClock::GetMeasuredFrameTime(), row.measured);
    EXPECT_EQ(FrameClock::GetFrameCount(), frame + 1);
    EXPECT_EQ(FrameClock::GetTotalTime(), total + row.delta);
    // A new scale resets the history: the first positive frame writes none.
    EXPECT_EQ(HistoryEntries(), 0);
  }
}

TEST_F(ClockTest, TimeScaleAverageAndClear) {
  const struct {
    float in, stored;
  } scales[] = {{25.0f, 10.0f}, {10.0f, 10.0f}, {-1.0f, 0.0f}, {0.5f, 0.5f}, {NAN, 0.0f}};
  for (auto s : scales) {
    FrameClock::SetTimeScale(s.in);
    EXPECT_EQ(FrameClock::GetTimeScale(), s.stored) << s.in;
  }

  FrameClock::SetTimeScale(1.0f);
  EXPECT_EQ(Frame(50), 0.05f); // clears the history, adds no entry
  EXPECT_EQ(HistoryEntries(), 0);
  EXPECT_EQ(Frame(100), 0.1f);
  EXPECT_EQ(Frame(200), 0.2f);
  EXPECT_EQ(HistoryEntries(), 2);
  EXPECT_FLOAT_EQ(FrameClock::GetAverageFrameTime(), 0.15f); // the zero entries do not count
  EXPECT_FLOAT_EQ(FrameClock::GetTotalTime(), 0.35f);

  const uint32_t frames = FrameClock::GetFrameCount();
  FrameClock::SetTimeScale(2.0f);
  mClock.mMilliseconds += 3000;
  FrameClock::Clear();
  EXPECT_EQ(FrameClock::GetTotalTime(), 0.0f);
  EXPECT_EQ(FrameClock::GetAverageFrameTime(), 0.0f);
  EXPECT_EQ(HistoryEntries(), 0);
  EXPECT_EQ(FrameClock::GetFrameCount(), frames);
  EXPECT_EQ(FrameClock::GetTimeScale(), 2.0f);
  EXPECT_EQ(Frame(100), 0.2f); // measured from the Clear, not across the 3 s
}

TEST_F(ClockTest, MillisecondWrap) {
  mClock.mMilliseconds = 0xFFFFFFF0u;
  FrameClock::MarkStartTime();
  mClock.mMilliseconds = 0x20u;
  FrameClock::Update();
  EXPECT_EQ(FrameClock::GetMeasuredFrameTime(), 0.048f);
}

// Every recalibration (calls 1, 65, 129) measures from the one start; a
// call that measured no cycles leaves no estimate, so the next call
// measures again (here call 2).
TEST_F(ClockTest, CycleTimerRecalibration) {
  CycleTimer::ResetForTesting();
  mClock.mTimeStampCounter = 5000;
  mClock.mPerformanceCounter = 2000000000; // 2 s
  CycleTimer::Calibrate();

  uint64_t cycles = 0, nanoseconds = 0;
  double previous = CycleTimer::GetSecondsPerCycle(); // call 1: nothing has elapsed yet
  for (int call = 2; call <= 130; ++call) {
    cycles += 3000;
    nanoseconds += 1000 + uint64_t(call); // the rate drifts, so each estimate differs
    mClock.mTimeStampCounter = 5000 + cycles;
    mClock.mPerformanceCounter = 2000000000 + nanoseconds;
    const double now = CycleTimer::GetSecondsPerCycle();
    if (call == 2 || call == 65 || call == 129) {
      const double expected = (double(2000000000 + nanoseconds) * 1e-9 - 2.0) / double(cycles);
      EXPECT_NEAR(now, expected, expected * 1e-9) << "call " << call;
      EXPECT_NE(now, previous);
    } else {
      EXPECT_EQ(now, previous) << "call " << call;
    }
    previous = now;
  }
}

// A headless run's clock: every counter stands still while real time passes
// and steps with the frames, from the same reading each run, so a wait timed
// on the cycle counter (a dialog's wait node) counts frames, not the
// machine's speed.
TEST(SteppedClock, EveryCounterStepsWithTheFramesAlone) {
  plat::SteppedClockSource clock;
  EXPECT_FALSE(plat::IsClockStepped());
  plat::SetClockSource(&clock);
  EXPECT_TRUE(plat::IsClockStepped());
  CycleTimer::ResetForTesting();
  CycleTimer::Calibrate();
  const uint64_t cycles = plat::TimeStampCounter(), counter = plat::PerformanceCounter();
  EXPECT_EQ(plat::Milliseconds(), plat::SteppedClockSource::kStartMilliseconds);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(plat::TimeStampCounter(), cycles);
  EXPECT_EQ(plat::PerformanceCounter(), counter);
  // Start-up asks before the clock has moved: nothing measured, no
  // estimate; one frame on, the next call has it.
  EXPECT_EQ(CycleTimer::GetSecondsPerCycle(), 0.0);
  clock.Advance(16);
  EXPECT_NEAR(CycleTimer::GetSecondsPerCycle(), 1e-9, 1e-18);
  for (int frame = 1; frame < 64; ++frame) {
    clock.Advance(16);
    CycleTimer::GetSecondsPerCycle();
  }
  EXPECT_EQ(plat::Milliseconds(), plat::SteppedClockSource::kStartMilliseconds + 64 * 16);
  EXPECT_EQ(plat::PerformanceCounter() - counter, 64 * 16 * 1000000ull);
  EXPECT_EQ(plat::TimeStampCounter() - cycles, 64 * 16 * 1000000ull);
  // Call 65 recalibrates on the stepped counters: one cycle a nanosecond.
  clock.Advance(16);
  EXPECT_NEAR(CycleTimer::GetSecondsPerCycle(), 1e-9, 1e-18);
  const double waited = double(CycleTimer::Now() - cycles) * CycleTimer::GetSecondsPerCycle();
  EXPECT_NEAR(waited, 65 * 0.016, 1e-9);
  // The counters run on past the 32-bit milliseconds' wrap.
  for (int i = 0; i < 2; ++i) clock.Advance(0xFFFFFFFFu);
  EXPECT_GT(plat::PerformanceCounter(), counter + 2 * 0xFFFFFFFFull * 1000000ull);
  plat::SetClockSource(nullptr);
  EXPECT_FALSE(plat::IsClockStepped());
  CycleTimer::ResetForTesting();
}

} // namespace
