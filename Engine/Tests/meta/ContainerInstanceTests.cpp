// The handle and container instances built at start-up or on first use.
#include "MetaTestSupport.h"
#include "core/Vector.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/StringFilter.h"
#include "meta/propertyset/GlobalPropertyHandles.h"
#include "meta/propertyset/PropertySet.h"
#include "resource/Handle.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using metatest::ReadRoot;
using metatest::WriteRoot;

// The description's type name, converted to std::string so it can be compared with literals.
std::string Name(MetaClassDescription* d) { return d->GetTypeName().c_str(); }

std::vector<int> OperationIds(MetaClassDescription* d) {
  // Lookups reorder the list; the ids in ascending order.
  std::vector<int> ids;
  for (MetaOperationDescription* n = d->mpOperations; n; n = n->mpNext) ids.push_back(n->mId);
  std::sort(ids.begin(), ids.end());
  return ids;
}

// Each test starts with the intrinsic types registered, ready for the description getters to be
// called.
class ContainerInstanceTest : public ::testing::Test {
protected:
  void SetUp() override { metatest::EnsureIntrinsics(); }
};

// Each row pairs a description getter with its expected registered name and its sorted operation
// ids.
TEST_F(ContainerInstanceTest, StartUpInstancesCarryTheirRegisteredNamesAndOperations) {
  struct Row {
    MetaClassDescription* mpType;
    const char* mpName;
    std::vector<int> mOps;
  } rows[] = {
      {GetMetaClassDescription<DCArray<Handle<PropertySet>>>(), "DCArray<Handle<PropertySet>>", {9, 10, 15, 20, 23}},
      {GetMetaClassDescription<DCArray<DCArray<String>>>(), "DCArray<DCArray<String>>", {9, 10, 15, 20, 23}},
      {GetMetaClassDescription<Map<String, String>>(), "Map<String,String,less<String>>", {9, 15, 20}},
      {GetMetaClassDescription<Map<String, bool>>(), "Map<String,bool,less<String>>", {9, 15, 20}},
      {GetMetaClassDescription<Map<String, Vector3>>(), "Map<String,Vector3,less<String>>", {9, 15, 20}},
      {GetMetaClassDescription<Map<String, DCArray<String>>>(),
       "Map<String,DCArray<String>,less<String>>",
       {9, 15, 20}},
      {GetMetaClassDescription<Map<Symbol, int>>(), "Map<Symbol,int,less<Symbol>>", {9, 15, 20}},
      {GetMetaClassDescription<Map<Symbol, bool>>(), "Map<Symbol,bool,less<Symbol>>", {9, 15, 20}},
      {GetMetaClassDescription<Set<int>>(), "Set<int,less<int>>", {20}},
      {GetMetaClassDescription<StringFilter>(), "StringFilter", {}},
  };
  for (const Row& r : rows) {
    EXPECT_EQ(Name(r.mpType), r.mpName);
    EXPECT_EQ(OperationIds(r.mpType), r.mOps) << r.mpName;
    // A row counts as a container exactly when it lists any operation, so StringFilter, with none,
    // must lack MetaFlag_Container.
    const bool container = r.mOps.size() > 0;
    EXPECT_EQ(bool(r.mpType->mFlags & MetaFlag_Container), container) << r.mpName;
    // Every row needs a function table with a CopyConstruct entry.
    ASSERT_NE(r.mpType->mpFunctions, nullptr);
    EXPECT_NE(r.mpType->mpFunctions->CopyConstruct, nullptr) << r.mpName;
  }
  // A getter run again installs nothing twice.
  MetaClassDescription* map = GetMetaClassDescription<Map<String, bool>>();
  EXPECT_EQ((GetMetaClassDescription<Map<String, bool>>()), map);
  // The map still has only its three operations after the second call.
  EXPECT_EQ(OperationIds(map).size(), 3u);
}

TEST_F(ContainerInstanceTest, StringFilterCopiesItsSetThroughTheFunctionTable) {
  MetaClassDescription* type = GetMetaClassDescription<StringFilter>();
  ASSERT_NE(type->mpMembers, nullptr);
  // The filter's description lists exactly one member, mFilterStrings, typed as Set<String>.
  EXPECT_STREQ(type->mpMembers->mpName, "mFilterStrings");
  EXPECT_EQ(type->mpMembers->GetMemberType(), GetMetaClassDescription<Set<String>>());
  EXPECT_EQ(type->mpMembers->mpNext, nullptr);
  StringFilter from;
  from.mFilterStrings.insert("a*");
  from.mFilterStrings.insert("b?");
  alignas(StringFilter) unsigned char place[sizeof(StringFilter)];
  // CopyConstruct builds the filter in aligned stack storage; Destroy runs only its teardown,
  // because the storage is not heap memory.
  type->CopyConstruct(place, &from);
  auto* copy = reinterpret_cast<StringFilter*>(place);
  EXPECT_EQ(copy->mFilterStrings.size(), 2u);
  EXPECT_EQ(copy->mFilterStrings.count("b?"), 1u);
  type->Destroy(copy);
}

TEST_F(ContainerInstanceTest, AKeyReadTwiceKeepsTheLaterValue) {
  Map<String, bool> written;
  written["a"] = true;
  written["b"] = false;
  std::string bytes = WriteRoot(written);
  // The second key becomes "a" as well: "a" true, then "a" false.
  const std::string second(
      "\x01\x00\x00\x00"
      "b",
      5);
  // The key "b" is found by its four-byte length prefix and letter; the byte after the prefix is
  // replaced, so both written keys read as "a".
  const size_t at = bytes.find(second);
  ASSERT_NE(at, std::string::npos);
  bytes[at + 4] = 'a';
  Map<String, bool> read;
  EXPECT_EQ(ReadRoot(bytes, read).mResult, eMetaOpDone);
  ASSERT_EQ(read.size(), 1u);
  // The second "a", written with false, replaces the first, leaving one entry.
  EXPECT_FALSE(read["a"]);
}

TEST_F(ContainerInstanceTest, MapOfArraysEquivalenceStopsAtTheCounts) {
  using M = Map<String, DCArray<String>>;
  MetaClassDescription* type = GetMetaClassDescription<M>();
  auto equal = [type](const M& a, const M& b) {
    // The record starts unequal and points at b; the operation sets mbEqual after comparing a with
    // it.
    EquivalenceRecord record{false, &b};
    PerformMetaOperation(const_cast<M*>(&a), type, nullptr, eMetaOperation_Equivalence, &record);
    return record.mbEqual;
  };
  M a, b;
  a["k"].Append(String("x"));
  b["k"].Append(String("x"));
  EXPECT_TRUE(equal(a, b));
  // The element is edited through mpStorage, so the arrays differ only in content, not in count.
  b["k"].mpStorage[0] = "y";
  EXPECT_FALSE(equal(a, b));
  b["k"].mpStorage[0] = "x";
  // Indexing adds key "l" with an empty array, so the maps differ in entry count.
  b["l"];
  EXPECT_FALSE(equal(a, b));
}

TEST_F(ContainerInstanceTest, KeyInfoObjectStateWithoutAValueIsNotHandled) {
  MetaClassDescription* type = GetMetaClassDescription<PropertySet::KeyInfo>();
  PropertySet::KeyInfo info;
  ObjectStateRecord record;
  // A KeyInfo holding no value answers not handled.
  EXPECT_EQ(PerformMetaOperation(&info, type, nullptr, eMetaOperation_ObjectState, &record), eMetaOpNotHandled);
  const Vector3 stored(1, 2, 3);
  info.mValue.SetValue(&stored, GetMetaClassDescription<Vector3>());
  ObjectStateRecord direct;
  Vector3 v(1, 2, 3);
  const int expected =
      PerformMetaOperation(&v, GetMetaClassDescription<Vector3>(), nullptr, eMetaOperation_ObjectState, &direct);
  // Once it holds a Vector3, the KeyInfo's walk gives the same result and CRC as walking an equal
  // Vector3 directly.
  EXPECT_EQ(PerformMetaOperation(&info, type, nullptr, eMetaOperation_ObjectState, &record), expected);
  EXPECT_EQ(record.mCrc, direct.mCrc);
}

} // namespace

namespace {

TEST(GlobalPropertyHandles, ReleasedAfterTheCacheTheyFreeTheirRecords) {
  metatest::EnsureIntrinsics();
  // The template names run from module_scene.prop at index 0 to module_after_effect.prop at the
  // last index.
  EXPECT_EQ(std::string(kModuleTemplateNames[0]), "module_scene.prop");
  EXPECT_EQ(std::string(kModuleTemplateNames[kModuleTemplateCount - 1]), "module_after_effect.prop");
  EXPECT_TRUE(HandleBase::EmptyHandle().IsEmpty());
  {
    // The handles are set while this cache exists; leaving the block destroys it before the
    // handles are released.
    ObjCacheMgr cache;
    GetModuleTemplateHandle(0) = Handle<PropertySet>(String(kModuleTemplateNames[0]));
    GetGameLogicHandle() = PropertySet::FindOrCreate(kGameLogicPropertyName);
    EXPECT_FALSE(GetModuleTemplateHandle(0).IsEmpty());
    EXPECT_NE(GetGameLogicHandle().GetObject(), nullptr);
  }
  EXPECT_EQ(GetGameLogicHandle().GetObject(), nullptr); // the cache deleted its set
  GetModuleTemplateHandle(0).Clear();                   // ASan: no freed record touched
  // The game-logic handle is reset by assigning the empty handle.
  GetGameLogicHandle() = Handle<PropertySet>(HandleBase::EmptyHandle());
  EXPECT_TRUE(GetGameLogicHandle().IsEmpty());
}

} // namespace
