/*
 * Plays chores: Chore::CreateInstance attaches a ChoreInst to a playback controller, and Build
 * resolves each agent track through a remap to a world agent and gives it a ChoreAgentInst.
 * AddAgentResources then gives every enabled resource of that track its own controller under the
 * chore controller; control values sync its time, contribution and additive mix, and callbacks
 * keep it completing and playing with the chore. A ChoreInst stays in a global list from
 * construction until completion, and only while it is there does UpdateAll refresh its sync
 * values. Nested chores are made through a meta operation guarded by mbCreatingNested.
 */
#include "chore/ChoreInst.h"

#include "Platform/Debug/FrameTrace.h"
#include "animation/AnimationTypes.h"
#include "animation/ControllerScriptFunctions.h"
#include "animation/agents/AnimationManager.h"
#include "animation/controller/PlaybackController.h"
#include "chore/ChoreAgentInst.h"
#include "core/ConsoleHook.h"
#include "core/NeverDestroyed.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaOperation.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/SceneHooks.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

namespace {

using CompletionCallback = Method1<ChoreInst, PlaybackController, Ptr<ChoreInst>>;

// Built on first use and shared by ChoreSetAgentRemap and by every Build that is given no remap of
// its own.
Map<String, String>& DefaultRemap() {
  static NeverDestroyed<Map<String, String>> remap;
  return *remap;
}

// A resource controller following its chore controller: completed with
// it, or playing exactly while it is active.
class FollowChoreController : public FunctionBase {
public:
  // eComplete completes the follower along with the chore; eFollowState makes it play exactly
  // while the chore is active.
  enum Mode : uint16_t { eComplete, eFollowState };
  FollowChoreController(PlaybackController* follower, Mode mode) : mpFollower(follower), mMode(mode) {}

  static void* operator new(size_t n) { return PoolOperatorNew(CallbackPool<sizeof(FollowChoreController)>(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(CallbackPool<sizeof(FollowChoreController)>(), p); }

  void* GetTarget() override { return mpFollower.Get(); }
  // Two callbacks are equal only when they are of this type with the same follower and mode, so
  // two callbacks for one follower but different modes are kept apart.
  bool Equals(const FunctionBase& other) const override {
    auto* same = dynamic_cast<const FollowChoreController*>(&other);
    return same && same->mpFollower == mpFollower && same->mMode == mMode;
  }
  // The value passed in is the chore controller that fired the callback.
  void Call(void* value, MetaClassDescription*) override {
    auto* chore = static_cast<PlaybackController*>(value);
    PlaybackController* follower = mpFollower.Get();
    // With no follower or no chore controller, the call does nothing.
    if (!follower || !chore) return;
    if (mMode == eComplete) follower->Complete();
    else follower->SetPlaying(chore->IsActive());
  }

private:
  Ptr<PlaybackController> mpFollower;
  Mode mMode;
};

} // namespace

ChoreHooks& GetChoreHooks() {
  static NeverDestroyed<ChoreHooks> hooks;
  return *hooks;
}

LinkedList<ChoreInst, 0>& ChoreInst::GetInstances() {
  static constinit LinkedList<ChoreInst, 0> sInstances;
  return sInstances;
}

const Map<String, String>& ChoreInst::GetDefaultAgentRemap() { return DefaultRemap(); }
void ChoreInst::SetDefaultAgentRemap(const Map<String, String>& remap) { DefaultRemap() = remap; }

// Every instance joins the global list as it is built; PlaybackCompleted removes it earlier than
// destruction.
ChoreInst::ChoreInst() { GetInstances().PushBack(this); }

ChoreInst::~ChoreInst() {
  // A local Ptr is taken first, so the controller stays referenced while it is killed and
  // unreferenced controllers are purged.
  if (Ptr<PlaybackController> controller = mpController) {
    controller->Kill();
    PlaybackController::PurgeUnreferenced();
  }
  // The agent instances are owned here and deleted one by one from the head.
  while (ChoreAgentInst* instance = mAgentInsts.GetHead()) {
    mAgentInsts.Remove(instance);
    delete instance;
  }
  mAgentRemap.clear();
  GetInstances().Remove(this);
  // When playback has already completed, mpController is null and there is no callback left to
  // remove.
  if (PlaybackController* controller = mpController.Get())
    controller->mCompletionCallbacks.RemoveFirstEqual(CompletionCallback(this, &ChoreInst::PlaybackCompleted));
  mpController = nullptr;
  mhChore.Clear();
}

// The instance is the controller's object data under the empty symbol; false asks for no new one
// when there is none.
ChoreInst* ChoreInst::FromController(PlaybackController& controller) {
  return controller.GetObjData<ChoreInst>(Symbol(), false);
}

void ChoreInst::SetChore(HandleObjectInfo* info) { mhChore = HandleLock<Chore>(info); }

void ChoreInst::SetController(PlaybackController* controller) {
  mpController = controller;
  // Each call adds another completion callback, so a controller set twice calls PlaybackCompleted
  // twice; a null controller is only stored.
  if (controller)
    controller->mCompletionCallbacks.PushBack(new CompletionCallback(this, &ChoreInst::PlaybackCompleted));
}

// A name with no mapping comes back unchanged.
String ChoreInst::GetRemappedAgentName(const String& name) const {
  auto it = mAgentRemap.find(name);
  return it == mAgentRemap.end() ? name : it->second;
}

// The first match wins; passing null finds the first instance whose agent was cleared on
// completion.
ChoreAgentInst* ChoreInst::FindAgentInst(const Agent* agent) const {
  for (ChoreAgentInst* i = mAgentInsts.GetHead(); i; i = i->mpNext)
    if (i->mpAgent == agent) return i;
  return nullptr;
}

ChoreAgentInst* ChoreInst::FindAgentInstByName(const String& name) const {
  for (ChoreAgentInst* i = mAgentInsts.GetHead(); i; i = i->mpNext)
    if (i->mpAgent && i->mpAgent->GetName() == name) return i;
  return nullptr;
}

void ChoreInst::Build(const Map<String, String>* remap) {
  Chore* chore = GetChore();
  if (!chore) return;
  for (int32_t t = 0; t < chore->GetNumAgents(); ++t) {
    ChoreAgent* track = chore->GetAgent(t);
    String name = track->mAgentName;
    // The remap is keyed by track name: with {"Guard": "Guard2"}, the track "Guard" looks up
    // "Guard2" and logs the change.
    if (remap) {
      auto it = remap->find(name);
      if (it != remap->end()) {
        ConsoleHookPrint(3, nullptr,
                         ("Remapping chore agent \"" + name + "\" to world agent \"" + it->second + "\"\n").c_str());
        name = it->second;
      }
    }
    // An empty name, or "__skip", drops the track without a warning.
    if (name.empty() || name == "__skip") continue;
    Agent* agent = Agent::FindAgent(Symbol(name.c_str()));
    // A ".scene" name that is missing, or that finds an agent marked referenced, falls back to the
    // first visible scene's own agent; with no visible scene the warning below follows.
    if (name.find(".scene") != String::npos && (!agent || agent->mbReferenced)) {
      if (Scene* scene = Scene::GetFirstVisibleScene()) {
        agent = scene->GetSceneAgent();
        if (agent)
          ConsoleHookPrint(
              2, nullptr,
              ("ChoreInst::Build() - " + name + " not found! Replacing with current scene: " + agent->GetName() + "\n")
                  .c_str());
      }
    }
    // One missing agent skips only its own track; the others are still built.
    if (!agent) {
      ConsoleHookPrint(0, nullptr,
                       (chore->mName + ": Chore agent \"" + name + "\" could not be found in the world.\n").c_str());
      continue;
    }
    ChoreAgentInst* instance = AddAgentInst(track, agent);
    // An agent without a node keeps its instance, but it is not applied to any animation manager.
    if (Node* node = agent->GetNode()) {
      AnimationManager* manager = node->GetAnimationManager(Symbol(), true);
      manager->mpAgent = agent;
      manager->ApplyAnimation(mpController, Ptr<Animation>(instance), -1);
    }
  }
}

ChoreAgentInst* ChoreInst::AddAgentInst(ChoreAgent* track, Agent* agent) {
  Chore* chore = GetChore();
  // The mapping actually used is recorded, so GetRemappedAgentName reports the world agent that
  // was found.
  if (agent) mAgentRemap[track->mAgentName] = agent->GetName();
  ChoreAgentInst* instance = chore->CreateAgentInst(track, agent, mpController.Get());
  instance->mpChoreInst = this;
  mAgentInsts.PushBack(instance);
  if (Node* node = agent ? agent->GetNode() : nullptr)
    if (auto* mesh = node->GetObjData<RenderObject_Mesh>(Symbol(), false)) mesh->PrepareToDraw();
  // The agent instance takes over the controller's callbacks and applies its sync values once at
  // the controller's time.
  instance->SetController(mpController.Get());
  return instance;
}

void ChoreInst::UpdateAll() {
  for (ChoreInst* c = GetInstances().GetHead(); c; c = c->mpNext) {
    PlaybackController* controller = c->mpController.Get();
    // Instances with no controller, or an inactive one, are left untouched for this frame.
    if (!controller || !controller->IsActive()) continue;
    for (ChoreAgentInst* i = c->mAgentInsts.GetHead(); i; i = i->mpNext) i->UpdateSyncValues();
  }
}

void ChoreInst::PlaybackCompleted(PlaybackController& controller) {
  // Holds this instance's callback alive until the call returns.
  controller.mCompletionCallbacks.RemoveFirstEqual(CompletionCallback(this, &ChoreInst::PlaybackCompleted));
  // Cleared first, so that a later destruction of this instance neither kills the finished
  // controller nor looks for a callback that is already gone.
  mpController = nullptr;
  if (Chore* chore = GetChore()) {
    if (plat::frametrace::IsOn()) plat::frametrace::Event("chore", ("end " + chore->mName).c_str());
    // The delay only ever rises, so a larger one already asked for stays.
    if (const auto& raise = Scene::Hooks().mRaiseRenderDelay) raise(chore->mRenderDelay);
    if (chore->mFlags.mFlags & Chore::kResetNavCamsOnEnd) {
      ConsoleHookPrint(0, nullptr,
                       ("ChoreInst::PlaybackCompleted: \"" + chore->mName + "\" is reseting nav cameras...\n").c_str());
      if (const auto& reset = GetChoreHooks().mResetNavCams) reset();
    }
  }
  // Leaving the list stops UpdateAll from visiting this instance.
  GetInstances().Remove(this);
}

// ---- Chore's playing side

Ptr<ChoreInst> Chore::CreateInstance(int32_t priority, const Map<String, String>* remap,
                                     Ptr<PlaybackController> controller) {
  // Without a controller, nothing is made and null is returned.
  if (!controller) return Ptr<ChoreInst>();
  auto* instance = static_cast<ChoreInst*>(GetMetaClassDescription<ChoreInst>()->New());
  // Attached before anything else, so FromController can find the instance during building.
  controller->AddObjData(instance, Symbol());
  instance->SetChore(mpObjectInfo);
  if (mpObjectInfo) {
    // The lock count is raised around the loading of the resources' dependencies and then
    // restored.
    mpObjectInfo->ModifyLockCount(1);
    for (int32_t i = 0; i < GetNumResources(); ++i) mChoreResources[i]->LoadDependentResources();
    mpObjectInfo->ModifyLockCount(-1);
  }
  instance->SetController(controller.Get());
  if (plat::frametrace::IsOn()) plat::frametrace::Event("chore", ("start " + mName).c_str());
  // A track that plays this chore nested stops at it.
  const bool wasCreating = mbCreatingNested;
  mbCreatingNested = true;
  // An empty map is treated like none, and both fall back to the default remap.
  instance->Build(remap && !remap->empty() ? remap : &ChoreInst::GetDefaultAgentRemap());
  mbCreatingNested = wasCreating;
  // The controller is configured after Build: it takes the chore's name, which is what
  // ChoreForceLookAtConstraint searches by, and the chore's length.
  controller->SetName(Symbol(mName.c_str()));
  controller->SetPriority(priority);
  controller->SetLength(mLength);
  if (mFlags.mFlags & kPauseAtEnd) controller->SetFlag(PlaybackController::kPauseAtEnd);
  else controller->ClearFlag(PlaybackController::kPauseAtEnd);
  return Ptr<ChoreInst>(instance);
}

ChoreAgentInst* Chore::CreateAgentInst(ChoreAgent* track, Agent* agent, PlaybackController* controller) {
  auto* instance = new ChoreAgentInst();
  instance->mLength = mLength;
  instance->SetAgent(track, agent);
  AddAgentResources(instance, track, controller);
  return instance;
}

void Chore::AddAgentResources(ChoreAgentInst* instance, ChoreAgent* track, PlaybackController* chore) {
  static const Symbol kTime("time"), kContribution("contribution"), kAdditive("additive"),
      kAbsoluteNode("absoluteNode");
  for (int32_t r = 0; r < track->GetResourceCount(); ++r) {
    ChoreResource* resource = GetResource(track->GetResourceIndex(r));
    // Resources that are missing or disabled get no controller and add no values.
    if (!resource || !resource->mbEnabled) continue;
    Ptr<PlaybackController> controller(new PlaybackController);
    // The resource controller never advances by itself; its time comes from a time sync value or,
    // failing that, from its parent.
    controller->SetFlag(PlaybackController::kNeverAdvance);
    if (chore) controller->SetParent(Ptr<PlaybackController>(chore));
    controller->SetName(Symbol(resource->mResName.c_str()));
    if (resource->mFlags.mFlags & ChoreResource::kMusic) controller->SetFlag(PlaybackController::kSoundMusic);
    controller->SetLength(resource->mResLength);
    controller->SetPriority(resource->mPriority);
    if (resource->mbNoPose) controller->SetFlag(0x1);
    else controller->ClearFlag(0x1);

    Animation& control = resource->GetControlAnimation();
    // With no time value the controller syncs its time to its parent, and it does so only when
    // there is a chore controller.
    if (AnimationValueInterfaceBase* time = control.FindAnimatedValue(kTime, nullptr, 0))
      instance->AddSyncValue(instance->mTimeSyncs, controller.Get(), time);
    else if (chore) controller->EnableTimeSync();
    if (AnimationValueInterfaceBase* c = control.FindAnimatedValue(kContribution, nullptr, 0))
      instance->AddSyncValue(instance->mContributionSyncs, controller.Get(), c);
    if (AnimationValueInterfaceBase* a = control.FindAnimatedValue(kAdditive, nullptr, 0))
      instance->AddSyncValue(instance->mAdditiveSyncs, controller.Get(), a);
    // Only a Transform value of kind 7 named "absoluteNode" becomes the blocking offset.
    if (AnimationValueInterfaceBase* blocking =
            control.FindAnimatedValue(kAbsoluteNode, GetMetaClassDescription<Transform>(), 7))
      instance->SetBlocking(blocking);

    // The current resource and controller are set only for the meta operations below, which read
    // them to weight and attach values; clearing them afterwards keeps the next resource from
    // inheriting them.
    instance->mpCurrentResource = resource;
    instance->mpCurrentResourceController = controller;
    // Only non-agent resources hand over their loaded object's values, after casting it to its
    // concrete type.
    if (!resource->mbIsAgentResource) {
      HandleBase handle = resource->GetHandle();
      HandleObjectInfo* info = handle.mpHandleObjectInfo;
      void* object = handle.GetHandleObjectPointer();
      if (object && info && info->mpType) {
        MetaClassDescription* type = info->mpType;
        type->CastToConcrete(&object, &type);
        PerformMetaOperation(object, type, nullptr, eMetaOperation_CreateValue, instance);
      }
    }
    // The control animation is also passed through the operation; per the header, its control
    // values are refused and never reach the agent.
    PerformMetaOperation(&control, GetMetaClassDescription<Animation>(), nullptr, eMetaOperation_CreateValue, instance);
    instance->SetBlocking(nullptr);
    instance->mpCurrentResource = nullptr;
    instance->mpCurrentResourceController = nullptr;

    // Two callbacks per resource: one completes it with the chore, the other follows the chore's
    // play state.
    if (chore) {
      chore->mCompletionCallbacks.PushBack(
          new FollowChoreController(controller.Get(), FollowChoreController::eComplete));
      chore->mStateChangeCallbacks.PushBack(
          new FollowChoreController(controller.Get(), FollowChoreController::eFollowState));
    }
  }
}

int Chore::MetaOperation_CreateValue(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  auto* chore = static_cast<Chore*>(object);
  auto* parent = static_cast<ChoreAgentInst*>(userData);
  if (!chore || !parent) return eMetaOpDone;
  PlaybackController* controller = parent->mpCurrentResourceController.Get();
  if (!controller) return eMetaOpDone;
  // A chore already being created is refused with a warning instead of recursing into itself.
  if (chore->mbCreatingNested) {
    ConsoleHookPrint(0, nullptr,
                     ("Warning, chore \"" + chore->mName + "\" plays itself as a nested chore; skipped\n").c_str());
    return eMetaOpDone;
  }
  chore->mbCreatingNested = true;
  if (chore->mpObjectInfo) controller->LockResource(chore->mpObjectInfo);
  auto* nested = static_cast<ChoreInst*>(GetMetaClassDescription<ChoreInst>()->New());
  controller->AddObjData(nested, Symbol());
  nested->SetChore(chore->mpObjectInfo);
  nested->SetController(controller);
  const String trackName = parent->mpChoreAgent ? parent->mpChoreAgent->mAgentName : String();
  // The nested chore's track is found by the parent's track name, falling back to "default": a
  // parent track "Hero" plays the nested track "default" when the nested chore has no "Hero".
  int32_t index = chore->FindAgentIndex(trackName);
  if (index < 0) index = chore->FindAgentIndex("default");
  if (ChoreAgent* track = chore->GetAgent(index)) {
    nested->AddAgentInst(track, parent->mpAgent);
    // The inner instance's values go back through the operation to the parent, so they mix on the
    // parent's mixers under the current resource controller.
    if (ChoreAgentInst* inner = nested->FindAgentInst(parent->mpAgent))
      PerformMetaOperation(static_cast<Animation*>(inner), GetMetaClassDescription<Animation>(), nullptr,
                           eMetaOperation_CreateValue, parent);
  }
  chore->mbCreatingNested = false;
  return eMetaOpDone;
}

void InstallChoreHooks() {
  // The scene's hook builds one agent instance from the track named exactly like the agent; it
  // applies no remap, and with no such track it returns null.
  Scene::Hooks().mCreateChoreAgentAnimation = [](const Handle<Chore>& handle, Agent& agent,
                                                 PlaybackController& controller) -> Animation* {
    Chore* chore = handle.GetObject();
    if (!chore) return nullptr;
    ChoreAgent* track = chore->GetAgent(chore->FindAgentIndex(agent.GetName()));
    if (!track) return nullptr;
    return chore->CreateAgentInst(track, &agent, &controller);
  };
  // Three outcomes: nullopt when the controller carries no chore instance, an empty handle when
  // the instance has no chore, and otherwise a handle to the chore.
  GetControllerScriptHooks().mGetChore = [](PlaybackController& controller) -> std::optional<HandleBase> {
    ChoreInst* instance = ChoreInst::FromController(controller);
    if (!instance) return std::nullopt;
    if (instance->mhChore.IsEmpty()) return HandleBase();
    instance->mhChore.GetObject();
    return HandleBase(instance->mhChore.mpHandleObjectInfo);
  };
}
