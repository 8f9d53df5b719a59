// Keyed and single animated values: evaluation of every arithmetic type
// against a numpy single-precision oracle, the switch, handle and phoneme
// types, key bookkeeping, the interfaces' answers, computed values by type,
// the arithmetic default's one-time message and the locks of
// animation-or-chore values.
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/ScriptEnum.h"
#include "animation/values/VertexSample.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Thread.h"
#include "dialog/model/DlgTypes.h"
#include "meta/IntrinsicMeta.h"
#include "resource/FileTestSupport.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

namespace {

// Each test first sets up the main thread and registers the engine's types, so that
// GetMetaClassDescription and PerformMetaOperation find the types the tests use.
class AnimatedValues : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

// ---- the values as flat floats, as the oracle reads and writes them

template <class T>
std::vector<float> Flat(const T& v) {
  // A Transform is laid out in the oracle's order, rotation x y z w then translation x y z, for 7
  // floats. int and bool become one float, and any other type is read as its raw float members.
  // This assumes T is made of floats alone.
  if constexpr (std::is_same_v<T, Transform>)
    return {v.mRot.x, v.mRot.y, v.mRot.z, v.mRot.w, v.mTrans.x, v.mTrans.y, v.mTrans.z};
  else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, bool>) return {float(v)};
  else {
    // sizeof(T) / sizeof(float) gives the number of floats, for example 3 for a type of three
    // floats.
    const auto* f = reinterpret_cast<const float*>(&v);
    return std::vector<float>(f, f + sizeof(T) / sizeof(float));
  }
}

template <class T>
T FromFlat(const std::vector<float>& f) {
  // The inverse of Flat: int truncates toward zero and bool is true for any nonzero float. Only as
  // many elements are read as the type holds, which lets the 7-element marker vector in
  // ComputeInto fill every type.
  if constexpr (std::is_same_v<T, Transform>)
    return Transform(Quaternion(f[0], f[1], f[2], f[3]), Vector3(f[4], f[5], f[6]));
  else if constexpr (std::is_same_v<T, int>) return int(f[0]);
  else if constexpr (std::is_same_v<T, bool>) return f[0] != 0.0f;
  else {
    T v{};
    auto* out = reinterpret_cast<float*>(&v);
    for (size_t i = 0; i < sizeof(T) / sizeof(float); ++i) out[i] = f[i];
    return v;
  }
}

// The first word of each oracle line names the type, and any type not listed here is sent as
// "xform".
template <class T>
const char* OracleName() {
  if constexpr (std::is_same_v<T, float>) return "float";
  else if constexpr (std::is_same_v<T, int>) return "int";
  else if constexpr (std::is_same_v<T, bool>) return "bool";
  else if constexpr (std::is_same_v<T, Vector3>) return "vec3";
  else if constexpr (std::is_same_v<T, Color>) return "color";
  else if constexpr (std::is_same_v<T, Polar>) return "polar";
  else if constexpr (std::is_same_v<T, Quaternion>) return "quat";
  else return "xform";
}

struct Key {
  float time;
  int mode;
  std::vector<float> value;
};

// Samples are appended in the given order without sorting, unlike AddKey, so a test can hand over
// keys out of time order. RecalcReciprocals runs after the last key so the reciprocals cover every
// segment.
template <class T>
KeyframedValue<T> MakeTrack(const std::vector<Key>& keys, bool additive) {
  KeyframedValue<T> track;
  for (const Key& k : keys) {
    KeyframedValueSample<T> s;
    s.mTime = k.time;
    s.mTangentMode = k.mode;
    s.mValue = FromFlat<T>(k.value);
    track.mSamples.Append(s);
  }
  track.RecalcReciprocals();
  // The additive flag makes the evaluation write mAdditiveValue, which Add then reads instead of
  // mValue.
  if (additive) track.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  return track;
}

// One evaluation and its comparison with the oracle's answer.
struct Case {
  std::string line;
  std::vector<float> got;
  double tolerance;
};

// Collects every evaluation first and then runs the Python oracle once. The oracle's output lines
// must match the cases one for one and in order.
class OracleTable {
public:
  template <class T>
  void Add(const std::vector<Key>& keys, float time, float contribution, bool additive, double tolerance = 2e-6) {
    KeyframedValue<T> track = MakeTrack<T>(keys, additive);
    ComputedValue<T> out;
    ComputeInto(track, out, time, contribution);
    // After the value come its contributions: two for a Transform (translation, then rotation) and
    // one for the other types. The oracle must print exactly that many numbers per line.
    std::vector<float> got = Flat(additive ? out.mAdditiveValue : out.mValue);
    if constexpr (std::is_same_v<T, Transform>) {
      got.push_back(out.mTranslationContribution);
      got.push_back(out.mRotationContribution);
    } else {
      got.push_back(out.mContribution);
    }
    char buf[64];
    std::string line = OracleName<T>();
    // A line reads: type, time, contribution, additive as 0 or 1, key count, then for each key its
    // time, its mode and its flat value. %.9g prints enough digits to carry a float exactly.
    std::snprintf(buf, sizeof buf, " %.9g %.9g %d %zu", double(time), double(contribution), int(additive), keys.size());
    line += buf;
    for (const Key& k : keys) {
      std::snprintf(buf, sizeof buf, " %.9g %d", double(k.time), k.mode);
      line += buf;
      for (float f : k.value) {
        std::snprintf(buf, sizeof buf, " %.9g", double(f));
        line += buf;
      }
    }
    mCases.push_back({line, got, tolerance});
  }

  void Check() {
    std::string input;
    // All the lines are sent together as one input, one case per line.
    for (const Case& c : mCases) input += c.line + "\n";
    auto result = testsupport::RunPython({"Engine/Tests/oracles/animated_values.py"}, {}, input);
    // In a gtest helper, a failed ASSERT returns only from Check, and the whole comparison is
    // skipped.
    ASSERT_EQ(result.exitCode, 0);
    std::istringstream lines(result.out);
    std::string line;
    for (const Case& c : mCases) {
      ASSERT_TRUE(std::getline(lines, line)) << c.line;
      std::istringstream nums(line);
      std::vector<double> want;
      // Every whitespace-separated number on the line is read, so a count that differs from what
      // Add computed fails the next assertion.
      for (double d; nums >> d;) want.push_back(d);
      ASSERT_EQ(want.size(), c.got.size()) << c.line;
      for (size_t i = 0; i < want.size(); ++i)
        EXPECT_NEAR(c.got[i], want[i], c.tolerance) << c.line << " (element " << i << ")";
    }
  }

  template <class T>
  static void ComputeInto(KeyframedValue<T>& track, ComputedValue<T>& out, float time, float contribution) {
    // The unused field holds a marker the value must not touch.
    out.mValue = FromFlat<T>(std::vector<float>(7, 77.0f));
    out.mAdditiveValue = out.mValue;
    // The contribution is passed by pointer, as the value interface expects.
    track.ComputeValue(&out, time, &contribution);
  }

private:
  std::vector<Case> mCases;
};

// Short names for the tangent modes keep the key lists on one line.
constexpr int U = eTangentUnknown, S = eTangentStepped, K = eTangentKnot, M = eTangentSmooth, F = eTangentFlat;

TEST_F(AnimatedValues, KeyedEvaluationAgreesWithTheOracle) {
  OracleTable table;
  // No key, one key, and the segment ends.
  table.Add<float>({}, 0.5f, 1.0f, false);
  table.Add<float>({}, 0.5f, 0.5f, true);
  // A single key is evaluated both before and after its own time.
  table.Add<float>({{1.0f, K, {3}}}, -1.0f, 0.7f, false);
  table.Add<float>({{1.0f, K, {3}}}, 5.0f, 0.7f, false);
  // Times run from before the first key to past the last, including each key time exactly.
  for (float t : {-1.0f, 0.0f, 0.5f, 1.0f, 1.5f, 2.0f, 5.0f})
    table.Add<float>({{0, K, {0}}, {1, K, {10}}, {2, K, {20}}}, t, 1.0f, false);
  // Keys 0.00005 s apart hold the first key inside their segment.
  table.Add<float>({{0, K, {1}}, {0.00005f, K, {9}}, {1, K, {4}}}, 0.00003f, 1.0f, false);
  // Stepped keys show the segment the search picks: a time equal to an
  // inner key starts at that key, one between keys at the earlier.
  std::vector<Key> steps;
  // Nine stepped keys lie 0.5 s apart, at 0 through 4, with values i squared. Sampling every 0.25
  // s up to 4.25 lands on each key and halfway between keys. For example, i = 5 gives 1.25, which
  // falls in the segment starting at key 2 (time 1.0, value 4).
  for (int i = 0; i < 9; ++i) steps.push_back({float(i) * 0.5f, S, {float(i * i)}});
  for (int i = 0; i <= 17; ++i) table.Add<float>(steps, float(i) * 0.25f, 1.0f, false);
  // Keys out of time order, as a file may hold them: halving [0, 6] at its
  // middle key finds the segment of keys 0 and 1, not that of keys 2 and 3.
  table.Add<float>({{0, K, {0}}, {2, K, {10}}, {1, K, {20}}, {3, K, {30}}, {4, K, {40}}, {5, K, {50}}, {6, K, {60}}},
                   1.5f, 1.0f, false);
  // Tangent-mode mixes: knot then stepped is a line, stepped holds, flat
  // and smooth shape the spline, smooth first and last keys.
  const std::vector<std::vector<int>> modes = {{K, S},    {S, K},    {F, F},    {K, M, K}, {M, M, M},
                                               {U, K, F}, {F, M, U}, {M, K, K}, {K, F, M}, {S, M, F}};
  // Each pattern places two or three keys at 0, 0.75 and 1.5 with values 0, 1 and 5. The two-key
  // patterns end at 0.75, so the last two sample times lie past their last key.
  for (const auto& m : modes) {
    std::vector<Key> keys;
    const float values[] = {0.0f, 1.0f, 5.0f};
    for (size_t i = 0; i < m.size(); ++i) keys.push_back({float(i) * 0.75f, m[i], {values[i]}});
    for (float t : {0.1f, 0.375f, 0.6f, 0.9f, 1.2f}) table.Add<float>(keys, t, 0.8f, false);
  }
  // Additive floats and Vector3s are weighted below 0.99999, colours never.
  table.Add<float>({{0, K, {0}}, {1, K, {4}}}, 1.0f, 0.5f, true);
  // 0.99999 sits exactly on the weighting edge and 0.99998 just below it, which pins the
  // comparison down.
  table.Add<float>({{0, K, {0}}, {1, K, {4}}}, 1.0f, 0.99999f, true);
  table.Add<float>({{0, K, {0}}, {1, K, {4}}}, 1.0f, 0.99998f, true);
  // One-key additive values at half contribution: the Vector3 is weighted and the Color is not.
  table.Add<Vector3>({{0, K, {1, 2, 3}}}, 0.0f, 0.5f, true);
  table.Add<Color>({{0, K, {0.2f, 0.4f, 0.6f, 0.8f}}}, 0.0f, 0.5f, true);
  table.Add<Vector3>({{0, F, {0, 0, 0}}, {1, M, {1, 2, 3}}, {2, K, {5, -1, 0}}}, 0.6f, 1.0f, false);
  table.Add<Color>({{0, M, {0, 0, 0, 1}}, {1, M, {1, 0.5f, 0.25f, 0}}}, 0.3f, 1.0f, false);
  table.Add<Polar>({{0, K, {1, 0, 0}}, {1, M, {2, 6, -6}}, {2, K, {3, 1, 1}}}, 0.4f, 1.0f, false);
  // int: products truncated toward zero, lines and splines.
  table.Add<int>({{0, K, {0}}, {1, K, {10}}}, 0.25f, 1.0f, false, 0);
  table.Add<int>({{0, K, {10}}, {1, K, {0}}}, 0.25f, 1.0f, false, 0);
  table.Add<int>({{0, K, {2}}, {1, K, {8}}}, 0.5f, 1.0f, false, 0);
  table.Add<int>({{0, M, {0}}, {1, M, {7}}, {2, M, {-3}}}, 0.7f, 1.0f, false, 0);
  table.Add<int>({{0, F, {-5}}, {1, K, {9}}}, 0.35f, 1.0f, false, 0);
  // bool switches at one half; its spline runs over 0/1 coefficients.
  table.Add<bool>({{0, K, {0}}, {1, K, {1}}}, 0.49f, 1.0f, false, 0);
  table.Add<bool>({{0, K, {0}}, {1, K, {1}}}, 0.5f, 1.0f, false, 0);
  table.Add<bool>({{0, M, {1}}, {1, M, {0}}, {2, M, {1}}}, 1.3f, 1.0f, false, 0);
  // Rotations: slerps, q and -q, the spline pyramid, additive weighting.
  const std::vector<float> q = {0.0f, 0.6f, 0.0f, 0.8f}, negQ = {0.0f, -0.6f, 0.0f, -0.8f};
  // r is a unit vector with w = 0: its squares add up to about 0.071 + 0.286 + 0.643 = 1.
  const std::vector<float> r = {0.26726124f, 0.53452248f, 0.80178373f, 0.0f};
  // The sample times run from the first key to just short of the second.
  for (float t : {0.0f, 0.3f, 0.99f}) table.Add<Quaternion>({{0, K, q}, {1, K, negQ}}, t, 1.0f, false, 1e-6);
  table.Add<Quaternion>({{0, K, {0, 0, 0, 1}}, {1, K, q}}, 0.25f, 1.0f, false, 1e-6);
  table.Add<Quaternion>({{0, K, q}}, 0.0f, 0.5f, true, 1e-6);
  table.Add<Quaternion>({{0, M, {0, 0, 0, 1}}, {1, M, q}, {2, M, r}, {3, K, {0, 0, 0, 1}}}, 1.4f, 1.0f, false, 2e-6);
  table.Add<Quaternion>({{0, K, q}, {1, F, r}}, 0.5f, 1.0f, false, 2e-6);
  // Placements mixing knot and smooth keys, and an additive one halved.
  const std::vector<Key> placements = {{0, K, {0, 0, 0, 1, 1, 2, 3}},
                                       {1, M, {0, 0.6f, 0, 0.8f, 4, 5, 6}},
                                       {2, M, {0.26726124f, 0.53452248f, 0.80178373f, 0, -1, 0, 2}},
                                       {3, K, {0, 0, 0, 1, 0, 0, 0}}};
  // Three times fall in the first, second and third segments of the four placements.
  for (float t : {0.5f, 1.25f, 2.5f}) table.Add<Transform>(placements, t, 0.9f, false, 2e-6);
  table.Add<Transform>(placements, 1.0f, 0.5f, true, 2e-6);
  // Empty tracks for the two rotation types: an additive Transform and a plain Quaternion.
  table.Add<Transform>({}, 1.0f, 0.5f, true);
  table.Add<Quaternion>({}, 1.0f, 0.5f, false);
  // All the cases above are checked against one oracle run.
  table.Check();
}

// ---- the types without arithmetic

TEST_F(AnimatedValues, SwitchHandleAndPhonemeTracks) {
  KeyframedValue<String> text;
  // Each key's time is the key count before it is added, so the keys sit at 0, 1, 2 and 3. Even
  // with smooth tangents the string switches halfway: 1.49 still gives "b" and 1.5 gives "c".
  for (const char* s : {"a", "b", "c", "d"}) text.AddKey(float(text.GetNumKeys()), String(s), eTangentSmooth);
  ComputedValue<String> out;
  text.ComputeValue(&out, 1.49f, kDefaultContributions.data());
  EXPECT_STREQ(out.mValue.c_str(), "b");
  text.ComputeValue(&out, 1.5f, kDefaultContributions.data());
  EXPECT_STREQ(out.mValue.c_str(), "c");

  // The infos are created with new and freed at the end of the test. The handles live in the inner
  // scope, so they have all let go before the deletes.
  auto* a = new HandleObjectInfo("a.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  auto* b = new HandleObjectInfo("b.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  auto* c = new HandleObjectInfo("c.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  {
    KeyframedValue<Handle<Dlg>> handles;
    handles.AddKey(0.0f, Handle<Dlg>(a), eTangentKnot);
    handles.AddKey(1.0f, Handle<Dlg>(b), eTangentKnot);
    ComputedValue<Handle<Dlg>> h;
    for (float t : {0.0f, 0.3f, 0.99f}) {
      handles.ComputeValue(&h, t, kDefaultContributions.data());
      EXPECT_EQ(h.mValue.GetHandleObjectInfo(), b) << t; // the later key, also at the first key's time
    }
    // A spline answers P3: the key after a smooth second key.
    handles.mSamples[1].mTangentMode = eTangentSmooth;
    handles.AddKey(2.0f, Handle<Dlg>(c), eTangentKnot);
    handles.mSamples[0].mTangentMode = eTangentFlat;
    handles.ComputeValue(&h, 0.2f, kDefaultContributions.data());
    EXPECT_EQ(h.mValue.GetHandleObjectInfo(), c);
  }
  // No handle still refers to the three infos once the scope has ended.
  EXPECT_EQ(a->mHandleCount + b->mHandleCount + c->mHandleCount, 0);
  delete a;
  delete b;
  delete c;

  KeyframedValue<PhonemeKey> phonemes;
  PhonemeKey first, second;
  first.mPhoneme = Symbol("AA");
  second.mPhoneme = Symbol("EE");
  phonemes.AddKey(0.0f, first, eTangentSmooth);
  phonemes.AddKey(1.0f, second, eTangentSmooth);
  ComputedValue<PhonemeKey> p;
  phonemes.ComputeValue(&p, 0.49f, kDefaultContributions.data());
  EXPECT_EQ(p.mValue.mPhoneme, Symbol("AA"));
  phonemes.ComputeValue(&p, 0.5f, kDefaultContributions.data());
  EXPECT_EQ(p.mValue.mPhoneme, Symbol("EE"));
  // With no keys, the value is the "Neutral" phoneme at full target contribution, while the
  // value's own contribution is 0.
  phonemes.mSamples.Clear();
  phonemes.ComputeValue(&p, 0.5f, kDefaultContributions.data());
  EXPECT_EQ(p.mValue.mPhoneme, Symbol("Neutral"));
  EXPECT_EQ(p.mValue.mTargetContribution, 1.0f);
  EXPECT_EQ(p.mContribution, 0.0f);
}

TEST_F(AnimatedValues, KeyBookkeeping) {
  KeyframedValue<float> track;
  // The keys are added out of time order and with mode 0. AddKey is expected to sort them and turn
  // mode 0 into knot, and the one-second spacing gives reciprocals of 1.
  for (float t : {2.0f, 0.0f, 1.0f}) track.AddKey(t, t * 10.0f, 0);
  ASSERT_EQ(track.GetNumKeys(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(track.mSamples[i].mTime, float(i));
    EXPECT_EQ(track.mSamples[i].mValue, float(i) * 10.0f);
    EXPECT_EQ(track.mSamples[i].mTangentMode, eTangentKnot);
    EXPECT_EQ(track.mSamples[i].mRecipTimeToNextSample, 1.0f);
  }
  EXPECT_EQ(track.GetMinTime(), 0.0f);
  EXPECT_EQ(track.GetMaxTime(), 2.0f);
  float times[3];
  int modes[3];
  float values[3];
  // With null outputs, GetKeys only returns the key count.
  EXPECT_EQ(track.GetKeys(nullptr, nullptr, nullptr), 3);
  EXPECT_EQ(track.GetKeys(times, modes, values), 3);
  EXPECT_EQ(times[2], 2.0f);
  EXPECT_EQ(modes[1], eTangentKnot);
  EXPECT_EQ(values[1], 10.0f);

  // Keys of one time keep the order they were added in, also in a track
  // long enough that an unstable sort would reorder them, and also when the
  // keys held are out of order (as a file may hold them).
  KeyframedValue<float> same;
  // 40 keys share time 1.0 with values 0 to 39. The key at 0.5 moves to the front, and the later
  // key at 1.0 goes after the 40 others, so index i holds i - 1.
  for (int i = 0; i < 40; ++i) same.AddKey(1.0f, float(i), 0);
  same.AddKey(0.5f, -1.0f, 0);
  same.AddKey(1.0f, 40.0f, 0);
  ASSERT_EQ(same.GetNumKeys(), 42);
  EXPECT_EQ(same.mSamples[0].mValue, -1.0f);
  for (int i = 1; i < 42; ++i) EXPECT_EQ(same.mSamples[i].mValue, float(i - 1)) << i;
  // The swap puts value 40 (time 1.0) first and -1 (time 0.5) last. Adding 41 then has to move -1
  // back to the front while the keys at 1.0 keep their held order: 40, 0, ... and 41 last.
  std::swap(same.mSamples[0], same.mSamples[41]);
  same.AddKey(1.0f, 41.0f, 0);
  EXPECT_EQ(same.mSamples[0].mValue, -1.0f);
  EXPECT_EQ(same.mSamples[1].mValue, 40.0f);
  EXPECT_EQ(same.mSamples[2].mValue, 0.0f);
  EXPECT_EQ(same.mSamples[42].mValue, 41.0f);

  // The enumeration track is no String: its unknown modes follow the flag.
  KeyframedValue<ScriptEnum> choices;
  // Both samples start at their defaults, and only the second is told not to interpolate before
  // RecalcSampleTimes assigns the modes.
  choices.mSamples.Append({});
  choices.mSamples.Append({});
  choices.mSamples[1].mbInterpolateToNextKey = false;
  choices.mSamples[1].mTime = 1.0f;
  choices.RecalcSampleTimes();
  EXPECT_EQ(choices.mSamples[0].mTangentMode, eTangentKnot);
  EXPECT_EQ(choices.mSamples[1].mTangentMode, eTangentStepped);
}

TEST_F(AnimatedValues, InterfaceAnswers) {
  // A bare interface has no keys, no name and kind 0, and it describes itself with its own
  // metaclass.
  KeyframedValueInterface bare;
  EXPECT_EQ(bare.GetNumKeys(), 0);
  EXPECT_TRUE(bare.GetName().IsEmpty());
  EXPECT_EQ(bare.GetValueKind(), 0);
  EXPECT_EQ(bare.GetConcreteMetaClassDescription(), GetMetaClassDescription<KeyframedValueInterface>());

  KeyframedValue<float> empty;
  // An empty keyed value answers a minimum time above its maximum time.
  EXPECT_EQ(empty.GetMinTime(), 1000000.0f);
  EXPECT_EQ(empty.GetMaxTime(), 0.0f);
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(empty.IsConstant());
  EXPECT_EQ(empty.GetSample(0), nullptr);
  EXPECT_EQ(empty.GetSampleValue(0), nullptr);
  empty.SetValueKind(8);
  empty.SetFlags(AnimationValueInterfaceBase::kFlagAdditive);
  // 8 << 24 is 0x08000000, so the kind sits in the top byte and the additive flag accounts for
  // 0x10000.
  EXPECT_EQ(empty.mFlags, 0x08010000u);
  empty.SetValueKind(-3);
  EXPECT_EQ(empty.GetValueKind(), -3);
  // Setting a negative kind reads back unchanged and leaves the additive bit set.
  EXPECT_TRUE(empty.TestFlags(0x10000));

  // Both interfaces of a keyed value reach the whole object and its
  // description.
  KeyframedValueInterface& keys = empty;
  AnimationValueInterfaceBase& value = empty;
  EXPECT_EQ(keys.GetObject(), &empty);
  EXPECT_EQ(value.GetObject(), &empty);
  EXPECT_EQ(value.GetConcreteMetaClassDescription(), keys.GetConcreteMetaClassDescription());
  EXPECT_EQ(value.GetValueDescription(), GetMetaClassDescription<float>());

  // Names: left out on 0x200, once for two values of one name.
  Set<Symbol> names;
  SingleValue<float> one, two, hidden;
  one.mName = two.mName = Symbol("jaw");
  hidden.mName = Symbol("eye");
  hidden.mFlags = AnimationValueInterfaceBase::kFlagNoCollectNames;
  for (AnimationValueInterfaceBase* v :
       {static_cast<AnimationValueInterfaceBase*>(&one), static_cast<AnimationValueInterfaceBase*>(&two),
        static_cast<AnimationValueInterfaceBase*>(&hidden)})
    v->CollectNames(names);
  // "jaw" is collected once for its two values, and "eye" is left out by its flag.
  EXPECT_EQ(names.size(), 1u);

  // Single values: constant, no keys, the caller's contribution at any time.
  one.mValue = 3.0f;
  EXPECT_TRUE(one.IsConstant());
  EXPECT_EQ(one.GetKeys(nullptr, nullptr, nullptr), 0);
  // A single value's minimum time differs from the keyed value's empty answer, 10000 against
  // 1000000.
  EXPECT_EQ(one.GetMinTime(), 10000.0f);
  EXPECT_EQ(one.GetMaxTime(), 0.0f);
  ComputedValue<float> out;
  const float c = 0.25f;
  one.ComputeValue(&out, -4.0f, &c);
  EXPECT_EQ(out.mValue, 3.0f);
  EXPECT_EQ(out.mContribution, 0.25f);
  SingleValue<Vector3> push;
  push.mValue = Vector3(1, 2, 3);
  push.mFlags = AnimationValueInterfaceBase::kFlagAdditive;
  ComputedValue<Vector3> moved;
  const float half = 0.5f;
  push.ComputeValue(&moved, 0.0f, &half);
  // The additive Vector3 is scaled by the half contribution to (0.5, 1, 1.5), and the computed
  // contribution stays 0.
  EXPECT_EQ(moved.mAdditiveValue, Vector3(0.5f, 1.0f, 1.5f));
  EXPECT_EQ(moved.mContribution, 0.0f);
  SingleValue<Transform> place;
  ComputedValue<Transform> placed;
  place.ComputeValue(&placed, 0.0f, &half);
  // A Transform gets the caller's contribution for both translation and rotation.
  EXPECT_EQ(placed.mTranslationContribution, 0.5f);
  EXPECT_EQ(placed.mRotationContribution, 0.5f);
  // The defaults of the class types, and no key data for bool, int, float.
  EXPECT_EQ(SingleValue<Color>().mValue.a, 1.0f);
  EXPECT_EQ(SingleValue<Polar>().mValue.mR, 1.0f);
  EXPECT_EQ(SingleValue<int>().mValue, 0);

  // A stray mixer bit on a value that is no mixer is dropped.
  one.mFlags = AnimationValueInterfaceBase::kFlagMixerDirty;
  one.ComputeValue(&out, 0.0f, &c);
  EXPECT_EQ(one.mFlags, 0u);
  EXPECT_EQ(kDefaultContributions[0], 1.0f);
  EXPECT_EQ(kDefaultContributions[kDefaultContributionCount - 1], 1.0f);
}

// ---- computed values by type

template <class T>
ComputedValueDerived<T>* Make(const T* initial = nullptr) {
  // The initial value, when given, is passed to the operation through info. The caller owns the
  // result and deletes it.
  CreateComputedValueInfo info{nullptr, initial};
  MetaClassDescription* type = GetMetaClassDescription<T>();
  EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateComputedValue, &info), eMetaOpDone);
  return static_cast<ComputedValueDerived<T>*>(info.mpComputedValue);
}

TEST_F(AnimatedValues, ComputedValuesBlendByType) {
  auto* f = Make<float>();
  f->mValue = 10.0f;
  f->mContribution = 0.5f;
  float target = 0.0f;
  EXPECT_EQ(f->GetBlendWeight(), 1.0f);
  f->BlendInto(&target, 0.5f);
  // 2.5 is 10 scaled by the 0.5 contribution and again by the 0.5 weight, starting from a target
  // of 0.
  EXPECT_EQ(target, 2.5f);
  delete f;

  auto* flag = Make<bool>();
  flag->mValue = true;
  flag->mContribution = 1.0f;
  bool on = false;
  // A bool switches only from weight 0.5 up: 0.49 leaves it false and 0.5 sets it.
  flag->BlendInto(&on, 0.49f);
  EXPECT_FALSE(on);
  flag->BlendInto(&on, 0.5f);
  EXPECT_TRUE(on);
  delete flag;

  auto* number = Make<int>();
  number->mContribution = 1.0f;
  // Both differences of 3 halve to 1.5, and the value moves by 1 toward its target, so the
  // fraction is dropped toward zero in either direction.
  for (auto [from, to, want] : {std::tuple{10, 13, 11}, std::tuple{10, 7, 9}}) {
    number->mValue = to;
    int n = from;
    number->BlendInto(&n, 0.5f);
    EXPECT_EQ(n, want);
  }
  delete number;

  auto* place = Make<Transform>();
  // A new Transform value starts with an all-zero rotation, while its additive value starts at the
  // identity.
  EXPECT_EQ(place->mValue.mRot, Quaternion(0, 0, 0, 0));
  EXPECT_EQ(place->mAdditiveValue.mRot, Quaternion::Identity);
  place->mTranslationContribution = 0.2f;
  place->mRotationContribution = 0.7f;
  // The blend weight follows the rotation contribution (0.7), not the translation contribution
  // (0.2).
  EXPECT_FLOAT_EQ(place->GetBlendWeight(), 0.7f);
  place->mValue = Transform(Quaternion(0, 1, 0, 0), Vector3(10, 0, 0));
  Transform t;
  place->BlendInto(&t, 1.0f);
  // The translation moves by its contribution: 10 × 0.2 = 2. The rotation slerps from the identity
  // by 0.7.
  EXPECT_FLOAT_EQ(t.mTrans.x, 2.0f);
  Quaternion want;
  Quaternion::Slerp(want, Quaternion::Identity, Quaternion(0, 1, 0, 0), 0.7f);
  EXPECT_FLOAT_EQ(t.mRot.y, want.y);
  delete place;

  auto* turn = Make<Quaternion>();
  EXPECT_EQ(turn->mValue, Quaternion(0, 0, 0, 0));
  delete turn;
  auto* colour = Make<Color>();
  EXPECT_EQ(colour->mAdditiveValue.a, 1.0f);
  delete colour;
  const Polar start(2, 3, 4);
  auto* polar = Make<Polar>(&start);
  EXPECT_EQ(polar->mValue.mR, 2.0f);
  // The initial value reaches mValue, but the additive value keeps its default radius of 1.
  EXPECT_EQ(polar->mAdditiveValue.mR, 1.0f);
  delete polar;

  // Handles ignore an initial value; phoneme keys keep the target.
  auto* info = new HandleObjectInfo("x.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  {
    const Handle<Dlg> initial(info);
    auto* h = Make<Handle<Dlg>>(&initial);
    // An initial handle is not copied into the new value.
    EXPECT_TRUE(h->mValue.IsEmpty());
    delete h;
    PhonemeKey key;
    key.mPhoneme = Symbol("MM");
    auto* p = Make<PhonemeKey>(&key);
    EXPECT_EQ(p->mValue.mPhoneme, Symbol("MM"));
    PhonemeKey kept;
    p->mContribution = 1.0f;
    p->BlendInto(&kept, 1.0f);
    // After a full blend, the target phoneme is expected to read "Neutral".
    EXPECT_EQ(kept.mPhoneme, Symbol("Neutral"));
    delete p;
  }
  delete info;

  // Types without the operation: a Vector2, a vertex sample.
  for (MetaClassDescription* type : {GetMetaClassDescription<Vector2>(), GetMetaClassDescription<Z7NormalSample>()}) {
    CreateComputedValueInfo none{nullptr, nullptr};
    // Types without the operation answer failed and leave the result null.
    EXPECT_EQ(PerformMetaOperation(nullptr, type, nullptr, eMetaOperation_CreateComputedValue, &none), eMetaOpFailed);
    EXPECT_EQ(none.mpComputedValue, nullptr);
  }
}

TEST_F(AnimatedValues, ArithmeticWrapsAndReportsMissingTypesOnce) {
  int big = 2147483647, one = 1, sum = 0;
  // The fields are the operation (0 adds), the other operand and the result. The sum wraps past
  // the int maximum to its minimum.
  ArithmeticInfo add{0, &one, &sum};
  EXPECT_EQ(PerformMetaOperation(&big, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Arithmetic, &add),
            eMetaOpDone);
  EXPECT_EQ(sum, -2147483647 - 1);
  unsigned char small = 250, ten = 10, bytes = 0;
  ArithmeticInfo addBytes{0, &ten, &bytes};
  PerformMetaOperation(&small, GetMetaClassDescription<unsigned char>(), nullptr, eMetaOperation_Arithmetic, &addBytes);
  // 250 + 10 = 260, which wraps to 4 in an unsigned char.
  EXPECT_EQ(bytes, 4);
  float a = 1.5f, b = 0.25f, result = 9.0f;
  // Operation 1 subtracts: 1.5 - 0.25 = 1.25.
  ArithmeticInfo sub{1, &b, &result};
  PerformMetaOperation(&a, GetMetaClassDescription<float>(), nullptr, eMetaOperation_Arithmetic, &sub);
  EXPECT_EQ(result, 1.25f);
  // Operation 5 is reported as done but leaves the result unchanged.
  ArithmeticInfo nothing{5, &b, &result};
  EXPECT_EQ(PerformMetaOperation(&a, GetMetaClassDescription<float>(), nullptr, eMetaOperation_Arithmetic, &nothing),
            eMetaOpDone);
  EXPECT_EQ(result, 1.25f);

  filetest::ConsoleCapture console;
  Vector3 v, w, out(7, 7, 7);
  ArithmeticInfo vectors{0, &w, &out};
  // Vector3 fails twice, but its message is expected only once, and out keeps its 7s.
  for (int i = 0; i < 2; ++i)
    EXPECT_EQ(
        PerformMetaOperation(&v, GetMetaClassDescription<Vector3>(), nullptr, eMetaOperation_Arithmetic, &vectors),
        eMetaOpFailed);
  EXPECT_EQ(out, Vector3(7, 7, 7));
  int lines = 0;
  for (const auto& line : console.Lines())
    if (line.text == "Need to implement MetaOperation_Arithmetic for \"Vector3\"\n") ++lines;
  EXPECT_EQ(lines, 1);
  bool flag = false;
  // bool also fails and prints its own message, so the message is limited to once per type, not
  // once in all.
  EXPECT_EQ(PerformMetaOperation(&flag, GetMetaClassDescription<bool>(), nullptr, eMetaOperation_Arithmetic, &vectors),
            eMetaOpFailed);
  EXPECT_TRUE(console.Has("for \"bool\""));
}

// ---- animation-or-chore locks

TEST_F(AnimatedValues, CopiesOfLockedValuesTakeAndReturnTheirOwnLocks) {
  auto* anim = new HandleObjectInfo("walk.anm", GetMetaClassDescription<Animation>(), nullptr);
  auto* chore = new HandleObjectInfo("wave.chore", GetMetaClassDescription<Chore>(), nullptr);
  auto* other = new HandleObjectInfo("run.anm", GetMetaClassDescription<Animation>(), nullptr);
  {
    AnimOrChore locked;
    locked.mhAnim.SetObject(anim);
    locked.mhChore.SetObject(chore);
    // Locking the holder takes one lock on each object it holds.
    locked.Lock();
    EXPECT_EQ(anim->mLockCount, 1);
    {
      // The copy is locked too and takes its own locks, which brings both objects to 2.
      AnimOrChore copy(locked);
      EXPECT_TRUE(copy.mbLocked);
      EXPECT_EQ(anim->mLockCount, 2);
      EXPECT_EQ(chore->mLockCount, 2);
      AnimOrChore assigned;
      assigned.mhAnim.SetObject(other);
      assigned.Lock();
      // Assigning releases the lock on the old object and takes a lock on the new one.
      assigned = locked;
      EXPECT_EQ(other->mLockCount, 0);
      EXPECT_EQ(anim->mLockCount, 3);
      const AnimOrChore& self = assigned;
      // Self-assignment neither takes nor releases a lock.
      assigned = self;
      EXPECT_EQ(anim->mLockCount, 3);
      // Assigning an unlocked default releases the lock on the animation and clears the locked
      // flag.
      assigned = AnimOrChore();
      EXPECT_EQ(anim->mLockCount, 2);
      EXPECT_FALSE(assigned.mbLocked);
      // A keyed track of them holds copies too.
      KeyframedValue<AnimOrChore> track;
      // The key stores a copy, which takes its own lock.
      track.AddKey(0.0f, locked, eTangentKnot);
      EXPECT_EQ(anim->mLockCount, 3);
    }
    // Leaving the scope destroys the copy, the assigned holder and the track, leaving only the
    // original's lock.
    EXPECT_EQ(anim->mLockCount, 1);
    EXPECT_EQ(chore->mLockCount, 1);
  }
  // The original's destructor returns the last locks.
  EXPECT_EQ(anim->mLockCount, 0);
  EXPECT_EQ(chore->mLockCount, 0);
  // No handle still refers to the infos before they are deleted.
  EXPECT_EQ(anim->mHandleCount + chore->mHandleCount + other->mHandleCount, 0);
  EXPECT_EQ(GetMetaClassDescription<AnimOrChore>()->mFlags & MetaFlag_Intrinsic, MetaFlag_Intrinsic);
  delete anim;
  delete chore;
  delete other;
}

} // namespace
