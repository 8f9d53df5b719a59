// The incremental collector: weak tables, finalizers, incremental steps,
// stack shrinking, barriers under interleaved marking, churn and close.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_table.h"

#include <gtest/gtest.h>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace vmtest;
using namespace svm;

// Each test sets the collector's mode itself: a stress mode from the
// environment would change what a single collection does.
struct Collector : ::testing::Test {
  TestState s;
  lua_State* L = s.L;
  void SetUp() override { SetCollectorStress(L, CollectorStress::Off); }
};

bool InRootList(lua_State* L, const GCObject* o) {
  for (GCObject* p = G(L)->rootGC; p; p = p->next)
    if (p == o) return true;
  return false;
}

// Pushes a new table (anchored on the stack).
TableObject* PushTable(lua_State* L) {
  TableObject* t = NewTable(L, 0, 0);
  SetTable(L->top++, t);
  return t;
}

std::vector<GCObject*> gFinalized;
int RecordFinalizer(lua_State* L) {
  gFinalized.push_back(UdataValue(Slot(L, 1)));
  return 0;
}
int RaisingFinalizer(lua_State* L) {
  gFinalized.push_back(UdataValue(Slot(L, 1)));
  RunError(L, "finalizer failed");
}
int SavingFinalizer(lua_State* L) {
  gFinalized.push_back(UdataValue(Slot(L, 1)));
  PushValue(L, Slot(L, 1));
  SetGlobal(L, "saved");
  return 0;
}

// Pushes a metatable whose "__gc" is f (none for null).
TableObject* PushMetatable(lua_State* L, lua_CFunction f) {
  TableObject* mt = PushTable(L);
  if (f) {
    PushNative(L, f);
    SetField(L, -2, "__gc");
  }
  return mt;
}

// Pushes a userdata with that metatable.
UserdataObject* PushUserdata(lua_State* L, TableObject* mt) {
  UserdataObject* u = NewUserdata(L, 16, TableValue(&L->globals));
  u->metatable = mt;
  SetUserdata(L->top++, u);
  return u;
}

TEST_F(Collector, WeakTablesDropWhatOnlyTheyReach) {
  enum Entry {
    StrongKeyFreshValue,
    FreshKeyStrongValue,
    StringKeyFreshValue,
    ArrayFreshValue,
    BothStrong,
    BothFresh,
    Strings
  };
  struct Case {
    const char* mode;
    std::set<Entry> kept;
  } cases[] = {
      {"k", {StrongKeyFreshValue, StringKeyFreshValue, ArrayFreshValue, BothStrong, Strings}},
      {"v", {FreshKeyStrongValue, BothStrong, Strings}},
      {"kv", {BothStrong, Strings}},
      {"",
       {StrongKeyFreshValue, FreshKeyStrongValue, StringKeyFreshValue, ArrayFreshValue, BothStrong, BothFresh,
        Strings}},
  };
  for (const Case& c : cases) {
    int base = Top(L);
    TableObject* weak = PushTable(L);
    TableObject* mt = PushTable(L);
    PushString(L, c.mode);
    SetField(L, -2, "__mode");
    weak->metatable = mt;
    TableObject* strongKey = PushTable(L);
    TableObject* strongValue = PushTable(L);
    std::vector<TaggedValue> keys(Strings + 1);
    SetTable(&keys[StrongKeyFreshValue], strongKey);
    SetTable(&keys[FreshKeyStrongValue], NewTable(L, 0, 0));
    SetString(&keys[StringKeyFreshValue], NewString(L, "fresh value"));
    SetNumber(&keys[ArrayFreshValue], 1);
    SetString(&keys[BothStrong], NewString(L, "both strong"));
    SetTable(&keys[BothFresh], NewTable(L, 0, 0));
    SetString(&keys[Strings], NewString(L, "a string key"));
    std::vector<TaggedValue> values(Strings + 1);
    SetTable(&values[StrongKeyFreshValue], NewTable(L, 0, 0));
    SetTable(&values[FreshKeyStrongValue], strongValue);
    SetTable(&values[StringKeyFreshValue], NewTable(L, 0, 0));
    SetTable(&values[ArrayFreshValue], NewTable(L, 0, 0));
    SetTable(&values[BothStrong], strongValue);
    SetTable(&values[BothFresh], NewTable(L, 0, 0));
    SetString(&values[Strings], NewString(L, "a string value made for the test"));
    ASSERT_EQ(Protected(L,
                        [&] {
                          for (int e = 0; e <= Strings; ++e) *TableSet(L, weak, &keys[e]) = values[e];
                          FullGC(L);
                        }),
              0);
    for (int e = 0; e <= Strings; ++e) {
      bool present = !IsNil(TableGet(weak, &keys[e]));
      EXPECT_EQ(present, c.kept.count(static_cast<Entry>(e)) == 1) << "mode '" << c.mode << "' entry " << e;
    }
    // A traversal sees exactly the entries that are left.
    int seen = 0;
    TaggedValue* slot = L->top;
    SetNil(slot);
    L->top += 2;
    ASSERT_EQ(Protected(L,
                        [&] {
                          while (TableNext(L, weak, slot)) ++seen;
                        }),
              0);
    EXPECT_EQ(seen, static_cast<int>(c.kept.size())) << c.mode;
    Pop(L, Top(L) - base);
  }
}

TEST_F(Collector, FinalizerRunsOnceAndItsUserdataGoesNextCycle) {
  gFinalized.clear();
  PushMetatable(L, RecordFinalizer);
  TableObject* withGc = TableValue(Slot(L, -1));
  PushMetatable(L, nullptr);
  TableObject* withoutGc = TableValue(Slot(L, -1));
  UserdataObject* first = PushUserdata(L, withGc);
  UserdataObject* second = PushUserdata(L, withGc);
  UserdataObject* third = PushUserdata(L, withGc);
  UserdataObject* plain = PushUserdata(L, withoutGc);
  Pop(L, 4);
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  // Newest first; the plain one is freed at once without a call.
  EXPECT_EQ(gFinalized, (std::vector<GCObject*>{third, second, first}));
  EXPECT_FALSE(InRootList(L, plain));
  EXPECT_TRUE(InRootList(L, first) && InRootList(L, second) && InRootList(L, third));
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  EXPECT_EQ(gFinalized.size(), 3u);
  EXPECT_FALSE(InRootList(L, first) || InRootList(L, second) || InRootList(L, third));
}

TEST_F(Collector, FinalizerCanKeepItsUserdataAndErrorsReachTheCaller) {
  gFinalized.clear();
  PushMetatable(L, SavingFinalizer);
  UserdataObject* kept = PushUserdata(L, TableValue(Slot(L, -1)));
  Pop(L, 2);
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  ASSERT_EQ(gFinalized.size(), 1u);
  GetGlobal(L, "saved");
  EXPECT_EQ(UdataValue(Slot(L, -1)), kept); // alive and reachable again
  Pop(L, 1);
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  EXPECT_TRUE(InRootList(L, kept));
  SetNil(L->top++);
  SetGlobal(L, "saved");
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  EXPECT_FALSE(InRootList(L, kept));
  EXPECT_EQ(gFinalized.size(), 1u); // never finalized twice

  // A raising finalizer ends the collection with its error; the next
  // collection finishes the work.
  gFinalized.clear();
  PushMetatable(L, RaisingFinalizer);
  PushUserdata(L, TableValue(Slot(L, -1)));
  PushUserdata(L, TableValue(Slot(L, -2)));
  Pop(L, 3);
  uint64_t threshold = G(L)->GCthreshold;
  EXPECT_EQ(Protected(L, [&] { FullGC(L); }), LUA_ERRRUN);
  EXPECT_EQ(Text(Slot(L, -1)), "finalizer failed");
  Pop(L, 1);
  EXPECT_EQ(gFinalized.size(), 1u);
  EXPECT_EQ(G(L)->GCthreshold, threshold); // not left raised by the finalizer call
  EXPECT_EQ(L->allowHook, 1);
  EXPECT_EQ(Protected(L, [&] { FullGC(L); }), LUA_ERRRUN);
  Pop(L, 1);
  EXPECT_EQ(gFinalized.size(), 2u);
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
}

TEST_F(Collector, StepsAreIncrementalAndReportTheEndOfACycle) {
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  size_t settled = s.alloc.bytes;
  ASSERT_EQ(Protected(L,
                      [&] {
                        for (int i = 0; i < 2000; ++i) NewTable(L, 2, 2);
                      }),
            0);
  ASSERT_GT(s.alloc.bytes, settled + 100000);
  EXPECT_EQ(G(L)->gcState, kGCPause);
  int steps = 0, ended = 0;
  ASSERT_EQ(Protected(L,
                      [&] {
                        ended = lua_gc(L, LUA_GCSTEP, 0);
                        ++steps;
                        EXPECT_NE(G(L)->gcState, kGCPause); // one step of work, not a cycle
                        while (ended == 0 && steps < 1000) {
                          ended = lua_gc(L, LUA_GCSTEP, 0);
                          ++steps;
                        }
                      }),
            0);
  EXPECT_EQ(ended, 1);
  EXPECT_GT(steps, 2);
  EXPECT_LT(s.alloc.bytes, settled + 1000);
  // The next cycle waits until the heap has doubled (pause 200).
  EXPECT_EQ(G(L)->GCthreshold, G(L)->estimate / 100 * 200);
}

// A step's size moves the threshold below the total; a negative size moves
// it above, so the call does no work and reports no ended cycle.
TEST_F(Collector, ANegativeStepSizeRunsNoStep) {
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  ASSERT_EQ(Protected(L,
                      [&] {
                        for (int i = 0; i < 200; ++i) NewTable(L, 2, 2);
                      }),
            0);
  ASSERT_EQ(G(L)->gcState, kGCPause);
  int ended = -1;
  ASSERT_EQ(Protected(L, [&] { ended = lua_gc(L, LUA_GCSTEP, -1); }), 0);
  EXPECT_EQ(ended, 0);
  EXPECT_EQ(G(L)->gcState, kGCPause);
  EXPECT_EQ(G(L)->GCthreshold, G(L)->totalBytes + 1024);
}

const char* kDeepThenIdle = R"(
  .function rec
    .params 1
    .maxstack 30
    eq 0 0 #0
    jmp @deeper
    return 0 2
  deeper:
    getglobal 1 "rec"
    sub 2 0 #1
    call 1 2 2
    return 1 2
  .end
    closure 0 rec
    setglobal 0 "rec"
    getglobal 0 "rec"
    loadk 1 #2000
    call 0 2 2
    return 0 2
)";

TEST_F(Collector, IdleCoroutinesGiveBackTheirStacks) {
  lua_State* co = lua_newthread(L);
  ASSERT_TRUE(LoadAssembly(co, kDeepThenIdle));
  ASSERT_EQ(Resume(co, 0), 0);
  co->top = co->base;
  int grownStack = co->stackSize, grownRecords = co->ciSize;
  ASSERT_GT(grownStack, 4000);
  ASSERT_GT(grownRecords, 1024);
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  EXPECT_LT(co->stackSize, grownStack);
  EXPECT_LT(co->ciSize, grownRecords);
  for (int i = 0; i < 10; ++i) ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  EXPECT_LE(co->stackSize, 2 * (kBasicStackSize + kExtraStack));
  EXPECT_LE(co->ciSize, 2 * kBasicCallRecords);
  // Still usable afterwards.
  ASSERT_TRUE(LoadAssembly(co, kDeepThenIdle));
  ASSERT_EQ(Resume(co, 0), 0);
  EXPECT_EQ(Text(co->top - 1), "0");
}

// t[i] = {i} (a white table into an old one: back barrier) and set({i}) (into
// a closed upvalue: forward barrier), while marking creeps along.
const char* kMutateWhileMarking = R"(
  .function make
  .function set
    .params 1
    .upvalues 1
    newtable 1 0 0
    settable 1 #1 0
    setupval 1 0
    return 0 1
  .end
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    loadnil 0 0
    closure 1 set
    move 0 0
    closure 2 get
    move 0 0
    return 1 3
  .end
    newtable 0 0 0
    closure 1 make
    call 1 1 3
    loadk 3 #1
    loadk 4 #3000
    loadk 5 #1
    forprep 3 @test
  body:
    newtable 7 0 0
    newtable 8 0 0
    settable 8 #1 6
    settable 7 #1 8
    settable 0 6 7
    move 8 1
    move 9 7
    call 8 2 1
  test:
    forloop 3 @body
    loadk 3 #0
    loadk 4 #1
    loadk 5 #3000
    loadk 6 #1
    forprep 4 @check
  sum:
    gettable 8 0 7
    gettable 8 8 #1
    gettable 8 8 #1
    add 3 3 8
  check:
    forloop 4 @sum
    move 8 2
    call 8 1 2
    gettable 8 8 #1
    gettable 8 8 #1
    gettable 4 8 #1
    return 3 3
)";

TEST_F(Collector, BarriersKeepWhatMutatorsStoreDuringMarking) {
  struct Mode {
    CollectorStress stress;
    int stepMultiplier;
  } modes[] = {{CollectorStress::StepEveryCheck, 200}, {CollectorStress::Off, 1}};
  for (const Mode& m : modes) {
    SetCollectorStress(L, m.stress);
    G(L)->gcStepMul = m.stepMultiplier;
    ASSERT_EQ(RunAssembly(L, kMutateWhileMarking), 0) << Text(Slot(L, -1));
    EXPECT_EQ(Results(L, Top(L) - 2), (std::vector<std::string>{"4501500", "3000"}));
    Pop(L, Top(L));
  }
  SetCollectorStress(L, CollectorStress::Off);
}

// make() returns a closure over a local that gets a fresh table just before
// the upvalue closes; 500 of them, while marking creeps along.
const char* kCloseWhileMarking = R"(
  .function make
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    loadnil 0 0
    closure 1 get
    move 0 0
    newtable 2 0 0
    newtable 2 0 0
    newtable 0 0 0
    settable 0 #1 #42
    return 1 2
  .end
    newtable 0 0 0
    closure 1 make
    loadk 2 #1
    loadk 3 #500
    loadk 4 #1
    forprep 2 @test
  body:
    move 6 1
    call 6 1 2
    settable 0 5 6
  test:
    forloop 2 @body
    loadk 6 #0
    loadk 2 #1
    loadk 3 #500
    loadk 4 #1
    forprep 2 @check
  sum:
    gettable 7 0 5
    call 7 1 2
    gettable 7 7 #1
    add 6 6 7
  check:
    forloop 2 @sum
    return 6 2
)";

int YieldNow(lua_State* L) { return Yield(L, 0); }

TEST_F(Collector, UpvaluesKeepTheirValuesWhenTheyCloseOrTheirThreadDies) {
  SetCollectorStress(L, CollectorStress::StepEveryCheck);
  ASSERT_EQ(RunAssembly(L, kCloseWhileMarking), 0) << Text(Slot(L, -1));
  EXPECT_EQ(Text(Slot(L, -1)), "21000");
  Pop(L, Top(L));
  SetCollectorStress(L, CollectorStress::Off);

  // An open upvalue marked early in a cycle whose stack slot then changes,
  // in a coroutine nothing references: the new value must survive the cycle
  // (the thread itself is freed and the upvalue closes over that value).
  PushNative(L, YieldNow);
  SetGlobal(L, "yield");
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0); // the next cycle starts from its beginning
  lua_State* co = lua_newthread(L);
  Pop(L, 1); // unreachable from now on; no collection runs until the steps below
  ASSERT_TRUE(LoadAssembly(co, R"(
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    newtable 0 0 0
    settable 0 #1 #7
    newtable 1 0 0
    settable 1 #1 #8
    closure 2 get
    move 0 0
    setglobal 2 "get"
    getglobal 2 "yield"
    call 2 1 1
    move 0 1
    loadnil 1 1
    getglobal 2 "yield"
    call 2 1 1
    return 0 1
  )"));
  ASSERT_EQ(Resume(co, 0), LUA_YIELD);
  G(L)->gcStepMul = 1; // about one object per step
  // Far more steps than a cycle of this small heap takes.
  constexpr int kMostSteps = 100000;
  int steps = 0;
  ASSERT_EQ(Protected(L,
                      [&] {
                        do Step(L);
                        while ((G(L)->gcState != kGCPropagate || G(L)->gray != nullptr) && ++steps < kMostSteps);
                      }),
            0);
  ASSERT_LT(steps, kMostSteps) << "the collector never reached the end of its marking";
  ASSERT_EQ(Resume(co, 0), LUA_YIELD); // the upvalue's slot now holds {8}, nothing else does
  steps = 0;
  ASSERT_EQ(Protected(L,
                      [&] {
                        do Step(L);
                        while (G(L)->gcState != kGCPause && ++steps < kMostSteps);
                      }),
            0);
  ASSERT_LT(steps, kMostSteps) << "the collector never finished its cycle";
  ASSERT_EQ(RunAssembly(L, "getglobal 0 \"get\"\ncall 0 1 2\ngettable 0 0 #1\nreturn 0 2\n"), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "8");
}

// live = {}; for i = 1, 3000 do live[i] = {i} end
// for i = 1, 100000 do local garbage = {i, i} end; return live
const char* kChurn = R"(
    newtable 0 0 0
    loadk 1 #1
    loadk 2 #3000
    loadk 3 #1
    forprep 1 @fill
  store:
    newtable 5 1 0
    settable 5 #1 4
    settable 0 4 5
  fill:
    forloop 1 @store
    getglobal 5 "mark"
    call 5 1 1
    loadk 1 #1
    loadk 2 #100000
    loadk 3 #1
    forprep 1 @test
  churn:
    newtable 5 2 0
    settable 5 #1 4
    settable 5 #2 4
  test:
    forloop 1 @churn
    return 0 2
)";

CountingAllocator* gChurnAllocator = nullptr;
int MarkPeak(lua_State*) {
  gChurnAllocator->peak = gChurnAllocator->bytes;
  return 0;
}

TEST_F(Collector, ChurnStaysWithinAFewTimesTheLiveSize) {
  gChurnAllocator = &s.alloc;
  PushNative(L, MarkPeak);
  SetGlobal(L, "mark");
  ASSERT_EQ(RunAssembly(L, kChurn), 0) << Text(Slot(L, -1));
  size_t peak = s.alloc.peak;
  ASSERT_EQ(Protected(L, [&] { FullGC(L); }), 0);
  size_t live = s.alloc.bytes;
  EXPECT_LT(peak, 3 * live) << "peak " << peak << " live " << live;
  EXPECT_GT(peak, live); // garbage did pile up between cycles
}

TEST(CollectorClose, ClosingRunsEveryFinalizerAndCarriesOnAfterAnError) {
  gFinalized.clear();
  std::vector<GCObject*> made;
  {
    TestState s;
    lua_State* L = s.L;
    PushMetatable(L, RecordFinalizer);
    PushMetatable(L, RaisingFinalizer);
    // Reachable ones too: closing finalizes everything.
    for (int i = 0; i < 4; ++i) {
      made.push_back(PushUserdata(L, TableValue(Slot(L, i == 2 ? 2 : 1))));
      SetGlobal(L, ("u" + std::to_string(i)).c_str());
    }
    made.push_back(PushUserdata(L, TableValue(Slot(L, 2))));
  }
  EXPECT_EQ(gFinalized, (std::vector<GCObject*>{made[4], made[3], made[2], made[1], made[0]}));
}

} // namespace
