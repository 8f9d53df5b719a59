/*
 * Gives FromAgent and FindOrAddExtraNode bodies that find nothing: both return null, FromAgent
 * after recording its name.
 */
#include "animation/SkeletonInstance.h"
#include "core/StandInCalls.h"

SkeletonInstance* SkeletonInstance::FromAgent(Agent*) {
  standin::Record("SkeletonInstance::FromAgent");
  return nullptr;
}

Node* SkeletonInstance::FindOrAddExtraNode(const Symbol&, bool) { return nullptr; }
