/*
 * Implements the navigation-camera module object: its meta description, pool and global list, the
 * module setup hook, binding to an agent, the key setters, camera-animation loading, the
 * animation-time search and resets. SetupNavCamModule creates a NavCam on an agent that has both
 * this template and the camera template, then SetAgent binds it. SetAgent builds the internal
 * controller, registers one key callback per template key and pushes every current key value
 * through the setters. SetAnimation needs mpAgent and mpController only for chore-based
 * animations, and those are both set before the key callbacks run. Orbit offsets that arrive
 * before both limits are held until FinishPendingOrbit.
 */
#include "scene/navcam/NavCam.h"

#include "core/ConsoleHook.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/propertyset/PropertySetFile.h"
#include "scene/AgentModules.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Registers a callback on the property set so that a change to the key calls setter on camera with
// the key's new value, typed as Value.
template <class Value, class Setter>
void Bind(PropertySet* props, NavCam* camera, const char* key, Setter setter) {
  props->AddKeyCallback(Symbol(key), new Method1<NavCam, Value, Ptr<NavCam>>(camera, setter));
}

// Clamps v into [lo, hi], and hi wins when the limits cross: (5, 0, 3) gives 3, and (1, 4, 2)
// gives 2.
float ClampComponent(float v, float lo, float hi) { return std::min(hi, std::max(lo, v)); }

} // namespace

// Describes 17 members, matching the array's size; mMode is an int32_t but is described with
// EnumMode's description, so it gets an explicit row instead of META_MEMBER.
void NavCam::InitMetaClassDescription(MetaClassDescription& d) {
  // The standard function table: the pool, the copy constructor below.
  static MetaMemberDescription members[17];
  SetMetaMembers(d, members,
                 {META_MEMBER(NavCam, mpAgent),
                  MetaMemberRow{"mMode", int32_t(offsetof(NavCam, mMode)), GetMetaClassDescription<EnumMode>},
                  META_MEMBER(NavCam, mHomePos), META_MEMBER(NavCam, mpTarget), META_MEMBER(NavCam, mTargetOffset),
                  META_MEMBER(NavCam, mbMoving), META_MEMBER(NavCam, mhNavCamAnim), META_MEMBER(NavCam, mAnimationTime),
                  META_MEMBER(NavCam, mHorizontalTriggerPercentage), META_MEMBER(NavCam, mVerticalTriggerPercentage),
                  META_MEMBER(NavCam, mDampenValue), META_MEMBER(NavCam, mOrbitPos), META_MEMBER(NavCam, mOrbitMax),
                  META_MEMBER(NavCam, mOrbitMin), META_MEMBER(NavCam, mMinMoveAmount),
                  META_MEMBER(NavCam, mMinRotateAmount), META_MEMBER(NavCam, mbOrbitRelative)});
}

MetaClassDescription* NavCam::GetConcreteMetaClassDescription() const { return GetMetaClassDescription<NavCam>(); }

Pool& NavCam::GetPool() { return DeclareClassPool<NavCam>("NavCam", 64, 32); }

LinkedList<NavCam, 0>& NavCam::GetList() {
  // A function-local static, so the list exists before the first NavCam registers itself, whatever
  // the order of static construction.
  static LinkedList<NavCam, 0> list;
  return list;
}

// The two values are named exactly as the tracks SetAnimation searches for ("absoluteNode", "Field
// of View"). The field of view starts with weight 0, so the camera keeps its own field of view
// until an animation brings a field-of-view track. Each new camera joins the list's tail, which
// keeps the list in creation order.
NavCam::NavCam() {
  mpTransformValue = new SingleValue<Transform>();
  mpTransformValue->mName = Symbol("absoluteNode");
  mpTransformValue->mValue = Transform();
  mpTransformValue->SetValueKind(4);
  mpFovValue = new SingleContributionValue<float>();
  mpFovValue->mName = Symbol("Field of View");
  mpFovValue->SetValueKind(5);
  mpFovValue->mFlags |= kFovValueFlag;
  mpFovValue->mContribution = 0.0f;
  mValues.Append(Ptr<AnimationValueInterfaceBase>(mpTransformValue));
  mValues.Append(Ptr<AnimationValueInterfaceBase>(mpFovValue));
  GetList().PushBack(this);
}

// Delegating to the default constructor gives the copy its own two values and its own list entry;
// the agent, target, controller, animation, names and orbit flags are not copied, so the copy
// starts unbound.
NavCam::NavCam(const NavCam& other) : NavCam() {
  mMode = other.mMode;
  mHomePos = other.mHomePos;
  mTargetOffset = other.mTargetOffset;
  mAnimationTime = other.mAnimationTime;
  mHorizontalTriggerPercentage = other.mHorizontalTriggerPercentage;
  mVerticalTriggerPercentage = other.mVerticalTriggerPercentage;
  mDampenValue = other.mDampenValue;
  mOrbitPos = other.mOrbitPos;
  mOrbitMax = other.mOrbitMax;
  mOrbitMin = other.mOrbitMin;
  mMinMoveAmount = other.mMinMoveAmount;
  mMinRotateAmount = other.mMinRotateAmount;
  mbOrbitRelative = other.mbOrbitRelative;
}

// The order matters: SetAnimation still uses mpFovValue and returns the old animation's locks, and
// SetAgent kills the controller and removes this camera's key callbacks, both before it leaves the
// list.
NavCam::~NavCam() {
  mpTarget.Clear();
  SetAnimation(AnimOrChore());
  SetAgent(Ptr<Agent>());
  GetList().Remove(this);
}

// ------------------------------------------------------------ the module

void NavCam::SetupNavCamModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate) {
  if (!agent) return;
  const Handle<PropertySet> camera{String(CameraModule::kTemplateName)};
  // Both the caller's template and the camera template must be among the agent's modules;
  // otherwise no navigation camera is created.
  if (!AgentModules::HasModule(*agent, moduleTemplate) || !AgentModules::HasModule(*agent, camera)) return;
  Node* node = agent->GetNode();
  if (!node) return;
  // Runs before the camera binds, so that the apply-animation hook in SetAgent finds the agent
  // ready.
  if (const auto& ensure = Scene::Hooks().mEnsureMoverAndAnimationManager) ensure(*agent);
  auto* navCam = new NavCam();
  // Attached under the empty Symbol; SetAgent then looks up the Camera object data on the same
  // node.
  node->AddObjData(navCam, Symbol());
  navCam->SetAgent(agent);
}

void NavCam::WriteModuleDefaults(PropertySet& props) {
  // Each key is stored from a pointer to the value, so every literal below must already have the
  // key's exact type, for example 0.4f as float and String("LookHere") as String.
  const auto set = [&](const char* key, const auto& value) { props.SetKeyValue(Symbol(key), &value, true); };
  EnumMode mode;
  mode.mVal = eLookAt;
  set("NavCam - Mode", mode);
  set("NavCam - Home Position", Vector3(0.0f, 0.0f, 0.0f));
  set("NavCam - Trigger Horizontal Percentage", 0.4f);
  set("NavCam - Trigger Vertical Percentage", 0.4f);
  set("NavCam - Target Agent", String());
  set("NavCam - Target Agent Node", String("LookHere"));
  set("NavCam - Target Offset", Vector3(0.0f, 0.0f, 0.5f));
  set("NavCam - Orbit Offset", Polar(1.0f, 0.0f, 0.0f));
  set("NavCam - Orbit Min", Polar(0.0001f, -99999.0f, -99999.0f));
  set("NavCam - Orbit Max", Polar(9999.0f, 99999.0f, 99999.0f));
  set("NavCam - Animation", AnimOrChore());
  set("NavCam - Animation Time", 0.0f);
  set("NavCam - Dampen", 5.0f);
  set("NavCam - Interesting Agents", DCArray<String>());
  set("NavCam - Reset on Activate", true);
  set("NavCam - Orbit Relative", false);
  set("NavCam - Dynamic Conversation Reference Agent", String("cam_nav"));
  set("NavCam - Dynamic Conversation Distance", 2.0f);
  set("NavCam - Always Active", false);
}

bool NavCam::WriteModuleDefaults() {
  return WriteModuleTemplateFile(kTemplateName, [](PropertySet& props) { WriteModuleDefaults(props); });
}

// ------------------------------------------------------------ binding

void NavCam::SetAgent(const Ptr<Agent>& agent) {
  // Clearing the flags means a new agent's orbit limits must arrive again before an offset is
  // clamped and applied.
  mOrbitFlags = 0;
  if (mpController) {
    mpController->Kill();
    mpController = nullptr;
  }
  // Removes the callbacks of the agent being left, so its key changes stop reaching this camera.
  if (mpAgent)
    if (PropertySet* props = mpAgent->GetAgentProps().GetObject()) props->RemoveAllCallbacks(this);
  mpAgent = agent.Get();
  if (!agent) return;
  Node* node = agent->GetNode();
  mpCamera = node ? node->GetObjData<Camera>(Symbol(), false) : nullptr;

  // The controller starts looping and stopped at a length of 1; SetAnimation sets the real length,
  // and the per-frame step plays or stops it according to the mode.
  auto* controller = new PlaybackController();
  mpController = controller;
  controller->SetName(Symbol(agent->GetName() + " - Internal NavCam controller"));
  controller->SetPriority(-1000);
  controller->SetLength(1.0f);
  controller->SetFlag(PlaybackController::kLooping);
  controller->Stop();

  // Applying the controller at once leaves the camera where it is.
  if (node) mpTransformValue->mValue = node->GetGlobalTransform();
  // Keeps the current field of view when an earlier field-of-view track is still present, for the
  // same reason as the transform above.
  if (mpFovTrack && mpCamera) mpFovValue->mValue = mpCamera->mHFOV;

  if (PropertySet* props = agent->GetAgentProps().GetObject()) {
    Bind<EnumMode>(props, this, "NavCam - Mode", &NavCam::SetMode);
    Bind<Vector3>(props, this, "NavCam - Home Position", &NavCam::SetHomePos);
    Bind<float>(props, this, "NavCam - Trigger Horizontal Percentage", &NavCam::SetHorizontalTriggerPercentage);
    Bind<float>(props, this, "NavCam - Trigger Vertical Percentage", &NavCam::SetVerticalTriggerPercentage);
    Bind<String>(props, this, "NavCam - Target Agent", &NavCam::SetTargetAgentName);
    Bind<String>(props, this, "NavCam - Target Agent Node", &NavCam::SetTargetNodeName);
    Bind<Vector3>(props, this, "NavCam - Target Offset", &NavCam::SetTargetOffset);
    Bind<AnimOrChore>(props, this, "NavCam - Animation", &NavCam::SetAnimation);
    Bind<float>(props, this, "NavCam - Animation Time", &NavCam::SetAnimationTime);
    Bind<float>(props, this, "NavCam - Dampen", &NavCam::SetDampenValue);
    Bind<DCArray<String>>(props, this, "NavCam - Interesting Agents", &NavCam::SetInterestingAgents);
    Bind<bool>(props, this, "NavCam - Reset on Activate", &NavCam::SetResetOnActivate);
    Bind<bool>(props, this, "NavCam - Orbit Relative", &NavCam::SetOrbitRelative);
    Bind<String>(props, this, "NavCam - Dynamic Conversation Reference Agent",
                 &NavCam::SetDynamicConversationReferenceAgent);
    Bind<float>(props, this, "NavCam - Dynamic Conversation Distance", &NavCam::SetDynamicConversationDistance);
    Bind<bool>(props, this, "NavCam - Always Active", &NavCam::SetAlwaysActive);
    Bind<Polar>(props, this, "NavCam - Orbit Offset", &NavCam::SetOrbitOffset);
    Bind<Polar>(props, this, "NavCam - Orbit Min", &NavCam::SetOrbitMin);
    Bind<Polar>(props, this, "NavCam - Orbit Max", &NavCam::SetOrbitMax);
    // Pushes every current key value through the setters at once, so the camera starts with the
    // agent's settings instead of its defaults.
    props->CallAllCallbacks(this);
  }

  // The controller is applied only after the values above have been seeded from the node.
  if (const auto& apply = Scene::Hooks().mApplyAnimation) apply(*agent, *mpController, *this);
}

// ------------------------------------------------------------ keys

void NavCam::SetTargetAgentName(const String& name) {
  mTargetAgentName = name;
  // Resolving by name is deferred: the next PeriodicCall looks the agent up again.
  mbTargetResolved = false;
}

void NavCam::SetTargetNodeName(const String& name) {
  mTargetNodeName = name;
  mbTargetResolved = false;
}

void NavCam::SetAnimationTime(float t) {
  mAnimationTime = t;
  // Applies at once, so a key change moves the animation's time without waiting for the solve.
  if (mpController) mpController->SetTime(t);
}

Polar NavCam::ClampOrbit(const Polar& p) const {
  return Polar(ClampComponent(p.mR, mOrbitMin.mR, mOrbitMax.mR),
               ClampComponent(p.mTheta, mOrbitMin.mTheta, mOrbitMax.mTheta),
               ClampComponent(p.mPhi, mOrbitMin.mPhi, mOrbitMax.mPhi));
}

void NavCam::SetOrbitOffset(const Polar& p) {
  // A clamped offset needs both limits. With the template's limits (radius 0.0001..9999), an
  // offset of radius 1 stays 1. After the offset is set, later limit changes do not clamp it
  // again.
  if ((mOrbitFlags & (kOrbitMinKnown | kOrbitMaxKnown)) == (kOrbitMinKnown | kOrbitMaxKnown)) {
    mOrbitPos = ClampOrbit(p);
    mOrbitFlags |= kOrbitPosSet;
  } else {
    // Held until FinishPendingOrbit runs with both limits known.
    mPendingOrbitPos = p;
  }
}

void NavCam::SetOrbitMin(const Polar& p) {
  mOrbitMin = p;
  mOrbitFlags |= kOrbitMinKnown;
}

void NavCam::SetOrbitMax(const Polar& p) {
  mOrbitMax = p;
  mOrbitFlags |= kOrbitMaxKnown;
}

void NavCam::FinishPendingOrbit() {
  // Runs only when both limit bits are set and the position bit is not: flags 0x3 proceed, while
  // 0x7 (already set) and 0x1 (max unknown) return.
  if ((mOrbitFlags & (kOrbitMinKnown | kOrbitMaxKnown | kOrbitPosSet)) != (kOrbitMinKnown | kOrbitMaxKnown)) return;
  mOrbitPos = ClampOrbit(mPendingOrbitPos);
  mOrbitFlags |= kOrbitPosSet;
}

// ------------------------------------------------------------ the camera animation

void NavCam::SetAnimation(AnimOrChore animation) {
  mpAnimation = nullptr;
  mpTransformTrack = mpFovTrack = nullptr;
  mpChoreAnimation.reset();
  mpFovValue->mContribution = 0.0f;
  // The old value's locks go back whether or not it ever loaded.
  mhNavCamAnim.Clear();
  mhNavCamAnim = animation;
  if (mhNavCamAnim.IsNull()) return;
  mhNavCamAnim.LockResources();

  // A plain animation handle takes precedence; a chore is built into an animation only when this
  // camera is bound to an agent with a controller.
  if (Animation* loaded = mhNavCamAnim.mhAnim.IsEmpty() ? nullptr : mhNavCamAnim.mhAnim.GetObject()) {
    mpAnimation = loaded;
  } else if (!mhNavCamAnim.mhChore.IsEmpty() && mpAgent && mpController) {
    if (const auto& create = Scene::Hooks().mCreateChoreAgentAnimation)
      if (Animation* built = create(mhNavCamAnim.mhChore, *mpAgent, *mpController)) {
        // Owned here, so the next SetAnimation or the destructor releases it.
        mpChoreAnimation.reset(built);
        mpAnimation = built;
      }
  }

  if (Animation* anim = mpAnimation.Get()) {
    // The looping controller's length follows the animation, so controller times map onto the
    // animation's own timeline.
    if (mpController) mpController->SetLength(anim->mLength);
    mpTransformTrack = anim->FindAnimatedValue(Symbol("absoluteNode"), GetMetaClassDescription<Transform>(), 0);
    mpFovTrack = anim->FindAnimatedValue(Symbol("Field of View"), GetMetaClassDescription<float>(), 0);
    if (!mpTransformTrack)
      ConsoleHookPrint(0, nullptr,
                       ("NavCam::SetAnimation:\"" + mhNavCamAnim.GetName() +
                        "\" does not have absoulte position and rotations data!\n")
                           .c_str());
    // A field-of-view track gets full weight, starting from the camera's current field of view.
    if (mpFovTrack) {
      if (mpCamera) mpFovValue->mValue = mpCamera->mHFOV;
      mpFovValue->mContribution = 1.0f;
    }
  }
  // Forces the next solve even if the aim point stays inside the trigger box.
  mbMoving = true;
}

float NavCam::FindClosestAnimationTime(const Vector3& p) {
  Agent* target = mpTarget.Get();
  // Without a transform track there is no camera pose to search.
  if (!target || !mpAnimation || !mpTransformTrack) return 0.0f;
  Scene* scene = target->GetScene();
  Camera* view = scene ? scene->GetViewCamera() : nullptr;

  const float length = mpAnimation->mLength;
  // Behind-camera samples score at least 1,000,000, which is still below kNotFound, so tAny always
  // takes a sample when at least one is taken. With a length of 0 or less no sample is taken, and
  // kNotFound is returned.
  float bestAny = kNotFound, bestVisible = kNotFound, tAny = kNotFound, tVisible = kNotFound;
  float step = 0.1f, start = 0.0f, end = length;
  for (;;) {
    // A step too small for t's precision (0.0001 s from 2048 s on, 0.1 s
    // from 2^21 s) no longer moves it: the pass ends there, with the same
    // best samples a pass that went on for ever would hold.
    for (float t = start, next = 0.0f; t < end; t = next) {
      next = t + step;
      if (!(next > t)) next = end;
      if (mpController) mpController->SetTime(t);
      ComputedValue<Transform> out;
      out.mValue.mRot = Quaternion(0.0f, 0.0f, 0.0f, 0.0f);
      // The track is evaluated with the controller's live weight, as it would be during playback.
      const float contribution = mpController ? mpController->mActiveContribution : 1.0f;
      mpTransformTrack->ComputeValue(&out, t, &contribution);
      // Brings p into the camera's frame at time t: x and y are the off-axis distances, and z > 0
      // means the point is in front of the camera.
      const Vector3 v = out.mValue.mRot.Conjugate().Rotate(p - out.mValue.mTrans);
      // A point not in front of the camera counts as a million units off.
      const float k = v.z > 0.0f ? 0.0f : -1000000.0f;
      const float d = std::sqrt(v.x * v.x + v.y * v.y + k * k);
      if (d < bestAny) {
        bestAny = d;
        tAny = t;
      }
      if (view && view->IsPointInViewFrustum(v) && d < bestVisible) {
        bestVisible = d;
        tVisible = t;
      }
    }
    // When no sample's point is in the view frustum, the best sample overall is the answer and no
    // refinement runs.
    if (tVisible == kNotFound) return tAny;
    // The next pass searches one step on each side of the best visible time: tVisible = 1.3 at
    // step 0.1 gives [1.2, 1.4) at step 0.01.
    start = std::max(tVisible - step, 0.0f);
    end = std::min(tVisible + step, length);
    // The factor is the single-precision 0.1 widened, so the passes step
    // 0.1, 0.01, 0.001 and 1.0000000475e-04 (just above the bound).
    step = float(double(step) * double(0.1f));
    if (!(double(step) > double(0.0001f))) return tVisible;
  }
}

// ------------------------------------------------------------ resets

void NavCam::ResetAll() {
  // Sets only flags; each camera snaps during its own next solve.
  for (NavCam* c = GetList().GetHead(); c; c = LinkedList<NavCam, 0>::Next(c)) c->mbResetPending = true;
  if (const auto& raise = Scene::Hooks().mRaiseRenderDelay) raise(1);
}

void NavCam::Settle(bool settle) {
  // false only clears the flag; it does not move anything.
  mbResetPending = settle;
  if (!settle || !mpAgent) return;
  // Without a view camera there is nothing to frame: the flag stays for the
  // next frame.
  Scene* scene = mpAgent->GetScene();
  if (scene && scene->GetViewCamera()) Update();
}
