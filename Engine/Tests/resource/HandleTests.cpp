// Handles, handle records and the cache's name index.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FileTestSupport.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaOperation.h"
#include "core/Checksum.h"
#include "resource/Handle.h"

namespace {

using filetest::ConsoleCapture;

int CountLines(ConsoleCapture& console, const std::string& text) {
  int n = 0;
  for (const ConsoleCapture::Line& line : console.Lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

// A resource type whose operations are counted. Its Load makes an object
// unless the name holds "missing".
struct Counted {
  static constexpr char kMetaTypeName[] = "class HandleTestResource";
  static inline int sLoads = 0, sSetHandle = 0, sLocks = 0, sUnlocks = 0, sLive = 0;
  static inline std::string sLastLoadName, sLastObjectName;

  Counted() { ++sLive; }
  Counted(const Counted&) { ++sLive; }
  ~Counted() { --sLive; }

  static void Reset() { sLoads = sSetHandle = sLocks = sUnlocks = 0; }

  static int Load(void*, MetaClassDescription* type, MetaMemberDescription*, void* userData) {
    auto* load = static_cast<MetaLoadRecord*>(userData);
    ++sLoads;
    sLastLoadName = load->mName.c_str();
    if (load->mName.Contains("missing")) return eMetaOpFailed;
    load->mpObject = type->New();
    load->mbLoaded = true;
    return eMetaOpDone;
  }
  static int SetHandle(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return ++sSetHandle, 1; }
  static int Lock(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return ++sLocks, 1; }
  static int Unlock(void*, MetaClassDescription*, MetaMemberDescription*, void*) { return ++sUnlocks, 1; }
  static int SetName(void*, MetaClassDescription*, MetaMemberDescription*, void* userData) {
    sLastObjectName = static_cast<String*>(userData)->c_str();
    return 1;
  }

  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaOperationDescription ops[5];
    d.mpFileExtension = "tres";
    ops[0] = {eMetaOperation_Load, Load, nullptr};
    ops[1] = {eMetaOperation_SetHandle, SetHandle, nullptr};
    ops[2] = {eMetaOperation_Lock, Lock, nullptr};
    ops[3] = {eMetaOperation_Unlock, Unlock, nullptr};
    ops[4] = {eMetaOperation_SetObjectName, SetName, nullptr};
    for (auto& op : ops) d.InstallOperation(&op);
  }
};

struct Other {
  static constexpr char kMetaTypeName[] = "class HandleTestOther";
};

class HandleTest : public ::testing::Test {
protected:
  void SetUp() override {
    static const bool ready = (RegisterIntrinsicMetaOperations(), true);
    (void)ready;
    Counted::Reset();
  }
  ObjCacheMgr cache;
  ConsoleCapture console;
};

TEST_F(HandleTest, CountsFollowCopiesAssignmentsAndClears) {
  HandleObjectInfo* info = cache.AddCachedObject("Thing.tres", nullptr, GetMetaClassDescription<Counted>());
  EXPECT_EQ(info->mHandleCount, 1);  // the cache's own
  {
    Handle<Counted> a(info);
    Handle<Counted> b(a);
    EXPECT_EQ(info->mHandleCount, 3);
    a = a;  // its own record: counted first, released last
    EXPECT_EQ(info->mHandleCount, 3);
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(info->mHandleCount, 2);
    b.SetObject(nullptr);
    EXPECT_EQ(info->mHandleCount, 2);
  }
  EXPECT_EQ(info->mHandleCount, 1);
}

TEST_F(HandleTest, NamesFoldToLowerCaseAndTypesMustAgree) {
  MetaClassDescription* type = GetMetaClassDescription<Counted>();
  HandleObjectInfo* info = cache.AddCachedObject("Mixed_Case.TRES", nullptr, type);
  EXPECT_EQ(std::string(info->mObjectName.c_str()), "mixed_case.tres");
  EXPECT_EQ(cache.FindCachedObject("MIXED_case.tres"), info);
  EXPECT_EQ(cache.FindCachedObject("other.tres"), nullptr);

  struct Case {
    const char* mpName;
    MetaClassDescription* mpType;
    bool mbFound;
  } cases[] = {
      {"mixed_case.tres", type, true},                               // cached, same type
      {"mixed_case.tres", nullptr, true},                            // cached, no type asked
      {"mixed_case.tres", GetMetaClassDescription<Other>(), false},  // cached as another type
      {"", type, false},                                             // no name
      {"fresh.tres", nullptr, true},                                 // type from the extension
      {"fresh.nosuchext", nullptr, false},                           // no type has it
  };
  for (const Case& c : cases) {
    Handle<Counted> h;
    h.SetObjectByName(c.mpName, c.mpType);
    EXPECT_EQ(!h.IsEmpty(), c.mbFound) << c.mpName;
  }
  HandleObjectInfo* fresh = cache.FindCachedObject("fresh.tres");
  ASSERT_NE(fresh, nullptr);
  EXPECT_EQ(fresh->mpType, type);
  EXPECT_TRUE(fresh->mFlags & HandleObjectInfo::kLoadRequested);
  EXPECT_EQ(Counted::sLoads, 0);  // naming a resource reads nothing
}

TEST_F(HandleTest, FirstAccessLoadsOnceAndFailuresStick) {
  Handle<Counted> good(String("good.tres"));
  Handle<Counted> bad(String("missing.tres"));
  EXPECT_FALSE(good.IsLoaded());
  Counted* object = good.GetObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(good.GetObject(), object);
  EXPECT_EQ(Counted::sLoads, 1);
  EXPECT_EQ(Counted::sLastLoadName, "good.tres");
  EXPECT_EQ(Counted::sLastObjectName, "good.tres");
  EXPECT_EQ(Counted::sSetHandle, 1);
  EXPECT_TRUE(good.IsLoaded());
  EXPECT_TRUE(console.Has("Loaded: good.tres", "Cache"));

  EXPECT_EQ(bad.GetObject(), nullptr);
  EXPECT_EQ(bad.GetObject(), nullptr);
  EXPECT_EQ(Counted::sLoads, 2);  // the failure is remembered
  EXPECT_FALSE(bad.IsLoaded());
  EXPECT_EQ(CountLines(console, "Failed to load: missing.tres"), 1);
}

TEST_F(HandleTest, LockOperationsRunOnTheZeroTransitionsOnly) {
  Handle<Counted> h(String("locked.tres"));
  HandleObjectInfo* info = h.mpHandleObjectInfo;
  info->ModifyLockCount(1);
  info->ModifyLockCount(-1);
  EXPECT_EQ(Counted::sLocks + Counted::sUnlocks, 0);  // no object yet
  ASSERT_NE(h.GetObject(), nullptr);
  for (int delta : {1, 1, -1, -1}) info->ModifyLockCount(delta);
  EXPECT_EQ(Counted::sLocks, 1);
  EXPECT_EQ(Counted::sUnlocks, 1);
}

TEST_F(HandleTest, EqualityComparesObjectsWhenBothAreThereElseRecords) {
  Counted object;
  HandleObjectInfo* first = cache.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), &object);
  HandleObjectInfo* second = cache.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), &object);
  HandleObjectInfo* empty1 = cache.AddCachedObject("a.tres", nullptr, GetMetaClassDescription<Counted>());
  Handle<Counted> a(first), b(second), c(empty1), d(empty1), none1, none2;
  EXPECT_TRUE(a == b);  // one object, two records
  EXPECT_TRUE(c == d);  // not loaded: the same record
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == none1);
  EXPECT_TRUE(none1 == none2);
  EXPECT_TRUE(a.IsLoaded());  // no loader: nothing to load
  EXPECT_FALSE(none1.IsLoaded());
}

TEST_F(HandleTest, HandleDescriptionsWriteNamesAndConvert) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  EXPECT_EQ(type->mFlags & 0x20004u, 0x20004u);
  ASSERT_NE(type->mpMembers, nullptr);
  EXPECT_STREQ(type->mpMembers->mpName, "Baseclass_HandleBase");
  EXPECT_EQ(type->mpMembers->mFlags, MetaFlag_BaseSubobject);

  Handle<Counted> from(String("Conv.tres")), to;
  ConvertFromRecord byHandle{&from, type};
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_TRUE(to == from);
  String name("other.tres");
  ConvertFromRecord byName{&name, GetMetaClassDescription<String>()};
  PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byName);
  EXPECT_EQ(std::string(to.GetObjectName().c_str()), "other.tres");
  int number = 5;
  ConvertFromRecord byInt{&number, GetMetaClassDescription<int>()};
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byInt), eMetaOpFailed);

  // Written as the name; an empty name read back leaves a handle as it was.
  FileMemory file;
  {
    MetaStream s;
    s.ReadHeader(&file, eMetaStreamMode_Write);
    s.SetWritePlain();
    Handle<Counted> empty;
    PerformMetaOperation(&from, type, nullptr, eMetaOperation_Serialize, &s);
    PerformMetaOperation(&empty, type, nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  file.Seek(0, 0);
  {
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    Handle<Counted> a, b(String("kept.tres"));
    PerformMetaOperation(&a, type, nullptr, eMetaOperation_Serialize, &s);
    PerformMetaOperation(&b, type, nullptr, eMetaOperation_Serialize, &s);
    EXPECT_EQ(std::string(a.GetObjectName().c_str()), "conv.tres");
    EXPECT_EQ(std::string(b.GetObjectName().c_str()), "kept.tres");
  }
  file.Close();
  EXPECT_EQ(Counted::sLoads, 0);  // reading never loads
}

std::vector<int> OperationIds(MetaClassDescription* d) {
  std::vector<int> ids;
  for (MetaOperationDescription* n = d->mpOperations; n; n = n->mpNext) ids.push_back(n->mId);
  return ids;
}

TEST_F(HandleTest, HandleDescriptionsInstallNineOperationsOnce) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  EXPECT_EQ(std::string(type->GetTypeName().c_str()), "Handle<HandleTestResource>");
  EXPECT_EQ(type->mFlags & 0x20004u, 0x20004u);
  // Lookups move what they find to the front, so the order is the
  // caller's; every id is there once.
  auto sorted = [type] {
    std::vector<int> ids = OperationIds(type);
    std::sort(ids.begin(), ids.end());
    return ids;
  };
  const std::vector<int> expected{6, 9, 10, 13, 15, 20, 24, 48, 54};
  EXPECT_EQ(sorted(), expected);
  EXPECT_EQ(GetMetaClassDescription<Handle<Counted>>(), type);
  EXPECT_EQ(sorted(), expected);
  ASSERT_NE(type->mpFunctions, nullptr);
  EXPECT_EQ(type->mpFunctions->CastToConcrete, nullptr);

  // Copy through the function table counts the record.
  Handle<Counted> h(String("table.tres"));
  alignas(Handle<Counted>) unsigned char place[sizeof(Handle<Counted>)];
  type->CopyConstruct(place, &h);
  EXPECT_EQ(h.mpHandleObjectInfo->mHandleCount, 3);
  type->Destroy(place);
  EXPECT_EQ(h.mpHandleObjectInfo->mHandleCount, 2);

  // 48 makes a holder of two empty handles.
  CreateComputedValueInfo make{nullptr, nullptr};
  EXPECT_EQ(PerformMetaOperation(&h, type, nullptr, eMetaOperation_CreateComputedValue, &make), eMetaOpDone);
  ASSERT_NE(make.mpComputedValue, nullptr);
  auto* value = static_cast<ComputedValue<Handle<Counted>>*>(make.mpComputedValue->GetComputedValue());
  EXPECT_TRUE(value->mValue.IsEmpty());
  EXPECT_TRUE(value->mAdditiveValue.IsEmpty());
  EXPECT_EQ(value->mAdditivePassThrough, 1.0f);
  delete make.mpComputedValue;

  // 24 names the resource, 15 folds the name, 54 answers 0.
  String name;
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_GetObjectName, &name);
  EXPECT_EQ(std::string(name.c_str()), "table.tres");
  ObjectStateRecord state;
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_ObjectState, &state);
  EXPECT_EQ(state.mCrc, Crc32Update(0, "table.tres", 10));
  EXPECT_EQ(PerformMetaOperation(&h, type, nullptr, eMetaOperation_PassToHandles, nullptr), eMetaOpFailed);
}

TEST_F(HandleTest, FromStringTakesOnlyTheBlankEmptyMarker) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  Handle<Counted> h(String("kept.tres"));
  String text("(empty)");
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_EQ(h.GetObject(), nullptr);  // a name no type has
  EXPECT_TRUE(h.GetObjectName().empty());
  text = "Named.TRES";
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_EQ(std::string(h.GetObjectName().c_str()), "named.tres");
  text = " (empty)";
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_TRUE(h.IsEmpty());
}

TEST_F(HandleTest, LoadDependentResourcesLoadsUnderALock) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  Handle<Counted> good(String("deps.tres")), bad(String("missing_deps.tres")), none;
  EXPECT_EQ(PerformMetaOperation(&good, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpDone);
  EXPECT_EQ(Counted::sLoads, 1);
  EXPECT_EQ(Counted::sLocks, 1);
  EXPECT_EQ(Counted::sUnlocks, 1);
  EXPECT_EQ(good.mpHandleObjectInfo->mLockCount, 0);
  EXPECT_EQ(PerformMetaOperation(&bad, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpFailed);
  EXPECT_EQ(PerformMetaOperation(&none, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpFailed);
}

TEST_F(HandleTest, HandleLockDescriptionMovesItsLock) {
  MetaClassDescription* type = GetMetaClassDescription<HandleLock<Counted>>();
  EXPECT_EQ(std::string(type->GetTypeName().c_str()), "HandleLock<HandleTestResource>");
  EXPECT_EQ(type->mFlags & (MetaFlag_Handle | 0x4u), 0x4u);
  EXPECT_EQ(type->mpMembers, nullptr);
  std::vector<int> ids = OperationIds(type);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<int>{6, 9, 10, 15, 20, 23}));

  HandleLock<Counted> lock;
  String first("first.tres"), second("second.tres");
  PerformMetaOperation(&lock, type, nullptr, eMetaOperation_FromString, &first);
  HandleObjectInfo* a = lock.mpHandleObjectInfo;
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->mLockCount, 1);
  PerformMetaOperation(&lock, type, nullptr, eMetaOperation_FromString, &second);
  HandleObjectInfo* b = lock.mpHandleObjectInfo;
  EXPECT_EQ(a->mLockCount, 0);
  EXPECT_EQ(b->mLockCount, 1);

  // Copies through the function table hold their own lock.
  alignas(HandleLock<Counted>) unsigned char place[sizeof(HandleLock<Counted>)];
  type->CopyConstruct(place, &lock);
  EXPECT_EQ(b->mLockCount, 2);
  type->Destroy(place);
  EXPECT_EQ(b->mLockCount, 1);

  // From exactly Handle<T>; a String by ConvertFrom; anything else by default.
  Handle<Counted> plain(String("plain.tres"));
  ConvertFromRecord byHandle{&plain, GetMetaClassDescription<Handle<Counted>>()};
  EXPECT_EQ(PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_EQ(lock.mpHandleObjectInfo, plain.mpHandleObjectInfo);
  EXPECT_EQ(plain.mpHandleObjectInfo->mLockCount, 1);
  EXPECT_EQ(b->mLockCount, 0);
  String text;
  PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ToString, &text);
  EXPECT_EQ(std::string(text.c_str()), "plain.tres");
  int number = 3;
  ConvertFromRecord byInt{&number, GetMetaClassDescription<int>()};
  EXPECT_EQ(PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ConvertFrom, &byInt), eMetaOpFailed);
  lock.Clear();
  EXPECT_EQ(plain.mpHandleObjectInfo->mLockCount, 0);
}

TEST_F(HandleTest, TheCacheFreesUnreferencedRecordsAndDeletesItsObjects) {
  const int live = Counted::sLive;
  {
    ObjCacheMgr own;  // the newest cache is the one handles use
    Handle<Counted> h(String("owned.tres"));
    ASSERT_NE(h.GetObject(), nullptr);
    EXPECT_EQ(Counted::sLive, live + 1);
    HandleObjectInfo* loose = own.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), nullptr);
    (void)loose;
    EXPECT_EQ(own.FreeUnreferencedInfos(), 1);
  }
  EXPECT_EQ(Counted::sLive, live);
}

} // namespace
