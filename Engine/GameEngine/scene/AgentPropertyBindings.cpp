// The agent binding area's property functions: the agent's property sets,
// single keys, copying and removing groups of keys, and the few pieces of
// render state that live on the agent's mesh object and skeleton instance
// (reached through the scene hooks).
#include "core/ConsoleHook.h"
#include "core/Map.h"
#include "meta/MetaClassDescription.h"
#include "scene/AgentBindings.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <vector>

namespace {

// Only prints to the console under the "ScriptError" tag and raises no Lua error, so the calling
// script keeps running.
void ScriptError(const char* text) { ConsoleHookPrint(0, "ScriptError", text); }

Symbol KeyArg(lua_State* L, int index) { return Symbol(ScriptTextArg(L, index)); }

// Pushes nil when there is no agent or the handle is empty. The result count is whatever is on the
// stack, so callers empty the stack first to return exactly one value.
int PushSetOrNil(lua_State* L, const Ptr<Agent>& agent, const Handle<PropertySet>& set) {
  if (agent && !set.IsEmpty()) ScriptManager::PushHandle(L, set);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int AgentGetProperties(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // Clears the arguments so that the single pushed value is the only result.
  lua_settop(L, 0);
  return PushSetOrNil(L, agent, agent ? agent->GetAgentProps() : Handle<PropertySet>());
}

int AgentGetSceneProperties(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushSetOrNil(L, agent, agent ? agent->GetFirstRuntimePropsParent() : Handle<PropertySet>());
}

// One result per class set, the last resource name first.
int AgentGetClassProperties(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (!agent) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  // The set is walked backwards; an agent with no class sets returns zero results, not nil.
  const Set<Handle<PropertySet>> classes = agent->GetClassProperties();
  for (auto it = classes.rbegin(); it != classes.rend(); ++it) ScriptManager::PushHandle(L, *it);
  return lua_gettop(L);
}

int AgentGetProperty(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Symbol key = KeyArg(L, 2);
  // warn defaults to true when no third argument is given. Passing false or nil as the third
  // argument turns it off. For example, (a, "x") gives true and (a, "x", false) gives false.
  const bool warn = n < 3 || lua_toboolean(L, 3);
  lua_settop(L, 0);
  if (agent) ScriptManager::PushPropertyValue(L, agent->GetAgentProps(), key, warn);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int AgentHasProperty(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Symbol key = KeyArg(L, 2);
  lua_settop(L, 0);
  PropertySet* set = agent ? agent->GetAgentProps().GetObject() : nullptr;
  // Gives false when the agent or its property set is missing.
  lua_pushboolean(L, set && set->ExistKey(key, true));
  return lua_gettop(L);
}

// The value is read from the stack before it is emptied.
int SetKeyFromArgument(lua_State* L, bool sceneSet, const Symbol* fixedKey) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // With a fixed key the value sits at index 2 instead of 3. For example, AgentSetSelectable(a,
  // true) writes true to "Game Selectable".
  const Symbol key = fixedKey ? *fixedKey : KeyArg(L, 2);
  if (agent) {
    // The scene variant writes to the agent's first runtime-properties parent rather than its own
    // set.
    const Handle<PropertySet> set = sceneSet ? agent->GetFirstRuntimePropsParent() : agent->GetAgentProps();
    ScriptManager::SetPropertyValue(L, set, key, fixedKey ? 2 : 3);
  }
  // Nothing is returned. An unknown agent is ignored without any message.
  lua_settop(L, 0);
  return lua_gettop(L);
}

int AgentSetProperty(lua_State* L) { return SetKeyFromArgument(L, false, nullptr); }
int AgentSetSceneProperty(lua_State* L) { return SetKeyFromArgument(L, true, nullptr); }
int AgentSetSelectable(lua_State* L) {
  // Built once on first use and then shared by every call.
  static const Symbol key("Game Selectable");
  return SetKeyFromArgument(L, false, &key);
}

int AgentIsParentProperty(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Handle<PropertySet> set = ScriptManager::GetHandle<PropertySet>(L, 2);
  lua_settop(L, 0);
  const Handle<PropertySet> own = agent ? agent->GetAgentProps() : Handle<PropertySet>();
  bool parent = false;
  // Gives true when the set equals the agent's own set or is one of its parents. It stays false
  // when the agent, the given set's object or the own set's object is missing.
  if (agent && set.GetObject()) parent = set == own || (own.GetObject() && own.GetObject()->HasParent(set, true));
  lua_pushboolean(L, parent);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- copying

enum class KeyCopy { eRemove, eImport, eImportAgent };

// Source S (a set, or the agent set of the agent in argument 2), from set
// F (argument 3 only when exactly three arguments are passed, else S),
// target T: the agent's own set. The keys of F and its ancestors that S
// holds are removed from T, or copied into it with S's values and types.
template <KeyCopy kind>
int CopyKeyValues(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Handle<PropertySet> source;
  bool haveSource = true;
  if (kind == KeyCopy::eImportAgent) {
    Ptr<Agent> other = ScriptGetAgentArg(L, 2);
    // A missing second agent makes the call return quietly below.
    haveSource = other != nullptr;
    if (other) source = other->GetAgentProps();
  } else {
    source = ScriptManager::GetHandle<PropertySet>(L, 2);
  }
  // Argument 3 counts only when exactly three arguments are passed; with four, from falls back to
  // the source.
  const Handle<PropertySet> from = n == 3 ? ScriptManager::GetHandle<PropertySet>(L, 3) : source;
  lua_settop(L, 0);
  PropertySet* s = source.GetObject();
  PropertySet* f = from.GetObject();
  // Missing pieces end the call quietly, with no error printed.
  if (!agent || !haveSource || !s || !f) return lua_gettop(L);
  const Handle<PropertySet> target = agent->GetAgentProps();
  PropertySet* t = target.GetObject();
  if (!t) return lua_gettop(L);
  if (kind != KeyCopy::eImportAgent) {
    // A from set that is not a parent of the source is reported but the copy still runs. A target
    // identical to the source stops it. The agent variant skips both checks.
    if (from != source && !s->HasParent(from, true))
      ScriptError("From property set is not a parent of source property set.\n");
    if (target == source) {
      ScriptError("Source and destination properties are the same!\n");
      return lua_gettop(L);
    }
  }
  Set<Symbol> keys;
  // Gathers the keys of F together with its ancestors' keys.
  f->GetKeys(keys, true);
  for (const Symbol& key : keys) {
    if (kind == KeyCopy::eRemove) {
      // A key is removed from T only when S also has it.
      if (s->ExistKey(key, true)) t->RemoveKey(key, true);
      continue;
    }
    PropertySet::KeyInfo* info = nullptr;
    PropertySet* holder = nullptr;
    // Keys of F that S lacks are skipped. For example, if F holds {a, b} and S holds only a, then
    // only a is copied.
    s->GetKeyInfo(key, &info, &holder, PropertySet::kFindOwn | PropertySet::kSearchParents);
    if (!info) continue;
    PropertySet::KeyInfo* into = nullptr;
    PropertySet* owner = nullptr;
    // Finds or creates the key in T, then copies S's value together with its type description.
    t->GetKeyInfo(key, &into, &owner, PropertySet::kFindOrCreate);
    if (into && owner) into->SetValue(owner, info->mValue.GetValuePtr(), info->mValue.GetDescription());
  }
  return lua_gettop(L);
}

// Every value of the inherited or own lighting-group map becomes the
// group; the map is stored in the agent's own set.
int AgentSetLightingForAllTextures(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const Symbol group = KeyArg(L, 2);
  lua_settop(L, 0);
  PropertySet* set = agent ? agent->GetAgentProps().GetObject() : nullptr;
  static const Symbol key("Render Lighting Groups");
  // Does nothing when no lighting-group map exists anywhere in the set's chain.
  if (!set || !set->ExistKey(key, true)) return lua_gettop(L);
  Map<Symbol, Symbol> groups;
  set->GetKeyValue(key, groups, 1);
  // Every entry takes the same group. For example, {hair: g1, skin: g2} with group X becomes
  // {hair: X, skin: X}.
  for (auto& entry : groups) entry.second = group;
  // Writes the whole map into the agent's own set.
  ScriptWriteKey(set, key, groups);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- render state

int AgentPreLoad(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (agent)
    if (const auto& prepare = Scene::Hooks().mPrepareMeshObject) prepare(*agent);
  return lua_gettop(L);
}

int AgentResetSkeletonHomogenousInfo(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  // Argument 2 is read as a handle of the type registered for the "skl" extension.
  const HandleBase skeleton = ScriptManager::GetHandleOfType(L, 2, MetaClassDescription::FindByExtension("skl"), "skl");
  lua_settop(L, 0);
  // The object, not the record: a name always gets a record, and the mesh
  // rebuild drops the instance's texture state, so only a skeleton that
  // loads may cause it.
  if (!agent || !skeleton.GetHandleObjectPointer()) return lua_gettop(L);
  // The reset runs before the rebuild, and each step is skipped when its hook is not set.
  if (const auto& reset = Scene::Hooks().mResetSkeletonHomogenousInfo) reset(*agent, Handle<Skeleton>(skeleton));
  if (const auto& rebuild = Scene::Hooks().mRebuildMeshData) rebuild(*agent);
  return lua_gettop(L);
}

int AgentHasAlphaBlendedTexture(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  bool alpha = false;
  if (agent)
    if (const auto& ask = Scene::Hooks().mHasAlphaBlendedTexture) alpha = ask(*agent);
  lua_pushboolean(L, alpha);
  return lua_gettop(L);
}

} // namespace

void RegisterAgentPropertyScriptFunctions() {
  // Static, so the table outlives this call; the third text of each entry describes the arguments
  // and results.
  static ScriptFunctionRegistration sFunctions[] = {
      {"AgentGetProperties", AgentGetProperties, "agent -> property set handle or nil"},
      {"AgentGetSceneProperties", AgentGetSceneProperties, "agent -> property set handle or nil"},
      {"AgentGetClassProperties", AgentGetClassProperties,
       "agent -> property set handle (one result per class set), or nil"},
      {"AgentGetProperty", AgentGetProperty, "agent, key: text [, warn: boolean = true] -> value or nil"},
      {"AgentHasProperty", AgentHasProperty, "agent, key: text -> boolean"},
      {"AgentSetProperty", AgentSetProperty, "agent, key: text, value -> nothing"},
      {"AgentSetSceneProperty", AgentSetSceneProperty, "agent, key: text, value -> nothing"},
      {"AgentSetSelectable", AgentSetSelectable, "agent, selectable: boolean -> nothing"},
      {"AgentIsParentProperty", AgentIsParentProperty, "agent, property set -> boolean"},
      {"AgentRemovePropertyKeyValues", CopyKeyValues<KeyCopy::eRemove>,
       "agent, source: property set [, keys from: property set] -> nothing"},
      {"AgentImportPropertyKeyValues", CopyKeyValues<KeyCopy::eImport>,
       "agent, source: property set [, keys from: property set] -> nothing"},
      {"AgentImportAgentPropertyKeyValues", CopyKeyValues<KeyCopy::eImportAgent>,
       "agent, source: agent [, keys from: property set] -> nothing"},
      {"AgentSetLightingForAllTextures", AgentSetLightingForAllTextures, "agent, light group: text -> nothing"},
      {"AgentPreLoad", AgentPreLoad, "agent -> nothing"},
      {"AgentResetSkeletonHomogenousInfo", AgentResetSkeletonHomogenousInfo, "agent, skeleton -> nothing"},
      {"AgentHasAlphaBlendedTexture", AgentHasAlphaBlendedTexture, "agent -> boolean"},
  };
  // Adds every entry to the agent binding area.
  RegisterScriptFunctions(ScriptBindingArea::eAgent, sFunctions);
}
