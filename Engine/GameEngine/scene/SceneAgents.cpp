// Agents in a scene: agent infos, their agents and property-set chains,
// referenced scenes, start state, renaming and release.
#include "core/ConsolePrint.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/agent/Node.h"

namespace {

// The fallback stands when the set is null; otherwise GetKeyValue may overwrite it with the stored
// value.
bool ReadBool(PropertySet* set, Symbol key, bool fallback) {
  bool value = fallback;
  if (set) set->GetKeyValue<bool>(key, value, 1);
  return value;
}

} // namespace

// ---------------------------------------------------------- agent infos

void Scene::AgentInfo::SetDefaultSceneKeys() {
  // Writes all seven start keys on the info's own scene set: a default-constructed position,
  // identity rotation, visible, not transient, not attached, and an empty attach agent and node
  // name. AddAgentInfo calls this on a new info and then overwrites position, rotation and the
  // transient flag.
  PropertySet& props = mAgentSceneProps;
  const Vector3 position;
  const Quaternion rotation = Quaternion::Identity;
  const bool yes = true, no = false;
  const String noAgent;
  const Symbol noNode;
  props.SetKeyValue<Vector3>(kSceneStartPositionKey, &position, true);
  props.SetKeyValue<Quaternion>(kSceneStartQuaternionKey, &rotation, true);
  props.SetKeyValue<bool>(kSceneStartVisibilityKey, &yes, true);
  props.SetKeyValue<bool>(kSceneTransientKey, &no, true);
  props.SetKeyValue<bool>(kSceneAttachedKey, &no, true);
  props.SetKeyValue<String>(kSceneAttachAgentKey, &noAgent, true);
  props.SetKeyValue<Symbol>(kSceneAttachNodeKey, &noNode, true);
}

// Reads through the scene set's parents too. False only when no set in the chain holds the key.
bool Scene::AgentInfo::IsTransient() { return ReadBool(&mAgentSceneProps, kSceneTransientKey, false); }

Scene* Scene::AgentInfo::GetOriginScene() const { return mhOriginScene.GetObject(); }

void Scene::AgentInfo::AttachOriginProps() { AttachOriginProps(nullptr); }

// Walks the chain of origin scenes. At each level the origin scene's info of the same name gives
// its scene set as a parent of this one, and then that info does the same with the path extended.
// For example, if A's info has origin B, and B's info of that name has origin C, then A's set
// gains B's set and B's set gains C's set. The walk stops at a null origin, a scene already on the
// path (a reference loop), or an origin with no info of this name.
void Scene::AgentInfo::AttachOriginProps(const ReferencePath* path) {
  Scene* origin = GetOriginScene();
  if (!origin || ReferencePath::Contains(path, origin)) return;
  AgentInfo* found = origin->FindAgentInfo(mNameSymbol);
  if (!found) return;
  mAgentSceneProps.AddParent(Handle<PropertySet>(found->mAgentSceneProps.GetHandleToSelf()), false);
  const ReferencePath here{origin, path};
  found->AttachOriginProps(&here);
}

void Scene::AgentInfo::DetachOriginProps() { DetachOriginProps(nullptr); }

// Recurses down the origin chain first, so the deeper links are undone before this set loses its
// own origin parent.
void Scene::AgentInfo::DetachOriginProps(const ReferencePath* path) {
  const PropertySet* originProps = nullptr;
  Scene* origin = GetOriginScene();
  if (origin && !ReferencePath::Contains(path, origin)) {
    if (AgentInfo* found = origin->FindAgentInfo(mNameSymbol)) {
      const ReferencePath here{origin, path};
      found->DetachOriginProps(&here);
      originProps = &found->mAgentSceneProps;
    }
  }
  // The origin info's set goes even when its own scene never created an
  // agent (which is what marks a scene property set), so a written scene
  // never names another scene's sets.
  DCArray<Handle<PropertySet>> origins;
  // Matches are collected before any removal, so the parent list is not changed while it is being
  // iterated.
  for (const Handle<PropertySet>& parent : mAgentSceneProps.mParentList) {
    const PropertySet* set = parent.GetObject();
    if (set && (set == originProps || (set->mPropertyFlags.mFlags & kPropSceneProperties))) origins.Append(parent);
  }
  for (int32_t i = 0; i < origins.mSize; ++i) mAgentSceneProps.RemoveParent(origins[i], 0);
}

// For an agent Door in scene Hall this gives "Door:Hall" in quotes followed by Scene Properties.
// RenameAgent uses it to retitle the set.
String Scene::GetAgentScenePropsName(const AgentInfo* info) const {
  return "\"" + info->mAgentName + ":" + mName + "\" Scene Properties";
}

// Same pattern as the scene-properties name, with Runtime Properties. It is the lookup key for
// PropertySet::FindOrCreate and the cache.
String Scene::GetAgentRuntimePropsName(const AgentInfo* info) const {
  return "\"" + info->mAgentName + ":" + mName + "\" Runtime Properties";
}

// ------------------------------------------------------- making agents

void Scene::CreateAgentFromInfo(AgentInfo* info) {
  // Agent::Create makes the agent. The scene-properties flag set just after is what
  // DetachOriginProps uses to recognise scene sets among parents.
  info->mbCreated = false;
  info->mpAgent = Agent::Create(info->mAgentName, this);
  Agent* agent = info->mpAgent.Get();
  info->mAgentSceneProps.mPropertyFlags.mFlags |= kPropSceneProperties;

  // The agent's own properties take the agent's transient set as a parent, and that set is given a
  // readable name built like the scene and runtime names.
  Handle<PropertySet> agentProps = Agent::SetupAgent(info->mAgentName);
  Handle<PropertySet> transient = agent->GetTransientPropsHandle();
  if (PropertySet* set = agentProps.GetObject()) set->AddParent(transient, false);
  if (HandleObjectInfo* record = transient.GetHandleObjectInfo())
    record->SetObjectName("\"" + info->mAgentName + ":" + mName + "\" transient Properties");

  // A runtime set that already exists is reused, for example after a restart of the agent.
  // Otherwise it is found or created by name.
  if (!info->mhRuntimeProps.GetObject())
    info->mhRuntimeProps = PropertySet::FindOrCreate(GetAgentRuntimePropsName(info));
  PropertySet* runtime = info->mhRuntimeProps.GetObject();
  if (runtime) {
    // Parents are rebuilt from scratch, giving the lookup chain: agent transient set, then runtime
    // set, then the info's scene set, then the origin scenes' sets. Without the clear, a reused
    // runtime set would keep stale parents.
    runtime->ClearParents();
    agent->mAgentTransientProps.AddParent(info->mhRuntimeProps, false);
    runtime->AddParent(Handle<PropertySet>(info->mAgentSceneProps.GetHandleToSelf()), false);
  }
  // For a referenced agent the origin chain is attached before the start keys are read below, so
  // values inherited from the origin scene reach the node.
  if (info->GetOriginScene()) {
    info->AttachOriginProps();
    agent->mbReferenced = true;
  }
  // Runtime state is marked unsaved when the whole scene is excluded from saving or when the info
  // is transient.
  if (runtime && ((mSaveFlags & kSaveFlagExcluded) || info->IsTransient()))
    runtime->mPropertyFlags.mFlags |= kPropUnsavedRuntime;
  agent->SetPropertySets(agentProps, info->mhRuntimeProps);

  // Start placement is read through the runtime set, so its parents and any run-time overrides
  // count. With no runtime set, the default position and identity rotation are used.
  Vector3 position;
  Quaternion rotation = Quaternion::Identity;
  if (runtime) {
    runtime->GetKeyValue<Vector3>(kSceneStartPositionKey, position, 1);
    runtime->GetKeyValue<Quaternion>(kSceneStartQuaternionKey, rotation, 1);
  }
  agent->GetNode()->SetLocalPosition(position);
  agent->GetNode()->SetLocalQuaternion(rotation);
}

// Cases: an existing info with a live agent is returned untouched. An existing info with no agent
// is also returned untouched when transient is false. Only a transient request on an agent-less
// existing info rewrites its keys and parents. A missing info is created with defaults and entered
// in both the list and the name index, which FindAgentInfo relies on.
Scene::AgentInfo* Scene::AddAgentInfo(const String& name, const Handle<PropertySet>& propertyTemplate,
                                      const Vector3& position, const Quaternion& rotation, bool transient) {
  AgentInfo* info = FindAgentInfo(Symbol(name));
  // An info whose agent lives keeps its keys and parents: rewriting them
  // would drop the live agent's module templates and mark its info for
  // removal at the next shutdown.
  if (info && (!transient || info->mpAgent)) return info;
  if (!info) {
    info = new AgentInfo();
    info->SetDefaultSceneKeys();
    info->mAgentName = name;
    info->mNameSymbol = Symbol(name);
    mAgentList.PushBack(info);
    mAgentIndex.insert(*info);
  }
  PropertySet& props = info->mAgentSceneProps;
  props.SetKeyValue<Vector3>(kSceneStartPositionKey, &position, true);
  props.SetKeyValue<Quaternion>(kSceneStartQuaternionKey, &rotation, true);
  props.SetKeyValue<bool>(kSceneTransientKey, &transient, true);
  SetAgentInfoParents(info, propertyTemplate);
  return info;
}

// Clears every parent first, including origin parents. A null template leaves the set with none. A
// template flagged as a parent list stands in for its own parents, which are copied one by one;
// any other template becomes the single parent.
void Scene::SetAgentInfoParents(AgentInfo* info, const Handle<PropertySet>& propertyTemplate) {
  PropertySet& props = info->mAgentSceneProps;
  props.ClearParents();
  PropertySet* source = propertyTemplate.GetObject();
  if (!source) return;
  if (source->mPropertyFlags.mFlags & kPropParentList) {
    Set<Handle<PropertySet>> parents;
    source->GetParents(parents, false);
    for (const Handle<PropertySet>& parent : parents) props.AddParent(parent, false);
  } else {
    props.AddParent(propertyTemplate, false);
  }
}

// The cache update runs before any info work. When an agent of that name already lives, only a
// console line results and the existing agent is returned. Creation still happens in an inactive
// scene, with a warning. Pending agent setup is processed in both branches.
Ptr<Agent> Scene::CreateAgent(const String& name, const Handle<PropertySet>& propertyTemplate, const Vector3& position,
                              const Quaternion& rotation, bool transient) {
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UpdateWhileLoading();
  AgentInfo* info = AddAgentInfo(name, propertyTemplate, position, rotation, transient);
  if (info->mpAgent) {
    ConsolePrint("An agent named \"" + name + "\" already exists!\n");
  } else {
    CreateAgentFromInfo(info);
    if (!mbActive)
      ConsolePrint(
          "WARNING! Agent '" + name + "' was created in Scene '" + mName +
          "', but the scene has not been initialized.  Please try not to create agents in uninitialized scenes\n");
  }
  Agent::ProcessPendingSetup();
  return info->mpAgent;
}

// ------------------------------------------------------ referenced scenes

void Scene::CreateReferencedAgents() {
  // Runs over every reference, not only a new one, skipping null entries and this scene itself.
  // For each info of a referenced scene, the origin links inside that scene's own reference tree
  // are set first. Then the matching local info is found, or created with the referenced scene as
  // its origin.
  const Handle<Scene> self = GetHandle();
  for (int32_t i = 0; i < mReferencedScenes.mSize; ++i) {
    Scene* referenced = mReferencedScenes[i].GetObject();
    if (!referenced || referenced == this) continue;
    const Handle<Scene> referencedHandle(mReferencedScenes[i]);
    for (AgentInfo* ri = referenced->mAgentList.GetHead(); ri; ri = LinkedList<AgentInfo, 0>::Next(ri)) {
      LinkAgentOrigins(ri, self, this, nullptr, nullptr);
      AgentInfo* info = FindAgentInfo(ri->mNameSymbol);
      if (!info) {
        // A newly made info gets no default keys of its own. Its start keys resolve through the
        // origin chain attached by CreateAgentFromInfo.
        info = new AgentInfo();
        info->mAgentName = ri->mAgentName;
        info->mNameSymbol = ri->mNameSymbol;
        info->mhOriginScene = referencedHandle;
        mAgentList.PushBack(info);
        mAgentIndex.insert(*info);
      }
      // An info whose agent already lives is passed over with two console lines. This happens on
      // every later call for agents created earlier.
      if (info->mpAgent) {
        ConsolePrint("Scene::CreateReferencedAgents: An agent named \"" + ri->mAgentName + "\" already exists\n");
        ConsolePrint("Scene::CreateReferencedAgents: Can't create referenced agent.\n");
        continue;
      }
      // An existing local info without an origin adopts this referenced scene. One that already
      // has an origin keeps it.
      if (!info->GetOriginScene()) info->mhOriginScene = referencedHandle;
      CreateAgentFromInfo(info);
    }
  }
}

void Scene::LinkAgentOrigins(AgentInfo* referencedInfo, const Handle<Scene>& scene, AgentInfo* info) {
  LinkAgentOrigins(referencedInfo, scene, scene.GetObject(), info, nullptr);
}

// Visits the scene's references depth-first, using the path to skip scenes already on it. Each
// deeper call receives this scene's own info of the name, possibly null. On return, that info
// takes the deeper scene as its origin if the deeper scene has the name. When a scene references B
// and then C, and both hold "Door", its Door info ends with origin C, because the last reference
// wins.
void Scene::LinkAgentOrigins(AgentInfo* referencedInfo, const Handle<Scene>& handle, Scene* scene, AgentInfo* info,
                             const ReferencePath* path) {
  if (!scene) return;
  const ReferencePath here{scene, path};
  const Symbol name = referencedInfo->mNameSymbol;
  for (int32_t i = 0; i < scene->mReferencedScenes.mSize; ++i) {
    const Handle<Scene> next(scene->mReferencedScenes[i]);
    Scene* nextScene = next.GetObject();
    if (!nextScene || ReferencePath::Contains(&here, nextScene)) continue;
    LinkAgentOrigins(referencedInfo, next, nextScene, scene->FindAgentInfo(name), &here);
  }
  if (info && scene->FindAgentInfo(name)) info->mhOriginScene = handle;
}

bool Scene::ReachesScene(const Scene* scene) const { return ReachesScene(scene, nullptr); }

// True when the scene is a direct reference or is reached through references of references. The
// path stops the walk from looping on reference cycles.
bool Scene::ReachesScene(const Scene* scene, const ReferencePath* path) const {
  const ReferencePath here{this, path};
  for (int32_t i = 0; i < mReferencedScenes.mSize; ++i) {
    const Scene* next = mReferencedScenes[i].GetObject();
    if (next == scene) return true;
    if (next && !ReferencePath::Contains(&here, next) && next->ReachesScene(scene, &here)) return true;
  }
  return false;
}

// Refuses a null scene, a duplicate, this scene itself, and any scene whose references lead back
// here. That refusal keeps the reference graph free of cycles, which the origin walks rely on.
// Only the cycle case prints a line.
bool Scene::AddReferencedScene(const Handle<Scene>& scene) {
  Scene* referenced = scene.GetObject();
  if (!referenced) return false;
  for (int32_t i = 0; i < mReferencedScenes.mSize; ++i)
    if (mReferencedScenes[i] == scene) return false;
  if (referenced == this || referenced->ReachesScene(this)) {
    ConsolePrint("Unable to make scene \"" + mName + "\" reference scene \"" + referenced->mName +
                 "\": the references would lead back to it.\n");
    return false;
  }
  HandleLock<Scene> locked;
  locked.SetObject(scene.GetHandleObjectInfo());
  mReferencedScenes.Append(locked);
  // An active scene holds one extra lock on each referenced scene. An inactive scene only stores
  // the locked handle.
  if (mbActive) scene.GetHandleObjectInfo()->ModifyLockCount(1);
  CreateReferencedAgents();
  return true;
}

// ---------------------------------------------------- an agent's state

void Scene::ReleaseAgentProperties(AgentInfo* info) {
  // A transient info loses its runtime keys, and every info loses its runtime parents. The set
  // itself is emptied and its handle dropped only when nothing else locks it and the info is
  // transient or the scene is excluded from saving.
  PropertySet* runtime = info->mhRuntimeProps.GetObject();
  if (!runtime) return;
  const bool transient = info->IsTransient();
  if (transient) runtime->ClearKeys(false);
  runtime->ClearParents();
  if (HandleObjectInfo* record = info->mhRuntimeProps.GetHandleObjectInfo(); record && record->mLockCount > 0) return;
  if (!(mSaveFlags & kSaveFlagExcluded) && !transient) return;
  runtime->Clear();
  // The handle is copied before it is cleared, so the release hook still receives the set it must
  // release.
  const Handle<PropertySet> released = info->mhRuntimeProps;
  info->mhRuntimeProps.Clear();
  if (const auto& release = Hooks().mReleaseRuntimeProps) release(released);
}

// Copies the live agent into the info's scene set, so it becomes the start state. Each key is made
// local before it is written.
void Scene::CaptureAgentState(Agent* agent, uint32_t flags) {
  AgentInfo* info = FindAgentInfoOf(agent);
  if (!info) return;
  PropertySet& props = info->mAgentSceneProps;
  if (flags & kAgentStatePlacement) {
    for (Symbol key : {kSceneStartPositionKey, kSceneStartQuaternionKey, kSceneAttachedKey, kSceneAttachAgentKey,
                       kSceneAttachNodeKey})
      props.MakeKeyLocal(key);
    Node* node = agent->GetNode();
    props.SetKeyValue<Vector3>(kSceneStartPositionKey, &node->mLocalPos, true);
    props.SetKeyValue<Quaternion>(kSceneStartQuaternionKey, &node->mLocalQuat, true);
    const Node* parent = node->GetParent();
    const bool attached = parent != nullptr;
    props.SetKeyValue<bool>(kSceneAttachedKey, &attached, true);
    // When detached, only the attached flag turns false. The old attach agent and node names stay,
    // but RestoreAgentState ignores them. A parent node with no agent gives an empty agent name.
    if (parent) {
      const String parentAgent = parent->GetAgent() ? parent->GetAgent()->GetName() : String();
      props.SetKeyValue<String>(kSceneAttachAgentKey, &parentAgent, true);
      props.SetKeyValue<Symbol>(kSceneAttachNodeKey, &parent->mName, true);
    }
  }
  if (flags & kAgentStateVisibility) {
    props.MakeKeyLocal(kSceneStartVisibilityKey);
    const bool visible = !agent->IsHidden();
    props.SetKeyValue<bool>(kSceneStartVisibilityKey, &visible, true);
  }
}

// Placement and visibility are set from the start keys. A missing key gives the default position,
// identity rotation, not attached, or visible.
void Scene::RestoreAgentState(Agent* agent, uint32_t flags) {
  AgentInfo* info = FindAgentInfoOf(agent);
  if (!info) return;
  // Through the runtime set, so run-time changes of the keys count.
  PropertySet* keys = info->mhRuntimeProps.GetObject();
  if (!keys) keys = &info->mAgentSceneProps;
  if (flags & kAgentStatePlacement) {
    Node* node = agent->GetNode();
    Vector3 position;
    Quaternion rotation = Quaternion::Identity;
    keys->GetKeyValue<Vector3>(kSceneStartPositionKey, position, 1);
    keys->GetKeyValue<Quaternion>(kSceneStartQuaternionKey, rotation, 1);
    node->SetLocalPosition(position);
    node->SetLocalQuaternion(rotation);
    if (ReadBool(keys, kSceneAttachedKey, false)) {
      String parentName;
      Symbol parentNode;
      keys->GetKeyValue<String>(kSceneAttachAgentKey, parentName, 1);
      keys->GetKeyValue<Symbol>(kSceneAttachNodeKey, parentNode, 1);
      // The parent agent is found by name across all agents. If that agent or its node is missing,
      // the node is neither attached nor detached.
      if (Agent* parent = Agent::FindAgent(Symbol(parentName)))
        if (Node* target = parent->FindNode(parentNode)) node->AttachTo(target, false);
    } else {
      node->Detach(false);
    }
  }
  if (flags & kAgentStateVisibility) agent->SetVisible(ReadBool(keys, kSceneStartVisibilityKey, true));
}

// Infos with no live agent are skipped.
void Scene::RestoreAllAgents(uint32_t flags) {
  for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info))
    if (info->mpAgent) RestoreAgentState(info->mpAgent.Get(), flags);
}

// The runtime set's name is read before the rename, because the cache entry must be moved from the
// old name. With no runtime name the cache is left alone.
void Scene::RenameAgent(Agent* agent, const String& name) {
  AgentInfo* info = FindAgentInfoOf(agent);
  const String oldRuntimeName = info ? info->mhRuntimeProps.GetObjectName() : String();
  agent->SetName(name);
  if (info) {
    HandleBase sceneProps = info->mAgentSceneProps.GetHandleToSelf();
    if (HandleObjectInfo* record = sceneProps.GetHandleObjectInfo())
      record->SetObjectName(GetAgentScenePropsName(info));
    if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance(); cache && !oldRuntimeName.empty())
      cache->RenameCachedObject(oldRuntimeName, GetAgentRuntimePropsName(info));
  }
  const Symbol nodeName = agent->GetNode()->mName;
  // Only direct children of the agent's root node are visited. Each child belonging to another
  // agent has its attach keys rewritten to the new name and this root node's name, so a later
  // restore still finds its parent.
  for (Node* child = agent->GetNode()->GetFirstChild(); child; child = child->GetNextSibling()) {
    Agent* attached = child->GetAgent();
    if (!attached || attached == agent) continue;
    AgentInfo* attachedInfo = FindAgentInfoOf(attached);
    if (!attachedInfo) continue;
    attachedInfo->mAgentSceneProps.SetKeyValue<String>(kSceneAttachAgentKey, &name, true);
    attachedInfo->mAgentSceneProps.SetKeyValue<Symbol>(kSceneAttachNodeKey, &nodeName, true);
  }
}
