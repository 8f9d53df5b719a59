/*
 * Records each frame step and agent lookup through standin::Record, finds no walk animator for any
 * agent, answers the per-animator getters with null or zero, and keeps the priority options in two
 * file-level globals that the static setters write and the getters read.
 */
#include "core/StandInCalls.h"
#include "navigation/WalkAnimator.h"

namespace {
uint32_t gGlobalOptions = 0;
int32_t gWalkPriorities[2] = {0, 0};
} // namespace

void WalkAnimator::UpdateAll(float) { standin::Record("WalkAnimator::UpdateAll"); }

WalkAnimator* WalkAnimator::FromAgent(Agent*) {
  standin::Record("WalkAnimator::FromAgent");
  return nullptr;
}

void WalkAnimator::SetPrevPos(const Vector3&) {}
PlaybackController* WalkAnimator::GetIdleController() { return nullptr; }
PlaybackController* WalkAnimator::GetForwardController() { return nullptr; }
Vector3 WalkAnimator::GetForwardAnimVelocity() { return Vector3(); }

void WalkAnimator::UseCurrentPriorities() { gGlobalOptions |= 0x3u; }
void WalkAnimator::UsePrioritiesVer2() {
  UseCurrentPriorities();
  gWalkPriorities[0] = -549;
  gWalkPriorities[1] = -548;
}
uint32_t WalkAnimator::GetGlobalOptions() { return gGlobalOptions; }
// Any index other than 0 or 1 reads 0 instead of reading past the two-entry array.
int32_t WalkAnimator::GetWalkPriority(int which) { return (which == 0 || which == 1) ? gWalkPriorities[which] : 0; }
