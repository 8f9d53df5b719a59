// The light binding area: scripts move a light between groups by editing
// the "Light Groups" of the agent's first runtime parent; the light
// regroups through its key callback at the next callback flush.
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/modules/LightInstance.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

namespace {

const Symbol& LightGroupsKey() {
  static const Symbol key("Light Groups");
  return key;
}

// Reads the two arguments, printing the two lines each function always
// prints; null when argument 1 names no agent (nothing printed, nothing
// written: the argument reader has had its say).
Ptr<Agent> ReadArguments(lua_State* L, const char* agentLine, const char* groupLine, String& group) {
  lua_checkstack(L, 2);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  if (agent) {
    ScriptManager::PrintOutput(String(agentLine) + agent->GetName() + String("\n"), 5);
    group = ScriptTextArg(L, 2);
    ScriptManager::PrintOutput(String(groupLine) + group + String("\n"), 5);
  }
  lua_settop(L, 0);
  return agent;
}

// Adds (or removes) the name in the edited set; writes only on a change.
// The groups edited are those the write replaces: a set that sends its new
// keys on to another keeps the key there, and the value read from the set
// itself (its parents') would drop every earlier edit.
void EditGroups(Agent& agent, const String& group, bool add) {
  Handle<PropertySet> parent = agent.GetFirstRuntimePropsParent();
  PropertySet* props = parent.GetObject();
  if (!props) return;
  PropertySet::KeyInfo* stored = nullptr;
  PropertySet* holder = nullptr;
  props->GetKeyInfo(LightGroupsKey(), &stored, &holder, PropertySet::kFollowRedirect);
  Set<String> groups;
  (holder ? holder : props)->GetKeyValue(LightGroupsKey(), groups, 1);
  const bool present = groups.find(group) != groups.end();
  if (present == add) return;
  if (add) groups.insert(group);
  else groups.erase(group);
  ScriptWriteKey(props, LightGroupsKey(), groups);
}

int LightAddGroup(lua_State* L) {
  String group;
  Ptr<Agent> agent =
      ReadArguments(L, "light agent name in  LightAddGroup  is: ", "light group name in  LightAddGroup  is: ", group);
  if (agent) EditGroups(*agent, group, true);
  return 0;
}

int LightRemoveGroup(lua_State* L) {
  String group;
  Ptr<Agent> agent = ReadArguments(
      L, "light agent name in  LightRemoveGroup is: ", "light group name in  LightRemoveGroup is: ", group);
  if (agent) EditGroups(*agent, group, false);
  return 0;
}

} // namespace

void RegisterLightScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"LightAddGroup", LightAddGroup, "light agent, group: text -> nothing"},
      {"LightRemoveGroup", LightRemoveGroup, "light agent, group: text -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eLight, sFunctions);
}
