// The base and coroutine libraries, called as scripts call them.

#include "LibraryFixture.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_gc.h"

#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

// The base and coroutine checks share LibraryTest's state; the fixture adds nothing of its own.
class BaseLib : public LibraryTest {};

// NaN given to List at position 3 shows up as a missing entry in the sums below: ipairs gives
// 1+2=3 and pairs gives 1+2+4=7.
const double kHole = 0.0 / 0.0;

TEST_F(BaseLib, Conversions) {
  // In the argument lists, a leading # marks a number, @ a global and quotes a string; nil, false
  // and true stand for themselves. Level-1 errors carry the "pos:" prefix.
  struct Case {
    const char* fn;
    std::vector<std::string> args;
    Values expected;
  } cases[] = {
      {"tonumber", {"\"10\"", "#16"}, {"16"}},
      {"tonumber", {"\"z\"", "#36"}, {"35"}},
      {"tonumber", {"\"8\"", "#8"}, {"nil"}},
      {"tonumber", {"\"1\"", "#1"}, {"error: pos: bad argument #2 to 'tonumber' (base out of range)"}},
      {"tonumber", {"\"ff  \"", "#16"}, {"255"}},
      {"tonumber", {"\"0x1F\"", "#16"}, {"31"}},
      {"tonumber", {"\"ffffffffff\"", "#16"}, {"4294967296"}}, // saturated, then rounded to float
      {"tonumber", {"\"-1\"", "#2"}, {"4294967296"}},
      {"tonumber", {"\"1.5\"", "#10"}, {"1.5"}},
      {"tonumber", {"\" 0x10 \""}, {"16"}},
      {"tonumber", {"\"12a\""}, {"nil"}},
      {"tonumber", {"\"\"", "#7"}, {"nil"}},
      {"tonumber", {}, {"error: pos: bad argument #1 to 'tonumber' (value expected)"}},
      {"tostring", {"#0.1"}, {"0.10000000149012"}},
      {"tostring", {"nil"}, {"nil"}},
      {"tostring", {"false"}, {"false"}},
      {"type", {"\"x\""}, {"string"}},
      {"type", {"@print"}, {"function"}},
      {"select", {"#-1", "\"a\"", "\"b\""}, {"b"}},
      {"select", {"#2", "\"a\"", "\"b\"", "\"c\""}, {"b", "c"}},
      {"select", {"#0", "\"a\""}, {"error: pos: bad argument #1 to 'select' (index out of range)"}},
      {"select", {"#-3", "\"a\""}, {"error: pos: bad argument #1 to 'select' (index out of range)"}},
      {"select", {"\"#\""}, {"0"}},
      {"select", {"#5", "\"a\""}, {}},
      {"unpack", {"@t", "#2"}, {"2", "3"}},
      {"unpack", {"@empty", "#1", "#0"}, {}},
      {"unpack", {"@t", "#-1", "#1"}, {"nil", "nil", "1"}},
      {"unpack", {"@empty", "#1", "#100000"}, {"error: pos: too many results to unpack"}},
      {"unpack", {"@empty", "#-2147483648", "#2147483520"}, {"error: pos: too many results to unpack"}},
      {"rawequal", {"@t", "@t"}, {"true"}},
      {"rawget", {"@t", "#3"}, {"3"}},
      {"rawset", {"@t", "nil", "#1"}, {"error: table index is nil"}},
      {"rawget", {"#1", "#1"}, {"error: pos: bad argument #1 to 'rawget' (table expected, got number)"}},
      {"gcinfo", {}, {}}, // checked below
  };
  // Global t is the list 1,2,3 and empty is an empty table, both named by @ in the cases.
  List("t", {1, 2, 3});
  List("empty", {});
  for (const Case& c : cases) {
    // gcinfo depends on memory in use, so it is compared against lua_gc separately below.
    if (std::string(c.fn) == "gcinfo") continue;
    EXPECT_EQ(Call(c.fn, c.args), c.expected) << c.fn << " " << (c.args.empty() ? "" : c.args[0]);
  }
  Values kilobytes = Call("gcinfo");
  ASSERT_EQ(kilobytes.size(), 1u);
  // A tolerance of one kilobyte allows for the call's own temporaries.
  EXPECT_NEAR(std::stoi(kilobytes[0]), lua_gc(L, LUA_GCCOUNT, 0), 1);
  // _VERSION is a string and cannot be called, so it is read directly below instead.
  EXPECT_EQ(Call("_VERSION"), Values{"error: pos: attempt to call global '_VERSION' (a string value)"});
  // _G is the globals table itself, compared raw against LUA_GLOBALSINDEX.
  lua_getglobal(L, "_G");
  EXPECT_EQ(lua_rawequal(L, -1, LUA_GLOBALSINDEX), 1);
  lua_getglobal(L, "_VERSION");
  EXPECT_STREQ(lua_tostring(L, -1), "Lua 5.1");
}

TEST_F(BaseLib, CollectorControl) {
  // Step results depend on the collector's pace, which the stress runs change.
  svm::SetCollectorStress(L, svm::CollectorStress::Off);
  // "count" gives kilobytes with a fraction, hence the check for a decimal point.
  Values count = Call("collectgarbage", {"\"count\""});
  ASSERT_EQ(count.size(), 1u);
  // Kilobytes in use with their fraction; the call's own temporaries come and
  // go around the reading, so compare within a few of them.
  EXPECT_NEAR(std::stod(count[0]), s.alloc.bytes / 1024.0, 1.0);
  EXPECT_NE(count[0].find('.'), std::string::npos);
  // With no option, collectgarbage returns 0.
  EXPECT_EQ(Call("collectgarbage"), Values{"0"});
  // One step of a fresh cycle does not finish it (the reference interpreter agrees).
  EXPECT_EQ(Call("collectgarbage", {"\"step\""}), Values{"false"});
  // setpause and setstepmul return the previous value, 200 for each by default.
  EXPECT_EQ(Call("collectgarbage", {"\"setpause\"", "#150"}), Values{"200"});
  EXPECT_EQ(Call("collectgarbage", {"\"setstepmul\"", "#300"}), Values{"200"});
  EXPECT_EQ(Call("collectgarbage", {"\"often\""}),
            Values{"error: pos: bad argument #1 to 'collectgarbage' (invalid option 'often')"});
}

TEST_F(BaseLib, ErrorsAndProtectedCalls) {
  // Level 0 adds no position, while level 1, the default, adds the caller's. A table error value
  // shows as <table>, and no value at all as nil.
  struct Case {
    const char* fn;
    std::vector<std::string> args;
    Values expected;
  } cases[] = {
      {"error", {"\"boom\""}, {"error: pos: boom"}},
      {"error", {"\"boom\"", "#0"}, {"error: boom"}},
      {"error", {"\"boom\"", "#2"}, {"error: boom"}}, // level 2 is the host: no position
      {"error", {"#42"}, {"error: pos: 42"}},
      {"error", {"@t"}, {"error: <table>"}},
      {"error", {}, {"error: nil"}},
      {"assert", {"false"}, {"error: pos: assertion failed!"}},
      {"assert", {"nil", "\"why\""}, {"error: pos: why"}},
      {"assert", {"#1", "#2", "#3"}, {"1", "2", "3"}},
      {"pcall", {"@error", "\"x\""}, {"false", "x"}},
      {"pcall", {"@select", "\"#\"", "#1"}, {"true", "1"}},
      {"pcall", {}, {"error: pos: bad argument #1 to 'pcall' (value expected)"}},
      {"xpcall", {"@error", "@type"}, {"false", "nil"}},
      {"xpcall", {"@select", "@type"}, {"false", "string"}},
      {"xpcall", {"@collectgarbage", "@type"}, {"true", "0"}},
  };
  // In the xpcall cases, the handler type receives the error value. error() raises nil, giving
  // "nil", and select() with no argument raises a string message, giving "string".
  List("t", {});
  for (const Case& c : cases)
    EXPECT_EQ(Call(c.fn, c.args), c.expected) << c.fn << " " << (c.args.empty() ? "" : c.args[0]);
}

// lua_resume itself refuses a thread that is running (status 0, frames
// active) or normal (it resumed the caller), with the reference message.
TEST_F(BaseLib, ResumeRefusesRunningAndNormalThreads) {
  // thisthread pushes the running thread. resumeit calls lua_resume on its argument directly,
  // bypassing coroutine.resume's own checks, and returns the status and message.
  FunctionGlobal("thisthread", [](lua_State* T) -> int { return lua_pushthread(T), 1; });
  FunctionGlobal("resumeit", [](lua_State* T) -> int {
    lua_State* t = lua_tothread(T, 1);
    const int status = lua_resume(t, 0);
    const std::string message = lua_isstring(t, -1) ? lua_tostring(t, -1) : "(none)";
    lua_pushnumber(T, status);
    lua_pushstring(T, message.c_str());
    return 2;
  });
  // running resumes itself from inside. normal resumes main, which is in the normal state because
  // it resumed normal.
  const char* script = R"(
    local main = thisthread()
    local running = coroutine.create(function() return resumeit(thisthread()) end)
    local _, s1, m1 = coroutine.resume(running)
    local normal = coroutine.create(function() return resumeit(main) end)
    local _, s2, m2 = coroutine.resume(normal)
    return s1, m1, s2, m2
  )";
  ASSERT_EQ(luaL_loadstring(L, script), 0);
  // A failure here prints the error text left on top.
  ASSERT_EQ(lua_pcall(L, 0, 4, 0), 0) << lua_tostring(L, -1);
  EXPECT_EQ(lua_tonumber(L, 1), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, 2), "cannot resume non-suspended coroutine");
  EXPECT_EQ(lua_tonumber(L, 3), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, 4), "cannot resume non-suspended coroutine");
  lua_settop(L, 0);
}

TEST_F(BaseLib, MetatablesEnvironmentsAndProxies) {
  List("t", {});
  List("mt", {});
  List("env", {});
  // __metatable on mt makes getmetatable return "locked" and forbids setmetatable once mt is set
  // on t.
  lua_getglobal(L, "mt");
  lua_pushliteral(L, "locked");
  lua_setfield(L, -2, "__metatable");
  lua_pop(L, 1);
  // A number has no metatable here, so nil comes back.
  EXPECT_EQ(Call("getmetatable", {"#1"}), Values{"nil"});
  EXPECT_EQ(Call("setmetatable", {"@t", "@mt"}), Values{"<table>"});
  EXPECT_EQ(Call("getmetatable", {"@t"}), Values{"locked"});
  EXPECT_EQ(Call("setmetatable", {"@t", "@env"}), Values{"error: pos: cannot change a protected metatable"});
  EXPECT_EQ(Call("setmetatable", {"@env", "#5"}),
            Values{"error: pos: bad argument #2 to 'setmetatable' (nil or table expected)"});

  // print's environment is a table, presumably the globals.
  EXPECT_EQ(Call("getfenv", {"@print"}), Values{"<table>"});
  EXPECT_EQ(Call("getfenv", {"#50"}), Values{"error: pos: bad argument #1 to 'getfenv' (invalid level)"});
  EXPECT_EQ(Call("setfenv", {"#-1", "@env"}),
            Values{"error: pos: bad argument #1 to 'setfenv' (level must be non-negative)"});
  // print is a C function; setfenv with a function value refuses it.
  EXPECT_EQ(Call("setfenv", {"@print", "@env"}),
            Values{"error: pos: 'setfenv' cannot change environment of given object"});
  // setfenv(1, env) changes the calling function's globals.
  ASSERT_TRUE(LoadAssembly(L, R"(
    getglobal 0 "setfenv"
    loadk 1 #1
    getglobal 2 "env"
    call 0 3 1
    loadk 0 #7
    setglobal 0 "seen"
    getglobal 1 "setfenv"
    return 1 2
  )"));
  // After setfenv(1, env), this chunk's later globals go to env: seen lands there, and the last
  // getglobal reads env, which is empty.
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  EXPECT_EQ(lua_isnil(L, -1), 1); // "setfenv" is not in env
  lua_getglobal(L, "env");
  lua_getfield(L, -1, "seen");
  EXPECT_EQ(lua_tointeger(L, -1), 7);
  lua_settop(L, 0);
  // A level lost to a tail call has no environment.
  ASSERT_TRUE(LoadAssembly(L, R"(
  .function f
  .function g
    getglobal 0 "getfenv"
    loadk 1 #2
    call 0 2 2
    return 0 2
  .end
    closure 0 g
    tailcall 0 1 0
    return 0 0
  .end
    closure 0 f
    call 0 1 2
    return 0 2
  )"));
  // f tail-calls g, and g asks for the level-2 environment. That level was f, replaced by the tail
  // call. asm:6 is g's call line.
  EXPECT_EQ(lua_pcall(L, 0, 1, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(L, -1), "asm:6: no function environment for tail call at level 2");
  lua_settop(L, 0);

  // A plain proxy has no metatable. newproxy(true) gets a fresh one, and newproxy(p1) shares p1's,
  // so pmt and pmt2 must be the same table.
  EXPECT_EQ(Call("newproxy", {}, "plain"), Values{"<userdata>"});
  EXPECT_EQ(Call("getmetatable", {"@plain"}), Values{"nil"});
  EXPECT_EQ(Call("newproxy", {"true"}, "p1"), Values{"<userdata>"});
  EXPECT_EQ(Call("getmetatable", {"@p1"}, "pmt"), Values{"<table>"});
  EXPECT_EQ(Call("newproxy", {"@p1"}, "p2"), Values{"<userdata>"});
  EXPECT_EQ(Call("getmetatable", {"@p2"}, "pmt2"), Values{"<table>"});
  lua_getglobal(L, "pmt");
  lua_getglobal(L, "pmt2");
  EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
  lua_settop(L, 0);
  // plain was made without a metatable, so it is not accepted as a proxy to copy from, and neither
  // is a number.
  EXPECT_EQ(Call("newproxy", {"@plain"}),
            Values{"error: pos: bad argument #1 to 'newproxy' (boolean or proxy expected)"});
  EXPECT_EQ(Call("newproxy", {"#1"}), Values{"error: pos: bad argument #1 to 'newproxy' (boolean or proxy expected)"});
}

TEST_F(BaseLib, Iteration) {
  List("t", {1, 2, kHole, 4});
  // local sum = 0; for _, v in <iterator>(t) do sum = sum + v end; return sum
  const char* loop = R"(
    loadk 0 #0
    getglobal 1 "%s"
    getglobal 2 "t"
    call 1 2 4
    jmp @test
  body:
    add 0 0 5
  test:
    tforloop 1 0 2
    jmp @body
    return 0 2
  )";
  char text[512];
  // The same loop runs with ipairs and then pairs. call 1 2 4 leaves the iterator triple in
  // registers 1 to 3, and tforloop places each value in register 5 for the add.
  std::snprintf(text, sizeof text, loop, "ipairs");
  ASSERT_EQ(RunAssembly(L, text), 0) << Text(Slot(L, -1));
  EXPECT_EQ(Text(Slot(L, -1)), "3"); // stops at the first hole
  std::snprintf(text, sizeof text, loop, "pairs");
  ASSERT_EQ(RunAssembly(L, text), 0);
  EXPECT_EQ(Text(Slot(L, -1)), "7");
  lua_settop(L, 0);
  // Key 4 is the last entry, so next reports the end with nil.
  EXPECT_EQ(Call("next", {"@t", "#4"}), Values{"nil"});
  // Key 9 is not in t, so next raises instead of returning nil.
  EXPECT_EQ(Call("next", {"@t", "#9"}), Values{"error: invalid key to 'next'"});
  EXPECT_EQ(Call("ipairs", {"nil"}), Values{"error: pos: bad argument #1 to 'ipairs' (table expected, got nil)"});
}

// A __tostring result that is not a string, used to make print fail.
int ToTable(lua_State* L) {
  lua_newtable(L);
  return 1;
}
// Returns a number from __tostring, which print and tostring accept as 42.
int ToNumber(lua_State* L) {
  lua_pushinteger(L, 42);
  return 1;
}

TEST_F(BaseLib, PrintUsesTheGlobalTostring) {
  List("t", {});
  testing::internal::CaptureStdout();
  EXPECT_EQ(Call("print", {"#1", "\"a b\"", "nil", "true", "#0.5"}), Values{});
  // With no arguments, print writes only the newline, hence the trailing "\n\n".
  EXPECT_EQ(Call("print"), Values{});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "1\ta b\tnil\ttrue\t0.5\n\n");

  lua_getglobal(L, "t");
  lua_newtable(L);
  lua_pushcfunction(L, ToTable);
  lua_setfield(L, -2, "__tostring");
  lua_setmetatable(L, 1);
  lua_settop(L, 0);
  // print calls the global tostring, which returns the table from ToTable, and print refuses it.
  EXPECT_EQ(Call("print", {"@t"}), Values{"error: pos: 'tostring' must return a string to 'print'"});
  lua_getglobal(L, "t");
  lua_getmetatable(L, 1);
  lua_pushcfunction(L, ToNumber);
  lua_setfield(L, -2, "__tostring");
  lua_settop(L, 0);
  testing::internal::CaptureStdout();
  // The same metatable now returns 42, a number, which print accepts and writes.
  Call("print", {"@t", "#1"});
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "42\t1\n");
  EXPECT_EQ(Call("tostring", {"@t"}), Values{"42"});
}

TEST_F(BaseLib, LoadingThroughTheFileLoader) {
  // Without a loader of its own the state reads from disk.
  EXPECT_EQ(Call("loadfile", {"\"/nonexistent/x.lua\""}), (Values{"nil", "cannot open /nonexistent/x.lua"}));
  // dofile raises the loadfile message without a position prefix.
  EXPECT_EQ(Call("dofile", {"\"/nonexistent/x.lua\""}), Values{"error: cannot open /nonexistent/x.lua"});
  lua_settop(L, 0);
  // A null name is also a file error, its message formatted with "(null)".
  EXPECT_EQ(luaL_loadfile(L, nullptr), LUA_ERRFILE);
  EXPECT_STREQ(lua_tostring(L, -1), "cannot open (null)");
  lua_settop(L, 0);

  // The host's loader serves loadfile and dofile.
  static std::vector<std::string> asked;
  asked.clear();
  // The loader gets the name, or null when loadfile has none. It pushes a function and returns 0,
  // or pushes a message and returns LUA_ERRFILE.
  SetScriptFileLoader(L, [](lua_State* L, const char* name, size_t) {
    asked.push_back(name ? name : "(none)");
    if (name && std::string(name) == "good") {
      lua_pushcfunction(L, [](lua_State* L) {
        lua_pushliteral(L, "ran");
        lua_pushinteger(L, 2);
        return 2;
      });
      return 0;
    }
    lua_pushliteral(L, "not here");
    return LUA_ERRFILE;
  });
  EXPECT_EQ(Call("dofile", {"\"good\""}), (Values{"ran", "2"}));
  EXPECT_EQ(Call("loadfile", {"\"good\""}), Values{"<function>"});
  EXPECT_EQ(Call("loadfile"), (Values{"nil", "not here"}));
  EXPECT_EQ(Call("dofile", {"\"bad\""}), Values{"error: not here"});
  // Each loadfile and dofile call asked the loader once, in order; the nameless loadfile is
  // recorded as "(none)".
  EXPECT_EQ(asked, (Values{"good", "good", "(none)", "bad"}));

  // Source text reaches the compiler; a failed load is nil and a message.
  Values loaded = Call("loadstring", {"\"x\""});
  // "x" alone does not compile, so loadstring returns nil and a message.
  ASSERT_EQ(loaded.size(), 2u);
  EXPECT_EQ(loaded[0], "nil");
  // load needs a reader function, so a number is a bad argument.
  EXPECT_EQ(Call("load", {"#1"}), Values{"error: pos: bad argument #1 to 'load' (function expected, got number)"});
}

TEST_F(BaseLib, Coroutines) {
  // body(a): local x = coroutine.yield(a + 1); return x * 2
  Define("body", R"(
    .params 1
    getglobal 1 "coroutine"
    gettable 1 1 "yield"
    add 2 0 #1
    call 1 2 2
    mul 1 1 #2
    return 1 2
  )");
  // body is defined above in assembly as the coroutine's function.
  EXPECT_EQ(Call("coroutine.create", {"@body"}, "co"), Values{"<thread>"});
  EXPECT_EQ(Call("coroutine.status", {"@co"}), Values{"suspended"});
  // Resuming with 10 yields 11. Resuming with 5 makes x 5, and body returns 10 and ends.
  EXPECT_EQ(Call("coroutine.resume", {"@co", "#10"}), (Values{"true", "11"}));
  EXPECT_EQ(Call("coroutine.status", {"@co"}), Values{"suspended"});
  EXPECT_EQ(Call("coroutine.resume", {"@co", "#5"}), (Values{"true", "10"}));
  EXPECT_EQ(Call("coroutine.status", {"@co"}), Values{"dead"});
  EXPECT_EQ(Call("coroutine.resume", {"@co"}), (Values{"false", "cannot resume dead coroutine"}));
  // coroutine.create takes only script functions, so a C function like print is refused.
  EXPECT_EQ(Call("coroutine.create", {"@print"}),
            Values{"error: pos: bad argument #1 to 'create' (Lua function expected)"});
  EXPECT_EQ(Call("coroutine.resume", {"#1"}), Values{"error: pos: bad argument #1 to 'resume' (coroutine expected)"});
  // On the main thread, running gives nil.
  EXPECT_EQ(Call("coroutine.running"), Values{"nil"});

  // Inside: running is the thread itself, its status "running", and the
  // resumer's status "normal"; a yield below pcall crosses a native call.
  Define("inner", R"(
    getglobal 0 "coroutine"
    gettable 1 0 "status"
    getglobal 2 "outer"
    call 1 2 2
    gettable 2 0 "running"
    call 2 1 2
    gettable 3 0 "status"
    move 4 2
    call 3 2 2
    getglobal 4 "pcall"
    gettable 5 0 "yield"
    call 4 2 3
    return 1 6
  )");
  // outerBody creates a coroutine of inner and resumes it, returning every result of that resume.
  Define("outerBody", R"(
    getglobal 0 "coroutine"
    gettable 0 0 "create"
    getglobal 1 "inner"
    call 0 2 2
    getglobal 1 "coroutine"
    gettable 1 1 "resume"
    move 2 0
    call 1 2 0
    return 1 0
  )");
  EXPECT_EQ(Call("coroutine.create", {"@outerBody"}, "outer"), Values{"<thread>"});
  // The first true is outer's own resume and the second inner's. Then come outer's status
  // "normal", inner's thread, its status "running", and pcall's false with the message for a yield
  // across the native pcall.
  EXPECT_EQ(Call("coroutine.resume", {"@outer"}), (Values{"true", "true", "normal", "<thread>", "running", "false",
                                                          "attempt to yield across metamethod/C-call boundary"}));

  // wrap: results directly; an error is raised again with the caller's position.
  EXPECT_EQ(Call("coroutine.wrap", {"@body"}, "w"), Values{"<function>"});
  // w(1) yields 2, and w(4) makes x 4, returning 8.
  EXPECT_EQ(Call("w", {"#1"}), Values{"2"});
  EXPECT_EQ(Call("w", {"#4"}), Values{"8"});
  // After the body ends, a third call raises the dead-coroutine message with the caller's position
  // added.
  EXPECT_EQ(Call("w"), Values{"error: pos: cannot resume dead coroutine"});
  // fails raises "inside" at level 0, with no position of its own.
  Define("fails", "getglobal 0 \"error\"\nloadk 1 \"inside\"\nloadk 2 #0\ncall 0 3 1\nreturn 0 1\n");
  EXPECT_EQ(Call("coroutine.wrap", {"@fails"}, "wf"), Values{"<function>"});
  // wrap raises the error again from the caller, so it gains the "pos:" prefix that fails gave it
  // no level for.
  EXPECT_EQ(Call("wf"), Values{"error: pos: inside"});
}

} // namespace
