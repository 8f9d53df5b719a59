#pragma once
// Walk animators. So far a stand-in (WalkAnimatorStandIn.cpp): the frame
// loop's step, an agent has none, and the global priority options are kept.
#include "core/Vector.h"

#include <cstdint>

class Agent;
class PlaybackController;

class WalkAnimator {
public:
  // Steps every walk animator by the frame delta.
  static void UpdateAll(float delta);

  // The agent's walk animator (its object data of this type), or null.
  static WalkAnimator* FromAgent(Agent* agent);

  void SetPrevPos(const Vector3& position);
  // Each with an added reference; null when absent.
  PlaybackController* GetIdleController();
  PlaybackController* GetForwardController();
  // The velocity of the forward animation.
  Vector3 GetForwardAnimVelocity();

  // Sets the global option bits 0x3.
  static void UseCurrentPriorities();
  // The same, and the two walk-animation priorities become -549 and -548.
  static void UsePrioritiesVer2();
  static uint32_t GetGlobalOptions();
  static int32_t GetWalkPriority(int which); // 0 or 1
};
