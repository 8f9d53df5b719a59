#pragma once
#include "animation/values/AnimatedValue.h"
#include "animation/values/PhonemeKey.h"
#include "core/BitBuffer.h"
#include "core/Quaternion.h"
#include "core/Vector.h"

#include <climits>
#include <cstdint>

// The bit-packed key tracks of animation files: a key-time stream shared
// by every track class, and the delta-coded Vector3, Quaternion and
// Transform tracks, decoded lazily while they play.

// Reads a stored piece of key bits (a byte count, 255 escaping to a 16-bit
// count, then the bytes) into the animation's key data and points bits at
// it, not owned. False (the buffer records why) when the piece does not
// fit or the stream ends first.
bool ReadKeyBits(KeyDataBuffer& buffer, BitBuffer& bits);

// The key times of a bit-packed track: blocks of quantised steps between
// consecutive keys (unsigned blocks) or changes of that step (signed
// blocks), after a 13-bit header. Read forward only; an earlier time
// restarts it from the first key.
class CompressedTimeKeys {
public:
  CompressedTimeKeys() = default;
  // A copy reads the same bytes from the same place (owning none).
  CompressedTimeKeys(const CompressedTimeKeys& other);
  CompressedTimeKeys& operator=(const CompressedTimeKeys&) = delete;

  // Reading: the stored bits into the key data, then stands at key 0.
  // Writing: the byte count 0 alone.
  bool SerializeIn(KeyDataBuffer& buffer);
  // Over bits already in memory (not owned), standing at key 0.
  void SetBits(const uint8_t* bytes, uint32_t byteCount);

  void Reset();
  void Advance(int count);
  // The key at or before time (0 before the first) with the times of it
  // and of the next key (equal at both ends).
  int Seek(float time, int count, float& earlier, float& later);
  // Each key's time plus 1e-6, from the first.
  void GetKeyTimes(float* out, int count);

  BitBuffer mBits;
  float mPrevTime = 0.0f;
  float mNextTime = 0.0f;
  float mTimeStep = 0.0f;
  int32_t mKeyIndex = -1;
  float mRange = 0.0f;
  uint8_t mBitsPerKey = 0;
  uint8_t mKeysLeft = 0;
  uint8_t mSigned = 0;

private:
  // Reset, the first key read (under the key count given), and the
  // previous time set to it.
  void StandAtFirstKey(int count);
};

// The shape of a track's value type: its components as floats (rotation
// first for a transform) and the number of them that form a rotation.
template <class T>
struct BitPackedValue;
template <>
struct BitPackedValue<Vector3> {
  static constexpr int kComponents = 3;
  static constexpr int kRotation = 0;
  static void Get(const Vector3& v, float* c) { c[0] = v.x, c[1] = v.y, c[2] = v.z; }
  static Vector3 Make(const float* c) { return Vector3(c[0], c[1], c[2]); }
  static Vector3 Start() { return Vector3(); }
};
template <>
struct BitPackedValue<Quaternion> {
  static constexpr int kComponents = 4;
  static constexpr int kRotation = 4;
  static void Get(const Quaternion& q, float* c) { c[0] = q.x, c[1] = q.y, c[2] = q.z, c[3] = q.w; }
  static Quaternion Make(const float* c) { return Quaternion(c[0], c[1], c[2], c[3]); }
  static Quaternion Start() { return Quaternion::Identity; }
};
template <>
struct BitPackedValue<Transform> {
  static constexpr int kComponents = 7;
  static constexpr int kRotation = 4;
  static void Get(const Transform& t, float* c) {
    BitPackedValue<Quaternion>::Get(t.mRot, c);
    c[4] = t.mTrans.x, c[5] = t.mTrans.y, c[6] = t.mTrans.z;
  }
  static Transform Make(const float* c) {
    return Transform(BitPackedValue<Quaternion>::Make(c), Vector3(c[4], c[5], c[6]));
  }
  static Transform Start() { return Transform(); }
};

// One bit-packed track of T. The value stream's header holds the key
// count, each component's width-of-width, the range width and table index,
// the block-length width, the first tangent code and the per-block tangent
// flag; blocks of keys follow, each key the previous one plus a change
// (first or second order). The four newest keys stay in a ring.
template <class T>
class BitPackedKeys : public AnimationValueInterfaceBase {
public:
  using Shape = BitPackedValue<T>;
  static constexpr int kComponents = Shape::kComponents;
  static constexpr uint32_t kHeaderBits = 14 + 3 * kComponents + 4 + 4 + 3 + 2 + 1;

  BitPackedKeys() = default;
  // Shares the key bytes and continues from the same decoder state.
  BitPackedKeys(const BitPackedKeys& other);
  BitPackedKeys& operator=(const BitPackedKeys&) = delete;

  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  void SerializeIn(KeyDataBuffer& buffer, uint16_t classWord) override;
  void ComputeValue(void* out, float time, const float* contribution) override;

  // Over streams already in memory (tests, benchmarks and tools).
  void SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
  void ResetDecoder();
  // The decoded key j of the ring (j within the four newest).
  const T& RingKey(int j) const { return mRing[(mRingPos - (mLastKey - j)) & 3]; }

  CompressedTimeKeys mKeyTimes;
  BitBuffer mKeyBits;
  uint16_t mNumKeys = 0;
  T mRing[4] = {Shape::Start(), Shape::Start(), Shape::Start(), Shape::Start()};
  float mDelta[kComponents] = {};
  uint32_t mTangentHistory = 0;
  float mRange = 0.0f;
  float mComponentRecip[kComponents] = {};
  int16_t mLastKey = -1;
  uint8_t mAccumulate = 0;
  uint8_t mComponentBits[kComponents] = {};
  uint8_t mBlockKeys = 1;
  uint8_t mBlockTangent = 0;
  uint8_t mBlockCounter = 0;
  uint8_t mRingPos = 0;
  // The header fields, read once at load.
  uint8_t mWidthBits[kComponents] = {};
  uint8_t mRangeBits = 0;
  uint8_t mRangeIndex = 0;
  uint8_t mBlockKeyBits = 1;
  uint8_t mFirstTangent = 0;
  uint8_t mPerBlockTangent = 0;
  // Keys past a block that asks for a code width of 32 or more repeat the
  // last good key: the track ends there.
  uint16_t mGoodKeys = 0;

private:
  void ReadHeader();
  bool ReadBlockHeader(uint32_t& pos);
  void DecodeNextKey();
};

extern template class BitPackedKeys<Vector3>;
extern template class BitPackedKeys<Quaternion>;
extern template class BitPackedKeys<Transform>;

#define BIT_PACKED_KEYS_CLASS(Name, Value)                                                                             \
  class Name : public BitPackedKeys<Value> {                                                                           \
  public:                                                                                                              \
    static constexpr char kMetaTypeName[] = "class " #Name;                                                            \
    static void InitMetaClassDescription(MetaClassDescription& d);                                                     \
    MetaClassDescription* GetConcreteMetaClassDescription() const override { return GetMetaClassDescription<Name>(); } \
  }
BIT_PACKED_KEYS_CLASS(CompressedVector3Keys2, Vector3);
BIT_PACKED_KEYS_CLASS(CompressedQuaternionKeys2, Quaternion);
BIT_PACKED_KEYS_CLASS(CompressedTransformKeys, Transform);
#undef BIT_PACKED_KEYS_CLASS

// The phonemes a compressed phoneme key names by index (0 "AA" … 12
// "Neutral"); an index past the table names "Default".
Symbol CompressedPhonemeSymbol(uint32_t index);

// A track of lip-sync keys, each absolute (no interpolation: any time
// reports the key at or before it). The value stream's 32-bit header holds
// the key count, the widths of the block's four bit counts and of its key
// count, and the width of the phoneme index; each block gives the four bit
// counts, its key count and a raw float range.
class CompressedPhonemeKeys : public AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class CompressedPhonemeKeys";
  static void InitMetaClassDescription(MetaClassDescription& d);

  CompressedPhonemeKeys() = default;
  // Shares the key bytes and continues from the same decoder state.
  CompressedPhonemeKeys(const CompressedPhonemeKeys& other);
  CompressedPhonemeKeys& operator=(const CompressedPhonemeKeys&) = delete;

  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<CompressedPhonemeKeys>();
  }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<PhonemeKey>(); }
  void SerializeIn(KeyDataBuffer& buffer, uint16_t classWord) override;
  void ComputeValue(void* out, float time, const float* contribution) override;
  // Times (each plus 1e-6), tangent modes (all flat) and the keys; leaves
  // the decoder at the last key.
  int GetKeys(float* times, int* tangentModes, void* values) const override;

  // Over streams already in memory (tests, tools).
  void SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times, uint32_t timeBytes);
  void ResetDecoder();
  // The key count, from the value stream's first 14 bits.
  int NumKeys() const;

  CompressedTimeKeys mKeyTimes;
  BitBuffer mKeyBits;
  int32_t mLastKey = -1;
  int32_t mBlockCounter = 0;
  PhonemeKey mCurrentKey;
  float mRange = 0.0f;
  uint8_t mComponentBits[4] = {};
  uint8_t mBlockKeys = 1;
  // Keys from a block asking for a bit count of 32 or more on repeat the
  // last good key: the track ends there.
  int32_t mGoodKeys = INT32_MAX;

private:
  void DecodeNextKey();
};
