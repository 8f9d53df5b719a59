/*
 * Two Mover members here only record their call by name, AddAnimatedValue with the value's kind (0
 * for a null value), and answer false or nothing.
 */
#include "animation/agents/Mover.h"
#include "animation/values/AnimatedValue.h"
#include "core/StandInCalls.h"

#include <string>

bool Mover::AddAnimatedValue(PlaybackController*, AnimationValueInterfaceBase* value) {
  standin::Record("Mover::AddAnimatedValue " + std::to_string(value ? int(value->GetValueKind()) : 0));
  return false;
}

void Mover::UpdateAll(float) { standin::Record("Mover::UpdateAll"); }
