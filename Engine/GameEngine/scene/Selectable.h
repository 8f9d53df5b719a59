#pragma once
// Selectables: the agent module that makes an agent pickable on screen. So
// far a stand-in (SelectableStandIn.cpp): no agent has one, so nothing is
// ever picked or hit.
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
};
