#pragma once
#include "core/Ptr.h"
#include "scene/Scene.h"

class Agent;
struct lua_State;

// A script argument read as an agent: a name (a string or a number, letter
// case aside) of a live agent, an agent's script object, or the resource
// object of an agent handle. Nil gives null silently; a handle of another
// type prints the wrong-type line; anything else gives null.
Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index);

// The same argument read as the scene's agent info of that name: a name is
// taken as it is, without asking for a live agent, so infos whose agent is
// not made (or no longer exists) are found too; an object gives its
// agent's name. Null without a scene or without such an info.
Scene::AgentInfo* ScriptGetAgentInfoArg(lua_State* L, int index, const Scene* scene);
