#pragma once
// The movie player. So far a stand-in (MoviePlayerStandIn.cpp) that records
// its calls.
class MoviePlayer {
public:
  static void PauseAll(bool pause);
};
