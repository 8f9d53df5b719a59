#include "animation/agents/Mover.h"

#include "animation/AnimationMixer.h"
#include "animation/controller/PlaybackController.h"
#include "core/Timer.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaFunctionTable.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"

#include <cstddef>

namespace {

constexpr Symbol kAbsoluteNode = MakeSymbol("absoluteNode");
constexpr Symbol kRelativeNode = MakeSymbol("relativeNode");

// The step's helpers are inlined into it: placements handed back through
// memory in parts and reloaded whole stall the step more than its
// arithmetic costs.

// The mixer's walk for its most common state, one value below the
// additive bound that is not skipped: the walk's own steps for a single
// level (the same operations in the same order, so the same bits), without
// its scratch records and level bookkeeping. False when the walk must run.
[[gnu::always_inline]] inline bool MixSingleValue(AnimationMixerBase& mixer, ComputedValue<Transform>& out) {
  using mixer_walk::Split;
  if (mixer.mFlags & AnimationValueInterfaceBase::kFlagMixerDirty) return false;
  if (mixer.mActiveValues.GetCount() != 1) return false;
  const AnimationMixerValueInfo* only = mixer.mActiveValues.GetHead();
  PlaybackController* controller = only->mpController.Get();
  if (controller->mPriority >= mixer.mAdditivePriorityBound) return false;
  if ((mixer.mFlags & AnimationMixerBase::kFlagSkipPaused) && controller->IsPaused()) return false;
  const float weight = only->mpWeights[0] * controller->mActiveContribution * kDefaultContributions[0];
  ComputedValue<Transform> slot;
  MixRule<Transform>::Start(slot);
  slot.SetContribution(0.0f);
  slot.mAdditivePassThrough = 1.0f;
  only->mpValue->ComputeValue(&slot, controller->GetEffectiveTime(), &weight);
  Split sum;
  sum.Add(Split::Of(slot));
  ComputedValue<Transform> level;
  AnimationMixer<Transform>::BlendLevel(&slot, 1, sum.mTranslation, sum.mRotation, level);
  Split running;
  running.Raise(Split::Of(level));
  AnimationMixer<Transform>::CombineLevels(&level, 1, running.mTranslation, running.mRotation, out.mValue);
  running.WriteTo(out);
  out.mAdditivePassThrough = 1.0f;
  out.mAdditiveValue = MixRule<Transform>::AdditiveResult();
  return true;
}

// A mixer's record before it is asked: no absolute part and no weight, so a
// missing mixer (or one with nothing playing) changes nothing in Blend.
[[gnu::always_inline]] inline ComputedValue<Transform> Mix(AnimationMixerBase* mixer) {
  ComputedValue<Transform> record;
  record.mValue = Transform(Quaternion(0.0f, 0.0f, 0.0f, 0.0f), Vector3(0.0f, 0.0f, 0.0f));
  record.mAdditiveValue = Transform();
  record.mTranslationContribution = 0.0f;
  record.mRotationContribution = 0.0f;
  record.mAdditivePassThrough = 1.0f;
  if (mixer && !MixSingleValue(*mixer, record)) mixer->ComputeValue(&record, 0.0f, kDefaultContributions.data());
  return record;
}

// A mixer that holds no values mixes a record without weight, which Blend
// lays onto any base without changing it: such mixers are skipped.
bool HoldsValues(const AnimationMixerBase* mixer) {
  return mixer && (mixer->mActiveValues.GetHead() || mixer->mInactiveValues.GetHead());
}

// The mixed record laid onto base: the absolute part by its two weights,
// then the additive part on top in the new frame.
[[gnu::always_inline]] inline Transform Blend(const Transform& base, const ComputedValue<Transform>& record) {
  const Transform& a = record.mValue;
  const Transform& d = record.mAdditiveValue;
  Vector3 t = base.mTrans + (a.mTrans - base.mTrans) * record.mTranslationContribution;
  Quaternion r;
  base.mRot.SlerpTo(a.mRot, record.mRotationContribution, r);
  Vector3 offset;
  t = t + Quaternion::RotateVector(offset, d.mTrans, r);
  return Transform(r * d.mRot, t);
}

AnimationMixerBase* NewTransformMixer() {
  CreateAnimMixerInfo info;
  PerformMetaOperation(nullptr, GetMetaClassDescription<Transform>(), nullptr, eMetaOperation_CreateAnimMixer, &info);
  return info.mpMixer;
}

} // namespace

void Mover::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions = MetaClassFunctions<Mover>::Table();
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[1]{};
  SetMetaMembers(d, sMembers,
                 {MetaMemberRow{"mpAgent", int32_t(offsetof(Mover, mpAgent)), GetMetaClassDescription<Ptr<PtrBase>>}});
}

LinkedList<Mover, 0>& Mover::GetList() {
  static LinkedList<Mover, 0> list;
  return list;
}

Mover::Mover() { GetList().PushBack(this); }

Mover::Mover(const Mover& other)
    : mFlags(other.mFlags),
      mpAgent(other.mpAgent),
      mLastTransform(other.mLastTransform),
      mBaseTransform(other.mBaseTransform),
      mControllers(other.mControllers) {
  GetList().PushBack(this);
}

Mover::~Mover() {
  RemoveAllControllers();
  for (AnimationMixerBase** mixer : Mixers()) {
    delete *mixer;
    *mixer = nullptr;
  }
  GetList().Remove(this);
  mpAgent.Clear();
}

void Mover::SetAgent(Agent* agent) { mpAgent = agent; }

bool Mover::AddController(PlaybackController* controller, Animation*) {
  if (!controller || !mControllers.insert(Ptr<PlaybackController>(controller)).second) return false;
  controller->mCompletionCallbacks.PushBack(new Method1<Mover, PlaybackController>(this, &Mover::ControllerCompleted));
  return true;
}

bool Mover::AddAnimatedValue(PlaybackController* controller, AnimationValueInterfaceBase* value) {
  if (!value || value->GetValueDescription() != GetMetaClassDescription<Transform>()) return true;
  AnimationMixerBase* mixer = nullptr;
  if (value->mName == kAbsoluteNode) {
    if (!mpAbsoluteMixer) mpAbsoluteMixer = NewTransformMixer();
    if (!mpAbsoluteOverlayMixer) mpAbsoluteOverlayMixer = NewTransformMixer();
    mixer = value->mFlags & kValueOverlay ? mpAbsoluteOverlayMixer : mpAbsoluteMixer;
  } else if (value->mName == kRelativeNode) {
    if (!mpRelativeMixer) {
      mpRelativeMixer = NewTransformMixer();
      if (mpRelativeMixer) mpRelativeMixer->mFlags |= AnimationMixerBase::kFlagSkipPaused;
    }
    mixer = mpRelativeMixer;
  }
  if (mixer) mixer->AddValue(controller, value, kDefaultContributions.data(), 1);
  return true;
}

void Mover::UpdateAll(float) {
  for (Mover* mover = GetList().GetHead(); mover;) {
    // Read first: a node's listener may let this mover go.
    Mover* next = mover->mpNext;
    mover->Update();
    mover = next;
  }
}

void Mover::Update() {
  if (mFlags & kFlagDisabled) return;
  Agent* agent = mpAgent.Get();
  Node* node = agent ? agent->GetNode() : nullptr;
  if (!node) return;
  // The frame clock's delta has the game time scale in it already; it is
  // applied once more, as the walk animator does, so both move alike.
  const Scene* scene = agent->GetScene();
  const float dt = FrameClock::GetFrameTime() * FrameClock::GetTimeScale() * (scene ? scene->mTimeScale : 1.0f);
  if (dt == 0.0f) return;

  // The base is worked on in a local and stored once, for the same reason
  // the helpers are inlined.
  Transform base = mBaseTransform;
  if (HoldsValues(mpRelativeMixer)) {
    const Transform velocity = Blend(Transform(), Mix(mpRelativeMixer));
    Vector3 step;
    Quaternion::RotateVector(step, velocity.mTrans, node->mLocalQuat);
    base.mTrans = base.mTrans + step * dt;
  }
  const bool hasAbsolute = HoldsValues(mpAbsoluteMixer);
  ComputedValue<Transform> absolute;
  if (hasAbsolute) absolute = Mix(mpAbsoluteMixer);

  // Someone else moved the node since the last write: that is the new base.
  const Vector3 moved = node->mLocalPos - mLastTransform.mTrans;
  const float distance = moved.x * moved.x + moved.y * moved.y + moved.z * moved.z;
  if (!node->mLocalQuat.IsEquivalent(mLastTransform.mRot) || !(distance < 1e-8f))
    base = Transform(node->mLocalQuat, node->mLocalPos);

  if (hasAbsolute) base = Blend(base, absolute);
  mBaseTransform = base;
  const Transform written = HoldsValues(mpAbsoluteOverlayMixer) ? Blend(base, Mix(mpAbsoluteOverlayMixer)) : base;
  node->mLocalQuat = written.mRot;
  node->mLocalPos = written.mTrans;
  mLastTransform = written;
  node->InvalidateGlobalTransform();
}

void Mover::RemoveAllControllers() {
  while (!mControllers.empty()) {
    Ptr<PlaybackController> controller = *mControllers.begin();
    Release(*controller);
    mControllers.erase(mControllers.begin());
  }
}

void Mover::ControllerCompleted(PlaybackController& controller) {
  // Held here: erasing the set's entry may drop the last counted reference.
  Ptr<PlaybackController> keep(&controller);
  Release(controller);
  mControllers.erase(keep);
}

void Mover::Release(PlaybackController& controller) {
  for (AnimationMixerBase** mixer : Mixers())
    if (*mixer) (*mixer)->RemoveController(&controller);
  // Every entry bound to this mover, the one being called included: the
  // callback walk has read its successor already.
  UnlinkCompletionCallbacks(controller, this);
}

void UnlinkCompletionCallbacks(PlaybackController& controller, const void* target) {
  CallbackList& callbacks = controller.mCompletionCallbacks;
  for (FunctionBase* f = callbacks.GetHead(); f;) {
    FunctionBase* next = f->mpNext;
    if (f->GetTarget() == target) {
      callbacks.Remove(f);
      if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    }
    f = next;
  }
}
