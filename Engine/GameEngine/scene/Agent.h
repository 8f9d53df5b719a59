#pragma once
// Agents. So far a stand-in (AgentStandIn.cpp) for the frame loop's step of
// pending agent set-ups; the scene work completes the class.
class Agent {
public:
  static void ProcessPendingSetup();
};
