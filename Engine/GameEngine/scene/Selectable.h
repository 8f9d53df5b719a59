#pragma once
// Selectables: the agent module that makes an agent pickable on screen. So
// far a stand-in (SelectableStandIn.cpp): no agent has one unless a test
// gives it one, and nothing is ever picked or hit.
#include "core/Vector.h"

class Agent;
class Scene;

class Selectable {
public:
  // The selectable hit at a pixel of the game window's client area,
  // nearest first; with filter the walk stops at the first one not
  // selectable by the game; with a scene only its agents count. Null for
  // none.
  static Selectable* PickAtScreenPos(int x, int y, bool filter, Scene* scene);
  // The agent's selectable, or null.
  static Selectable* GetForAgent(Agent* agent);
  bool IsHitAtScreenPos(int x, int y) const;
  Agent* GetAgent() const;

  // The box, in the agent's local space, that the pick ray is tested on.
  struct BoundingBox {
    Vector3 mMin, mMax;
  };
  BoundingBox mBoundingBox;
  bool mbGameSelectable = true;
};

// The stand-in's switches for tests.
struct SelectableStandIn {
  // The agent's selectable from now on (null: none).
  static void SetForAgent(Agent* agent, Selectable* selectable);
};
