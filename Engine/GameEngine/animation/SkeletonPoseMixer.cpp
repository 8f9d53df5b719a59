/*
 * Blends the skeleton pose mixer's active records into one SkeletonPose each frame, after AddValue
 * has gathered each controller's Transform tracks into one compound per additive-ness. Records are
 * walked from the head in runs of equal controller priority. Each run's counted poses are blended
 * by BlendLevel into a level, and CombineLevels lays the levels over the lowest one reached. While
 * priorities stay at or above mAdditivePriorityBound, each record's additive transforms are
 * composed into the output, scaled by what the runs already ended let through. All temporary
 * arrays come from one PoseScratch sized up front and released by marks.
 */
#include "animation/SkeletonPoseMixer.h"

#include "animation/SkeletonPoseCompoundValue.h"
#include "core/Set.h"

#include <algorithm>
#include <cstring>

namespace {

// Floor for per-bone divisors: a bone that no record contributed to divides by 1e-6 instead of
// zero, and its weights stay 0.
constexpr float kSmallest = 0.000001f;
// At or above this pass-through scale, an additive rotation is applied whole and the slerp from
// identity is skipped.
constexpr float kFullAdditive = 0.99999f;

using mixer_walk::SumRotations;

// One level of k counted work records: each pose weighted per bone by its
// share of the level's contribution sum; rotations summed sign-aligned and
// left unnormalised.
void BlendLevel(const SkeletonPose* work, int k, const float* sums, SkeletonPose& g, PoseScratch& scratch) {
  const int32_t n = work[0].mBoneCount;
  g.Init(work[0].mpSkeleton);
  g.mBoneCount = n;
  // g's buffers are taken before the mark below, so SetMark at the end frees only inv and the
  // blended values survive; if g ends without values, mergeLevel drops the level.
  if (!g.AllocateValues(&scratch)) return;
  const size_t mark = scratch.GetMark();
  auto* inv = static_cast<float*>(scratch.Take(sizeof(float) * size_t(n)));
  if (!inv) return;
  // For example, two records giving a bone contributions 0.6 and 0.2 have a sum of 0.8, which
  // yields weights 0.75 and 0.25 that add to 1.
  for (int32_t i = 0; i < n; ++i) inv[i] = 1.0f / std::max(sums[i], kSmallest);
  bool full = true;
  for (int r = 0; r < k; ++r) {
    const SkeletonPose& w = work[r];
    // The level is full only when every counted record is full; a single partial record makes the
    // whole level partial.
    full = full && w.mContributionState == SkeletonPose::eState_Full;
    for (int32_t i = 0; i < n; ++i) {
      const float c = w.mBoneContributions[i];
      const float weight = c * inv[i];
      const Transform& t = w.mBoneValues[i];
      Transform& out = g.mBoneValues[i];
      // The first record sets each bone outright, so g's values need no clearing, and later
      // records accumulate onto it. Contributions merge by maximum, not by sum, so the level's
      // contribution stays within [0,1] whenever each input does.
      if (r == 0) {
        out = Transform(Quaternion(t.mRot.x * weight, t.mRot.y * weight, t.mRot.z * weight, t.mRot.w * weight),
                        t.mTrans * weight);
        g.mBoneContributions[i] = c;
      } else {
        out.mTrans += t.mTrans * weight;
        out.mRot = SumRotations(out.mRot, t.mRot, weight);
        g.mBoneContributions[i] = std::max(g.mBoneContributions[i], c);
      }
    }
  }
  g.mContributionState = full ? SkeletonPose::eState_Full : SkeletonPose::eState_Partial;
  scratch.SetMark(mark);
}

// The lowest level reached starts the result; each higher one is laid over
// it by its contribution against the merged contribution, normalised.
void CombineLevels(const SkeletonPose* levels, int count, SkeletonPose& out, PoseScratch& scratch) {
  const int32_t n = out.mBoneCount;
  // The last level is the lowest priority reached; only its bone values are copied, and a single
  // level ends the work here.
  std::memcpy(static_cast<void*>(out.mBoneValues), levels[count - 1].mBoneValues, sizeof(Transform) * size_t(n));
  if (count == 1) return;
  const size_t mark = scratch.GetMark();
  auto* inv = static_cast<float*>(scratch.Take(sizeof(float) * size_t(n)));
  if (!inv) return;
  // mergeLevel has already merged out's contributions over all levels, so each level's share t is
  // its contribution against that merge; for example, a merged 1.0 and a level's 0.4 give t = 0.4.
  for (int32_t i = 0; i < n; ++i) inv[i] = 1.0f / std::max(out.mBoneContributions[i], kSmallest);
  // Walks up from the second-lowest level to level 0, the highest priority, so higher levels are
  // laid over last and win.
  for (int l = count - 2; l >= 0; --l) {
    const SkeletonPose& level = levels[l];
    for (int32_t i = 0; i < n; ++i) {
      const float t = level.mBoneContributions[i] * inv[i];
      Transform& o = out.mBoneValues[i];
      o.mTrans = o.mTrans + (level.mBoneValues[i].mTrans - o.mTrans) * t;
      const Quaternion from = o.mRot;
      // Nlerp normalises, so bones that pass through here turn BlendLevel's unnormalised rotation
      // sums into unit quaternions.
      Quaternion::Nlerp(o.mRot, from, level.mBoneValues[i].mRot, t);
    }
  }
  scratch.SetMark(mark);
}

// Fills the taken floats with value and returns null when the scratch has no room; every caller
// checks for that.
float* TakeFloats(PoseScratch& scratch, int32_t n, float value) {
  auto* f = static_cast<float*>(scratch.Take(sizeof(float) * size_t(n)));
  if (f) std::fill(f, f + n, value);
  return f;
}

} // namespace

// These unit weights also bound the bone count that ComputeValue accepts
// (kDefaultContributionCount).
const float* SkeletonPoseUnitWeights() { return kDefaultContributions.data(); }

void AnimationMixer<SkeletonPose>::CollectNames(Set<Symbol>& names) const {
  // Values on the inactive list are included, so values not currently being mixed still report
  // their names.
  for (const auto* list : {&mActiveValues, &mInactiveValues})
    for (AnimationMixerValueInfo* r = list->GetHead(); r; r = r->NextInMixer())
      if (r->mpValue) r->mpValue->CollectNames(names);
}

AnimationMixerValueInfo* AnimationMixer<SkeletonPose>::FindRecord(PlaybackController* controller, bool additive,
                                                                  bool compoundOnly) {
  for (auto* list : {&mActiveValues, &mInactiveValues}) {
    for (AnimationMixerValueInfo* r = list->GetHead(); r; r = r->NextInMixer()) {
      if (r->mpController.Get() != controller || !r->mpValue) continue;
      AnimationValueInterfaceBase* value = r->mpValue;
      // A value carrying a dirty mixer of its own is sorted before its additive bit is compared.
      if (value->GetMixer() && (value->mFlags & kFlagMixerDirty)) value->SortMixerValues();
      if (((value->mFlags & kFlagAdditive) != 0) != additive) continue;
      // With compoundOnly set, a plain keyed record of the controller is passed over and the
      // search goes on, so new tracks only ever join a compound.
      if (!compoundOnly || dynamic_cast<SkeletonPoseCompoundValue*>(value)) return r;
    }
  }
  return nullptr;
}

void AnimationMixer<SkeletonPose>::AddValue(PlaybackController* controller, AnimationValueInterfaceBase* value,
                                            const float* weights, int extra) {
  if (!controller || !value) return;
  // Only Transform tracks are gathered into compounds; a value of any other type gets an ordinary
  // record.
  if (value->GetValueDescription() != GetMetaClassDescription<Transform>()) {
    AnimationMixerBase::AddValue(controller, value, weights, extra);
    return;
  }
  if (value->GetMixer() && (value->mFlags & kFlagMixerDirty)) value->SortMixerValues();
  const bool additive = value->mFlags & kFlagAdditive;
  // Only the first caller weight is read. It becomes the member's weight inside the compound, and
  // the compound's record carries unit weights per bone.
  const float weight = weights ? weights[0] : 1.0f;
  // A keyed pose value of the same controller is passed over: its tracks
  // still gather into one compound of their own.
  if (AnimationMixerValueInfo* record = FindRecord(controller, additive, true)) {
    static_cast<SkeletonPoseCompoundValue*>(record->mpValue)->AddValue(value, weight);
    return;
  }
  // This is the first track of this controller and additive-ness. A new compound takes the mixer's
  // name and the track's additive bit, and it is marked as owned by the mixer.
  auto* compound = new SkeletonPoseCompoundValue();
  compound->mName = mName;
  compound->SetValueKind(8);
  compound->mFlags |= (value->mFlags & kFlagAdditive) | kFlagOwnedByMixer;
  compound->AddValue(value, weight);
  AnimationMixerBase::AddValue(controller, compound, SkeletonPoseUnitWeights(), extra);
}

void AnimationMixer<SkeletonPose>::ComputeValue(void* target, float, const float* weights) {
  auto* out = static_cast<SkeletonPose*>(target);
  // The walk below reads levels in list order, so the list is sorted before anything reads it.
  if (mFlags & kFlagMixerDirty) SortValues();
  const int k = mActiveValues.GetCount();
  // With no active record or no target, out is left as it was.
  if (k == 0 || !out) return;
  const int32_t n = out->mBoneCount;
  // Bone indices address the unit weights: no pose is larger.
  if (n > kDefaultContributionCount || !out->mBoneValues || !out->mBoneContributions) return;
  const bool skipPaused = mFlags & kFlagSkipPaused;
  auto callerWeight = [weights](int32_t i) { return weights ? weights[i] : 1.0f; };

  if (k == 1) {
    AnimationMixerValueInfo* record = mActiveValues.GetHead();
    PlaybackController* controller = record->mpController.Get();
    // Under kFlagSkipPaused, a lone paused record leaves out untouched rather than cleared.
    if (skipPaused && controller->IsPaused()) return;
    PoseScratch scratch(sizeof(float) * size_t(n) + 8);
    float* w = TakeFloats(scratch, n, 0.0f);
    if (!w) return;
    const float c = controller->mActiveContribution;
    const float* r = record->mpWeights;
    // For example, a caller weight of 1, a record weight of 0.8 and a controller contribution of
    // 0.5 give the value a bone weight of 0.4.
    for (int32_t i = 0; i < n; ++i) w[i] = callerWeight(i) * r[i] * c;
    record->mpValue->ComputeValue(out, controller->GetEffectiveTime(), w);
    // The pass-through is faded by the record's strength. With f = 0, mix 1, record weight 1 and
    // contribution 0.5, f becomes 1 + (0 - 1) * 0.5 = 0.5; at contribution 0, every bone passes
    // through fully (1).
    if (out->mBonePassThrough) {
      const float m = controller->mAdditiveMix;
      float sum = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        float& f = out->mBonePassThrough[i];
        f = 1.0f + (f * m - 1.0f) * r[i] * c;
        sum += f;
      }
      out->mPassThroughState = SkeletonPose::SummaryState(sum, n);
    }
    return;
  }

  // The head's priority opens the first level, and the additive phase holds only while levels stay
  // at or above mAdditivePriorityBound.
  AnimationMixerValueInfo* record = mActiveValues.GetHead();
  int32_t priority = record->mpController->mPriority;
  bool additivePhase = priority >= mAdditivePriorityBound;
  const size_t floats = sizeof(float) * size_t(n) + 8;
  // Reserves room for the level and work pose arrays, the four arrays taken here, and the inv
  // arrays of BlendLevel and CombineLevels. It also covers one all-buffers allocation per work
  // slot and one values allocation per level; k records make at most k of each.
  PoseScratch scratch(2 * (sizeof(SkeletonPose) * size_t(k) + 8) + 6 * floats +
                      size_t(k) * (PoseScratch::AllBytes(n) + PoseScratch::ValueBytes(n)));
  auto* levels = static_cast<SkeletonPose*>(scratch.Take(sizeof(SkeletonPose) * size_t(k)));
  auto* work = static_cast<SkeletonPose*>(scratch.Take(sizeof(SkeletonPose) * size_t(k)));
  float* sums = TakeFloats(scratch, n, 0.0f);
  float* w = TakeFloats(scratch, n, 0.0f);
  float* product = additivePhase ? TakeFloats(scratch, n, 1.0f) : nullptr;
  float* factor = additivePhase ? TakeFloats(scratch, n, 1.0f) : nullptr;
  if (!levels || !work || !sums || !w || (additivePhase && (!product || !factor))) return;
  // The pose headers live in scratch and are constructed in place; their buffers come from the
  // same scratch.
  for (int i = 0; i < k; ++i) new (&levels[i]) SkeletonPose(), new (&work[i]) SkeletonPose();
  // Per bone, product holds how much the ended additive levels let through to later additive
  // poses. factor holds the current level's value: the minimum over its records.
  int32_t productState = SkeletonPose::eState_Full;
  int32_t factorState = SkeletonPose::eState_Full;
  int levelCount = 0;
  int counted = 0;

  // The counted work records become the next level, merged into out's
  // contributions; true when the level ends the walk.
  auto mergeLevel = [&]() {
    SkeletonPose& g = levels[levelCount++];
    BlendLevel(work, counted, sums, g, scratch);
    // A level whose values could not be allocated is dropped, and the walk goes on.
    if (!g.mBoneValues) {
      --levelCount;
      return false;
    }
    // A full level replaces out's contributions and ends the walk, since lower levels cannot show
    // through it. The exception is the additive phase while product still lets something pass:
    // then later records may still add their additive transforms.
    if (g.mContributionState == SkeletonPose::eState_Full) {
      out->mContributionState = SkeletonPose::eState_Full;
      std::memcpy(out->mBoneContributions, g.mBoneContributions, sizeof(float) * size_t(n));
      return !additivePhase || productState == SkeletonPose::eState_None;
    }
    out->mContributionState = SkeletonPose::eState_Partial;
    // A partial level raises each bone's merged contribution to the level's wherever that is
    // larger, and it never stops the walk.
    for (int32_t i = 0; i < n; ++i)
      out->mBoneContributions[i] = std::max(out->mBoneContributions[i], g.mBoneContributions[i]);
    return false;
  };
  auto endLevel = [&]() {
    // The closing level's factor folds into product. A None factor blocks every later additive, a
    // partial one multiplies in (product 0.5 and factor 0.4 give 0.2), and a full one leaves
    // product unchanged.
    if (additivePhase) {
      if (factorState == SkeletonPose::eState_None) {
        std::fill(product, product + n, 0.0f);
        productState = SkeletonPose::eState_None;
      } else if (factorState == SkeletonPose::eState_Partial) {
        for (int32_t i = 0; i < n; ++i) product[i] *= factor[i];
        productState = SkeletonPose::SummaryState(product, n);
      }
      std::fill(factor, factor + n, 1.0f);
      factorState = SkeletonPose::eState_Full;
    }
    // A run in which no record was counted makes no level and never stops the walk.
    const bool stop = counted > 0 && mergeLevel();
    counted = 0;
    std::fill(sums, sums + n, 0.0f);
    return stop;
  };

  bool stopped = false;
  for (; record; record = record->NextInMixer()) {
    PlaybackController* controller = record->mpController.Get();
    // A change of priority closes the current level before the new record is read; once the
    // additive phase is left, it never resumes.
    if (controller->mPriority != priority) {
      if (endLevel()) {
        stopped = true;
        break;
      }
      priority = controller->mPriority;
      if (additivePhase && priority < mAdditivePriorityBound) additivePhase = false;
    }
    // Paused records are skipped before they take a slot, so they count in neither sums nor
    // factor.
    if (skipPaused && controller->IsPaused()) continue;
    SkeletonPose& slot = work[counted];
    slot.Init(out->mpSkeleton);
    slot.mBoneCount = n;
    // Only the additive phase needs pass-through and additive buffers; a slot that cannot be
    // allocated is skipped.
    if (!(additivePhase ? slot.AllocateAll(&scratch) : slot.AllocateValues(&scratch))) continue;
    const float c = controller->mActiveContribution;
    const float* r = record->mpWeights;
    for (int32_t i = 0; i < n; ++i) w[i] = callerWeight(i) * r[i] * c;
    record->mpValue->ComputeValue(&slot, controller->GetEffectiveTime(), w);
    // A record that wrote nothing leaves counted unchanged, so the next record reuses
    // work[counted].
    if (slot.mContributionState != SkeletonPose::eState_None) {
      for (int32_t i = 0; i < n; ++i) sums[i] += slot.mBoneContributions[i];
      ++counted;
    }
    if (additivePhase && out->mBoneAdditiveValues) {
      const float m = controller->mAdditiveMix;
      float factorSum = 0.0f;
      for (int32_t i = 0; i < n; ++i) {
        // Taking the minimum lets the most blocking record of the level decide. Each record's
        // pass-through is faded by its weights, as in the single-record case.
        factor[i] = std::min(factor[i], 1.0f + (slot.mBonePassThrough[i] * m - 1.0f) * r[i] * c);
        factorSum += factor[i];
        const float s = product[i];
        const Transform& a = slot.mBoneAdditiveValues[i];
        Quaternion qs = a.mRot;
        // The additive rotation is scaled by s through a slerp from identity, and its translation
        // by s; for example, s = 0.5 applies half the rotation and half the offset.
        if (s < kFullAdditive) Quaternion::Slerp(qs, Quaternion::Identity, a.mRot, s);
        Transform& acc = out->mBoneAdditiveValues[i];
        Vector3 moved;
        // The offset is rotated by the accumulated rotation before that rotation is extended, so
        // each additive moves in the frame the earlier ones left.
        Quaternion::RotateVector(moved, a.mTrans * s, acc.mRot);
        acc.mTrans += moved;
        acc.mRot = acc.mRot * qs;
      }
      factorState = SkeletonPose::SummaryState(factorSum, n);
    }
  }
  // The last run is merged unless the walk already stopped at a level that ended it.
  if (!stopped && counted > 0) mergeLevel();
  if (levelCount > 0) CombineLevels(levels, levelCount, *out, scratch);
  // The output pass-through is the ended levels' product times the last level's factor; if the
  // walk stopped in endLevel, that factor was reset to 1.
  if (product && factor && out->mBonePassThrough) {
    float sum = 0.0f;
    for (int32_t i = 0; i < n; ++i) sum += (out->mBonePassThrough[i] = product[i] * factor[i]);
    out->mPassThroughState = SkeletonPose::SummaryState(sum, n);
  }
}
