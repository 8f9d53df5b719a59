#pragma once
// Skeleton instances. So far a stand-in (SkeletonInstanceStandIn.cpp): an
// agent has none.
#include "core/Symbol.h"

class Agent;
class Node;

class SkeletonInstance {
public:
  // The agent's skeleton instance (its object data of this type), or null.
  static SkeletonInstance* FromAgent(Agent* agent);
  // The scene node of the extra node with that name, made when missing and
  // create is set; null when none.
  Node* FindOrAddExtraNode(const Symbol& name, bool create);
};
