#pragma once
// The per-frame step of the agents that chores drive. So far a stand-in
// (ChoreAgentsStandIn.cpp) that records its call.
void UpdateChoreAgents();
