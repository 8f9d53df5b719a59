#pragma once
// Mixers: the animated values that several playback controllers drive on
// one target, each bound to its controller and a weight array, kept split
// into an active list (by controller priority, highest first) and an
// inactive one, sorted lazily, and blended on demand by the walk
// (animation/values/MixerWalk.h). A mixer is itself an animated value, so
// mixers nest.
#include "animation/controller/PlaybackController.h"
#include "animation/values/AnimatedValue.h"
#include "core/LinkedList.h"
#include "core/Pool.h"
#include "core/Ptr.h"
#include "core/Quaternion.h"
#include "core/runtime/ComputedValue.h"

#include <cstdint>
#include <new>

class AnimationMixerBase;

// The blend of a mixer of T (animation/values/MixerWalk.h, included below).
template <class T>
void MixValues(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights);

// One value playing in one mixer under one controller. The record sits in
// its mixer's list (links of ListNode<AnimationMixerValueInfo>) and in its
// controller's listener list (links of the listener base).
class AnimationMixerValueInfo final : public ListNode<AnimationMixerValueInfo, 0>, public PlaybackControllerListener {
public:
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // The neighbours in the mixer's list (the listener base has links too).
  AnimationMixerValueInfo* NextInMixer() const { return ListNode<AnimationMixerValueInfo, 0>::mpNext; }

  void OnContributionChanged(float oldValue, float newValue) override;
  void OnPriorityChanged(int oldValue, int newValue) override;
  void OnAdditiveMixChanged(float oldValue, float newValue) override;

  AnimationMixerBase* mpMixer = nullptr;
  Ptr<PlaybackController> mpController; // counted for the record's lifetime
  AnimationValueInterfaceBase* mpValue = nullptr;
  const float* mpWeights = nullptr; // the adder's; element 0 is the value's weight
};

class AnimationMixerBase : public AnimationValueInterfaceBase {
public:
  static constexpr uint32_t kFlagInactive = 0x1;
  static constexpr uint32_t kFlagSkipPaused = 0x40000;
  static constexpr int32_t kNoAdditivePriority = 9999999;

  AnimationMixerBase() = default;
  // A copy is an empty mixer with the source's name and flags: copying the
  // records would share them.
  AnimationMixerBase(const AnimationMixerBase& other) : AnimationValueInterfaceBase(other) {}
  AnimationMixerBase& operator=(const AnimationMixerBase&) = delete;
  // Releases every record; the mixer above is not told (whoever deletes a
  // nested mixer removes it from its parent first).
  ~AnimationMixerBase() override;

  // Every AnimationMixer<T> has the same size: one pool serves them all.
  static Pool& GetPool();
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  AnimationMixerBase* GetMixer() override { return this; }
  // Binds value to controller with weights (element 0 the value's weight;
  // the array stays the caller's). extra is read by no mixer.
  void AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value, const float* weights,
                int extra) override;
  bool RemoveController(PlaybackController* controller) override;
  void SortMixerValues() override { SortValues(); }

  // Rebuilds both lists, the additive bound and the bits 0x1 and 0x10000.
  void SortValues();
  // 0x8000 on this mixer and every mixer above it.
  void MarkNeedsSort();
  // Override what the last sort derived, until the next sort.
  void SetAdditive(bool on);
  void SetActive(bool on);

  LinkedList<AnimationMixerValueInfo, 0> mInactiveValues;
  LinkedList<AnimationMixerValueInfo, 0> mActiveValues;
  AnimationMixerBase* mpParentMixer = nullptr; // not counted
  int32_t mAdditivePriorityBound = kNoAdditivePriority;

private:
  void ReleaseRecord(AnimationMixerValueInfo* record);
  bool RemoveFrom(LinkedList<AnimationMixerValueInfo, 0>& list, PlaybackController* controller);
};

// What every mixer of value type T shares: its description (the base
// member alone) and the value type it reports. Mixer is the mixer class.
template <class T, class Mixer>
class TypedAnimationMixer : public AnimationMixerBase {
public:
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
  }

  TypedAnimationMixer() = default;
  TypedAnimationMixer(const TypedAnimationMixer& other) : AnimationMixerBase(other) {}

  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Mixer>(); }
};

// The mixer of one value type; it differs from the base only in what it
// blends, so every mixer fits the base's pool blocks and one deleting
// destructor (the base's, back to that pool) serves them all.
template <class T>
class AnimationMixer : public TypedAnimationMixer<T, AnimationMixer<T>> {
public:
  void ComputeValue(void* out, float, const float* weights) override {
    MixValues<T>(*this, *static_cast<ComputedValue<T>*>(out), weights);
  }

  // The two steps of the placement blend (T = Transform alone; the bodies
  // are in animation/values/MixerWalk.cpp). BlendLevel makes one level of
  // the counted work records: translations weighted by their share of the
  // translation sum, rotations summed sign-aligned by their share of the
  // rotation sum, each contribution the largest of the level's.
  // CombineLevels lays the levels (highest priority first) over the lowest,
  // each part by its contribution against the running maximum of that part.
  static void BlendLevel(const ComputedValue<T>* work, int count, float translationSum, float rotationSum,
                         ComputedValue<T>& level);
  static void CombineLevels(const ComputedValue<T>* levels, int count, float translationMax, float rotationMax, T& out);
};

template <>
void AnimationMixer<Transform>::BlendLevel(const ComputedValue<Transform>* work, int count, float translationSum,
                                           float rotationSum, ComputedValue<Transform>& level);
template <>
void AnimationMixer<Transform>::CombineLevels(const ComputedValue<Transform>* levels, int count, float translationMax,
                                              float rotationMax, Transform& out);

template <class T>
struct MetaTypeName<AnimationMixer<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class AnimationMixer", MetaTypeName<T>::value);
};

// Meta operation 7's record: callers set mInput to 0 and get the new mixer
// in mpMixer (null, making nothing, for any other input).
struct CreateAnimMixerInfo {
  uintptr_t mInput = 0;
  AnimationMixerBase* mpMixer = nullptr;
};

// Meta operation 7 of value type T: an empty mixer in a block of the mixer
// pool (null when the pool gives none, or for a non-zero input); answers
// done in every case, so callers test the result.
template <class T>
int MetaOperation_CreateAnimMixer(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  static_assert(sizeof(AnimationMixer<T>) == sizeof(AnimationMixerBase));
  auto* info = static_cast<CreateAnimMixerInfo*>(userData);
  if (!info) return eMetaOpDone;
  info->mpMixer = nullptr;
  if (info->mInput != 0) return eMetaOpDone;
  if (void* block = AnimationMixerBase::GetPool().Alloc(sizeof(AnimationMixer<T>), "AnimationMixer"))
    info->mpMixer = ::new (block) AnimationMixer<T>();
  return eMetaOpDone;
}

#include "animation/values/MixerWalk.h"
