#pragma once
// The game logic. So far a stand-in (GameLogicStandIn.cpp) that records its
// calls.
class GameLogic {
public:
  static void Initialize();
  static void Shutdown();
};
