#pragma once
// The style binding area: the actor-to-agent map and the style module's
// controls (ActorToAgent, AgentToActor, StyleIdleUsePersistentBehavior,
// StyleIdleSetManualControl, StyleGuideSetMoodGroupIdle).

void RegisterStyleScriptFunctions();
