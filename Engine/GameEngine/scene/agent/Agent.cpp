// The agent's life, registries, property-set chain and node: what needs
// nothing above the property sets (the script host uses the class). The
// operations that reach the scene, the hooks and the script host are in
// scene/AgentOperations.cpp.
#include "scene/agent/Agent.h"

#include "core/IntrusiveSetHookColour.h"
#include "core/runtime/Callbacks.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/agent/Node.h"

#include <unordered_map>
#include <vector>

namespace {

// The registries; function-local so no other file's start-up order matters.
LinkedList<Agent, 0>& AgentList() {
  static LinkedList<Agent, 0> list;
  return list;
}
LinkedList<Agent, 1>& PendingList() {
  static LinkedList<Agent, 1> list;
  return list;
}

} // namespace

Pool& Agent::GetPool() { return DeclareClassPool<Agent>("Agent", 1024, 256); }

Agent::NameSet& Agent::GetNameSet() {
  static NameSet set;
  return set;
}
LinkedList<Agent, 0>& Agent::GetAgentList() { return AgentList(); }
LinkedList<Agent, 1>& Agent::GetPendingSetupList() { return PendingList(); }

Agent::Agent() {
  // Agents come from a pool whose fresh blocks were never written.
  DefineIntrusiveSetHookColour<TagAgentNameSet>(*this);
  AgentList().PushFront(this);
  PendingList().PushBack(this);
  mAgentTransientProps.mPropertyFlags.mFlags |= kPropAgentTransientSet;
}

Agent::~Agent() {
  if (Node* node = mpNode.Get()) {
    node->DeleteAllObjData();
    if (node->GetAgent() == this) node->SetAgent(nullptr);
  }
  AgentList().Remove(this);
  PendingList().Remove(this);
  mhRuntimeProps.Clear();
  mAgentTransientProps.Clear();
  mhAgentProps.Clear();
  mpScene = nullptr;
  mpNode.Clear();
  mName.clear();
  mOnDestroyCallbacks.Clear();
  IntrusiveSetHook<TagAgentNameSet>::unlink();
}

Ptr<Agent> Agent::Create(const String& name, Scene* scene) {
  Agent* agent = new Agent();
  agent->mName = name;
  agent->mNameSymbol = Symbol(name);
  agent->mpScene = scene;
  agent->mpNode = Node::Create();
  agent->mpNode->SetAgent(agent);
  agent->mpNode->mName = agent->mNameSymbol;
  GetNameSet().insert(*agent);
  return agent;
}

Agent* Agent::FindAgent(Symbol name) {
  // The set's own lower-bound descent, asking early for both children of
  // each node: which one the next step reads is known only after the
  // comparison, and agents lie far apart in memory.
  using Traits = NameSet::node_traits;
  using Values = NameSet::value_traits;
  NameSet& set = GetNameSet();
  const NameSet::key_compare less = set.key_comp();
  const Traits::node_ptr header = set.end().pointed_node();
  Traits::node_ptr bound = header;
  for (Traits::node_ptr node = Traits::get_parent(header); node;) {
    const Traits::node_ptr left = Traits::get_left(node), right = Traits::get_right(node);
    __builtin_prefetch(left);
    __builtin_prefetch(right);
    if (less(Values::to_value_ptr(node)->mNameSymbol, name)) {
      node = right;
    } else {
      bound = node;
      node = left;
    }
  }
  if (bound == header || less(name, Values::to_value_ptr(bound)->mNameSymbol)) return nullptr;
  return Values::to_value_ptr(bound);
}

Handle<PropertySet> Agent::SetupAgent(const String& agentName) {
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  if (!cache) return Handle<PropertySet>();
  const String name = "\"" + agentName + ":" + agentName + "\" Agent Properties";
  HandleObjectInfo* info = cache->FindCachedObject(name);
  if (!info->GetObject()) {
    auto* set = new PropertySet();
    set->mPropertyFlags.mFlags |= kPropNewAgentProperties;
    if (!info->IsLoadable()) {
      info = cache->AddCachedObject(name, set);
      info->mFlags |= HandleObjectInfo::kLoaded;
    } else {
      // A property file of that name exists; the agent's set starts empty
      // all the same, and the file is never read.
      info->mFlags = (info->mFlags & ~HandleObjectInfo::kLoadRequested) | HandleObjectInfo::kLoaded;
      info->SetHandleObjectPointer(set);
    }
  }
  Handle<PropertySet> handle(info);
  auto* set = static_cast<PropertySet*>(info->GetObject());
  set->mPropertyFlags.mFlags |= kPropAgentProperties;
  set->Clear();
  info->SetPurgeable(true);
  return handle;
}

// ----------------------------------------------------- name and visibility

void Agent::InitRuntimeVisibility() {
  PropertySet* runtime = mhRuntimeProps.GetObject();
  if (!runtime || runtime->ExistKey(kRuntimeVisibleKey, true)) return;
  bool visible = true;
  runtime->GetKeyValue<bool>(kSceneStartVisibilityKey, visible, 1);
  runtime->SetKeyValue<bool>(kRuntimeVisibleKey, &visible, true);
}

// --------------------------------------------------------------- hierarchy

void Agent::DetachFromHierarchy() {
  Node* node = mpNode.Get();
  if (!node) return;
  while (Node* child = node->GetFirstChild()) {
    Agent* owner = child->GetAgent();
    if (node->GetParent() && owner && owner != this) child->AttachTo(node->GetParent(), true);
    else child->Detach(true);
  }
  if (node->GetParent()) node->Detach(true);
}

Vector3 Agent::GetWorldPosition() const { return mpNode ? mpNode->GetGlobalPosition() : Vector3(); }

Transform Agent::GetWorldTransform() const { return mpNode ? mpNode->GetGlobalTransform() : Transform(); }

// ----------------------------------------------------------- property sets

void Agent::SetPropertySets(const Handle<PropertySet>& agentProps, const Handle<PropertySet>& runtimeProps) {
  mhAgentProps.SetObject(agentProps.GetHandleObjectInfo());
  mhRuntimeProps.SetObject(runtimeProps.GetHandleObjectInfo());
  if (PropertySet* props = mhAgentProps.GetObject()) props->SetRedirect(runtimeProps);
}

Handle<PropertySet> Agent::GetTransientPropsHandle() {
  return Handle<PropertySet>(mAgentTransientProps.GetHandleToSelf());
}

Handle<PropertySet> Agent::GetFirstRuntimePropsParent() const {
  PropertySet* runtime = mhRuntimeProps.GetObject();
  if (!runtime) return Handle<PropertySet>();
  Set<Handle<PropertySet>> parents;
  runtime->GetParents(parents, false);
  return parents.empty() ? Handle<PropertySet>() : *parents.begin();
}

Set<Handle<PropertySet>> Agent::GetClassProperties() const {
  Set<Handle<PropertySet>> out;
  PropertySet* sceneProps = GetFirstRuntimePropsParent().GetObject();
  if (!sceneProps) return out;
  Set<Handle<PropertySet>> parents;
  sceneProps->GetParents(parents, false);
  for (const Handle<PropertySet>& parent : parents) {
    const PropertySet* set = parent.IsLoaded() ? parent.GetObject() : nullptr;
    if (set && (set->mPropertyFlags.mFlags & PropertySet::kPropTransient)) continue;
    out.insert(parent);
  }
  return out;
}

Handle<PropertySet> Agent::FindMarkedRuntimeSet() const {
  // The answer is that of a breadth-first walk over every path up from the
  // runtime set, a set reached along two paths met twice, that keeps the
  // last marked set it meets: the last marked set of the deepest level
  // that has one. Walking the paths themselves takes exponential time on
  // shared ancestors and never ends on a loop in the file data, so each set
  // is visited once and the levels are worked out per set: for every set,
  // the last marked set exactly d levels above it, d = 0, 1, ... A path of
  // a loop-free graph is shorter than its count of sets, which bounds d
  // (and ends the count on a loop).
  struct Entry {
    Handle<PropertySet> mHandle;
    PropertySet* mpSet;
    std::vector<int32_t> mParents;
  };
  std::vector<Entry> sets;
  std::unordered_map<const PropertySet*, int32_t> indices;
  auto indexOf = [&](const Handle<PropertySet>& handle) {
    PropertySet* set = handle.GetObject();
    if (!set) return -1;
    const auto [at, added] = indices.emplace(set, int32_t(sets.size()));
    if (added) sets.push_back({handle, set, {}});
    return at->second;
  };
  if (indexOf(mhRuntimeProps) < 0) return Handle<PropertySet>();
  for (size_t i = 0; i < sets.size(); ++i)
    for (const Handle<PropertySet>& parent : sets[i].mpSet->mParentList)
      if (const int32_t p = indexOf(parent); p >= 0) sets[i].mParents.push_back(p);

  const size_t count = sets.size();
  std::vector<int32_t> last(count), next(count); // per set, d levels above it
  for (size_t i = 0; i < count; ++i)
    last[i] = (sets[i].mpSet->mPropertyFlags.mFlags & kPropSceneProperties) ? int32_t(i) : -1;
  int32_t found = last[0];
  for (size_t d = 1; d < count; ++d) {
    bool any = false;
    for (size_t i = 0; i < count; ++i) {
      // The level's sets above i run parent by parent: the last one marked
      // comes from the last parent that has one.
      next[i] = -1;
      const std::vector<int32_t>& parents = sets[i].mParents;
      for (auto p = parents.rbegin(); p != parents.rend() && next[i] < 0; ++p) next[i] = last[size_t(*p)];
      any = any || next[i] >= 0;
    }
    if (!any) break;
    last.swap(next);
    if (last[0] >= 0) found = last[0];
  }
  return found >= 0 ? sets[size_t(found)].mHandle : Handle<PropertySet>();
}

void Agent::AddKeyCallback(PropertySet* set, Symbol key, void (Agent::*method)(bool)) {
  if (set) set->AddKeyCallback(key, new Method1<Agent, bool, Ptr<Agent>>(this, method));
}
