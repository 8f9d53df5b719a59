#pragma once
// Physics movers. So far a stand-in (PhysicsStandIn.cpp) for closing
// every scene.
class Physics {
public:
  // Every mover leaves its agent and the moving list empties; with
  // callDoneCallbacks false nobody hears of it.
  static void StopAllMovingAgents(bool callDoneCallbacks);
};
