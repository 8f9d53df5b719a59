// The engine area's time, stopwatch and random-number functions.
#include "EngineScriptTestKit.h"
#include "Platform/Time/Clock.h"
#include "core/Heap.h"
#include "core/Timer.h"

#include <cmath>
#include <sstream>

namespace {

using apptest::EngineScriptTest;

// TearDown removes the clock source and calendar source the tests install and resets the frame
// clock, so the next test starts from the defaults.
class EngineTimeFunctions : public EngineScriptTest {
protected:
  void TearDown() override {
    plat::SetClockSource(nullptr);
    SetCalendarSecondsSource(nullptr);
    FrameClock::ResetForTesting();
    EngineScriptTest::TearDown();
  }
};

// SetTimeScale clamps to the range 0 to 10; a missing argument and NaN (0/0) both give 0. The
// scale is set to 3 before each case, so a call that left it unchanged would fail.
TEST_F(EngineTimeFunctions, TimeScaleIsClampedAndEmptiesTheHistory) {
  const struct {
    const char* call;
    float scale;
  } cases[] = {{"SetTimeScale(-1)", 0.0f},
               {"SetTimeScale()", 0.0f},
               {"SetTimeScale(0/0)", 0.0f},
               {"SetTimeScale(25)", 10.0f},
               {"SetTimeScale(0.5)", 0.5f}};
  for (const auto& c : cases) {
    FrameClock::SetTimeScale(3.0f);
    EXPECT_EQ(Run(c.call), "");
    EXPECT_EQ(FrameClock::GetTimeScale(), c.scale) << c.call;
  }

  plat::FakeClockSource clock;
  plat::SetClockSource(&clock);
  FrameClock::ResetForTesting();
  // Four updates 100 ms apart fill the history with 0.1 s frames.
  for (int i = 0; i < 4; ++i) {
    clock.mMilliseconds += 100;
    FrameClock::Update();
  }
  EXPECT_NEAR(FrameClock::GetAverageFrameTime(), 0.1f, 1e-6f);
  // Setting the scale empties the history, so after one more update at most one entry is positive.
  EXPECT_EQ(Run("SetTimeScale(0.5)"), "");
  clock.mMilliseconds += 40;
  FrameClock::Update();
  int filled = 0;
  for (int i = 0; i < FrameClock::kHistorySize; ++i) filled += FrameClock::GetHistory()[i] > 0.0f;
  EXPECT_LE(filled, 1);
  // Five updates since the reset give frame number 5.
  EXPECT_EQ(Results("GetFrameNumber()"), "n:5");
  ASSERT_NO_FATAL_FAILURE(Push("GetFrameTime()"));
  // The frame time is scaled: 40 ms times 0.5 gives 0.02 s.
  EXPECT_FLOAT_EQ(float(lua_tonumber(L, -1)), 0.02f);
  lua_pop(L, 1);
}

// A fractional seed is truncated, so 7.9 repeats the draws of 7; a seed of 0 and no seed both take
// the calendar seconds, here 7, and so repeat them again.
TEST_F(EngineTimeFunctions, SeedsRepeatAndZeroSeedsFromTheCalendar) {
  const std::string draws = "RandomInt(1, 1000), RandomInt(1, 1000), RandomFloat(0, 1)";
  EXPECT_EQ(Run("RandomSeed(7)"), "");
  const std::string first = Results(draws);
  EXPECT_EQ(Run("RandomSeed(7.9)"), "");
  EXPECT_EQ(Results(draws), first);
  SetCalendarSecondsSource([] { return 7u; });
  EXPECT_EQ(Run("RandomSeed(0)"), "");
  EXPECT_EQ(Results(draws), first);
  EXPECT_EQ(Run("RandomSeed()"), "");
  EXPECT_EQ(Results(draws), first);
}

// Reversed bounds are swapped, so (5, 1) draws from 1 to 5; fractional bounds are truncated, so
// (1.9, 4.7) draws from 1 to 4; the full int32 range stays inside its bounds.
TEST_F(EngineTimeFunctions, RangesAreOrderedAndBounded) {
  EXPECT_EQ(Run("RandomSeed(3)"), "");
  const struct {
    const char* call;
    int lo, hi;
  } cases[] = {{"RandomInt(5, 1)", 1, 5},
               {"RandomInt(3, 3)", 3, 3},
               {"RandomInt(1.9, 4.7)", 1, 4},
               {"RandomInt(0, 2147483647)", 0, INT32_MAX},
               {"RandomInt(-2147483648, 2147483647)", INT32_MIN, INT32_MAX}};
  for (const auto& c : cases) {
    bool seenLo = false, seenHi = false;
    for (int i = 0; i < 400; ++i) {
      ASSERT_NO_FATAL_FAILURE(Push(c.call));
      const double v = lua_tonumber(L, -1);
      lua_pop(L, 1);
      EXPECT_GE(v, double(c.lo)) << c.call;
      EXPECT_LE(v, double(c.hi)) << c.call;
      seenLo |= v == c.lo;
      seenHi |= v == c.hi;
    }
    // Both ends are expected in 400 draws only when the range is narrow; the int64 cast keeps
    // INT32_MAX minus INT32_MIN from overflowing int.
    if (c.hi - int64_t(c.lo) < 10) {
      EXPECT_TRUE(seenLo && seenHi) << c.call;
    }
  }
  EXPECT_EQ(Results("RandomFloat(2, 2)"), "n:2");
}

// The generator and the single-precision steps, modelled with numpy.
TEST_F(EngineTimeFunctions, DrawsMatchAModelOfTheGenerator) {
  // The Python program computes the expected six int and float pairs from seed 1 in float32 steps:
  // RandomInt(1, 1000) is int(1 + 1000 * t) capped at 1000, and RandomFloat(-1, 3) is -1 + 4 * t,
  // printed with %.14g to match Lua's number text.
  const std::string model =
      "import numpy as np\n"
      "s = 1\n"
      "def draw():\n"
      "    global s\n"
      "    s = (s * 214013 + 2531011) % 2**32\n"
      "    return np.float32((s >> 16) & 32767) / np.float32(32767)\n"
      "out = []\n"
      "for i in range(6):\n"
      "    t = draw(); x = int(np.float32(1) + np.float32(1000) * t); out.append(str(min(x, 1000)))\n"
      "    t = draw(); out.append('%.14g' % float(np.float32(-1) + np.float32(4) * t))\n"
      "print(' '.join(out))\n";
  // Needs a Python with numpy; a non-zero exit code fails the test, showing its output.
  auto py = testsupport::RunPython({"-c", model});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  EXPECT_EQ(Run("RandomSeed(1)"), "");
  std::string ours;
  for (int i = 0; i < 6; ++i) {
    ASSERT_NO_FATAL_FAILURE(Push("RandomInt(1, 1000)"));
    ASSERT_NO_FATAL_FAILURE(Push("RandomFloat(-1, 3)"));
    // Pushed in order, so index -2 holds the int and -1 the float.
    ours += std::string(i ? " " : "") + lua_tostring(L, -2) + " " + lua_tostring(L, -1);
    lua_pop(L, 2);
  }
  EXPECT_EQ(ours + "\n", py.out);
}

// PerfReset answers its own arguments back; the elapsed time is the counter's change times the
// seconds per cycle, here for 3,000,000 cycles.
TEST_F(EngineTimeFunctions, StopwatchReadsTheCycleCounter) {
  plat::FakeClockSource clock;
  clock.mTimeStampCounter = 1000;
  plat::SetClockSource(&clock);
  EXPECT_EQ(Results("PerfReset('a', 2)"), "s:a n:2");
  clock.mTimeStampCounter += 3000000;
  ASSERT_NO_FATAL_FAILURE(Push("PerfElapsed()"));
  const double elapsed = lua_tonumber(L, -1);
  lua_pop(L, 1);
  EXPECT_FLOAT_EQ(float(elapsed), float(3000000 * CycleTimer::GetSecondsPerCycle()));
  clock.mTimeStampCounter += 500;
  const std::string reset = Results("PerfElapsedAndReset()");
  // PerfElapsedAndReset answers the time gone before resetting, so the PerfElapsed that follows
  // reads 0.
  EXPECT_NE(reset, "n:0");
  ASSERT_NO_FATAL_FAILURE(Push("PerfElapsed()"));
  EXPECT_EQ(lua_tonumber(L, -1), 0.0f);
  lua_pop(L, 1);
  // The answer starts with the arguments passed, followed by the elapsed value.
  EXPECT_EQ(Results("PerfElapsed(true, 's')").substr(0, 9), "true s:s ");
}

// The budget is turned into megabytes by dividing by 1048576.
TEST_F(EngineTimeFunctions, HeapBudgetInMegabytes) {
  ASSERT_NO_FATAL_FAILURE(Push("GetHeapSizeMB()"));
  EXPECT_FLOAT_EQ(float(lua_tonumber(L, -1)), float(Heap::GetBudget() / 1048576.0));
  lua_pop(L, 1);
}

} // namespace
