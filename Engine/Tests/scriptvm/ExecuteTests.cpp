// The execution loop, calls, closures and coroutines on hand-assembled code.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_table.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vmtest;
using svm::TaggedValue;

// Checks the length first so the offset passed to compare can never wrap below zero; the tests
// match only the tail of error messages because a chunk position comes in front.
bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Both start at -1, so a test can tell that Probe never ran; Probe fills them in at the bottom of
// the recursion.
int gProbeCcalls = -1, gProbeDepth = -1;
int Probe(lua_State* L) {
  gProbeCcalls = L->nCcalls;
  // Counts the call records in use, one for each active frame, including the frames of the
  // protected call and of Probe itself.
  gProbeDepth = static_cast<int>(L->ci - L->ciBase);
  PushNumber(L, 0);
  return 1;
}

// Yields every value on the stack, so the values a resume passes in become this native's results
// when it continues.
int YieldAll(lua_State* L) { return svm::Yield(L, Top(L)); }

// Pushes a message and raises it without returning; the tests use it as an error handler that
// fails.
int RaiseError(lua_State* L) {
  PushString(L, "handler failed");
  svm::ErrorMessage(L);
}

TEST(Execute, NumericLoopRoundsEveryStep) {
  TestState s;
  lua_State* L = s.L;
  // Register 0 is the index, 1 the limit and 2 the step, with 5 counting the iterations; 'move 6
  // 3' keeps the index the body saw last, and 'return 5 3' hands back registers 5 and 6.
  const char* loop = R"(
    loadk 0 #0
    loadk 1 %s
    loadk 2 #%s
    loadk 5 #0
    forprep 0 @test
  body:
    add 5 5 #1
    move 6 3
  test:
    forloop 0 @body
    return 5 3
  )";
  // 'limit' is a complete operand (a number with '#' or a quoted string); 'step' is spliced in
  // after the template's own '#'.
  struct Case {
    const char* limit;
    const char* step;
    std::vector<std::string> results;
  } cases[] = {
      {"#1", "0.1", {"10", "0.90000009536743"}}, {"\"3\"", "1", {"4", "3"}}, // 0, 1, 2, 3
  };
  for (const Case& c : cases) {
    char text[512];
    std::snprintf(text, sizeof text, loop, c.limit, c.step);
    int top = Top(L);
    ASSERT_EQ(RunAssembly(L, text), 0) << Text(Slot(L, -1));
    EXPECT_EQ(Results(L, top), c.results) << c.limit;
    // Brings the stack back to its height before the run, so each case's results start at the same
    // slot.
    Pop(L, Top(L) - top);
  }
  // A table cannot serve as the limit. The error comes from forprep, which is the fifth line of
  // the raw text because that text opens with an empty line.
  ASSERT_EQ(RunAssembly(L, R"(
    loadk 0 #1
    newtable 1 0 0
    loadk 2 #1
    forprep 0 @done
  done:
    return 0 1
  )"),
            LUA_ERRRUN);
  EXPECT_EQ(Text(Slot(L, -1)), "asm:5: 'for' limit must be a number");
}

TEST(Execute, ListConstructorFlushesInBatches) {
  TestState s;
  lua_State* L = s.L;
  std::string text = "newtable 0 0 0\n";
  int stored = 0;
  for (int batch : {50, 50, 20}) {
    // Registers 1 to batch are reused for each batch while 'stored' keeps counting, so the value
    // equals the key it ends up under.
    for (int j = 1; j <= batch; ++j) text += "loadk " + std::to_string(j) + " #" + std::to_string(++stored) + "\n";
    // The block number is (stored - 1) / 50 + 1, which gives 1, 2 and 3 after 50, 100 and 120
    // values. Block b writes keys from (b - 1) * 50 + 1 onward.
    text += "setlist 0 " + std::to_string(batch) + " " + std::to_string((stored - 1) / 50 + 1) + "\n";
  }
  text += "return 0 2\n";
  ASSERT_EQ(RunAssembly(L, text), 0);
  svm::TableObject* t = svm::TableValue(Slot(L, -1));
  EXPECT_EQ(t->arraySize, 120); // grown to exactly the last index of each flush
  EXPECT_EQ(svm::TableLength(t), 120);
  for (int k : {1, 50, 51, 100, 101, 120}) EXPECT_EQ(Text(svm::TableGetInt(t, k)), std::to_string(k));

  // A loaded chunk may carry a count word of 0: the keys then start at -49
  // and may run on into the array part (the compiler never writes this).
  std::string zero = "newtable 0 0 0\n";
  for (int j = 1; j <= 52; ++j) zero += "loadk " + std::to_string(j) + " #" + std::to_string(j) + "\n";
  zero += "setlist 0 52 0\n.word 0\nreturn 0 2\n";
  // Drops the first table so that Slot(L, -1) refers to the second one after the run.
  Pop(L, 1);
  ASSERT_EQ(RunAssembly(L, zero), 0) << Text(Slot(L, -1));
  t = svm::TableValue(Slot(L, -1));
  // Register j lands at key j - 50, so j = 1 gives key -49 and j = 52 gives key 2. Key 3 is never
  // written.
  for (int k : {-49, 0, 1, 2}) EXPECT_EQ(Text(svm::TableGetInt(t, k)), std::to_string(k + 50)) << k;
  EXPECT_EQ(Text(svm::TableGetInt(t, 3)), "nil");
}

TEST(Execute, ClosuresShareUpvaluesAndLoopsGetFreshOnes) {
  TestState s;
  lua_State* L = s.L;
  // The 'move 0 0' after each closure binds that closure's single upvalue to register 0, so inc
  // and get capture the same variable. The chunk returns registers 0 to 3: the value, inc, get,
  // and get's result.
  ASSERT_EQ(RunAssembly(L, R"(
  .function inc
    .upvalues 1
    getupval 0 0
    add 0 0 #1
    setupval 0 0
    return 0 1
  .end
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    loadk 0 #10
    closure 1 inc
    move 0 0
    closure 2 get
    move 0 0
    move 3 1
    call 3 1 1
    move 3 2
    call 3 1 2
    return 0 5
  )"),
            0);
  // While the frame was live: the register and both closures saw 11.
  EXPECT_EQ(Text(Slot(L, 1)), "11");
  EXPECT_EQ(Text(Slot(L, 4)), "11");
  // After it returned the two closures still share the closed upvalue.
  PushValue(L, Slot(L, 2));
  // Slot 2 holds inc. It increments the upvalue, which closed when the frame returned, and get in
  // slot 3 then reads 12 from that same upvalue.
  ASSERT_EQ(PCall(L, 0, 0), 0);
  PushValue(L, Slot(L, 3));
  ASSERT_EQ(PCall(L, 0, 1), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "12");
  Pop(L, Top(L));

  // Each iteration creates a closure over register 4, the index the body sees, and stores it at
  // t[index]. Then 'close 4' detaches the upvalue, so the next iteration's closure gets a new one.
  ASSERT_EQ(RunAssembly(L, R"(
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    newtable 0 0 0
    loadk 1 #1
    loadk 2 #3
    loadk 3 #1
    forprep 1 @test
  body:
    closure 5 get
    move 0 4
    settable 0 4 5
    close 4
  test:
    forloop 1 @body
    return 0 2
  )"),
            0);
  svm::TableObject* t = svm::TableValue(Slot(L, -1));
  for (int i = 1; i <= 3; ++i) {
    PushValue(L, svm::TableGetInt(t, i));
    ASSERT_EQ(PCall(L, 0, 1), 0);
    // Closure i still returns i, because none of them shares the upvalue of a later iteration.
    EXPECT_EQ(Text(Slot(L, -1)), std::to_string(i));
    Pop(L, 1);
  }
}

// rec(n) returns probe() when n is 0 and rec(n - 1) + 1 otherwise. When the two are equal, 'eq 0 0
// #0' skips the jmp. From 10000 this gives 0 plus 10000 increments.
const char* kRecursion = R"(
  .function rec
    .params 1
    eq 0 0 #0
    jmp @deeper
    getglobal 1 "probe"
    call 1 1 2
    return 1 2
  deeper:
    getglobal 1 "rec"
    sub 2 0 #1
    call 1 2 2
    add 1 1 #1
    return 1 2
  .end
    closure 0 rec
    setglobal 0 "rec"
    getglobal 0 "rec"
    loadk 1 #10000
    call 0 2 2
    return 0 2
  )";

TEST(Execute, DeepRecursionStaysInOneLoopAndOverflowIsRecoverable) {
  TestState s;
  lua_State* L = s.L;
  PushNative(L, Probe);
  SetGlobal(L, "probe");
  ASSERT_EQ(RunAssembly(L, kRecursion), 0) << Text(Slot(L, -1));
  EXPECT_EQ(Text(Slot(L, -1)), "10000");
  // At n = 0 there are 10001 rec frames below Probe, plus the chunk's frame.
  EXPECT_GE(gProbeDepth, 10001);
  EXPECT_EQ(gProbeCcalls, 1); // only the protected call's entry: no native recursion
  Pop(L, 1);

  // inf calls itself with no base case, so it keeps going until the call-record limit raises
  // "stack overflow".
  ASSERT_EQ(RunAssembly(L, R"(
  .function inf
    getglobal 0 "inf"
    call 0 1 2
    add 0 0 #1
    return 0 2
  .end
    closure 0 inf
    setglobal 0 "inf"
    getglobal 0 "inf"
    call 0 1 2
    return 0 2
  )"),
            LUA_ERRRUN);
  EXPECT_TRUE(EndsWith(Text(Slot(L, -1)), ": stack overflow")) << Text(Slot(L, -1));
  // After the overflow unwinds, the call-record array stays within this bound.
  EXPECT_LE(L->ciSize, 20000);
  Pop(L, 1);
  // Running the deep recursion again shows that the overflow left the state able to reach 10000
  // frames once more.
  ASSERT_EQ(RunAssembly(L, kRecursion), 0) << Text(Slot(L, -1));
  EXPECT_EQ(Text(Slot(L, -1)), "10000");
}

TEST(Execute, TailCallsReuseTheFrame) {
  TestState s;
  lua_State* L = s.L;
  // loop(n, acc) tail-calls loop(n - 1, acc + 2) until n is 0, so 100000 steps return 200000. If
  // each step kept its own frame, the record array would grow past 16.
  ASSERT_EQ(RunAssembly(L, R"(
  .function loop
    .params 2
    eq 0 0 #0
    jmp @again
    return 1 2
  again:
    getglobal 2 "loop"
    sub 3 0 #1
    add 4 1 #2
    tailcall 2 3 0
    return 2 0
  .end
    closure 0 loop
    setglobal 0 "loop"
    getglobal 0 "loop"
    loadk 1 #100000
    loadk 2 #0
    call 0 3 2
    return 0 2
  )"),
            0)
      << Text(Slot(L, -1));
  EXPECT_EQ(Text(Slot(L, -1)), "200000");
  EXPECT_LE(L->ciSize, 16);
}

TEST(Execute, VarargsAndTheOldArgTable) {
  TestState s;
  lua_State* L = s.L;
  // pass has one parameter and receives 1, 2 and 3; 'vararg 1 0' copies all the extras, 2 and 3,
  // and returns them. old reads its extras through a table in register 1, taking the count from
  // "n" and the first extra from key 1. The chunk returns registers 0 to 4.
  ASSERT_EQ(RunAssembly(L, R"(
  .function pass
    .params 1
    .vararg 2
    vararg 1 0
    return 1 0
  .end
  .function old
    .params 1
    .vararg 7
    gettable 2 1 "n"
    gettable 3 1 #1
    return 2 3
  .end
    closure 0 pass
    loadk 1 #1
    loadk 2 #2
    loadk 3 #3
    call 0 4 3
    loadnil 2 2
    closure 3 old
    loadk 4 #1
    loadk 5 "a"
    loadk 6 "b"
    call 3 4 3
    return 0 6
  )"),
            0)
      << Text(Slot(L, -1));
  EXPECT_EQ(Results(L, 0), (std::vector<std::string>{"2", "3", "nil", "2", "a"}));
}

int CountArguments(lua_State* L) {
  // Reports how many arguments the native received.
  lua_pushinteger(L, lua_gettop(L));
  return 1;
}

// A loaded chunk can call with open arguments after a call that left the
// top below the callee's register (the verifier only asks that the open
// call be followed by an open consumer): the callee gets no arguments,
// never a negative count that writes past the stack.
TEST(Execute, OpenArgumentsEndingBelowTheFunctionAreNone) {
  TestState s;
  lua_State* L = s.L;
  PushNative(L, CountArguments);
  SetGlobal(L, "count");
  ASSERT_EQ(RunAssembly(L, R"(
  .function many
    .params 200
    .vararg 2
    .maxstack 203
    getglobal 201 "count"
    vararg 202 0
    call 201 0 2
    return 201 2
  .end
  .function none
    return 0 1
  .end
  .function tail
    .maxstack 250
    getglobal 249 "many"
    getglobal 0 "none"
    call 0 1 0
    tailcall 249 0 0
    return 249 0
  .end
    .maxstack 250
    closure 249 many
    setglobal 249 "many"
    closure 0 none
    setglobal 0 "none"
    call 0 1 0
    call 249 0 2
    move 246 249
    getglobal 248 "count"
    closure 0 none
    call 0 1 0
    call 248 0 2
    move 245 248
    closure 247 tail
    call 247 1 2
    move 244 247
    return 244 4
  )"),
            0)
      << Text(Slot(L, -1));
  // Each open call in the chunk follows a call to none, which returns nothing and leaves the top
  // at register 0, far below the callee's register 248 or 249.
  EXPECT_EQ(Results(L, 0), (std::vector<std::string>{"0", "0", "0"})); // tail call, native, call
}

TEST(Execute, ErrorsThroughMetamethodsAndHandlers) {
  TestState s;
  lua_State* L = s.L;
  PushNative(L, SetMetatable);
  SetGlobal(L, "setmetatable");
  // An "__index" function that indexes its table again recurses natively.
  ASSERT_EQ(RunAssembly(L, R"(
  .function idx
    .params 2
    gettable 2 0 1
    return 2 2
  .end
    newtable 0 0 0
    newtable 1 0 0
    closure 2 idx
    settable 1 "__index" 2
    getglobal 2 "setmetatable"
    move 3 0
    move 4 1
    call 2 3 1
    gettable 2 0 "x"
    return 2 2
  )"),
            LUA_ERRRUN);
  EXPECT_TRUE(EndsWith(Text(Slot(L, -1)), ": C stack overflow")) << Text(Slot(L, -1));
  // Unwinding the error brings the native nesting count back to zero.
  EXPECT_EQ(L->nCcalls, 0);
  Pop(L, 1);

  // A handler that fails itself.
  PushNative(L, RaiseError);
  ASSERT_TRUE(LoadAssembly(L, R"(
    getglobal 0 "nosuch"
    call 0 1 1
    return 0 1
  )"));
  // Stack index 1, RaiseError, is the handler. Calling the nil global raises an error, the handler
  // then raises its own, and the result is LUA_ERRERR.
  EXPECT_EQ(PCall(L, 0, 0, 1), LUA_ERRERR);
  EXPECT_EQ(Text(Slot(L, -1)), "error in error handling");
  Pop(L, Top(L));

  // "__call" receives the called table first.
  ASSERT_EQ(RunAssembly(L, R"(
  .function callee
    .params 2
    return 0 3
  .end
    newtable 0 0 0
    newtable 1 0 0
    closure 2 callee
    settable 1 "__call" 2
    getglobal 2 "setmetatable"
    move 3 0
    move 4 1
    call 2 3 1
    move 2 0
    loadk 3 #5
    call 2 2 3
    eq 1 2 0
    jmp @same
    loadbool 2 0 1
  same:
    loadbool 2 1 0
    return 2 3
  )"),
            0);
  EXPECT_EQ(Results(L, 0), (std::vector<std::string>{"true", "5"}));
}

TEST(Execute, CoroutinesResumeYieldAndDie) {
  TestState s;
  lua_State* L = s.L;
  PushNative(L, YieldAll);
  SetGlobal(L, "yield");
  PushNative(L, SetMetatable);
  SetGlobal(L, "setmetatable");

  lua_State* co = lua_newthread(L);
  ASSERT_TRUE(LoadAssembly(co, R"(
    .params 1
    getglobal 1 "yield"
    add 2 0 #1
    call 1 2 2
    mul 1 1 #2
    return 1 2
  )"));
  PushNumber(co, 10);
  // 10 + 1 = 11 is yielded. Resetting top to base discards the yielded values before pushing 5,
  // which the yield call returns, and 5 * 2 = 10 ends the coroutine.
  ASSERT_EQ(svm::Resume(co, 1), LUA_YIELD);
  EXPECT_EQ(Text(co->top - 1), "11");
  co->top = co->base;
  PushNumber(co, 5);
  ASSERT_EQ(svm::Resume(co, 1), 0);
  EXPECT_EQ(Text(co->top - 1), "10");

  // A native function as the coroutine's body yields and finishes too.
  lua_State* native = lua_newthread(L);
  PushNative(native, YieldAll);
  PushNumber(native, 1);
  // With 1 the native body yields at once. On the second resume, the value passed in, 2, becomes
  // its result and the call records are unwound to the base.
  ASSERT_EQ(svm::Resume(native, 1), LUA_YIELD);
  native->top = native->base;
  PushNumber(native, 2);
  ASSERT_EQ(svm::Resume(native, 1), 0);
  EXPECT_EQ(Text(native->top - 1), "2");
  EXPECT_EQ(native->ci, native->ciBase);

  // Dies by an error; a later resume is refused.
  lua_State* bad = lua_newthread(L);
  ASSERT_TRUE(LoadAssembly(bad, R"(
    getglobal 0 "nosuch"
    call 0 1 1
    return 0 1
  )"));
  EXPECT_EQ(svm::Resume(bad, 0), LUA_ERRRUN);
  EXPECT_EQ(Text(bad->top - 1), "asm:3: attempt to call global 'nosuch' (a nil value)");
  // The failed coroutine is dead, so resuming it again only produces this message.
  EXPECT_EQ(svm::Resume(bad, 0), LUA_ERRRUN);
  EXPECT_EQ(Text(bad->top - 1), "cannot resume non-suspended coroutine");

  // A yield below a metamethod is refused.
  lua_State* meta = lua_newthread(L);
  ASSERT_TRUE(LoadAssembly(meta, R"(
    newtable 0 0 0
    newtable 1 0 0
    getglobal 2 "yield"
    settable 1 "__index" 2
    getglobal 2 "setmetatable"
    move 3 0
    move 4 1
    call 2 3 1
    gettable 2 0 "x"
    return 2 2
  )"));
  // The __index metamethod is the yielding native, and a yield from inside a metamethod is
  // rejected with an error.
  EXPECT_EQ(svm::Resume(meta, 0), LUA_ERRRUN);
  EXPECT_EQ(Text(meta->top - 1), "attempt to yield across metamethod/C-call boundary");
}

TEST(Execute, MemoryErrorAfterCreationLeavesAUsableState) {
  TestState s;
  lua_State* L = s.L;
  const char* text = R"(
    newtable 0 37 0
    loadk 1 "a fresh string"
    return 0 2
  )";
  ASSERT_TRUE(LoadAssembly(L, text));
  // The chunk is already loaded, so only the allocations for the new table and string fail.
  s.alloc.failFromNow = true;
  EXPECT_EQ(PCall(L, 0, 1), LUA_ERRMEM);
  EXPECT_EQ(Text(Slot(L, -1)), "not enough memory");
  s.alloc.failFromNow = false;
  Pop(L, 1);
  // With allocation restored, the same text runs normally.
  ASSERT_EQ(RunAssembly(L, text), 0);
  EXPECT_EQ(svm::TableValue(Slot(L, -1))->arraySize, 104); // floating-point byte 37
}

TEST(Execute, UnusedSlotsAreNoOps) {
  TestState s;
  lua_State* L = s.L;
  std::string text = "loadk 0 #7\n";
  for (int slot = 0; slot < svm::kOpFieldValues; ++slot)
    if (!svm::OpInfoOf(static_cast<unsigned>(slot)).used) text += ".word " + std::to_string(slot | (5 << 6)) + "\n";
  text += "return 0 2\n";
  ASSERT_EQ(RunAssembly(L, text), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "7");
}

int gExecuteHookCalls = 0;
int gYieldOnCall = 0;
void CountHook(lua_State* L, lua_Debug* ar) {
  EXPECT_EQ(ar->event, LUA_HOOKCOUNT);
  // The counter starts at 1, so a gYieldOnCall of 0 never yields.
  if (++gExecuteHookCalls == gYieldOnCall) svm::Yield(L, 0);
}

TEST(Execute, CountHookRunsBeforeEveryInstructionAndMayYield) {
  TestState s;
  lua_State* L = s.L;
  const char* text = R"(
    loadk 0 #1
    add 0 0 #1
    add 0 0 #1
    return 0 2
  )";
  L->hook = CountHook;
  L->hookMask = LUA_MASKCOUNT;
  // A count of 1 fires the hook before every instruction, so the four instructions give four
  // calls.
  L->baseHookCount = L->hookCount = 1;
  gExecuteHookCalls = 0;
  gYieldOnCall = 0;
  ASSERT_EQ(RunAssembly(L, text), 0);
  EXPECT_EQ(gExecuteHookCalls, 4);
  EXPECT_EQ(Text(Slot(L, -1)), "3");

  // A hook that yields suspends before its instruction, which runs once after
  // the resume.
  lua_State* co = lua_newthread(L);
  gExecuteHookCalls = 0;
  // The second call comes before the first add. The yield suspends ahead of that add, and after
  // the resume it runs once, so the result is 3 and not 4.
  gYieldOnCall = 2;
  ASSERT_TRUE(LoadAssembly(co, text));
  ASSERT_EQ(svm::Resume(co, 0), LUA_YIELD);
  EXPECT_EQ(gExecuteHookCalls, 2);
  ASSERT_EQ(svm::Resume(co, 0), 0);
  EXPECT_EQ(Text(co->top - 1), "3");
}

int gExecutePanics = 0;
int CountExecutePanic(lua_State*) {
  ++gExecutePanics;
  // Returning lets the unwind continue, which the test catches as PanicUnwind.
  return 0;
}

TEST(Execute, UnprotectedErrorsResetTheThreadAndCallThePanicFunction) {
  TestState s;
  lua_State* L = s.L;
  lua_atpanic(L, CountExecutePanic);
  PushNumber(L, 1);
  PushNumber(L, 2);
  bool unwound = false;
  try {
    // There is no protected call here, so the error calls the panic function and then throws.
    svm::RunError(L, "boom %d", 7);
  } catch (const svm::PanicUnwind&) {
    unwound = true;
  }
  EXPECT_TRUE(unwound);
  EXPECT_EQ(gExecutePanics, 1);
  EXPECT_EQ(L->ci, L->ciBase);
  // The two numbers pushed earlier are discarded, and only the error message remains on the reset
  // stack.
  EXPECT_EQ(Top(L), 1);
  EXPECT_EQ(Text(Slot(L, 1)), "boom 7");
  Pop(L, 1);
  ASSERT_EQ(RunAssembly(L, "loadk 0 \"still here\"\nreturn 0 2\n"), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "still here");
}

TEST(Execute, ClosingFreesSuspendedCoroutinesWithOpenUpvalues) {
  TestState s;
  lua_State* L = s.L;
  PushNative(L, YieldAll);
  SetGlobal(L, "yield");
  lua_State* co = lua_newthread(L);
  SetGlobal(L, "co"); // keeps the thread reachable, as a script would
  ASSERT_TRUE(LoadAssembly(co, R"(
  .function get
    .upvalues 1
    getupval 0 0
    return 0 2
  .end
    loadk 0 #42
    closure 1 get
    move 0 0
    setglobal 1 "get"
    getglobal 2 "yield"
    call 2 1 1
    return 0 1
  )"));
  ASSERT_EQ(svm::Resume(co, 0), LUA_YIELD);
  // The coroutine's frame is still suspended, so the upvalue of get remains open on its stack.
  EXPECT_NE(co->openUpval, nullptr);
  GetGlobal(L, "get");
  ASSERT_EQ(PCall(L, 0, 1), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "42"); // read through the suspended stack
}

TEST(Execute, DisassemblyAssemblesBackToTheSameCode) {
  TestState s;
  lua_State* L = s.L;
  const char* text = R"(
  .function inner
    .params 2
    .upvalues 1
    getupval 2 0
    add 2 2 #1.5
    return 2 2
  .end
    .vararg 2
    loadk 0 "a\"b"
    closure 1 inner
    move 0 0
  top:
    eq 1 0 nil
    jmp @top
    newtable 2 0 0
    setlist 2 0 0
    .word 600
    settable 2 "k" true
    return 0 0
  )";
  std::string error;
  // Assembles the text, disassembles it, and assembles the listing again. The listing and the code
  // words must both come out the same.
  svm::FunctionPrototype* p = Assemble(L, text, &error);
  ASSERT_NE(p, nullptr) << error;
  std::string listing = Disassemble(p);
  svm::FunctionPrototype* q = Assemble(L, listing, &error);
  ASSERT_NE(q, nullptr) << error << "\n" << listing;
  EXPECT_EQ(Disassemble(q), listing);
  ASSERT_EQ(p->sizeCode, q->sizeCode);
  for (int i = 0; i < p->sizeCode; ++i) EXPECT_EQ(p->code[i], q->code[i]) << listing;
  EXPECT_EQ(Assemble(L, "move 0 1\nfrobnicate 1 2\n", &error), nullptr);
  EXPECT_EQ(error, "line 2: unknown operation frobnicate");
}

} // namespace
