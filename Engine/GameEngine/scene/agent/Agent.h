#pragma once
// The agent and its transform node (scene/agent/Node.h) live here, below
// the script host, because the host names agents (their script tables
// carry "mProps"; their script lock counts) while the scene work, which
// links the host for its script functions, builds them. This target
// (scene_agent) defines what needs nothing above the property sets: the
// agent's life, registries and property-set chain (scene/agent/Agent.cpp).
// The operations that reach the scene, the scene hooks or the script host
// are defined by the scene target (scene/AgentOperations.cpp).
#include "core/FunctionBase.h"
#include "core/IntrusiveSet.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/Set.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "core/WeakPtr.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaOperation.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <cstdint>

class Node;
class Scene;

// The agent keys: visibility, and the "Scene: " keys of an agent's scene
// entry that describe its start state (scene/Scene.h gives their
// defaults).
inline constexpr Symbol kRuntimeVisibleKey = MakeSymbol("Runtime: Visible");
inline constexpr Symbol kSceneStartPositionKey = MakeSymbol("Scene: Start Position");
// The key's name is spelt so in game data.
inline constexpr Symbol kSceneStartQuaternionKey = MakeSymbol("Scene: Start Quaterion");
inline constexpr Symbol kSceneStartVisibilityKey = MakeSymbol("Scene: Start Visibility");
inline constexpr Symbol kSceneTransientKey = MakeSymbol("Scene: Transient");
inline constexpr Symbol kSceneAttachedKey = MakeSymbol("Scene: Attached");
inline constexpr Symbol kSceneAttachAgentKey = MakeSymbol("Scene: Attach Agent");
inline constexpr Symbol kSceneAttachNodeKey = MakeSymbol("Scene: Attach Node");

// Property-set flag bits (PropertySet::mPropertyFlags) the scene work sets
// and tests.
inline constexpr int32_t kPropSceneProperties = 0x1;     // an agent info's scene property set
inline constexpr int32_t kPropParentList = 0x2;          // a template that hands over its parents
inline constexpr int32_t kPropNewAgentProperties = 0x80; // a fresh agent property set
// The runtime set of a transient agent, or of an agent of a scene excluded
// from save games.
inline constexpr int32_t kPropUnsavedRuntime = 0x200;
inline constexpr int32_t kPropAgentProperties = 0x28280;   // every agent property set once set up
inline constexpr int32_t kPropAgentTransientSet = 0x80000; // an agent's embedded transient set

struct TagAgentNameSet {
  static constexpr char kMetaTypeName[] = "struct TagAgentNameSet";
};

// One named object of an open scene: a character, a prop, a camera, a
// light, the scene itself. An agent owns a transform node (Node),
// refers to its scene, and is described by a chain of property sets, each
// the parent of the one before:
//   agent property set (its redirect names the runtime set, so writes
//     through it land there)
//   -> the embedded transient set
//   -> the runtime set of the agent's scene entry
//   -> that entry's scene properties (Scene::AgentInfo)
//   -> class property sets and module templates.
// Every live agent is on three registries: the agent list (newest at the
// head, so walking from the tail gives creation order), the pending set-up
// list (in creation order) and the name set, ordered by the name Symbol as
// an unsigned 64-bit number, where a name already taken leaves the newcomer
// out (FindAgent keeps answering the first). Agents keep no reference
// count: a Ptr<Agent> is a plain pointer, and an agent lives from Create to
// Delete; weak pointers read null afterwards. Agents come from the "Agent"
// pool. Main thread only; the registries take no lock.
class Agent : public WeakPointerID,
              public ListNode<Agent, 0>, // the agent list
              public ListNode<Agent, 1>, // the pending set-up list
              public IntrusiveSetHook<TagAgentNameSet> {
public:
  static constexpr char kMetaTypeName[] = "class Agent";
  // Members mName, mNameSymbol, mpNode, mpScene, mhAgentProps,
  // mAgentTransientProps, mhRuntimeProps, mbHidden, mbReferenced,
  // mScriptLockCount; operations 18 and 19 (script locks) and 24 (object
  // name); no construction functions: agents are made only by Create.
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[10]{};
    static constinit MetaOperationDescription sOps[3]{};
    static constexpr MetaClassFunctionTable kNoFunctions{};
    d.mpFunctions = &kNoFunctions;
    SetMetaMembers(
        d, sMembers,
        {META_MEMBER(Agent, mName), META_MEMBER(Agent, mNameSymbol),
         MetaMemberRow{"mpNode", int32_t(offsetof(Agent, mpNode)), GetMetaClassDescription<Ptr<PtrBase>>},
         MetaMemberRow{"mpScene", int32_t(offsetof(Agent, mpScene)), GetMetaClassDescription<Ptr<PtrBase>>},
         META_MEMBER(Agent, mhAgentProps), META_MEMBER(Agent, mAgentTransientProps), META_MEMBER(Agent, mhRuntimeProps),
         META_MEMBER(Agent, mbHidden), META_MEMBER(Agent, mbReferenced), META_MEMBER(Agent, mScriptLockCount)});
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_AttachScriptObject, MetaOperation_ScriptLock},
                           {eMetaOperation_DetachScriptObject, MetaOperation_ScriptUnlock},
                           {eMetaOperation_GetObjectName, MetaOperation_GetObjectName}});
  }

  Agent(const Agent&) = delete;
  Agent& operator=(const Agent&) = delete;
  // Leaves the registries and releases the node and the property sets
  // (Delete is the way agents go).
  ~Agent() override;

  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // ---- life
  // A new agent of scene with its node (named like the agent, the agent's
  // own); it joins the name set unless the name is taken.
  static Ptr<Agent> Create(const String& name, Scene* scene);
  // Runs the destroy callbacks (first added first, with the agent), lets
  // the triggers forget it, deletes its module objects, cuts its script
  // object, retires its agent property set and deletes it; agent is
  // cleared.
  static void Delete(Ptr<Agent>& agent);
  // The agent of that name, or null.
  static Agent* FindAgent(Symbol name);
  // The registries, for the walks of other subsystems; Create and SetName
  // keep the name set.
  using NameSet = IntrusiveSet<Symbol, Agent, TagAgentNameSet>;
  static NameSet& GetNameSet();
  static LinkedList<Agent, 0>& GetAgentList();
  static LinkedList<Agent, 1>& GetPendingSetupList();

  // The first stage of the set-up: the agent property set named
  // "\"<name>:<name>\" Agent Properties", found in the cache or made empty
  // (a property file of that name is not read), marked 0x28280, emptied
  // and made non-purgeable.
  static Handle<PropertySet> SetupAgent(const String& agentName);
  // The second stage (scene/AgentSetup.cpp): visibility bound to
  // "Runtime: Visible", the module dispatcher, then the scripts' set-up
  // callbacks.
  void SetupAgent();
  // Drops every object the agent's node holds (module objects included)
  // and runs the second stage again, as if the agent were new.
  void ResetupAgent();
  // The frame loop's step of pending agent set-ups, also run by scene
  // start and agent creation: every pending agent of an active scene is
  // set up, in creation order, then attached as its scene keys say. A
  // nested call returns at once.
  static void ProcessPendingSetup();

  // ---- name and visibility
  const String& GetName() const { return mName; }
  Symbol GetNameSymbol() const { return mNameSymbol; }
  // Renames the agent, its node and its scene entry, moving this agent and
  // this entry (and no other of the old name) in the name sets. A name
  // another live agent bears leaves this one out of the name set.
  void SetName(const String& name);
  // Stores "Runtime: Visible" through the agent property set's redirect,
  // hides the walk animator's "_shadow" agent with it and, for the scene's
  // own agent, the scene; nothing when the state does not change.
  void SetVisible(bool visible);
  void SetHidden(bool hidden) { SetVisible(!hidden); }
  bool IsHidden() const { return mbHidden; }
  // Shows or hides the other agents attached below startNode (the agent's
  // node when null) and, in turn, those attached below them.
  void SetChildrenHidden(bool hidden, Node* startNode = nullptr);
  // Gives "Runtime: Visible" to the runtime set from "Scene: Start
  // Visibility" (true when absent) unless the chain already holds it.
  void InitRuntimeVisibility();

  // ---- hierarchy
  // Before deletion: agents attached below go to the node's parent keeping
  // their world places (or become roots when there is none), the agent's
  // own sub-nodes become roots, then the node leaves its parent, keeping
  // its world place.
  void DetachFromHierarchy();
  Node* GetNode() const { return mpNode.Get(); }
  Scene* GetScene() const { return mpScene; }
  // A skeleton joint of that name (the scene hooks' joint look-up), else
  // Node::FindNode on the agent's node.
  Node* FindNode(Symbol name) const;
  Vector3 GetWorldPosition() const;
  Transform GetWorldTransform() const;

  // ---- property sets
  // Both handles replaced and locked; the agent property set's redirect
  // moves to the runtime set.
  void SetPropertySets(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps);
  Handle<PropertySet> GetAgentProps() const { return Handle<PropertySet>(mhAgentProps); }
  Handle<PropertySet> GetRuntimeProps() const { return Handle<PropertySet>(mhRuntimeProps); }
  Handle<PropertySet> GetTransientPropsHandle();
  // The runtime set's first parent in resource-name order: the scene
  // properties. The scene gives every agent it makes that parent.
  Handle<PropertySet> GetFirstRuntimePropsParent() const;
  // The scene properties' direct parents, without the loaded ones marked
  // PropertySet::kPropTransient.
  Set<Handle<PropertySet>> GetClassProperties() const;
  // Breadth first over the runtime set and its ancestors (parents in list
  // order, a set met once per path to it): the last set met that carries
  // kPropSceneProperties, or an empty handle. Ends on a loop of parents.
  Handle<PropertySet> FindMarkedRuntimeSet() const;
  // A key callback on set that calls method with the key's bool value;
  // the set owns it.
  void AddKeyCallback(PropertySet* set, Symbol key, void (Agent::*method)(bool));

  // The name set's key.
  const Symbol& GetIntrusiveSetKey() const { return mNameSymbol; }

  // A script object starts (18) or stops (19) referring to the agent.
  static int MetaOperation_ScriptLock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOpDone;
  }
  static int MetaOperation_ScriptUnlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    --static_cast<Agent*>(object)->mScriptLockCount;
    return eMetaOpDone;
  }
  // "Agent: " and the name.
  static int MetaOperation_GetObjectName(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    String& out = *static_cast<String*>(userData);
    out = "Agent: ";
    out += static_cast<Agent*>(object)->mName;
    return eMetaOpDone;
  }

  // The name Symbol leads the fields: the name-set search reads it beside
  // the hook.
  Symbol mNameSymbol;
  CallbackList mOnDestroyCallbacks; // run just before the agent is deleted
  String mName;
  Ptr<Node> mpNode;         // the agent's node; one reference
  Scene* mpScene = nullptr; // the agent's scene; uncounted
  HandleLock<PropertySet> mhAgentProps;
  PropertySet mAgentTransientProps;
  HandleLock<PropertySet> mhRuntimeProps;
  bool mbHidden = false;
  bool mbReferenced = false;    // the scene entry comes from a referenced scene
  int32_t mScriptLockCount = 0; // the script objects that refer to the agent

private:
  // Links the agent into the agent list and the pending set-up list.
  Agent();
};
