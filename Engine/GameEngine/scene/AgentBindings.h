#pragma once

class Node;
struct Vector3;

// The agent binding area: finding, creating, copying, renaming, destroying,
// hiding and attaching agents, walking their hierarchy and asking for their
// scene and camera (scene/AgentBindings.cpp); their transforms, screen
// positions and properties. Registers the whole area.
void RegisterAgentScriptFunctions();

// The transform, screen and property parts of the area
// (scene/AgentTransformBindings.cpp, scene/AgentScreenBindings.cpp,
// scene/AgentPropertyBindings.cpp; called by RegisterAgentScriptFunctions).
void RegisterAgentTransformScriptFunctions();
void RegisterAgentScreenScriptFunctions();
void RegisterAgentPropertyScriptFunctions();

// Places the node at a world position: its local position becomes the
// position in its parent's space; invalidates.
void ScriptSetAgentWorldPos(Node& node, const Vector3& position);
