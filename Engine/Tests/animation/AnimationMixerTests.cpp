// Mixers: the lists and their lazy sort as controllers change, ownership of
// values and records, nesting, and the blend of every value type against a
// numpy single-precision reference of the walk; the blend's scratch memory
// when the small buffer is nearly full.
#include "MixerTestKit.h"
#include "animation/AnimationMixer.h"
#include "core/TempBuffer.h"
#include "support/TestSupport.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A value that reports what it is told and counts its evaluations: its
// value with the contribution it is given (not a number on request), or,
// when additive, that value times the contribution as its additive part.
template <class T>
class TestValue : public AnimatedValueInterface<T> {
public:
  explicit TestValue(T value = T()) : mValue(value) {}
  // Only weights[0] is read, as the contribution c, and the time argument is ignored. When the
  // additive flag is set, the additive part is written only for float, as value times c, and the
  // contribution is reported as 0. Otherwise the contribution is reported as NaN when mbNotANumber
  // is set, so the walk can be checked for skipping it. The pass-through is reported in both
  // branches.
  void ComputeValue(void* out, float, const float* weights) override {
    ++mCalls;
    auto& r = *static_cast<ComputedValue<T>*>(out);
    const float c = weights[0];
    if (this->mFlags & AnimationValueInterfaceBase::kFlagAdditive) {
      if constexpr (std::is_same_v<T, float>) r.mAdditiveValue = mValue * c;
      r.mContribution = 0.0f;
    } else {
      r.mValue = mValue;
      r.mContribution = mbNotANumber ? std::numeric_limits<float>::quiet_NaN() : c;
    }
    r.mAdditivePassThrough = mPassThrough;
  }
  T mValue;
  bool mbNotANumber = false;
  float mPassThrough = 1.0f;
  // mCalls counts evaluations, so a test can tell which values a blend actually reached and which
  // it stopped before.
  int mCalls = 0;
};

class AnimationMixers : public animtest::MixerTest {};

// The dirty bit is what SortValues clears. A test reads it to see whether a controller change
// forces a re-sort before the next blend.
bool Dirty(const AnimationValueInterfaceBase& v) { return v.mFlags & AnimationValueInterfaceBase::kFlagMixerDirty; }

template <class T>
std::vector<T> Values(const LinkedList<AnimationMixerValueInfo, 0>& list) {
  std::vector<T> out;
  for (AnimationMixerValueInfo* r = list.GetHead(); r; r = r->NextInMixer())
    out.push_back(static_cast<TestValue<T>*>(r->mpValue)->mValue);
  return out;
}

// ---------------------------------------------------------------- lists and sorting

TEST_F(AnimationMixers, ListsFollowTheControllers) {
  TestValue<int> below(1), at(2);
  AnimationMixer<int> mixer;
  // The sort puts 0.00001 on the active side and 0.000009 on the inactive side. The walk's
  // reference case "exactly 0.00001 is not counted" shows that the blend itself still gives such a
  // record no level.
  PlaybackController* cBelow = Controller(0, 0.000009f);
  PlaybackController* cAt = Controller(0, 0.00001f);
  mixer.AddValue(cBelow, &below, nullptr, 1);
  mixer.AddValue(cAt, &at, nullptr, 1);
  // Adding a record marks the mixer. The new record waits in the inactive list until a sort places
  // it.
  EXPECT_TRUE(Dirty(mixer));
  mixer.SortValues();
  EXPECT_FALSE(Dirty(mixer));
  EXPECT_EQ(Values<int>(mixer.mActiveValues), std::vector<int>{2});
  EXPECT_EQ(Values<int>(mixer.mInactiveValues), std::vector<int>{1});

  // Changes on one side of the threshold cost nothing; crossing it marks.
  cAt->SetContribution(0.5f);
  mixer.SortValues();
  // Going from 0.5 to 0.7 stays above the threshold, so no sort is requested.
  cAt->SetContribution(0.7f);
  EXPECT_FALSE(Dirty(mixer));
  cAt->SetContribution(0.0f);
  EXPECT_TRUE(Dirty(mixer));
  ComputedValue<int> out;
  // The mixer is dirty here, so the blend sorts before walking. With no active record left, it
  // evaluates nothing, reports a contribution of 0 and sets kFlagInactive.
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  EXPECT_EQ(at.mCalls, 0);
  EXPECT_EQ(out.mContribution, 0.0f);
  EXPECT_TRUE(mixer.mFlags & AnimationMixerBase::kFlagInactive);

  // The additive mix marks across 1.0 and lowers the bound at the sort.
  cAt->SetContribution(1.0f);
  // With the additive mix still at its default, a sort finds no additive controller, so the bound
  // stays at kNoAdditivePriority.
  cAt->SetPriority(7);
  mixer.SortValues();
  EXPECT_EQ(mixer.mAdditivePriorityBound, AnimationMixerBase::kNoAdditivePriority);
  // Dropping the mix below 1.0 crosses that line and marks the mixer. After the sort, the bound
  // becomes the controller's priority, 7, and the mixer takes kFlagAdditive.
  cAt->SetAdditiveMix(0.5f);
  EXPECT_TRUE(Dirty(mixer));
  mixer.SortValues();
  EXPECT_EQ(mixer.mAdditivePriorityBound, 7);
  EXPECT_TRUE(mixer.mFlags & AnimationValueInterfaceBase::kFlagAdditive);
  // Going from 0.5 to 0.3 stays below 1.0, so nothing is marked.
  cAt->SetAdditiveMix(0.3f);
  EXPECT_FALSE(Dirty(mixer));
  // Any priority change marks.
  cAt->SetPriority(8);
  EXPECT_TRUE(Dirty(mixer));

  // Removing the only active controller marks; the sort leaves the mixer
  // inactive with no bound.
  mixer.SortValues();
  // RemoveController returns true when it found and removed a record for that controller.
  EXPECT_TRUE(mixer.RemoveController(cAt));
  EXPECT_TRUE(Dirty(mixer));
  mixer.SortValues();
  EXPECT_TRUE(mixer.mFlags & AnimationMixerBase::kFlagInactive);
  EXPECT_EQ(mixer.mAdditivePriorityBound, AnimationMixerBase::kNoAdditivePriority);
  // Removing an inactive record changes nothing the blend reads.
  EXPECT_TRUE(mixer.RemoveController(cBelow));
  EXPECT_FALSE(Dirty(mixer));
  // The second call finds no record and returns false. After both removals, neither controller
  // keeps the mixer among its listeners.
  EXPECT_FALSE(mixer.RemoveController(cBelow));
  EXPECT_EQ(cAt->mListeners.GetCount(), 0);
}

TEST_F(AnimationMixers, EqualPrioritiesKeepTheirOrder) {
  TestValue<int> v1(1), v2(2), v3(3), v4(4), high(9);
  AnimationMixer<int> mixer;
  // All three controllers have priority 5. Each AddValue puts its record at the head of the
  // inactive list, so the list reads 3, 2, 1. The sort keeps that order among equal priorities.
  for (TestValue<int>* v : {&v1, &v2, &v3}) mixer.AddValue(Controller(5, 1.0f), v, nullptr, 1);
  EXPECT_EQ(Values<int>(mixer.mInactiveValues), (std::vector<int>{3, 2, 1}));
  mixer.SortValues();
  EXPECT_EQ(Values<int>(mixer.mActiveValues), (std::vector<int>{3, 2, 1}));
  mixer.AddValue(Controller(5, 1.0f), &v4, nullptr, 1);
  mixer.AddValue(Controller(6, 1.0f), &high, nullptr, 1);
  mixer.SortValues();
  // The priority-6 record goes first. The later priority-5 record lands after the equal records
  // that were already active, not before them.
  EXPECT_EQ(Values<int>(mixer.mActiveValues), (std::vector<int>{9, 3, 2, 1, 4}));
}

TEST_F(AnimationMixers, NestedMixersMarkAndReportUpward) {
  TestValue<float> silent(5.0f);
  auto* top = new AnimationMixer<float>;
  auto* middle = new AnimationMixer<float>;
  auto* inner = new AnimationMixer<float>;
  // These two mixers are flagged as owned, so deleting top alone frees middle and inner through
  // their records.
  middle->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  inner->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  // One controller drives a record at each of the three levels, so it has three listener entries
  // until top is deleted.
  PlaybackController* c = Controller(1, 1.0f);
  top->AddValue(c, middle, nullptr, 1);
  middle->AddValue(c, inner, nullptr, 1);
  // silent sits under a zero contribution, so inner has only an inactive record. That keeps inner,
  // and through it middle, inactive even though c contributes 1.0.
  inner->AddValue(Controller(1, 0.0f), &silent, nullptr, 1);
  EXPECT_EQ(inner->mpParentMixer, middle);
  EXPECT_EQ(middle->mpParentMixer, top);
  top->SortValues();
  // An inner mixer with only inactive values stays inactive above,
  // whatever its controller's contribution.
  EXPECT_TRUE(inner->mFlags & AnimationMixerBase::kFlagInactive);
  EXPECT_TRUE(middle->mFlags & AnimationMixerBase::kFlagInactive);
  EXPECT_EQ(top->mActiveValues.GetCount(), 0);
  // Sorting top also sorts the nested mixers and clears their dirty bits.
  EXPECT_FALSE(Dirty(*top) || Dirty(*middle) || Dirty(*inner));
  // Adding two levels down marks all three.
  auto* value = new TestValue<float>(2.0f);
  value->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  // AddValue marks inner and then follows mpParentMixer upward, marking middle and top too.
  inner->AddValue(c, value, nullptr, 1);
  EXPECT_TRUE(Dirty(*top) && Dirty(*middle) && Dirty(*inner));
  ComputedValue<float> out;
  top->ComputeValue(&out, 0.0f, kDefaultContributions.data());
  EXPECT_EQ(out.mValue, 2.0f);
  EXPECT_EQ(out.mContribution, 1.0f);
  // Owned values go with their records, the nested mixers with them.
  delete top;
  EXPECT_EQ(c->mListeners.GetCount(), 0);
}

TEST_F(AnimationMixers, OwnedValuesGoWithTheirRecordAndNamesAreTheMixers) {
  TestValue<float> kept(2.0f);
  AnimationMixer<float> mixer;
  mixer.mName = Symbol("target");
  auto* owned = new TestValue<float>(1.0f);
  owned->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  owned->mName = Symbol("owned");
  kept.mName = Symbol("kept");
  PlaybackController* a = Controller(0, 1.0f);
  PlaybackController* b = Controller(0, 1.0f);
  mixer.AddValue(a, owned, nullptr, 1);
  mixer.AddValue(b, &kept, nullptr, 1);
  Set<Symbol> names;
  // CollectNames adds only the mixer's own name. The names of the values it holds, owned or not,
  // are not collected.
  mixer.CollectNames(names);
  EXPECT_EQ(names.size(), 1u);
  EXPECT_EQ(names.count(Symbol("target")), 1u);
  EXPECT_TRUE(mixer.RemoveController(a)); // deletes owned (ASan would report a leak)
  EXPECT_TRUE(mixer.RemoveController(b));
  EXPECT_EQ(kept.mValue, 2.0f); // still alive
  // The records let go of their controllers, which the next pass deletes.
  mControllers.clear();
  PlaybackController::PurgeUnreferenced();
  EXPECT_EQ(PlaybackController::All().GetCount(), 0);
}

TEST_F(AnimationMixers, MadeByOperation7AndCopiedEmpty) {
  CreateAnimMixerInfo info;
  // For float, the meta operation creates a mixer and stores it in info.mpMixer.
  ASSERT_EQ(
      PerformMetaOperation(nullptr, GetMetaClassDescription<float>(), nullptr, eMetaOperation_CreateAnimMixer, &info),
      eMetaOpDone);
  ASSERT_NE(info.mpMixer, nullptr);
  EXPECT_EQ(info.mpMixer->GetValueDescription(), GetMetaClassDescription<float>());
  EXPECT_EQ(std::string(info.mpMixer->GetConcreteMetaClassDescription()->mpRawTypeName), "class AnimationMixer<float>");
  TestValue<float> v(1.0f);
  info.mpMixer->mName = Symbol("copied");
  info.mpMixer->AddValue(Controller(0, 1.0f), &v, nullptr, 1);
  // The copy keeps the name but none of the records.
  AnimationMixer<float> copied(*static_cast<AnimationMixer<float>*>(info.mpMixer));
  EXPECT_EQ(copied.mName, Symbol("copied"));
  EXPECT_EQ(copied.mInactiveValues.GetCount() + copied.mActiveValues.GetCount(), 0);
  delete info.mpMixer;
  // For int, the same operation leaves mpMixer null.
  CreateAnimMixerInfo refused{1, nullptr};
  PerformMetaOperation(nullptr, GetMetaClassDescription<int>(), nullptr, eMetaOperation_CreateAnimMixer, &refused);
  EXPECT_EQ(refused.mpMixer, nullptr);
}

TEST_F(AnimationMixers, AValueAppliedAloneBlendsByTheContributionInEffect) {
  TestValue<float> value(3.0f);
  PlaybackController* c = Controller(0, 0.5f);
  float target = 1.0f;
  // The target moves toward the value by the controller's contribution: 1 + (3 − 1) × 0.5 = 2.
  value.ApplyToTarget(&target, c);
  EXPECT_EQ(target, 2.0f);
  // Once the controller is stopped, ApplyToTarget leaves the target as it was and does not
  // evaluate the value, so mCalls stays at 1.
  c->Stop();
  value.ApplyToTarget(&target, c);
  EXPECT_EQ(target, 2.0f);
  EXPECT_EQ(value.mCalls, 1);
}

// ---------------------------------------------------------------- the walk against the reference

struct Row {
  // Each Row becomes one controller (priority, contribution, mix, paused), one TestValue (value,
  // additive, nan, pass) and one record whose weight pointer is given weight. In the case lists,
  // the brace order follows the field order here.
  int priority;
  float contribution;
  float value;
  bool additive = false;
  float mix = 1.0f;
  bool paused = false;
  bool nan = false;
  float pass = 1.0f;
  float weight = 1.0f;
};

struct WalkCase {
  const char* what;
  bool isInt;
  std::vector<Row> rows;
  // caller is the contribution handed to ComputeValue. skipPaused sets kFlagSkipPaused on the
  // mixer.
  float caller = 1.0f;
  bool skipPaused = false;
};

using testsupport::Hex;

std::string Json(const WalkCase& c) {
  std::ostringstream s;
  // Nine significant digits are enough for any single-precision value to round-trip exactly, so
  // the reference script reads the same floats the mixer sees. The key names must match the ones
  // the script reads.
  s.precision(9);
  s << "{\"type\":\"" << (c.isInt ? "int" : "float") << "\",\"caller\":" << c.caller
    << ",\"skipPaused\":" << (c.skipPaused ? "true" : "false") << ",\"records\":[";
  for (size_t i = 0; i < c.rows.size(); ++i) {
    const Row& r = c.rows[i];
    s << (i ? "," : "") << "{\"priority\":" << r.priority << ",\"contribution\":" << r.contribution
      << ",\"value\":" << r.value << ",\"additive\":" << (r.additive ? "true" : "false") << ",\"mix\":" << r.mix
      << ",\"paused\":" << (r.paused ? "true" : "false") << ",\"nan\":" << (r.nan ? "true" : "false")
      << ",\"pass\":" << r.pass << ",\"weight\":" << r.weight << "}";
  }
  s << "]}";
  return s.str();
}

template <class T>
std::string RunWalk(std::vector<Ptr<PlaybackController>>& controllers, const WalkCase& c) {
  std::vector<std::unique_ptr<TestValue<T>>> values;
  AnimationMixer<T> mixer;
  if (c.skipPaused) mixer.mFlags |= AnimationMixerBase::kFlagSkipPaused;
  std::vector<float> weights;
  // Reserving up front means push_back never reallocates, so each &weights.back() handed to
  // AddValue stays valid until the blend.
  weights.reserve(c.rows.size());
  for (const Row& r : c.rows) {
    Ptr<PlaybackController> controller(new PlaybackController);
    controller->SetLength(10.0f);
    controller->Play();
    controller->SetPriority(r.priority);
    controller->SetContribution(r.contribution);
    controller->SetAdditiveMix(r.mix);
    if (r.paused) controller->Pause();
    controllers.push_back(controller);
    values.push_back(std::make_unique<TestValue<T>>(T(r.value)));
    values.back()->mbNotANumber = r.nan;
    values.back()->mPassThrough = r.pass;
    if (r.additive) values.back()->mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
    weights.push_back(r.weight);
    mixer.AddValue(controller.Get(), values.back().get(), &weights.back(), 1);
  }
  ComputedValue<T> out;
  // Setting a starting value and a pass-through of 1 keeps the printed fields defined even when
  // the walk writes nothing to them.
  out.mValue = T(0);
  out.mAdditivePassThrough = 1.0f;
  const float caller = c.caller;
  mixer.ComputeValue(&out, 0.0f, &caller);
  std::ostringstream s;
  if constexpr (std::is_same_v<T, int>) s << out.mValue << " " << Hex(out.mContribution) << " " << out.mAdditiveValue;
  else s << Hex(out.mValue) << " " << Hex(out.mContribution) << " " << Hex(out.mAdditiveValue);
  s << " " << Hex(out.mAdditivePassThrough) << " " << (mixer.mActiveValues.GetCount() == 0 ? 1 : 0) << " ";
  // Which values were evaluated, in walk order.
  std::string evaluated;
  // Walking the active list gives the walk order. Rows that were never evaluated are left out, and
  // each evaluated row is named by its index, found by comparing pointers.
  for (AnimationMixerValueInfo* r = mixer.mActiveValues.GetHead(); r; r = r->NextInMixer()) {
    auto* v = static_cast<TestValue<T>*>(r->mpValue);
    if (v->mCalls == 0) continue;
    for (size_t i = 0; i < values.size(); ++i)
      if (values[i].get() == v) evaluated += (evaluated.empty() ? "" : ",") + std::to_string(i);
  }
  s << (evaluated.empty() ? "-" : evaluated);
  return s.str();
}

TEST_F(AnimationMixers, TheWalkMatchesTheReference) {
  // Fields are given in order: priority, contribution, value, additive, mix, paused, nan, pass,
  // weight; then the case's caller and skipPaused. For example, in "0.5 at 10 over 1.0 at 5", the
  // lower level gives 0 and the higher one moves it by half, giving 0 + (4 − 0) × 0.5 = 2.
  const std::vector<WalkCase> cases = {
      {"one value of 0.3", false, {{0, 0.3f, 7.0f}}},
      {"one level: (0 x 1 + 3 x 0.5) / 1.5", false, {{4, 1.0f, 0.0f}, {4, 0.5f, 3.0f}}},
      {"0.5 at 10 over 1.0 at 5 gives 2", false, {{10, 0.5f, 4.0f}, {5, 1.0f, 0.0f}}},
      {"1.0 at 10 over 0.5 at 5 gives 4", false, {{10, 1.0f, 4.0f}, {5, 0.5f, 0.0f}}},
      {"0.25 over 0.5: w 0.5", false, {{10, 0.25f, 4.0f}, {5, 0.5f, 1.0f}}},
      {"a full level stops the walk", false, {{10, 1.0f, 5.0f}, {5, 1.0f, 7.0f}, {1, 1.0f, 9.0f}}},
      {"an additive value below a full level with mix 1 is reached",
       false,
       {{10, 1.0f, 5.0f}, {5, 1.0f, 2.0f, true}, {1, 1.0f, 9.0f}}},
      {"mix 0 on the full level blocks it", false, {{10, 1.0f, 5.0f, false, 0.0f}, {5, 1.0f, 2.0f, true}}},
      {"the pass-through example", false, {{10, 0.5f, 6.0f, false, 0.0f}, {5, 1.0f, 2.0f, true}}},
      {"a value's own pass-through lowers the level factor",
       false,
       {{10, 0.8f, 6.0f, false, 1.0f, false, false, 0.25f}, {5, 1.0f, 2.0f, true}, {5, 1.0f, 3.0f}}},
      {"additive values of one level weighted by the product above",
       false,
       {{10, 0.6f, 1.0f, false, 0.5f}, {8, 0.9f, 1.5f, true}, {8, 0.4f, 2.5f}, {8, 0.7f, 3.0f, true}, {2, 1.0f, 4.0f}}},
      {"paused skipped: no count, no factor, no additive part",
       false,
       {{10, 1.0f, 5.0f, false, 0.0f, true}, {5, 0.5f, 2.0f, true}, {3, 0.5f, 1.0f}},
       1.0f,
       true},
      {"paused counted without the skip bit",
       false,
       {{10, 1.0f, 5.0f, false, 0.0f, true}, {5, 0.5f, 2.0f, true}, {3, 0.5f, 1.0f}}},
      {"not a number is not counted", false, {{5, 1.0f, 5.0f, false, 1.0f, false, true}, {5, 0.5f, 2.0f}}},
      {"exactly 0.00001 is not counted", false, {{5, 0.00001f, 5.0f}, {3, 0.5f, 2.0f}}},
      {"the caller's and the record's weights",
       false,
       {{5, 0.8f, 5.0f}, {3, 1.0f, 2.0f, false, 1.0f, false, false, 1.0f, 0.5f}},
       0.5f},
      {"everything below the threshold", false, {{5, 0.000009f, 5.0f}}},
      {"three levels, uneven", false, {{9, 0.3f, 1.1f}, {9, 0.45f, -2.7f}, {6, 0.7f, 3.3f}, {2, 0.9f, 0.1f}}},
      {"int: 1 and 2 at equal contribution", true, {{1, 1.0f, 1}, {1, 1.0f, 2}}},
      {"int: 3 under 4 at w 0.5", true, {{10, 0.5f, 4}, {5, 1.0f, 3}}},
      {"int: -3 and 0 truncate toward zero", true, {{1, 1.0f, -3}, {1, 1.0f, 0}}},
      {"int: three levels", true, {{9, 0.35f, 17}, {6, 0.6f, -11}, {6, 0.2f, 4}, {2, 1.0f, 100}}},
  };
  std::string input;
  for (const WalkCase& c : cases) input += Json(c) + "\n";
  // All the cases go to the script on standard input, one JSON line each, and it answers with one
  // line per case in the same order.
  const auto oracle = testsupport::RunPython({"Engine/Tests/oracles/mixer_walk.py"}, {}, input);
  ASSERT_EQ(oracle.exitCode, 0) << oracle.out;
  std::istringstream lines(oracle.out);
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.what);
    std::string expected;
    // This stops the test if the script printed fewer lines than there are cases.
    ASSERT_TRUE(std::getline(lines, expected));
    const std::string got = c.isInt ? RunWalk<int>(mControllers, c) : RunWalk<float>(mControllers, c);
    EXPECT_EQ(got, expected);
  }
}

// ---------------------------------------------------------------- switch types

template <class T>
struct Level {
  int priority;
  float contribution;
  T value;
};

template <class T>
ComputedValue<T> Mix(std::vector<Ptr<PlaybackController>>& controllers, const std::vector<Level<T>>& levels,
                     const T& before = T(), bool skipPaused = false, int pausedIndex = -1) {
  std::vector<std::unique_ptr<TestValue<T>>> values;
  AnimationMixer<T> mixer;
  if (skipPaused) mixer.mFlags |= AnimationMixerBase::kFlagSkipPaused;
  for (size_t i = 0; i < levels.size(); ++i) {
    Ptr<PlaybackController> c(new PlaybackController);
    c->Play();
    c->SetPriority(levels[i].priority);
    c->SetContribution(levels[i].contribution);
    if (int(i) == pausedIndex) c->Pause();
    controllers.push_back(c);
    values.push_back(std::make_unique<TestValue<T>>(levels[i].value));
    mixer.AddValue(c.Get(), values.back().get(), nullptr, 1);
  }
  ComputedValue<T> out;
  out.mValue = before;
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  return out;
}

TEST_F(AnimationMixers, SwitchTypesPickByLevel) {
  // bool: a higher level replaces from w 0.5.
  EXPECT_FALSE((Mix<bool>(mControllers, {{10, 0.5f, false}, {5, 1.0f, true}}).mValue));
  EXPECT_TRUE((Mix<bool>(mControllers, {{10, 0.49f, false}, {5, 1.0f, true}}).mValue));
  // PhonemeKey: the lowest level reached wins.
  PhonemeKey a, b;
  a.mPhoneme = Symbol("A");
  b.mPhoneme = Symbol("B");
  // With both levels at 0.5, B, the lower-priority value, comes out.
  EXPECT_EQ((Mix<PhonemeKey>(mControllers, {{10, 0.5f, a}, {5, 0.5f, b}}).mValue.mPhoneme), Symbol("B"));
  // Text: the highest level carrying half of the strongest contribution.
  struct TextCase {
    float high, low;
    const char* expected;
  };
  // The strongest contribution here is 1.0, so half of it is 0.5. A high level of 0.4 falls short,
  // giving "low"; 0.6 reaches it, giving "high". The reported contribution is the larger of the
  // two, and the additive part is empty.
  for (const TextCase& c : {TextCase{1.0f, 0.3f, "high"}, TextCase{0.4f, 1.0f, "low"}, TextCase{0.6f, 1.0f, "high"}}) {
    const ComputedValue<String> out =
        Mix<String>(mControllers, {{5, c.high, String("high")}, {1, c.low, String("low")}});
    EXPECT_EQ(out.mValue, c.expected) << c.high << " " << c.low;
    EXPECT_EQ(out.mContribution, std::max(c.high, c.low));
    EXPECT_EQ(out.mAdditiveValue, "");
  }
  // A paused text is skipped under the skip bit and counted without it; no
  // value at all keeps the caller's text.
  EXPECT_EQ((Mix<String>(mControllers, {{3, 1.0f, String("only")}}, String("before"), true, 0).mValue), "before");
  EXPECT_EQ((Mix<String>(mControllers, {{3, 1.0f, String("only")}}, String("before"), false, 0).mValue), "only");
  const ComputedValue<String> none = Mix<String>(mControllers, {}, String("before"));
  EXPECT_EQ(none.mValue, "before");
  EXPECT_EQ(none.mContribution, 0.0f);
  // Colors and polar values blend per component and report their constant
  // additive part.
  const ComputedValue<Color> color =
      Mix<Color>(mControllers, {{10, 0.5f, Color(1, 1, 1, 1)}, {5, 1.0f, Color(0, 0.5f, 0, 0)}});
  // Per component, the lower level moves toward the higher one by half. Red goes from 0 to 1 × 0.5
  // = 0.5, and green goes 0.5 + (1 − 0.5) × 0.5 = 0.75.
  EXPECT_EQ(color.mValue.r, 0.5f);
  EXPECT_EQ(color.mValue.g, 0.75f);
  EXPECT_EQ(color.mAdditiveValue.a, 1.0f);
  const ComputedValue<Polar> polar = Mix<Polar>(mControllers, {{1, 1.0f, Polar(2, 7, -7)}});
  EXPECT_EQ(polar.mValue.mTheta, 7.0f);
  EXPECT_EQ(polar.mAdditiveValue.mR, 1.0f);
}

TEST_F(AnimationMixers, TheMoreRecentlyActivatedEqualWins) {
  TestValue<bool> first(true), second(false);
  AnimationMixer<bool> mixer;
  mixer.AddValue(Controller(5, 1.0f), &first, nullptr, 1);
  ComputedValue<bool> out;
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  EXPECT_TRUE(out.mValue);
  mixer.AddValue(Controller(5, 1.0f), &second, nullptr, 1);
  // Both records have priority 5 and contribution 1.0. The one added second, holding false,
  // decides the result.
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  EXPECT_FALSE(out.mValue);
}

// ---------------------------------------------------------------- nesting and scratch memory

TEST_F(AnimationMixers, NestedWalksKeepTheOuterRecords) {
  // The outer mixer's middle level is itself a mixer of two levels.
  TestValue<float> top(8.0f), bottom(2.0f), innerHigh(10.0f), innerLow(4.0f);
  AnimationMixer<float> outer;
  auto* inner = new AnimationMixer<float>;
  inner->mFlags |= AnimationValueInterfaceBase::kFlagOwnedByMixer;
  outer.AddValue(Controller(10, 0.5f), &top, nullptr, 1);
  outer.AddValue(Controller(5, 0.5f), inner, nullptr, 1);
  outer.AddValue(Controller(1, 1.0f), &bottom, nullptr, 1);
  inner->AddValue(Controller(3, 0.5f), &innerHigh, nullptr, 1);
  inner->AddValue(Controller(2, 1.0f), &innerLow, nullptr, 1);
  // The small-buffer mark is taken before the nested blend. Finding it unchanged afterwards shows
  // that the blend gave back every scratch allocation it made.
  const int32_t mark = ThreadTempBuffer::GetSmallMark();
  ComputedValue<float> out;
  outer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), mark);
  // Inner, under its controller's 0.5: 10 at 0.25 over 4 at 0.5 gives
  // 4 + (10 - 4) x 0.5 = 7 at 0.5; outer levels 8 (0.5), 7 (0.5), 2 (1.0).
  const float innerValue = 7.0f;
  float expected = 2.0f;
  // Lower levels come first: 2 + (7 − 2) × 0.5 = 4.5, then 4.5 + (8 − 4.5) × 0.5 = 6.25. The
  // bottom level's full 1.0 makes the reported contribution 1.0.
  expected = expected + (innerValue - expected) * 0.5f;
  expected = expected + (8.0f - expected) * 0.5f;
  EXPECT_EQ(out.mValue, expected);
  EXPECT_EQ(out.mContribution, 1.0f);
}

TEST_F(AnimationMixers, ANearlyFullScratchBufferFallsBackToTheHeap) {
  std::vector<std::unique_ptr<TestValue<String>>> values;
  AnimationMixer<String> mixer;
  // Eight levels with priorities 0 to 7, each at 0.25, hold String values "0" to "7".
  for (int i = 0; i < 8; ++i) {
    values.push_back(std::make_unique<TestValue<String>>(String(std::to_string(i).c_str())));
    mixer.AddValue(Controller(i, 0.25f), values.back().get(), nullptr, 1);
  }
  const int32_t mark = ThreadTempBuffer::GetSmallMark();
  // This fills the small buffer so that only 64 bytes remain, too few for the blend's scratch
  // space for eight String records.
  ASSERT_NE(ThreadTempBuffer::AllocateSmall(ThreadTempBuffer::kSmallBytes - mark - 64), nullptr);
  const int32_t full = ThreadTempBuffer::GetSmallMark();
  ComputedValue<String> out;
  mixer.ComputeValue(&out, 0.0f, kDefaultContributions.data());
  // The unchanged mark shows the blend took its scratch space from elsewhere and did not touch the
  // small buffer.
  EXPECT_EQ(ThreadTempBuffer::GetSmallMark(), full);
  // Restoring the earlier mark releases the filler allocation.
  ThreadTempBuffer::SetSmallMark(mark);
  // Every level has the same contribution: the highest lands last.
  EXPECT_EQ(out.mValue, "7");
  EXPECT_EQ(out.mContribution, 0.25f);
}

} // namespace
