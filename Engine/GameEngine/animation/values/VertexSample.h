#pragma once
#include "animation/values/KeyframedValue.h"
#include "core/BitBuffer.h"
#include "core/Heap.h"
#include "core/runtime/ComputedValue.h"
#include "render/device/Z7VertexSampleDataBase.h"

#include <cstdint>

// Vertex-animation values: one reference to shared vertex sample data
// (positions or normals), copied by taking another reference, written only
// after a copy on write. Their key tracks are KeyframedValue<T> of these.

class Z7PositionSampleData {
public:
  static constexpr char kMetaTypeName[] = "class Z7PositionSampleData";
};
class Z7NormalSampleData {
public:
  static constexpr char kMetaTypeName[] = "class Z7NormalSampleData";
};
template <>
struct MetaTypeName<Z7HeapAllocator> {
  static constexpr TypeNameText value{"class Z7HeapAllocator"};
};

int SerializeVertexBufferSample(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                void* userData);

template <class Data, class Allocator>
class Z7VertexBufferSample {
public:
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
  // The data, private to this sample (created empty when there is none).
  Z7VertexSampleDataBase* MakeUnique() { return Z7VertexSampleDataBase::MakeUnique(mpData); }

  // Serialize through the data (made private first); CreateAnimMixer is the
  // animation mixers' and answers as the default until they exist.
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[2]{};
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_Serialize, SerializeVertexBufferSample},
                           {eMetaOperation_CreateAnimMixer, MetaOperation_AsDefault<eMetaOperation_CreateAnimMixer>}});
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

// Vertex samples are held and assigned (a new reference on the shared
// data); the keyed evaluation of their tracks belongs to vertex animation,
// so a keyed track of them gives nothing here.
template <class Data, class Allocator>
struct AnimatedValueTraits<Z7VertexBufferSample<Data, Allocator>>
    : SwitchValueTraits<Z7VertexBufferSample<Data, Allocator>> {
  static constexpr bool kEvaluated = false;
};

// The blend of two samples by w: a's data when w is nothing to blend
// toward, b's own data when w > 0.999999 and a is empty, else a private
// copy of a's data with its normals blended toward b's.
Z7NormalSample LerpNormalSample(const Z7NormalSample& a, const Z7NormalSample& b, float w);

// Evaluates a normal-sample key track at time t into out (value, additive
// value and contribution), as the vertex-animation mixer asks for it.
void ComputeNormalTrackValue(const KeyframedValue<Z7NormalSample>& track, ComputedValue<Z7NormalSample>& out, float t,
                             float contribution);

// A bit-packed vertex key track: two bit buffers of packed keys, the two
// vertex sample data it decodes against and three 16-bit fields. The
// decoding is the animated-value work's; reflection lists only the base.
// A copy duplicates bit data its source owns (so each frees its own) and
// takes a reference on each sample data.
class CompressedVertexKeys : public AnimationValueInterfaceBase {
public:
  CompressedVertexKeys() = default;
  CompressedVertexKeys(const CompressedVertexKeys& other);
  CompressedVertexKeys& operator=(const CompressedVertexKeys&) = delete;
  ~CompressedVertexKeys() override;

  BitBuffer mKeyBits;
  BitBuffer mValueBits;
  Z7VertexSampleDataBase* mpBaseData = nullptr;
  Z7VertexSampleDataBase* mpDeltaData = nullptr;
  uint16_t mNumKeys = 0;
  uint16_t mNumVerts = 0;
  uint16_t mBitsPerValue = 0;
};

#define COMPRESSED_VERTEX_KEYS(Name, Sample)                                                                           \
  class Name : public CompressedVertexKeys {                                                                           \
  public:                                                                                                              \
    static constexpr char kMetaTypeName[] = "class " #Name;                                                            \
    static void InitMetaClassDescription(MetaClassDescription& d) {                                                    \
      static constinit MetaMemberDescription sMembers[1]{};                                                            \
      SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");           \
    }                                                                                                                  \
    MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Name>(); } \
    MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<Sample>(); }           \
    void ComputeValue(void*, float, const float*) override {}                                                          \
  }
COMPRESSED_VERTEX_KEYS(CompressedVertexPositionKeys, Z7PositionSample);
COMPRESSED_VERTEX_KEYS(CompressedVertexNormalKeys, Z7NormalSample);
#undef COMPRESSED_VERTEX_KEYS
