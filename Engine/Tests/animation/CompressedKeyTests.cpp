// Compressed key forms: the quantisers, the key-time stream, the
// bit-packed Vector3, Quaternion and Transform tracks (keys checked bit for
// bit against the python decoder) and compact keys.
#include "animation/codecs/QuantizedValues.h"
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/BitPackedKeys.h"
#include "animation/values/CompressedKeys.h"
#include "app/types/EngineTypeRegistration.h"
#include "core/Heap.h"
#include "core/StringHeap.h"
#include "core/Thread.h"
#include "core/runtime/ComputedValue.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

class CompressedKeyForms : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

uint32_t Bits(float x) {
  uint32_t b;
  std::memcpy(&b, &x, 4);
  return b;
}

// LSB-first bit writer for small hand-made streams.
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint32_t pos = 0;
  BitWriter& Field(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++pos) {
      if (pos / 8 >= bytes.size()) bytes.push_back(0);
      bytes[pos / 8] |= uint8_t(((v >> i) & 1) << (pos % 8));
    }
    return *this;
  }
  BitWriter& Float(float x) { return Field(Bits(x), 32); }
};

// The python decoder's view of one track: its streams and per key the
// time, tangent code and component bits.
struct TrackOracle {
  std::vector<uint8_t> values, times;
  struct Key {
    uint32_t time;
    int code;
    std::vector<uint32_t> comps;
  };
  std::vector<Key> keys;
};

TrackOracle Oracle(const char* kind) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/animation_stream.py", "track", kind});
  EXPECT_EQ(r.exitCode, 0);
  TrackOracle o;
  std::istringstream lines(r.out);
  std::string word;
  while (lines >> word) {
    if (word == "values" || word == "times") {
      std::string hex;
      lines >> hex;
      std::string raw = metatest::FromHex(hex);
      (word == "values" ? o.values : o.times).assign(raw.begin(), raw.end());
    } else if (word == "key") {
      int index;
      TrackOracle::Key k;
      std::string t;
      lines >> index >> t >> k.code;
      k.time = uint32_t(std::stoul(t, nullptr, 16));
      std::string line;
      std::getline(lines, line);
      std::istringstream comps(line);
      while (comps >> t) k.comps.push_back(uint32_t(std::stoul(t, nullptr, 16)));
      o.keys.push_back(k);
    }
  }
  return o;
}

float AsFloat(uint32_t b) {
  float x;
  std::memcpy(&x, &b, 4);
  return x;
}

std::vector<uint32_t> Components(const Vector3& v) { return {Bits(v.x), Bits(v.y), Bits(v.z)}; }
std::vector<uint32_t> Components(const Quaternion& q) { return {Bits(q.x), Bits(q.y), Bits(q.z), Bits(q.w)}; }
std::vector<uint32_t> Components(const Transform& t) {
  auto c = Components(t.mRot);
  for (uint32_t b : Components(t.mTrans)) c.push_back(b);
  return c;
}

// A stream body holding the records given, read through a MetaStream.
std::string StreamOf(const std::string& body) {
  std::string bytes = "ERTM";
  bytes += std::string("\0\0\0\0", 4) + body;
  return bytes;
}

TEST_F(CompressedKeyForms, Quantisers) {
  EXPECT_EQ(DequantizeFloatToMax(0, 0, 2.5f), 2.5f);
  EXPECT_EQ(DequantizeFloatToMax(15, 4, 0.7f), 0.7f);
  EXPECT_EQ(DequantizeFloatToMax(0, 4, 0.7f), 0.0f);
  EXPECT_EQ(DequantizeFloatToMax(5, 4, 3.0f), 1.0f);
  // The all-ones code is max exactly where min + d x q / mask is not.
  EXPECT_EQ(DequantizeFloat(7, 3, 0.1f, 0.7f), 0.7f);
  EXPECT_EQ(DequantizeFloat(0, 3, 0.1f, 0.7f), 0.1f);
  // Signed steps: 0 gives -range, all ones +range; unsigned from 0.
  EXPECT_EQ(DequantizeTimeStep(0, 2, 0.5f, true), -0.5f);
  EXPECT_EQ(DequantizeTimeStep(3, 2, 0.5f, true), 0.5f);
  EXPECT_EQ(DequantizeTimeStep(3, 2, 0.5f, false), 0.5f);
  EXPECT_EQ(DequantizeTimeStep(9, 0, 0.5f, false), 0.0f);
  // Encoders: the smallest code whose value is not below a; negative a
  // gives the all-ones code.
  for (float a : {0.0f, 0.1f, 0.33f, 0.5f, 0.999f, 1.0f}) {
    const uint32_t q = QuantizeFloatToMax(a, 5, 1.0f);
    EXPECT_GE(DequantizeFloatToMax(q, 5, 1.0f), a);
    if (q > 0) {
      EXPECT_LT(DequantizeFloatToMax(q - 1, 5, 1.0f), a);
    }
  }
  EXPECT_EQ(QuantizeFloatToMax(-3.0f, 5, 1.0f), 31u);
  EXPECT_EQ(QuantizeFloat(2.0f, 4, 1.0f, 3.0f), 8u);
}

TEST_F(CompressedKeyForms, KeyTimeStream) {
  // Unsigned, raw range 1/30, first step all ones: key 0 at time 0. Then a
  // signed block of count 0 (256 keys) with 2-bit steps of range 0.5.
  BitWriter w;
  w.Field(2, 3).Field(8 - 1, 3).Field(0, 4).Field(7, 3); // widths 2, 8; raw ranges
  w.Field(0, 1).Field(2, 2).Field(1, 8).Float(1.0f / 30.0f).Field(3, 2);
  w.Field(1, 1).Field(2, 2).Field(0, 8).Float(0.5f);
  for (int i = 0; i < 300; ++i) w.Field(i % 2 ? 0 : 3, 2); // +0.5, -0.5, ...
  CompressedTimeKeys times;
  times.SetBits(w.bytes.data(), uint32_t(w.bytes.size()));
  EXPECT_EQ(times.mNextTime, 0.0f);
  float t0, t1;
  EXPECT_EQ(times.Seek(-1.0f, 257, t0, t1), 0);
  EXPECT_EQ(t0, 0.0f);
  EXPECT_EQ(t1, 0.0f);
  // Steps 1/30 + 0.5, then back to 1/30, alternately.
  std::vector<float> all(257);
  times.GetKeyTimes(all.data(), 257);
  std::vector<float> expect(257);
  float step = 1.0f / 30.0f, t = -1.0f / 30.0f;
  t += step;
  expect[0] = t;
  for (int i = 1; i < 257; ++i) {
    step += (i - 1) % 2 ? -0.5f : 0.5f;
    t += step;
    expect[i] = t;
  }
  for (int i = 0; i < 257; ++i) ASSERT_EQ(all[i], float(double(expect[i]) + 1e-6)) << i;
  // Key 256 still belongs to the signed block (count 0 = 256 keys).
  EXPECT_EQ(times.Seek(expect[100] + 0.001f, 257, t0, t1), 100);
  EXPECT_EQ(t0, expect[100]);
  EXPECT_EQ(t1, expect[101]);
  // Backward restarts from key 0.
  EXPECT_EQ(times.Seek(expect[3], 257, t0, t1), 2);
  EXPECT_EQ(t1, expect[3]);
}

TEST_F(CompressedKeyForms, KeyBitsCountEscape) {
  // 255 escapes to a 16-bit count; a count below 255 reads that many bytes.
  std::string body = std::string("\xff\x2c\x01", 3) + std::string(300, 'x') + std::string("\x03", 1) + "abcz";
  metatest::OptionFile whole(StreamOf(body));
  MetaStream stream;
  ASSERT_TRUE(stream.ReadHeader(&whole, eMetaStreamMode_Read));
  std::vector<uint8_t> keyData(308);
  KeyDataBuffer buffer{&stream, keyData.data(), 308, 0};
  BitBuffer a, b;
  ASSERT_TRUE(ReadKeyBits(buffer, a));
  EXPECT_EQ(a.mSizeBits, 300u * 8);
  EXPECT_EQ(buffer.mUsed, 300u);
  ASSERT_TRUE(ReadKeyBits(buffer, b));
  EXPECT_EQ(b.mSizeBits, 24u);
  EXPECT_EQ(std::memcmp(b.mpData, "abc", 3), 0);
  EXPECT_EQ(buffer.mUsed, 304u);
  uint8_t next = 0;
  stream.ReadBytes(&next, 1);
  EXPECT_EQ(next, 'z');
  // A piece past the declared size is refused and nothing is written.
  KeyDataBuffer small{&stream, keyData.data(), 2, 0};
  EXPECT_FALSE(small.Reserve({3}));
  EXPECT_STREQ(small.mpRefusal, "key data past the declared size");
  EXPECT_TRUE(stream.HasError());
}

template <class Track>
void CheckTrackKeys(const char* kind) {
  SCOPED_TRACE(kind);
  const TrackOracle o = Oracle(kind);
  ASSERT_FALSE(o.keys.empty());
  Track track;
  track.SetStreams(o.values.data(), uint32_t(o.values.size()), o.times.data(), uint32_t(o.times.size()));
  ASSERT_EQ(track.mNumKeys, o.keys.size());
  std::vector<float> times(o.keys.size());
  track.mKeyTimes.GetKeyTimes(times.data(), int(times.size()));
  // Forward, just after each key: the ring holds every decoded key.
  for (size_t k = 0; k < o.keys.size(); ++k) {
    EXPECT_EQ(times[k], float(double(AsFloat(o.keys[k].time)) + 1e-6));
    ComputedValue<std::decay_t<decltype(track.RingKey(0))>> out;
    track.ComputeValue(&out, AsFloat(o.keys[k].time) + 0.0001f, &kDefaultContributions[0]);
    EXPECT_EQ(Components(track.RingKey(int(k))), o.keys[k].comps) << "key " << k;
  }
}

TEST_F(CompressedKeyForms, BitPackedKeysMatchThePythonDecoder) {
  CheckTrackKeys<CompressedVector3Keys2>("vector3");
  CheckTrackKeys<CompressedQuaternionKeys2>("quaternion");
  CheckTrackKeys<CompressedTransformKeys>("transform");
}

TEST_F(CompressedKeyForms, BitPackedEvaluation) {
  const TrackOracle o = Oracle("transform");
  CompressedTransformKeys track;
  track.SetStreams(o.values.data(), uint32_t(o.values.size()), o.times.data(), uint32_t(o.times.size()));
  auto key = [&](int k) {
    Transform t;
    const auto& c = o.keys[size_t(k)].comps;
    t.mRot = Quaternion(AsFloat(c[0]), AsFloat(c[1]), AsFloat(c[2]), AsFloat(c[3]));
    t.mTrans = Vector3(AsFloat(c[4]), AsFloat(c[5]), AsFloat(c[6]));
    return t;
  };
  auto at = [&](CompressedTransformKeys& tr, float time) {
    ComputedValue<Transform> out;
    tr.ComputeValue(&out, time, &kDefaultContributions[0]);
    return out;
  };
  const float t0 = AsFloat(o.keys[0].time), t1 = AsFloat(o.keys[1].time);
  // Keys 0 and 1 are stepped (code 0): key 0 up to and at key 1's time
  // played forwards, key 1 after it; before the first key, key 0.
  EXPECT_EQ(Components(at(track, t0 - 5.0f).mValue), o.keys[0].comps);
  EXPECT_EQ(Components(at(track, (t0 + t1) / 2).mValue), o.keys[0].comps);
  EXPECT_EQ(Components(at(track, t1).mValue), o.keys[0].comps);
  EXPECT_EQ(Components(at(track, t1 + 0.01f).mValue), o.keys[1].comps);
  EXPECT_EQ(at(track, t1).mRotationContribution, 1.0f);
  // 2.0 s past the start, then 0.5 s: the same as a fresh track at 0.5 s.
  CompressedTransformKeys fresh;
  fresh.SetStreams(o.values.data(), uint32_t(o.values.size()), o.times.data(), uint32_t(o.times.size()));
  const float late = AsFloat(o.keys[3].time) - 0.25f, early = t0 + 0.5f;
  at(track, late);
  EXPECT_EQ(Components(at(track, early).mValue), Components(at(fresh, early).mValue));
  // A copy shares the key bits and carries on from where the original is.
  CompressedTransformKeys copy(track);
  EXPECT_EQ(Components(at(copy, late).mValue), Components(at(fresh, late).mValue));
  EXPECT_EQ(Components(at(copy, AsFloat(o.keys[3].time)).mValue),
            Components(at(fresh, AsFloat(o.keys[3].time)).mValue));
  // Keys 2 and 3 are smooth: past the last key the spline through key 2
  // and the last key runs for one second, then holds the last key.
  const float last = AsFloat(o.keys[3].time);
  // (The spline at its end point may differ from the key in the last bit.)
  auto near = [&](const Transform& a, const Transform& b, float tolerance) {
    const std::vector<uint32_t> x = Components(a), y = Components(b);
    for (size_t i = 0; i < x.size(); ++i)
      if (std::fabs(AsFloat(x[i]) - AsFloat(y[i])) > tolerance) return false;
    return true;
  };
  EXPECT_FALSE(near(at(track, last + 0.5f).mValue, key(3), 1e-3f));
  EXPECT_TRUE(near(at(track, last + 1.0f).mValue, key(3), 1e-6f));
  EXPECT_TRUE(near(at(track, last + 7.0f).mValue, key(3), 1e-6f));
  // Additive: half the value by the contribution, contribution 0.
  track.mFlags = AnimationValueInterfaceBase::kFlagAdditive;
  const float half = 0.5f;
  ComputedValue<Transform> add;
  track.ComputeValue(&add, last + 7.0f, &half);
  EXPECT_EQ(add.mTranslationContribution, 0.0f);
  EXPECT_FLOAT_EQ(add.mAdditiveValue.mTrans.x, key(3).mTrans.x * 0.5f);
  // An empty track: all seven components 0, contribution 0.
  CompressedTransformKeys empty;
  ComputedValue<Transform> none;
  none.mValue = key(1);
  empty.ComputeValue(&none, 1.0f, &kDefaultContributions[0]);
  EXPECT_EQ(Components(none.mValue), std::vector<uint32_t>(7, 0u));
  CompressedQuaternionKeys2 emptyRotation;
  ComputedValue<Quaternion> identity;
  emptyRotation.ComputeValue(&identity, 1.0f, &kDefaultContributions[0]);
  EXPECT_EQ(identity.mValue, Quaternion::Identity);
  EXPECT_EQ(identity.mContribution, 0.0f);
}

// A quaternion track of one block: widths wide enough, range r raw; keys'
// codes as given.
std::vector<uint8_t> QuaternionStream(uint32_t keys, uint32_t width, float range,
                                      const std::vector<std::vector<uint32_t>>& codes, uint32_t tangent = 1) {
  BitWriter w;
  w.Field(keys, 14);
  for (int i = 0; i < 4; ++i) w.Field(7, 3);
  w.Field(0, 4).Field(15, 4).Field(7, 3).Field(tangent, 2).Field(0, 1);
  w.Field(0, 1);
  for (int i = 0; i < 4; ++i) w.Field(width, 7);
  w.Field(uint32_t(codes.size()), 8).Float(range);
  for (const auto& key : codes)
    for (uint32_t q : key) w.Field(q, width);
  return w.bytes;
}

std::vector<uint8_t> EvenTimes() {
  BitWriter w; // one unsigned block of 1-bit steps, range 1 s (index 5)
  w.Field(1, 3).Field(7, 3).Field(0, 4).Field(5, 3).Field(0, 1).Field(1, 1).Field(0, 8);
  for (int i = 0; i < 20; ++i) w.Field(1, 1);
  return w.bytes;
}

TEST_F(CompressedKeyForms, QuaternionEdges) {
  const std::vector<uint8_t> times = EvenTimes();
  // Deltas that cancel the start (0, 0, 0, 1) to length 0: identity. Only
  // w has a code (width 1, range 1): code 0 gives -1.
  {
    BitWriter w;
    w.Field(1, 14).Field(0, 3).Field(0, 3).Field(0, 3).Field(1, 3).Field(0, 4).Field(15, 4).Field(0, 3);
    w.Field(1, 2).Field(0, 1).Field(0, 1).Field(1, 1).Field(1, 1).Float(1.0f).Field(0, 1);
    CompressedQuaternionKeys2 cancel;
    cancel.SetStreams(w.bytes.data(), uint32_t(w.bytes.size()), times.data(), uint32_t(times.size()));
    ComputedValue<Quaternion> out;
    cancel.ComputeValue(&out, 0.0f, &kDefaultContributions[0]);
    EXPECT_EQ(out.mValue, Quaternion::Identity);
    EXPECT_EQ(out.mContribution, 1.0f);
  }
  // A block asking for a code width of 32: the track ends at its last good
  // key (here before key 0: the start value), later keys repeat it.
  {
    BitWriter w;
    w.Field(3, 14).Field(6, 3).Field(0, 3).Field(0, 3).Field(0, 3).Field(0, 4).Field(15, 4).Field(0, 3);
    w.Field(1, 2).Field(0, 1).Field(0, 1).Field(40, 6).Field(1, 1).Float(1.0f);
    CompressedQuaternionKeys2 broken;
    broken.SetStreams(w.bytes.data(), uint32_t(w.bytes.size()), times.data(), uint32_t(times.size()));
    ComputedValue<Quaternion> out;
    for (float t : {0.0f, 1.5f, 9.0f}) {
      broken.ComputeValue(&out, t, &kDefaultContributions[0]);
      EXPECT_EQ(out.mValue, Quaternion::Identity);
    }
  }
  // One key: that key at every time, with the contribution.
  {
    const auto one = QuaternionStream(1, 3, 1.0f, {{7, 0, 0, 7}});
    CompressedQuaternionKeys2 track;
    track.SetStreams(one.data(), uint32_t(one.size()), times.data(), uint32_t(times.size()));
    const float c = 0.25f;
    for (float t : {-1.0f, 0.0f, 3.0f}) {
      ComputedValue<Quaternion> out;
      track.ComputeValue(&out, t, &c);
      // (1, -1, -1, 1) added to (0, 0, 0, 1), normalised.
      EXPECT_FLOAT_EQ(out.mValue.x, 0.37796447f);
      EXPECT_FLOAT_EQ(out.mValue.w, 0.75592895f);
      EXPECT_EQ(out.mContribution, 0.25f);
    }
  }
}

// ---- compact keys

template <class T>
std::string FloatRecord(const std::vector<std::pair<T, float>>& keys, const std::string& codes) {
  std::string out;
  uint16_t n = uint16_t(keys.size());
  out.append(reinterpret_cast<const char*>(&n), 2);
  for (const auto& [v, t] : keys) {
    out.append(reinterpret_cast<const char*>(&v), sizeof v);
    out.append(reinterpret_cast<const char*>(&t), 4);
  }
  return out + codes;
}

// What a value's SerializeIn writes: the whole plain stream's bytes.
std::string WrittenBy(AnimationValueInterfaceBase& value) {
  FileMemory out;
  {
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    s.SetWritePlain();
    KeyDataBuffer buffer{&s};
    value.SerializeIn(buffer, 0);
    s.Close();
  }
  std::string bytes(size_t(out.GetSize()), '\0');
  out.Seek(0, 0);
  out.Read(bytes.data(), int32_t(bytes.size()));
  out.Close();
  return bytes;
}

template <class T>
bool ReadCompact(CompressedKeys<T>& value, const std::string& body, std::vector<uint8_t>& keyData, uint32_t& used) {
  metatest::OptionFile file(StreamOf(body));
  MetaStream stream;
  EXPECT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  KeyDataBuffer buffer{&stream, keyData.data(), uint32_t(keyData.size()), 0};
  value.SerializeIn(buffer, 0x77);
  used = buffer.mUsed;
  return !stream.HasError() && !buffer.mpRefusal;
}

TEST_F(CompressedKeyForms, CompactKeys) {
  std::vector<uint8_t> keyData(64);
  uint32_t used = 0;
  // Five floats take 20 + 20 + 4 bytes; codes 0x39 give keys 0-3 knot,
  // smooth, flat, stepped.
  CompressedKeys<float> five;
  ASSERT_TRUE(
      ReadCompact(five, FloatRecord<float>({{0, 0}, {10, 1}, {4, 2}, {8, 3}, {2, 4}}, "\x39\x01"), keyData, used));
  EXPECT_EQ(used, 44u);
  EXPECT_EQ(five.mStorageFlags, 0);
  EXPECT_EQ(five.mNumKeys, 5);
  const int modes[5] = {eTangentKnot, eTangentSmooth, eTangentFlat, eTangentStepped, eTangentKnot};
  for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(five.TangentMode(i), modes[i]) << i;
  // Its evaluation is the keyed value's over the same keys.
  KeyframedValue<float> same;
  for (int i = 0; i < 5; ++i) same.AddKey(five.mpTimes[i], five.mpValues[i], modes[i]);
  for (float t : {-1.0f, 0.0f, 0.25f, 0.5f, 1.0f, 1.5f, 2.5f, 3.0f, 3.7f, 4.0f, 9.0f}) {
    ComputedValue<float> a, b;
    five.ComputeValue(&a, t, &kDefaultContributions[0]);
    same.ComputeValue(&b, t, &kDefaultContributions[0]);
    EXPECT_EQ(a.mValue, b.mValue) << t;
    EXPECT_EQ(a.mContribution, 1.0f);
  }
  // Three bools: 4 + 12 + 4 bytes.
  CompressedKeys<bool> bools;
  // Bools are stored as the characters "1" and "0".
  std::string boolKeys("\x03\x00", 2);
  for (auto [c, time] : {std::pair<char, float>{'1', 0.0f}, {'0', 1.0f}, {'1', 2.0f}}) {
    boolKeys += c;
    boolKeys.append(reinterpret_cast<const char*>(&time), 4);
  }
  ASSERT_TRUE(ReadCompact(bools, boolKeys + std::string(1, '\0'), keyData, used));
  EXPECT_EQ(used, 20u);
  ComputedValue<bool> bo;
  bools.ComputeValue(&bo, 1.5f, &kDefaultContributions[0]);
  EXPECT_FALSE(bo.mValue);
  bools.ComputeValue(&bo, 2.5f, &kDefaultContributions[0]);
  EXPECT_TRUE(bo.mValue);
  // Keys 0.00005 s apart: t is 0 and the knot segment answers the earlier.
  CompressedKeys<float> close;
  ASSERT_TRUE(ReadCompact(close, FloatRecord<float>({{1, 1.0f}, {3, 1.00005f}}, "\x05"), keyData, used));
  ComputedValue<float> out;
  close.ComputeValue(&out, 1.00003f, &kDefaultContributions[0]);
  EXPECT_EQ(out.mValue, 1.0f);
  // Additive float scaled by the contribution; additive int unscaled.
  const float half = 0.5f;
  close.mFlags = AnimationValueInterfaceBase::kFlagAdditive;
  close.ComputeValue(&out, 5.0f, &half);
  EXPECT_EQ(out.mAdditiveValue, 1.5f);
  EXPECT_EQ(out.mContribution, 0.0f);
  CompressedKeys<int> ints;
  ASSERT_TRUE(ReadCompact(ints, FloatRecord<int>({{6, 0}}, "\x01"), keyData, used));
  ints.mFlags = AnimationValueInterfaceBase::kFlagAdditive;
  ComputedValue<int> io;
  ints.ComputeValue(&io, 0.0f, &half);
  EXPECT_EQ(io.mAdditiveValue, 6);
  // A copy shares the arrays and owns none of them.
  CompressedKeys<float> copy(five);
  EXPECT_EQ(copy.mpValues, five.mpValues);
  EXPECT_EQ(copy.mStorageFlags, 0);
}

TEST_F(CompressedKeyForms, CompactKeysOfResourceTypes) {
  std::vector<uint8_t> keyData(64);
  uint32_t used = 0;
  // Strings live on the heap (owned); 0 keys allocate nothing and keep the
  // ownership bit as it was.
  CompressedKeys<String> none;
  const uint64_t before = Heap::GetAllocatedBytes();
  ASSERT_TRUE(ReadCompact(none, std::string("\0\0", 2), keyData, used));
  EXPECT_EQ(Heap::GetAllocatedBytes(), before);
  EXPECT_EQ(none.mpValues, nullptr);
  EXPECT_EQ(none.mStorageFlags, 0);
  CompressedKeys<String> words;
  std::string body("\x02\x00", 2);
  for (auto [text, time] : {std::pair<const char*, float>{"up", 0.0f}, {"down", 1.0f}}) {
    uint32_t n = uint32_t(std::strlen(text));
    body.append(reinterpret_cast<const char*>(&n), 4).append(text);
    body.append(reinterpret_cast<const char*>(&time), 4);
  }
  body += '\0';
  ASSERT_TRUE(ReadCompact(words, body, keyData, used));
  EXPECT_EQ(used, 12u); // times 8, codes 4: the strings take no key data
  EXPECT_EQ(words.mStorageFlags, CompressedKeys<String>::kOwnsValues);
  ComputedValue<String> out;
  words.ComputeValue(&out, 0.5f, &kDefaultContributions[0]);
  EXPECT_EQ(out.mValue, String("up"));
  words.ComputeValue(&out, 1.5f, &kDefaultContributions[0]);
  EXPECT_EQ(out.mValue, String("down"));
  // Writing gives two zero bytes and no keys.
  const std::string written = WrittenBy(words);
  ASSERT_GE(written.size(), 2u);
  EXPECT_EQ(written.substr(written.size() - 2), std::string(2, '\0'));
  EXPECT_EQ(words.mNumKeys, 0);

  // No keys means none kept: the texts it owned are given back at once (a
  // text past 15 characters lives in the string arena).
  const size_t arenaBefore = StringHeap::GetUsedBytes();
  CompressedKeys<String> sentences;
  std::string longBody("\x01\x00", 2);
  const std::string sentence = "a line longer than fifteen characters";
  const uint32_t n = uint32_t(sentence.size());
  const float zero = 0.0f;
  longBody.append(reinterpret_cast<const char*>(&n), 4).append(sentence);
  longBody.append(reinterpret_cast<const char*>(&zero), 4);
  longBody += '\0';
  ASSERT_TRUE(ReadCompact(sentences, longBody, keyData, used));
  EXPECT_GT(StringHeap::GetUsedBytes(), arenaBefore);
  WrittenBy(sentences);
  EXPECT_EQ(sentences.mNumKeys, 0);
  EXPECT_EQ(sentences.mpValues, nullptr);
  EXPECT_EQ(StringHeap::GetUsedBytes(), arenaBefore);
}

// Key values a compact value owns (here strings past the 15 inline
// characters, in the string arena) are destroyed when a write leaves the
// value without keys and when a second read replaces them.
TEST_F(CompressedKeyForms, CompactKeysReleaseTheirValuesWhenWrittenOrReadAgain) {
  std::vector<uint8_t> keyData(64);
  uint32_t used = 0;
  std::string body("\x02\x00", 2);
  for (auto [text, time] : {std::pair<const char*, float>{"a first line past the inline room", 0.0f},
                            {"and a second one, longer still", 1.0f}}) {
    uint32_t n = uint32_t(std::strlen(text));
    body.append(reinterpret_cast<const char*>(&n), 4).append(text);
    body.append(reinterpret_cast<const char*>(&time), 4);
  }
  body += '\0';
  {
    CompressedKeys<String> warm; // the stream's own first-use records
    ASSERT_TRUE(ReadCompact(warm, body, keyData, used));
    WrittenBy(warm);
  }
  const size_t before = StringHeap::GetUsedBytes();
  {
    CompressedKeys<String> words;
    ASSERT_TRUE(ReadCompact(words, body, keyData, used));
    EXPECT_GT(StringHeap::GetUsedBytes(), before);
    WrittenBy(words);
    EXPECT_EQ(words.mNumKeys, 0);
    EXPECT_EQ(StringHeap::GetUsedBytes(), before);
    ASSERT_TRUE(ReadCompact(words, body, keyData, used));
    ASSERT_TRUE(ReadCompact(words, body, keyData, used));
    EXPECT_EQ(words.mNumKeys, 2);
  }
  EXPECT_EQ(StringHeap::GetUsedBytes(), before);
}

TEST_F(CompressedKeyForms, CompactKeysRefusePiecesPastTheKeyData) {
  std::vector<uint8_t> keyData(43);
  uint32_t used = 0;
  CompressedKeys<float> five;
  EXPECT_FALSE(
      ReadCompact(five, FloatRecord<float>({{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}}, "\x55\x01"), keyData, used));
  EXPECT_EQ(five.mNumKeys, 0);
  EXPECT_EQ(used, 0u);
  // No key data at all (an older file): refused even without keys.
  CompressedKeys<float> old;
  metatest::OptionFile file(StreamOf(std::string("\0\0", 2)));
  MetaStream stream;
  ASSERT_TRUE(stream.ReadHeader(&file, eMetaStreamMode_Read));
  KeyDataBuffer buffer{&stream};
  old.SerializeIn(buffer, 0);
  EXPECT_STREQ(buffer.mpRefusal, "compressed keys in a file without key data");
}

} // namespace
