#pragma once

// The agent binding area: finding, creating, copying, renaming, destroying,
// hiding and attaching agents, walking their hierarchy and asking for their
// scene and camera (scene/AgentBindings.cpp). The agent's transform, screen
// and property functions join the same area.
void RegisterAgentScriptFunctions();
