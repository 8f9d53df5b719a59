#pragma once
#include <cstdint>

// The cycle timer turns the processor's time-stamp counter into seconds,
// calibrated against the performance counter. Code timing short stretches
// reads the counter (CycleTimer::Now) and multiplies the difference by
// CycleTimer::GetSecondsPerCycle().
//
// The global timer begins calibrating during static construction, and
// GetSecondsPerCycle only ends the calibration again (on its first call and
// every 64th after, and on every call while no calibration has measured a
// cycle yet), so every estimate measures from that one start and sharpens
// as the engine runs. Calibrate restarts the baseline.
class CycleTimer {
public:
  void BeginCalibration();
  // Answers the cycles measured since BeginCalibration.
  uint64_t EndCalibration();

  static CycleTimer& Global();
  static void Calibrate();
  static double GetSecondsPerCycle();
  static uint64_t Now();

  // Tests: forget the query count, the counter frequency and the estimate.
  static void ResetForTesting();

  uint64_t mStartCycles = 0;
  double mStartSeconds = 0.0;
  double mSecondsPerCycle = 0.0;
  uint32_t mReserved = 0; // cleared when a calibration begins
};

// The game's time: once per frame the time since the previous frame from the
// millisecond clock, clamped (above 5 s: 0, then at most 0.2 s), scaled by
// the time scale and frozen when the platform asks, with the total game time
// and the average of the last 64 positive frames. Main thread only.
class FrameClock {
public:
  static constexpr int kHistorySize = 64;
  static constexpr float kMaxTimeScale = 10.0f;

  // The millisecond baseline; engine start-up calls it.
  static void MarkStartTime();
  // Advances one frame and answers the frame delta.
  static float Update();
  // Zeroes the total time, the average and the history and takes a new
  // baseline; the frame count and the time scale stay.
  static void Clear();
  // Clamped to 0..10; the next positive frame clears the history.
  static void SetTimeScale(float scale);

  static uint32_t GetFrameCount() { return sFrameCount; }
  // Game time of the current frame: clamped, scaled, frozen.
  static float GetFrameTime() { return sFrameTime; }
  // Wall-clock time of the current frame, before the clamp.
  static float GetMeasuredFrameTime() { return sMeasuredFrameTime; }
  static float GetAverageFrameTime() { return sAverageFrameTime; }
  static float GetTotalTime() { return sTotalTime; }
  static float GetTimeScale() { return sTimeScale; }
  static const float* GetHistory() { return sHistory; }

  // The timer the deltas come from. This clock always measures with the
  // millisecond timer; start-up asks for it, and the choice is kept for
  // whoever reads it.
  static void UseMillisecondTimer(bool on) { sbMillisecondTimer = on; }
  static bool IsMillisecondTimer() { return sbMillisecondTimer; }

  // Tests: back to before the first frame (count 0, scale 1, nothing
  // measured) with a new baseline.
  static void ResetForTesting();

private:
  static inline uint32_t sFrameCount = 0;
  static inline float sFrameTime = 0.0f;
  static inline float sMeasuredFrameTime = 0.0f;
  static inline float sAverageFrameTime = 0.0f;
  static inline float sTotalTime = 0.0f;
  static inline uint32_t sLastTime = 0;
  static inline float sTimeScale = 1.0f;
  static inline bool sbResetHistory = true;
  static inline float sHistory[kHistorySize] = {};
  static inline bool sbMillisecondTimer = true;
};
