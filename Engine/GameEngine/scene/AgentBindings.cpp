// The agent binding area: finding, creating, copying, renaming and
// destroying agents, showing and hiding them, attaching them and walking
// the hierarchy, their start state, scene and camera.
#include "scene/AgentBindings.h"

#include "core/ConsoleHook.h"
#include "scene/Scene.h"
#include "scene/ScriptGetAgentArg.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "script/LUAFunction.h"
#include "script/ScriptFunctionRegistration.h"
#include "script/ScriptManager.h"

#include <cstdio>
#include <deque>

namespace {

void ScriptError(const String& text) { ConsoleHookPrint(0, "ScriptError", text.c_str()); }

// A flag result, or nil without an agent.
int PushFlagOrNil(lua_State* L, const Ptr<Agent>& agent, bool value) {
  if (agent) lua_pushboolean(L, value);
  else lua_pushnil(L);
  return lua_gettop(L);
}

// The agent owning the parent node of the agent's node, or null.
Agent* ParentAgent(const Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  Node* parent = node ? node->GetParent() : nullptr;
  return parent ? parent->GetAgent() : nullptr;
}

// ---------------------------------------------------------------- finding

int AgentExists(lua_State* L) {
  const bool named = ScriptManager::IsString(L, 1) != 0;
  const String name = ScriptTextArg(L, 1);
  lua_settop(L, 0);
  if (!named) ScriptError("AgentExists: No agent name specified!\n");
  lua_pushboolean(L, named && Agent::FindAgent(Symbol(name)) != nullptr);
  return lua_gettop(L);
}

int AgentFind(lua_State* L) {
  const bool named = ScriptManager::IsString(L, 1) != 0;
  const String name = ScriptTextArg(L, 1);
  lua_settop(L, 0);
  if (!named) {
    ConsoleHookPrint(0, nullptr, "Warning, AgentFind called with a null agent name\n");
    return ScriptPushAgent(L, nullptr);
  }
  Agent* agent = Agent::FindAgent(Symbol(name));
  if (!agent) ScriptError("Unable to find an agent named \"" + name + "\"\n");
  return ScriptPushAgent(L, agent);
}

int AgentIsValid(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (agent) lua_pushboolean(L, true);
  else lua_pushnil(L);
  return lua_gettop(L);
}

// ---------------------------------------------------------------- creating

// With n arguments (3 to 7) the optional ones up to the n-th are read;
// with more than 7 none of them.
int AgentCreate(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = ScriptTextArg(L, 1);
  Handle<PropertySet> props = ScriptManager::GetHandle<PropertySet>(L, 2);
  Vector3 position;
  Quaternion rotation = Quaternion::Identity;
  Scene* scene = nullptr;
  bool hidden = false;
  bool transient = true;
  if (n <= 7) {
    if (n >= 3 && lua_istable(L, 3)) ScriptManager::GetVector3(L, 3, position);
    if (n >= 4 && lua_istable(L, 4)) {
      Vector3 degrees;
      ScriptManager::GetVector3(L, 4, degrees);
      const float toRadians = 0.017453292f;
      rotation.SetEuler(degrees.x * toRadians, degrees.y * toRadians, degrees.z * toRadians);
    }
    if (n >= 5) scene = ScriptManager::GetScene(L, 5);
    if (n >= 6) hidden = lua_toboolean(L, 6) != 0;
    if (n >= 7) transient = lua_toboolean(L, 7) != 0;
  }
  lua_settop(L, 0);
  if (!scene) scene = Scene::GetFirstVisibleScene();
  Ptr<Agent> agent;
  if (scene && props.GetObject()) agent = scene->CreateAgent(name, props, position, rotation, transient);
  if (!agent) {
    ScriptError("Unable to create agent \"" + name + "\"\n");
    return ScriptPushAgent(L, nullptr);
  }
  if (hidden) {
    agent->SetHidden(true);
    scene->CaptureAgentState(agent.Get(), Scene::kAgentStateVisibility);
  }
  return ScriptPushAgent(L, agent.Get());
}

// The agent's name followed by the first number from 1 that no live agent
// bears with it.
String MakeDuplicateAgentName(const Agent& agent) {
  for (int number = 1;; ++number) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%d", number);
    String name = agent.GetName() + suffix;
    if (!Agent::FindAgent(Symbol(name))) return name;
  }
}

bool IsSceneProperties(const Handle<PropertySet>& set) {
  const PropertySet* props = set.GetObject();
  return props && (props->mPropertyFlags.mFlags & kPropSceneProperties);
}

// Copies the agent (and, deep, every agent attached below its node) into
// its scene; the copy's name, or the empty text when a copy could not be
// made (copies already made stay).
String DuplicateAgentHierarchy(Agent& agent, const String* givenName, bool deep) {
  Scene* scene = agent.GetScene();
  if (!scene) return String();
  const String name = givenName ? *givenName : MakeDuplicateAgentName(agent);

  Set<Handle<PropertySet>> classes = agent.GetClassProperties();
  Handle<PropertySet> chosen;
  if (agent.mbReferenced) {
    if (!classes.empty())
      if (PropertySet* first = classes.begin()->GetObject()) {
        Set<Handle<PropertySet>> parents;
        first->GetParents(parents, false);
        classes.insert(parents.begin(), parents.end());
      }
    for (const Handle<PropertySet>& set : classes)
      if (!IsSceneProperties(set)) {
        chosen = set;
        break;
      }
  } else if (!classes.empty()) {
    chosen = *classes.begin();
  }
  if (!chosen.GetObject()) return String();

  Node* node = agent.GetNode();
  const Vector3 position = node ? node->GetGlobalPosition() : Vector3();
  const Quaternion rotation = node ? node->GetGlobalQuaternion() : Quaternion::Identity;
  Ptr<Agent> copy = scene->CreateAgent(name, chosen, position, rotation, false);
  if (!copy) return String();

  PropertySet* source = agent.GetFirstRuntimePropsParent().GetObject();
  Handle<PropertySet> copySceneHandle = copy->GetFirstRuntimePropsParent();
  if (PropertySet* target = copySceneHandle.GetObject()) {
    if (source) target->ImportKeyValues(source, false, false, HandleBase());
    for (const Handle<PropertySet>& set : classes) {
      if (set == chosen || IsSceneProperties(set) || !set.GetObject()) continue;
      if (set == copySceneHandle || target->HasParent(set, true)) continue;
      target->AddParent(set, true);
    }
  }
  if (node && node->GetParent() && copy->GetNode()) copy->GetNode()->AttachTo(node->GetParent(), true);

  if (deep && node) {
    std::vector<Node*> children;
    for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) children.push_back(child);
    for (Node* child : children) {
      Agent* attached = child->GetAgent();
      if (!attached || attached == &agent) continue;
      const Symbol parentName = child->GetParent() ? child->GetParent()->mName : Symbol();
      const String copyName = DuplicateAgentHierarchy(*attached, nullptr, true);
      if (copyName.empty()) return String();
      Agent* childCopy = Agent::FindAgent(Symbol(copyName));
      if (!childCopy || !childCopy->GetNode() || !copy->GetNode()) continue;
      // The copy hangs from the new agent's node of the same name as the
      // node the original hung from, else from the new agent itself.
      Node* under = copy->FindNode(parentName);
      childCopy->GetNode()->AttachTo(under ? under : copy->GetNode(), true);
    }
  }
  return name;
}

// Deep with three or more arguments, whatever the third is.
int AgentDuplicate(lua_State* L) {
  const int n = lua_gettop(L);
  const String name = ScriptTextArg(L, 1);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  const bool deep = n >= 3;
  Agent* copy = nullptr;
  if (agent && agent->GetScene()) {
    if (deep) {
      const String made = DuplicateAgentHierarchy(*agent, &name, true);
      if (!made.empty()) copy = Agent::FindAgent(Symbol(made));
    } else {
      Set<Handle<PropertySet>> classes = agent->GetClassProperties();
      Handle<PropertySet> props = classes.empty() ? Handle<PropertySet>() : *classes.begin();
      Node* node = agent->GetNode();
      if (props.GetObject() && node) {
        const Transform world = node->GetGlobalTransform();
        copy = agent->GetScene()->CreateAgent(name, props, world.mTrans, world.mRot, true).Get();
      }
    }
  }
  if (!copy) ScriptError("Unable to create agent \"" + name + "\"\n");
  return ScriptPushAgent(L, copy);
}

// ---------------------------------------------------------------- life

int AgentDestroy(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  if (agent && agent->GetScene()) agent->GetScene()->QueueAgentDeletion(agent.Get());
  return lua_gettop(L);
}

int AgentAddOnDestroyCallback(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  if (!lua_isfunction(L, 2)) ScriptError("Invalid Function\n");
  if (agent) {
    auto* callback = new LUAFunction();
    callback->SetFromStack(L, 2);
    agent->mOnDestroyCallbacks.PushBack(callback);
  }
  lua_settop(L, 0);
  return lua_gettop(L);
}

int AgentGetName(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  const String name = agent ? agent->GetName() : String();
  lua_pushlstring(L, name.c_str(), name.size());
  return lua_gettop(L);
}

int AgentSetName(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = ScriptTextArg(L, 2);
  lua_settop(L, 0);
  if (!agent) ScriptError("AgentSetName() -- agent is invalid or nil.");
  else if (Scene* scene = agent->GetScene()) scene->RenameAgent(agent.Get(), name);
  else agent->SetName(name);
  return lua_gettop(L);
}

int AgentGetScene(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Scene* scene = agent ? agent->GetScene() : nullptr;
  if (scene && !scene->GetHandle().IsEmpty()) ScriptManager::PushHandle(L, scene->GetHandle());
  else lua_pushnil(L);
  return lua_gettop(L);
}

int AgentGetCamera(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Scene* scene = agent ? agent->GetScene() : nullptr;
  Camera* camera = scene ? scene->GetViewCamera() : nullptr;
  return ScriptPushAgent(L, camera ? camera->GetAgent() : nullptr);
}

int AgentIsReferenced(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushFlagOrNil(L, agent, agent && agent->mbReferenced);
}

int AgentIsHidden(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushFlagOrNil(L, agent, agent && agent->IsHidden());
}

int AgentHide(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const bool hidden = lua_toboolean(L, 2) != 0;
  const bool withAttachments = n >= 3 && lua_toboolean(L, 3);
  lua_settop(L, 0);
  if (!agent) return lua_gettop(L);
  agent->SetHidden(hidden);
  if (withAttachments) agent->SetChildrenHidden(hidden, agent->GetNode());
  return lua_gettop(L);
}

// Everything without a second argument; 1 or less the placement, 2 or
// more the visibility.
int AgentRestore(lua_State* L) {
  const int n = lua_gettop(L);
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  uint32_t parts = 0x0FFFFFFF;
  if (n >= 2) {
    const int number = ScriptManager::TruncateNumber(float(lua_tonumber(L, 2)));
    parts = number <= 1 ? Scene::kAgentStatePlacement : Scene::kAgentStateVisibility;
  }
  lua_settop(L, 0);
  if (agent && agent->GetScene()) agent->GetScene()->RestoreAgentState(agent.Get(), parts);
  return lua_gettop(L);
}

int AgentInsert(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> other = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  if (agent && other && other->GetScene()) other->GetScene()->MoveAgentInfoBefore(agent->GetName(), other->GetName());
  return lua_gettop(L);
}

// ---------------------------------------------------------------- hierarchy

bool KeepWorldArg(lua_State* L, int index) { return lua_gettop(L) < index || lua_toboolean(L, index) != 0; }

int AgentAttach(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> parent = ScriptGetAgentArg(L, 2);
  const bool keepWorld = KeepWorldArg(L, 3);
  lua_settop(L, 0);
  if (agent && parent && agent->GetNode() && parent->GetNode())
    agent->GetNode()->AttachTo(parent->GetNode(), keepWorld);
  return lua_gettop(L);
}

int AgentAttachToNode(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> parent = ScriptGetAgentArg(L, 2);
  const Symbol nodeName = ScriptManager::GetSymbol(L, 3);
  const bool keepWorld = KeepWorldArg(L, 4);
  lua_settop(L, 0);
  if (!agent || !parent || !agent->GetNode()) return lua_gettop(L);
  if (Node* under = parent->FindNode(nodeName)) agent->GetNode()->AttachTo(under, keepWorld);
  return lua_gettop(L);
}

int AgentDetach(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const bool keepWorld = KeepWorldArg(L, 2);
  lua_settop(L, 0);
  if (agent && agent->GetNode()) agent->GetNode()->Detach(keepWorld);
  return lua_gettop(L);
}

int AgentGetParent(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return ScriptPushAgent(L, ParentAgent(agent.Get()));
}

int AgentGetParentNode(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  if (node && node->GetParent()) LuaPushSymbol(L, node->GetParent()->mName);
  else lua_pushnil(L);
  return lua_gettop(L);
}

int AgentIsAncestor(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  Ptr<Agent> other = ScriptGetAgentArg(L, 2);
  lua_settop(L, 0);
  if (!agent || !other) {
    lua_pushnil(L);
    return lua_gettop(L);
  }
  Agent* ancestor = ParentAgent(agent.Get());
  // A hierarchy holds each agent once, so the walk ends; the bound only
  // guards against a node loop.
  for (int steps = 0; ancestor && ancestor != other.Get() && steps < 1 << 20; ++steps) ancestor = ParentAgent(ancestor);
  lua_pushboolean(L, ancestor == other.Get());
  return lua_gettop(L);
}

int AgentHasChild(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  return PushFlagOrNil(L, agent, agent && agent->GetNode() && agent->GetNode()->GetFirstChild());
}

int AgentGetChild(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  Node* child = node ? node->GetFirstChild() : nullptr;
  return ScriptPushAgent(L, child ? child->GetAgent() : nullptr);
}

// Child nodes without an agent after the first are left out.
int AgentGetChildren(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* node = agent ? agent->GetNode() : nullptr;
  Node* first = node ? node->GetFirstChild() : nullptr;
  if (!first || !first->GetAgent()) return ScriptPushAgent(L, nullptr);
  std::vector<Agent*> agents;
  for (Node* child = first; child; child = child->GetNextSibling())
    if (child->GetAgent()) agents.push_back(child->GetAgent());
  return ScriptPushAgentTable(L, agents);
}

// Breadth first from the agent's node: its own nodes are descended into,
// another agent's node adds that agent and is not.
int AgentGetAttachments(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  lua_settop(L, 0);
  Node* start = agent ? agent->GetNode() : nullptr;
  if (!start) return ScriptPushAgent(L, nullptr);
  std::vector<Agent*> found;
  std::deque<Node*> walk{start};
  while (!walk.empty()) {
    Node* node = walk.front();
    walk.pop_front();
    Agent* owner = node->GetAgent();
    if (owner == agent.Get()) {
      for (Node* child = node->GetFirstChild(); child; child = child->GetNextSibling()) walk.push_back(child);
    } else if (owner) {
      found.push_back(owner);
    }
  }
  return ScriptPushAgentTable(L, found);
}

// Whether the agent's skeleton has a joint of that name (the skeleton work
// answers through the joint look-up slot; without it no agent has one).
int AgentHasNode(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const String name = ScriptTextArg(L, 2);
  lua_settop(L, 0);
  bool found = false;
  if (agent && !name.empty())
    if (const auto& findJoint = Scene::Hooks().mFindSkeletonJoint) found = findJoint(*agent, Symbol(name)) != nullptr;
  lua_pushboolean(L, found);
  return lua_gettop(L);
}

int AgentEnableMover(lua_State* L) {
  Ptr<Agent> agent = ScriptGetAgentArg(L, 1);
  const bool enabled = lua_toboolean(L, 2) != 0;
  lua_settop(L, 0);
  if (!agent) ScriptError("Unable to find agent\n");
  else if (const auto& enable = Scene::Hooks().mEnableMover) enable(*agent, enabled);
  return lua_gettop(L);
}

} // namespace

void RegisterAgentScriptFunctions() {
  static ScriptFunctionRegistration sFunctions[] = {
      {"AgentExists", AgentExists, "name: text -> boolean"},
      {"AgentFind", AgentFind, "name: text -> agent or nil"},
      {"AgentIsValid", AgentIsValid, "agent -> true or nil"},
      {"AgentCreate", AgentCreate,
       "name: text, property set [, position: Vector3] [, rotation: Vector3 degrees] [, scene] [, hidden: boolean] [, "
       "transient: boolean] -> agent or nil"},
      {"AgentDuplicate", AgentDuplicate, "name: text, agent [, deep: any (given means deep)] -> agent or nil"},
      {"AgentDestroy", AgentDestroy, "agent -> nothing"},
      {"AgentAddOnDestroyCallback", AgentAddOnDestroyCallback, "agent, callback: function -> nothing"},
      {"AgentGetName", AgentGetName, "agent -> text"},
      {"AgentSetName", AgentSetName, "agent, name: text -> nothing"},
      {"AgentGetScene", AgentGetScene, "agent -> scene handle or nil"},
      {"AgentGetCamera", AgentGetCamera, "agent -> agent or nil"},
      {"AgentIsReferenced", AgentIsReferenced, "agent -> boolean or nil"},
      {"AgentIsHidden", AgentIsHidden, "agent -> boolean or nil"},
      {"AgentHide", AgentHide, "agent, hidden: boolean [, with attachments: boolean] -> nothing"},
      {"AgentRestore", AgentRestore, "agent [, what: 1 placement, 2 visibility (none: both)] -> nothing"},
      {"AgentInsert", AgentInsert, "agent, other: agent -> nothing"},
      {"AgentAttach", AgentAttach, "agent, parent: agent [, keep world: boolean = true] -> nothing"},
      {"AgentAttachToNode", AgentAttachToNode,
       "agent, parent: agent, node: symbol [, keep world: boolean = true] -> nothing"},
      {"AgentDetach", AgentDetach, "agent [, keep world: boolean = true] -> nothing"},
      {"AgentGetParent", AgentGetParent, "agent -> agent or nil"},
      {"AgentGetParentNode", AgentGetParentNode, "agent -> symbol or nil"},
      {"AgentIsAncestor", AgentIsAncestor, "agent, other: agent -> boolean or nil"},
      {"AgentHasChild", AgentHasChild, "agent -> boolean or nil"},
      {"AgentGetChild", AgentGetChild, "agent -> agent or nil"},
      {"AgentGetChildren", AgentGetChildren, "agent -> table of agents, or nil"},
      {"AgentGetAttachments", AgentGetAttachments, "agent -> table of agents, or nil"},
      {"AgentHasNode", AgentHasNode, "agent, node name: text -> boolean"},
      {"AgentEnableMover", AgentEnableMover, "agent, enabled: boolean -> nothing"},
  };
  RegisterScriptFunctions(ScriptBindingArea::eAgent, sFunctions);
  RegisterAgentTransformScriptFunctions();
  RegisterAgentScreenScriptFunctions();
  RegisterAgentPropertyScriptFunctions();
}
