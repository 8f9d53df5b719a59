#pragma once
// Triggers. So far a stand-in (TriggerStandIn.cpp) for the frame loop's
// step of triggers and selectables.
class Trigger {
public:
  static void UpdateAll();
};
