// The debug interface, variable names in error messages, hooks and the code
// verifier, on hand-assembled functions.

#include "ScriptCalls.h"
#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_verify.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vmtest;
using svm::FunctionPrototype;

// Exercises the C debug API (stack levels, function info, locals, upvalues and hooks) and
// svm::VerifyCode on functions built by the test assembler. Because the assembler writes no local
// or upvalue names, NameLocals and NameUpvalues patch a prototype's debug vectors directly,
// reaching it through ProtoAt or ProtoOnTop; they must run after loading and before the call that
// reads the names. Native probes registered as globals record what they see into file-level
// vectors (gLevels, gLocals, gEvents) that each test clears and checks once the script has
// returned. gYieldAt makes RecordHook yield at a chosen event.
FunctionPrototype* ProtoAt(lua_State* L, int idx) {
  return static_cast<svm::ScriptClosure*>(svm::ClosureValue(Slot(L, idx)))->p;
}
FunctionPrototype* ProtoOnTop(lua_State* L) { return ProtoAt(L, -1); }

// Debug names the assembler does not write: locals as {name, first pc,
// end pc}, and upvalue names.
struct LocalSpec {
  const char* name;
  // With {2, 3}, b is already inactive when LocalsOfACallLevel's probe is called from the
  // instruction at pc 3.
  int start, end;
};
void NameLocals(lua_State* L, FunctionPrototype* p, const std::vector<LocalSpec>& locals) {
  // Replaces the record vector and its count together, so sizeLocVars always matches the vector.
  p->locVars = svm::NewVector<svm::LocalVariableRecord>(L, locals.size());
  p->sizeLocVars = static_cast<int32_t>(locals.size());
  for (size_t i = 0; i < locals.size(); ++i)
    p->locVars[i] = {svm::NewString(L, locals[i].name), locals[i].start, locals[i].end};
}
void NameUpvalues(lua_State* L, FunctionPrototype* p, const std::vector<const char*>& names) {
  p->upvalueNames = svm::NewVector<svm::StringObject*>(L, names.size());
  p->sizeUpvalueNames = static_cast<int32_t>(names.size());
  for (size_t i = 0; i < names.size(); ++i) p->upvalueNames[i] = svm::NewString(L, names[i]);
}

// ---- call levels --------------------------------------------------------------

struct Level {
  // Nonzero when lua_getstack reached the level; otherwise the remaining fields stay empty.
  int found;
  std::string what, source, shortSrc, name, namewhat;
  int currentline;
};
std::vector<Level> gLevels;

int RecordLevels(lua_State* L) {
  gLevels.clear();
  lua_Debug ar;
  // Six levels cover every frame of CallLevelsTailCallsAndNames and two levels past the bottom.
  for (int level = 0; level < 6; ++level) {
    Level l{};
    l.found = lua_getstack(L, level, &ar);
    if (l.found) {
      EXPECT_EQ(lua_getinfo(L, "Snl", &ar), 1);
      l.what = ar.what;
      l.source = ar.source;
      l.shortSrc = ar.short_src;
      // A null name is stored as "(null)" so unnamed levels compare as strings.
      l.name = ar.name ? ar.name : "(null)";
      l.namewhat = ar.namewhat;
      l.currentline = ar.currentline;
    }
    gLevels.push_back(l);
  }
  return 0;
}

TEST(DebugInterface, CallLevelsTailCallsAndNames) {
  TestState s;
  lua_State* L = s.L;
  lua_register(L, "probe", RecordLevels);
  // main creates f and calls it; f creates g and tail-calls it, so f's frame is replaced, and g
  // calls probe.
  ASSERT_EQ(RunAssembly(L, R"(
  .source "=levels"
  .function f
  .function g
    getglobal 0 "probe"
    call 0 1 1
    return 0 1
  .end
    closure 0 g
    tailcall 0 1 0
    return 0 0
  .end
    closure 0 f
    call 0 1 1
    return 0 1
  )"),
            0)
      << Text(Slot(L, -1));
  ASSERT_EQ(gLevels.size(), 6u);
  // probe (named from g's call), g (reached by a tail call: no name), the
  // level the tail call lost, the main function; then nothing.
  EXPECT_EQ(gLevels[0].what, "C");
  EXPECT_EQ(gLevels[0].source, "=[C]");
  EXPECT_EQ(gLevels[0].shortSrc, "[C]");
  EXPECT_EQ(gLevels[0].namewhat, "global");
  EXPECT_EQ(gLevels[0].name, "probe");
  EXPECT_EQ(gLevels[0].currentline, -1);
  EXPECT_EQ(gLevels[1].what, "Lua");
  EXPECT_EQ(gLevels[1].namewhat, "");
  EXPECT_EQ(gLevels[1].name, "(null)");
  EXPECT_EQ(gLevels[1].currentline, 6);
  EXPECT_EQ(gLevels[1].shortSrc, "levels");
  EXPECT_EQ(gLevels[2].what, "tail");
  EXPECT_EQ(gLevels[2].source, "=(tail call)");
  EXPECT_EQ(gLevels[2].shortSrc, "(tail call)");
  EXPECT_EQ(gLevels[2].currentline, -1);
  EXPECT_EQ(gLevels[2].name, "");
  EXPECT_EQ(gLevels[3].what, "main");
  EXPECT_EQ(gLevels[3].currentline, 14);
  // Past the main function lua_getstack returns 0.
  EXPECT_EQ(gLevels[4].found, 0);
  EXPECT_EQ(gLevels[5].found, 0);
}

TEST(DebugInterface, FunctionInfoLocalsAndUpvalues) {
  TestState s;
  lua_State* L = s.L;
  lua_Debug ar;
  lua_pushcfunction(L, RecordLevels);
  // With '>' the function is taken from the top and popped, so the stack is empty afterwards.
  EXPECT_EQ(lua_getinfo(L, ">Su", &ar), 1);
  EXPECT_STREQ(ar.source, "=[C]");
  EXPECT_STREQ(ar.what, "C");
  EXPECT_STREQ(ar.short_src, "[C]");
  EXPECT_EQ(ar.nups, 0);
  EXPECT_EQ(lua_gettop(L), 0);

  // inner gets two upvalues, one for each move after closure, both from register 0 holding 5; the
  // main function returns the closure.
  ASSERT_TRUE(LoadAssembly(L, R"(
  .function inner
    .upvalues 2
    getupval 0 1
    return 0 2
  .end
    loadk 0 #5
    closure 1 inner
    move 0 0
    move 0 0
    return 1 2
  )"));
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_getinfo(L, ">SLf", &ar), 1);
  EXPECT_STREQ(ar.what, "Lua");
  EXPECT_EQ(ar.linedefined, 4);
  EXPECT_EQ(ar.lastlinedefined, 5);
  ASSERT_EQ(lua_gettop(L), 2); // the function, then the table of lines
  lua_rawgeti(L, 2, 4);
  lua_rawgeti(L, 2, 3);
  EXPECT_EQ(lua_toboolean(L, -2), 1);
  EXPECT_EQ(lua_isnil(L, -1), 1);
  lua_settop(L, 1);
  // Without upvalue names each upvalue is named "?"; its value is pushed.
  EXPECT_STREQ(lua_getupvalue(L, 1, 2), "?");
  EXPECT_EQ(lua_tointeger(L, -1), 5);
  NameUpvalues(L, ProtoAt(L, 1), {"a", "b"});
  lua_pushinteger(L, 9);
  // setupvalue pops the 9 and now reports the given name; index 3 is past both upvalues and pushes
  // nothing, leaving the closure and upvalue 2's value.
  EXPECT_STREQ(lua_setupvalue(L, 1, 1), "a");
  EXPECT_EQ(lua_getupvalue(L, 1, 3), nullptr);
  EXPECT_EQ(lua_gettop(L), 2);
  lua_pushcfunction(L, RecordLevels);
  EXPECT_EQ(lua_getinfo(L, ">x", &ar), 0); // unknown option
  lua_pushinteger(L, 3);
  lua_pushcclosure(L, RecordLevels, 1);
  // A C closure's upvalues are named by the empty string.
  EXPECT_STREQ(lua_getupvalue(L, -1, 1), "");
  EXPECT_EQ(lua_tointeger(L, -1), 3);
}

std::vector<std::string> gLocals;
int RecordLocals(lua_State* L) {
  gLocals.clear();
  lua_Debug ar;
  // Level 1 is the probe's caller; with none the probe records nothing.
  if (!lua_getstack(L, 1, &ar)) return 0;
  for (int n = 1;; ++n) {
    const char* name = lua_getlocal(L, &ar, n);
    if (!name) break;
    gLocals.push_back(std::string(name) + "=" + Text(Slot(L, -1)));
    lua_pop(L, 1);
  }
  // Writes "changed" into local 1 after listing, so the caller's register 0 shows the change once
  // the call returns.
  lua_pushliteral(L, "changed");
  EXPECT_STREQ(lua_setlocal(L, &ar, 1), "a");
  lua_pushliteral(L, "ignored");
  EXPECT_EQ(lua_setlocal(L, &ar, 50), nullptr);
  return 0;
}

TEST(DebugInterface, LocalsOfACallLevel) {
  TestState s;
  lua_State* L = s.L;
  lua_register(L, "probe", RecordLocals);
  ASSERT_TRUE(LoadAssembly(L, R"(
    loadk 0 #1
    loadk 1 #2
    getglobal 2 "probe"
    call 2 1 1
    return 0 3
  )"));
  NameLocals(L, ProtoOnTop(L), {{"a", 1, 5}, {"b", 2, 3}});
  ASSERT_EQ(lua_pcall(L, 0, LUA_MULTRET, 0), 0);
  // b is no longer active at the call; its register reads as a temporary.
  EXPECT_EQ(gLocals, (std::vector<std::string>{"a=1", "(*temporary)=2"}));
  // return 0 3 gives registers 0 and 1, so the top is b's 2 and slot 1 is a, now "changed".
  EXPECT_EQ(TopText(L), "2");
  EXPECT_EQ(Text(Slot(L, 1)), "changed");
}

// ---- names and positions in error messages ------------------------------------------

TEST(DebugInterface, ErrorsNameTheirVariables) {
  TestState s;
  lua_State* L = s.L;
  lua_newtable(L);
  lua_setglobal(L, "t");
  // Chunks have one instruction per line, so asm:N is the failing instruction's 1-based index;
  // names are traced through move back to the loading instruction, registers filled by loadnil or
  // never written get no name, and a key taken from a register gives field '?'.
  struct Case {
    const char* code;
    std::vector<LocalSpec> locals;
    const char* message;
  } cases[] = {
      {"getglobal 0 \"f\"\ncall 0 1 1\nreturn 0 1", {}, "asm:2: attempt to call global 'f' (a nil value)"},
      {"getglobal 0 \"t\"\ngettable 0 0 \"x\"\ncall 0 1 1\nreturn 0 1",
       {},
       "asm:3: attempt to call field 'x' (a nil value)"},
      {"loadnil 0 0\ngettable 1 0 \"y\"\nreturn 0 1", {{"a", 1, 3}}, "asm:2: attempt to index local 'a' (a nil value)"},
      {"getglobal 0 \"t\"\nself 0 0 \"m\"\ncall 0 2 1\nreturn 0 1",
       {},
       "asm:3: attempt to call method 'm' (a nil value)"},
      {"getglobal 0 \"t\"\nloadk 1 #1\ngettable 0 0 1\ncall 0 1 1\nreturn 0 1",
       {},
       "asm:4: attempt to call field '?' (a nil value)"},
      {"getglobal 1 \"g\"\nmove 2 1\nadd 0 2 #1\nreturn 0 1",
       {},
       "asm:3: attempt to perform arithmetic on global 'g' (a nil value)"},
      {"loadk 0 \"s\"\ngetglobal 1 \"h\"\nconcat 0 0 1\nreturn 0 1",
       {},
       "asm:3: attempt to concatenate global 'h' (a nil value)"},
      {"getglobal 0 \"t\"\nlen 0 0\nloadnil 0 0\nlen 0 0\nreturn 0 1",
       {},
       "asm:4: attempt to get length of a nil value"},
      {"add 0 0 #1\nreturn 0 1", {}, "asm:1: attempt to perform arithmetic on a nil value"},
  };
  // Each chunk is loaded, named, run and its message popped, leaving the stack empty for the next
  // case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    ASSERT_TRUE(LoadAssembly(L, c.code));
    if (!c.locals.empty()) NameLocals(L, ProtoOnTop(L), c.locals);
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(TopText(L), c.message);
    lua_pop(L, 1);
  }
  // An upvalue named by its prototype.
  ASSERT_TRUE(LoadAssembly(L, R"(
  .function f
    .upvalues 1
    getupval 0 0
    call 0 1 1
    return 0 1
  .end
    closure 0 f
    move 0 1
    call 0 1 1
    return 0 1
  )"));
  NameUpvalues(L, ProtoOnTop(L)->p[0], {"cb"});
  EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
  EXPECT_EQ(TopText(L), "asm:5: attempt to call upvalue 'cb' (a nil value)");
}

TEST(DebugInterface, ChunkNamesInPositions) {
  TestState s;
  lua_State* L = s.L;
  std::string path = std::string(59, 'p') + "/script.lua"; // 70 characters
  // String sources show their first line, cut with "..." when there are more lines or when too
  // long (50 characters keep 43); "@" names keep their last 52 characters after "..."; "=" names
  // keep their first 59.
  struct Case {
    std::string source, prefix;
  } cases[] = {
      {"x = nil + 1", "[string \"x = nil + 1\"]:1:"},
      {"x = 1\ny = nil + 1", "[string \"x = 1...\"]:1:"},
      {std::string(50, 'c'), "[string \"" + std::string(43, 'c') + "...\"]:1:"},
      {"@" + path, "..." + path.substr(70 - 52) + ":1:"},
      {"@short.lua", "short.lua:1:"},
      {"=" + std::string(70, 'e'), std::string(59, 'e') + ":1:"},
  };
  for (const Case& c : cases) {
    std::string quoted;
    // Newlines are escaped so the source fits the one-line .source directive.
    for (char ch : c.source) quoted += ch == '\n' ? std::string("\\n") : std::string(1, ch);
    ASSERT_TRUE(LoadAssembly(L, "add 0 0 #1\nreturn 0 1\n.source \"" + quoted + "\"\n"));
    EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
    EXPECT_EQ(TopText(L), c.prefix + " attempt to perform arithmetic on a nil value");
    lua_pop(L, 1);
  }
}

// ---- hooks -------------------------------------------------------------------

std::vector<int> gEvents;
// 0 never matches, since the vector has at least one entry when compared.
int gYieldAt = 0;
void RecordHook(lua_State* L, lua_Debug* ar) {
  // Line events store the line and others the negated event code, so any nonpositive entry is a
  // non-line event.
  gEvents.push_back(ar->event == LUA_HOOKLINE ? ar->currentline : -ar->event);
  if (static_cast<int>(gEvents.size()) == gYieldAt) lua_yield(L, 0);
}

TEST(DebugInterface, Hooks) {
  TestState s;
  lua_State* L = s.L;
  const char* counted = "loadk 0 #1\nadd 0 0 #1\nadd 0 0 #1\nreturn 0 2\n";

  // A count of 1 calls the hook before every instruction.
  lua_sethook(L, RecordHook, LUA_MASKCOUNT, 1);
  EXPECT_EQ(lua_gethook(L), RecordHook);
  EXPECT_EQ(lua_gethookmask(L), LUA_MASKCOUNT);
  EXPECT_EQ(lua_gethookcount(L), 1);
  gEvents.clear();
  gYieldAt = 0;
  ASSERT_EQ(RunAssembly(L, counted), 0);
  // One count event for each of counted's four instructions.
  EXPECT_EQ(gEvents, std::vector<int>(4, -LUA_HOOKCOUNT));
  lua_settop(L, 0);

  // A loop on one line: a line event on entry and for every jump back.
  lua_sethook(L, RecordHook, LUA_MASKLINE, 0);
  // A numeric loop from 1 to 3 step 1 adding 1 to register 4; forprep jumps forward to test first.
  ASSERT_TRUE(LoadAssembly(L, R"(
    loadk 0 #1
    loadk 1 #3
    loadk 2 #1
    loadk 4 #0
    forprep 0 @test
  body:
    add 4 4 #1
  test:
    forloop 0 @body
    return 4 2
  )"));
  FunctionPrototype* p = ProtoOnTop(L);
  for (int i = 0; i < p->sizeLineInfo; ++i) p->lineInfo[i] = 7;
  gEvents.clear();
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(TopText(L), "3");
  EXPECT_EQ(gEvents, (std::vector<int>{7, 7, 7, 7}));
  // A null hook clears the mask even though LUA_MASKLINE is passed.
  lua_sethook(L, nullptr, LUA_MASKLINE, 0);
  EXPECT_EQ(lua_gethookmask(L), 0);
  lua_settop(L, 0);

  // A yielding hook suspends before its instruction, which then runs once.
  lua_State* co = lua_newthread(L);
  // The hook yields at the second count event, after loadk and before the first add.
  lua_sethook(co, RecordHook, LUA_MASKCOUNT, 1);
  gEvents.clear();
  gYieldAt = 2;
  ASSERT_TRUE(LoadAssembly(co, counted));
  ASSERT_EQ(lua_resume(co, 0), LUA_YIELD);
  EXPECT_EQ(lua_gettop(co), 0); // yielded nothing
  // Only loadk has run, so register 0 of the suspended frame holds 1.
  EXPECT_EQ(Text(co->ci->base), "1");
  ASSERT_EQ(lua_resume(co, 0), 0);
  // Both adds run after resuming, giving 3.
  EXPECT_EQ(TopText(co), "3");
  EXPECT_EQ(gEvents.size(), 5u); // the hook runs again before the instruction it stopped
}

// ---- the verifier ------------------------------------------------------------

TEST(Verifier, RejectsUnsafeCode) {
  TestState s;
  lua_State* L = s.L;
  struct Case {
    const char* what;
    const char* code;
    bool valid;
  } cases[] = {
      {"plain", "loadk 0 #1\nreturn 0 2", true},
      {"no final return", "loadk 0 #1\nloadk 0 #2", false},
      {"opcode 45", ".word 45\nreturn 0 1", false},
      {"free slot with operands zero", ".word 9\nreturn 0 1", true},
      {"register past the frame", ".maxstack 3\nmove 3 0\nreturn 0 1", false},
      {"B register past the frame", ".maxstack 3\nmove 0 7\nreturn 0 1", false},
      {"constant out of range", "loadk 0 #1\nadd 0 0 k1\nreturn 0 1", false},
      {"loadk past the constants", "loadk 0 3\nreturn 0 1", false},
      {"loadk of the last constant", "loadk 0 #7\nloadk 1 #8\nloadk 0 1\nreturn 0 1", true},
      {"loadk one past the last constant", "loadk 0 #7\nloadk 1 #8\nloadk 0 2\nreturn 0 1", false},
      {"jump past the end", "jmp 2\nreturn 0 1", false},
      {"jump before the start", "jmp -2\nreturn 0 1", false},
      {"jump onto a count word", "jmp @w\nsetlist 0 1 0\nw: .word 2\nreturn 0 1", false},
      {"jump over a count word", "jmp @r\nsetlist 0 1 0\n.word 2\nr: return 0 1", true},
      {"test without a jump", "eq 0 0 0\nreturn 0 1", false},
      {"global name not a string", "getglobal 0 #1\nreturn 0 1", false},
      {"upvalue out of range", "getupval 0 0\nreturn 0 1", false},
      {"open call result not taken", "call 0 1 0\nloadk 0 #1\nreturn 0 1", false},
      {"open call result returned", "call 0 1 0\nreturn 0 0", true},
      {"vararg outside a vararg function", "vararg 0 2\nreturn 0 1", false},
      {"vararg in a vararg function", ".vararg 2\nvararg 0 2\nreturn 0 1", true},
      {"concat range reversed", "concat 0 1 0\nreturn 0 1", false},
      {"count word is the last word", "setlist 0 1 0\nreturn 0 1", false},
      {"loadbool skipping the last instruction", "loadbool 0 1 1\nreturn 0 1", false},
      {"closure with a wrong description",
       ".function f\n.upvalues 1\ngetupval 0 0\nreturn 0 2\n.end\nclosure 0 f\nloadk 0 #1\nreturn 0 2", false},
      {"closure described by a move",
       ".function f\n.upvalues 1\ngetupval 0 0\nreturn 0 2\n.end\nclosure 0 f\nmove 0 0\nreturn 0 2", true},
      {"closure of a missing prototype", "closure 0 3\nreturn 0 2", false},
      {"generic loop without results", "tforloop 0 0 0\njmp -2\nreturn 0 1", false},
  };
  for (const Case& c : cases) {
    std::string error;
    FunctionPrototype* p = Assemble(L, c.code, &error);
    // Every case must assemble, so only VerifyCode decides validity; an assembly error stops the
    // test with the assembler's message instead of passing as a rejection.
    ASSERT_NE(p, nullptr) << c.what << ": " << error;
    EXPECT_EQ(svm::VerifyCode(p), c.valid) << c.what;
  }
  // Header checks.
  std::string error;
  FunctionPrototype* p = Assemble(L, ".params 2\nreturn 0 1", &error);
  ASSERT_NE(p, nullptr);
  EXPECT_TRUE(svm::VerifyCode(p));
  // Each field is changed alone and restored before the next check, so any failure is due to the
  // field just changed.
  p->maxStackSize = 1;
  EXPECT_FALSE(svm::VerifyCode(p)); // more parameters than registers
  p->maxStackSize = 2;
  p->isVararg = svm::kVarargNeedsArg;
  EXPECT_FALSE(svm::VerifyCode(p));
  p->isVararg = 0;
  // A prototype with no line info is still accepted.
  p->sizeLineInfo = 0;
  EXPECT_TRUE(svm::VerifyCode(p));
  p->sizeLineInfo = 1;
  p->sizeUpvalueNames = 1; // names for upvalues it does not have
  EXPECT_FALSE(svm::VerifyCode(p));
  p->sizeUpvalueNames = 0;
}

} // namespace
