#pragma once
// Reads a script argument as an agent: a name (text or number) looked up
// among the live agents, an agent's script object, or a handle of one.
#include "core/Ptr.h"
#include "scriptvm/ScriptVM.h"

class Agent;

Ptr<Agent> ScriptGetAgentArg(lua_State* L, int index);
