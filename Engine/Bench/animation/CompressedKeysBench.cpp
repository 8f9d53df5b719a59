// Compressed key forms against their peers over the same keys.
// - A bit-packed Transform track of 1,000 keys played forward (each call a
//   little later, wrapping at the end) against a hand-written decoder of
//   the same streams: plain bit reads, the formulas inline, the previous
//   and current key only (no ring, no tangent history), a straight blend.
//   "keys/s" counts keys decoded; the restart case jumps back 200 keys on
//   every call, so it pays a decode from key 0.
// - Compact float keys against a keyframed float track of the same 100
//   knot keys at the same random times.
#include "../core/BenchSupport.h"
#include "animation/codecs/QuantizedValues.h"
#include "animation/values/BitPackedKeys.h"
#include "animation/values/CompressedKeys.h"
#include "animation/values/KeyframedValue.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kTrackKeys = 1000;

using bench::BitWriter;

// 1,000 keys, 1/30 s apart (time blocks of 1-bit steps at the raw range
// 1/30); value blocks of 8 keys, 10-bit rotation and 12-bit translation
// codes, knot keys, random codes.
struct TransformStreams {
  std::vector<uint8_t> values, times;
  TransformStreams() {
    std::mt19937 rng(3);
    BitWriter v;
    v.Field(kTrackKeys, 14);
    for (int i = 0; i < 7; ++i) v.Field(4, 3);
    v.Field(0, 4), v.Field(15, 4), v.Field(7, 3), v.Field(1, 2), v.Field(0, 1);
    for (int k = 0; k < kTrackKeys; k += 8) {
      v.Field(0, 1);
      for (int c = 0; c < 7; ++c) v.Field(c < 4 ? 10 : 12, 4);
      v.Field(8, 8);
      const float range = 0.02f;
      uint32_t bits;
      std::memcpy(&bits, &range, 4);
      v.Field(bits, 32);
      for (int j = 0; j < 8; ++j)
        for (int c = 0; c < 7; ++c) v.Field(uint32_t(rng()) & ((1u << (c < 4 ? 10 : 12)) - 1), c < 4 ? 10 : 12);
    }
    values = v.bytes;
    BitWriter t;
    t.Field(1, 3), t.Field(7, 3), t.Field(0, 4), t.Field(7, 3);
    for (int k = 0; k < kTrackKeys; k += 200) {
      t.Field(0, 1), t.Field(1, 1), t.Field(200, 8);
      const float step = 1.0f / 30.0f;
      uint32_t bits;
      std::memcpy(&bits, &step, 4);
      t.Field(bits, 32);
      for (int j = 0; j < 200; ++j) t.Field(1, 1);
    }
    times = t.bytes;
  }
};

const TransformStreams& Streams() {
  static const TransformStreams s;
  return s;
}

constexpr float kStep = 0.01f; // a third of a key per call
const float kEnd = float(kTrackKeys - 1) / 30.0f;

void BM_CompressedTransformForward(benchmark::State& state) {
  const TransformStreams& s = Streams();
  CompressedTransformKeys track;
  track.SetStreams(s.values.data(), uint32_t(s.values.size()), s.times.data(), uint32_t(s.times.size()));
  ComputedValue<Transform> out;
  float time = 0.0f;
  int64_t keys = 0;
  for (auto _ : state) {
    const int16_t last = track.mLastKey;
    track.ComputeValue(&out, time, kDefaultContributions.data());
    keys += track.mLastKey >= last ? track.mLastKey - last : track.mLastKey + 1;
    benchmark::DoNotOptimize(out);
    time += kStep;
    if (time > kEnd) time = 0.0f;
  }
  state.counters["keys/s"] = benchmark::Counter(double(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_CompressedTransformForward);

// The peer: the same streams decoded by plain reads, forward only.
class HandTransformDecoder {
public:
  explicit HandTransformDecoder(const TransformStreams& s) : mS(s) { Restart(); }

  void Restart() {
    mValuePos = 49;
    mTimePos = 13;
    mKey = -1;
    mLeftInBlock = 0;
    mTimeLeft = 0;
    mNext = -1.0f / 30.0f;
    for (int c = 0; c < 7; ++c) mCur[c] = (c == 3) ? 1.0f : 0.0f;
    Advance();
    std::memcpy(mPrev, mCur, sizeof mCur);
    mPrevTime = mNext;
  }

  Transform At(float time) {
    if (time < mPrevTime) Restart();
    while (mNext < time && mKey < kTrackKeys - 1) {
      std::memcpy(mPrev, mCur, sizeof mCur);
      mPrevTime = mNext;
      Advance();
    }
    float u = mNext > mPrevTime ? (time - mPrevTime) / (mNext - mPrevTime) : 0.0f;
    u = u < 0.0f ? 0.0f : (u > 1.0f ? 1.0f : u);
    Quaternion a(mPrev[0], mPrev[1], mPrev[2], mPrev[3]), b(mCur[0], mCur[1], mCur[2], mCur[3]), q;
    Quaternion::Slerp(q, a, b, u);
    return Transform(q, Vector3(mPrev[4] + (mCur[4] - mPrev[4]) * u, mPrev[5] + (mCur[5] - mPrev[5]) * u,
                                mPrev[6] + (mCur[6] - mPrev[6]) * u));
  }

  int mKey = -1;

private:
  uint32_t Read(const std::vector<uint8_t>& bytes, uint32_t& pos, uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++pos)
      if (pos / 8 < bytes.size()) v |= uint32_t((bytes[pos / 8] >> (pos % 8)) & 1) << i;
    return v;
  }
  float ReadFloat(const std::vector<uint8_t>& bytes, uint32_t& pos) {
    const uint32_t b = Read(bytes, pos, 32);
    float f;
    std::memcpy(&f, &b, 4);
    return f;
  }

  void Advance() {
    ++mKey;
    if (mTimeLeft-- == 0) {
      Read(mS.times, mTimePos, 2);
      mTimeLeft = Read(mS.times, mTimePos, 8) - 1;
      mTimeRange = ReadFloat(mS.times, mTimePos);
    }
    mNext += float(Read(mS.times, mTimePos, 1)) * mTimeRange;
    if (mLeftInBlock-- == 0) {
      Read(mS.values, mValuePos, 1);
      for (int c = 0; c < 7; ++c) mWidth[c] = Read(mS.values, mValuePos, 4);
      mLeftInBlock = Read(mS.values, mValuePos, 8) - 1;
      mRange = ReadFloat(mS.values, mValuePos);
    }
    for (int c = 0; c < 7; ++c) {
      const uint32_t q = Read(mS.values, mValuePos, mWidth[c]);
      mCur[c] += -mRange + float(q) * (2.0f * mRange) / float((1u << mWidth[c]) - 1);
    }
    const float len = std::sqrt(mCur[0] * mCur[0] + mCur[1] * mCur[1] + mCur[2] * mCur[2] + mCur[3] * mCur[3]);
    for (int c = 0; c < 4; ++c) mCur[c] /= len;
  }

  const TransformStreams& mS;
  uint32_t mValuePos = 0, mTimePos = 0, mLeftInBlock = 0, mTimeLeft = 0;
  uint32_t mWidth[7] = {};
  float mRange = 0.0f, mTimeRange = 0.0f, mNext = 0.0f, mPrevTime = 0.0f;
  float mCur[7] = {}, mPrev[7] = {};
};

void BM_HandTransformForward(benchmark::State& state) {
  HandTransformDecoder d(Streams());
  float time = 0.0f;
  int64_t keys = 0;
  for (auto _ : state) {
    const int last = d.mKey;
    Transform t = d.At(time);
    keys += d.mKey >= last ? d.mKey - last : d.mKey + 1;
    benchmark::DoNotOptimize(t);
    time += kStep;
    if (time > kEnd) time = 0.0f;
  }
  state.counters["keys/s"] = benchmark::Counter(double(keys), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_HandTransformForward);

// Every call jumps 200 keys back: reset, then a decode from key 0.
void BM_CompressedTransformRestart(benchmark::State& state) {
  const TransformStreams& s = Streams();
  CompressedTransformKeys track;
  track.SetStreams(s.values.data(), uint32_t(s.values.size()), s.times.data(), uint32_t(s.times.size()));
  ComputedValue<Transform> out;
  bool late = false;
  for (auto _ : state) {
    track.ComputeValue(&out, late ? 400.0f / 30.0f : 200.0f / 30.0f, kDefaultContributions.data());
    benchmark::DoNotOptimize(out);
    late = !late;
  }
}
BENCHMARK(BM_CompressedTransformRestart);

// ---- compact float keys against keyframed ones

constexpr int kFloatKeys = 100;
constexpr size_t kTimes = 65536;

struct FloatTracks {
  KeyframedValue<float> keyed;
  CompressedKeys<float> compact;
  std::vector<float> values, times, at;
  std::vector<uint8_t> codes;
  FloatTracks() {
    std::mt19937 rng(1);
    std::uniform_real_distribution<float> u(-10, 10);
    for (int i = 0; i < kFloatKeys; ++i) {
      values.push_back(u(rng));
      times.push_back(float(i));
      keyed.AddKey(float(i), values.back(), eTangentKnot);
    }
    codes.assign((kFloatKeys + 3) / 4, 0x55); // every key a knot
    compact.mpValues = values.data();
    compact.mpTimes = times.data();
    compact.mpTangentCodes = codes.data();
    compact.mNumKeys = kFloatKeys;
    std::mt19937 r(7);
    std::uniform_real_distribution<float> ut(0.0f, float(kFloatKeys - 1));
    for (size_t i = 0; i < kTimes; ++i) at.push_back(ut(r));
  }
};

FloatTracks& Floats() {
  static FloatTracks t;
  return t;
}

template <bool kCompact>
void BM_FloatKeys(benchmark::State& state) {
  FloatTracks& d = Floats();
  AnimationValueInterfaceBase* value = kCompact ? static_cast<AnimationValueInterfaceBase*>(&d.compact) : &d.keyed;
  ComputedValue<float> out;
  size_t i = 0;
  for (auto _ : state) {
    value->ComputeValue(&out, d.at[i++ & (kTimes - 1)], kDefaultContributions.data());
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_FloatKeys<true>)->Name("BM_CompressedKeysFloat");
BENCHMARK(BM_FloatKeys<false>)->Name("BM_KeyframedFloatSameKeys");

} // namespace
