// The animation, lip-sync and effect records as the reflection layer holds
// them: the animation resource's operations, value ownership and queries,
// the procedural animations, inverse kinematics and pose values, keyed
// samples of chore handles, phoneme tables and their map, and the compiled
// effect data.
#include "MetaTestSupport.h"
#include "animation/AnimationTypes.h"
#include "animation/ProceduralLookAt.h"
#include "animation/values/AnimatedValueClasses.h"
#include "app/types/EngineTypeRegistration.h"
#include "chore/ChoreTypes.h"
#include "core/Heap.h"
#include "core/Thread.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaDefaultOperations.h"
#include "render/device/Z7EffectBinaryData.h"
#include "resource/ObjCacheMgr.h"

#include <cstring>
#include <gtest/gtest.h>
#include <new>
#include <string>

namespace {

class AnimationTypes : public ::testing::Test {
protected:
  void SetUp() override {
    InitMainThread();
    RegisterEngineTypes();
  }
};

using testsupport::U32;
std::string F32(float v) { return std::string(reinterpret_cast<const char*>(&v), 4); }

using metatest::Body;

using metatest::MemberNames;

// A value type whose check always fails, and an animated value holding
// one; the value counts its destructions and mixer sorts.
struct FailingCheck {
  static constexpr char kMetaTypeName[] = "class FxFailingCheck";
  static int Check(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return eMetaOpFailed; }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[1]{};
    InstallMetaOperations(d, sOps, {{eMetaOperation_ObjectState, Check}});
  }
  int32_t mWord = 0;
};

class CountingValue : public AnimationValueInterfaceBase {
public:
  static constexpr char kMetaTypeName[] = "class FxCountingValue";
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaMemberDescription sMembers[1]{};
    SetMetaMembers(d, sMembers, {META_MEMBER(CountingValue, mCheck)});
  }
  static int& Destroyed() {
    static int n = 0;
    return n;
  }
  ~CountingValue() override { ++Destroyed(); }
  MetaClassDescription* GetConcreteMetaClassDescription() const override {
    return GetMetaClassDescription<CountingValue>();
  }
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<FailingCheck>(); }
  void ComputeValue(void*, float, const float*) override {}
  void SortMixerValues() override {
    ++mSorts;
    mFlags &= ~kFlagMixerDirty;
  }

  FailingCheck mCheck;
  int mSorts = 0;
};

template <class T>
int Perform(T& object, int id, void* userData) {
  return PerformMetaOperation(&object, GetMetaClassDescription<T>(), nullptr, id, userData);
}

// GetLength copies mLength into the float given as user data; length starts at 0 so a done answer
// that wrote nothing would still fail the check. SetObjectName stores the mixed-case text as a
// name that compares equal to the Symbol of its lower-cased form.
TEST_F(AnimationTypes, AnimationOperations) {
  Animation animation;
  animation.mLength = 2.5f;
  float length = 0.0f;
  EXPECT_EQ(Perform(animation, eMetaOperation_GetLength, &length), eMetaOpDone);
  EXPECT_EQ(length, 2.5f);
  String name("Walk_Cycle.anm");
  EXPECT_EQ(Perform(animation, eMetaOperation_SetObjectName, &name), eMetaOpDone);
  EXPECT_EQ(animation.mName, Symbol("walk_cycle.anm"));
  EXPECT_STREQ(GetMetaClassDescription<Animation>()->mpFileExtension, "anm");

  // The object-state walk covers the values and answers done even when a
  // value's own walk fails.
  auto* value = new CountingValue;
  animation.mValues.Append(value);
  ObjectStateRecord state;
  // Walking the value directly fails because its one described member, mCheck, answers
  // eMetaOpFailed; the same value reached through the animation's walk does not turn the
  // animation's answer into a failure.
  EXPECT_EQ(MetaOperation_ObjectState(value, GetMetaClassDescription<CountingValue>(), nullptr, &state), eMetaOpFailed);
  EXPECT_EQ(Perform(animation, eMetaOperation_ObjectState, &state), eMetaOpDone);
}

// The engine stores no value data, so it stores no count of values either:
// an animation that held values reads back empty instead of being refused.
TEST_F(AnimationTypes, AnAnimationWrittenWithValuesReadsBackEmpty) {
  Animation in;
  in.mLength = 1.5f;
  in.mValues.Append(new CountingValue);
  in.mValues.Append(new CountingValue);
  Animation out;
  // WriteRoot serializes the root object to bytes and ReadRoot fills out from them; mResult must
  // be done even though two values were written.
  ASSERT_EQ(metatest::ReadRoot(metatest::WriteRoot(in), out).mResult, eMetaOpDone);
  EXPECT_EQ(out.mValues.mSize, 0);
  EXPECT_EQ(out.mLength, 1.5f);
}

TEST_F(AnimationTypes, ValuesAreReleasedByWhereTheyLive) {
  // The destruction counter is shared by every CountingValue in every test, so it is zeroed before
  // this test counts.
  CountingValue::Destroyed() = 0;
  auto* animation = new Animation;
  animation->mLength = 3.0f;
  // Two values placed in the animation's own block, one on the heap, one
  // that belongs to someone else.
  void* block = Heap::Alloc(2 * sizeof(CountingValue));
  auto* inBlock0 = new (block) CountingValue;
  auto* inBlock1 = new (static_cast<char*>(block) + sizeof(CountingValue)) CountingValue;
  // The block and its byte size are handed to the animation, which is how it tells that inBlock0
  // and inBlock1 live inside it: they are destroyed in place on release rather than freed one by
  // one.
  animation->AdoptValueBlock(block, 2 * sizeof(CountingValue));
  CountingValue notOwned;
  // kValueNotOwned marks a value the animation must neither destroy nor free; this one lives on
  // the test's stack.
  notOwned.mFlags = Animation::kValueNotOwned;
  // The four values mix every kind of storage: block, heap, not owned, block, with the block's two
  // values separated in the list.
  for (AnimationValueInterfaceBase* v :
       std::initializer_list<AnimationValueInterfaceBase*>{inBlock0, new CountingValue, &notOwned, inBlock1})
    animation->mValues.Append(v);

  // The copy entry moves everything to the copy.
  MetaClassDescription* type = GetMetaClassDescription<Animation>();
  auto* copy = static_cast<Animation*>(Heap::Alloc(sizeof(Animation)));
  // CopyConstruct builds the Animation in the raw Heap::Alloc storage and takes the values over
  // instead of duplicating them, leaving the source with none.
  type->CopyConstruct(copy, animation);
  EXPECT_EQ(copy->mValues.mSize, 4);
  EXPECT_EQ(copy->mLength, 3.0f);
  EXPECT_EQ(animation->mValues.mSize, 0);
  // Deleting the emptied source destroys no value, so the counter stays at 0.
  type->Delete(animation);
  EXPECT_EQ(CountingValue::Destroyed(), 0);

  // ReleaseValues also resets mLength from 3.0 to 0, as checked below.
  copy->ReleaseValues();
  // Three destroyed (the two in place, the heap one freed), the other's
  // value untouched; the sanitizer sees any free of the block's inside.
  EXPECT_EQ(CountingValue::Destroyed(), 3);
  EXPECT_EQ(copy->mValues.mSize, 0);
  EXPECT_EQ(copy->mLength, 0.0f);
  type->Delete(copy);
}

TEST_F(AnimationTypes, ValueQueries) {
  Animation empty;
  // With no values, both all-constant and all-empty hold vacuously, and no value can be additive.
  EXPECT_TRUE(empty.AreAllValuesConstant());
  EXPECT_TRUE(empty.AreAllValuesEmpty());
  EXPECT_FALSE(empty.HasAdditiveValue());

  Animation animation;
  auto* none = new KeyframedValue<float>;
  auto* one = new KeyframedValue<float>;
  one->mSamples.Append(KeyframedValueSample<float>());
  auto* single = new SingleValue<float>;
  for (AnimationValueInterfaceBase* v : std::initializer_list<AnimationValueInterfaceBase*>{none, one, single})
    animation.mValues.Append(v);
  // A keyframed value with zero samples, one with a single sample and a single value all count as
  // constant; the one-sample value is enough to make the animation not all empty.
  EXPECT_TRUE(animation.AreAllValuesConstant());
  EXPECT_FALSE(animation.AreAllValuesEmpty());
  // A second sample makes the keyframed value vary over time, so the animation is no longer all
  // constant.
  one->mSamples.Append(KeyframedValueSample<float>());
  EXPECT_FALSE(animation.AreAllValuesConstant());

  // Kinds are the flag word's top byte, read signed.
  one->mFlags = 0xFF000000u;
  single->mFlags = 0x05000000u;
  EXPECT_TRUE(animation.HasValueOfKind(-1));
  EXPECT_TRUE(animation.HasValueOfKind(5));
  EXPECT_FALSE(animation.HasValueOfKind(3));

  // A value flagged for sorting is sorted before it is asked.
  auto* mixer = new CountingValue;
  // The dirty flag makes HasAdditiveValue call SortMixerValues first, which bumps mSorts to 1 and
  // clears the dirty bit; the additive bit is what the query then finds.
  mixer->mFlags = AnimationValueInterfaceBase::kFlagMixerDirty | AnimationValueInterfaceBase::kFlagAdditive;
  animation.mValues.Append(mixer);
  EXPECT_TRUE(animation.HasAdditiveValue());
  EXPECT_EQ(mixer->mSorts, 1);
  // With every flag cleared the mixer is neither dirty nor additive, and no other value is
  // additive.
  mixer->mFlags = 0;
  EXPECT_FALSE(animation.HasAdditiveValue());
}

TEST_F(AnimationTypes, TheProceduralLookAt) {
  MetaClassDescription* type = GetMetaClassDescription<Procedural_LookAt>();
  // MemberNames lists each member name followed by a space, base class first.
  EXPECT_EQ(MemberNames(type),
            "Baseclass_Animation mHostNode mTargetAgent mTargetNode mTargetOffset mbUsePrivateNode ");
  // Unlike Animation, whose extension is "anm", the look-at has no file extension.
  EXPECT_EQ(type->mpFileExtension, nullptr);
  auto* lookAt = static_cast<Procedural_LookAt*>(type->New());
  float length = 0.0f;
  EXPECT_EQ(PerformMetaOperation(lookAt, type, nullptr, eMetaOperation_GetLength, &length), eMetaOpDone);
  // A new look-at reports a length of 1.0 without mLength being set here.
  EXPECT_EQ(length, 1.0f);
  EXPECT_EQ(PerformMetaOperation(lookAt, type, nullptr, eMetaOperation_SetupChoreResource, nullptr), eMetaOpDone);

  // The object-state walk reaches each of the six members.
  auto check = [&] {
    ObjectStateRecord state;
    PerformMetaOperation(lookAt, type, nullptr, eMetaOperation_ObjectState, &state);
    return state.mCrc;
  };
  uint32_t last = check();
  auto changed = [&] {
    const uint32_t now = check();
    const bool differs = now != last;
    last = now;
    return differs;
  };
  // mName belongs to the Animation base, so this covers Baseclass_Animation.
  lookAt->mName = Symbol("look");
  EXPECT_TRUE(changed());
  lookAt->mHostNode = "head";
  EXPECT_TRUE(changed());
  lookAt->mTargetAgent = "cam";
  EXPECT_TRUE(changed());
  lookAt->mTargetNode = "LookHere";
  EXPECT_TRUE(changed());
  lookAt->mTargetOffset = Vector3(0, 1, 0);
  EXPECT_TRUE(changed());
  lookAt->mbUsePrivateNode = true;
  EXPECT_TRUE(changed());

  // The "Use Private Node" key's callback stores the key's value.
  Method1<Procedural_LookAt, bool> callback(lookAt, &Procedural_LookAt::SetUsePrivateNode);
  bool off = false;
  callback.Call(&off, GetMetaClassDescription<bool>());
  EXPECT_FALSE(lookAt->mbUsePrivateNode);
  type->Delete(lookAt);

  // The value's joint index follows the skeleton of the pose it is given.
  Procedural_LookAt_Value value;
  value.mHostJointName = Symbol("head");
  Skeleton joints, others;
  for (const char* name : {"hip", "head"}) {
    Skeleton::Entry e;
    e.mJointName = Symbol(name);
    joints.mEntries.Append(e);
  }
  others.mEntries.Append(joints.mEntries[0]);
  // -1 means no joint is cached before any skeleton has been seen.
  EXPECT_EQ(value.GetCachedJointIndex(), -1);
  value.UpdateCachedJointIndex(&joints);
  // "head" is the second entry of hip, head, so the cached index is 1.
  EXPECT_EQ(value.GetCachedJointIndex(), 1);
  joints.mEntries[1].mJointName = Symbol("neck"); // the same skeleton again: nothing looked up
  value.UpdateCachedJointIndex(&joints);
  EXPECT_EQ(value.GetCachedJointIndex(), 1);
  value.UpdateCachedJointIndex(&others);
  // The other skeleton holds only "hip", so "head" is not found and the index falls back to -1.
  EXPECT_EQ(value.GetCachedJointIndex(), -1);
  joints.mEntries.Append(others.mEntries[0]); // a grown skeleton is looked up again
  value.UpdateCachedJointIndex(&joints);
  // The grown skeleton is now hip, neck, hip; the new lookup sees the renamed entry, finds no
  // "head" and gives -1.
  EXPECT_EQ(value.GetCachedJointIndex(), -1);
}

// The look-at's settings go through the member walk and come back field by
// field.
TEST_F(AnimationTypes, TheLookAtSurvivesAPlainStream) {
  Procedural_LookAt in, out;
  in.mName = Symbol("look");
  in.mHostNode = "head";
  in.mTargetAgent = "cam";
  in.mTargetNode = "LookHere";
  // Each offset component differs, with a fraction and a negative, so a swapped or dropped axis
  // would show.
  in.mTargetOffset = Vector3(0.5f, 1, -2);
  in.mbUsePrivateNode = true;
  const std::string bytes = metatest::WriteRoot(in);
  EXPECT_EQ(metatest::ReadRoot(bytes, out).mResult, eMetaOpDone);
  EXPECT_EQ(out.mName, Symbol("look"));
  EXPECT_EQ(out.mHostNode, "head");
  EXPECT_EQ(out.mTargetAgent, "cam");
  EXPECT_EQ(out.mTargetNode, "LookHere");
  EXPECT_EQ(out.mTargetOffset.x, 0.5f);
  EXPECT_EQ(out.mTargetOffset.y, 1.0f);
  EXPECT_EQ(out.mTargetOffset.z, -2.0f);
  EXPECT_TRUE(out.mbUsePrivateNode);
}

TEST_F(AnimationTypes, ProceduralEyesAndInverseKinematics) {
  MetaClassDescription* eyesType = GetMetaClassDescription<ProceduralEyes>();
  EXPECT_EQ(MemberNames(eyesType), "Baseclass_Animation ");
  auto* eyes = static_cast<ProceduralEyes*>(eyesType->New());
  float length = 0.0f;
  EXPECT_EQ(PerformMetaOperation(eyes, eyesType, nullptr, eMetaOperation_GetLength, &length), eMetaOpDone);
  EXPECT_EQ(length, 1.0f);
  // Reached through the Animation base, the eyes answer their own type.
  void* object = static_cast<Animation*>(eyes);
  MetaClassDescription* found = GetMetaClassDescription<Animation>();
  found->CastToConcrete(&object, &found);
  EXPECT_EQ(found, eyesType);
  eyesType->Delete(eyes);

  MetaClassDescription* ikType = GetMetaClassDescription<InverseKinematics>();
  EXPECT_EQ(MemberNames(ikType), "Baseclass_InverseKinematicsBase mhTargetAnimation ");
  // A cache manager is kept alive for the scope in which handles are created and read.
  ObjCacheMgr cache;
  InverseKinematics in, out;
  in.mhTargetAnimation = HandleLock<Animation>(Handle<Animation>(String("reach.anm")).GetHandleObjectInfo());
  const std::string bytes = metatest::WriteRoot(in);
  EXPECT_EQ(metatest::ReadRoot(bytes, out).mResult, eMetaOpDone);
  EXPECT_EQ(out.mhTargetAnimation.GetObjectName(), "reach.anm");
  // in and out lock the same handle record, which gives a lock count of 2.
  EXPECT_EQ(out.mhTargetAnimation.GetHandleObjectInfo()->mLockCount, 2);
}

TEST_F(AnimationTypes, SkeletonPosesSurviveAPlainStream) {
  SkeletonPoseValue in;
  in.mName = Symbol("pose");
  SkeletonPoseValue::BoneEntry bone;
  bone.mName = Symbol("hip");
  in.mBones.Append(bone);
  SkeletonPoseValue::Sample key;
  key.mTime = 0.5f;
  key.mRecipTimeToNextSample = 4.0f;
  key.mFastValues.Append(Transform());
  SkeletonPoseValue::ValueEntry entry;
  entry.mTangentMode = 3;
  key.mValues.Append(entry);
  in.mSamples.Append(key);
  in.mFastBoneCount = 1;
  SkeletonPoseValue out;
  const std::string bytes = metatest::WriteRoot(in);
  EXPECT_EQ(metatest::ReadRoot(bytes, out).mResult, eMetaOpDone);
  EXPECT_EQ(out.mName, Symbol("pose"));
  EXPECT_EQ(out.mFastBoneCount, 1);
  ASSERT_EQ(out.mSamples.mSize, 1);
  EXPECT_EQ(out.mSamples[0].mTime, 0.5f);
  // This differs from chore-handle keys, whose reciprocal gap is not written.
  EXPECT_EQ(out.mSamples[0].mRecipTimeToNextSample, 4.0f); // stored in pose keys
  EXPECT_EQ(out.mSamples[0].mFastValues.mSize, 1);
  ASSERT_EQ(out.mSamples[0].mValues.mSize, 1);
  EXPECT_EQ(out.mSamples[0].mValues[0].mTangentMode, 3);
  EXPECT_EQ(out.mBones[0].mName, Symbol("hip"));
}

// A key of a chore-handle track is stored as time, interpolation flag,
// tangent mode and handle; its reciprocal gap is not in the stream.
TEST_F(AnimationTypes, ChoreKeysStoreFourMembers) {
  ObjCacheMgr cache;
  EXPECT_EQ(MemberNames(GetMetaClassDescription<KeyframedValue<Handle<Chore>>>()),
            "Baseclass_AnimatedValueInterface<T> Baseclass_KeyframedValueInterface mMinVal mMaxVal mSamples ");
  KeyframedValueSample<Handle<Chore>> key;
  key.mTime = 1.5f;
  key.mRecipTimeToNextSample = 9.0f;
  key.mbInterpolateToNextKey = false;
  key.mTangentMode = eTangentFlat;
  key.mValue = Handle<Chore>(String("dance.chore"));
  const std::string name = "dance.chore";
  // The body is the four bytes of 1.5f, the character '0' for the false interpolation flag, the
  // tangent mode as four bytes, a size of 8 plus the name length (19 for the 11-byte name), the
  // length 11, then the name; 9.0f appears nowhere.
  const std::string expected =
      F32(1.5f) + "0" + U32(eTangentFlat) + U32(uint32_t(8 + name.size())) + U32(uint32_t(name.size())) + name;
  EXPECT_EQ(Body(metatest::WriteRoot(key)), expected);
}

TEST_F(AnimationTypes, TheStringDescriptionIsBuiltOnce) {
  MetaClassDescription* first = GetMetaClassDescription<String>();
  EXPECT_EQ(GetMetaClassDescription<String>(), first);
  int found = 0;
  // The global description list is walked and every entry with String's type hash is counted;
  // exactly one means the getter registered String a single time.
  for (MetaClassDescription* d = MetaClassDescription::GetFirstDescription(); d; d = d->mpNextDescription)
    if (d->mTypeHash == first->mTypeHash) ++found;
  EXPECT_EQ(found, 1);
  EXPECT_EQ(first->mFlags & 0x4u, 0x4u);
}

TEST_F(AnimationTypes, PhonemeTables) {
  ObjCacheMgr cache;
  MetaClassDescription* type = GetMetaClassDescription<PhonemeTable>();
  EXPECT_STREQ(type->mpFileExtension, "ptable");
  PhonemeTable table;
  // A newly built table already holds the twelve default phonemes listed below.
  EXPECT_EQ(table.mAnimations.size(), 12u);
  for (const char* phoneme : {"AA", "EE", "I", "O", "U", "MM", "FV", "TH", "LL", "NN", "SH", "Default"})
    EXPECT_EQ(table.mAnimations.count(Symbol(phoneme)), 1u) << phoneme;
  String name("mouth.ptable");
  EXPECT_EQ(PerformMetaOperation(&table, type, nullptr, eMetaOperation_SetObjectName, &name), eMetaOpDone);
  EXPECT_EQ(table.mName, "mouth.ptable");

  // Reading adds to the default entries; a stored phoneme keeps the file's
  // value.
  PhonemeTable stored;
  // Clearing leaves only the two entries written below, AA and ZZ.
  stored.mAnimations.clear();
  PhonemeTable::PhonemeEntry aa;
  aa.mAnimation.mhAnim = Handle<Animation>(String("aa.anm"));
  aa.mRelativePriority = 4;
  stored.mAnimations[Symbol("AA")] = aa;
  stored.mAnimations[Symbol("ZZ")] = PhonemeTable::PhonemeEntry();
  PhonemeTable read;
  const std::string bytes = metatest::WriteRoot(stored);
  EXPECT_EQ(metatest::ReadRoot(bytes, read).mResult, eMetaOpDone);
  // The read table starts with its twelve defaults; AA is overwritten by the stored entry and ZZ
  // is added, giving 13.
  EXPECT_EQ(read.mAnimations.size(), 13u);
  EXPECT_EQ(read.mAnimations[Symbol("AA")].mRelativePriority, 4);

  // The map under the older type hash.
  EXPECT_EQ(MetaClassDescription::FindByHash(0x864794AA58A0278Bull),
            (GetMetaClassDescription<Map<Symbol, PhonemeTable::PhonemeEntry>>()));

  // A copy holds its own entries, naming the same resources.
  HandleObjectInfo* info = stored.mAnimations[Symbol("AA")].mAnimation.mhAnim.GetHandleObjectInfo();
  const int32_t before = info->mHandleCount;
  // New builds a default table; Destroy tears it down and leaves the storage raw, so CopyConstruct
  // can build the copy in it.
  auto* copy = static_cast<PhonemeTable*>(type->New());
  type->Destroy(copy);
  type->CopyConstruct(copy, &stored);
  EXPECT_EQ(copy->mAnimations[Symbol("AA")].mAnimation.mhAnim.GetHandleObjectInfo(), info);
  // The copy's handle shares the same record and adds one handle to its count; deleting the copy
  // removes that one again.
  EXPECT_EQ(info->mHandleCount, before + 1);
  type->Delete(copy);
  EXPECT_EQ(info->mHandleCount, before);
}

TEST_F(AnimationTypes, ThePhonemeMapAsAContainer) {
  ObjCacheMgr cache;
  Map<Symbol, PhonemeTable::PhonemeEntry> map;
  for (const char* phoneme : {"AA", "EE", "MM"}) map[Symbol(phoneme)].mRelativePriority = 1;
  ContainerInterface& container = map;
  // Index 5 lies past the three entries: there is no element, the name is empty, and removing it
  // leaves the size at 3.
  EXPECT_EQ(container.GetElement(5), nullptr);
  EXPECT_EQ(container.GetElementName(5), "");
  EXPECT_EQ(container.GetElementName(0), ""); // a Symbol keeps no text
  container.RemoveElement(5);
  EXPECT_EQ(map.size(), 3u);
  const Symbol added("OO");
  map[Symbol("AA")].mAnimation.mhChore = Handle<Chore>(String("aa.chore"));
  // A key with no source value inserts a default entry: both handles empty and priority 0.
  container.SetElement(0, &added, nullptr, nullptr);
  ASSERT_EQ(map.count(added), 1u);
  EXPECT_TRUE(map[added].mAnimation.mhAnim.IsEmpty());
  EXPECT_TRUE(map[added].mAnimation.mhChore.IsEmpty());
  EXPECT_EQ(map[added].mRelativePriority, 0);
  const Symbol another("UU");
  const int32_t before = map[Symbol("AA")].mAnimation.mhChore.GetHandleObjectInfo()->mHandleCount;
  // With AA's entry as the source, the new entry copies it: the chore handle's count rises by one
  // and the priority is 1.
  container.SetElement(0, &another, &map[Symbol("AA")], nullptr);
  EXPECT_EQ(map[another].mAnimation.mhChore.GetHandleObjectInfo()->mHandleCount, before + 1);
  EXPECT_EQ(map[another].mRelativePriority, 1);
}

TEST_F(AnimationTypes, CompiledEffectData) {
  // The Cg description's New gives no object, while the HLSL one below does.
  EXPECT_EQ(GetMetaClassDescription<Z7EffectBinaryDataCg>()->New(), nullptr);
  MetaClassDescription* type = GetMetaClassDescription<Z7EffectBinaryDataHlsl_D3D>();
  auto* made = static_cast<Z7EffectBinaryDataHlsl_D3D*>(type->New());
  ASSERT_NE(made, nullptr);
  // Construction sets mPlatform to 2 and leaves both arrays empty, whether through New or through
  // Construct into aligned storage.
  EXPECT_EQ(made->mPlatform, 2);
  EXPECT_EQ(made->mPasses.mSize, 0);
  EXPECT_EQ(made->mSamplerState.mSize, 0);
  alignas(Z7EffectBinaryDataHlsl_D3D) unsigned char memory[sizeof(Z7EffectBinaryDataHlsl_D3D)];
  type->Construct(memory);
  EXPECT_EQ(reinterpret_cast<Z7EffectBinaryDataHlsl_D3D*>(memory)->mPlatform, 2);
  type->Destroy(memory);

  // Reached through its base, it answers its own description.
  void* object = static_cast<Z7EffectBinaryData*>(made);
  MetaClassDescription* found = GetMetaClassDescription<Z7EffectBinaryData>();
  found->CastToConcrete(&object, &found);
  EXPECT_EQ(found, type);
  // The concrete object starts at the same address as its base, so the pointer is unchanged.
  EXPECT_EQ(object, static_cast<void*>(made));

  made->mVariance = 0x31u;
  made->mPasses.Append(Z7EffectBinaryDataCg::Pass());
  made->mPasses[0].mNeededInterface = 0x4u;
  Z7EffectBinaryDataCg::SamplerState sampler;
  sampler.mParameter = 6;
  made->mSamplerState.Append(sampler);
  made->mParameters.mParameters[1] = 0x8u;
  Z7EffectBinaryDataHlsl_D3D out;
  // out is preset to 9 so that the 2 read back afterwards shows the platform is 2 after reading,
  // not left over from construction.
  out.mPlatform = 9;
  const std::string bytes = metatest::WriteRoot(*made);
  EXPECT_EQ(metatest::ReadRoot(bytes, out).mResult, eMetaOpDone);
  EXPECT_EQ(out.mPlatform, 2);
  EXPECT_EQ(out.mVariance, 0x31u);
  ASSERT_EQ(out.mPasses.mSize, 1);
  EXPECT_EQ(out.mPasses[0].mNeededInterface, 0x4u);
  ASSERT_EQ(out.mSamplerState.mSize, 1);
  EXPECT_EQ(out.mSamplerState[0].mParameter, 6);
  EXPECT_EQ(out.mParameters.mParameters[1], 0x8u);

  // A copy is in no list.
  made->mpNext = made;
  Z7EffectBinaryDataHlsl_D3D copy(*made);
  EXPECT_EQ(copy.mpNext, nullptr);
  made->mpNext = nullptr;
  type->Delete(made);
}

} // namespace
