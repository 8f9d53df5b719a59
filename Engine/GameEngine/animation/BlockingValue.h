#pragma once
// A chore's blocking track laid over an agent's placement: the value wraps
// the agent's own Transform value and composes the track's additive
// placement onto its result, sampled at the time of the parent of the
// controller it is bound to, until that controller completes.
#include "animation/values/AnimatedValue.h"
#include "core/Ptr.h"

class PlaybackController;

class BlockingValue : public AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class BlockingValue";
  // The single base-class member.
  static void InitMetaClassDescription(MetaClassDescription& description);

  BlockingValue() = default;
  // Shares the source's wrapped value, track and time controller; the copy
  // is bound to no completion, so nothing unbinds it.
  BlockingValue(const BlockingValue& other);
  BlockingValue& operator=(const BlockingValue&) = delete;
  // Takes the completion callback it added back off its controller's list
  // when that controller has not completed yet, so the callback never runs
  // on a deleted value.
  ~BlockingValue() override;

  // Wraps value with the blocking track, bound to controller: the track
  // runs on the time of controller's parent, and controller's completion
  // undoes the binding. Takes value's name and its flags (less ownership
  // and sort marks); the caller sets the ownership mark afterwards.
  void Init(AnimationValueInterfaceBase* value, AnimationValueInterfaceBase* blocking, PlaybackController* controller);

  MetaClassDescription* GetValueDescription() const override;
  MetaClassDescription* GetConcreteMetaClassDescription() const override;
  // The wrapped value's result, then the track's additive placement
  // composed onto it (rotation first applied to the translation). A track
  // that is missing, inactive or empty, or a controller without a parent
  // (no time to sample at), leaves the wrapped result.
  void ComputeValue(void* out, float time, const float* weights) override;

  // The completion callback: forgets the wrapped value and the track and
  // drops its own callback from controller's list.
  void OnControllerComplete(PlaybackController* controller);

  AnimationValueInterfaceBase* mpValue = nullptr;    // not counted, not owned
  AnimationValueInterfaceBase* mpBlocking = nullptr; // not counted, not owned
  Ptr<PlaybackController> mpController;              // the time of the track

private:
  // Unlinks and deletes this value's callback from controller's completion
  // list, if it is still there.
  void RemoveCallback(PlaybackController& controller);

  // The controller whose completion list holds this value's callback.
  Ptr<PlaybackController> mpBoundController;
};
