// Script objects: one table per engine object, the lists and the map, the
// agent's and the property set's tables, collection by the script
// collector, the lock operations, and tables that outlive their records.
#include "ScriptTestKit.h"
#include "meta/MetaBuilder.h"
#include "resource/HandleObjectInfo.h"
#include "scene/agent/Agent.h"

#include <string>

namespace {

using scripttest::ScriptHostTest;

// A type that counts the script objects bound to it (meta operations 18
// and 19); CollectedThing's script objects go to the collector at their
// first push.
template <bool kCollected>
struct LockCounting {
  static int Lock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    ++static_cast<LockCounting*>(object)->mLocks;
    return eMetaOpDone;
  }
  static int Unlock(void* object, MetaClassDescription*, MetaMemberDescription*, void*) {
    --static_cast<LockCounting*>(object)->mLocks;
    return eMetaOpDone;
  }
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static constinit MetaOperationDescription sOps[2]{};
    if (kCollected) d.mFlags |= MetaFlag_GarbageCollectedScriptObject;
    InstallMetaOperations(d, sOps,
                          {{eMetaOperation_AttachScriptObject, Lock}, {eMetaOperation_DetachScriptObject, Unlock}});
  }
  int mLocks = 0;
};
struct HeldThing : LockCounting<false> {
  static constexpr char kMetaTypeName[] = "class HeldThing";
};
struct CollectedThing : LockCounting<true> {
  static constexpr char kMetaTypeName[] = "class CollectedThing";
};

class ScriptObjects : public ScriptHostTest {
protected:
  // Keeps the value on top in a global, popping it.
  void Keep(const char* name) { lua_setglobal(L, name); }
  // The object reader on a global, with the messages it printed.
  Ptr<ScriptObject> ReadGlobal(const char* name, bool quiet = false) {
    lua_getglobal(L, name);
    Ptr<ScriptObject> object = ScriptManager::GetObjectArg(L, lua_gettop(L), quiet);
    lua_pop(L, 1);
    return object;
  }
  void FullCollection() { lua_gc(L, LUA_GCCOLLECT, 0); }
};

TEST_F(ScriptObjects, AnAgentHasOneTableWithItsPropertiesUntilItsRecordGoes) {
  Ptr<Agent> made = Agent::Create("hero", nullptr);
  Agent& agent = *made;
  Handle<PropertySet> props = PropertySet::FindOrCreate("hero_agent.prop");
  agent.mhAgentProps.SetObject(props.GetHandleObjectInfo());

  Ptr<ScriptObject> record = ScriptManager::GetAgentScriptObject(&agent);
  EXPECT_EQ(agent.mScriptLockCount, 1);
  EXPECT_EQ(ScriptManager::FindScriptObject(&agent), record);
  const int first = record->PushTable(L);
  EXPECT_EQ(ScriptManager::GetAgentPtrScriptObject(Ptr<Agent>(&agent))->PushTable(L), first + 1);
  EXPECT_TRUE(lua_rawequal(L, first, first + 1));
  lua_pop(L, 1);
  Keep("hero");
  EXPECT_EQ(ReadGlobal("hero"), record);
  EXPECT_EQ(record->GetTypeName(), "Agent");

  // "mProps" is the property set's one table, with the property-set
  // metatable.
  ScriptManager::PushHandle(L, props);
  lua_getglobal(L, "hero");
  lua_getfield(L, -1, "mProps");
  EXPECT_TRUE(lua_rawequal(L, -1, -3));
  ASSERT_TRUE(lua_getmetatable(L, -1));
  luaL_getmetatable(L, "PropertySetMetaTable");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  EXPECT_EQ(ScriptManager::GetScriptObjectForHandle(props)->GetTypeName(), "Handle<PropertySet>");
  EXPECT_EQ(ScriptManager::PushHandle(L, HandleBase()), 0);
  EXPECT_EQ(lua_gettop(L), 0);

  // The agent goes: its record goes with it, and the table scripts kept
  // no longer leads anywhere.
  ScriptObject* raw = record.Get();
  record.Clear();
  delete raw;
  EXPECT_EQ(agent.mScriptLockCount, 0);
  EXPECT_EQ(ScriptManager::FindScriptObject(&agent), nullptr);
  EXPECT_EQ(Run("assert(rawget(hero, '__ScriptObject') == nil and rawget(hero, 'mProps') == nil)"), "");
  mConsole.Clear();
  EXPECT_EQ(ReadGlobal("hero"), nullptr);
  EXPECT_EQ(Lines("ScriptError"),
            (std::vector<std::string>{": Parameter at index 1 is not a valid Z7 object! (no script object)\n"}));
  Agent::Delete(made);
}

TEST_F(ScriptObjects, SymbolsGetATablePerRecord) {
  Ptr<ScriptObject> a(new ScriptObject()), b(new ScriptObject());
  a->SetSymbol(Symbol("door"));
  b->SetSymbol(Symbol("door"));
  const int ta = a->PushTable(L);
  const int tb = b->PushTable(L);
  EXPECT_FALSE(lua_rawequal(L, ta, tb));
  ASSERT_TRUE(lua_getmetatable(L, ta));
  luaL_getmetatable(L, "SymbolMetaTable");
  EXPECT_TRUE(lua_rawequal(L, -1, -2));
  lua_settop(L, 0);
  EXPECT_EQ(a->GetTypeName(), "Symbol");
  EXPECT_EQ(a->GetSymbol(), Symbol("door"));
  // Kind 2 stays on the list it was on.
  EXPECT_TRUE(a->GetFlags() & ScriptObject::kInMainList);
}

TEST_F(ScriptObjects, ACollectedTypeIsTheCollectorsFromItsFirstPush) {
  CollectedThing thing;
  {
    Ptr<ScriptObject> record = ScriptManager::GetScriptObject(&thing, GetMetaClassDescription<CollectedThing>());
    EXPECT_EQ(thing.mLocks, 1);
    EXPECT_EQ(ScriptManager::FindScriptObject(&thing), record);
    record->PushTable(L);
    Keep("thing");
    EXPECT_TRUE(record->IsGarbageCollected());
    EXPECT_TRUE(record->GetFlags() & ScriptObject::kInCollectedList);
    EXPECT_FALSE(record->HasTable());
    EXPECT_EQ(ScriptManager::FindScriptObject(&thing), nullptr); // the map forgot it
    EXPECT_EQ(ReadGlobal("thing"), record);
  }
  FullCollection();
  EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 1); // the script still holds it
  ASSERT_EQ(Run("thing = nil"), "");
  FullCollection();
  EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 0);
  EXPECT_EQ(thing.mLocks, 0);
  // Pushed again, it gets a new record and a new table.
  Ptr<ScriptObject> again = ScriptManager::GetScriptObject(&thing, GetMetaClassDescription<CollectedThing>());
  again->PushTable(L, true); // kept held at this push
  EXPECT_FALSE(again->IsGarbageCollected());
  lua_settop(L, 0);
}

TEST_F(ScriptObjects, BindingRebindingAndDestructionRunTheLockOperations) {
  HeldThing a, b;
  Ptr<ScriptObject> record = ScriptManager::CreateScriptObject(&a, GetMetaClassDescription<HeldThing>());
  EXPECT_EQ(a.mLocks, 1);
  record->SetObject(&b, GetMetaClassDescription<HeldThing>());
  EXPECT_EQ(a.mLocks, 0);
  EXPECT_EQ(b.mLocks, 1);
  EXPECT_EQ(ScriptManager::FindScriptObject(&a), nullptr);
  EXPECT_EQ(ScriptManager::FindScriptObject(&b), record);
  EXPECT_EQ(ScriptManager::GetScriptObject(&b, GetMetaClassDescription<HeldThing>()), record);
  EXPECT_EQ(ScriptManager::GetScriptObject(nullptr, GetMetaClassDescription<HeldThing>()), nullptr);
  EXPECT_EQ(record->GetTypeName(), "HeldThing");
  ScriptObject* raw = record.Get();
  record.Clear();
  delete raw;
  EXPECT_EQ(b.mLocks, 0);
  EXPECT_EQ(ScriptManager::FindScriptObject(&b), nullptr);

  // A resource's record raises the record's handle count while bound, and
  // its unlock may free the record.
  HandleObjectInfo* info = nullptr;
  {
    Handle<PropertySet> props = PropertySet::FindOrCreate("locks.prop");
    info = props.GetHandleObjectInfo();
    const int handles = info->mHandleCount;
    ScriptObject* resource = ScriptManager::GetScriptObjectForHandle(props).Get();
    EXPECT_EQ(info->mHandleCount, handles + 1);
    EXPECT_EQ(info->mScriptReferences, 1);
    delete resource;
    EXPECT_EQ(info->mHandleCount, handles);
    EXPECT_EQ(info->mScriptReferences, 0);
  }
}

TEST_F(ScriptObjects, TypeNamesListsAndTheTableTest) {
  Ptr<ScriptObject> record(new ScriptObject());
  EXPECT_EQ(record->GetTypeName(), ""); // kind 1 without a type
  EXPECT_TRUE(record->GetFlags() & ScriptObject::kInMainList);
  EXPECT_EQ(ScriptObject::MainList().GetTail(), record.Get());
  record->SetKind(ScriptObject::eKind_Thread);
  EXPECT_EQ(record->GetFlags() & ScriptObject::kListBits, ScriptObject::kInThreadList);
  struct Case {
    uint32_t flags;
    const char* name;
  };
  const Case cases[] = {{ScriptObject::kThreadSleeping | ScriptObject::kWaitTimedSleep, "Sleeping Thread"},
                        {ScriptObject::kThreadExecuting, "Executing Thread"},
                        {ScriptObject::kThreadDead | ScriptObject::kThreadSleeping, "Dead Thread"},
                        {0, ""}};
  for (const Case& c : cases) {
    record->mThreadFlags = c.flags;
    EXPECT_EQ(record->GetTypeName(), c.name);
  }
  record->MakeGarbageCollected();
  EXPECT_EQ(record->GetFlags() & ScriptObject::kListBits, ScriptObject::kInCollectedList);
  record->MakeGarbageCollected(); // again: only re-placed
  EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 1);
  // Binding an object to it makes it kind 1 but keeps it with the collector.
  HeldThing thing;
  record->SetObject(&thing, GetMetaClassDescription<HeldThing>());
  EXPECT_EQ(record->GetKind(), ScriptObject::eKind_Object);
  EXPECT_EQ(record->GetFlags() & ScriptObject::kListBits, ScriptObject::kInCollectedList);
  record->SetObject(nullptr, nullptr);
  record.Clear();

  HeldThing held;
  ScriptManager::GetScriptObject(&held, GetMetaClassDescription<HeldThing>())->PushTable(L);
  Keep("held");
  struct TableCase {
    const char* expression;
    bool isScriptObject;
  };
  const TableCase tables[] = {
      {"held", true},
      {"{}", false},
      {"{__ScriptObject = 1}", false},
      {"setmetatable({}, {__index = held})", true}, // read through metamethods
      {"newproxy()", false},
      {"{__ScriptObject = newproxy()}", true},
  };
  for (const TableCase& c : tables) {
    SCOPED_TRACE(c.expression);
    Push(c.expression);
    EXPECT_EQ(ScriptManager::IsScriptObjectTable(L, 1), c.isScriptObject);
    EXPECT_EQ(lua_gettop(L), 1);
    lua_settop(L, 0);
  }
}

TEST_F(ScriptObjects, WrongTypeReportsOnlyWhileAThreadRuns) {
  ScriptManager::ReportWrongObjectType();
  EXPECT_TRUE(mConsole.Lines().empty());
  Ptr<ScriptObject> thread(new ScriptObject());
  thread->SetKind(ScriptObject::eKind_Thread);
  ScriptManager::SetCurrentThread(thread.Get(), L);
  ScriptManager::ReportWrongObjectType();
  ScriptManager::SetCurrentThread(nullptr, nullptr);
  EXPECT_EQ(Lines("ScriptError"), (std::vector<std::string>{": ScriptObject is not of requested type.\n"}));
}

// The userdata under "__ScriptObject" cannot lead to anything but a live
// record of the host: another library's userdata reads as "not userdata",
// a userdata copied out of a table outlives its record safely.
TEST_F(ScriptObjects, OnlyTheHostsLiveUserdataLeadsToARecord) {
  HeldThing thing;
  ScriptObject* record = ScriptManager::GetScriptObject(&thing, GetMetaClassDescription<HeldThing>()).Get();
  record->PushTable(L);
  Keep("thing");
  ASSERT_EQ(Run("copy = { __ScriptObject = thing.__ScriptObject } "
                "thing.__ScriptObject = nil " // the engine's anchor keeps the userdata alive
                "foreign = { __ScriptObject = io.stdout } proxy = { __ScriptObject = newproxy() }"),
            "");
  FullCollection();
  EXPECT_EQ(ReadGlobal("copy"), record);
  mConsole.Clear();
  EXPECT_EQ(ReadGlobal("foreign"), nullptr);
  EXPECT_EQ(ReadGlobal("proxy", true), nullptr);
  EXPECT_EQ(
      Lines("ScriptError"),
      (std::vector<std::string>{": Parameter at index 1 is not a valid Z7 object! (script object not userdata)\n",
                                ": Parameter at index 1 is not a valid Z7 object! (script object not userdata)\n"}));
  // The record goes; the copied userdata stays with the scripts.
  delete record;
  FullCollection();
  mConsole.Clear();
  EXPECT_EQ(ReadGlobal("copy"), nullptr);
  EXPECT_EQ(Lines("ScriptError"),
            (std::vector<std::string>{": Parameter at index 1 is not a valid Z7 object! (no script object)\n"}));
  // A collected record's userdata, copied out of its table, keeps it alive.
  CollectedThing collected;
  ScriptManager::GetScriptObject(&collected, GetMetaClassDescription<CollectedThing>())->PushTable(L);
  Keep("collected");
  ASSERT_EQ(Run("kept = { __ScriptObject = collected.__ScriptObject } collected = nil"), "");
  FullCollection();
  EXPECT_EQ(collected.mLocks, 1);
  ASSERT_EQ(Run("kept = nil"), "");
  FullCollection();
  EXPECT_EQ(collected.mLocks, 0);
  EXPECT_EQ(ScriptObject::CollectedList().GetCount(), 0);
}

TEST_F(ScriptObjects, TeardownDeletesEveryRecordAndTablesOnOtherThreads) {
  HeldThing held;
  CollectedThing collected;
  lua_State* thread = lua_newthread(L);
  Keep("co");
  // Tables are made on the main state and moved to the thread asking.
  const int index = ScriptManager::GetScriptObject(&held, GetMetaClassDescription<HeldThing>())->PushTable(thread);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(lua_gettop(L), 0);
  EXPECT_EQ(ScriptManager::GetObjectArg(thread, 1), ScriptManager::FindScriptObject(&held));
  ScriptManager::GetScriptObject(&collected, GetMetaClassDescription<CollectedThing>())->PushTable(thread);
  lua_settop(thread, 0);
  Ptr<ScriptObject> symbol(new ScriptObject());
  symbol->SetSymbol(Symbol("s"));
  symbol.Clear();
  ScriptManager::DestroyState();
  EXPECT_EQ(held.mLocks, 0);
  EXPECT_EQ(collected.mLocks, 0);
  // Without a state a record still binds, but has no table.
  Ptr<ScriptObject> stateless = ScriptManager::GetScriptObject(&held, GetMetaClassDescription<HeldThing>());
  EXPECT_EQ(stateless->PushTable(L), 0);
  stateless->MakeGarbageCollected();
  EXPECT_FALSE(stateless->IsGarbageCollected());
  stateless.Clear();
  ScriptManager::DestroyState();
  EXPECT_EQ(held.mLocks, 0);
}

} // namespace
