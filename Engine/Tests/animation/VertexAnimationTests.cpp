// Vertex animation: the shared sample data and its blends, the vertex
// mixers, keyed and single vertex values, the four frame decoders (bit for
// bit against the python codec), the compressed vertex tracks and the
// compressed phoneme track.
#include "MixerTestKit.h"
#include "animation/AnimationMixer.h"
#include "animation/codecs/VertexFrameDecoders.h"
#include "animation/values/BitPackedKeys.h"
#include "animation/values/KeyframedValue.h"
#include "animation/values/SingleValue.h"
#include "animation/values/VertexSample.h"
#include "meta/MetaStream.h"
#include "meta/MetaTestSupport.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace {

using animtest::MixerTest;

std::vector<float> FloatsOf(const std::string& hex) {
  if (hex == "-") return {};
  const std::string raw = metatest::FromHex(hex);
  std::vector<float> out(raw.size() / 4);
  std::memcpy(out.data(), raw.data(), out.size() * 4);
  return out;
}

template <class S = Z7PositionSample>
S Sample(const std::vector<float>& values) {
  S s;
  Z7VertexSampleDataBase* data = s.MakeUnique();
  data->Resize(int32_t(values.size() / 3));
  if (!values.empty()) std::memcpy(data->mpData, values.data(), values.size() * 4);
  return s;
}

std::vector<float> Values(const Z7VertexSampleDataBase* data) {
  if (!data || !data->mpData) return {};
  const auto* f = static_cast<const float*>(data->mpData);
  return std::vector<float>(f, f + size_t(data->mNumVerts) * 3);
}

// Bit-exact float comparison (0.0 and -0.0 differ).
void ExpectSameBits(const std::vector<float>& got, const std::vector<float>& want, const std::string& what) {
  ASSERT_EQ(got.size(), want.size()) << what;
  EXPECT_EQ(std::memcmp(got.data(), want.data(), got.size() * 4), 0) << what;
}

// ------------------------------------------------------------ sample data

// Each row: the operation on a 4-element base from a source, and numpy's
// answer (float32 throughout).
TEST(VertexSampleData, BlendOperations) {
  const std::string script = R"(
import numpy as np
F = np.float32
base = np.arange(12, dtype=F).reshape(4, 3) * F(0.5) - F(1)
src = (np.arange(30, dtype=F).reshape(10, 3) * F(0.25) + F(0.125))
def grow(a, n):
    out = np.zeros((n, 3), dtype=F); out[:len(a)] = a; return out
def show(a): print(" ".join(str(float(x)) for x in a.reshape(-1)))
g = grow(base, 10); show(g + F(0.375) * (src - g))
g = grow(base, 10); show(g + F(0.375) * src)
g = grow(base, 10); show(g + src)
g = grow(base, 10); show(g - src)
g = grow(base, 13); g[3:13] = g[3:13] + src; show(g)
)";
  auto r = testsupport::RunPython({"-c", script});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::vector<float> base(12), src(30);
  for (int i = 0; i < 12; ++i) base[i] = float(i) * 0.5f - 1.0f;
  for (int i = 0; i < 30; ++i) src[i] = float(i) * 0.25f + 0.125f;
  const Z7PositionSample source = Sample(src);
  const auto ops = std::vector<std::function<void(Z7VertexSampleDataBase&)>>{
      [&](auto& d) { d.LerpPositions(*source.mpData, 0.375f); },
      [&](auto& d) { d.AddScaledNormals(*source.mpData, 0.375f); },
      [&](auto& d) { d.AddPositions(*source.mpData); },
      [&](auto& d) { d.SubtractNormals(*source.mpData); },
      // start 3: grows to 3 + 10 elements, never writing past them
      [&](auto& d) { d.AddPositions(*source.mpData, 3); },
  };
  for (size_t i = 0; i < ops.size(); ++i) {
    std::string line;
    std::getline(lines, line);
    std::istringstream numbers(line);
    std::vector<float> want;
    for (double x; numbers >> x;) want.push_back(float(x));
    Z7PositionSample target = Sample(base);
    ops[i](*target.mpData);
    ExpectSameBits(Values(target.mpData), want, "operation " + std::to_string(i));
  }
}

TEST(VertexSampleData, ResizeSharingAndRanges) {
  Z7PositionSample a = Sample({1, 2, 3, 4, 5, 6});
  void* block = a.mpData->mpData;
  EXPECT_TRUE(a.mpData->Resize(2));
  EXPECT_EQ(a.mpData->mpData, block); // same count: the block is kept
  EXPECT_TRUE(a.mpData->Resize(3));
  ExpectSameBits(Values(a.mpData), {1, 2, 3, 4, 5, 6, 0, 0, 0}, "grown");
  EXPECT_TRUE(a.mpData->Resize(0));
  EXPECT_EQ(a.mpData->mpData, nullptr);
  EXPECT_EQ(a.mpData->mNumVerts, 0);

  // Copy on write: a shared sample is copied on write, the original kept.
  Z7PositionSample b = Sample({1, 1, 1});
  Z7PositionSample c(b);
  EXPECT_EQ(b.mpData->mRefCount, 2);
  c.MakeUnique()->NormalizeAll();
  EXPECT_NE(c.mpData, b.mpData);
  EXPECT_EQ(Values(b.mpData)[0], 1.0f);
  EXPECT_TRUE(b == Sample({1, 1, 1}));
  EXPECT_FALSE(b == c);

  // A vertex animation from element 100 over 50 vertices changes only
  // elements 100 to 149 of a 200-element base.
  std::vector<float> ones(600, 1.0f), delta(150, 2.0f);
  Z7PositionSample base = Sample(ones);
  base.mpData->AddPositions(*Sample(delta).mpData, 100);
  const std::vector<float> v = Values(base.mpData);
  ASSERT_EQ(v.size(), 600u);
  for (size_t i = 0; i < 600; ++i) EXPECT_EQ(v[i], i >= 300 && i < 450 ? 3.0f : 1.0f) << i;

  // A zero normal stays; every other vector gets length 1.
  Z7NormalSample n = Sample<Z7NormalSample>({0, 0, 0, 3, 0, 4});
  n.mpData->NormalizeAll();
  ExpectSameBits(Values(n.mpData), {0, 0, 0, 0.6f, 0, 0.8f}, "normalised");
}

// ------------------------------------------------------------ the mixers

class VertexMixers : public MixerTest {
protected:
  template <class S>
  AnimationMixerBase* NewMixer() {
    CreateAnimMixerInfo info;
    PerformMetaOperation(nullptr, GetMetaClassDescription<S>(), nullptr, eMetaOperation_CreateAnimMixer, &info);
    return info.mpMixer;
  }
};

TEST_F(VertexMixers, LevelsAdditivesAndNormals) {
  PlaybackController* full = Controller(1, 1.0f);
  {
    // Two values of one priority at full contribution: 0.5 A + 0.5 B, in a
    // copy of the caller's own.
    SingleValue<Z7PositionSample> a, b;
    a.mValue = Sample({2, 4, 6, 1, 1, 1});
    b.mValue = Sample({4, 0, 2, 3, 3, 3});
    AnimationMixerBase* mixer = NewMixer<Z7PositionSample>();
    ASSERT_NE(mixer, nullptr);
    mixer->AddValue(full, &a, kDefaultContributions.data(), 1);
    mixer->AddValue(full, &b, kDefaultContributions.data(), 1);
    ComputedValue<Z7PositionSample> out;
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    ExpectSameBits(Values(out.mValue.mpData), {3, 2, 4, 2, 2, 2}, "two halves");
    EXPECT_EQ(out.mContribution, 1.0f);
    EXPECT_EQ(out.mValue.mpData->mpAllocator, &Z7VertexSampleDataBase::HeapAllocator());
    mixer->RemoveController(full);
    // A single value: the result is the caller's own copy of its array.
    mixer->AddValue(full, &a, kDefaultContributions.data(), 1);
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    EXPECT_NE(out.mValue.mpData, a.mValue.mpData);
    EXPECT_TRUE(out.mValue == a.mValue);
    EXPECT_EQ(a.mValue.mpData->mRefCount, 1);
    delete mixer;
  }
  {
    // An additive value alone: nothing is counted, its offsets pass through
    // shared; the caller's value keeps its content.
    SingleValue<Z7PositionSample> offsets;
    offsets.mValue = Sample({0.5f, 0.5f, 0.5f});
    offsets.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    AnimationMixerBase* mixer = NewMixer<Z7PositionSample>();
    mixer->AddValue(full, &offsets, kDefaultContributions.data(), 1);
    ComputedValue<Z7PositionSample> out;
    out.mValue = Sample({9, 9, 9});
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    EXPECT_EQ(out.mAdditiveValue.mpData, offsets.mValue.mpData);
    EXPECT_EQ(out.mContribution, 0.0f);
    ExpectSameBits(Values(out.mValue.mpData), {9, 9, 9}, "kept");
    delete mixer;
  }
  {
    // Contributions at most 0.00001: the caller's value keeps its content
    // (an empty record attached when it had none), contribution 0.
    PlaybackController* faint = Controller(1, 0.00001f);
    SingleValue<Z7PositionSample> a;
    a.mValue = Sample({1, 2, 3});
    AnimationMixerBase* mixer = NewMixer<Z7PositionSample>();
    mixer->AddValue(faint, &a, kDefaultContributions.data(), 1);
    ComputedValue<Z7PositionSample> out;
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    ASSERT_NE(out.mValue.mpData, nullptr);
    EXPECT_EQ(out.mValue.mpData->mNumVerts, 0);
    EXPECT_EQ(out.mContribution, 0.0f);
    delete mixer;
  }
  {
    // Normals: the blend of opposite normals is a zero vector, which stays;
    // the other vector ends with length 1.
    SingleValue<Z7NormalSample> a, b;
    a.mValue = Sample<Z7NormalSample>({1, 0, 0, 0, 2, 0});
    b.mValue = Sample<Z7NormalSample>({-1, 0, 0, 0, 0, 2});
    AnimationMixerBase* mixer = NewMixer<Z7NormalSample>();
    mixer->AddValue(full, &a, kDefaultContributions.data(), 1);
    mixer->AddValue(full, &b, kDefaultContributions.data(), 1);
    ComputedValue<Z7NormalSample> out;
    mixer->ComputeValue(&out, 0.0f, kDefaultContributions.data());
    const float h = 1.0f / std::sqrt(2.0f);
    ExpectSameBits(Values(out.mValue.mpData), {0, 0, 0, 0, h, h}, "normals");
    delete mixer;
  }
}

// ------------------------------------------------------------ keyed values

// The spline of vertex samples runs from P1 to P2, each component numpy's
// Catmull-Rom through the four keys (smooth tangents).
TEST_F(VertexMixers, KeyedSplineRunsFromP1ToP2) {
  const std::vector<std::vector<float>> keys = {{0, 0, 0}, {1, 2, -1}, {3, 1, 0}, {4, 4, 4}};
  KeyframedValue<Z7PositionSample> track;
  for (int i = 0; i < 4; ++i) {
    KeyframedValueSample<Z7PositionSample> s;
    s.mTime = float(i);
    s.mValue = Sample(keys[i]);
    s.mTangentMode = eTangentSmooth;
    track.mSamples.Append(s);
  }
  track.RecalcSampleTimes();
  const std::string script = R"(
import numpy as np
k = np.array([[0,0,0],[1,2,-1],[3,1,0],[4,4,4]], dtype=float)
for t in (0.0, 0.25, 0.5, 0.75, 0.999):
    p0, p1, p2, p3 = k
    v = 0.5 * ((2*p1) + (-p0 + p2)*t + (2*p0 - 5*p1 + 4*p2 - p3)*t*t + (-p0 + 3*p1 - 3*p2 + p3)*t**3)
    print(" ".join(repr(x) for x in v))
)";
  auto r = testsupport::RunPython({"-c", script});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (float t : {1.0f, 1.25f, 1.5f, 1.75f, 1.999f}) {
    ComputedValue<Z7PositionSample> out;
    const float c = 1.0f;
    track.ComputeValue(&out, t, &c);
    const std::vector<float> got = Values(out.mValue.mpData);
    ASSERT_EQ(got.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      double want;
      lines >> want;
      EXPECT_NEAR(got[k], want, 1e-5) << t;
    }
  }
  // Past the last key: the key's own data, shared.
  ComputedValue<Z7PositionSample> out;
  const float c = 0.5f;
  track.ComputeValue(&out, 9.0f, &c);
  EXPECT_EQ(out.mValue.mpData, track.mSamples[3].mValue.mpData);
  EXPECT_EQ(out.mContribution, 0.5f);
}

// A key without data gets an empty record of its own when a segment blends
// toward it; the segment that then starts at that key blends a private copy
// even where its factor passes 0.999999, instead of sharing the next key's
// data (which only a key without any record does).
TEST_F(VertexMixers, KnotBlendGivesTheKeyBlendedTowardARecord) {
  KeyframedValue<Z7PositionSample> track;
  const std::vector<float> first = {1, 2, 3}, last = {4, 5, 6};
  for (int i = 0; i < 3; ++i) {
    KeyframedValueSample<Z7PositionSample> s;
    s.mTime = float(i);
    s.mTangentMode = eTangentKnot;
    if (i == 0) s.mValue = Sample(first);
    if (i == 2) s.mValue = Sample(last);
    track.mSamples.Append(s);
  }
  track.RecalcSampleTimes();
  const float c = 1.0f;
  ASSERT_EQ(track.mSamples[1].mValue.mpData, nullptr);

  ComputedValue<Z7PositionSample> out;
  track.ComputeValue(&out, 0.5f, &c);
  ExpectSameBits(Values(out.mValue.mpData), first, "toward an empty key");
  EXPECT_NE(out.mValue.mpData, track.mSamples[0].mValue.mpData);
  const Z7VertexSampleDataBase* made = track.mSamples[1].mValue.mpData;
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->mNumVerts, 0);

  ComputedValue<Z7PositionSample> late;
  track.ComputeValue(&late, 1.9999995f, &c);
  EXPECT_NE(late.mValue.mpData, track.mSamples[2].mValue.mpData);
  const std::vector<float> got = Values(late.mValue.mpData);
  ASSERT_EQ(got.size(), 3u);
  for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], last[k], 1e-5f);
  EXPECT_EQ(track.mSamples[1].mValue.mpData, made);
}

// ------------------------------------------------------------ frame decoders

bool Decode(const std::string& kind, std::vector<float>& out, const std::vector<float>& previous, int32_t count,
            BitBuffer& bits) {
  if (kind == "pos") return DecodeVertexPositions(out.data(), count, 12, bits);
  if (kind == "nrm") return DecodeVertexNormals(out.data(), count, 12, bits);
  if (kind == "posdelta") return DecodeVertexPositionDeltas(out.data(), previous.data(), count, 12, 12, bits);
  return DecodeVertexNormalDeltas(out.data(), previous.data(), count, 12, 12, bits);
}

TEST(VertexFrames, DecodeAsThePythonCodec) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/vertex_frames.py", "frames"});
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  std::string word, name, kind, frame, previous, decoded;
  int cases = 0;
  int32_t count;
  while (lines >> word >> name >> kind >> count >> frame >> previous >> decoded) {
    std::string bytes = metatest::FromHex(frame);
    BitBuffer bits;
    bits.SetBuffer(bytes.data(), uint32_t(bytes.size()));
    std::vector<float> out(size_t(count) * 3 + 3, 99.0f); // one guard vertex
    std::vector<float> prev = FloatsOf(previous);
    EXPECT_TRUE(Decode(kind, out, prev, count, bits));
    EXPECT_EQ(out[size_t(count) * 3], 99.0f) << name;
    out.resize(size_t(count) * 3);
    ExpectSameBits(out, FloatsOf(decoded), name);
    ++cases;
  }
  EXPECT_EQ(cases, 7);
}

TEST(VertexFrames, MalformedFramesStayInBounds) {
  // Header: A 0, widths of width 3, 3, 3, R 4; min, max; one block of 9
  // vertices into a count of 4; then data ends.
  std::vector<uint8_t> bytes(64, 0);
  BitBuffer w;
  w.SetBuffer(bytes.data(), uint32_t(bytes.size()));
  w.WriteBits(0, 4);
  for (int i = 0; i < 3; ++i) w.WriteBits(3, 3);
  w.WriteBits(4, 4);
  w.WriteFloat(0.0f);
  w.WriteFloat(1.0f);
  w.WriteBits(0, 1);
  w.WriteFloat(1.0f);
  for (int i = 0; i < 3; ++i) w.WriteBits(1, 3);
  w.WriteBits(9, 4);
  BitBuffer bits;
  bits.SetBuffer(bytes.data(), 20);
  std::vector<float> out(6 * 3, 99.0f);
  DecodeVertexPositions(out.data(), 4, 12, bits);
  for (int i = 12; i < 18; ++i) EXPECT_EQ(out[i], 99.0f); // nothing past the count

  // A code width of 32 or more ends the frame: the vertices keep what the
  // output held.
  std::vector<uint8_t> wide(32, 0);
  BitBuffer v;
  v.SetBuffer(wide.data(), uint32_t(wide.size()));
  v.WriteBits(0, 4);
  for (int i = 0; i < 3; ++i) v.WriteBits(6, 3);
  v.WriteBits(4, 4);
  v.WriteFloat(0.0f);
  v.WriteFloat(1.0f);
  v.WriteBits(0, 1);
  v.WriteFloat(1.0f);
  v.WriteBits(40, 6);
  v.WriteBits(1, 6);
  v.WriteBits(1, 6);
  v.WriteBits(3, 4);
  bits.SetBuffer(wide.data(), uint32_t(wide.size()));
  std::fill(out.begin(), out.end(), 99.0f);
  std::vector<float> prev(18, 0.5f);
  for (const char* kind : {"pos", "posdelta", "nrmdelta"}) {
    bits.mBitPos = 0;
    Decode(kind, out, prev, 3, bits);
    for (float x : out) EXPECT_EQ(x, 99.0f) << kind;
  }
  // Empty data: nothing read, nothing written, no endless empty blocks.
  bits.SetBuffer(nullptr, 0);
  DecodeVertexNormals(out.data(), 3, 12, bits);
  for (float x : out) EXPECT_EQ(x, 99.0f);
}

// ------------------------------------------------------------ vertex tracks

struct TrackFixture {
  std::string frames, times;
  uint16_t keys = 0, vertices = 0;
  std::vector<std::vector<float>> keyFrames;
  std::vector<std::pair<float, std::vector<float>>> at;
};

TrackFixture LoadTrack(const char* which) {
  auto r = testsupport::RunPython({"Engine/Tests/oracles/vertex_frames.py", "track", which});
  EXPECT_EQ(r.exitCode, 0);
  TrackFixture f;
  std::istringstream lines(r.out);
  std::string word, hex;
  while (lines >> word) {
    if (word == "frames") lines >> hex, f.frames = metatest::FromHex(hex);
    else if (word == "times") lines >> hex, f.times = metatest::FromHex(hex);
    else if (word == "counts") lines >> f.keys >> f.vertices;
    else if (word == "key") {
      int index;
      lines >> index >> hex;
      f.keyFrames.push_back(FloatsOf(hex));
    } else if (word == "at") {
      std::string time;
      lines >> time >> hex;
      f.at.push_back({FloatsOf(time)[0], FloatsOf(hex)});
    }
  }
  return f;
}

template <class Track, class S>
void CheckTrack(const char* which) {
  const TrackFixture f = LoadTrack(which);
  ASSERT_EQ(f.at.size(), 2u);
  auto load = [&](Track& track) {
    track.SetStreams(reinterpret_cast<const uint8_t*>(f.frames.data()), uint32_t(f.frames.size()), f.keys, f.vertices,
                     reinterpret_cast<const uint8_t*>(f.times.data()), uint32_t(f.times.size()));
  };
  Track track;
  load(track);
  ExpectSameBits(Values(track.mpCurrentSample), f.keyFrames[0], "key 0");
  ExpectSameBits(Values(track.mpNextSample), f.keyFrames[1], "key 1");
  // The reset decodes frames 0 and 1 whatever the key count.
  Track one;
  one.SetStreams(reinterpret_cast<const uint8_t*>(f.frames.data()), uint32_t(f.frames.size()), 1, f.vertices,
                 reinterpret_cast<const uint8_t*>(f.times.data()), uint32_t(f.times.size()));
  ExpectSameBits(Values(one.mpNextSample), f.keyFrames[1], "key 1 of a one-key track");
  const float c = 0.75f;
  // Past its last key a track shows the current frame; a track of one key
  // is always past it, so it shows frame 1 at every time.
  ComputedValue<S> single;
  for (float t : {0.0f, 5.0f}) {
    one.ComputeValue(&single, t, &c);
    ExpectSameBits(Values(single.mValue.mpData), f.keyFrames[1], "a one-key track at " + std::to_string(t));
  }
  // Frame bits that end with frame 0 leave the current frame as frame 0.
  BitBuffer bits;
  bits.SetBuffer(const_cast<char*>(f.frames.data()), uint32_t(f.frames.size()));
  std::vector<float> scratch(size_t(f.vertices) * 3);
  if (one.mbNormals) DecodeVertexNormals(scratch.data(), f.vertices, 12, bits);
  else DecodeVertexPositions(scratch.data(), f.vertices, 12, bits);
  Track cut;
  cut.SetStreams(reinterpret_cast<const uint8_t*>(f.frames.data()), (bits.mBitPos + 7) / 8, 1, f.vertices,
                 reinterpret_cast<const uint8_t*>(f.times.data()), uint32_t(f.times.size()));
  cut.ComputeValue(&single, 1.0f, &c);
  ExpectSameBits(Values(single.mValue.mpData), f.keyFrames[0], "a one-key track of one frame");
  ComputedValue<S> out;
  // Halfway between keys 1 and 2; after the last key; back to the start.
  track.ComputeValue(&out, f.at[0].first, &c);
  ExpectSameBits(Values(out.mValue.mpData), f.at[0].second, "halfway");
  EXPECT_EQ(out.mContribution, 0.75f);
  track.ComputeValue(&out, f.at[1].first, &c);
  ExpectSameBits(Values(out.mValue.mpData), f.at[1].second, "after the last key");
  track.ComputeValue(&out, 0.0f, &c);
  Track fresh;
  load(fresh);
  ComputedValue<S> first;
  fresh.ComputeValue(&first, 0.0f, &c);
  ExpectSameBits(Values(out.mValue.mpData), Values(first.mValue.mpData), "backward equals fresh");
  ExpectSameBits(Values(out.mValue.mpData), f.keyFrames[0], "key 0 at 0");
  // A track without keys leaves the output as it was, contribution 0.
  Track none;
  ComputedValue<S> untouched;
  untouched.mValue = Sample<S>({1, 2, 3});
  none.ComputeValue(&untouched, 1.0f, &c);
  ExpectSameBits(Values(untouched.mValue.mpData), {1, 2, 3}, "no keys");
  EXPECT_EQ(untouched.mContribution, 0.0f);
}

TEST(CompressedVertexTracks, PositionsAsThePythonCodec) {
  CheckTrack<CompressedVertexPositionKeys, Z7PositionSample>("positions");
}
TEST(CompressedVertexTracks, NormalsAsThePythonCodec) {
  CheckTrack<CompressedVertexNormalKeys, Z7NormalSample>("normals");
}

// ------------------------------------------------------------ phoneme keys

struct PhonemeStream {
  std::vector<uint8_t> values = std::vector<uint8_t>(64, 0);
  BitBuffer bits;
  PhonemeStream(uint32_t count, const uint32_t widths[4], uint32_t keyCountWidth, uint32_t indexWidth) {
    bits.SetBuffer(values.data(), uint32_t(values.size()));
    bits.WriteBits(count, 14);
    for (int i = 0; i < 4; ++i) bits.WriteBits(widths[i], 3);
    bits.WriteBits(keyCountWidth - 1, 3);
    bits.WriteBits(indexWidth, 3);
  }
};

TEST(CompressedPhonemes, KeysIndexesAndListing) {
  InitMainThread();
  // 30 keys a second from 0: a signed block of 0-bit steps.
  const uint8_t times[2] = {0x00, 0x20};
  {
    // All four widths 0: fade-in r, hold 0, fade-out r, contribution 1;
    // indexes 12, 0 and 13.
    const uint32_t widths[4] = {0, 0, 0, 0};
    PhonemeStream s(3, widths, 4, 4);
    for (int i = 0; i < 4; ++i) s.bits.WriteBits(0, 0);
    s.bits.WriteBits(3, 4); // three keys in the block
    s.bits.WriteFloat(0.25f);
    for (uint32_t index : {12u, 0u, 13u}) s.bits.WriteBits(index, 4);
    CompressedPhonemeKeys track;
    track.SetStreams(s.values.data(), uint32_t(s.values.size()), times, sizeof times);
    ComputedValue<PhonemeKey> out;
    const float c = 1.0f;
    const char* names[3] = {"Neutral", "AA", "Default"};
    for (int k = 0; k < 3; ++k) {
      // Between two keys: the earlier key unchanged.
      track.ComputeValue(&out, float(k) / 30.0f + 0.01f, &c);
      EXPECT_EQ(out.mValue.mPhoneme, Symbol(names[k])) << k;
      EXPECT_EQ(out.mValue.mFadeInTime, 0.25f);
      EXPECT_EQ(out.mValue.mHoldTime, 0.0f);
      EXPECT_EQ(out.mValue.mFadeOutTime, 0.25f);
      EXPECT_EQ(out.mValue.mTargetContribution, 1.0f);
    }
    float keyTimes[3];
    int modes[3];
    PhonemeKey keys[3];
    EXPECT_EQ(track.GetKeys(keyTimes, modes, keys), 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(keyTimes[k], float(double(float(k) * (1.0f / 30.0f)) + 1e-6)) << k;
      EXPECT_EQ(modes[k], eTangentFlat);
      EXPECT_EQ(keys[k].mPhoneme, Symbol(names[k]));
    }
  }
  // Coded fields (codes 1, 2, 3 and 0 of two bits), each the range times
  // its share rounded to float once: a share rounded first would give the
  // range 0.3 the fade-in 0.10000001 and the hold 0.20000002. A one-key
  // track whose keys were just listed reports that key at every time.
  struct Coded {
    float range, fadeIn, hold, fadeOut;
  };
  for (const Coded& row : {Coded{3.0f, 1.0f, 2.0f, 3.0f}, Coded{0.3f, 0.1f, 0.2f, 0.3f}}) {
    const uint32_t widths[4] = {3, 3, 3, 3};
    PhonemeStream s(1, widths, 1, 4);
    for (int i = 0; i < 4; ++i) s.bits.WriteBits(2, 3); // two bits each
    s.bits.WriteBits(1, 1);
    s.bits.WriteFloat(row.range);
    s.bits.WriteBits(6, 4); // "FV"
    for (uint32_t q : {1u, 2u, 3u, 0u}) s.bits.WriteBits(q, 2);
    CompressedPhonemeKeys track;
    track.SetStreams(s.values.data(), uint32_t(s.values.size()), times, sizeof times);
    PhonemeKey key;
    EXPECT_EQ(track.GetKeys(nullptr, nullptr, &key), 1);
    for (float t : {-1.0f, 0.0f, 5.0f}) {
      ComputedValue<PhonemeKey> out;
      const float c = 0.5f;
      track.ComputeValue(&out, t, &c);
      EXPECT_EQ(out.mValue.mPhoneme, Symbol("FV"));
      EXPECT_EQ(out.mValue.mFadeInTime, row.fadeIn) << row.range;
      EXPECT_EQ(out.mValue.mHoldTime, row.hold) << row.range;
      EXPECT_EQ(out.mValue.mFadeOutTime, row.fadeOut) << row.range;
      EXPECT_EQ(out.mValue.mTargetContribution, 0.0f);
      EXPECT_EQ(out.mContribution, 0.5f);
    }
  }
  // No keys: the default key, contribution 0.
  CompressedPhonemeKeys empty;
  ComputedValue<PhonemeKey> out;
  out.mValue.mPhoneme = Symbol("AA");
  const float c = 1.0f;
  empty.ComputeValue(&out, 0.0f, &c);
  EXPECT_EQ(out.mValue.mPhoneme, Symbol("Neutral"));
  EXPECT_EQ(out.mContribution, 0.0f);
}

// A writing stream gets the empty record (value-stream byte count 0, then
// the time stream's 0), and the track is left without keys.
TEST(CompressedPhonemes, WritingLeavesTheTrackWithoutKeys) {
  InitMainThread();
  const uint8_t times[2] = {0x00, 0x20};
  const uint32_t widths[4] = {0, 0, 0, 0};
  PhonemeStream s(2, widths, 2, 4);
  for (int i = 0; i < 4; ++i) s.bits.WriteBits(0, 0);
  s.bits.WriteBits(2, 2);
  s.bits.WriteFloat(0.25f);
  for (uint32_t index : {0u, 1u}) s.bits.WriteBits(index, 4);
  CompressedPhonemeKeys track;
  track.SetStreams(s.values.data(), uint32_t(s.values.size()), times, sizeof times);
  ASSERT_EQ(track.NumKeys(), 2);
  FileMemory file;
  {
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Write);
    stream.SetWritePlain();
    KeyDataBuffer buffer{&stream};
    track.SerializeIn(buffer, 0);
    stream.Close();
  }
  std::string bytes(size_t(file.GetSize()), '\0');
  file.Seek(0, 0);
  file.Read(bytes.data(), int32_t(bytes.size()));
  file.Close();
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(bytes.size() - 2), std::string(2, '\0'));
  EXPECT_EQ(track.NumKeys(), 0);
  EXPECT_EQ(track.GetKeys(nullptr, nullptr, nullptr), 0);
  ComputedValue<PhonemeKey> out;
  out.mValue.mPhoneme = Symbol("AA");
  const float c = 1.0f;
  track.ComputeValue(&out, 0.0f, &c);
  EXPECT_EQ(out.mValue.mPhoneme, Symbol("Neutral"));
  EXPECT_EQ(out.mContribution, 0.0f);
}

} // namespace
