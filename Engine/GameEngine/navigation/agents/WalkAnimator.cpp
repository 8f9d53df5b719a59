/*
 * Drives an agent's standing and walking animation from its property keys. Each walk animator is
 * object data of its agent's node, sits on a global list and follows keys through callbacks
 * registered in SetAgent. A changed animation key restarts its slot with a new looping controller,
 * applied either as an animation through the agent's animation manager or as a chore instance. The
 * forward slot is not simply played: each frame, UpdateAll measures how fast every agent moved in
 * its own frame and advances the forward controller at a matching rate, fading it in while the
 * agent moves and out once it stops. Listeners hear every change of forward animation, and static
 * priority settings decide where the slots sort.
 */
#include "navigation/agents/WalkAnimator.h"

#include "animation/AnimationTypes.h"
#include "animation/SkeletonInstance.h"
#include "animation/agents/AnimationManager.h"
#include "app/GameEngine.h"
#include "chore/Chore.h"
#include "chore/ChoreInst.h"
#include "core/ConsolePrint.h"
#include "core/Map.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "navigation/WalkBoxes.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scriptvm/ScriptVMLibs.h"

#include <cmath>

namespace {

// The animation and chore priorities of the standing slots.
constexpr int32_t kIdlePriority = -1000;
constexpr int32_t kFaceIdlePriority = -1001;
// Talking idle sorts far above the standing slots at -1000 and -1001.
constexpr int32_t kTalkPriority = 10000;
// The forward animation never drives the agent's mover (route 0x2): the
// path mover places the agent.
constexpr int kForwardMask = -3;
// Every bit set: the standing slots drive every route, the mover's included.
constexpr int kStandingMask = -1;

float RandomUnit() { return float(svm::RuntimeRandom()) / 32767.0f; }

Node* NodeOf(const Ptr<Agent>& agent) { return agent ? agent->GetNode() : nullptr; }

PropertySet* PropsOf(const Ptr<Agent>& agent) { return agent ? agent->mhAgentProps.GetObject() : nullptr; }

float TalkTransitionTime() {
  float t = 0.1f;
  // 0.1 unless the preferences exist and hold the key.
  if (Handle<PropertySet>* prefs = GameEngine::GetPreferences())
    if (PropertySet* set = prefs->GetObject()) set->GetKeyValue(Symbol("Talking Idle Transition Time"), t, 1);
  return t;
}

template <class T>
void AddCallback(PropertySet* props, const char* key, WalkAnimator* owner, void (WalkAnimator::*fn)(const T&)) {
  props->AddKeyCallback(Symbol(key), new Method1<WalkAnimator, T, Ptr<WalkAnimator>>(owner, fn));
}

} // namespace

// Computes the value at the given time with a full mask, starting from a zero value and an
// identity additive part with zero contributions. Callers read translation as value translation
// plus the additive translation rotated by the value's rotation.
void EvaluateWalkTransform(AnimationValueInterfaceBase* value, float time, ComputedValue<Transform>& out) {
  out.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3());
  out.mAdditiveValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3());
  out.mTranslationContribution = out.mRotationContribution = 0.0f;
  const float mask = 1.0f;
  value->ComputeValue(&out, time, &mask);
}

void WalkAnimator::InitMetaClassDescription(MetaClassDescription& d) {
  // Ten descriptions, one per META_MEMBER below.
  static constinit MetaMemberDescription sMembers[10]{};
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(WalkAnimator, mpAgent), META_MEMBER(WalkAnimator, mpIdleController),
                  META_MEMBER(WalkAnimator, mpFaceIdleController), META_MEMBER(WalkAnimator, mpEyeController),
                  META_MEMBER(WalkAnimator, mpTalkController), META_MEMBER(WalkAnimator, mpForwardController),
                  META_MEMBER(WalkAnimator, mPrevPos), META_MEMBER(WalkAnimator, mPrevQuat),
                  META_MEMBER(WalkAnimator, mIdleScaleRange), META_MEMBER(WalkAnimator, mIdleForceStart)});
}

LinkedList<WalkAnimator, 0>& WalkAnimator::GetList() {
  // A function-local static, so the list exists before the first animator registers itself.
  static LinkedList<WalkAnimator, 0> list;
  return list;
}

// Joining at construction and leaving at destruction keeps UpdateAll's walk limited to live
// animators.
WalkAnimator::WalkAnimator() { GetList().PushBack(this); }

WalkAnimator::~WalkAnimator() {
  // Leaves the list first, so UpdateAll no longer reaches an animator that is being torn down.
  GetList().Remove(this);
  KillControllers();
  // With a null agent, SetAgent only removes the callbacks from the old agent's properties.
  SetAgent(nullptr);
  mhWalkBoxes.Clear();
}

void WalkAnimator::KillControllers() {
  for (Ptr<PlaybackController>* c :
       {&mpEyeController, &mpIdleController, &mpFaceIdleController, &mpForwardController, &mpTalkController}) {
    if (*c) (*c)->Kill();
    *c = nullptr;
  }
}

WalkAnimator* WalkAnimator::FromAgent(Agent* agent) {
  Node* node = agent ? agent->GetNode() : nullptr;
  return node ? node->GetObjData<WalkAnimator>(Symbol(), false) : nullptr;
}

void WalkAnimator::AttachToAgent(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  // Only agents whose properties carry this module's template get an animator.
  if (!agent || !AgentModules::HasModule(*agent, moduleTemplate)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  auto* walker = new WalkAnimator();
  // Stored as object data before SetAgent, so FromAgent already finds the animator while the
  // callbacks fired by SetAgent run.
  node->AddObjData(walker, Symbol());
  walker->SetAgent(agent);
}

void WalkAnimator::SetAgent(const Ptr<Agent>& agent) {
  // Removes callbacks from the previous agent first, so an animator moved between agents is never
  // driven by both.
  if (PropertySet* old = PropsOf(mpAgent)) old->RemoveAllCallbacks(this);
  mpAgent = agent;
  PropertySet* props = PropsOf(agent);
  if (!props) return;
  AddCallback<AnimOrChore>(props, "Walk Animation - Forward", this, &WalkAnimator::OnForward);
  AddCallback<TRange<float>>(props, "Idle Scale Range", this, &WalkAnimator::OnIdleScaleRange);
  AddCallback<float>(props, "Idle Force Start", this, &WalkAnimator::OnIdleForceStart);
  AddCallback<Handle<PropertySet>>(props, "Eye Look-At Properties", this, &WalkAnimator::OnEyeLookAtProperties);
  AddCallback<Handle<PropertySet>>(props, "Shadow Properties", this, &WalkAnimator::OnShadowProperties);
  AddCallback<Set<String>>(props, "Walk Animation - Animation Set", this, &WalkAnimator::OnAnimationSet);
  AddCallback<AnimOrChore>(props, "Walk Animation - Idle", this, &WalkAnimator::OnIdle);
  AddCallback<AnimOrChore>(props, "Walk Animation - Idle Face", this, &WalkAnimator::OnFaceIdle);
  AddCallback<AnimOrChore>(props, "Walk Animation - Eyes", this, &WalkAnimator::OnEyes);
  AddCallback<AnimOrChore>(props, "Talking Idle", this, &WalkAnimator::OnTalkingIdle);
  AddCallback<bool>(props, "Talking", this, &WalkAnimator::OnTalking);
  AddCallback<bool>(props, "Walk Animation - Blend Animations", this, &WalkAnimator::OnBlendAnimations);
  AddCallback<float>(props, "Walk Animation - Fade In Time", this, &WalkAnimator::OnFadeInTime);
  AddCallback<float>(props, "Walk Animation - Fade Out Time", this, &WalkAnimator::OnFadeOutTime);
  AddCallback<Handle<WalkBoxes>>(props, "Walk Animator - Walk Boxes", this, &WalkAnimator::OnWalkBoxes);
  AddCallback<Vector3>(props, "Look-at Target Node Position", this, &WalkAnimator::OnLookAtTargetNodePosition);
  AddCallback<float>(props, "Turn Dampen", this, &WalkAnimator::OnTurnDampen);
  AddCallback<bool>(props, "Use Forward Scale Min Clamp", this, &WalkAnimator::OnUseForwardScaleMinClamp);
  AddCallback<float>(props, "Forward Scale Min Clamp", this, &WalkAnimator::OnForwardScaleMinClamp);
  AddCallback<float>(props, "Walk Speed Scale", this, &WalkAnimator::OnWalkSpeedScale);
  // Fires every callback once, which starts all slots from the current key values.
  props->CallAllCallbacks(this);
  // Resets the previous placement, so the first Update does not count the jump from the old
  // agent's place as motion.
  if (Node* node = NodeOf(agent)) {
    mPrevPos = node->GetGlobalPosition();
    mPrevQuat = node->GetGlobalQuaternion();
  }
}

void WalkAnimator::NotifyForwardListeners() {
  Ptr<Animation> animation = mpForwardAnimation;
  // Passes a copy of the forward pointer, which may be null when the slot was cleared.
  mForwardAnimListeners.CallAll(&animation, GetMetaClassDescription<Ptr<Animation>>());
}

// Precondition: mpAgent and its node are non-null, which StartSlot and StartTalkingIdle check
// before calling.
void WalkAnimator::ApplyValue(const AnimOrChore& value, PlaybackController* controller, int mask,
                              int32_t chorePriority) {
  Agent* agent = mpAgent.Get();
  // When both are set, the animation wins over the chore.
  if (Animation* animation = value.mhAnim.GetObject()) {
    AnimationManager* manager = agent->GetNode()->GetAnimationManager(Symbol(), true);
    manager->mpAgent = mpAgent;
    manager->ApplyAnimation(Ptr<PlaybackController>(controller), Ptr<Animation>(animation), mask);
  } else if (Chore* chore = value.mhChore.GetObject()) {
    Map<String, String> remap;
    // The chore's default actor is remapped to this agent; the chore is instanced at chorePriority
    // with the given controller.
    remap[String("default")] = agent->GetName();
    chore->CreateInstance(chorePriority, &remap, Ptr<PlaybackController>(controller));
  }
}

// The slot kind indexes the messages, controllers and stored values in the same order: idle, face
// idle, eyes, forward.
void WalkAnimator::StartSlot(SlotKind kind, const AnimOrChore& v) {
  static const char* const kMessages[] = {
      "WalkAnimation - Can't find idle animation '", "WalkAnimation - Can't find face idle animation '",
      "WalkAnimation - Can't find eye animation '", "WalkAnimation - Can't find forward animation '"};
  Ptr<PlaybackController>* controllers[] = {&mpIdleController, &mpFaceIdleController, &mpEyeController,
                                            &mpForwardController};
  AnimOrChore* values[] = {&mIdleAnim, &mFaceIdleAnim, &mEyeAnim, &mForwardAnim};
  Ptr<PlaybackController>& controller = *controllers[kind];
  AnimOrChore& slot = *values[kind];
  const bool forward = kind == eSlotForward;
  if (controller) {
    // An unchanged value with a running controller is kept. Otherwise the old controller is
    // killed; with no controller, even the same value is restarted.
    if (v == slot) return;
    controller->Kill();
    controller = nullptr;
  }
  // Clearing first means every early return below leaves the slot empty.
  slot.Clear();
  if (forward) {
    mpForwardAnimation = nullptr;
    mpForwardVelocityValue = nullptr;
  }
  Agent* agent = mpAgent.Get();
  // A hidden or nodeless agent gets no controller; for the forward slot, listeners still learn
  // that the animation is now null.
  if (!agent || !agent->GetNode() || agent->IsHidden()) {
    if (forward) NotifyForwardListeners();
    return;
  }
  if (v.IsNull()) {
    // An unnamed null value just means no animation; only a named one that failed to resolve is
    // reported.
    if (!v.GetName().empty())
      ConsolePrint(String(kMessages[kind]) + v.GetName() + " for agent " + agent->GetName() + "'\n");
    if (forward) NotifyForwardListeners();
    return;
  }
  slot = v;
  slot.LockResources();
  controller = new PlaybackController;
  // Bit 0x1 raises face idle chores and bit 0x2 eye animations; UseCurrentPriorities sets both.
  const bool optionFace = (sPriorityOptions & 0x1u) != 0;
  const bool optionEyes = (sPriorityOptions & 0x2u) != 0;
  int32_t animPriority = kIdlePriority, chorePriority = kIdlePriority;
  // Idle keeps -1000 for both. Face idle animates at -1001, and its chore uses -1001 only with the
  // face option. Eyes chore at the eye walk priority, animation too only with the eye option.
  // Forward uses the walk priority for both.
  switch (kind) {
    case eSlotIdle: break;
    case eSlotFaceIdle:
      animPriority = kFaceIdlePriority;
      chorePriority = optionFace ? kFaceIdlePriority : kIdlePriority;
      break;
    case eSlotEyes:
      animPriority = optionEyes ? sEyeWalkPriority : kIdlePriority;
      chorePriority = sEyeWalkPriority;
      break;
    case eSlotForward: animPriority = chorePriority = sWalkPriority; break;
  }
  controller->SetPriority(animPriority);
  controller->SetFlag(PlaybackController::kLooping);
  const float length = v.GetLength();
  controller->SetLength(length);
  if (kind == eSlotIdle) {
    // Randomised only when the forced start is negative and the range has width. The default range
    // 0.85..1.15 with r = 0.5 gives scale 1.0, and the start falls at length·r2.
    const bool random = mIdleForceStart < 0.0f && mIdleScaleRange.max != mIdleScaleRange.min;
    if (random) {
      const float r = RandomUnit();
      const float r2 = RandomUnit();
      controller->SetTimeScale(mIdleScaleRange.min + (mIdleScaleRange.max - mIdleScaleRange.min) * r);
      controller->SetTime(length * r2);
    } else {
      controller->SetTimeScale(1.0f);
      // A negative forced start with an empty range starts at time 0.
      controller->SetTime(std::max(mIdleForceStart, 0.0f));
    }
  } else if (!forward) {
    const float r = RandomUnit();
    const float r2 = RandomUnit();
    // Face idle and eyes always get a random rate near 1 and a random start, so agents sharing an
    // animation fall out of step.
    controller->SetTimeScale(0.85f + 0.3f * r);
    controller->SetTime(length * r2);
  }
  ApplyValue(v, controller.Get(), forward ? kForwardMask : kStandingMask, chorePriority);
  // The forward controller is set up but never played here. For an animation it starts at
  // contribution 0 with its relativeNode transform as the velocity source, and Update drives its
  // time and contribution.
  if (forward) {
    if (Animation* animation = v.mhAnim.GetObject()) {
      mpForwardAnimation = animation;
      mpForwardVelocityValue =
          animation->FindAnimatedValue(Symbol("relativeNode"), GetMetaClassDescription<Transform>(), 0);
      controller->SetContribution(0.0f);
    }
    controller->SetName(Symbol(v.GetName()));
    NotifyForwardListeners();
    return;
  }
  controller->SetName(Symbol(v.GetName()));
  controller->Play();
}

void WalkAnimator::StartTalkingIdle(const AnimOrChore& v) {
  mTalkingIdleAnim.Clear();
  // An invalid value or a nodeless agent leaves no talk controller.
  if (!v.IsValid() || !mpAgent || !mpAgent->GetNode()) {
    mpTalkController = nullptr;
    return;
  }
  mTalkingIdleAnim = v;
  mTalkingIdleAnim.LockResources();
  mpTalkController = new PlaybackController;
  PlaybackController* c = mpTalkController.Get();
  c->SetPriority(kTalkPriority);
  c->SetFlag(PlaybackController::kLooping);
  const float length = v.GetLength();
  c->SetLength(length);
  // Starts silent: OnTalking fades it in, and OnTalkingIdle cross-fades into it.
  c->SetContribution(0.0f);
  const float r = RandomUnit();
  const float r2 = RandomUnit();
  c->SetTimeScale(0.85f + 0.3f * r);
  c->SetTime(length * r2);
  ApplyValue(v, c, kStandingMask, kTalkPriority);
  c->SetName(Symbol(v.GetName()));
  c->Play();
}

void WalkAnimator::OnTalking(const bool& on) {
  const float t = TalkTransitionTime();
  if (on) {
    // Already talking: the running controller is kept.
    if (mpTalkController) return;
    AnimOrChore idle;
    if (PropertySet* props = PropsOf(mpAgent)) props->GetKeyValue(Symbol("Talking Idle"), idle, 1);
    StartTalkingIdle(idle);
    if (mpTalkController) {
      mpTalkController->SetContribution(1.0f);
      mpTalkController->FadeIn(t, PlaybackController::eFadeLinear);
    }
  } else if (mpTalkController) {
    mpTalkController->FadeOut(t, PlaybackController::eFadeLinear);
    // The reference is dropped at once, so a later start makes a fresh controller.
    mpTalkController = nullptr;
  }
}

void WalkAnimator::OnTalkingIdle(const AnimOrChore& v) {
  PropertySet* props = PropsOf(mpAgent);
  bool talking = false;
  // A new talking idle matters only while the Talking key reads true.
  if (!props || !props->GetKeyValue(Symbol("Talking"), talking, 1) || !talking) return;
  if (mpTalkController && v == mTalkingIdleAnim) return;
  Ptr<PlaybackController> old = mpTalkController;
  StartTalkingIdle(v);
  // Fades the old controller out and the new one in over the preference time.
  PlaybackController::CrossFade(old, mpTalkController, TalkTransitionTime(), 1.0f, 0);
}

void WalkAnimator::OnAnimationSet(const Set<String>& v) {
  Node* node = NodeOf(mpAgent);
  if (!node) return;
  AnimationManager* manager = node->GetAnimationManager(Symbol(), true);
  manager->mpAgent = mpAgent;
  // The key's set of names becomes the animation manager's prefixes, replacing the previous set.
  manager->mAnimationPrefixes = v;
}

void WalkAnimator::OnWalkBoxes(const Handle<WalkBoxes>& v) { mhWalkBoxes.SetObject(v.GetHandleObjectInfo()); }

void WalkAnimator::OnLookAtTargetNodePosition(const Vector3& v) {
  Agent* agent = mpAgent.Get();
  SkeletonInstance* skeleton = agent ? SkeletonInstance::FromAgent(agent) : nullptr;
  if (!skeleton) return;
  String name("LookHere");
  // Defaults to LookHere when the key is missing; the extra node is created when the skeleton
  // lacks it.
  if (PropertySet* props = PropsOf(mpAgent)) props->GetKeyValue(Symbol("Look-at Target Node Name"), name, 1);
  SkeletonInstance::ExtraNode* extra = skeleton->FindOrAddExtraNode(Symbol(name), true);
  Node* node = extra ? extra->mNode.Get() : nullptr;
  if (!node) return;
  node->mLocalPos = v;
  node->InvalidateGlobalTransform();
  node->AttachTo(agent->GetNode(), false);
}

namespace {

// Makes the companion agent of that name in the owner's scene, at the
// position in the owner's frame, unless an agent of that name exists. A
// companion is transient: the owner makes it again, so the scene neither
// saves it nor creates it from its entry.
Agent* MakeCompanion(Agent& owner, const String& name, const Handle<PropertySet>& props, const Vector3& position) {
  // Also returns null when an agent of that name already exists.
  if (Agent::FindAgent(Symbol(name))) return nullptr;
  Scene* scene = owner.GetScene();
  if (!scene) return nullptr;
  Ptr<Agent> companion = scene->CreateAgent(name, props, position, Quaternion::Identity, true);
  if (Node* node = companion ? companion->GetNode() : nullptr) node->AttachTo(owner.GetNode(), false);
  return companion.Get();
}

} // namespace

void WalkAnimator::OnEyeLookAtProperties(const Handle<PropertySet>& v) {
  Agent* agent = mpAgent.Get();
  if (!agent || !v.GetObject()) return;
  Vector3 position;
  if (PropertySet* props = PropsOf(mpAgent)) props->GetKeyValue(Symbol("Eye Look-At Position"), position, 1);
  // Named obj_lookAt plus the owner's name, so a second call finds it and makes no copy.
  MakeCompanion(*agent, String("obj_lookAt") + agent->GetName(), v, position);
}

void WalkAnimator::OnShadowProperties(const Handle<PropertySet>& v) {
  Agent* agent = mpAgent.Get();
  PropertySet* shadowSet = v.GetObject();
  if (!agent || !shadowSet) return;
  const String name = agent->GetName() + "_shadow";
  if (Agent::FindAgent(Symbol(name))) return;
  // Default offset just above the owner's origin, overridden by the shadow set's own offset key.
  Vector3 position(0.0f, 0.001f, 0.0f);
  shadowSet->GetKeyValue(Symbol("Shadow Offset"), position, 1);
  Agent* shadow = MakeCompanion(*agent, name, v, position);
  PropertySet* from = PropsOf(mpAgent);
  PropertySet* to = shadow ? shadow->mhAgentProps.GetObject() : nullptr;
  bool visible = true;
  if (from && to && from->GetKeyValue(Symbol("Runtime: Visible"), visible, 1))
    to->SetKeyValue(Symbol("Runtime: Visible"), &visible, true);
}

Ptr<Agent> WalkAnimator::FindShadowAgent() const {
  if (!mpAgent) return nullptr;
  // Found by name alone, the same name OnShadowProperties gives it.
  return Ptr<Agent>(Agent::FindAgent(Symbol(mpAgent->GetName() + "_shadow")));
}

void WalkAnimator::SetHidden(bool hidden) {
  if (Ptr<Agent> shadow = FindShadowAgent()) shadow->SetHidden(hidden);
  Ptr<PlaybackController> standing[] = {mpEyeController, mpIdleController, mpFaceIdleController};
  if (hidden) {
    // Hiding stops only the three standing controllers; the forward and talk controllers are left
    // as they are.
    for (Ptr<PlaybackController>& c : standing)
      if (c) c->Stop();
    return;
  }
  // Showing fires every callback again, so the slots rebuild from the current keys before the
  // standing controllers play.
  if (PropertySet* props = PropsOf(mpAgent)) props->CallAllCallbacks(this);
  for (Ptr<PlaybackController>* c : {&mpEyeController, &mpIdleController, &mpFaceIdleController})
    if (*c) (*c)->Play();
}

void WalkAnimator::CreateModuleProps(PropertySet& props) {
  const AnimOrChore none;
  const bool off = false, on = true;
  // A forced start of -1 makes idles take a random rate and start from the default range
  // 0.85..1.15.
  const float tenth = 0.1f, turn = 12.5f, forceStart = -1.0f, one = 1.0f;
  const Set<String> noSet;
  const String lookHere("LookHere");
  const Vector3 lookAt(0.0f, 1.5f, 0.0f), zero, eyeAt(0.0f, 1.5f, 1.5f);
  const Handle<WalkBoxes> noBoxes;
  const Handle<PropertySet> noSetHandle;
  const TRange<float> range(0.85f, 1.15f);
  props.SetKeyValue(Symbol("Walk Animation - Idle"), &none, true);
  props.SetKeyValue(Symbol("Walk Animation - Idle Face"), &none, true);
  props.SetKeyValue(Symbol("Walk Animation - Forward"), &none, true);
  props.SetKeyValue(Symbol("Walk Animation - Eyes"), &none, true);
  props.SetKeyValue(Symbol("Talking Idle"), &none, true);
  props.SetKeyValue(Symbol("Talking"), &off, true);
  props.SetKeyValue(Symbol("Walk Animation - Blend Animations"), &on, true);
  props.SetKeyValue(Symbol("Walk Animation - Fade In Time"), &tenth, true);
  props.SetKeyValue(Symbol("Walk Animation - Fade Out Time"), &tenth, true);
  props.SetKeyValue(Symbol("Walk Animation - Animation Set"), &noSet, true);
  props.SetKeyValue(Symbol("Look-at Target Node Name"), &lookHere, true);
  props.SetKeyValue(Symbol("Look-at Target Node Position"), &lookAt, true);
  props.SetKeyValue(Symbol("Look-at Target Node Offset"), &zero, true);
  props.SetKeyValue(Symbol("Walk Animator - Walk Boxes"), &noBoxes, true);
  props.SetKeyValue(Symbol("Shadow Properties"), &noSetHandle, true);
  props.SetKeyValue(Symbol("Turn Dampen"), &turn, true);
  props.SetKeyValue(Symbol("Idle Scale Range"), &range, true);
  props.SetKeyValue(Symbol("Idle Force Start"), &forceStart, true);
  props.SetKeyValue(Symbol("Eye Look-At Properties"), &noSetHandle, true);
  props.SetKeyValue(Symbol("Eye Look-At Position"), &eyeAt, true);
  props.SetKeyValue(Symbol("Use Forward Scale Min Clamp"), &off, true);
  props.SetKeyValue(Symbol("Forward Scale Min Clamp"), &one, true);
  props.SetKeyValue(Symbol("Walk Speed Scale"), &one, true);
}

bool WalkAnimator::CreateModuleProps() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { CreateModuleProps(props); });
}

// ---- priorities

void WalkAnimator::UseCurrentPriorities() { sPriorityOptions |= 0x3u; }

void WalkAnimator::UsePrioritiesVer2() {
  UseCurrentPriorities();
  // Raises walk and eye walk priorities from -599/-598 to -549/-548 and switches both priority
  // options on.
  sWalkPriority = -549;
  sEyeWalkPriority = -548;
}

void WalkAnimator::ResetPrioritiesForTesting() {
  // Returns all three priority settings to their starting values.
  sPriorityOptions = 0;
  sWalkPriority = -599;
  sEyeWalkPriority = -598;
}

// ---- speed matching

void WalkAnimator::UpdateAll() {
  WalkAnimator* w = GetList().GetHead();
  while (w) {
    // Taken before Update, so the walk continues even if w leaves the list during its update.
    WalkAnimator* next = w->mpNext;
    w->Update();
    w = next;
  }
}

void WalkAnimator::Update() {
  Agent* agent = mpAgent.Get();
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return;
  Scene* scene = agent->GetScene();
  const float s = scene ? scene->mTimeScale : 1.0f;
  // A paused scene returns before mPrevPos is updated, so motion made during the pause counts on
  // the next running frame.
  if (s == 0.0f) return;
  // The frame delta is scaled by the clock's time scale already; the
  // second scaling is the engine's own rule and is kept as it is.
  const float dt = FrameClock::GetTimeScale() * FrameClock::GetFrameTime() * s;
  const Vector3 position = node->GetGlobalPosition();
  const Quaternion rotation = node->GetGlobalQuaternion();
  // A frame without time gives infinite or NaN components; a NaN speed
  // counts as standing, an infinite one as moving at the animation's rate.
  const Vector3 v = rotation.Conjugate().Rotate(position - mPrevPos) / dt;
  float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
  // A skipped frame counts as standing; the flag lasts one Update only.
  if (mbSkipNextMotion) speed = 0.0f;
  if (PlaybackController* forward = mpForwardController.Get()) {
    if (speed > 0.0001f) {
      // Paused so that playback does not advance it; its time is set by hand below.
      forward->Pause();
      float c = forward->mContribution;
      // Example: dt 0.02 and fade in time 0.1 add 0.2 per frame, reaching 1 after five frames;
      // without blending it jumps to 1.
      if (c < 1.0f) c = mbBlendAnimations ? std::min(c + dt / mFadeInTime, 1.0f) : 1.0f;
      float time = forward->GetTime() + dt;
      if (mpForwardVelocityValue) {
        ComputedValue<Transform> sample;
        EvaluateWalkTransform(mpForwardVelocityValue, forward->GetTime(), sample);
        // f is the animation's own forward speed at its current time.
        const float f = sample.mValue.mTrans.z + sample.mValue.mRot.Rotate(sample.mAdditiveValue.mTrans).z;
        // Example: agent at 1.5 units/s, animation at 3: r = 0.5, so the animation advances 0.01
        // for dt 0.02. A negative r plays it backwards.
        float r = v.z / f;
        if (mbUseForwardScaleMinClamp && r < mForwardScaleMinClamp) r = mForwardScaleMinClamp;
        // A zero f gives an infinite r, which is rejected, as are NaN, huge and tiny ratios; the
        // time then advances by plain dt.
        if (std::isfinite(r) && std::fabs(r) < 1e30f && std::fabs(r) > 0.001f) time = forward->GetTime() + r * dt;
      }
      forward->SetTime(time);
      forward->SetContribution(c);
    } else {
      const float c = forward->mContribution;
      // Fully faded out or skipped: rewinds to 0 and stops, so the next walk starts from the
      // beginning.
      if (c <= 0.0f || mbSkipNextMotion) {
        forward->SetTime(0.0f);
        forward->Stop();
      } else {
        // Example: contribution 1, dt 0.02, fade out time 0.1 gives 0.8. Without blending it drops
        // to 0, and the next standing frame stops it.
        const float next = mbBlendAnimations ? c - std::min(dt / mFadeOutTime, 1.0f) : 0.0f;
        forward->SetContribution(next < 0.0f ? 0.0f : next);
      }
    }
  }
  mbSkipNextMotion = false;
  mPrevPos = position;
}

void WalkAnimator::ForceForwardActive(bool on) {
  PlaybackController* forward = mpForwardController.Get();
  if (!forward) return;
  // Off restores whatever the last on saved, so calls must pair: on, then off.
  if (on) {
    mbSavedForwardActive = forward->IsActive();
    mSavedForwardContribution = forward->mContribution;
    forward->SetPlayingIfChanged(true);
    forward->SetContribution(1.0f);
  } else {
    forward->SetPlayingIfChanged(mbSavedForwardActive);
    forward->SetContribution(mSavedForwardContribution);
  }
}

Vector3 WalkAnimator::GetForwardAnimVelocity() {
  PlaybackController* forward = mpForwardController.Get();
  if (!mpForwardVelocityValue || !forward) return Vector3();
  const float contribution = forward->mContribution;
  const bool active = forward->IsActive();
  // Full contribution and playing state are forced only during the evaluation, so the sample sees
  // the whole value; both are restored afterwards.
  forward->SetContribution(1.0f);
  if (!active) forward->SetPlayingIfChanged(true);
  ComputedValue<Transform> s;
  EvaluateWalkTransform(mpForwardVelocityValue, forward->GetTime(), s);
  if (!active) forward->SetPlayingIfChanged(false);
  forward->SetContribution(contribution);
  // Forward velocity in the animation's frame, scaled by the Walk Speed Scale key; a default
  // Vector3 without a velocity value or controller.
  return (s.mValue.mTrans + s.mValue.mRot.Rotate(s.mAdditiveValue.mTrans)) * mWalkSpeedScale;
}
