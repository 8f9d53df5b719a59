/*
 * Specialises the Transform mixer's two blend steps so translation and rotation weigh apart.
 * BlendLevel averages one priority level's placements by each part's share of its sum and keeps
 * each part's largest contribution; CombineLevels starts from the last, lowest level and lays each
 * higher one over it by its contribution against the strongest.
 */
#include "animation/values/MixerWalk.h"

using mixer_walk::kSmallestDivisor;

template <>
void AnimationMixer<Transform>::BlendLevel(const ComputedValue<Transform>* work, int count, float translationSum,
                                           float rotationSum, ComputedValue<Transform>& level) {
  // The floor keeps a level whose placements all contribute 0 from dividing by zero; every weight
  // is then 0.
  const float translationDivisor = std::max(translationSum, kSmallestDivisor);
  const float rotationDivisor = std::max(rotationSum, kSmallestDivisor);
  Vector3 translation(0, 0, 0);
  // A zero quaternion rather than the identity, so the sum holds only the level's own weighted
  // rotations.
  Quaternion rotation(0, 0, 0, 0);
  float translationMax = 0.0f;
  float rotationMax = 0.0f;
  for (int i = 0; i < count; ++i) {
    const ComputedValue<Transform>& v = work[i];
    translation += v.mValue.mTrans * (v.mTranslationContribution / translationDivisor);
    rotation = mixer_walk::SumRotations(rotation, v.mValue.mRot, v.mRotationContribution / rotationDivisor);
    translationMax = std::max(translationMax, v.mTranslationContribution);
    rotationMax = std::max(rotationMax, v.mRotationContribution);
  }
  level.mValue = Transform(rotation, translation);
  level.mTranslationContribution = translationMax;
  level.mRotationContribution = rotationMax;
}

template <>
void AnimationMixer<Transform>::CombineLevels(const ComputedValue<Transform>* levels, int count, float translationMax,
                                              float rotationMax, Transform& out) {
  const float translationScale = 1.0f / std::max(translationMax, kSmallestDivisor);
  const float rotationScale = 1.0f / std::max(rotationMax, kSmallestDivisor);
  out = levels[count - 1].mValue;
  if (count == 1) {
    // A zero sum (nothing contributed) becomes the identity here.
    out.mRot.Normalize();
    return;
  }
  for (int i = count - 2; i >= 0; --i) {
    const ComputedValue<Transform>& level = levels[i];
    const float w = level.mTranslationContribution;
    // Example: out x 2, level x 4, w 0.5 against a strongest of 1 gives 2 + 2 * 0.5 = 3.
    out.mTrans.x += (level.mValue.mTrans.x - out.mTrans.x) * w * translationScale;
    out.mTrans.y += (level.mValue.mTrans.y - out.mTrans.y) * w * translationScale;
    out.mTrans.z += (level.mValue.mTrans.z - out.mTrans.z) * w * translationScale;
    // Nlerp writes into out.mRot, so its start is copied before being overwritten.
    const Quaternion from = out.mRot;
    Quaternion::Nlerp(out.mRot, from, level.mValue.mRot, level.mRotationContribution * rotationScale);
  }
}
