#pragma once
// The agent argument, read alike by every binding area that takes one
// (the scene's and those below it, such as input).
#include "core/Ptr.h"

class Agent;
struct lua_State;

// A script argument read as an agent: a name (a string or a number, letter
// case aside) of a live agent, an agent's script object, or the resource
// object of an agent handle. Nil gives null silently; a handle of another
// type prints the wrong-type line; anything else gives null.
Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index);

// The object forms alone (an agent's script object or an agent handle's
// resource object), with the object reader's lines; null otherwise.
Agent* ScriptGetAgentObjectArg(lua_State* L, int index);
