/*
 * Logs each animation update call by name through standin::Record, the mask written in decimal,
 * and animates nothing.
 */
#include "animation/AnimationManager.h"
#include "core/StandInCalls.h"

#include <string>

void AnimationManager::UpdateAgents(uint32_t optionMask) {
  standin::Record("AnimationManager::UpdateAgents " + std::to_string(optionMask));
}
void UpdateNodeMovers(float) { standin::Record("UpdateNodeMovers"); }
