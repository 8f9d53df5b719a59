/*
 * Blends, splines, mixes and decodes animated vertex data held in reference-counted
 * Z7VertexSampleDataBase records of three floats per vertex. A sample's record is made its own
 * with MakeUnique before any write. Mixer work values use a temporary allocator, and
 * OwnedWithCount moves anything the caller keeps into the heap. CompressedVertexKeys decodes only
 * forward: a full first frame, then one delta per key, keeping the current and next decoded keys.
 */
#include "animation/values/VertexSample.h"

#include "animation/AnimationMixer.h"
#include "animation/codecs/VertexFrameDecoders.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"

#include <algorithm>
#include <cstring>
#include <type_traits>
#include <utility>

// Serializes the record through the base record's description and returns that answer; a sample
// whose record cannot be made its own fails.
int SerializeVertexBufferSample(void* object, MetaClassDescription*, MetaMemberDescription*, void* userData) {
  // Both sample types have the same layout: one data reference.
  auto& sample = *static_cast<Z7NormalSample*>(object);
  Z7VertexSampleDataBase* data = sample.MakeUnique();
  if (!data) return eMetaOpFailed;
  return PerformMetaOperation(data, GetMetaClassDescription<Z7VertexSampleDataBase>(), nullptr,
                              eMetaOperation_Serialize, userData);
}

namespace {

template <class S>
S Interpolate(const S& a, S& b, float t) {
  S result(a);
  // Near the end of a segment from a key with no data, the result is simply the next key, shared
  // rather than copied: for t = 1.0 and an empty a, result takes b as it is.
  if (t > 0.999999f && !result.mpData) {
    result = b;
    return result;
  }
  Z7VertexSampleDataBase* data = result.MakeUnique();
  // A key blended toward takes an empty record of its own when it has none:
  // from then on it counts as a key with data, so a segment starting at it
  // blends into a private copy instead of sharing the next key's data.
  Z7VertexSampleDataBase* toward = b.Read();
  if (!data || !toward) return result;
  if constexpr (S::DataType::kNormals) data->LerpNormals(*toward, t);
  else data->LerpPositions(*toward, t);
  return result;
}

} // namespace

Z7PositionSample InterpolateVertexSample(const Z7PositionSample& a, Z7PositionSample& b, float t) {
  return Interpolate(a, b, t);
}
Z7NormalSample InterpolateVertexSample(const Z7NormalSample& a, Z7NormalSample& b, float t) {
  return Interpolate(a, b, t);
}

void EvaluateVertexSpline(const Z7VertexSampleDataBase* const points[4], float t, bool normals,
                          Z7VertexSampleDataBase*& out) {
  Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::MakeUnique(out);
  // The output needs at least three floats per vertex, else nothing is written.
  if (!data || !data->mpData || data->mVertSize < 12) return;
  int32_t n = data->mNumVerts;
  for (int i = 0; i < 4; ++i) {
    const Z7VertexSampleDataBase* p = points[i];
    // Any missing or too narrow control point makes n zero and leaves the output untouched;
    // otherwise only the vertices all five records have are evaluated.
    n = p && p->mpData && p->mVertSize >= 12 ? std::min(n, p->mNumVerts) : 0;
  }
  t = ClampUnit(t);
  for (int32_t v = 0; v < n; ++v) {
    float* o = static_cast<float*>(data->GetElement(v));
    const float* c[4];
    for (int i = 0; i < 4; ++i) c[i] = static_cast<const float*>(points[i]->GetElement(v));
    // Only the first three floats of each element are splined, p1 at t = 0 and p2 at t = 1:
    // coordinates 0, 0, 10, 10 give coefficients -10, 15, 5, 0 and 5 at t = 0.5.
    for (int k = 0; k < 3; ++k) {
      CatmullRomCoefficients curve;
      curve.Init(c[0][k], c[1][k], c[2][k], c[3][k]);
      o[k] = curve.Evaluate(t);
    }
  }
  // Blended unit normals come out shorter, so they are rescaled.
  if (normals) data->NormalizeAll();
}

// ---- the vertex mixers

namespace {

IZ7Allocator* Temporary() { return &Z7VertexSampleDataBase::FastTempAllocator(); }

// The caller's value, owned outright, with n elements (exact) or at least
// n, its contents kept:
// data from the walk's scratch buffers that would have to grow is moved to
// a heap record instead, so nothing the caller keeps lies in scratch memory
// the walk gives back.
template <class S>
Z7VertexSampleDataBase* OwnedWithCount(S& sample, int32_t n, bool exact) {
  Z7VertexSampleDataBase* data = sample.MakeUnique();
  if (!data || (exact ? data->mNumVerts == n : data->mNumVerts >= n)) return data;
  if (data->mpAllocator == Temporary()) {
    void* block = Z7VertexSampleDataBase::GetPool().Alloc(sizeof(Z7VertexSampleDataBase), "Z7VertexSampleDataBase");
    if (!block) return nullptr;
    auto* moved = ::new (block) Z7VertexSampleDataBase(Z7VertexSampleDataBase::HeapAllocator(), *data);
    // The sample is the new record's only holder; its reference on the scratch record is dropped
    // next.
    moved->mRefCount = 1;
    sample.mpData = moved;
    data->ModifyRefCount(-1);
    data = moved;
  }
  return data->Resize(n) ? data : nullptr;
}

template <class S>
struct VertexRule : mixer_walk::ByContribution<S> {
  static constexpr bool kScratchValues = true;
  static constexpr bool kAccumulates = true;

  // A work record's value: scratch data of the caller's element count (the
  // caller's record gets an empty heap record when it has none).
  static void StartFor(ComputedValue<S>& r, ComputedValue<S>& caller) {
    r.mValue.Set(nullptr);
    r.mAdditiveValue.Set(nullptr);
    // The work value is sized to the caller's vertex count, zero when the caller's record is
    // empty.
    const int32_t n = caller.mValue.Read() ? caller.mValue.mpData->mNumVerts : 0;
    if (Z7VertexSampleDataBase* data = r.mValue.MakeUnique(Temporary())) data->Resize(n);
  }
  static void Start(ComputedValue<S>& r) {
    r.mValue.Set(nullptr);
    r.mAdditiveValue.Set(nullptr);
  }
  static S AdditiveResult() { return S(); }

  static void Level(const ComputedValue<S>* work, int n, float divisor, S& level) {
    level.Set(nullptr);
    for (int i = 0; i < n; ++i) {
      // Each weight is the record's share of the level: contributions 3 and 1 with divisor 4 give
      // 0.75 and 0.25.
      const float w = work[i].mContribution / divisor;
      const Z7VertexSampleDataBase* value = work[i].mValue.mpData;
      // A record carrying nearly the whole level is shared as the level itself instead of being
      // scaled into a scratch copy.
      if (w > 0.999999f && !level.mpData) {
        level = work[i].mValue;
        continue;
      }
      Z7VertexSampleDataBase* data = level.MakeUnique(Temporary());
      if (data && value) data->AddScaledPositions(*value, w);
    }
  }
  static void CombineLevels(const ComputedValue<S>* levels, int n, const mixer_walk::Single& strongest, S& out) {
    // Needs n of at least one: the last level is the base, copied into an output sized exactly to
    // it.
    const Z7VertexSampleDataBase* last = levels[n - 1].mValue.mpData;
    const int32_t count = last ? last->mNumVerts : 0;
    Z7VertexSampleDataBase* data = OwnedWithCount(out, count, true);
    if (!data) return;
    if (count > 0 && last->mpData) std::memcpy(data->mpData, last->mpData, size_t(count) * size_t(data->mVertSize));
    // The floor keeps a zero strongest contribution from dividing by zero.
    const float divisor = std::max(strongest.mValue, mixer_walk::kSmallestDivisor);
    // Levels are blended in from the last but one down to the first, so the first is applied last;
    // each factor is contribution over divisor, 0.6 over a strongest 1.0 giving 0.6. The output
    // only grows here.
    for (int i = n - 2; i >= 0; --i) {
      const Z7VertexSampleDataBase* level = levels[i].mValue.mpData;
      if (!level || !(data = OwnedWithCount(out, level->mNumVerts, false))) continue;
      data->LerpPositions(*level, levels[i].mContribution / divisor);
    }
    if constexpr (S::DataType::kNormals)
      if ((data = out.MakeUnique())) data->NormalizeAll();
  }
  static void Accumulate(S& sum, const S& additive, float product) {
    // A full-weight addition into an empty sum shares the additive value instead of scaling it.
    if (product > 0.999999f && !sum.mpData) {
      sum = additive;
      return;
    }
    Z7VertexSampleDataBase* data = sum.MakeUnique();
    if (data && additive.mpData) data->AddScaledPositions(*additive.mpData, product);
  }
};

} // namespace

// Position and normal samples share one mixing rule; only the final renormalising differs, chosen
// by the data type.
template <>
struct MixRule<Z7PositionSample> : VertexRule<Z7PositionSample> {};
template <>
struct MixRule<Z7NormalSample> : VertexRule<Z7NormalSample> {};

template <>
void MixValues<Z7PositionSample>(AnimationMixerBase& mixer, ComputedValue<Z7PositionSample>& out,
                                 const float* weights) {
  mixer_walk::Walk<Z7PositionSample>(mixer, out, weights);
}
template <>
void MixValues<Z7NormalSample>(AnimationMixerBase& mixer, ComputedValue<Z7NormalSample>& out, const float* weights) {
  mixer_walk::Walk<Z7NormalSample>(mixer, out, weights);
}

template <bool Normals>
int CreateVertexSampleMixer(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData) {
  using S = std::conditional_t<Normals, Z7NormalSample, Z7PositionSample>;
  return MetaOperation_CreateAnimMixer<S>(object, type, member, userData);
}
template int CreateVertexSampleMixer<false>(void*, MetaClassDescription*, MetaMemberDescription*, void*);
template int CreateVertexSampleMixer<true>(void*, MetaClassDescription*, MetaMemberDescription*, void*);

// ---- compressed vertex keys

namespace {

Z7VertexSampleDataBase* TakeReference(Z7VertexSampleDataBase* data) {
  if (data) data->ModifyRefCount(1);
  return data;
}

void Release(Z7VertexSampleDataBase*& data) {
  if (data) data->ModifyRefCount(-1);
  data = nullptr;
}

} // namespace

// A copy shares the decoded current and next keys by reference count rather than decoding again,
// and keeps the decoder's position.
CompressedVertexKeys::CompressedVertexKeys(const CompressedVertexKeys& other)
    : AnimationValueInterfaceBase(other),
      mKeyTimes(other.mKeyTimes),
      mpCurrentSample(TakeReference(other.mpCurrentSample)),
      mpNextSample(TakeReference(other.mpNextSample)),
      mNumKeys(other.mNumKeys),
      mNumVertices(other.mNumVertices),
      mLastKey(other.mLastKey),
      mbNormals(other.mbNormals) {
  mKeyBits.ShareFrom(other.mKeyBits);
}

CompressedVertexKeys::~CompressedVertexKeys() {
  Release(mpCurrentSample);
  Release(mpNextSample);
}

void CompressedVertexKeys::SerializeIn(KeyDataBuffer& buffer, uint16_t) {
  MetaStream* stream = buffer.mpStream;
  if (!stream) return;
  if (stream->IsWriting()) {
    // The first count is the frame-byte count the reader expects, written as 0 with no frame bytes
    // after it.
    const uint16_t counts[3] = {0, mNumKeys, mNumVertices};
    stream->WriteBytes(counts, sizeof counts);
    mKeyTimes.SerializeIn(buffer);
    mNumKeys = 0;
    return;
  }
  // Keys and bits are cleared first, so any early return leaves a track with no keys, which
  // Evaluate reports with zero contribution.
  mNumKeys = 0;
  mKeyBits.SetBuffer(nullptr, 0);
  uint8_t raw[2] = {};
  // The frame-byte count is two bytes, low byte first: 0x10 then 0x02 gives 528.
  if (stream->ReadBytes(raw, 2) != 2) return buffer.Refuse("a key-bit count past the end of the file");
  const uint32_t bytes = uint32_t(raw[0]) | uint32_t(raw[1]) << 8;
  if (!buffer.Reserve({bytes})) return;
  uint8_t* frames = buffer.Allocate(bytes);
  uint8_t counts[4] = {};
  if ((bytes && stream->ReadBytes(frames, bytes) != bytes) || stream->ReadBytes(counts, 4) != 4)
    return buffer.Refuse("vertex frames past the end of the file");
  if (!mKeyTimes.SerializeIn(buffer)) return;
  // Bits and counts are set only after every read succeeded, then the decoder is rewound.
  mKeyBits.SetBuffer(frames, bytes);
  mNumKeys = uint16_t(counts[0] | counts[1] << 8);
  mNumVertices = uint16_t(counts[2] | counts[3] << 8);
  ResetDecoder();
}

void CompressedVertexKeys::SetStreams(const uint8_t* frames, uint32_t frameBytes, uint16_t numKeys,
                                      uint16_t numVertices, const uint8_t* times, uint32_t timeBytes) {
  mKeyBits.SetBuffer(const_cast<uint8_t*>(frames), frameBytes);
  mKeyTimes.SetBits(times, timeBytes);
  mNumKeys = numKeys;
  mNumVertices = numVertices;
  // Rewinding makes the next Evaluate decode again from key 0.
  ResetDecoder();
}

void CompressedVertexKeys::DecodeComplete(Z7VertexSampleDataBase& into) {
  if (!into.mpData) return;
  if (mbNormals) DecodeVertexNormals(static_cast<float*>(into.mpData), into.mNumVerts, 12, mKeyBits);
  else DecodeVertexPositions(static_cast<float*>(into.mpData), into.mNumVerts, 12, mKeyBits);
}

void CompressedVertexKeys::DecodeRelative(Z7VertexSampleDataBase& into, const Z7VertexSampleDataBase& from) {
  if (!into.mpData || !from.mpData) return;
  // Only the vertices both records have are decoded, each as a change from the previous key.
  const int32_t n = std::min(into.mNumVerts, from.mNumVerts);
  auto* out = static_cast<float*>(into.mpData);
  const auto* previous = static_cast<const float*>(from.mpData);
  if (mbNormals) DecodeVertexNormalDeltas(out, previous, n, 12, 12, mKeyBits);
  else DecodeVertexPositionDeltas(out, previous, n, 12, 12, mKeyBits);
}

void CompressedVertexKeys::ResetDecoder() {
  mLastKey = 0;
  Z7VertexSampleDataBase* current = Z7VertexSampleDataBase::MakeUnique(mpCurrentSample);
  Z7VertexSampleDataBase* next = Z7VertexSampleDataBase::MakeUnique(mpNextSample);
  mKeyBits.mBitPos = 0;
  if (!current || !next || !current->Resize(mNumVertices) || !next->Resize(mNumVertices)) return;
  // Frame 1 is decoded even for a track of one key, which shows it: stored
  // tracks hold at least two frames. Bits that end before frame 1 (the
  // decoders stop there) leave it as frame 0.
  DecodeComplete(*current);
  // From here current holds key mLastKey and next key mLastKey + 1, the bit position just past the
  // latter.
  if (current->mpData && next->mpData)
    std::memcpy(next->mpData, current->mpData, size_t(next->mNumVerts) * size_t(next->mVertSize));
  DecodeRelative(*next, *current);
}

void CompressedVertexKeys::Evaluate(Z7VertexSampleDataBase*& value, float& outContribution, float time,
                                    const float* contribution) {
  const float c = contribution ? *contribution : 1.0f;
  // With no keys the value is left as it was and given no weight.
  if (mNumKeys == 0) {
    outContribution = 0.0f;
    return;
  }
  float t0 = 0.0f, t1 = 0.0f;
  const int key = mKeyTimes.Seek(time, mNumKeys, t0, t1);
  // Deltas decode only forward, so seeking an earlier key restarts from frame 0.
  if (key < mLastKey) ResetDecoder();
  // Each step swaps the pair and decodes one more delta into next; the bound stops next at the
  // last key: with 5 keys and key 4 sought, mLastKey stops at 3.
  while (mLastKey < key && mLastKey + 2 < mNumKeys) {
    std::swap(mpCurrentSample, mpNextSample);
    Z7VertexSampleDataBase* current = Z7VertexSampleDataBase::Create(mpCurrentSample);
    Z7VertexSampleDataBase* next = Z7VertexSampleDataBase::MakeUnique(mpNextSample);
    if (current && next && next->Resize(current->mNumVerts)) DecodeRelative(*next, *current);
    ++mLastKey;
  }
  // At the last key the output is that key alone, taken from next.
  const Z7VertexSampleDataBase* from = key + 1 < mNumKeys ? mpCurrentSample : mpNextSample;
  Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::MakeUnique(value);
  const int32_t n = from ? from->mNumVerts : 0;
  if (data && data->Resize(n) && n > 0 && from->mpData) {
    std::memcpy(data->mpData, from->mpData, size_t(n) * size_t(data->mVertSize));
    if (key + 1 < mNumKeys && mpNextSample) {
      float u = time - t0;
      // u is the time's fraction of the segment: t0 = 2, t1 = 4 and time 3 give 0.5; earlier times
      // and NaN give 0, and a zero-length segment caps u at 1.
      if (!(u > 0.0f)) u = 0.0f;
      if (t0 != t1) u = u / (t1 - t0);
      else if (u > 1.0f) u = 1.0f;
      data->LerpPositions(*mpNextSample, u);
    }
  }
  outContribution = c;
}
