#pragma once
// Playback controllers. So far a stand-in (PlaybackControllerStandIn.cpp)
// that records its calls.
#include <cstdint>

class PlaybackController {
public:
  static void KillAll();
  static void PurgeUnreferenced();
  // Sets a flag in the root controller of every controller in the global
  // list.
  static void SetRootFlags(uint32_t flag);
  // Advances every controller by the frame delta (those flagged for an
  // unscaled step by the unscaled delta) and deletes the unreferenced.
  static void AdvanceAll(float delta, float unscaledDelta);
};
