// The second stage of an agent's set-up and the pending set-up step.
#include "core/ConsoleHook.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Node.h"
#include "script/ScriptManager.h"

namespace {

// Set while ProcessPendingSetup runs, so a nested call made from inside a set-up (for example by a
// script callback) returns at once instead of walking the pending list a second time.
bool sInPendingSetup = false;

// Runs every registered script set-up callback with the agent's script table as its one argument;
// a slot holding -1 is skipped, and so is every callback when the agent has no script object.
void CallSetupCallbacks(Agent* agent) {
  lua_State* L = ScriptManager::GetState();
  if (!L) return;
  const DCArray<int>& callbacks = ScriptManager::GetAgentSetupCallbacks();
  for (int32_t i = 0; i < callbacks.mSize; ++i) {
    const int ref = callbacks[i];
    if (ref == -1) continue;
    Ptr<ScriptObject> object = ScriptManager::GetAgentScriptObject(agent);
    if (!object) continue;
    // The stack top is saved and restored around each call, so whatever a callback leaves behind
    // is dropped before the next one runs.
    const int top = lua_gettop(L);
    lua_rawgeti(L, LUA_GLOBALSINDEX, ref);
    object->PushTable(L);
    ScriptManager::CallFunctionAt(L, top + 1);
    lua_settop(L, top);
  }
}

// The value stays at fallback unless GetKeyValue writes the key's value into it.
bool ReadKey(PropertySet* set, Symbol key, bool fallback) {
  bool value = fallback;
  set->GetKeyValue<bool>(key, value, 1);
  return value;
}

// "Scene: Attached" names the agent and node to attach below; one that
// names the agent's own node is erased.
void AttachAsSceneKeysSay(Agent* agent) {
  Handle<PropertySet> sceneProps = agent->GetFirstRuntimePropsParent();
  PropertySet* s = sceneProps.GetObject();
  // Nothing is attached for a transient scene entry or one whose attached flag is false or absent.
  if (!s || ReadKey(s, kSceneTransientKey, false) || !ReadKey(s, kSceneAttachedKey, false)) return;
  String targetName;
  Symbol nodeName;
  s->GetKeyValue<String>(kSceneAttachAgentKey, targetName, 1);
  s->GetKeyValue<Symbol>(kSceneAttachNodeKey, nodeName, 1);
  Agent* target = Agent::FindAgent(Symbol(targetName));
  if (!target) return;
  Node* node = target->FindNode(nodeName);
  if (!node) return;
  // Attaching the node to itself is refused; the target keys are cleared instead, so the same
  // request is not read again.
  if (node == agent->GetNode()) {
    const String empty;
    const Symbol none;
    s->SetKeyValue<String>(kSceneAttachAgentKey, &empty, true);
    s->SetKeyValue<Symbol>(kSceneAttachNodeKey, &none, true);
    return;
  }
  agent->GetNode()->AttachTo(node, false);
}

} // namespace

void Agent::SetupAgent() {
  ConsoleHookPrint(4, nullptr, ("Agent::SetupAgent: Setting up \"" + mName + "\"\n").c_str());
  InitRuntimeVisibility();
  PropertySet* props = mhAgentProps.GetObject();
  // The callback is registered before CallAllCallbacks, so the current runtime-visible value also
  // reaches SetVisible during this set-up.
  AddKeyCallback(props, kRuntimeVisibleKey, &Agent::SetVisible);
  if (props) props->CallAllCallbacks(this);
  AgentModules::SetupAgentModules(Ptr<Agent>(this));
  CallSetupCallbacks(this);
}

void Agent::ResetupAgent() {
  // The node's object data is deleted before the full set-up runs again.
  if (Node* node = GetNode()) node->DeleteAllObjData();
  SetupAgent();
}

void Agent::ProcessPendingSetup() {
  LinkedList<Agent, 1>& pending = GetPendingSetupList();
  if (sInPendingSetup || pending.GetCount() == 0) return;
  sInPendingSetup = true;
  Scene::WalkGuard walk;
  // Runtime visibility is set for every pending agent, including those whose scene is not active
  // and that stay pending after this call.
  for (Agent* agent = pending.GetHead(); agent; agent = LinkedList<Agent, 1>::Next(agent))
    agent->InitRuntimeVisibility();

  LinkedList<Agent, 1> done;
  for (Agent* agent = pending.GetHead(); agent;) {
    // The next link is read before Remove unlinks the agent.
    Agent* next = LinkedList<Agent, 1>::Next(agent);
    // Agents without a scene, or whose scene is not active, are left on the pending list for a
    // later call.
    if (agent->mpScene && agent->mpScene->IsActive()) {
      agent->SetupAgent();
      pending.Remove(agent);
      done.PushBack(agent);
    }
    agent = next;
  }
  // Attachment runs only after the whole batch is set up, so an agent can attach to a node of
  // another agent set up in this same pass.
  for (Agent* agent = done.GetHead(); agent; agent = LinkedList<Agent, 1>::Next(agent)) AttachAsSceneKeysSay(agent);
  while (Agent* agent = done.GetHead()) done.Remove(agent);
  // The agent-info hook and the flush of property callbacks run once for the whole batch, not once
  // per agent.
  if (const auto& apply = Scene::Hooks().mApplyAgentInfo) apply();
  PropertySet::FlushPendingCallbacks();
  sInPendingSetup = false;
}
