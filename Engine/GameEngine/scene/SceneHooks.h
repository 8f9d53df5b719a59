#pragma once
#include "core/Symbol.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <functional>

class Agent;
class Node;

// The calls scenes and agents make into subsystems above them (skeletons,
// walking, save games), which fill the slots at start-up; tests fill
// recorders. An empty slot does nothing and answers null. Reached through
// Scene::Hooks().
struct SceneHooks {
  // Agent::FindNode's first look: the node of the agent's skeleton joint
  // of that name (the skeleton instance on its node), or null. Filled by
  // the skeleton work.
  std::function<Node*(Agent& agent, Symbol jointName)> mFindSkeletonJoint;
  // The walk animator on the agent's node hides or shows with the agent,
  // and with it the agent named like this one followed by "_shadow".
  // Called by Agent::SetVisible; filled by the walking work.
  std::function<void(Agent& agent, bool hidden)> mSetWalkAnimatorHidden;
  // Hands a runtime set the scene no longer keeps to the save games
  // (SaveGame::ReleaseRuntimeProps), which let the cache evict it.
  std::function<void(const Handle<PropertySet>& runtimeProps)> mReleaseRuntimeProps;
};
