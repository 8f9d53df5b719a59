/*
 * Keeps mixer bookkeeping: pooled records that bind a value to a controller and a weight array,
 * controller callbacks that mark a mixer dirty when a change may move a record, a lazy sort into a
 * priority-ordered active list and an inactive list, and record removal. Dirty marks climb through
 * parent mixers, and a sort first sorts any dirty nested mixer it meets. ApplyToTarget evaluates a
 * value on its own and blends it into a target.
 */
#include "animation/AnimationMixer.h"

namespace {

// The sort and the contribution callback use this same test, so they agree on which list a record
// belongs to.
bool Counts(float contribution) { return contribution >= mixer_walk::kCountsAbove; }

} // namespace

// ---------------------------------------------------------------- records

Pool& AnimationMixerValueInfo::GetPool() {
  return DeclareClassPool<AnimationMixerValueInfo>("AnimationMixerValueInfo", 6144, 2048);
}

// Only a change across the threshold can move the record between the lists.
void AnimationMixerValueInfo::OnContributionChanged(float oldValue, float newValue) {
  // A change that stays on one side of the threshold leaves both lists valid, so it costs no sort.
  if (Counts(oldValue) != Counts(newValue)) mpMixer->MarkNeedsSort();
}

// Any priority change can reorder the active list, so it always marks.
void AnimationMixerValueInfo::OnPriorityChanged(int, int) { mpMixer->MarkNeedsSort(); }

void AnimationMixerValueInfo::OnAdditiveMixChanged(float oldValue, float newValue) {
  // Below 1.0 the sort counts the record as additive: 1.0 to 0.8 marks, 0.8 to 0.5 does not.
  if ((oldValue < 1.0f) != (newValue < 1.0f)) mpMixer->MarkNeedsSort();
}

// ---------------------------------------------------------------- mixers

Pool& AnimationMixerBase::GetPool() { return DeclareClassPool<AnimationMixerBase>("AnimationMixerBase", 4096, 1024); }

AnimationMixerBase::~AnimationMixerBase() {
  // Each record is unregistered from its controller before release, so the controller keeps no
  // listener pointing at freed memory.
  for (auto* list : {&mActiveValues, &mInactiveValues}) {
    while (AnimationMixerValueInfo* record = list->GetHead()) {
      list->Remove(record);
      record->mpController->RemoveListener(record);
      ReleaseRecord(record);
    }
  }
  mpParentMixer = nullptr;
}

void AnimationMixerBase::ReleaseRecord(AnimationMixerValueInfo* record) {
  if (AnimationValueInterfaceBase* value = record->mpValue) {
    // A nested mixer loses its parent link so its later dirty marks never reach this mixer.
    if (AnimationMixerBase* inner = value->GetMixer()) inner->mpParentMixer = nullptr;
    // Only values flagged as the mixer's are deleted; any other value stays its caller's.
    if (value->mFlags & kFlagOwnedByMixer) delete value;
  }
  record->mpValue = nullptr;
  record->mpController = nullptr;
  delete record;
}

void AnimationMixerBase::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                  const float* weights, int) {
  // A null controller or value adds nothing.
  if (!controller || !value) return;
  auto* record = new AnimationMixerValueInfo();
  record->mpMixer = this;
  record->mpController = controller;
  record->mpValue = value;
  record->mpWeights = weights ? weights : kDefaultContributions.data();
  // Not blended before the next sort.
  mInactiveValues.PushFront(record);
  MarkNeedsSort();
  // Registered after the record is fully set, so a callback always finds mpMixer.
  controller->AddListener(record);
  // Lets the nested mixer's dirty marks climb to this one.
  if (AnimationMixerBase* inner = value->GetMixer()) inner->mpParentMixer = this;
}

bool AnimationMixerBase::RemoveFrom(LinkedList<AnimationMixerValueInfo, 0>& list, PlaybackController* controller) {
  bool removed = false;
  for (AnimationMixerValueInfo* record = list.GetHead(); record;) {
    // Read before the record can be freed.
    AnimationMixerValueInfo* next = record->NextInMixer();
    // Every record under the controller goes, not only the first.
    if (record->mpController.Get() == controller) {
      list.Remove(record);
      controller->RemoveListener(record);
      ReleaseRecord(record);
      removed = true;
    }
    record = next;
  }
  return removed;
}

bool AnimationMixerBase::RemoveController(PlaybackController* controller) {
  if (!controller) return false;
  // Held: the records' references may be the controller's last.
  Ptr<PlaybackController> keep(controller);
  const bool active = RemoveFrom(mActiveValues, controller);
  const bool inactive = RemoveFrom(mInactiveValues, controller);
  // Inactive records are never read by the blend.
  if (active) MarkNeedsSort();
  return active || inactive;
}

void AnimationMixerBase::MarkNeedsSort() {
  // A mark on a nested mixer sets 0x8000 on it, its parent and every ancestor up to the top.
  for (AnimationMixerBase* m = this; m; m = m->mpParentMixer) m->mFlags |= kFlagMixerDirty;
}

void AnimationMixerBase::SortValues() {
  mFlags &= ~kFlagMixerDirty;
  // The heads are kept, then both lists emptied; every record is relinked into the fresh lists one
  // by one.
  AnimationMixerValueInfo* heads[2] = {mActiveValues.GetHead(), mInactiveValues.GetHead()};
  mActiveValues = {};
  mInactiveValues = {};
  int32_t bound = kNoAdditivePriority;
  bool additive = false;
  for (AnimationMixerValueInfo* head : heads) {
    for (AnimationMixerValueInfo* record = head; record;) {
      AnimationMixerValueInfo* next = record->NextInMixer();
      record->ListNode<AnimationMixerValueInfo, 0>::mpPrev = nullptr;
      record->ListNode<AnimationMixerValueInfo, 0>::mpNext = nullptr;
      AnimationValueInterfaceBase* value = record->mpValue;
      PlaybackController* controller = record->mpController.Get();
      // Nested mixers sort first, so their inactive and additive bits are current before the tests
      // below read them.
      if (value->mFlags & kFlagMixerDirty) value->SortMixerValues();
      if ((value->mFlags & kFlagInactive) || !Counts(controller->mActiveContribution)) {
        mInactiveValues.PushFront(record);
      } else {
        AnimationMixerValueInfo* before = mActiveValues.GetHead();
        while (before && before->mpController->mPriority >= controller->mPriority) before = before->NextInMixer();
        mActiveValues.Insert(before, record);
        if ((value->mFlags & kFlagAdditive) || controller->mAdditiveMix < 1.0f) {
          additive = true;
          // The bound ends as the lowest priority among additive records, or kNoAdditivePriority
          // when there are none.
          bound = std::min(bound, controller->mPriority);
        }
      }
      record = next;
    }
  }
  mAdditivePriorityBound = bound;
  if (additive) mFlags |= kFlagAdditive;
  else mFlags &= ~kFlagAdditive;
  // An empty active list marks the mixer inactive, so a parent's sort files it under its inactive
  // records.
  if (mActiveValues.GetCount() == 0) mFlags |= kFlagInactive;
  else mFlags &= ~kFlagInactive;
}

void AnimationMixerBase::SetAdditive(bool on) {
  // Sorting first clears a pending mark, so the override lasts until something marks the mixer
  // again.
  if (mFlags & kFlagMixerDirty) SortValues();
  if (((mFlags & kFlagAdditive) != 0) == on) return;
  mFlags ^= kFlagAdditive;
  // The parent reads this bit in its own sort.
  if (mpParentMixer) mpParentMixer->MarkNeedsSort();
}

void AnimationMixerBase::SetActive(bool on) {
  if (mFlags & kFlagMixerDirty) SortValues();
  // Active means bit 0x1 clear.
  if (((mFlags & kFlagInactive) == 0) == on) return;
  mFlags ^= kFlagInactive;
  if (mpParentMixer) mpParentMixer->MarkNeedsSort();
}

// ---------------------------------------------------------------- a value alone

void AnimationValueInterfaceBase::ApplyToTarget(void* target, PlaybackController* controller) {
  if (!target || !controller) return;
  Ptr<PlaybackController> keep(controller);
  // Contributions at most 0.000001 skip the work, as does NaN, which fails the comparison.
  if (!(controller->mActiveContribution > 0.000001f)) return;
  CreateComputedValueInfo info{nullptr, nullptr};
  // The value type's meta operation makes a heap holder; a null holder means the type cannot be
  // computed.
  PerformMetaOperation(nullptr, GetValueDescription(), nullptr, eMetaOperation_CreateComputedValue, &info);
  ComputedValueBase* holder = info.mpComputedValue;
  if (!holder) return;
  // Evaluated at the controller's effective time with the default weights, then blended scaled by
  // the active contribution.
  ComputeValue(holder->GetComputedValue(), controller->GetEffectiveTime(), kDefaultContributions.data());
  holder->BlendInto(target, controller->mActiveContribution);
  delete holder;
}
