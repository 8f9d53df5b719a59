#pragma once
// The movie player. So far a stand-in (MoviePlayerStandIn.cpp) that records
// its calls.
class MoviePlayer {
public:
  static void PauseAll(bool pause);
  // The per-frame movie step: opens a pending movie, advances the playing
  // one.
  static void UpdateAll();
};
