// What the registered engine types do beyond their descriptions: key
// fix-up, enumeration text, vertex-sample evaluation and sharing, handle
// interpolation and computed handle values, independent copies, and the
// small operations (IK length, idle script binding, constraint defaults,
// map removal and equivalence).
#include "MetaTestSupport.h"
#include "animation/AnimationTypes.h"
#include "animation/ProceduralLookAt.h"
#include "animation/values/AnimatedValueClasses.h"
#include "animation/values/VertexSample.h"
#include "app/types/AnimationRegistration.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Map.h"
#include "core/Thread.h"
#include "core/runtime/Console.h"
#include "dialog/model/DlgTypes.h"
#include "dialog/runtime/DlgInstanceTypes.h"
#include "meta/FilterArea.h"
#include "meta/MetaDefaultOperations.h"
#include "render/device/Z7EffectBinaryData.h"
#include "resource/Handle.h"
#include "scene/LogicGroup.h"
#include "scene/SceneTypes.h"
#include "scene/navcam/NavCam.h"
#include "sound/SoundTypes.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <string>

namespace {

using metatest::ConsoleCapture;

// Each test starts with the main thread set up and the engine types registered; no teardown runs.
class EngineTypes : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }

  // Runs the meta operation with the given id on the object through T's description, with no
  // member description, and returns the raw result code.
  template <class T>
  static int Perform(T& object, int id, void* userData) {
    return PerformMetaOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
  }
};

// ------------------------------------------------------------ key fix-up

template <class T>
KeyframedValue<T> Track(std::initializer_list<std::tuple<float, bool, int>> keys) {
  // Builds a track from (time, interpolate, tangent mode) triples. Each key's reciprocal time is
  // seeded with -7, so the tests can see RecalcSampleTimes overwrite it.
  KeyframedValue<T> track;
  for (auto [time, interpolate, mode] : keys) {
    KeyframedValueSample<T> s;
    s.mTime = time;
    s.mbInterpolateToNextKey = interpolate;
    s.mTangentMode = mode;
    s.mRecipTimeToNextSample = -7.0f;
    track.mSamples.Append(s);
  }
  return track;
}

TEST_F(EngineTypes, KeyFixUp) {
  KeyframedValue<float> empty;
  // Recalculating an empty track allocates nothing and leaves it with no keys.
  empty.RecalcSampleTimes();
  EXPECT_EQ(empty.GetNumKeys(), 0);
  EXPECT_EQ(empty.mSamples.mpStorage, nullptr);

  // A lone key has no next key, so its reciprocal becomes 1 and its requested smooth mode is kept.
  auto one = Track<float>({{2.0f, true, eTangentSmooth}});
  one.RecalcSampleTimes();
  EXPECT_EQ(one.mSamples[0].mRecipTimeToNextSample, 1.0f);
  EXPECT_EQ(one.mSamples[0].mTangentMode, eTangentSmooth);

  // The first two keys are 0.00005 apart, and the first key's reciprocal comes out 0. The second
  // key's reciprocal is 1 / (1.5 - 1.00005) ≈ 2.0002, and the last key's is 1. An interpolating
  // key with mode 0 comes out knot, a non-interpolating key comes out stepped, and the explicit
  // flat mode is kept.
  auto close = Track<float>({{1.0f, true, 0}, {1.00005f, false, 0}, {1.5f, true, eTangentFlat}});
  close.RecalcSampleTimes();
  EXPECT_EQ(close.mSamples[0].mRecipTimeToNextSample, 0.0f);
  EXPECT_FLOAT_EQ(close.mSamples[1].mRecipTimeToNextSample, 1.0f / (1.5f - 1.00005f));
  EXPECT_EQ(close.mSamples[2].mRecipTimeToNextSample, 1.0f);
  EXPECT_EQ(close.mSamples[0].mTangentMode, eTangentKnot);
  EXPECT_EQ(close.mSamples[1].mTangentMode, eTangentStepped);
  EXPECT_EQ(close.mSamples[2].mTangentMode, eTangentFlat);

  // In a bool track every key comes out stepped, even one that asked for smooth.
  auto flags = Track<bool>({{0.0f, true, eTangentSmooth}, {1.0f, true, 0}});
  flags.RecalcSampleTimes();
  EXPECT_EQ(flags.mSamples[0].mTangentMode, eTangentStepped);
  EXPECT_EQ(flags.mSamples[1].mTangentMode, eTangentStepped);

  // In a String track a key with mode 0 comes out stepped, while an explicit knot mode is kept.
  auto text = Track<String>({{0.0f, true, 0}, {1.0f, true, eTangentKnot}});
  text.RecalcSampleTimes();
  EXPECT_EQ(text.mSamples[0].mTangentMode, eTangentStepped);
  EXPECT_EQ(text.mSamples[1].mTangentMode, eTangentKnot);
}

TEST_F(EngineTypes, NewKeysStartWithTheirDefaults) {
  MetaClassDescription* type = GetMetaClassDescription<KeyframedValueSample<float>>();
  auto* made = static_cast<KeyframedValueSample<float>*>(type->New());
  DCArray<KeyframedValueSample<float>> keys;
  // AddElement at index 0 with null arguments inserts one element built with its defaults. That
  // element must match what the description's New makes.
  keys.AddElement(0, nullptr, nullptr, nullptr);
  for (const KeyframedValueSample<float>* s : {made, &keys[0]}) {
    EXPECT_EQ(s->mTime, 0.0f);
    EXPECT_EQ(s->mRecipTimeToNextSample, 1.0f);
    EXPECT_TRUE(s->mbInterpolateToNextKey);
    EXPECT_EQ(s->mTangentMode, eTangentUnknown);
  }
  type->Delete(made);
}

TEST_F(EngineTypes, CopiedTracksAreIndependent) {
  auto source = Track<float>({{0.0f, true, 0}, {1.0f, true, 0}});
  source.mSamples[1].mValue = 5.0f;
  MetaClassDescription* type = GetMetaClassDescription<KeyframedValue<float>>();
  // New followed by Destroy leaves constructed-then-destroyed memory, so CopyConstruct can build
  // into it without leaking a first construction. Delete then frees the block. The same sequence
  // is used for every copy below.
  auto* copy = static_cast<KeyframedValue<float>*>(type->New());
  type->Destroy(copy);
  type->CopyConstruct(copy, &source);
  copy->mSamples[1].mValue = 9.0f;
  EXPECT_EQ(source.mSamples[1].mValue, 5.0f);
  EXPECT_EQ(copy->mSamples.mSize, 2);
  type->Delete(copy);
}

// ------------------------------------------------------------ enumerations

TEST_F(EngineTypes, EnumerationText) {
  // The capture records the console lines written during the test, so the failure messages and
  // their levels can be checked.
  ConsoleCapture console;
  NavCam::EnumMode mode{};
  String text("eLookAt");
  // FromString takes a String: an exact match of "eLookAt" sets the value to 2. The lower-case
  // spelling fails, leaves 2 in place and logs the message checked below.
  EXPECT_EQ(Perform(mode, eMetaOperation_FromString, &text), eMetaOpDone);
  EXPECT_EQ(mode.mVal, 2);
  text = "elookat";
  EXPECT_EQ(Perform(mode, eMetaOperation_FromString, &text), eMetaOpFailed);
  EXPECT_EQ(mode.mVal, 2);
  EXPECT_TRUE(console.Has("MetaOperation_FromString: EnumMode - Enum value \"elookat\" not found!\n"));

  DlgNodeCriteria::EnumThresholdT threshold{};
  threshold.mVal = 1;
  // A trailing space is enough to make the match fail, and the threshold keeps its previous value
  // of 1.
  text = "eAll ";
  EXPECT_EQ(Perform(threshold, eMetaOperation_FromString, &text), eMetaOpFailed);
  EXPECT_EQ(threshold.mVal, 1);

  DlgNodeCriteria::EnumTestT test{};
  String out("unchanged");
  // A value with no name gives a failure and leaves the output string as it was, "unchanged".
  EXPECT_EQ(Perform(test, eMetaOperation_ToString, &out), eMetaOpFailed);
  EXPECT_EQ(out, "unchanged");
  EXPECT_TRUE(console.Has("MetaOperation_Totring: EnumTestT - Value \"0\" not found!\n"));

  Chore::EnumExtentsMode extents{};
  extents.mVal = 3;
  EXPECT_EQ(Perform(extents, eMetaOperation_ToString, &out), eMetaOpFailed);
  EXPECT_TRUE(console.Has("MetaOperation_Totring: EnumExtentsMode - Value \"3\" not found!\n"));
  // Every captured line, failures included, must have level 0.
  for (const ConsoleCapture::Line& l : console.Lines()) EXPECT_EQ(l.level, 0);

  MovieCaptureInfo::EnumCompressorType compressor{};
  int five = 5;
  // ConvertFrom takes a pointer to the source value and the source's description; here an int of 5
  // sets the compressor value, and ToString then names it.
  ConvertFromRecord from{&five, GetMetaClassDescription<int>()};
  EXPECT_EQ(Perform(compressor, eMetaOperation_ConvertFrom, &from), eMetaOpDone);
  EXPECT_EQ(Perform(compressor, eMetaOperation_ToString, &out), eMetaOpDone);
  EXPECT_EQ(out, "IV50");

  // Value names run from the last declared to the first.
  MetaEnumDescription* names = GetMetaClassDescription<NavCam::EnumMode>()->mpMembers->mpEnumValues;
  EXPECT_STREQ(names->mpName, "eDynamicConversationCamera");
  while (names->mpNext) names = names->mpNext;
  EXPECT_STREQ(names->mpName, "eNone");
}

// A minimal reflected class with a single enum-wrapper member, so that the wrapper's stored form
// alone can be compared with its form as a member.
struct Holder {
  static constexpr char kMetaTypeName[] = "class FxWrapperHolder";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    // SetMetaMembers fills this one-entry member table, and the table lives as long as the
    // description does.
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(Holder, mMode)});
  }
  NavCam::EnumMode mMode{};
};

TEST_F(EngineTypes, AWrapperIsStoredAsItsInt) {
  NavCam::EnumMode mode{};
  mode.mVal = 7;
  const std::string alone = metatest::WriteRoot(mode);
  Holder holder;
  holder.mMode.mVal = 7;
  const std::string held = metatest::WriteRoot(holder);
  // The wrapper's own content is its 4 bytes; as a member it gets a block.
  EXPECT_NE(alone.find(std::string("\x07\0\0\0", 4)), std::string::npos);
  NavCam::EnumMode back{};
  EXPECT_EQ(metatest::ReadRoot(alone, back).mResult, eMetaOpDone);
  EXPECT_EQ(back.mVal, 7);
  Holder heldBack;
  EXPECT_EQ(metatest::ReadRoot(held, heldBack).mResult, eMetaOpDone);
  EXPECT_EQ(heldBack.mMode.mVal, 7);
}

// ------------------------------------------------------------ vertex samples

Z7NormalSample Normals(std::initializer_list<float> values) {
  Z7NormalSample s;
  Z7VertexSampleDataBase* data = s.MakeUnique();
  data->mNumVerts = int32_t(values.size() / 3);
  data->mpData = data->mpAllocator->Allocate(values.size() * 4);
  std::memcpy(data->mpData, values.begin(), values.size() * 4);
  return s;
}

// Reads a sample's data block as floats; the sample must have data.
const float* Floats(const Z7NormalSample& s) { return static_cast<const float*>(s.mpData->mpData); }

// All keys share one tangent mode, and RecalcSampleTimes runs before the track is returned, so the
// reciprocal times are set before any evaluation.
KeyframedValue<Z7NormalSample> NormalTrack(std::initializer_list<std::pair<float, Z7NormalSample>> keys, int mode) {
  KeyframedValue<Z7NormalSample> track;
  for (const auto& [time, value] : keys) {
    KeyframedValueSample<Z7NormalSample> s;
    s.mTime = time;
    s.mValue = value;
    s.mTangentMode = mode;
    track.mSamples.Append(s);
  }
  track.RecalcSampleTimes();
  return track;
}

void ComputeNormalTrackValue(KeyframedValue<Z7NormalSample>& track, ComputedValue<Z7NormalSample>& out, float t,
                             float contribution) {
  // ComputeValue takes the contribution by address and writes its result into out.
  track.ComputeValue(&out, t, &contribution);
}

TEST_F(EngineTypes, NormalTrackEvaluation) {
  ComputedValue<Z7NormalSample> out;
  KeyframedValue<Z7NormalSample> empty;
  // The contribution is preset to 0.5, so the empty track's reset of it to 0 is visible.
  out.mContribution = 0.5f;
  ComputeNormalTrackValue(empty, out, 1.0f, 0.75f);
  EXPECT_EQ(out.mValue.mpData, nullptr);
  EXPECT_EQ(out.mContribution, 0.0f);

  Z7NormalSample a = Normals({1, 0, 0}), b = Normals({0, 1, 0});
  auto knots = NormalTrack({{0.0f, a}, {1.0f, b}}, eTangentKnot);
  // Before the first key, the result shares the first key's data block, and the contribution of
  // 0.75 passes through unchanged.
  ComputeNormalTrackValue(knots, out, -1.0f, 0.75f);
  EXPECT_EQ(out.mValue.mpData, a.mpData); // the key's data itself
  EXPECT_EQ(out.mContribution, 0.75f);
  // Between knots the blend goes into a new block and is not normalised: halfway between (1,0,0)
  // and (0,1,0) is (0.5,0.5,0).
  ComputeNormalTrackValue(knots, out, 0.5f, 0.75f);
  EXPECT_NE(out.mValue.mpData, a.mpData);
  EXPECT_FLOAT_EQ(Floats(out.mValue)[0], 0.5f);
  EXPECT_FLOAT_EQ(Floats(out.mValue)[1], 0.5f);
  EXPECT_EQ(Floats(a)[0], 1.0f); // the key is untouched

  // From an empty first key, a weight above 0.999999 shares the second key.
  auto fromEmpty = NormalTrack({{0.0f, Z7NormalSample()}, {1.0f, b}}, eTangentKnot);
  ComputeNormalTrackValue(fromEmpty, out, 0.9999995f, 1.0f);
  EXPECT_EQ(out.mValue.mpData, b.mpData);

  auto stepped = NormalTrack({{0.0f, a}, {1.0f, b}}, eTangentStepped);
  // A stepped track holds the first key, sharing its block, until the second key's time is
  // reached; 0.99 is still before it.
  ComputeNormalTrackValue(stepped, out, 0.99f, 1.0f);
  EXPECT_EQ(out.mValue.mpData, a.mpData);

  // Flat tangents: the cubic through (b, a, b, a) is halfway at one half,
  // (0.5, 1.5, 2), normalised in a copy.
  auto flat = NormalTrack({{0.0f, a}, {1.0f, Normals({0, 3, 4})}}, eTangentFlat);
  ComputeNormalTrackValue(flat, out, 0.5f, 1.0f);
  // Normalising (0.5, 1.5, 2) divides each part by √(0.25 + 2.25 + 4) = √6.5 ≈ 2.55.
  EXPECT_FLOAT_EQ(Floats(out.mValue)[0], 0.5f / std::sqrt(6.5f));
  EXPECT_FLOAT_EQ(Floats(out.mValue)[1], 1.5f / std::sqrt(6.5f));
  EXPECT_FLOAT_EQ(Floats(out.mValue)[2], 2.0f / std::sqrt(6.5f));
  EXPECT_FLOAT_EQ(Floats(flat.mSamples[1].mValue)[2], 4.0f);

  // An additive track fills the additive slot and reports nothing.
  knots.mFlags |= AnimationValueInterfaceBase::kFlagAdditive;
  ComputedValue<Z7NormalSample> additive;
  // Past the last key of an additive track, the last key's block fills the additive slot, while
  // the plain value stays null and the contribution is 0.
  ComputeNormalTrackValue(knots, additive, 2.0f, 0.75f);
  EXPECT_EQ(additive.mAdditiveValue.mpData, b.mpData);
  EXPECT_EQ(additive.mValue.mpData, nullptr);
  EXPECT_EQ(additive.mContribution, 0.0f);
}

TEST_F(EngineTypes, VertexSamplesShareUntilWritten) {
  Z7NormalSample a = Normals({1, 2, 3});
  // The raw block pointer is kept so its reference count can still be read after the copy detaches
  // from it.
  Z7VertexSampleDataBase* data = a.mpData;
  {
    MetaClassDescription* type = GetMetaClassDescription<Z7NormalSample>();
    auto* copy = static_cast<Z7NormalSample*>(type->New());
    type->Destroy(copy);
    type->CopyConstruct(copy, &a);
    EXPECT_EQ(copy->mpData, data);
    // The description's copy shares the block and raises its reference count from 1 to 2.
    EXPECT_EQ(data->mRefCount, 2);
    // Serialising a shared sample gives it its own copy first.
    const std::string bytes = metatest::WriteRoot(*copy);
    EXPECT_NE(copy->mpData, data);
    EXPECT_EQ(data->mRefCount, 1);
    Z7NormalSample back;
    EXPECT_EQ(metatest::ReadRoot(bytes, back).mResult, eMetaOpDone);
    ASSERT_NE(back.mpData, nullptr);
    // Three floats read back as one vertex, with the third float intact.
    EXPECT_EQ(back.mpData->mNumVerts, 1);
    EXPECT_EQ(Floats(back)[2], 3.0f);
    type->Delete(copy);
  }
  // Deleting the copy leaves the original as the block's only holder.
  EXPECT_EQ(data->mRefCount, 1);
}

TEST_F(EngineTypes, CopiedCompressedVertexTracksShareTheirBits) {
  Z7NormalSample shared = Normals({1, 0, 0});
  // The buffer is static because the copy is expected to point at this same memory, not a copy of
  // it, so the buffer must outlive both tracks.
  static uint8_t keyBits[5] = {0x5A};
  auto* source = static_cast<CompressedVertexNormalKeys*>(GetMetaClassDescription<CompressedVertexNormalKeys>()->New());
  source->mKeyBits.SetBuffer(keyBits, sizeof keyBits);
  source->mpCurrentSample = shared.mpData;
  // Assigning the raw sample pointer takes no reference, so one is added by hand. That gives the
  // shared sample plus the source, 2; the copy makes 3, and deleting both tracks returns the count
  // to 1.
  shared.mpData->ModifyRefCount(1);
  source->mNumKeys = 3;
  source->mLastKey = 1;
  auto* copy = static_cast<CompressedVertexNormalKeys*>(GetMetaClassDescription<CompressedVertexNormalKeys>()->New());
  GetMetaClassDescription<CompressedVertexNormalKeys>()->Destroy(copy);
  GetMetaClassDescription<CompressedVertexNormalKeys>()->CopyConstruct(copy, source);
  EXPECT_EQ(copy->mKeyBits.mpData, keyBits);
  EXPECT_EQ(copy->mNumKeys, 3);
  // The copy carries the source's key count and last key, so it goes on from the same point, and
  // its normals flag is set.
  EXPECT_EQ(copy->mLastKey, 1); // continues from the same state
  EXPECT_TRUE(copy->mbNormals);
  EXPECT_EQ(shared.mpData->mRefCount, 3);
  GetMetaClassDescription<CompressedVertexNormalKeys>()->Delete(source);
  GetMetaClassDescription<CompressedVertexNormalKeys>()->Delete(copy);
  EXPECT_EQ(shared.mpData->mRefCount, 1);
}

// ------------------------------------------------------------ handles

TEST_F(EngineTypes, HandleInterpolationTakesTheSecondValue) {
  // The handle records are created directly and are deleted only after every handle naming them
  // has gone out of scope.
  auto* a = new HandleObjectInfo("a.anm", GetMetaClassDescription<Animation>(), nullptr);
  auto* b = new HandleObjectInfo("b.anm", GetMetaClassDescription<Animation>(), nullptr);
  {
    Handle<Animation> ha(a), hb(b), empty, result;
    // For factors 0 and 1 alike, the result names the second handle's record.
    for (float factor : {0.0f, 1.0f}) {
      InterpolateHandle(result, ha, hb, factor);
      EXPECT_EQ(result.GetHandleObjectInfo(), b);
    }
    // The second value wins whatever it is: an empty first value still gives the second, and an
    // empty second value gives an empty result.
    InterpolateHandle(result, empty, hb, 0.5f);
    EXPECT_EQ(result.GetHandleObjectInfo(), b);
    InterpolateHandle(result, ha, empty, 0.5f);
    EXPECT_TRUE(result.IsEmpty());
    // Only ha and hb still count here; result gave up its earlier record each time it was
    // reassigned.
    EXPECT_EQ(a->mHandleCount, 1);
    EXPECT_EQ(b->mHandleCount, 1);
  }
  EXPECT_EQ(a->mHandleCount, 0);
  delete a;
  delete b;
}

TEST_F(EngineTypes, ComputedHandleValues) {
  auto* dlg = new HandleObjectInfo("x.dlog", GetMetaClassDescription<Dlg>(), nullptr);
  MetaClassDescription* type = GetMetaClassDescription<Handle<Dlg>>();
  // The operation is fetched from the handle type's description. It is called with no object and
  // fills in the record's computed value.
  MetaOperation create = type->GetOperation(eMetaOperation_CreateComputedValue);
  ASSERT_NE(create, nullptr);
  CreateComputedValueInfo info{nullptr, nullptr};
  EXPECT_EQ(create(nullptr, type, nullptr, &info), eMetaOpDone);
  auto* value = static_cast<ComputedValue<Handle<Dlg>>*>(info.mpComputedValue->GetComputedValue());
  EXPECT_TRUE(value->mValue.IsEmpty());
  EXPECT_TRUE(value->mAdditiveValue.IsEmpty());
  EXPECT_EQ(value->mContribution, 0.0f);
  // A new computed value starts with empty handles, a contribution of 0 and an additive
  // pass-through of 1, and GetValue points at its plain value.
  EXPECT_EQ(value->mAdditivePassThrough, 1.0f);
  EXPECT_EQ(info.mpComputedValue->GetValue(), &value->mValue);
  value->mValue.SetObject(dlg);
  value->mAdditiveValue.SetObject(dlg);
  EXPECT_EQ(dlg->mHandleCount, 2);
  delete info.mpComputedValue; // releases both and returns the pool block
  EXPECT_EQ(dlg->mHandleCount, 0);
  // The other handle types listed also register the create-computed-value operation.
  for (auto* handleType :
       {GetMetaClassDescription<Handle<PhonemeTable>>(), GetMetaClassDescription<Handle<AnimOrChore>>(),
        GetMetaClassDescription<Handle<AudioData>>(), GetMetaClassDescription<Handle<Rules>>()})
    EXPECT_NE(handleType->GetOperation(eMetaOperation_CreateComputedValue), nullptr);
  delete dlg;
}

TEST_F(EngineTypes, CopiedHandleArraysNameTheSameResources) {
  auto* chore = new HandleObjectInfo("walk.chore", GetMetaClassDescription<Chore>(), nullptr);
  {
    DCArray<Handle<Chore>> source;
    // The source holds one handle to the record; the copy adds a second, and deleting the copy
    // brings the count back to one.
    source.Append(Handle<Chore>(chore));
    MetaClassDescription* type = GetMetaClassDescription<DCArray<Handle<Chore>>>();
    auto* copy = static_cast<DCArray<Handle<Chore>>*>(type->New());
    type->Destroy(copy);
    type->CopyConstruct(copy, &source);
    EXPECT_EQ((*copy)[0].GetHandleObjectInfo(), chore);
    EXPECT_EQ(chore->mHandleCount, 2);
    type->Delete(copy);
    EXPECT_EQ(chore->mHandleCount, 1);
    EXPECT_EQ(source[0].GetHandleObjectInfo(), chore);
  }
  delete chore;
}

// ------------------------------------------------------------ copies

TEST_F(EngineTypes, CopiesAreIndependent) {
  DCArray<DCArray<String>> nested;
  nested.AddElement(0, nullptr, nullptr, nullptr);
  // Adding one element to an empty array gives it a capacity of 4 and one empty inner array.
  EXPECT_EQ(nested.mCapacity, 4);
  ASSERT_EQ(nested.mSize, 1);
  EXPECT_EQ(nested[0].mSize, 0);
  // Changing the copy's inner string must leave the source's longer string as it was, which shows
  // that the inner arrays were copied too.
  nested[0].Append(String("a longer string than fits inline"));
  MetaClassDescription* type = GetMetaClassDescription<DCArray<DCArray<String>>>();
  auto* copy = static_cast<DCArray<DCArray<String>>*>(type->New());
  type->Destroy(copy);
  type->CopyConstruct(copy, &nested);
  (*copy)[0][0] = "changed";
  EXPECT_EQ(nested[0][0], "a longer string than fits inline");
  type->Delete(copy);

  DlgNodeCriteria criteria;
  criteria.mTestType.mVal = 2;
  criteria.mClassIDs.insert(4);
  MetaClassDescription* criteriaType = GetMetaClassDescription<DlgNodeCriteria>();
  auto* criteriaCopy = static_cast<DlgNodeCriteria*>(criteriaType->New());
  criteriaType->Destroy(criteriaCopy);
  criteriaType->CopyConstruct(criteriaCopy, &criteria);
  // The copy's class-id set is its own: adding 9 to it leaves the source with one id.
  criteriaCopy->mClassIDs.insert(9);
  EXPECT_EQ(criteria.mClassIDs.size(), 1u);
  EXPECT_EQ(criteriaCopy->mClassIDs.size(), 2u);
  EXPECT_EQ(criteriaCopy->mTestType.mVal, 2);
  criteriaType->Delete(criteriaCopy);

  SkeletonPoseValue pose;
  SkeletonPoseValue::BoneEntry bone;
  bone.mName = Symbol("hip");
  pose.mBones.Append(bone);
  SkeletonPoseValue::Sample key;
  key.mFastValues.Append(Transform());
  key.mValues.Append(SkeletonPoseValue::ValueEntry());
  pose.mSamples.Append(key);
  // The pose is copied into an aligned stack buffer, and only Destroy runs on it afterwards,
  // because the memory was never allocated through the description.
  alignas(SkeletonPoseValue) unsigned char poseMemory[sizeof(SkeletonPoseValue)];
  MetaClassDescription* poseType = GetMetaClassDescription<SkeletonPoseValue>();
  poseType->CopyConstruct(poseMemory, &pose);
  auto* poseCopy = reinterpret_cast<SkeletonPoseValue*>(poseMemory);
  poseCopy->mSamples[0].mFastValues[0].mTrans = Vector3(1, 2, 3);
  poseCopy->mSamples[0].mValues[0].mTangentMode = 3;
  // The source keeps a zero translation and tangent mode 0 after the copy's fields are changed.
  EXPECT_EQ(pose.mSamples[0].mFastValues[0].mTrans.x, 0.0f);
  EXPECT_EQ(pose.mSamples[0].mValues[0].mTangentMode, 0);
  EXPECT_EQ(poseCopy->mBones[0].mName, Symbol("hip"));
  poseType->Destroy(poseCopy);

  // Renewing ids reaches the owner part through the condition's bases.
  DlgConditionTime renewed;
  renewed.mDlgObjID.mID = Symbol("old id");
  EXPECT_EQ(Perform(renewed, eMetaOperation_ClearDlgObjIDs, nullptr), eMetaOpDone);
  EXPECT_EQ(renewed.mDlgObjID.mID.GetCRC(), 0u);

  // A copied condition starts without a weak slot of its own.
  DlgConditionTime condition;
  condition.mSeconds = 2.5f;
  // The weak pointer gives the source a slot, and the copy constructor still leaves the copy's
  // slot null.
  WeakPtr<DlgConditionTime> weak(&condition);
  DlgConditionTime conditionCopy(condition);
  EXPECT_EQ(conditionCopy.mpWeakPointerSlot, nullptr);
  EXPECT_EQ(conditionCopy.mSeconds, 2.5f);
}

// ------------------------------------------------------------ small operations

TEST_F(EngineTypes, SmallOperations) {
  // The IK base's description makes no object; the attach kind does, and it reports a length of 1.
  EXPECT_EQ(GetMetaClassDescription<InverseKinematicsBase>()->New(), nullptr);
  MetaClassDescription* attachType = GetMetaClassDescription<InverseKinematicsAttach>();
  void* attach = attachType->New();
  ASSERT_NE(attach, nullptr);
  float length = 0.0f;
  EXPECT_EQ(PerformMetaOperation(attach, attachType, nullptr, eMetaOperation_GetLength, &length), eMetaOpDone);
  EXPECT_EQ(length, 1.0f);
  attachType->Delete(attach);

  IdleSlotDefaults idle;
  idle.mBasePriority = 3;
  // Attaching and detaching a script object both succeed with no user data and leave the slot's
  // fields alone.
  EXPECT_EQ(Perform(idle, eMetaOperation_AttachScriptObject, nullptr), eMetaOpDone);
  EXPECT_EQ(Perform(idle, eMetaOperation_DetachScriptObject, nullptr), eMetaOpDone);
  EXPECT_EQ(idle.mBasePriority, 3);

  DCArray<Procedural_LookAt::Constraint> limits;
  // A new look-at constraint starts with a left-right maximum of 30 and an up minimum of -20.
  limits.AddElement(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(limits[0].mMaxLeftRight, 30.0f);
  EXPECT_EQ(limits[0].mMinUp, -20.0f);

  // A capture record made through its description starts at 30 frames per second with compressor
  // type 1.
  MovieCaptureInfo* capture = static_cast<MovieCaptureInfo*>(GetMetaClassDescription<MovieCaptureInfo>()->New());
  EXPECT_EQ(capture->mFPS, 30);
  EXPECT_EQ(capture->mCType.mVal, 1);
  GetMetaClassDescription<MovieCaptureInfo>()->Delete(capture);
}

TEST_F(EngineTypes, ACopiedInverseKinematicsLocksTheTargetAgain) {
  auto* target = new HandleObjectInfo("walk.anm", GetMetaClassDescription<Animation>(), nullptr);
  {
    InverseKinematics source;
    // The lock raises the record's lock count to 1, and copying the IK object takes a second lock.
    source.mhTargetAnimation = HandleLock<Animation>(target);
    EXPECT_EQ(target->mLockCount, 1);
    alignas(InverseKinematics) unsigned char memory[sizeof(InverseKinematics)];
    GetMetaClassDescription<InverseKinematics>()->CopyConstruct(memory, &source);
    auto* copy = reinterpret_cast<InverseKinematics*>(memory);
    EXPECT_EQ(copy->mhTargetAnimation.GetHandleObjectInfo(), target);
    EXPECT_EQ(target->mLockCount, 2);
    // The copy lives in a stack buffer, so its destructor is called by hand, which releases its
    // lock.
    copy->~InverseKinematics();
    EXPECT_EQ(target->mLockCount, 1);
  }
  // Once the source leaves scope, neither a lock nor a handle remains on the record.
  EXPECT_EQ(target->mLockCount, 0);
  EXPECT_EQ(target->mHandleCount, 0);
  delete target;
}

TEST_F(EngineTypes, ReadElementsFollowTheOldOnes) {
  DCArray<Procedural_LookAt::Constraint> three, one;
  for (float f : {1.0f, 2.0f, 3.0f}) {
    Procedural_LookAt::Constraint c;
    c.mMaxUp = f;
    three.Append(c);
  }
  Procedural_LookAt::Constraint first;
  first.mMaxUp = 9.0f;
  one.Append(first);
  // Reading into a non-empty array appends: the one old element stays first, and the three read
  // elements follow, making four.
  EXPECT_EQ(metatest::ReadRoot(metatest::WriteRoot(three), one).mResult, eMetaOpDone);
  ASSERT_EQ(one.mSize, 4);
  EXPECT_EQ(one[0].mMaxUp, 9.0f);
  EXPECT_EQ(one[3].mMaxUp, 3.0f);
  EXPECT_EQ(one[3].mMinLeftRight, -30.0f);
}

TEST_F(EngineTypes, ArithmeticAndInterpolation) {
  int big = 2147483647, one = 1, sum = 0;
  // The record gives the operation code, the other operand and the result slot. Code 0 adds, so
  // 2147483647 + 1 wraps to -2147483648.
  ArithmeticInfo add{0, &one, &sum};
  EXPECT_EQ(Perform(big, eMetaOperation_Arithmetic, &add), eMetaOpDone);
  EXPECT_EQ(sum, -2147483647 - 1);
  unsigned char small = 250, ten = 10, byteSum = 0;
  ArithmeticInfo addBytes{0, &ten, &byteSum};
  // Bytes wrap the same way: 250 + 10 = 260, and 260 − 256 = 4.
  Perform(small, eMetaOperation_Arithmetic, &addBytes);
  EXPECT_EQ(byteSum, 4);
  float a = 1.5f, b = 0.25f, result = 7.0f;
  // Code 1 subtracts the other operand from the object: 1.5 − 0.25 = 1.25.
  ArithmeticInfo sub{1, &b, &result};
  Perform(a, eMetaOperation_Arithmetic, &sub);
  EXPECT_EQ(result, 1.25f);
  // An unhandled code still reports done, but leaves the result slot at 7; bool registers no
  // arithmetic at all.
  ArithmeticInfo other{5, &b, &result};
  result = 7.0f;
  EXPECT_EQ(Perform(a, eMetaOperation_Arithmetic, &other), eMetaOpDone);
  EXPECT_EQ(result, 7.0f);
  EXPECT_EQ(GetMetaClassDescription<bool>()->GetOperation(eMetaOperation_Arithmetic), nullptr);

  float from = 1.0f, to = 3.0f;
  // A float moves toward the target by the factor: 1 + (3 − 1) × 0.5 = 2.
  InterpolateRecord halfway{0.5f, &to};
  Perform(from, eMetaOperation_Interpolate, &halfway);
  EXPECT_EQ(from, 2.0f);
  String text("old"), target("new");
  // A String keeps its old text below a factor of 0.5 and takes the target's text at 0.5.
  InterpolateRecord early{0.25f, &target}, late{0.5f, &target};
  Perform(text, eMetaOperation_Interpolate, &early);
  EXPECT_EQ(text, "old");
  Perform(text, eMetaOperation_Interpolate, &late);
  EXPECT_EQ(text, "new");
  int count = 0, toCount = 10;
  InterpolateRecord far{1e12f, &toCount};
  Perform(count, eMetaOperation_Interpolate, &far);
  EXPECT_EQ(count, 0); // out of range: kept
}

TEST_F(EngineTypes, MapRemovalAndEquivalence) {
  Map<Symbol, int> map;
  map[Symbol("a")] = 1;
  map[Symbol("b")] = 2;
  map[Symbol("c")] = 3;
  // Indexes 5 and -1 are both outside a three-entry map, and neither call removes anything.
  map.RemoveElement(5);
  map.RemoveElement(-1);
  EXPECT_EQ(map.size(), 3u);

  Map<String, bool> x, y;
  x[String("k")] = true;
  y[String("k")] = false;
  // The record holds the equality result and the map to compare with. The same key with different
  // values gives not equal, and the two maps' state CRCs differ.
  EquivalenceRecord record{false, &y};
  Perform(x, eMetaOperation_Equivalence, &record);
  EXPECT_FALSE(record.mbEqual);
  ObjectStateRecord sx, sy;
  Perform(x, eMetaOperation_ObjectState, &sx);
  Perform(y, eMetaOperation_ObjectState, &sy);
  EXPECT_NE(sx.mCrc, sy.mCrc);
}

// ------------------------------------------------------------ stored forms

template <class T>
void RoundTrip(T& in, T& out) {
  // Unlike the dialog helper, this one reads into an object the caller supplies. It also requires
  // a stream header and that the read consume every written byte.
  const std::string bytes = metatest::WriteRoot(in);
  const metatest::ReadOutcome read = metatest::ReadRoot(bytes, out);
  EXPECT_TRUE(read.mHeader);
  EXPECT_EQ(read.mResult, eMetaOpDone) << GetMetaClassDescription<T>()->mpRawTypeName;
  EXPECT_EQ(read.mFlags & MetaStream::kFlagError, 0u);
  EXPECT_EQ(read.mPosition, int64_t(bytes.size()));
}

TEST_F(EngineTypes, EveryClassTypeSurvivesAPlainStream) {
  ObjCacheMgr cache; // handle names read back get records
  {
    MovieCaptureInfo in, out;
    in.mFPS = 24;
    in.mCType.mVal = 4;
    // The output's frame rate is preset to 0, so the read has to overwrite it.
    out.mFPS = 0;
    RoundTrip(in, out);
    EXPECT_EQ(out.mFPS, 24);
    EXPECT_EQ(out.mCType.mVal, 4);
  }
  {
    AudioData in, out;
    in.mFilename = "voice_0001.wav";
    in.mLength = 2.5f;
    RoundTrip(in, out);
    EXPECT_EQ(out.mFilename, "voice_0001.wav");
    EXPECT_EQ(out.mLength, 2.5f);
  }
  {
    DlgConditionTime in, out;
    in.mDlgObjID.mID = Symbol("cond");
    in.mDurationClass = DlgConditionTime::eIndefinitely;
    in.mSeconds = 4.0f;
    RoundTrip(in, out);
    EXPECT_EQ(out.mDlgObjID, in.mDlgObjID);
    EXPECT_EQ(out.mDurationClass, DlgConditionTime::eIndefinitely);
    EXPECT_EQ(out.mSeconds, 4.0f);
  }
  {
    DlgNodeCriteria in, out;
    in.mTestType.mVal = 2;
    in.mFlagsThreshold.mVal = 1;
    in.mCriteriaThreshold.mVal = 2;
    in.mDefaultResult.mVal = 2;
    in.mClassFlags.mFlags = 0x41;
    in.mClassIDs.insert(3);
    in.mClassIDs.insert(11);
    RoundTrip(in, out);
    EXPECT_EQ(out.mTestType.mVal, 2);
    EXPECT_EQ(out.mFlagsThreshold.mVal, 1);
    EXPECT_EQ(out.mCriteriaThreshold.mVal, 2);
    EXPECT_EQ(out.mDefaultResult.mVal, 2);
    EXPECT_EQ(out.mClassFlags.mFlags, 0x41);
    EXPECT_EQ(out.mClassIDs, in.mClassIDs);
  }
  {
    DCArray<DlgNodeInstanceSequence::ElemInstanceData> in, out;
    DlgNodeInstanceSequence::ElemInstanceData e;
    e.mElemID.mID = Symbol("elem");
    e.miCurNumUsesRemaining = 3;
    in.Append(e);
    RoundTrip(in, out);
    ASSERT_EQ(out.mSize, 1);
    EXPECT_EQ(out[0].mElemID, e.mElemID);
    EXPECT_EQ(out[0].miCurNumUsesRemaining, 3);
    Map<DlgObjID, int, DlgObjIDLess> counts, countsOut;
    counts[e.mElemID] = 5;
    // The default id is a key distinct from the element's id, giving two entries in the map.
    counts[DlgObjID()] = 1;
    RoundTrip(counts, countsOut);
    EXPECT_EQ(countsOut.size(), 2u);
    EXPECT_EQ(countsOut[e.mElemID], 5);
  }
  {
    IdleSlotDefaults in, out;
    in.mTransitionDefault.mTransitionTime = 1.5f;
    in.mTransitionOutDefault.mTransitionStyle = 2;
    in.mBasePriority = 7;
    in.mSlotFriendlyName = Symbol("slot");
    RoundTrip(in, out);
    EXPECT_EQ(out.mTransitionDefault.mTransitionTime, 1.5f);
    EXPECT_EQ(out.mTransitionOutDefault.mTransitionStyle, 2);
    EXPECT_EQ(out.mBasePriority, 7);
    EXPECT_EQ(out.mSlotFriendlyName, Symbol("slot"));
  }
  {
    Z7EffectBinaryDataCg::Pass in, out;
    const char program[] = "vs_2_0";
    // The program's size includes its terminating zero, and the read-back block must match byte
    // for byte.
    in.mVertexProgram.SetData(int32_t(sizeof program), program);
    in.mVertexDecl.mStreamFlags = 0x3;
    in.mVertexParameters.Append({4, 8});
    // Only one element is appended, and its mFirstOffset holds the fourth of the four values,
    // which is what the read-back check expects.
    in.mFragmentParameterOffsets.Append({1, 2, 3, 4});
    in.mStateBlock.mData[2] = 0xABCDu;
    in.mParameters.mParameters[7] = 9u;
    in.mFragmentOffsets.Append(6u);
    in.mNeededInterface = 0x10u;
    RoundTrip(in, out);
    ASSERT_EQ(out.mVertexProgram.mDataSize, int32_t(sizeof program));
    EXPECT_EQ(std::memcmp(out.mVertexProgram.mpData, program, sizeof program), 0);
    EXPECT_EQ(out.mVertexDecl.mStreamFlags, 0x3u);
    ASSERT_EQ(out.mVertexParameters.mSize, 1);
    EXPECT_EQ(out.mVertexParameters[0].mLocation, 8);
    EXPECT_EQ(out.mFragmentParameterOffsets[0].mFirstOffset, 4);
    EXPECT_EQ(out.mStateBlock.mData[2], 0xABCDu);
    EXPECT_EQ(out.mParameters.mParameters[7], 9u);
    ASSERT_EQ(out.mFragmentOffsets.mSize, 1);
    EXPECT_EQ(out.mFragmentOffsets[0], 6u);
    EXPECT_EQ(out.mNeededInterface, 0x10u);
    // A copy is deep.
    Z7EffectBinaryDataCg::Pass copy(out);
    EXPECT_NE(copy.mVertexProgram.mpData, out.mVertexProgram.mpData);
    EXPECT_NE(copy.mVertexParameters.mpStorage, out.mVertexParameters.mpStorage);
  }
  {
    DCArray<Z7EffectBinaryDataCg::SamplerState> in, out;
    Z7EffectBinaryDataCg::SamplerState state;
    state.mParameter = 2;
    state.mStateBlock.mData = 0x1234u;
    in.Append(state);
    RoundTrip(in, out);
    ASSERT_EQ(out.mSize, 1);
    EXPECT_EQ(out[0].mParameter, 2);
    EXPECT_EQ(out[0].mStateBlock.mData, 0x1234u);
  }
  {
    DCArray<SkeletonPoseValue::BoneEntry> in, out;
    SkeletonPoseValue::BoneEntry bone;
    bone.mName = Symbol("spine");
    bone.mFlags = 5u;
    in.Append(bone);
    RoundTrip(in, out);
    ASSERT_EQ(out.mSize, 1);
    EXPECT_EQ(out[0].mName, Symbol("spine"));
    EXPECT_EQ(out[0].mFlags, 5u);
    EXPECT_EQ(out[0].mSkeletonIndex, -1); // not stored
    DCArray<SkeletonPoseValue::ValueEntry> values, valuesOut;
    SkeletonPoseValue::ValueEntry v;
    v.mValue.mTrans = Vector3(1, 2, 3);
    v.mTangentMode = 2;
    values.Append(v);
    RoundTrip(values, valuesOut);
    ASSERT_EQ(valuesOut.mSize, 1);
    EXPECT_EQ(valuesOut[0].mValue.mTrans.z, 3.0f);
    EXPECT_EQ(valuesOut[0].mTangentMode, 2);
  }
  {
    auto in = Track<float>({{0.0f, true, eTangentSmooth}, {0.5f, false, 0}});
    in.mName = Symbol("alpha");
    in.mMinVal = -1.0f;
    in.mMaxVal = 2.0f;
    in.mSamples[1].mValue = 2.0f;
    KeyframedValue<float> out;
    RoundTrip(in, out);
    EXPECT_EQ(out.mName, Symbol("alpha"));
    EXPECT_EQ(out.mMinVal, -1.0f);
    EXPECT_EQ(out.mMaxVal, 2.0f);
    ASSERT_EQ(out.GetNumKeys(), 2);
    EXPECT_EQ(out.mSamples[1].mTime, 0.5f);
    EXPECT_FALSE(out.mSamples[1].mbInterpolateToNextKey);
    EXPECT_EQ(out.mSamples[0].mTangentMode, eTangentSmooth);
    EXPECT_EQ(out.mSamples[1].mValue, 2.0f);
    EXPECT_EQ(out.mSamples[1].mRecipTimeToNextSample, 1.0f); // not stored: the new key's default
  }
  {
    KeyframedValue<Handle<Chore>> in, out;
    KeyframedValueSample<Handle<Chore>> key;
    key.mValue = Handle<Chore>(String("dance.chore"));
    in.mSamples.Append(key);
    RoundTrip(in, out);
    ASSERT_EQ(out.GetNumKeys(), 1);
    EXPECT_EQ(out.mSamples[0].mValue.GetObjectName(), in.mSamples[0].mValue.GetObjectName());
  }
  {
    // The single vector stores its constant alone (the name and flags are
    // the animation's to store).
    SingleVector3Value in, out;
    in.mName = Symbol("v");
    in.mFlags = 0x200;
    in.mValue = Vector3(1.0f, -2.5f, 300.0f);
    RoundTrip(in, out);
    // Only the constant comes back; the name and flags read back empty and zero.
    EXPECT_EQ(out.mValue, in.mValue);
    EXPECT_EQ(out.mName, Symbol());
    EXPECT_EQ(out.mFlags, 0u);
    FilterArea area, areaOut;
    area.mText = "north";
    RoundTrip(area, areaOut);
    EXPECT_EQ(areaOut.mText, "north");
  }
}

TEST_F(EngineTypes, LogicItemsThroughTheirDescription) {
  using Item = LogicGroup::LogicItem;
  MetaClassDescription* type = GetMetaClassDescription<Item>();
  auto* item = static_cast<Item*>(type->New());
  ASSERT_NE(item, nullptr);
  // An item made through its description carries the logic-item property flag, and its copy keeps
  // it.
  EXPECT_TRUE(item->mPropertyFlags.mFlags & Item::kPropLogicItem);
  item->mName = "door";
  item->mKeyActionList[Symbol("open")] = 1;
  int count = 4;
  // The key value is set on the item before copying, so reading it from the copy shows that the
  // copy holds the item's property values.
  item->SetKeyValue<int>(Symbol("count"), &count, true);
  auto* copy = static_cast<Item*>(type->New());
  type->Destroy(copy);
  type->CopyConstruct(copy, item);
  EXPECT_EQ(copy->mName, "door");
  EXPECT_EQ(copy->mKeyActionList.size(), 1u);
  int read = 0;
  EXPECT_TRUE(copy->GetKeyValue<int>(Symbol("count"), read, 1));
  EXPECT_EQ(read, 4);
  EXPECT_TRUE(copy->mPropertyFlags.mFlags & Item::kPropLogicItem);
  type->Delete(item);
  type->Delete(copy);
  // The first described member is the property-set base, and the third is mKeyNegateList.
  MetaMemberDescription* base = type->mpMembers;
  EXPECT_STREQ(base->mpName, "Baseclass_PropertySet");
  EXPECT_STREQ(base->mpNext->mpNext->mpName, "mKeyNegateList");
}

} // namespace
