/*
 * Decodes the bit-packed key tracks of an animation: a stream of key times, value tracks of
 * vectors, rotations and transforms, and phoneme tracks. ReadKeyBits carves each track's bytes out
 * of the animation's KeyDataBuffer. CompressedTimeKeys walks the time stream forward one key at a
 * time, and its Seek finds the two keys around a time. Each value track reads its header once,
 * then decodes keys strictly forward in blocks, each key being a change applied to the key before
 * it; the last four keys are kept in a ring with their tangent codes for the spline. Seeking
 * backward resets a decoder and replays it from the first key, and writing stores empty tracks.
 */
#include "animation/values/BitPackedKeys.h"

#include "animation/codecs/QuantizedValues.h"
#include "animation/values/KeyframedValue.h"
#include "meta/MetaStream.h"

#include <cstring>
#include <type_traits>

namespace {

// The starting time step. Reset places the times one step before zero, so a first step of exactly
// this size puts key 0 at time 0.
constexpr float kStartStep = 1.0f / 30.0f;
// Indexed by the 3-bit range index of the time header (0 to 6); index 7 means a raw 32-bit float
// follows instead.
const float kTimeRanges[7] = {0.1f, float(1.0 / 6.0), float(1.0 / 3.0), 0.5f, float(2.0 / 3.0), 1.0f, 2.0f};

template <class T>
struct RangeTable;
// Each table is indexed by the track's 4-bit range index (0 to 14); index 15 means a raw 32-bit
// float range follows in each block instead.
template <>
struct RangeTable<Vector3> {
  static constexpr float kValues[15] = {0.5f, 0.6f, 0.7f, 0.8f, 0.9f, 1.0f, 1.5f, 2.0f,
                                        2.5f, 3.0f, 4.0f, 5.0f, 6.0f, 8.0f, 10.0f};
};
template <>
struct RangeTable<Quaternion> {
  static constexpr float kValues[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                        2.0f,  2.5f,  3.0f, 4.0f, 5.0f, 6.0f, 8.0f};
};
template <>
struct RangeTable<Transform> {
  static constexpr float kValues[15] = {0.01f, 0.05f, 0.1f, 0.5f, 0.7f, 0.8f, 1.0f, 1.5f,
                                        2.0f,  3.0f,  4.0f, 5.5f, 7.0f, 8.5f, 10.0f};
};

// memcpy reinterprets the 32 bits as a float without breaking aliasing rules.
float BitsAsFloat(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

// Reads fields at a running position; bits past the data read as 0.
struct FieldReader {
  const BitBuffer& mBits;
  uint32_t& mPos;
  // A width of 0 reads nothing and leaves the position unchanged. mPos is a reference, so the
  // caller's position advances with every read.
  uint32_t operator()(uint32_t n) {
    const uint32_t v = n ? mBits.ReadBits(mPos, n) : 0;
    mPos += n;
    return v;
  }
};

// The 2-bit code c of a key history slot is tangent mode c + 1.
int ModeOf(uint32_t history, int shift) { return int((history >> shift) & 3) + 1; }

// The four keys around a segment as the shared spline routine reads them:
// key c - 1, key c, key c + 1, key c + 2.
template <class T>
struct RingView {
  // Each entry points into the track's ring, so the view stays valid only while the ring is not
  // advanced.
  const T* mKeys[4];
  int mModes[4];
  int Count() const { return 4; }
  int Mode(ptrdiff_t i) const { return mModes[i]; }
  const T& Value(ptrdiff_t i) const { return *mKeys[i]; }
};

} // namespace

// One count byte; 255 means the real count follows as a 16-bit little-endian value (bytes FF 2C 01
// give 300). The bytes are Reserved before they are Allocated, so a count past the declared block
// is refused before any pointer is carved out.
bool ReadKeyBits(KeyDataBuffer& buffer, BitBuffer& bits) {
  MetaStream& stream = *buffer.mpStream;
  uint8_t shortCount = 0;
  uint32_t count = 0;
  if (stream.ReadBytes(&shortCount, 1) != 1) {
    buffer.Refuse("a key-bit count past the end of the file");
    return false;
  }
  count = shortCount;
  if (shortCount == 255) {
    uint8_t wide[2] = {};
    if (stream.ReadBytes(wide, 2) != 2) {
      buffer.Refuse("a key-bit count past the end of the file");
      return false;
    }
    count = uint32_t(wide[0]) | uint32_t(wide[1]) << 8;
  }
  if (!buffer.Reserve({count})) return false;
  uint8_t* bytes = buffer.Allocate(count);
  // A zero count reads nothing and leaves the bit buffer empty.
  if (count && stream.ReadBytes(bytes, count) != count) {
    buffer.Refuse("key bits past the end of the file");
    return false;
  }
  bits.SetBuffer(bytes, count);
  return true;
}

// ---- key times

CompressedTimeKeys::CompressedTimeKeys(const CompressedTimeKeys& other)
    : mPrevTime(other.mPrevTime),
      mNextTime(other.mNextTime),
      mTimeStep(other.mTimeStep),
      mKeyIndex(other.mKeyIndex),
      mRange(other.mRange),
      mBitsPerKey(other.mBitsPerKey),
      mKeysLeft(other.mKeysLeft),
      mSigned(other.mSigned) {
  mBits.ShareFrom(other.mBits);
}

bool CompressedTimeKeys::SerializeIn(KeyDataBuffer& buffer) {
  // On writing, a single zero byte stores a track with no key bits, which ReadKeyBits reads back
  // as count 0.
  if (buffer.mpStream->IsWriting()) {
    const uint8_t zero = 0;
    buffer.mpStream->WriteBytes(&zero, 1);
    return true;
  }
  if (!ReadKeyBits(buffer, mBits)) return false;
  StandAtFirstKey(1);
  return true;
}

void CompressedTimeKeys::SetBits(const uint8_t* bytes, uint32_t byteCount) {
  mBits.SetBuffer(const_cast<uint8_t*>(bytes), byteCount);
  StandAtFirstKey(1);
}

// Reset followed by one Advance decodes key 0's time into mNextTime; copying it into mPrevTime
// leaves both equal to the first key time, with mKeyIndex at 0.
void CompressedTimeKeys::StandAtFirstKey(int count) {
  Reset();
  Advance(count);
  mPrevTime = mNextTime;
}

void CompressedTimeKeys::Reset() {
  mTimeStep = kStartStep;
  mKeyIndex = -1;
  // Bit 13 is just past the shared 13-bit header at the start of the time bits.
  mBits.mBitPos = 13;
  mNextTime = -kStartStep;
  mPrevTime = -kStartStep;
  // Setting this to 1 makes the first Advance's decrement reach 0, so a block header is read
  // before the first step.
  mKeysLeft = 1;
}

void CompressedTimeKeys::Advance(int count) {
  ++mKeyIndex;
  // Past the last key the index still grows, but no bits are read and both times stay put; Seek
  // relies on this to stop.
  if (mKeyIndex >= count) return;
  FieldReader read{mBits, mBits.mBitPos};
  if (--mKeysLeft == 0) {
    // The 13-bit header is always re-read from bit 0, so every block uses the same widths. Bits
    // 0-2 give the step width, bits 3-5 the count width minus 1, bits 6-9 the range width and bits
    // 10-12 the range index. Only the sign flag, bits per key, key count and range are read per
    // block.
    const uint32_t header = mBits.ReadBits(0, 13);
    const uint32_t stepWidth = header & 7;
    const uint32_t countWidth = ((header >> 3) & 7) + 1;
    const uint32_t rangeWidth = (header >> 6) & 15;
    const uint32_t rangeIndex = (header >> 10) & 7;
    mSigned = uint8_t(read(1));
    mBitsPerKey = uint8_t(read(stepWidth));
    mKeysLeft = uint8_t(read(countWidth)); // 0 serves 256 keys
    // A block without step bits keeps the previous block's range.
    if (mBitsPerKey > 0)
      mRange = rangeIndex == 7 ? BitsAsFloat(read(32))
                               : DequantizeFloatToMax(read(rangeWidth), rangeWidth, kTimeRanges[rangeIndex]);
  }
  const float d = DequantizeTimeStep(read(mBitsPerKey), mBitsPerKey, mRange, mSigned != 0);
  // Signed blocks store a change to the previous step; unsigned blocks store the step itself. For
  // example, signed changes of 0 starting from 1/30 give key times 0, 1/30 and 2/30.
  mTimeStep = mSigned ? mTimeStep + d : d;
  mNextTime += mTimeStep;
}

int CompressedTimeKeys::Seek(float time, int count, float& earlier, float& later) {
  // Asking for a time before the current bracket rewinds to the first key. A time at or before
  // that key answers key 0, with both times equal to it.
  if (mPrevTime > time) {
    if (mKeyIndex > 0) StandAtFirstKey(count);
    if (!(time > mPrevTime)) {
      earlier = later = mPrevTime;
      return 0;
    }
  }
  // The walk stops when a bracket [key k-1, key k] holds the time, or when the keys run out. With
  // count 3 and a time past the last key, it ends at mKeyIndex 3 with both times equal to key 2's
  // time, and the result is 2.
  while (mKeyIndex < count && !(mPrevTime <= time && time <= mNextTime)) {
    mPrevTime = mNextTime;
    Advance(count);
  }
  earlier = mPrevTime;
  later = mNextTime;
  // The answer is the index of the earlier key of the bracket.
  return mKeyIndex > 0 ? mKeyIndex - 1 : 0;
}

void CompressedTimeKeys::GetKeyTimes(float* out, int count) {
  StandAtFirstKey(count);
  for (int i = 0; i < count; ++i) {
    // Each listed time is raised by 1e-6 in double before rounding to float. The walk leaves the
    // decoder at the last key, so a later Seek to an earlier time rewinds.
    out[i] = float(double(mNextTime) + 1e-6);
    mPrevTime = mNextTime;
    Advance(count);
  }
}

// ---- the value tracks

template <class T>
BitPackedKeys<T>::BitPackedKeys(const BitPackedKeys& other)
    : AnimationValueInterfaceBase(other),
      mKeyTimes(other.mKeyTimes),
      mNumKeys(other.mNumKeys),
      mTangentHistory(other.mTangentHistory),
      mRange(other.mRange),
      mLastKey(other.mLastKey),
      mAccumulate(other.mAccumulate),
      mBlockKeys(other.mBlockKeys),
      mBlockTangent(other.mBlockTangent),
      mBlockCounter(other.mBlockCounter),
      mRingPos(other.mRingPos),
      mRangeBits(other.mRangeBits),
      mRangeIndex(other.mRangeIndex),
      mBlockKeyBits(other.mBlockKeyBits),
      mFirstTangent(other.mFirstTangent),
      mPerBlockTangent(other.mPerBlockTangent),
      mGoodKeys(other.mGoodKeys) {
  // The key bits go through ShareFrom rather than the member list, and the fixed arrays are copied
  // element by element.
  mKeyBits.ShareFrom(other.mKeyBits);
  std::copy(other.mRing, other.mRing + 4, mRing);
  std::copy(other.mDelta, other.mDelta + kComponents, mDelta);
  std::copy(other.mComponentRecip, other.mComponentRecip + kComponents, mComponentRecip);
  std::copy(other.mComponentBits, other.mComponentBits + kComponents, mComponentBits);
  std::copy(other.mWidthBits, other.mWidthBits + kComponents, mWidthBits);
}

template <class T>
void BitPackedKeys<T>::SerializeIn(KeyDataBuffer& buffer, uint16_t) {
  if (!buffer.mpStream) return;
  // mNumKeys is cleared first, so a failed read leaves an empty track; ComputeValue answers an
  // empty track with the empty value and zero contribution.
  mNumKeys = 0;
  if (buffer.mpStream->IsWriting()) {
    // On writing, an empty value stream and an empty time stream are stored.
    const uint8_t zero = 0;
    buffer.mpStream->WriteBytes(&zero, 1);
    mKeyTimes.SerializeIn(buffer);
    return;
  }
  // If either stream fails, the header is not read and the track stays empty.
  if (!ReadKeyBits(buffer, mKeyBits) || !mKeyTimes.SerializeIn(buffer)) return;
  ReadHeader();
  ResetDecoder();
}

template <class T>
void BitPackedKeys<T>::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                  uint32_t timeBytes) {
  mKeyBits.SetBuffer(const_cast<uint8_t*>(values), valueBytes);
  mKeyTimes.SetBits(times, timeBytes);
  ReadHeader();
  ResetDecoder();
}

template <class T>
void BitPackedKeys<T>::ReadHeader() {
  // The header is read at a local position from bit 0, in this order: a 14-bit key count, 3 bits
  // of width code per component, 4 range bits, a 4-bit range index, a 3-bit block-key width, a
  // 2-bit first tangent and a 1-bit per-block tangent flag.
  uint32_t pos = 0;
  FieldReader read{mKeyBits, pos};
  mNumKeys = uint16_t(read(14));
  for (uint8_t& w : mWidthBits) w = uint8_t(read(3));
  mRangeBits = uint8_t(read(4));
  mRangeIndex = uint8_t(read(4));
  // Adding 1 gives widths of 1 to 8, so a block can always state its key count.
  mBlockKeyBits = uint8_t(read(3) + 1);
  mFirstTangent = uint8_t(read(2));
  mPerBlockTangent = uint8_t(read(1));
}

template <class T>
void BitPackedKeys<T>::ResetDecoder() {
  // Every ring slot starts at the shape's start value, and four copies of the tangent code are
  // pushed into the history, two bits each.
  mBlockTangent = mFirstTangent;
  mLastKey = -1;
  mKeyBits.mBitPos = kHeaderBits;
  for (T& slot : mRing) {
    slot = Shape::Start();
    mTangentHistory = mTangentHistory * 4 + mBlockTangent;
  }
  for (float& d : mDelta) d = 0.0f;
  // With mBlockKeys 1 and mBlockCounter 0, the first DecodeNextKey's counter reaches 1 and reads a
  // block header before the first key.
  mBlockKeys = 1;
  mBlockCounter = 0;
  mRingPos = 0;
  // Reset to the full count; a broken block lowers it so that later keys are not read.
  mGoodKeys = mNumKeys;
}

template <class T>
bool BitPackedKeys<T>::ReadBlockHeader(uint32_t& pos) {
  // pos is advanced as fields are read, but the members change only after every width has been
  // checked.
  FieldReader read{mKeyBits, pos};
  const uint8_t accumulate = uint8_t(read(1));
  uint8_t bits[kComponents];
  bool any = false;
  for (int i = 0; i < kComponents; ++i) {
    const uint32_t n = read(mWidthBits[i]);
    // A code this wide overflows its mask: the stream is broken from here.
    if (n >= 32) return false;
    bits[i] = uint8_t(n);
    any = any || n > 0;
  }
  const uint32_t keys = read(mBlockKeyBits);
  float range = 0.0f;
  // The range is read only when some component has bits; otherwise it is 0.
  if (any)
    range = mRangeIndex == 15 ? BitsAsFloat(read(32))
                              : DequantizeFloatToMax(read(mRangeBits), mRangeBits, RangeTable<T>::kValues[mRangeIndex]);
  if (mPerBlockTangent) mBlockTangent = uint8_t(read(2));
  mAccumulate = accumulate;
  std::copy(bits, bits + kComponents, mComponentBits);
  // A stored count of 0 is taken as 1.
  mBlockKeys = uint8_t(keys == 0 ? 1 : keys);
  mRange = range;
  mBlockCounter = 0;
  // For transforms, the reciprocal 1/(2^n - 1) is kept per component, for example 1/1023 for n =
  // 10, and reused for every key in the block.
  if constexpr (std::is_same_v<T, Transform>)
    for (int i = 0; i < kComponents; ++i)
      mComponentRecip[i] = bits[i] ? float(1.0 / double((uint64_t(1) << bits[i]) - 1)) : 0.0f;
  return true;
}

template <class T>
void BitPackedKeys<T>::DecodeNextKey() {
  // The ring moves one slot forward and the new slot starts as a copy of the previous key, so a
  // key that cannot be read repeats the last one.
  const uint8_t previous = mRingPos;
  mRingPos = (mRingPos + 1) & 3;
  mRing[mRingPos] = mRing[previous];
  ++mLastKey;
  mTangentHistory *= 4;
  ++mBlockCounter;
  uint32_t pos = mKeyBits.mBitPos;
  // Past the readable keys, or after a broken block header, the key stays the copy of the previous
  // one with the current tangent code. A broken header lowers mGoodKeys to this key, so no later
  // key is read.
  if (mLastKey >= mGoodKeys || (mBlockCounter >= mBlockKeys && !ReadBlockHeader(pos))) {
    if (mLastKey < mGoodKeys) mGoodKeys = uint16_t(mLastKey);
    mTangentHistory += mBlockTangent;
    mKeyBits.mBitPos = pos;
    return;
  }
  FieldReader read{mKeyBits, pos};
  uint32_t codes[kComponents];
  uint32_t widths[kComponents];
  for (int i = 0; i < kComponents; ++i) {
    widths[i] = mComponentBits[i];
    codes[i] = read(widths[i]);
  }
  mKeyBits.mBitPos = pos;
  float change[kComponents];
  if constexpr (std::is_same_v<T, Transform>) {
    const float low = -mRange;
    const float span = 2.0f * mRange;
    // A code q of n bits maps to -range + q * 2 * range / (2^n - 1). With range 1 and n = 2, q = 0
    // gives -1 and q = 3 gives 1.
    for (int i = 0; i < kComponents; ++i)
      change[i] = widths[i] == 0 ? 0.0f : low + float(codes[i]) * span * mComponentRecip[i];
  } else {
    DequantizeSymmetric(codes, widths, kComponents, mRange, change);
  }
  float key[kComponents];
  Shape::Get(mRing[mRingPos], key);
  for (int i = 0; i < kComponents; ++i) {
    // In accumulating blocks, mDelta sums the changes across keys and that running sum is added to
    // the previous key. Changes of 0.1 on two keys add 0.1 and then 0.2, moving the key by 0.1 and
    // then 0.3 in total.
    mDelta[i] = mAccumulate ? mDelta[i] + change[i] : change[i];
    key[i] += mDelta[i];
  }
  T value = Shape::Make(key);
  if constexpr (std::is_same_v<T, Quaternion>) value.Normalize();
  if constexpr (std::is_same_v<T, Transform>) value.mRot.Normalize();
  mRing[mRingPos] = value;
  mTangentHistory += mBlockTangent;
  // The first key fills all four ring slots and pushes four more tangent codes, so lookbacks
  // before key 0 see key 0.
  if (mLastKey == 0) {
    for (T& slot : mRing) {
      slot = value;
      mTangentHistory = mTangentHistory * 4 + mBlockTangent;
    }
  }
}

template <class T>
void BitPackedKeys<T>::ComputeValue(void* out, float time, const float* contribution) {
  auto& result = *static_cast<ComputedValue<T>*>(out);
  // With no keys, the empty value (additive empty, identity for rotations, otherwise the type's
  // empty value) is delivered with zero contribution.
  if (mNumKeys == 0) {
    if (mFlags & kFlagMixerDirty) SortMixerValues();
    if (mFlags & kFlagAdditive) result.mAdditiveValue = AnimatedValueTraits<T>::EmptyAdditive();
    else if constexpr (std::is_same_v<T, Quaternion>) result.mValue = Quaternion::Identity;
    else result.mValue = AnimatedValueTraits<T>::Empty();
    result.SetContribution(0.0f);
    return;
  }
  float t0 = 0.0f, t1 = 0.0f;
  // c is the earlier key of the bracket, and keys up to c + 2 must be decoded for the spline's
  // look-ahead.
  const int c = mKeyTimes.Seek(time, mNumKeys, t0, t1);
  // The decoder only moves forward, so a target behind it resets and replays from key 0.
  if (mLastKey > c + 2) ResetDecoder();
  while (mLastKey < c + 2) DecodeNextKey();
  // u is the fraction of the way from t0 to t1, floored at 0. For example, t0 1, t1 1.5 and time
  // 1.2 give u = 0.4; past the last key, t0 equals t1 and u is capped at 1.
  float u = time - t0;
  if (!(u > 0.0f)) u = 0.0f;
  if (t0 != t1) u = u / (t1 - t0);
  else if (u > 1.0f) u = 1.0f;
  // After decoding up to key c + 2, the history's lowest two bits belong to key c + 2, the next
  // two to key c + 1 and the two above those to key c. So modeA is key c's mode and modeB is key c
  // + 1's.
  const int modeA = ModeOf(mTangentHistory, 4);
  const int modeB = ModeOf(mTangentHistory, 2);
  const T& a = RingKey(c);
  const T& b = RingKey(c + 1);
  T value;
  // Two knot ends interpolate directly, a stepped start holds a, and anything else goes through
  // the spline with both neighbours, whose end modes are passed as 0.
  if (modeA == eTangentKnot && modeB == eTangentKnot) value = AnimatedValueTraits<T>::Interpolate(a, b, u);
  else if (modeA == eTangentStepped) value = a;
  else
    value = EvaluateKeySpline<T>(RingView<T>{{&RingKey(c - 1), &a, &b, &RingKey(c + 2)}, {0, modeA, modeB, 0}}, 1, u);
  DeliverAnimatedValue(*this, result, value, contribution);
}

// Explicit instantiations of the only three value types whose range tables are defined above.
template class BitPackedKeys<Vector3>;
template class BitPackedKeys<Quaternion>;
template class BitPackedKeys<Transform>;

// Each compressed track class lists only its root base as a member.
#define BIT_PACKED_KEYS_DESCRIPTION(Name)                                                                  \
  void Name::InitMetaClassDescription(MetaClassDescription& d) {                                           \
    static constinit MetaMemberDescription sMembers[1]{};                                                  \
    SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase"); \
  }
BIT_PACKED_KEYS_DESCRIPTION(CompressedVector3Keys2)
BIT_PACKED_KEYS_DESCRIPTION(CompressedQuaternionKeys2)
BIT_PACKED_KEYS_DESCRIPTION(CompressedTransformKeys)
#undef BIT_PACKED_KEYS_DESCRIPTION

// ---- phoneme keys

Symbol CompressedPhonemeSymbol(uint32_t index) {
  static const Symbol kTable[13] = {Symbol("AA"), Symbol("EE"),      Symbol("I"),      Symbol("O"),  Symbol("U"),
                                    Symbol("MM"), Symbol("FV"),      Symbol("TH"),     Symbol("LL"), Symbol("NN"),
                                    Symbol("SH"), Symbol("Default"), Symbol("Neutral")};
  // Indices of 13 and above fall back to entry 11.
  return kTable[index < 13 ? index : 11];
}

CompressedPhonemeKeys::CompressedPhonemeKeys(const CompressedPhonemeKeys& other)
    : AnimationValueInterfaceBase(other),
      mKeyTimes(other.mKeyTimes),
      mLastKey(other.mLastKey),
      mBlockCounter(other.mBlockCounter),
      mCurrentKey(other.mCurrentKey),
      mRange(other.mRange),
      mBlockKeys(other.mBlockKeys),
      mGoodKeys(other.mGoodKeys) {
  mKeyBits.ShareFrom(other.mKeyBits);
  std::copy(other.mComponentBits, other.mComponentBits + 4, mComponentBits);
}

void CompressedPhonemeKeys::InitMetaClassDescription(MetaClassDescription& d) {
  static constinit MetaMemberDescription sMembers[1]{};
  SetBaseOnlyMembers<AnimationValueInterfaceBase>(d, sMembers, "Baseclass_AnimationValueInterfaceBase");
}

// The key count is the first 14 bits of the key data; data shorter than 14 bits has no keys.
int CompressedPhonemeKeys::NumKeys() const { return mKeyBits.mSizeBits >= 14 ? int(mKeyBits.ReadBits(0, 14)) : 0; }

void CompressedPhonemeKeys::SerializeIn(KeyDataBuffer& buffer, uint16_t) {
  if (!buffer.mpStream) return;
  if (buffer.mpStream->IsWriting()) {
    // A write stores the empty record, and the track is left as that
    // record would load: without keys, as the vertex tracks are.
    const uint8_t zero = 0;
    buffer.mpStream->WriteBytes(&zero, 1);
    mKeyTimes.SerializeIn(buffer);
    mKeyBits.SetBuffer(nullptr, 0);
    ResetDecoder();
    return;
  }
  // Cleared before the read and again on failure, so a short or refused file leaves a track with
  // no keys.
  mKeyBits.SetBuffer(nullptr, 0);
  if (!ReadKeyBits(buffer, mKeyBits) || !mKeyTimes.SerializeIn(buffer)) mKeyBits.SetBuffer(nullptr, 0);
  ResetDecoder();
}

void CompressedPhonemeKeys::SetStreams(const uint8_t* values, uint32_t valueBytes, const uint8_t* times,
                                       uint32_t timeBytes) {
  mKeyBits.SetBuffer(const_cast<uint8_t*>(values), valueBytes);
  mKeyTimes.SetBits(times, timeBytes);
  ResetDecoder();
}

void CompressedPhonemeKeys::ResetDecoder() {
  mLastKey = -1;
  // The 32-bit header at the start is skipped.
  mKeyBits.mBitPos = 32;
  mBlockCounter = 0;
  mBlockKeys = 1;
  // No limit applies until a broken block header lowers it.
  mGoodKeys = INT32_MAX;
}

void CompressedPhonemeKeys::DecodeNextKey() {
  ++mLastKey;
  ++mBlockCounter;
  // Past the count or a broken block, mCurrentKey keeps the last key that was decoded.
  if (mLastKey >= NumKeys() || mLastKey >= mGoodKeys) return;
  // The shared header holds the key count in bits 0-13, the four field widths at bits 14 + 3i, the
  // block-count width minus 1 at bits 26-28 and the phoneme-index width in bits 29-31.
  const uint32_t header = mKeyBits.ReadBits(0, 32);
  uint32_t pos = mKeyBits.mBitPos;
  FieldReader read{mKeyBits, pos};
  if (mBlockCounter >= mBlockKeys) {
    uint32_t bits[4];
    for (int i = 0; i < 4; ++i) bits[i] = read((header >> (14 + 3 * i)) & 7);
    const uint32_t keys = read(((header >> 26) & 7) + 1);
    const float range = BitsAsFloat(read(32));
    mKeyBits.mBitPos = pos;
    for (uint32_t n : bits) {
      // A count this wide overflows its mask: the stream is broken here.
      if (n >= 32) {
        mGoodKeys = mLastKey;
        return;
      }
    }
    std::copy(bits, bits + 4, mComponentBits);
    mBlockKeys = uint8_t(keys == 0 ? 1 : keys);
    mRange = range;
    mBlockCounter = 0;
  }
  const uint32_t index = read(header >> 29);
  // Each field's share of the range, rounded to float once, at the end.
  double fraction[4];
  for (int i = 0; i < 4; ++i) {
    const uint32_t n = mComponentBits[i];
    const uint32_t q = read(n);
    // A field of width 0 is marked with -1, so its default applies below. Otherwise q / (2^n - 1)
    // is used; for n = 3, q = 7 gives 1.0 and q = 3 gives 3/7.
    fraction[i] = n == 0 ? -1.0 : double(q) / double((uint64_t(1) << n) - 1);
  }
  mKeyBits.mBitPos = pos;
  const double range = mRange;
  PhonemeKey key;
  key.mPhoneme = CompressedPhonemeSymbol(index);
  // Fade-in and fade-out default to the whole range, and hold defaults to 0; each coded field is
  // its fraction times the block range.
  key.mFadeInTime = fraction[0] < 0.0 ? mRange : float(fraction[0] * range);
  key.mHoldTime = fraction[1] < 0.0 ? 0.0f : float(fraction[1] * range);
  key.mFadeOutTime = fraction[2] < 0.0 ? mRange : float(fraction[2] * range);
  // The contribution is the fraction itself, not scaled by the range, and it defaults to 1.
  key.mTargetContribution = fraction[3] < 0.0 ? 1.0f : float(fraction[3]);
  mCurrentKey = key;
}

void CompressedPhonemeKeys::ComputeValue(void* out, float time, const float* contribution) {
  auto& result = *static_cast<ComputedValue<PhonemeKey>*>(out);
  const int n = NumKeys();
  if (n == 0) return DeliverEmptyAnimatedValue(*this, result);
  float t0 = 0.0f, t1 = 0.0f;
  // Phoneme keys are not blended: the earlier key of the bracket, b, is decoded and delivered
  // whole, and a b behind the decoder forces a replay from the start.
  const int b = mKeyTimes.Seek(time, n, t0, t1);
  if (b < mLastKey) ResetDecoder();
  while (mLastKey < b) DecodeNextKey();
  DeliverAnimatedValue(*this, result, mCurrentKey, contribution);
}

int CompressedPhonemeKeys::GetKeys(float* times, int* tangentModes, void* values) const {
  // Listing keys moves the decoder, as evaluation does.
  auto& self = const_cast<CompressedPhonemeKeys&>(*this);
  const int n = NumKeys();
  if (times) self.mKeyTimes.GetKeyTimes(times, n);
  // Every phoneme key is listed as flat.
  if (tangentModes)
    for (int i = 0; i < n; ++i) tangentModes[i] = eTangentFlat;
  if (values) {
    auto* keys = static_cast<PhonemeKey*>(values);
    // Values are decoded from the first key, which leaves the decoder at the last key until the
    // next evaluation seeks.
    self.ResetDecoder();
    for (int i = 0; i < n; ++i) {
      self.DecodeNextKey();
      keys[i] = self.mCurrentKey;
    }
  }
  return n;
}
