#pragma once
#include "core/Ptr.h"

class Agent;
struct lua_State;

// A script argument read as an agent: a name (a string or a number, letter
// case aside) of a live agent, an agent's script object, or the resource
// object of an agent handle. Nil gives null silently; a handle of another
// type prints the wrong-type line; anything else gives null.
Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index);
