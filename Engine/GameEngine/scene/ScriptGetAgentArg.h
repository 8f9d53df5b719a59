#pragma once
// The argument reads and result pushes the scene's binding areas share.
#include "core/Ptr.h"
#include "scene/Scene.h"
#include "script/ScriptAgentArg.h"

#include <vector>

class Agent;
struct lua_State;

// ScriptGetAgentArg, the agent argument, is the script host's.

// The same argument read as the scene's agent info of that name: a name is
// taken as it is, without asking for a live agent, so infos whose agent is
// not made (or no longer exists) are found too; an object gives its
// agent's name. Null without a scene or without such an info.
Scene::AgentInfo* ScriptGetAgentInfoArg(lua_State* L, int index, const Scene* scene);

// A string or number argument as its text (embedded NULs kept), else the
// empty text.
String ScriptTextArg(lua_State* L, int index);

// Pushes the agent's script object, or nil; answers the stack height.
int ScriptPushAgent(lua_State* L, Agent* agent);
// Pushes a table {1 = agents[0], 2 = ...}; answers the stack height.
int ScriptPushAgentTable(lua_State* L, const std::vector<Agent*>& agents);

// Finds or creates the key in the set (or in the parent that holds it)
// and stores the value; the key's hook runs when the pending callbacks are
// flushed. Nothing without a set.
template <class T>
void ScriptWriteKey(PropertySet* set, Symbol key, const T& value) {
  if (!set) return;
  PropertySet::KeyInfo* info = nullptr;
  PropertySet* holder = nullptr;
  set->GetKeyInfo(key, &info, &holder, PropertySet::kFindOrCreate);
  if (info && holder) info->SetValue(holder, &value, GetMetaClassDescription<T>());
}
