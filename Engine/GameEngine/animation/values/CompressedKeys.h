#pragma once
#include "animation/values/KeyframedValue.h"
#include "core/Heap.h"

#include <cstdint>
#include <new>
#include <type_traits>

// The bytes one key value of T takes in an animation's key data; 0 for the
// types whose values hold resources and live on the engine heap.
template <class T>
inline constexpr uint32_t kCompressedKeyValueBytes = 0;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<bool> = 1;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<float> = 4;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<int> = 4;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<Vector3> = 12;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<Polar> = 12;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<Color> = 16;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<Quaternion> = 16;
template <>
inline constexpr uint32_t kCompressedKeyValueBytes<Transform> = 28;

// The file's key-data size counts these bytes per value: the in-memory
// values must be exactly that wide to be read in place.
static_assert(sizeof(bool) == 1 && sizeof(float) == 4 && sizeof(int) == 4);
static_assert(sizeof(Vector3) == 12 && sizeof(Polar) == 12);
static_assert(sizeof(Color) == 16 && sizeof(Quaternion) == 16 && sizeof(Transform) == 28);

// The most keys one compact value can claim (its count is 16 bits).
inline constexpr uint32_t kMaxCompressedKeys = 65535;

// A keyed value stored compactly: its values, times and 2-bit tangent
// codes in three flat arrays, the plain ones carved from the animation's
// key data at load. Read-only once loaded; evaluated like a keyframed
// value over the same keys.
template <class T>
class CompressedKeys : public AnimationValueInterfaceBase {
public:
  using Traits = AnimatedValueTraits<T>;
  static constexpr uint32_t kValueBytes = kCompressedKeyValueBytes<T>;
  static constexpr bool kValuesInKeyData = kValueBytes != 0;
  static_assert(!kValuesInKeyData || (sizeof(T) == kValueBytes && alignof(T) <= 4));

  static constexpr uint16_t kOwnsValues = 0x1;
  static constexpr uint16_t kOwnsTimes = 0x2;
  static constexpr uint16_t kOwnsCodes = 0x4;

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
  }

  CompressedKeys() = default;
  // Shares the arrays but owns none of them: only the original frees.
  CompressedKeys(const CompressedKeys& other)
      : AnimationValueInterfaceBase(other),
        mpValues(other.mpValues),
        mpTimes(other.mpTimes),
        mpTangentCodes(other.mpTangentCodes),
        mNumKeys(other.mNumKeys) {}
  CompressedKeys& operator=(const CompressedKeys&) = delete;
  ~CompressedKeys() override { ReleaseKeys(); }

  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<CompressedKeys>();
  }

  int TangentMode(uint32_t i) const { return int((mpTangentCodes[i >> 2] >> (2 * (i & 3))) & 3) + 1; }

  // Reading: the key count, then per key its value and time, then the
  // codes; the arrays come from the key data (values of resource types
  // from the heap). A file whose pieces do not fit is refused (the value
  // stays without keys). Writing: the count 0 alone, and the track keeps no
  // keys. Either way what the track owned goes back first: only the key
  // count says how many values there are to destroy.
  void SerializeIn(KeyDataBuffer& buffer, uint16_t) override {
    MetaStream* stream = buffer.mpStream;
    if (!stream) return;
    if (stream->IsWriting()) {
      const uint16_t zero = 0;
      stream->WriteBytes(&zero, 2);
      ReleaseKeys();
      return;
    }
    uint8_t raw[2] = {};
    if (stream->ReadBytes(raw, 2) != 2) return buffer.Refuse("a key count past the end of the file");
    const uint32_t n = uint32_t(raw[0]) | uint32_t(raw[1]) << 8;
    ReleaseKeys();
    const uint32_t codeBytes = (n + 3) / 4;
    if (!buffer.Reserve({uint64_t(n) * kValueBytes, uint64_t(n) * 4, codeBytes})) return;
    // Every key stores at least its 4-byte time.
    if (!stream->CheckCount(n, 4)) return buffer.Refuse("a key count beyond the bytes left");
    if (n > 0) {
      if constexpr (kValuesInKeyData) {
        mpValues = reinterpret_cast<T*>(buffer.Allocate(n * kValueBytes));
        mStorageFlags &= ~kOwnsValues;
      } else {
        mpValues = static_cast<T*>(Heap::Alloc(size_t(n) * sizeof(T)));
        mStorageFlags |= kOwnsValues;
      }
    }
    mpTimes = reinterpret_cast<float*>(buffer.Allocate(4 * n));
    mpTangentCodes = buffer.Allocate(codeBytes);
    for (uint32_t i = 0; i < n; ++i) new (&mpValues[i]) T(Traits::Default());
    mNumKeys = uint16_t(n);
    MetaClassDescription* valueType = GetMetaClassDescription<T>();
    for (uint32_t i = 0; i < n; ++i) {
      PerformMetaOperation(&mpValues[i], valueType, nullptr, eMetaOperation_Serialize, stream);
      stream->ReadBytes(&mpTimes[i], 4);
    }
    stream->ReadBytes(mpTangentCodes, codeBytes);
  }

  void ComputeValue(void* out, [[maybe_unused]] float time, [[maybe_unused]] const float* contribution) override {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    if constexpr (Traits::kEvaluated) {
      if (mNumKeys == 0) return DeliverEmptyAnimatedValue(*this, result);
      DeliverAnimatedValue(*this, result, EvaluateKeys<T>(KeyView{this}, time), contribution);
    }
  }

  T* mpValues = nullptr;
  float* mpTimes = nullptr;
  uint8_t* mpTangentCodes = nullptr;
  uint16_t mNumKeys = 0;
  uint16_t mStorageFlags = 0;

private:
  // Destroys the values and frees the arrays the track owns; no keys after.
  void ReleaseKeys() {
    if (mStorageFlags & kOwnsValues) {
      if (mpValues)
        for (uint32_t i = 0; i < mNumKeys; ++i) mpValues[i].~T();
      Heap::Free(mpValues);
    }
    if (mStorageFlags & kOwnsTimes) Heap::Free(mpTimes);
    if (mStorageFlags & kOwnsCodes) Heap::Free(mpTangentCodes);
    mpValues = nullptr;
    mpTimes = nullptr;
    mpTangentCodes = nullptr;
    mNumKeys = 0;
    mStorageFlags &= uint16_t(~(kOwnsValues | kOwnsTimes | kOwnsCodes));
  }

  // The keys as the shared key evaluation reads them, the reciprocal of
  // each gap computed when asked.
  struct KeyView {
    const CompressedKeys* mpKeys;
    int Count() const { return mpKeys->mNumKeys; }
    float Time(ptrdiff_t i) const { return mpKeys->mpTimes[i]; }
    float Recip(ptrdiff_t i) const { return ReciprocalKeyGap(mpKeys->mpTimes[i], mpKeys->mpTimes[i + 1]); }
    int Mode(ptrdiff_t i) const { return mpKeys->TangentMode(uint32_t(i)); }
    const T& Value(ptrdiff_t i) const { return mpKeys->mpValues[i]; }
  };
};

template <class T>
struct MetaTypeName<CompressedKeys<T>> {
  static constexpr auto value = ComposeTemplateTypeName("class CompressedKeys", MetaTypeName<T>::value);
};
