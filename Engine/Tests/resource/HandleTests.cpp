// Handles and their descriptions.
#include "CacheTestKit.h"
#include "core/Checksum.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace cachetest;
using HandleTest = CacheTest;

// Each handle on a record adds one to mHandleCount on top of the cache's own. With a and b alive
// the count is 1 + 2 = 3. Clear on b drops it to 2, and leaving the scope returns it to 1.
TEST_F(HandleTest, CountsFollowCopiesAssignmentsAndClears) {
  HandleObjectInfo* info = cache.AddCachedObject("Thing.tres", nullptr, GetMetaClassDescription<Counted>());
  EXPECT_EQ(info->mHandleCount, 1); // the cache's own
  {
    Handle<Counted> a(info);
    Handle<Counted> b(a);
    EXPECT_EQ(info->mHandleCount, 3);
    const Handle<Counted>& self = a;
    a = self; // its own record: counted first, released last
    EXPECT_EQ(info->mHandleCount, 3);
    b.Clear();
    EXPECT_TRUE(b.IsEmpty());
    EXPECT_EQ(info->mHandleCount, 2);
    // b is already empty after Clear, so setting a null object releases nothing and the count
    // holds at 2.
    b.SetObject(nullptr);
    EXPECT_EQ(info->mHandleCount, 2);
  }
  EXPECT_EQ(info->mHandleCount, 1);
}

// Names are stored folded to lower case, so a lookup with any casing finds the record. A miss
// answers the cache's null record rather than nullptr, which is why the cases below compare
// against GetNullRecord.
TEST_F(HandleTest, NamesFoldToLowerCaseAndTypesMustAgree) {
  MetaClassDescription* type = GetMetaClassDescription<Counted>();
  HandleObjectInfo* info = cache.AddCachedObject("Mixed_Case.TRES", nullptr, type);
  EXPECT_EQ(std::string(info->mObjectName.c_str()), "mixed_case.tres");
  EXPECT_EQ(cache.FindCachedObject("MIXED_case.tres"), info);
  EXPECT_EQ(cache.FindCachedObject("other.tres"), cache.GetNullRecord());

  // Each case names a resource, optionally asks for a type, and says whether a real record (not
  // the null one) should come back.
  struct Case {
    const char* mpName;
    MetaClassDescription* mpType;
    bool mbFound;
  } cases[] = {
      {"mixed_case.tres", type, true},                              // cached, same type
      {"mixed_case.tres", nullptr, true},                           // cached, no type asked
      {"mixed_case.tres", GetMetaClassDescription<Other>(), false}, // cached as another type
      {"", type, false},                                            // no name
      {"fresh.tres", nullptr, true},                                // type from the extension
      {"fresh.nosuchext", nullptr, false},                          // no type has it
  };
  for (const Case& c : cases) {
    Handle<Counted> h;
    h.SetObjectByName(c.mpName, c.mpType);
    // Found means the handle points at a real record; every failing case still leaves the handle
    // on the null record.
    EXPECT_EQ(h.mpHandleObjectInfo != cache.GetNullRecord(), c.mbFound) << c.mpName;
    EXPECT_FALSE(h.IsEmpty()); // the null record: no name, never loads
  }
  // Only mixed_case.tres and fresh.tres exist. The type mismatch, the empty name and the unknown
  // extension all fell back to the shared null record.
  EXPECT_EQ(cache.GetRecordCount(), 2); // the unknown extension made nothing
  HandleObjectInfo* fresh = cache.FindCachedObject("fresh.tres");
  ASSERT_NE(fresh, cache.GetNullRecord());
  EXPECT_EQ(fresh->mpType, type);
  // The record made by naming is marked kLoadRequested, yet no load ran: the request is recorded
  // and served later on first access.
  EXPECT_TRUE(fresh->mFlags & HandleObjectInfo::kLoadRequested);
  EXPECT_EQ(Counted::sLoads, 0); // naming a resource reads nothing
}

TEST_F(HandleTest, FirstAccessLoadsOnceAndFailuresStick) {
  Handle<Counted> good(String("good.tres"));
  Handle<Counted> bad(String("missing.tres"));
  EXPECT_FALSE(good.IsLoaded());
  // Advancing the frame before the first access shows that GetObject stamps mLastUsedFrame with
  // the current frame; the second advance at 274 shows that a later access restamps it.
  ObjCacheMgr::AdvanceFrameNumber();
  Counted* object = good.GetObject();
  ASSERT_NE(object, nullptr);
  EXPECT_EQ(good.mpHandleObjectInfo->mLastUsedFrame, ObjCacheMgr::GetFrameNumber());
  // The size is kept in whole KB rounded up: 1,025 / 1,024 is just over 1, so the record shows 2.
  EXPECT_EQ(good.mpHandleObjectInfo->mHeapSizeKB, 2); // 1,025 bytes
  ObjCacheMgr::AdvanceFrameNumber();
  EXPECT_EQ(good.GetObject(), object);
  EXPECT_EQ(good.mpHandleObjectInfo->mLastUsedFrame, ObjCacheMgr::GetFrameNumber());
  EXPECT_EQ(Counted::sLoads, 1);
  EXPECT_EQ(Counted::sLastLoadName, "good.tres");
  EXPECT_EQ(Counted::sSetNames, 0); // only a load from another name renames
  EXPECT_EQ(Counted::sSetHandle, 1);
  EXPECT_TRUE(good.IsLoaded());
  EXPECT_TRUE(console.Has("Loaded: good.tres", "Cache"));

  EXPECT_EQ(good.GetPtr().Get(), object);
  // bad is tried once, by GetObject; GetPtr afterwards does not try again. That leaves sLoads at
  // 2: one success and one failure.
  EXPECT_EQ(bad.GetObject(), nullptr);
  EXPECT_EQ(bad.GetPtr().Get(), nullptr);
  EXPECT_EQ(Counted::sLoads, 2); // the failure is remembered
  EXPECT_FALSE(bad.IsLoaded());
  // Although bad was accessed twice, exactly one failure line appears, at level 1 on the Cache
  // channel.
  int failures = 0;
  for (const ConsoleCapture::Line& line : console.Lines())
    if (line.text == "Failed to load: missing.tres\n") {
      ++failures;
      EXPECT_EQ(line.level, 1);
      EXPECT_EQ(line.channel, "Cache");
    }
  EXPECT_EQ(failures, 1);

  // Load retries, answers true whatever happens, and a failure stays.
  EXPECT_TRUE(bad.mpHandleObjectInfo->Load(String()));
  // An explicit Load does run the loader again (the third load), unlike GetObject and GetPtr on a
  // failed record.
  EXPECT_EQ(Counted::sLoads, 3);
  EXPECT_TRUE(bad.mpHandleObjectInfo->IsFailed());
  // A load from another name gives the object the record's name.
  EXPECT_TRUE(good.mpHandleObjectInfo->Load("Elsewhere.tres"));
  EXPECT_EQ(Counted::sLastLoadName, "Elsewhere.tres");
  EXPECT_EQ(Counted::sSetNames, 1);
  EXPECT_EQ(Counted::sLastObjectName, "good.tres");
}

TEST_F(HandleTest, ALoadInsideTheSameRecordsLoadAnswersFalse) {
  Handle<Counted> h(String("self.tres"));
  Counted::spLoadInside = h.mpHandleObjectInfo;
  // sInsideAnswer is preset to true, so reading false afterwards proves the nested Load on the
  // same record answered false. sLoads stays 1, so the nested call loaded nothing.
  Counted::sInsideAnswer = true;
  EXPECT_NE(h.GetObject(), nullptr);
  EXPECT_FALSE(Counted::sInsideAnswer);
  EXPECT_EQ(Counted::sLoads, 1);
}

// A default handle answers false to every flag query and to Reload. A named handle has a loader,
// and its load request stays set until the bool conversion loads it.
TEST_F(HandleTest, FlagQueriesAnswerFalseForAnEmptyHandle) {
  Handle<Counted> none, named(String("query.tres")), bad(String("missing_q.tres"));
  EXPECT_FALSE(none.HasFailed());
  EXPECT_FALSE(none.HasLoader());
  EXPECT_FALSE(none.IsLoadRequestClear());
  EXPECT_FALSE(none.QuickSave());
  EXPECT_FALSE(none.Reload(String()));
  EXPECT_FALSE(bool(none));
  EXPECT_TRUE(named.HasLoader());
  EXPECT_FALSE(named.IsLoadRequestClear());
  EXPECT_TRUE(bool(named)); // the test loads it
  EXPECT_TRUE(named.IsLoadRequestClear());
  EXPECT_FALSE(bool(bad));
  // The failed conversion at 330 ran the load, so the record now reports the failure.
  EXPECT_TRUE(bad.HasFailed());
  EXPECT_TRUE(bad.Reload(String())); // true whatever the load gives
}

TEST_F(HandleTest, OrderIsByteWiseWithShorterNamesFirst) {
  Handle<Counted> abc(String("abc.tres")), abcd(String("abcd.tres")), abd(String("abd.tres")), none;
  // abc.tres precedes abcd.tres because at the fourth byte '.' (0x2E) is below 'd' (0x64). abcd
  // before abd is decided at the third byte, 'c' before 'd'.
  EXPECT_TRUE(abc < abcd);
  EXPECT_TRUE(abcd < abd);
  EXPECT_FALSE(abd < abc);
  EXPECT_TRUE(none < abc); // the empty name first
  EXPECT_FALSE(abc < abc);
  EXPECT_TRUE(abd > abcd && abd >= abcd && abc <= abcd && abc <= abc && abc >= abc);
  EXPECT_FALSE(abc > abcd || abd <= abc);
  // Against a name, which the cache stores in lower case.
  EXPECT_TRUE(abc < String("abcd.tres") && abc <= String("abc.tres") && abc >= String("abc.tres"));
  // A String operand is compared as given, not folded: 'A' (0x41) sorts before 'a' (0x61), so the
  // stored abc.tres is greater than ABC.tres.
  EXPECT_TRUE(abd > String("abcd.tres") && none < String("a") && abc > String("ABC.tres"));
  EXPECT_FALSE(abc < String("abc.tres") || abc > String("abc.tres"));
}

// A name with an unknown extension leaves the handle on the null record rather than nullptr. That
// record is marked failed, has no object and has an empty name.
TEST_F(HandleTest, ABadNameGivesTheNullRecord) {
  Handle<Counted> h;
  h.SetObjectByName("thing.nosuchext", nullptr);
  HandleBase& base = h;
  EXPECT_EQ(base.mpHandleObjectInfo, cache.GetNullRecord());
  EXPECT_EQ(base.GetHandleObjectPointer(), nullptr);
  EXPECT_FALSE(base.IsLoaded());
  EXPECT_TRUE(base.GetObjectName().empty());
  EXPECT_TRUE(cache.GetNullRecord()->IsFailed());
  HandleBase empty;
  EXPECT_EQ(WriteThroughBase(base), WriteThroughBase(empty)); // a zero-length name
}

TEST_F(HandleTest, LockOperationsRunOnTheZeroTransitionsOnly) {
  Handle<Counted> h(String("locked.tres"));
  HandleObjectInfo* info = h.mpHandleObjectInfo;
  // A lock taken and dropped before the object exists reaches the object neither time.
  info->ModifyLockCount(1);
  info->ModifyLockCount(-1);
  EXPECT_EQ(Counted::sLocks + Counted::sUnlocks, 0); // no object yet
  ASSERT_NE(h.GetObject(), nullptr);
  // The lock count goes 1, 2, 1, 0. Only the 0-to-1 step locks the object and only the 1-to-0 step
  // unlocks it, so each fires once.
  for (int delta : {1, 1, -1, -1}) info->ModifyLockCount(delta);
  EXPECT_EQ(Counted::sLocks, 1);
  EXPECT_EQ(Counted::sUnlocks, 1);
}

// A lock moved to another record unlocks the old one before it locks the
// new one; moved to its own record it does both on that record.
TEST_F(HandleTest, ALockMovesByUnlockingFirst) {
  HandleLock<Counted> lock;
  // The temporary handle dies at the end of this line, but the lock keeps its own reference to the
  // record it was given.
  lock.SetObject(Handle<Counted>(String("first_lock.tres")).mpHandleObjectInfo);
  HandleObjectInfo* first = lock.mpHandleObjectInfo;
  ASSERT_NE(lock.GetObject(), nullptr); // the load locks the new object
  Handle<Counted> other(String("second_lock.tres"));
  ASSERT_NE(other.GetObject(), nullptr);
  struct Case {
    const char* what;
    HandleObjectInfo* target;
  } cases[] = {{"its own record", first}, {"another record", other.mpHandleObjectInfo}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int locks = Counted::sLocks, unlocks = Counted::sUnlocks;
    HandleObjectInfo* before = lock.mpHandleObjectInfo;
    int lockCountSeen = -1;
    // The hook runs when the object's lock fires and samples the old record's count. On another
    // record the count must already read 0. On the same record it reads 1, because that count was
    // released to 0 and raised again before the lock call.
    Counted::sOnLock = [&] { lockCountSeen = before->mLockCount; };
    lock.SetObject(c.target);
    Counted::sOnLock = nullptr;
    EXPECT_EQ(Counted::sUnlocks - unlocks, 1);
    EXPECT_EQ(Counted::sLocks - locks, 1);
    EXPECT_EQ(lockCountSeen, before == c.target ? 1 : 0); // the old record was unlocked first
    EXPECT_EQ(c.target->mLockCount, 1);
  }
  // After moving to the second record, the first record holds no lock at all.
  EXPECT_EQ(first->mLockCount, 0);
}

// Two records built around one object compare equal. Records without objects compare by identity,
// so c and d match only because they share empty1.
TEST_F(HandleTest, EqualityComparesObjectsWhenBothAreThereElseRecords) {
  Counted object;
  HandleObjectInfo* first = cache.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), &object);
  HandleObjectInfo* second = cache.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), &object);
  HandleObjectInfo* empty1 = cache.AddCachedObject("a.tres", nullptr, GetMetaClassDescription<Counted>());
  Handle<Counted> a(first), b(second), c(empty1), d(empty1), none1, none2;
  EXPECT_TRUE(a == b); // one object, two records
  EXPECT_TRUE(c == d); // not loaded: the same record
  EXPECT_FALSE(a == c);
  EXPECT_FALSE(a == none1);
  EXPECT_TRUE(none1 == none2);
  EXPECT_TRUE(a.IsLoaded()); // no loader: nothing to load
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
  // Converting from another handle of the same type shares its record, so the two compare equal.
  EXPECT_EQ(PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_TRUE(to == from);
  String name("other.tres");
  ConvertFromRecord byName{&name, GetMetaClassDescription<String>()};
  PerformMetaOperation(&to, type, nullptr, eMetaOperation_ConvertFrom, &byName);
  EXPECT_EQ(std::string(to.GetObjectName().c_str()), "other.tres");
  int number = 5;
  ConvertFromRecord byInt{&number, GetMetaClassDescription<int>()};
  // Only a handle of this type or a String converts; an int reports failure.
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
    // from was named Conv.tres, but its record stores the folded name, which is what was written
    // and read back.
    EXPECT_EQ(std::string(a.GetObjectName().c_str()), "conv.tres");
    // The second value written was an empty name, and reading it leaves b's existing record in
    // place.
    EXPECT_EQ(std::string(b.GetObjectName().c_str()), "kept.tres");
  }
  file.Close();
  EXPECT_EQ(Counted::sLoads, 0); // reading never loads
}

// Collects the operation ids in the list's current order; callers sort them before comparing,
// since the order can change.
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
  // A second lookup returns the same description and, as the repeated check shows, adds no
  // duplicate operations.
  EXPECT_EQ(GetMetaClassDescription<Handle<Counted>>(), type);
  EXPECT_EQ(sorted(), expected);
  ASSERT_NE(type->mpFunctions, nullptr);
  EXPECT_EQ(type->mpFunctions->CastToConcrete, nullptr);

  // Copy through the function table counts the record.
  Handle<Counted> h(String("table.tres"));
  alignas(Handle<Counted>) unsigned char place[sizeof(Handle<Counted>)];
  // h's record holds the cache's count plus h's, so 2. The placement copy raises it to 3 and
  // Destroy brings it back to 2, so each copy made through the table must be paired with Destroy
  // on the same buffer.
  type->CopyConstruct(place, &h);
  EXPECT_EQ(h.mpHandleObjectInfo->mHandleCount, 3);
  type->Destroy(place);
  EXPECT_EQ(h.mpHandleObjectInfo->mHandleCount, 2);

  // 48 makes a holder of two empty handles.
  CreateComputedValueInfo make{nullptr, nullptr};
  // The computed value is built from scratch, not from h: both of its handles come out empty and
  // the pass-through is 1.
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
  // The state CRC is CRC-32 run from 0 over the 10 bytes of the folded name.
  EXPECT_EQ(state.mCrc, Crc32Update(0, "table.tres", 10));
  EXPECT_EQ(PerformMetaOperation(&h, type, nullptr, eMetaOperation_PassToHandles, nullptr), eMetaOpFailed);
}

TEST_F(HandleTest, FromStringTakesOnlyTheBlankEmptyMarker) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  Handle<Counted> h(String("kept.tres"));
  String text("(empty)");
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_EQ(h.mpHandleObjectInfo, cache.GetNullRecord()); // a name no type has
  EXPECT_EQ(h.GetObject(), nullptr);
  text = "Named.TRES";
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_EQ(std::string(h.GetObjectName().c_str()), "named.tres");
  // Only the marker with its leading blank clears the handle. The bare (empty) above was taken as
  // a name and, with no type for it, landed on the null record.
  text = " (empty)";
  PerformMetaOperation(&h, type, nullptr, eMetaOperation_FromString, &text);
  EXPECT_TRUE(h.IsEmpty());
}

TEST_F(HandleTest, LoadDependentResourcesLoadsUnderALock) {
  MetaClassDescription* type = GetMetaClassDescription<Handle<Counted>>();
  Handle<Counted> good(String("deps.tres")), bad(String("missing_deps.tres")), none;
  // The dependent load locks the record once, loads the object, and unlocks it, leaving the lock
  // count at 0.
  EXPECT_EQ(PerformMetaOperation(&good, type, nullptr, eMetaOperation_LoadDependentResources, nullptr), eMetaOpDone);
  EXPECT_EQ(Counted::sLoads, 1);
  EXPECT_EQ(Counted::sLocks, 1);
  EXPECT_EQ(Counted::sUnlocks, 1);
  EXPECT_EQ(good.mpHandleObjectInfo->mLockCount, 0);
  // A failed load and an empty handle both report failure.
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
  // FromString names the record and takes the lock's single count on it. The second name moves
  // that count, so a drops to 0 as b reaches 1.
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
  // Conversion from the handle moves the lock from b to plain's record; the count on b falls to 0.
  EXPECT_EQ(PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ConvertFrom, &byHandle), eMetaOpDone);
  EXPECT_EQ(lock.mpHandleObjectInfo, plain.mpHandleObjectInfo);
  EXPECT_EQ(plain.mpHandleObjectInfo->mLockCount, 1);
  EXPECT_EQ(b->mLockCount, 0);
  String text;
  // ToString gives the name of the record the lock now holds.
  PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ToString, &text);
  EXPECT_EQ(std::string(text.c_str()), "plain.tres");
  int number = 3;
  ConvertFromRecord byInt{&number, GetMetaClassDescription<int>()};
  EXPECT_EQ(PerformMetaOperation(&lock, type, nullptr, eMetaOperation_ConvertFrom, &byInt), eMetaOpFailed);

  // A name read from a stream moves the one lock to its record; reading the
  // name the lock holds keeps that one lock.
  FileMemory file;
  {
    MetaStream s;
    s.ReadHeader(&file, eMetaStreamMode_Write);
    s.SetWritePlain();
    Handle<Counted> named(first);
    // The same name is written twice, so the two reads below can show both a move and a re-read of
    // the held name.
    for (int i = 0; i < 2; ++i)
      PerformMetaOperation(&named, GetMetaClassDescription<Handle<Counted>>(), nullptr, eMetaOperation_Serialize, &s);
    s.Close();
  }
  file.Seek(0, 0);
  {
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&file, eMetaStreamMode_Read));
    // Reading first.tres moves the lock from plain's record back to a; the re-read at 603 leaves a
    // at one lock, not two.
    PerformMetaOperation(&lock, type, nullptr, eMetaOperation_Serialize, &s);
    EXPECT_EQ(lock.mpHandleObjectInfo, a);
    EXPECT_EQ(plain.mpHandleObjectInfo->mLockCount, 0);
    EXPECT_EQ(a->mLockCount, 1);
    PerformMetaOperation(&lock, type, nullptr, eMetaOperation_Serialize, &s);
    EXPECT_EQ(a->mLockCount, 1);
  }
  file.Close();
  // Clear drops the lock's only count, so a ends unlocked.
  lock.Clear();
  EXPECT_EQ(a->mLockCount, 0);
}

TEST_F(HandleTest, HandlesOutliveTheCacheAndFreeTheirRecordsLater) {
  const int live = Counted::sLive;
  Handle<Counted> kept;
  HandleLock<Counted> locked;
  {
    ObjCacheMgr own; // the newest cache is the one handles use
    kept = Handle<Counted>(String("owned.tres"));
    ASSERT_NE(kept.GetObject(), nullptr);
    locked.SetObject(Handle<Counted>(String("locked.tres")).mpHandleObjectInfo);
    ASSERT_NE(locked.GetObject(), nullptr);
    // Two objects are live now, the plain one and the locked one, and the cache will delete both
    // when it goes.
    EXPECT_EQ(Counted::sLive, live + 2);
    HandleObjectInfo* loose = own.CreateHandleObjectInfo("", GetMetaClassDescription<Counted>(), nullptr);
    // The temporary HandleBase takes a reference and Clear drops it, leaving loose at zero
    // references. That makes it the one record FreeUnreferencedInfos reports, while kept's and
    // locked's records stay referenced.
    HandleBase(loose).Clear(); // reaches 0 references
    EXPECT_EQ(own.FreeUnreferencedInfos(), 1);
  }
  EXPECT_EQ(Counted::sLive, live);      // the cache deleted its objects, locked or not
  EXPECT_EQ(kept.GetObject(), nullptr); // no cache: nothing loads
  // The record outlives its cache and keeps its name even though its object is gone.
  EXPECT_EQ(std::string(kept.GetObjectName().c_str()), "owned.tres");
  kept.Clear(); // the record frees itself (ASan checks)
  locked.Clear();
}

} // namespace
