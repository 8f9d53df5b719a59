#pragma once
// Walk animators. So far a stand-in (WalkAnimatorStandIn.cpp) for the frame
// loop's step.
class WalkAnimator {
public:
  // Steps every walk animator by the frame delta.
  static void UpdateAll(float delta);
};
