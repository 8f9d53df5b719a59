#pragma once
#include <cstdint>

namespace plat {

class SteppedClockSource;

// The display a headless run presents to. A display shows a frame once per
// refresh (16 ms). With a stepped clock (a run that must come out the same
// every time) each pass of the main loop takes exactly one refresh of that
// clock: the present takes it, or the end of a pass that presented
// nothing. Without one, time is real: a present waits until a refresh has
// passed since the previous one, so the millisecond frame clock never sees
// a frame of 0 ms. Main thread only.
class HeadlessDisplay {
public:
  static constexpr uint32_t kRefreshMilliseconds = 16;

  // Null: real time. The clock must outlive its use.
  static void SetSteppedClock(SteppedClockSource* clock);
  static SteppedClockSource* GetSteppedClock();

  static void Present();
  static void EndPass();
  static uint32_t GetPresentCount();
};

} // namespace plat
