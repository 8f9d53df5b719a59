#include "animation/values/VertexSample.h"

#include "meta/MetaOperation.h"

#include <cstring>

int SerializeVertexBufferSample(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Both sample types have the same layout: one data reference.
  auto& sample = *static_cast<Z7NormalSample*>(object);
  Z7VertexSampleDataBase* data = sample.MakeUnique();
  if (!data) return eMetaOpFailed;
  return PerformMetaOperation(data, GetMetaClassDescription<Z7VertexSampleDataBase>(), nullptr,
                              eMetaOperation_Serialize, userData);
}

Z7NormalSample LerpNormalSample(const Z7NormalSample& a, const Z7NormalSample& b, float w) {
  Z7NormalSample result(a);
  if (w > 0.999999f && !result.mpData) {
    result = b;
    return result;
  }
  Z7NormalSample target(b);
  target.MakeUnique(); // empty data when b has none
  if (Z7VertexSampleDataBase* data = result.MakeUnique(); data && target.mpData) data->LerpNormals(*target.mpData, w);
  return result;
}

namespace {

void Store(const KeyframedValue<Z7NormalSample>& track, ComputedValue<Z7NormalSample>& out, const Z7NormalSample& v,
           float contribution) {
  // A dirty mixer order (0x8000) is the mixers' to re-sort; no mixer holds
  // these values yet.
  if (track.mFlags & AnimationValueInterfaceBase::kFlagAdditive) {
    out.mAdditiveValue = v;
    out.mContribution = 0.0f;
  } else {
    out.mValue = v;
    out.mContribution = contribution;
  }
}

} // namespace

void ComputeNormalTrackValue(const KeyframedValue<Z7NormalSample>& track, ComputedValue<Z7NormalSample>& out, float t,
                             float contribution) {
  const int n = track.mSamples.mSize;
  const auto* s = track.mSamples.mpStorage;
  if (n == 0) {
    Store(track, out, Z7NormalSample(), contribution);
    out.mContribution = 0.0f;
    return;
  }
  if (t < s[0].mTime || n == 1) return Store(track, out, s[0].mValue, contribution);
  if (t >= s[n - 1].mTime) return Store(track, out, s[n - 1].mValue, contribution);
  int lo = 0, hi = n - 1;
  while (hi - lo > 1) {
    const int mid = (lo + hi) / 2;
    if (t >= s[mid].mTime) lo = mid;
    else hi = mid;
  }
  const float w = (t - s[lo].mTime) * s[lo].mRecipTimeToNextSample;
  if (s[lo].mTangentMode == eTangentKnot && s[hi].mTangentMode == eTangentKnot)
    return Store(track, out, LerpNormalSample(s[lo].mValue, s[hi].mValue, w), contribution);
  if (s[lo].mTangentMode == eTangentStepped) return Store(track, out, s[lo].mValue, contribution);
  // The spline over vertex samples yields its first control point (the
  // samples' arithmetic keeps its left operand), so only p0 is made.
  Z7NormalSample p0;
  if (s[lo].mTangentMode == eTangentFlat) p0 = s[hi].mValue;
  else if (s[lo].mTangentMode == eTangentSmooth) p0 = s[lo >= 1 ? lo - 1 : lo].mValue;
  else p0 = LerpNormalSample(s[hi].mValue, s[lo].mValue, 2.0f);
  if (Z7VertexSampleDataBase* data = p0.MakeUnique()) data->NormalizeAll();
  Store(track, out, p0, contribution);
}

namespace {

void CopyBits(BitBuffer& to, const BitBuffer& from) {
  if (from.mbOwnsData && from.mpData) {
    to.AllocateBits(from.mSizeBits);
    if (to.mpData) std::memcpy(to.mpData, from.mpData, (uint64_t(from.mSizeBits) + 7) / 8);
  } else {
    // Bits the source only points at are shared, as the source shares them.
    to.SetBuffer(from.mpData, 0);
    to.mSizeBits = from.mSizeBits;
  }
  to.mBitPos = from.mBitPos;
}

Z7VertexSampleDataBase* TakeReference(Z7VertexSampleDataBase* data) {
  if (data) data->ModifyRefCount(1);
  return data;
}

} // namespace

CompressedVertexKeys::CompressedVertexKeys(const CompressedVertexKeys& other)
    : AnimationValueInterfaceBase(other),
      mpBaseData(TakeReference(other.mpBaseData)),
      mpDeltaData(TakeReference(other.mpDeltaData)),
      mNumKeys(other.mNumKeys),
      mNumVerts(other.mNumVerts),
      mBitsPerValue(other.mBitsPerValue) {
  CopyBits(mKeyBits, other.mKeyBits);
  CopyBits(mValueBits, other.mValueBits);
}

CompressedVertexKeys::~CompressedVertexKeys() {
  if (mpBaseData) mpBaseData->ModifyRefCount(-1);
  if (mpDeltaData) mpDeltaData->ModifyRefCount(-1);
}
