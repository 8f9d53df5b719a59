/*
 * Implements a Transform value that wraps another value and lays a blocking track's additive
 * placement over its result, while staying tied to a playback controller's completion list. Init
 * records the wrapped value and the track, takes the controller's parent as the track's clock, and
 * pushes a completion callback onto the controller. OnControllerComplete and the destructor both
 * take that callback off again through RemoveCallback. RemoveCallback finds the callback by
 * comparing it with a freshly built callback for this object. ComputeValue runs the wrapped value
 * first, then samples the track into a scratch result and composes the track's additive part over
 * the output.
 */
#include "animation/BlockingValue.h"

#include "animation/AnimationMixer.h"
#include "animation/controller/PlaybackController.h"
#include "core/Quaternion.h"
#include "core/runtime/Callbacks.h"
#include "core/runtime/ComputedValue.h"

namespace {

using CompletionCallback = Method1<BlockingValue, PlaybackController, Ptr<BlockingValue>>;

} // namespace

void BlockingValue::InitMetaClassDescription(MetaClassDescription& d) {
  // Only the base class is described; the one-slot array holds that single member.
  static constinit MetaMemberDescription sMembers[1]{};
  SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
}

BlockingValue::BlockingValue(const BlockingValue& other)
    : AnimationValueInterfaceBase(other),
      mpValue(other.mpValue),
      mpBlocking(other.mpBlocking),
      mpController(other.mpController) {}

BlockingValue::~BlockingValue() {
  // OnControllerComplete has already cleared mpBoundController, so a value whose controller
  // finished has nothing left to unhook here.
  if (PlaybackController* bound = mpBoundController.Get()) RemoveCallback(*bound);
  mpBoundController = nullptr;
  mpController = nullptr;
  mpValue = nullptr;
  mpBlocking = nullptr;
}

void BlockingValue::Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blocking,
                         PlaybackController* controller) {
  // Bound once; a second binding replaces the first rather than leaving a
  // callback behind.
  if (PlaybackController* bound = mpBoundController.Get()) RemoveCallback(*bound);
  mpBoundController = nullptr;
  mpValue = value;
  mpBlocking = blocking;
  // The track runs on the parent's time, not the bound controller's. With no controller or no
  // parent, mpController stays null and ComputeValue stops after the wrapped value.
  mpController = controller ? controller->GetParent() : nullptr;
  if (controller) {
    // The callback is allocated here and owned by the list unless it is flagged otherwise;
    // RemoveCallback deletes it on the way out.
    controller->mCompletionCallbacks.PushBack(new CompletionCallback(this, &BlockingValue::OnControllerComplete));
    mpBoundController = controller;
  }
  if (value) {
    mName = value->mName;
    // Only the other flags carry over: a value flagged kFlagOwnedByMixer plus some flag X gives
    // this value X alone, and the mixer-dirty mark is also dropped.
    mFlags |= value->mFlags & ~(kFlagOwnedByMixer | kFlagMixerDirty);
  }
}

MetaClassDescription* BlockingValue::GetValueDescription() const { return GetMetaClassDescription<Transform>(); }

MetaClassDescription* BlockingValue::GetConcreteMetaClassDescription() const {
  return GetMetaClassDescription<BlockingValue>();
}

void BlockingValue::ComputeValue(void* out, float time, const float* weights) {
  auto& result = *static_cast<ComputedValue<Transform>*>(out);
  // The wrapped value writes straight into out; with none, out keeps whatever the caller put there
  // before the track is composed onto it.
  if (mpValue) mpValue->ComputeValue(out, time, weights);
  AnimationValueInterfaceBase* blocking = mpBlocking;
  if (!blocking || !mpController) return;
  // A track whose mixer entries are marked dirty is sorted before it is asked whether it is
  // inactive or empty.
  if (blocking->mFlags & kFlagMixerDirty) blocking->SortMixerValues();
  if ((blocking->mFlags & AnimationMixerBase::kFlagInactive) || blocking->IsEmpty()) return;

  // Only the track's additive part is used: a plain track lands in mValue
  // and changes nothing.
  ComputedValue<Transform> track;
  // The scratch result starts with a zero quaternion as its plain value and a default additive
  // Transform, so only what the track adds to the additive part reaches the output.
  track.mValue = Transform(Quaternion(0, 0, 0, 0), Vector3(0, 0, 0));
  track.mAdditiveValue = Transform();
  track.SetContribution(0.0f);
  track.mAdditivePassThrough = 1.0f;
  // The time and weights passed to this call are ignored; the track is sampled at the parent
  // controller's effective time with the default contributions.
  blocking->ComputeValue(&track, mpController->GetEffectiveTime(), kDefaultContributions.data());
  const Quaternion& r = track.mAdditiveValue.mRot;
  Vector3 turned;
  // The output becomes track applied after wrapped: translation r·t plus the track's offset, and
  // rotation r·q. With r identity and an offset of (0,0,1), a placement at (1,0,0) ends at (1,0,1)
  // with its rotation unchanged.
  Quaternion::RotateVector(turned, result.mValue.mTrans, r);
  result.mValue.mTrans = turned + track.mAdditiveValue.mTrans;
  result.mValue.mRot = r * result.mValue.mRot;
}

void BlockingValue::OnControllerComplete(PlaybackController* controller) {
  // After completion ComputeValue leaves out untouched, because both pointers are null and it
  // returns early.
  mpValue = nullptr;
  mpBlocking = nullptr;
  mpController = nullptr;
  if (controller) RemoveCallback(*controller);
  // The binding is cleared only when the completing controller is the one this value is bound to.
  if (mpBoundController.Get() == controller) mpBoundController = nullptr;
}

void BlockingValue::RemoveCallback(PlaybackController& controller) {
  // Callbacks are matched by value: a temporary built from this object and the same method
  // compares equal to the callback Init pushed.
  const CompletionCallback own(this, &BlockingValue::OnControllerComplete);
  for (FunctionBase* f = controller.mCompletionCallbacks.GetHead(); f; f = f->mpNext) {
    if (!f->Equals(own)) continue;
    controller.mCompletionCallbacks.Remove(f);
    // A callback flagged kCallbackNotOwnedByList is only unlinked. Any other callback was made
    // with new in Init and is deleted here. Only the first match is removed.
    if (!(f->mCallFlags & kCallbackNotOwnedByList)) delete f;
    return;
  }
}
