#pragma once
// Triggers. So far a stand-in (TriggerStandIn.cpp) for the frame loop's
// step of triggers and selectables and for agent deletion.
class Agent;

class Trigger {
public:
  static void UpdateAll();
  // An agent about to be deleted: its selectable leaves the set of
  // selectables inside every trigger but the agent's own.
  static void ForgetAgent(Agent* agent);
  // Closing every scene: each trigger forgets the selectables inside it,
  // calling nothing.
  static void ClearAllInside();
};
