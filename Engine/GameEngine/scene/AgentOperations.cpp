// The agent operations that reach its scene, the scene hooks and the script
// host (the rest of the class is scene/agent/Agent.cpp, below the host).
#include "core/runtime/Callbacks.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Trigger.h"
#include "script/ScriptManager.h"
#include "script/ScriptObject.h"

namespace {

// An agent property set the agent no longer holds: emptied, its redirect
// dropped, purgeable again, and unloaded (and flushed when the cache alone
// holds it) unless it is locked, loading or was used this frame.
void DiscardPropertySet(HandleBase& handle) {
  HandleObjectInfo* info = handle.GetHandleObjectInfo();
  if (!info) return;
  if (auto* set = static_cast<PropertySet*>(info->GetObject())) {
    set->Clear();
    set->SetRedirect(HandleBase());
  }
  info->SetPurgeable(false);
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  const uint32_t flags = info->mFlags;
  if (!cache || !(flags & HandleObjectInfo::kLoadable) || (flags & HandleObjectInfo::kNonPurgeable) ||
      (flags & HandleObjectInfo::kLoadInProgress) || info->mLockCount > 0 || !info->GetObject() ||
      info->mLastUsedFrame == ObjCacheMgr::GetFrameNumber())
    return;
  // A loadable record is indexed, so the cache's own reference keeps it.
  cache->UnloadInfo(info);
  handle.Clear();
  if (cache->IsUnloadable(info)) cache->FlushCachedObject(info);
}

} // namespace

void Agent::Delete(Ptr<Agent>& handle) {
  Agent* agent = handle.Get();
  handle.Clear();
  if (!agent) return;
  {
    // A destroy callback that closes every scene waits until it returns.
    Scene::WalkGuard walk;
    Callbacks::Call(agent->mOnDestroyCallbacks, agent, GetMetaClassDescription<Agent>());
  }
  Trigger::ForgetAgent(agent);
  if (Node* node = agent->mpNode.Get()) node->DeleteAllObjData();
  if (agent->mScriptLockCount > 0) {
    Ptr<ScriptObject> record = ScriptManager::FindScriptObject(agent);
    ScriptObject* raw = record.Get();
    record.Clear();
    delete raw;
  }
  HandleBase props(agent->mhAgentProps);
  agent->mhAgentProps.Clear();
  DiscardPropertySet(props);
  delete agent;
}

void Agent::SetName(const String& name) {
  Scene::AgentInfo* info = mpScene ? mpScene->FindAgentInfoOf(this) : nullptr;
  // Only this agent and this info leave the name sets: another agent or
  // info of the old name stays findable.
  if (info) info->IntrusiveSetHook<TagSceneAgentIndex>::unlink();
  IntrusiveSetHook<TagAgentNameSet>::unlink();
  const Symbol symbol(name);
  if (info) {
    info->mAgentName = name;
    info->mNameSymbol = symbol;
  }
  mName = name;
  mNameSymbol = symbol;
  if (Node* node = mpNode.Get()) node->mName = symbol;
  GetNameSet().insert(*this);
  if (info) mpScene->mAgentIndex.insert(*info);
}

void Agent::SetVisible(bool visible) {
  if (mbHidden == !visible) return;
  mbHidden = !visible;
  if (PropertySet* props = mhAgentProps.GetObject()) props->SetKeyValue<bool>(kRuntimeVisibleKey, &visible, true);
  if (const auto& hidden = Scene::Hooks().mSetWalkAnimatorHidden) hidden(*this, mbHidden);
  if (mpScene && mpScene->GetSceneAgent() == this) mpScene->SetHidden(!visible);
}

void Agent::SetChildrenHidden(bool hidden, Node* startNode) {
  Node* start = startNode ? startNode : mpNode.Get();
  if (!start) return;
  for (Node* child = start->GetFirstChild(); child; child = child->GetNextSibling()) {
    Agent* owner = child->GetAgent();
    if (!owner) continue;
    if (owner == this) {
      SetChildrenHidden(hidden, child);
    } else {
      owner->SetVisible(!hidden);
      owner->SetChildrenHidden(hidden, nullptr);
    }
  }
}

Node* Agent::FindNode(Symbol name) const {
  if (const auto& findJoint = Scene::Hooks().mFindSkeletonJoint)
    if (Node* joint = findJoint(*const_cast<Agent*>(this), name)) return joint;
  return mpNode ? mpNode->FindNode(name) : nullptr;
}
