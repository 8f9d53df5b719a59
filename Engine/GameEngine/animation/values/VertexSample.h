#pragma once
#include "animation/values/BitPackedKeys.h"
#include "animation/values/KeyframedValue.h"
#include "core/BitBuffer.h"
#include "core/Heap.h"
#include "core/runtime/ComputedValue.h"
#include "render/device/Z7VertexSampleDataBase.h"

#include <cstdint>
#include <cstring>

// Vertex-animation values: one reference to shared vertex sample data
// (positions or normals), copied by taking another reference, written only
// after a copy on write. Their key tracks are KeyframedValue<T> of these.

class Z7PositionSampleData {
public:
  static constexpr char kMetaTypeName[] = "class Z7PositionSampleData";
  static constexpr bool kNormals = false;
};
class Z7NormalSampleData {
public:
  static constexpr char kMetaTypeName[] = "class Z7NormalSampleData";
  // Blends of normals are renormalised where a spline or mixer ends.
  static constexpr bool kNormals = true;
};
template <>
struct MetaTypeName<Z7HeapAllocator> {
  static constexpr TypeNameText value{"class Z7HeapAllocator"};
};

int SerializeVertexBufferSample(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData);
// Meta operation 7 of the position (false) and normal (true) sample types.
template <bool Normals>
int CreateVertexSampleMixer(void* object, MetaClassDescription* type, MetaMemberDescription* member, void* userData);

template <class Data, class Allocator>
class Z7VertexBufferSample {
public:
  using DataType = Data;
  Z7VertexBufferSample() = default;
  Z7VertexBufferSample(const Z7VertexBufferSample& other) : mpData(other.mpData) {
    if (mpData) mpData->ModifyRefCount(1);
  }
  Z7VertexBufferSample& operator=(const Z7VertexBufferSample& other) {
    Set(other.mpData);
    return *this;
  }
  ~Z7VertexBufferSample() { Set(nullptr); }

  // Takes a reference on data (may be null), then drops the old one.
  void Set(Z7VertexSampleDataBase* data) {
    if (data) data->ModifyRefCount(1);
    Z7VertexSampleDataBase* old = mpData;
    mpData = data;
    if (old) old->ModifyRefCount(-1);
  }
  // The data, private to this sample (created empty when there is none);
  // new data and copies from allocator (the heap by default).
  Z7VertexSampleDataBase* MakeUnique(IZ7Allocator* allocator = nullptr) {
    return Z7VertexSampleDataBase::MakeUnique(mpData, allocator);
  }
  // Read access: a sample without data first gets an empty heap record.
  Z7VertexSampleDataBase* Read() { return Z7VertexSampleDataBase::Create(mpData); }
  // Write access, then other's element count and bytes.
  void CopyContents(const Z7VertexBufferSample& other) {
    Z7VertexSampleDataBase* data = MakeUnique();
    if (!data) return;
    const int32_t n = other.mpData ? other.mpData->mNumVerts : 0;
    if (!data->Resize(n) || n == 0 || !other.mpData->mpData) return;
    std::memcpy(data->mpData, other.mpData->mpData, size_t(n) * size_t(data->mVertSize));
  }
  bool operator==(const Z7VertexBufferSample& other) const {
    if (mpData == other.mpData) return true;
    if (!mpData || !other.mpData) return false;
    return *mpData == *other.mpData;
  }

  // Serialize through the data (made private first); CreateAnimMixer makes
  // the vertex mixer of the type (animation/AnimationMixer.h).
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[2]{};
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_Serialize, SerializeVertexBufferSample},
                           {eMetaOperation_CreateAnimMixer, CreateVertexSampleMixer<Data::kNormals>}});
    // The data's two counts.
    MetaDeclareMinSerializedBytes(SerializeVertexBufferSample, 8);
  }

  Z7VertexSampleDataBase* mpData = nullptr;
};

template <class Data, class Allocator>
struct MetaTypeName<Z7VertexBufferSample<Data, Allocator>> {
  static constexpr auto value =
      ComposeTemplateTypeName("class Z7VertexBufferSample", MetaTypeName<Data>::value, MetaTypeName<Allocator>::value);
};

using Z7PositionSample = Z7VertexBufferSample<Z7PositionSampleData, Z7HeapAllocator>;
using Z7NormalSample = Z7VertexBufferSample<Z7NormalSampleData, Z7HeapAllocator>;

// InterpolateVertexSample: the result shares a's data; it shares b's
// instead when t > 0.999999 and a has none; otherwise b first gets an empty
// record when it has none, and the result is a private copy of a blended
// toward b by t (grown to b's count first).
Z7PositionSample InterpolateVertexSample(const Z7PositionSample& a, Z7PositionSample& b, float t);
Z7NormalSample InterpolateVertexSample(const Z7NormalSample& a, Z7NormalSample& b, float t);

class AnimationMixerBase;
// The vertex mixers' blend (animation/values/VertexSample.cpp): the mixer
// walk over samples, levels and results in the walk's scratch data, the
// caller's value its own copy, normals renormalised.
template <class T>
void MixValues(AnimationMixerBase& mixer, ComputedValue<T>& out, const float* weights);
template <>
void MixValues<Z7PositionSample>(AnimationMixerBase& mixer, ComputedValue<Z7PositionSample>& out, const float* weights);
template <>
void MixValues<Z7NormalSample>(AnimationMixerBase& mixer, ComputedValue<Z7NormalSample>& out, const float* weights);

// Vertex samples evaluate as keyed, compact and single values of their own
// type: the straight blend is InterpolateVertexSample; an additive result
// is not scaled; no keys gives a sample without data.
template <class Data, class Allocator>
struct AnimatedValueTraits<Z7VertexBufferSample<Data, Allocator>> {
  using S = Z7VertexBufferSample<Data, Allocator>;
  static constexpr bool kEvaluated = true;
  static S Default() { return S(); }
  static S Empty() { return S(); }
  static S EmptyAdditive() { return S(); }
  // b is always a key's own sample (or a spline end made from keys), never
  // a constant: the blend may give it an empty record.
  static S Interpolate(const S& a, const S& b, float t) { return InterpolateVertexSample(a, const_cast<S&>(b), t); }
  static S ScaleAdditive(const S& v, float) { return v; }
};

// The spline segment of vertex samples: per vertex and component the
// Catmull-Rom cubic through the four control samples, from p1 (t = 0) to
// p2 (t = 1), into a private copy of p1 (only the vertices all four hold);
// normals renormalised after.
void EvaluateVertexSpline(const Z7VertexSampleDataBase* const points[4], float t, bool normals,
                          Z7VertexSampleDataBase*& out);

template <class Data, class Allocator>
class CatmullRomCurve<Z7VertexBufferSample<Data, Allocator>> {
public:
  using S = Z7VertexBufferSample<Data, Allocator>;
  void Init(const S& p0, const S& p1, const S& p2, const S& p3) {
    mpPoints[0] = p0.mpData, mpPoints[1] = p1.mpData, mpPoints[2] = p2.mpData, mpPoints[3] = p3.mpData;
    mStart = p1;
  }
  S Evaluate(float t) const {
    S out(mStart);
    EvaluateVertexSpline(mpPoints, t, Data::kNormals, out.mpData);
    return out;
  }

private:
  // The control samples outlive the evaluation; p1 is held to start the
  // result from.
  const Z7VertexSampleDataBase* mpPoints[4] = {};
  S mStart;
};

// A bit-packed vertex key track: a complete first frame, then frames
// relative to the one before (animation/codecs/VertexFrameDecoders.h),
// under a key-time stream. Two decoded frames are kept, the current key
// and the next, blended linearly between (past the last key the next one
// alone, so a track of one key shows frame 1); decoding moves forward and
// restarts from the first key when time goes back. A copy continues from
// the same decoder state, shares the key bytes and takes a reference on
// each frame.
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
  explicit CompressedVertexKeys(bool normals) : mbNormals(normals) {}
  CompressedVertexKeys(const CompressedVertexKeys& other);
  CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;
  ~CompressedVertexKeys() override;

  // Reading: a 16-bit byte count, the frame bits (into the key data), the
  // key count, the vertex count, the key-time stream; then the reset.
  // Writing: the byte count 0, the two counts, the empty time stream.
  void SerializeIn(KeyDataBuffer& buffer, uint16_t classWord) override;
  // Over streams already in memory (tests, tools).
  void SetStreams(const uint8_t* frames, uint32_t frameBytes, uint16_t numKeys, uint16_t numVertices,
                  const uint8_t* times, uint32_t timeBytes);
  // Key 0 into the current frame, key 1 into the next (frame 0 again when
  // the bits end before it).
  void ResetDecoder();

  CompressedTimeKeys mKeyTimes;
  BitBuffer mKeyBits;
  Z7VertexSampleDataBase* mpCurrentSample = nullptr;
  Z7VertexSampleDataBase* mpNextSample = nullptr;
  uint16_t mNumKeys = 0;
  uint16_t mNumVertices = 0;
  uint16_t mLastKey = 0;
  bool mbNormals;

protected:
  // The blend at time into the output's value sample (holder), with the
  // contribution; nothing without keys but contribution 0.
  void Evaluate(Z7VertexSampleDataBase*& value, float& outContribution, float time, const float* contribution);

private:
  void DecodeComplete(Z7VertexSampleDataBase& into);
  void DecodeRelative(Z7VertexSampleDataBase& into, const Z7VertexSampleDataBase& from);
};

template <class Sample>
class TypedCompressedVertexKeys : public CompressedVertexKeys {
public:
  TypedCompressedVertexKeys() : CompressedVertexKeys(Sample::DataType::kNormals) {}
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<Sample>(); }
  void ComputeValue(void* out, float time, const float* contribution) override {
    auto& result = *static_cast<ComputedValue<Sample>*>(out);
    Evaluate(result.mValue.mpData, result.mContribution, time, contribution);
  }
};

#define COMPRESSED_VERTEX_KEYS(Name, Sample)                                                                           \
  class Name : public TypedCompressedVertexKeys<Sample> {                                                              \
  public:                                                                                                              \
    static constexpr char kMetaTypeName[] = "class " #Name;                                                            \
    static void InitMetaClassDescription(MetaClassDescription& d) {                                                    \
      static constinit MetaMemberDescription sMembers[1]{};                                                            \
      SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");           \
    }                                                                                                                  \
    MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Name>(); } \
  }
COMPRESSED_VERTEX_KEYS(CompressedVertexPositionKeys, Z7PositionSample);
COMPRESSED_VERTEX_KEYS(CompressedVertexNormalKeys, Z7NormalSample);
#undef COMPRESSED_VERTEX_KEYS
