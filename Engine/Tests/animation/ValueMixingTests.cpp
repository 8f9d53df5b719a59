// Mixing of rotations and placements against a numpy reference of the
// walk; handles and script enumerations picked by level; the mixers that
// operation 7 makes for every mixable type; operation 12 on the math types.
#include "MixerTestKit.h"
#include "animation/AnimationMixer.h"
#include "animation/AnimationTypes.h"
#include "animation/values/ScriptEnum.h"
#include "app/types/AnimationRegistration.h"
#include "core/TempBuffer.h"
#include "dialog/model/DlgTypes.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "support/TestSupport.h"

#include <cmath>
#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Fixture whose Controller(priority, contribution[, mix]) gives each value added to a mixer its
// level and weight in these tests.
class ValueMixing : public animtest::MixerTest {};

// ---------------------------------------------------------------- rotations and placements

// Reports its rotation (and translation) with the weight it is given as
// contribution (a placement scales it per part), or, when additive, its
// rotation interpolated from the identity by the weight and its translation
// times the weight, below 0.99999, as the rotation reference describes.
template <class T>
class PoseValue : public AnimatedValueInterface<T> {
public:
  // The mixer passes the weight in weights[0]. mCalls counts evaluations, so RunPoses can list
  // which values the walk actually reached.
  void ComputeValue(void* out, float, const float* weights) override {
    ++mCalls;
    auto& r = *static_cast<ComputedValue<T>*>(out);
    const float w = weights[0];
    Quaternion rot = mRot;
    Vector3 trans = mTrans;
    if (this->mFlags & AnimationValueInterfaceBase::kFlagAdditive) {
      // At or above the threshold the full turn and move are used unchanged. Below it they are
      // scaled: a quarter turn about Z at weight 0.5 becomes an eighth turn, and a translation
      // (1,0,0) becomes (0.5,0,0).
      if (w < 0.99999f) {
        Quaternion::Slerp(rot, Quaternion::Identity, mRot, w);
        trans = mTrans * w;
      }
      // A placement carries two contributions, set together through SetContribution. A bare
      // rotation has a single mContribution.
      if constexpr (std::is_same_v<T, Transform>) {
        r.mAdditiveValue = Transform(rot, trans);
        r.SetContribution(0.0f);
      } else {
        r.mAdditiveValue = rot;
        r.mContribution = 0.0f;
      }
      return;
    }
    if constexpr (std::is_same_v<T, Transform>) {
      r.mValue = Transform(rot, trans);
      // The per-part scales let a case take translation and rotation from different levels. For
      // example, weight 1 with tscale 0 and rscale 1 gives translation contribution 0 and rotation
      // contribution 1.
      r.mTranslationContribution = w * mTranslationScale;
      r.mRotationContribution = w * mRotationScale;
    } else {
      r.mValue = rot;
      r.mContribution = w;
    }
  }
  Quaternion mRot;
  Vector3 mTrans;
  float mTranslationScale = 1.0f;
  float mRotationScale = 1.0f;
  int mCalls = 0;
};

// One value of a case. Its fields map one to one onto the JSON keys that PoseJson writes. mix is
// passed as Controller's third argument, and tscale and rscale only matter for placements.
struct PoseRow {
  int priority;
  float contribution;
  Quaternion rot;
  Vector3 trans = Vector3(0, 0, 0);
  bool additive = false;
  float mix = 1.0f;
  float tscale = 1.0f;
  float rscale = 1.0f;
};

// placement selects RunPoses<Transform> over RunPoses<Quaternion>, and "xform" over "quat" as the
// type sent to the reference.
struct PoseCase {
  const char* what;
  bool placement;
  std::vector<PoseRow> rows;
};

// Writes one case as a single JSON line for the reference script. Nine significant digits are
// enough for every float to read back unchanged. "caller":1 matches the caller weight of 1 that
// RunPoses passes to the mixer.
std::string PoseJson(const PoseCase& c) {
  std::ostringstream s;
  s.precision(9);
  s << "{\"type\":\"" << (c.placement ? "xform" : "quat") << "\",\"caller\":1,\"records\":[";
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const PoseRow& r = c.rows[i];
    s << (i ? "," : "") << "{\"priority\":" << r.priority << ",\"contribution\":" << r.contribution << ",\"rot\":["
      << r.rot.x << "," << r.rot.y << "," << r.rot.z << "," << r.rot.w << "],\"trans\":[" << r.trans.x << ","
      << r.trans.y << "," << r.trans.z << "],\"additive\":" << (r.additive ? "true" : "false") << ",\"mix\":" << r.mix
      << ",\"tscale\":" << r.tscale << ",\"rscale\":" << r.rscale << "}";
  }
  s << "]}";
  return s.str();
}

// The result's numbers in the reference's order, and the evaluated values.
template <class T>
std::pair<std::vector<float>, std::string> RunPoses(ValueMixing& fixture, const PoseCase& c) {
  // The values are declared before the mixer, so they are destroyed after it. The mixer keeps raw
  // pointers to them through AddValue.
  std::vector<std::unique_ptr<PoseValue<T>>> values;
  AnimationMixer<T> mixer;
  for (const PoseRow& r : c.rows) {
    values.push_back(std::make_unique<PoseValue<T>>());
    PoseValue<T>& v = *values.back();
    v.mRot = r.rot;
    v.mTrans = r.trans;
    v.mTranslationScale = r.tscale;
    v.mRotationScale = r.rscale;
    if (r.additive) v.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    mixer.AddValue(fixture.Controller(r.priority, r.contribution, r.mix), &v, nullptr, 1);
  }
  ComputedValue<T> out;
  // Caller weight 1, the same value written as "caller" in the JSON.
  const float caller = 1.0f;
  mixer.ComputeValue(&out, 0.0f, &caller);
  std::vector<float> n;
  // Flattens the result into the layout the reference prints. A rotation gives 4+1+4+1 = 10
  // numbers; a placement gives 4+3+2+4+3+1 = 18.
  auto rot = [&](const Quaternion& q) { n.insert(n.end(), {q.x, q.y, q.z, q.w}); };
  auto vec = [&](const Vector3& v) { n.insert(n.end(), {v.x, v.y, v.z}); };
  if constexpr (std::is_same_v<T, Transform>) {
    rot(out.mValue.mRot);
    vec(out.mValue.mTrans);
    n.insert(n.end(), {out.mTranslationContribution, out.mRotationContribution});
    rot(out.mAdditiveValue.mRot);
    vec(out.mAdditiveValue.mTrans);
  } else {
    rot(out.mValue);
    n.push_back(out.mContribution);
    rot(out.mAdditiveValue);
  }
  n.push_back(out.mAdditivePassThrough);
  std::string evaluated;
  // Follows the mixer's active list in its own order, not the order the values were added. It
  // records the case index of each value called at least once, comma-separated, with "-" when none
  // was called.
  for (AnimationMixerValueInfo* r = mixer.mActiveValues.GetHead(); r; r = r->NextInMixer()) {
    if (static_cast<PoseValue<T>*>(r->mpValue)->mCalls == 0) continue;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i].get() == r->mpValue) evaluated += (evaluated.empty() ? "" : ",") + std::to_string(i);
  }
  return {n, evaluated.empty() ? "-" : evaluated};
}

// Rotations compare up to sign: q and -q are one rotation.
void ExpectSameRotation(const float* got, const std::vector<double>& want, size_t at) {
  // same is the largest component difference against want, and opposite the largest against -want.
  // If got equals -want exactly, opposite is 0 and the check passes.
  double same = 0, opposite = 0;
  for (size_t k = 0; k < 4; ++k) {
    same = std::max(same, std::fabs(got[k] - want[at + k]));
    opposite = std::max(opposite, std::fabs(got[k] + want[at + k]));
  }
  EXPECT_LT(std::min(same, opposite), 2e-6) << "rotation at " << at;
}

// Builds the unit quaternion for a turn of degrees about the axis (ax, ay, az), using the half
// angle h = degrees·π/360. For 90 degrees, h = π/4, so w = cos h ≈ 0.7071. The axis is normalised
// first.
Quaternion Turn(float ax, float ay, float az, float degrees) {
  const float h = degrees * 3.14159265f / 360.0f;
  const float len = std::sqrt(ax * ax + ay * ay + az * az);
  return Quaternion(ax / len * std::sin(h), ay / len * std::sin(h), az / len * std::sin(h), std::cos(h));
}

TEST_F(ValueMixing, RotationsAndPlacementsMatchTheReference) {
  const Quaternion q = Turn(1, 2, 3, 70);
  const Quaternion minusQ(-q.x, -q.y, -q.z, -q.w);
  const Quaternion a = Turn(0, 0, 1, 20), b = Turn(0, 1, 0, 110), c = Turn(1, 0, 1, -45);
  const Quaternion quarterY = Turn(0, 1, 0, 90), quarterZ = Turn(0, 0, 1, 90);
  // q scaled to length 2, so a single value must come out normalised.
  const Quaternion longer(q.x * 2, q.y * 2, q.z * 2, q.w * 2);
  // Rows read {priority, contribution, rotation, translation, additive, mix, tscale, rscale}.
  // Omitted fields keep their PoseRow defaults.
  const std::vector<PoseCase> cases = {
      {"q and -q sum to q", false, {{3, 1.0f, q}, {3, 1.0f, minusQ}}},
      {"one value of 0.5 is normalised", false, {{3, 0.5f, longer}}},
      {"0.5 over 1.0: the halfway slerp", false, {{10, 0.5f, b}, {5, 1.0f, a}}},
      {"three levels, uneven", false, {{9, 0.3f, a}, {9, 0.6f, c}, {6, 0.8f, b}, {1, 0.4f, q}}},
      {"a full level stops the walk", false, {{9, 1.0f, a}, {5, 1.0f, b}}},
      {"additive at pass-through 0.5: half the turn",
       false,
       {{10, 0.5f, a, {}, false, 0.0f}, {5, 1.0f, quarterZ, {}, true}}},
      {"additive rotations compose, highest outermost",
       false,
       {{10, 1.0f, quarterY, {}, true}, {5, 0.7f, c, {}, true}, {1, 1.0f, a}}},
      {"translation from below, rotation from above",
       true,
       {{10, 1.0f, b, Vector3(9, 9, 9), false, 1.0f, 0.0f, 1.0f}, {5, 1.0f, a, Vector3(1, 2, 3)}}},
      {"a single placement: rotation normalised", true, {{4, 0.6f, longer, Vector3(-1, 0.5f, 4)}}},
      {"running maxima 1 and 0.5 keep walking",
       true,
       {{10, 1.0f, b, Vector3(5, 0, 0), false, 1.0f, 1.0f, 0.5f}, {5, 1.0f, a, Vector3(0, 5, 0)}}},
      {"both maxima saturated stop the walk", true, {{10, 1.0f, b, Vector3(5, 0, 0)}, {5, 1.0f, a, Vector3(0, 5, 0)}}},
      {"additive turn, then an additive move",
       true,
       {{10, 1.0f, quarterY, Vector3(0, 0, 0), true}, {5, 1.0f, Quaternion::Identity, Vector3(1, 0, 0), true}}},
      {"a placement contributing nothing still forms the level",
       true,
       {{4, 1.0f, a, Vector3(3, 3, 3), false, 1.0f, 0.0f, 0.0f}}},
      {"placements in three levels with an additive one",
       true,
       {{9, 0.4f, c, Vector3(1, 0, 0), false, 0.5f, 1.0f, 0.25f},
        {9, 0.9f, q, Vector3(0, -2, 1), false, 1.0f, 0.3f, 1.0f},
        {6, 0.8f, b, Vector3(2, 2, 2), true},
        {6, 0.7f, a, Vector3(-1, 4, 0.5f)},
        {2, 1.0f, Quaternion::Identity, Vector3(0, 0, 7)}}},
  };
  // All cases go to one run of the reference, one JSON line each. It answers with one line per
  // case, in the same order.
  std::string input;
  for (const PoseCase& pc : cases) input += PoseJson(pc) + "\n";
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/rotation_mixing.py"}, {}, input);
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream lines(oracle.out);
  for (const PoseCase& pc : cases) {
    SCOPED_TRACE(pc.what);
    std::string line;
    ASSERT_TRUE(std::getline(lines, line));
    std::istringstream fields(line);
    std::vector<double> want;
    std::string field;
    while (fields >> field) want.push_back(std::strtod(field.c_str(), nullptr));
    const std::string wantEvaluated = field;
    want.pop_back();
    const auto [got, evaluated] = pc.placement ? RunPoses<Transform>(*this, pc) : RunPoses<Quaternion>(*this, pc);
    // The reference and the mixer must agree on the layout length: 10 numbers for a rotation, 18
    // for a placement.
    ASSERT_EQ(got.size(), want.size());
    // Layout: rotation, [translation], contribution(s), additive rotation,
    // [additive translation], pass-through.
    const size_t additiveAt = pc.placement ? 9 : 5;
    // The main and additive rotations are compared up to sign. The loop below skips their four
    // components each and checks every other number within 2e-5.
    ExpectSameRotation(got.data(), want, 0);
    ExpectSameRotation(got.data() + additiveAt, want, additiveAt);
    for (size_t k = 0; k < got.size(); ++k) {
      if (k < 4 || (k >= additiveAt && k < additiveAt + 4)) continue;
      EXPECT_NEAR(got[k], want[k], 2e-5) << "field " << k;
    }
    // The set of values the walk evaluated, in active-list order, must match the reference
    // exactly.
    EXPECT_EQ(evaluated, wantEvaluated);
  }
}

// ---------------------------------------------------------------- handles and enumerations

// Reports its value with the weight as contribution, or, when additive, as
// its additive part with contribution 0.
template <class T>
class PickValue : public AnimatedValueInterface<T> {
public:
  explicit PickValue(const T& value) : mValue(value) {}
  // Same counting as PoseValue, but the value is copied whole instead of blended. An additive
  // value never sets mValue.
  void ComputeValue(void* out, float, const float* weights) override {
    ++mCalls;
    auto& r = *static_cast<ComputedValue<T>*>(out);
    if (this->mFlags & AnimationValueInterfaceBase::kFlagAdditive) {
      r.mAdditiveValue = mValue;
      r.mContribution = 0.0f;
    } else {
      r.mValue = mValue;
      r.mContribution = weights[0];
    }
  }
  T mValue;
  int mCalls = 0;
};

// One value in a pick case. Its value field is an index into the choices vector passed to PickMix.
struct Pick {
  int priority;
  float contribution;
  int value; // index into the case's values
  bool additive = false;
};

// Presets out.mValue to before, so when no value counts the caller's value survives. When calls is
// given, it is filled with each pick's evaluation count in pick order. The values, and any handle
// copies they hold, are destroyed on return.
template <class T>
ComputedValue<T> PickMix(ValueMixing& fixture, const std::vector<T>& choices, const std::vector<Pick>& picks,
                         const T& before, std::vector<int>* calls = nullptr) {
  std::vector<std::unique_ptr<PickValue<T>>> values;
  AnimationMixer<T> mixer;
  for (const Pick& p : picks) {
    values.push_back(std::make_unique<PickValue<T>>(choices[p.value]));
    if (p.additive) values.back()->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    mixer.AddValue(fixture.Controller(p.priority, p.contribution), values.back().get(), nullptr, 1);
  }
  ComputedValue<T> out;
  out.mValue = before;
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  if (calls)
    for (const auto& v : values) calls->push_back(v->mCalls);
  return out;
}

TEST_F(ValueMixing, HandlesAndEnumerationsPickByLevel) {
  // The records are heap objects created here, so the test can watch their handle counts. They are
  // deleted only after every handle has left the inner scope.
  HandleObjectInfo* records[3];
  const char* names[3] = {"a.dlog", "b.dlog", "before.dlog"};
  for (int i = 0; i < 3; ++i) records[i] = new HandleObjectInfo(names[i], GetMetaClassDescription<Dlg>(), nullptr);
  {
    const std::vector<Handle<Dlg>> handles = {Handle<Dlg>(records[0]), Handle<Dlg>(records[1])};
    const Handle<Dlg> before(records[2]);
    ScriptEnum enumA, enumB, enumBefore;
    enumA.mCurValue = "A";
    enumB.mCurValue = "B";
    enumBefore.mCurValue = "before";
    const std::vector<ScriptEnum> enums = {enumA, enumB};

    // handle and enumValue index into records and into expected; 2 means the caller's own value
    // remained. contribution is the mixed total, and calls gives the expected evaluations per
    // pick.
    struct Case {
      const char* what;
      std::vector<Pick> picks;
      int handle;    // expected pick, 2 for the caller's
      int enumValue; // the same for the enumeration
      float contribution;
      std::vector<int> calls;
    };
    // The first two cases differ only in A's weight. At 0.2 the handle still picks A while the
    // enumeration takes B; at 0.5 both pick A. At 0.00001 the caller's value stays with
    // contribution 0. After a saturated level the second value is never evaluated. An additive
    // value leaves the pick to the non-additive one at 0.4.
    const std::vector<Case> cases = {
        {"A at 0.2 over B at 1.0", {{10, 0.2f, 0}, {5, 1.0f, 1}}, 0, 1, 1.0f, {1, 1}},
        {"A at 0.5 over B at 1.0", {{10, 0.5f, 0}, {5, 1.0f, 1}}, 0, 0, 1.0f, {1, 1}},
        {"equal priorities: the later in the list", {{5, 0.3f, 0}, {5, 0.6f, 1}}, 0, 0, 0.6f, {1, 1}},
        {"exactly 0.00001 does not count", {{5, 0.00001f, 0}}, 2, 2, 0.0f, {1}},
        {"a saturated level stops the walk", {{10, 1.0f, 0}, {5, 1.0f, 1}}, 0, 0, 1.0f, {1, 0}},
        {"an additive value is never picked", {{10, 1.0f, 0, true}, {5, 0.4f, 1}}, 1, 1, 0.4f, {1, 1}},
    };
    for (const Case& c : cases) {
      SCOPED_TRACE(c.what);
      std::vector<int> calls;
      {
        const ComputedValue<Handle<Dlg>> out = PickMix<Handle<Dlg>>(*this, handles, c.picks, before, &calls);
        EXPECT_EQ(out.mValue.GetHandleObjectInfo(), records[c.handle]);
        EXPECT_EQ(out.mContribution, c.contribution);
        // A handle result never gains an additive part, not even when an additive value was
        // evaluated.
        EXPECT_TRUE(out.mAdditiveValue.IsEmpty());
        EXPECT_EQ(calls, c.calls);
        // The walk holds nothing: the handles above, the values' copies
        // (gone with PickMix) and the result.
        EXPECT_EQ(records[0]->mHandleCount, 1 + (c.handle == 0 ? 1 : 0));
        EXPECT_EQ(records[1]->mHandleCount, 1 + (c.handle == 1 ? 1 : 0));
        EXPECT_EQ(records[2]->mHandleCount, 1 + (c.handle == 2 ? 1 : 0));
      }
      // The same picks are applied to enumerations. Only the chosen value and the contribution are
      // checked here, not the call counts.
      const ComputedValue<ScriptEnum> out = PickMix<ScriptEnum>(*this, enums, c.picks, enumBefore);
      const char* expected[3] = {"A", "B", "before"};
      EXPECT_EQ(out.mValue.mCurValue, expected[c.enumValue]);
      EXPECT_EQ(out.mContribution, c.contribution);
      EXPECT_EQ(out.mAdditiveValue.mCurValue, "");
    }
  }
  // With every handle out of scope, each count must be back to 0 before its record is freed.
  for (HandleObjectInfo* r : records) {
    EXPECT_EQ(r->mHandleCount, 0);
    delete r;
  }
}

TEST_F(ValueMixing, HandleRecordsOnTheHeapAreReleasedToo) {
  auto* record = new HandleObjectInfo("a.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  {
    const std::vector<Handle<Dlg>> handles = {Handle<Dlg>(record)};
    std::vector<Pick> picks;
    // Six levels, priorities 0 to 5, each of weight 0.25, all picking the one handle.
    for (int i = 0; i < 6; ++i) picks.push_back({i, 0.25f, 0});
    // Too little of the scratch buffer is left for the walk's records.
    const int32_t mark = ThreadTempBuffer::GetSmallMark();
    // Fills the small scratch buffer up to 64 bytes from its end, so the walk cannot fit its
    // records there.
    ASSERT_NE(ThreadTempBuffer::AllocateSmall(ThreadTempBuffer::kSmallBytes - mark - 64), nullptr);
    const int32_t full = ThreadTempBuffer::GetSmallMark();
    const ComputedValue<Handle<Dlg>> out = PickMix<Handle<Dlg>>(*this, handles, picks, Handle<Dlg>());
    // The walk leaves the small mark where it found it, so nothing of the buffer is still held
    // afterwards.
    EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), full);
    // Releases the filler allocation.
    ThreadTempBuffer::SetSmallMark(mark);
    EXPECT_EQ(out.mValue.GetHandleObjectInfo(), record);
    // Two holders remain: the handles vector and the result.
    EXPECT_EQ(record->mHandleCount, 2);
  }
  EXPECT_EQ(record->mHandleCount, 0);
  delete record;
}

TEST_F(ValueMixing, ComputedEnumerationsSwitchAtOneHalf) {
  // Defining an enumeration gives ScriptEnum its operations.
  ScriptEnum::RegisterMetaOperations(GetMetaClassDescription<ScriptEnum>());
  CreateComputedValueInfo info{nullptr, nullptr};
  ScriptEnum initial;
  initial.mCurValue = "ignored";
  // The initial value is given, but the computed value starts out empty, so its text is not
  // copied.
  info.mpInitialValue = &initial;
  ASSERT_EQ(PerformMetaOperation(nullptr, GetMetaClassDescription<ScriptEnum>(), nullptr,
                                 eMetaOperation_CreateComputedValue, &info),
            eMetaOpDone);
  std::unique_ptr<ComputedValueBase> holder(info.mpComputedValue);
  ASSERT_NE(holder, nullptr);
  auto& held = *static_cast<ComputedValue<ScriptEnum>*>(holder->GetComputedValue());
  EXPECT_EQ(held.mValue.mCurValue, "");
  EXPECT_EQ(held.mContribution, 0.0f);
  EXPECT_EQ(held.mAdditivePassThrough, 1.0f);
  // Blend weight 0 while the contribution is 0.
  EXPECT_EQ(holder->GetBlendWeight(), 0.0f);
  held.mValue.mCurValue = "new";
  held.mContribution = 0.8f;
  // A contribution of 0.8 reports a blend weight of 1, not 0.8.
  EXPECT_EQ(holder->GetBlendWeight(), 1.0f);
  ScriptEnum target;
  target.mCurValue = "old";
  // A factor of 0.5 leaves the target unchanged; 0.7 replaces it, so the switch lies above one
  // half.
  holder->BlendInto(&target, 0.5f);
  EXPECT_EQ(target.mCurValue, "old");
  holder->BlendInto(&target, 0.7f);
  EXPECT_EQ(target.mCurValue, "new");
}

// ---------------------------------------------------------------- operation 7

int Operation7Nodes(MetaClassDescription* d) {
  int n = 0;
  for (MetaOperationDescription* op = d->mpOperations; op; op = op->mpNext)
    n += op->mId == eMetaOperation_CreateAnimMixer;
  return n;
}

// The mixer operation 7 makes for description d, in a block of the mixer
// pool: its value type is d, its class is named after d and described by
// its base alone; a non-zero request makes none.
void ExpectMixerFor(MetaClassDescription* d) {
  SCOPED_TRACE(d->mpRawTypeName);
  EXPECT_EQ(Operation7Nodes(d), 1);
  Pool& pool = AnimationMixerBase::GetPool();
  // The mixer pool's usage is recorded here, so the creation can be seen to take exactly one block
  // and the delete to return it.
  const uint64_t used = pool.GetUsedBytes();
  CreateAnimMixerInfo info;
  ASSERT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOperation_CreateAnimMixer, &info), eMetaOpDone);
  ASSERT_NE(info.mpMixer, nullptr);
  EXPECT_EQ(pool.GetUsedBytes(), used + uint64_t(pool.GetBlockSize()));
  EXPECT_EQ(info.mpMixer->GetValueDescription(), d);
  const std::string raw = d->mpRawTypeName;
  // For raw "Handle<Dlg>" the expected name is "class AnimationMixer<Handle<Dlg> >": a space is
  // added when the raw name ends in '>'.
  const std::string expected = "class AnimationMixer<" + raw + (raw.back() == '>' ? " >" : ">");
  MetaClassDescription* mixer = info.mpMixer->GetConcreteMetaClassDescription();
  EXPECT_EQ(std::string(mixer->mpRawTypeName), expected);
  ASSERT_NE(mixer->mpMembers, nullptr);
  EXPECT_STREQ(mixer->mpMembers->mpName, "Baseclass_AnimationValueInterfaceBase");
  EXPECT_EQ(mixer->mpMembers->mpNext, nullptr);
  delete info.mpMixer;
  EXPECT_EQ(pool.GetUsedBytes(), used);
  // The request is non-zero and mpMixer starts non-null, so a null afterwards shows the operation
  // cleared it rather than leaving it untouched.
  CreateAnimMixerInfo refused{1, reinterpret_cast<AnimationMixerBase*>(&info)};
  EXPECT_EQ(PerformMetaOperation(nullptr, d, nullptr, eMetaOperation_CreateAnimMixer, &refused), eMetaOpDone);
  EXPECT_EQ(refused.mpMixer, nullptr);
}

// Runs ExpectMixerFor once per listed type, in order.
template <class... T>
void ExpectMixersFor() {
  (ExpectMixerFor(GetMetaClassDescription<T>()), ...);
}

TEST_F(ValueMixing, Operation7MakesTheMixerOfEveryMixableType) {
  // Registering again adds no node.
  RegisterAnimationMixerOperations();
  RegisterHandleMixers();
  // Each of these value types must have exactly one operation 7 node and a working mixer.
  ExpectMixersFor<Vector3, Quaternion, Transform, float, int, bool, String, Color, AnimOrChore, PhonemeKey, Polar>();
  for (const char* name : {"ActorAgentMapper",
                           "Animation",
                           "AnimOrChore",
                           "AudioData",
                           "BlendMode",
                           "SoundData",
                           "Chore",
                           "D3DMesh",
                           "DialogResource",
                           "Dlg",
                           "Font",
                           "InputMapper",
                           "LanguageDatabase",
                           "LanguageResource",
                           "PhonemeTable",
                           "PropertySet",
                           "Rule",
                           "Rules",
                           "SaveGame",
                           "Scene",
                           "Skeleton",
                           "StyleGuide",
                           "StyleGuideRef",
                           "Z7EffectBinary",
                           "Z7Texture",
                           "VoiceData",
                           "WalkBoxes"}) {
    // Each handle type is found by its symbol name "Handle<Name>", so it must already be
    // registered.
    MetaClassDescription* handle =
        MetaClassDescription::FindBySymbol(Symbol(("Handle<" + std::string(name) + ">").c_str()));
    ASSERT_NE(handle, nullptr) << name;
    ExpectMixerFor(handle);
  }
  ScriptEnum::RegisterMetaOperations(GetMetaClassDescription<ScriptEnum>());
  // The second registration checks that ExpectMixerFor still finds a single operation 7 node.
  ScriptEnum::RegisterMetaOperations(GetMetaClassDescription<ScriptEnum>());
  ExpectMixerFor(GetMetaClassDescription<ScriptEnum>());
  // Skeleton poses make their own mixer.
  ExpectMixerFor(GetMetaClassDescription<SkeletonPose>());
  // Registration also marks ScriptEnum as a text value.
  EXPECT_TRUE(GetMetaClassDescription<ScriptEnum>()->mFlags & MetaFlag_TextValue);
}

// ---------------------------------------------------------------- operation 12

template <class T>
T Interpolated(T from, const T& to, float factor) {
  // from is taken by value and changed in place by operation 12. The record carries the factor and
  // a pointer to the target.
  InterpolateRecord record{factor, &to};
  EXPECT_EQ(PerformMetaOperation(&from, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Interpolate, &record),
            eMetaOpDone);
  return from;
}

TEST_F(ValueMixing, Operation12InterpolatesTheMathTypes) {
  // Each component moves by a quarter of the gap: 1+0.25·2 = 1.5, −2+0.25·4 = −1, 4+0.25·(−4) = 3.
  const Vector3 v = Interpolated(Vector3(1, -2, 4), Vector3(3, 2, 0), 0.25f);
  EXPECT_EQ(v.x, 1.5f);
  EXPECT_EQ(v.y, -1.0f);
  EXPECT_EQ(v.z, 3.0f);
  // Integers move by the truncated product.
  EXPECT_EQ(Interpolated(10, 13, 0.5f), 11);
  // The gap is −3, and −1.5 truncates to −1, giving 9. Going up, 1.5 truncates to 1, giving 11.
  EXPECT_EQ(Interpolated(10, 7, 0.5f), 9);
  // Unsigned values move downward the same way: the gap −6 gives −3, so 7; the gap −3 gives −1.5,
  // truncated to −1, so 9.
  EXPECT_EQ(Interpolated(ULong32(10), ULong32(4), 0.5f), ULong32(7));
  EXPECT_EQ(Interpolated(ULong32(10), ULong32(7), 0.5f), ULong32(9));

  // Rotations against the reference slerp (shorter arc: the target is
  // given with its sign flipped).
  const Quaternion a = Turn(1, 2, 3, 70), b = Turn(0, 1, 0, -130);
  const Quaternion minusB(-b.x, -b.y, -b.z, -b.w);
  std::ostringstream request;
  request.precision(9);
  // One request line per factor: "slerp", the eight components of the two rotations, then the
  // factor. The reference answers with four numbers per factor, in the same order.
  for (float f : {0.3f, 0.5f, 0.9f})
    request << "slerp " << a.x << " " << a.y << " " << a.z << " " << a.w << " " << minusB.x << " " << minusB.y << " "
            << minusB.z << " " << minusB.w << " " << f << "\n";
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/linalg.py"}, {}, request.str());
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream lines(oracle.out);
  for (float f : {0.3f, 0.5f, 0.9f}) {
    std::vector<double> want(4);
    for (double& x : want) lines >> x;
    const Quaternion q = Interpolated(a, minusB, f);
    const float got[4] = {q.x, q.y, q.z, q.w};
    ExpectSameRotation(got, want, 0);
    // A placement: the rotation the same way, the translation per component.
    const Transform t = Interpolated(Transform(a, Vector3(0, 4, -4)), Transform(minusB, Vector3(10, 0, 4)), f);
    const float gotT[4] = {t.mRot.x, t.mRot.y, t.mRot.z, t.mRot.w};
    ExpectSameRotation(gotT, want, 0);
    EXPECT_FLOAT_EQ(t.mTrans.x, 10.0f * f);
    EXPECT_FLOAT_EQ(t.mTrans.y, 4.0f - 4.0f * f);
    EXPECT_FLOAT_EQ(t.mTrans.z, -4.0f + 8.0f * f);
  }
}

} // namespace
