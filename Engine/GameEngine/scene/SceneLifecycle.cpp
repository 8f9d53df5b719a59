// Scene requests and the per-frame scene step, scene start and shutdown,
// closing every scene and the queue of agents waiting for deletion.
#include "core/ConsoleHook.h"
#include "core/Timer.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Physics.h"
#include "scene/Scene.h"
#include "scene/agent/Node.h"
#include "scene/modules/Trigger.h"
#include "script/ScriptManager.h"

namespace {

struct Requests {
  String mOpenName;
  String mOpenCall;
  std::vector<Scene::AddSceneInfo> mAdds;
  DCArray<String> mRemoves;
};

Requests& Pending() {
  static Requests requests;
  return requests;
}

// The walks in progress and whether a close-all waits for them.
int sWalkDepth = 0;
bool sCloseAllWaiting = false;

void CloseAllNow();

// Runs a scene's start-up call and tells the hook the scene is there.
void RunStartupCall(const String& call) {
  if (!call.empty()) ScriptManager::ExecuteNoThread(call);
}

void CallSceneHook(const char* hook, Scene* scene) {
  if (!ScriptManager::HasFunction(hook)) return;
  ScriptManager::CallWithObjects(hook, ScriptManager::GetScriptObjectForHandle(scene->GetHandle()), nullptr);
}

} // namespace

// ---------------------------------------------------------- requests

void Scene::SetPendingOpen(const String& sceneName, const String& startupCall) {
  Pending().mOpenName = sceneName;
  Pending().mOpenCall = startupCall;
}

const String& Scene::GetPendingOpenName() { return Pending().mOpenName; }
const String& Scene::GetPendingOpenCall() { return Pending().mOpenCall; }

void Scene::CallPreOpenHook() {
  static const String kHook("EngineOnScenePreOpen");
  if (ScriptManager::HasFunction(kHook)) {
    const int ref = ScriptManager::RefFunction(kHook);
    // Called directly, not as a thread of its own: the hook runs to its
    // end inside SceneOpen, with the calling thread still current.
    ScriptManager::CallFunctionRefDirect(ref, Pending().mOpenName);
    ScriptManager::ReleaseRef(ref);
  }
  PropertySet::FlushPendingCallbacks();
}

void Scene::AddPendingAdd(const String& sceneName, const String& startupCall) {
  for (const AddSceneInfo& add : Pending().mAdds)
    if (add.mSceneName == sceneName) return;
  Pending().mAdds.push_back({sceneName, startupCall});
}

const std::vector<Scene::AddSceneInfo>& Scene::GetPendingAdds() { return Pending().mAdds; }

void Scene::AddPendingRemove(const String& sceneName) { Pending().mRemoves.Append(sceneName); }

const DCArray<String>& Scene::GetPendingRemoves() { return Pending().mRemoves; }

// ---------------------------------------------------------- the walk guard

Scene::WalkGuard::WalkGuard() { ++sWalkDepth; }

Scene::WalkGuard::~WalkGuard() {
  if (--sWalkDepth > 0 || !sCloseAllWaiting) return;
  sCloseAllWaiting = false;
  CloseAllNow();
}

// ---------------------------------------------------------- the frame step

void Scene::ProcessRequests() {
  Requests& pending = Pending();
  {
    // A destroy callback that closes every scene waits for the walk over
    // the open scenes; the start-up calls and hooks below run in no walk,
    // so a close-all they ask for happens there and then.
    WalkGuard walk;
    for (Scene* scene = GetFirstOpenScene(); scene; scene = scene->GetNextOpenScene()) scene->DeleteQueuedAgents();
  }

  const bool open = !pending.mOpenName.empty();
  // Only a state has anything to collect.
  if ((open || pending.mRemoves.mSize > 0) && ScriptManager::GetState()) ScriptManager::CollectGarbage();

  if (ScriptManager::GetState()) {
    if (open) {
      FrameClock::Clear();
      CloseAllNow();
      Handle<Scene> handle(pending.mOpenName);
      const String call = pending.mOpenCall;
      if (Scene* scene = handle.GetObject()) {
        ObjCacheMgr::AdvanceFrameNumber();
        ObjCacheMgr::AdvanceCacheFrameNumber();
        scene->Initialize();
        RunStartupCall(call);
        CallSceneHook("EngineOnSceneOpenFinished", scene);
        if (const auto& reset = Hooks().mResetSubtitleSequences) reset();
        scene->Preload();
      }
      pending.mOpenName = String();
      pending.mOpenCall = String();
    }
    // Worked off where they wait: an add that a start-up call or a hook
    // asks for joins this step's list, and one of a name already there,
    // handled or not, is refused. Each entry is copied first, as the list
    // may grow under it.
    for (size_t i = 0; i < pending.mAdds.size(); ++i) {
      const AddSceneInfo add = pending.mAdds[i];
      Handle<Scene> handle(add.mSceneName);
      Scene* scene = handle.GetObject();
      if (!scene) continue;
      if (!scene->mbActive) {
        scene->Initialize();
        scene->Preload();
      }
      RunStartupCall(add.mStartupCall);
      CallSceneHook("EngineOnSceneAddFinished", scene);
    }
    pending.mAdds.clear();
  }

  // A removal a shutdown asks for (a destroy callback's) joins this list.
  for (int32_t i = 0; i < pending.mRemoves.mSize; ++i) {
    const String name = pending.mRemoves[i];
    if (Scene* scene = FindOpenScene(name)) scene->Shutdown();
  }
  pending.mRemoves.Clear();
}

// ---------------------------------------------------------- start and close

void Scene::Initialize() {
  if (mbActive) {
    ConsoleHookPrint(0, nullptr, ("Scene \"" + mName + "\" is already active, can't initialize twice!\n").c_str());
    return;
  }
  mbShuttingDown = false;
  if (mpHandleInfo) {
    mpHandleInfo->ModifyHandleCount(1);
    mpHandleInfo->ModifyLockCount(1);
  }
  AddCameraLayer(mName, 0);
  if (AgentInfo* own = FindAgentInfo(Symbol(mName)); own && !own->mpAgent) CreateAgentFromInfo(own);
  LockReferencedScenes();
  CreateReferencedAgents();
  for (AgentInfo* info = mAgentList.GetHead(); info; info = LinkedList<AgentInfo, 0>::Next(info)) {
    if (info->IsTransient() || info->GetOriginScene() || info->mpAgent) continue;
    CreateAgentFromInfo(info);
  }
  AddToOpenScenes();
  SetRenderPriority(mRenderPriority);
  Agent::ProcessPendingSetup();
  GetLightGroup(Symbol("default"), true);
}

void Scene::Preload() {
  if (!mbPreloadable) return;
  ConsoleHookPrintf(2, nullptr, "Preloading Scene '%s' on frame %d...\n", mName.c_str(),
                    static_cast<int>(ObjCacheMgr::GetFrameNumber()));
  for (RenderObjectInterface* object = mRenderObjects.GetHead(); object;
       object = LinkedList<RenderObjectInterface, 0>::Next(object))
    if (!object->mpAgent || !object->mpAgent->IsHidden()) object->Prepare();
  mbRenderObjectsPrepared = true;
}

void Scene::Shutdown() {
  // The walk below stands on the agent infos: a destroy callback's
  // close-all waits until it is done.
  WalkGuard walk;
  mbShuttingDown = true;
  mCameraChangeCallbacks.Clear();
  if (const auto& purge = Hooks().mPurgeUnreferencedControllers) purge();
  DeleteAllLightGroups();
  if (mbActive) UnlockReferencedScenes();
  DetachAllOriginProps();
  DeleteQueuedAgents();
  for (AgentInfo* info = mAgentList.GetHead(); info;) {
    AgentInfo* next = LinkedList<AgentInfo, 0>::Next(info);
    if (info->mpAgent) {
      info->mpAgent->DetachFromHierarchy();
      Agent::Delete(info->mpAgent);
      ReleaseAgentProperties(info);
      if (info->IsTransient()) DestroyAgentInfo(info);
    }
    info = next;
  }
  PropertySet::FlushPendingCallbacks();
  RemoveFromOpenScenes();
  DeleteAllCameraLayers();
  if (mbActive && mpHandleInfo) {
    mpHandleInfo->ModifyLockCount(-1);
    mpHandleInfo->ModifyHandleCount(-1);
  }
  mbRenderObjectsPrepared = false;
  mbActive = false;
}

namespace {

void CloseAllNow() {
  SceneHooks& hooks = Scene::Hooks();
  if (hooks.mDeleteAllActingStatus) hooks.mDeleteAllActingStatus();
  if (hooks.mIsDialogSystemVersion2 && hooks.mIsDialogSystemVersion2()) {
    if (hooks.mResetDlgManager) hooks.mResetDlgManager();
  } else {
    if (hooks.mResetDialogUI) hooks.mResetDialogUI();
    if (hooks.mClearDialogInstances) hooks.mClearDialogInstances();
  }
  Trigger::ClearAllInside();
  Physics::StopAllMovingAgents(false);
  while (Scene* scene = Scene::GetFirstOpenScene()) scene->Shutdown();
}

} // namespace

void Scene::CloseAllScenes() {
  if (sWalkDepth > 0) {
    sCloseAllWaiting = true;
    return;
  }
  CloseAllNow();
}

// ---------------------------------------------------------- deletion queue

void Scene::QueueAgentDeletion(Agent* agent) {
  if (mbShuttingDown) {
    ConsoleHookPrint(0, nullptr, "Unable to delete agent; scene is shutting down.\n");
    return;
  }
  for (int32_t i = 0; i < mAgentsToDelete.mSize; ++i)
    if (mAgentsToDelete[i] == agent) return;
  mAgentsToDelete.Append(Ptr<Agent>(agent));
}

void Scene::DeleteQueuedAgents() {
  WalkGuard walk;
  for (int32_t i = 0; i < mAgentsToDelete.mSize; ++i) {
    Agent* agent = mAgentsToDelete[i].Get();
    mAgentsToDelete[i] = Ptr<Agent>();
    if (!agent) continue;
    // An agent without an info of its name cannot come from the engine's
    // own paths; it is left alone.
    AgentInfo* info = FindAgentInfo(agent->GetNameSymbol());
    if (!info) continue;
    mAgentList.Remove(info);
    if (info->mpAgent) {
      info->mpAgent->DetachFromHierarchy();
      Agent::Delete(info->mpAgent);
      ReleaseAgentProperties(info);
    }
    delete info;
  }
  mAgentsToDelete.Clear();
}
