#include "core/Timer.h"

#include "Platform/Time/Clock.h"
#include "core/PlatformHooks.h"

#include <cstring>

namespace {
constinit CycleTimer gCycleTimer;
uint64_t gCounterFrequency = 0;
double gCounterPeriod = 0.0; // seconds per performance-counter tick
uint32_t gSecondsPerCycleQueries = 0;

void ReadCounterFrequency() {
  gCounterFrequency = plat::PerformanceFrequency();
  gCounterPeriod = gCounterFrequency ? 1.0 / static_cast<double>(gCounterFrequency) : 0.0;
}

// The global timer's calibration starts before main.
struct CalibrationStart {
  CalibrationStart() { gCycleTimer.BeginCalibration(); }
} gCalibrationStart;
} // namespace

void CycleTimer::BeginCalibration() {
  mStartCycles = plat::TimeStampCounter();
  if (gCounterFrequency == 0) ReadCounterFrequency();
  mStartSeconds = static_cast<double>(plat::PerformanceCounter()) * gCounterPeriod;
  mReserved = 0;
}

uint64_t CycleTimer::EndCalibration() {
  ReadCounterFrequency();
  uint64_t cycles = plat::TimeStampCounter() - mStartCycles;
  double seconds = static_cast<double>(plat::PerformanceCounter()) * gCounterPeriod - mStartSeconds;
  // Two reads in the same tick give no estimate; keep the last one.
  if (cycles != 0) mSecondsPerCycle = seconds / static_cast<double>(cycles);
  return cycles;
}

CycleTimer& CycleTimer::Global() { return gCycleTimer; }

void CycleTimer::Calibrate() {
  gCycleTimer.BeginCalibration();
  gCycleTimer.EndCalibration();
}

double CycleTimer::GetSecondsPerCycle() {
  // A stepped clock stands still between frames, so a calibration can
  // measure nothing and leave no estimate: every span would read as 0 s
  // until call 65. Until there is one, each call measures again, and the
  // first one after time has moved has it, as on a real clock.
  if (gSecondsPerCycleQueries % 64 == 0 || gCycleTimer.mSecondsPerCycle == 0.0) gCycleTimer.EndCalibration();
  ++gSecondsPerCycleQueries;
  return gCycleTimer.mSecondsPerCycle;
}

uint64_t CycleTimer::Now() { return plat::TimeStampCounter(); }

void CycleTimer::ResetForTesting() {
  gSecondsPerCycleQueries = 0;
  gCycleTimer.mSecondsPerCycle = 0.0;
  gCounterFrequency = 0;
  gCounterPeriod = 0.0;
}

// --------------------------------------------------------------- FrameClock

void FrameClock::MarkStartTime() { sLastTime = plat::Milliseconds(); }

float FrameClock::Update() {
  ++sFrameCount;
  uint32_t elapsedMs = plat::Milliseconds() - sLastTime; // unsigned: a wrap is harmless
  float delta = static_cast<float>(static_cast<double>(elapsedMs) / 1000.0);
  sLastTime = plat::Milliseconds();
  sMeasuredFrameTime = delta;

  if (delta > 5.0f) delta = 0.0f; // a debugger break or a long load
  else if (delta > 0.2f) delta = 0.2f;
  delta *= sTimeScale;

  if (const auto& frozen = GetPlatformHooks().mIsGameTimeSuspended)
    if (frozen()) delta = 0.0f;

  if (delta > 0.0f) {
    if (sbResetHistory) {
      std::memset(sHistory, 0, sizeof sHistory);
      sbResetHistory = false;
    } else {
      sHistory[sFrameCount % kHistorySize] = delta;
      float sum = 0.0f;
      int count = 0;
      for (float entry : sHistory) {
        if (entry > 0.0f) {
          sum += entry;
          ++count;
        }
      }
      sAverageFrameTime = count ? sum / static_cast<float>(count) : 0.0f;
    }
    sTotalTime += delta;
  }
  sFrameTime = delta;
  return delta;
}

void FrameClock::Clear() {
  sTotalTime = 0.0f;
  sAverageFrameTime = 0.0f;
  std::memset(sHistory, 0, sizeof sHistory);
  sLastTime = plat::Milliseconds();
}

void FrameClock::ResetForTesting() {
  sFrameCount = 0;
  sFrameTime = sMeasuredFrameTime = 0.0f;
  sTimeScale = 1.0f;
  sbResetHistory = true;
  Clear();
}

void FrameClock::SetTimeScale(float scale) {
  if (!(scale > 0.0f)) scale = 0.0f; // NaN too
  else if (scale >= kMaxTimeScale) scale = kMaxTimeScale;
  sTimeScale = scale;
  sbResetHistory = true;
}
