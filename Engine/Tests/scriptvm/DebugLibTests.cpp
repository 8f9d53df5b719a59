// The debug library on hand-assembled functions: info, locals, upvalues,
// hooks set from scripts, the empty traceback and the interactive loop.

#include "LibraryFixture.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vmtest;

// Drives the script-level debug library through the LibraryTest fixture's Call, Define and
// RunCases, then inspects results left in globals with Fields. Script bodies are assembler texts
// built by Lines, so an instruction's line number is its position plus one, which lets the tests
// predict currentline, linedefined and the lines of hook events. RecordHookedCall is registered as
// a script function and appends to gHookCalls, which each test clears before the run it checks.
// NativeHook does nothing and is set only to see how debug.gethook reports a native hook. The last
// test puts a temporary file on descriptor 0 to feed debug.debug's prompt loop and captures
// stderr.
class DebugLib : public LibraryTest {
protected:
  // The fields of the table global name, as "key=value" texts.
  Values Fields(const char* name, const std::vector<const char*>& keys) {
    // Each field is read and popped in turn, so the table stays at -1; the final pop returns the
    // stack to its starting height.
    Values out;
    lua_getglobal(L, name);
    for (const char* key : keys) {
      lua_getfield(L, -1, key);
      out.push_back(std::string(key) + "=" + Text(Slot(L, -1)));
      lua_pop(L, 1);
    }
    lua_pop(L, 1);
    return out;
  }
};

// Entries like "line:6" or "call:nil"; shared by all tests in this file.
std::vector<std::string> gHookCalls;

// A script hook: records "event:line".
int RecordHookedCall(lua_State* L) {
  // Argument 1 is the event name and argument 2 the line, which is nil for call events.
  gHookCalls.push_back(std::string(lua_tostring(L, 1)) + ":" + Text(Slot(L, 2)));
  return 0;
}

// Gives lua_sethook a native function, which debug.gethook cannot return as a script value.
void NativeHook(lua_State*, lua_Debug*) {}

// Joins lines into an assembler text whose line numbers are their indices + 1.
std::string Lines(const std::vector<std::string>& lines) {
  // Every line, the last included, gets a newline, so lines[i] is line i + 1 of the text.
  std::string text;
  for (const std::string& l : lines) text += l + "\n";
  return text;
}

TEST_F(DebugLib, Info) {
  // A C function such as print reports -1 for every line field, "=[C]" as its source, and no
  // activelines table.
  ASSERT_EQ(Call("debug.getinfo", {"@print"}, "info"), Values{"<table>"});
  EXPECT_EQ(Fields("info", {"what", "source", "short_src", "currentline", "linedefined", "lastlinedefined", "nups",
                            "name", "namewhat", "func", "activelines"}),
            (Values{"what=C", "source==[C]", "short_src=[C]", "currentline=-1", "linedefined=-1", "lastlinedefined=-1",
                    "nups=0", "name=nil", "namewhat=", "func=<function>", "activelines=nil"}));
  // func must be print itself, compared by identity.
  lua_getglobal(L, "info");
  lua_getfield(L, -1, "func");
  lua_getglobal(L, "print");
  EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
  lua_settop(L, 0);

  // Level 1 is the assembled caller, its main function.
  ASSERT_EQ(Call("debug.getinfo", {"#1", "\"Sl\""}, "info"), Values{"<table>"});
  // Only the fields selected by "Sl" are filled, so func stays nil.
  EXPECT_EQ(Fields("info", {"what", "source", "short_src", "currentline", "func"}),
            (Values{"what=main", "source==asm", "short_src=asm", "currentline=5", "func=nil"}));

  Define("nested", Lines({".function inner", "  return 0 1", ".end", "closure 0 inner", "return 0 2"}));
  ASSERT_EQ(Call("nested", {}, "inner"), Values{"<function>"});
  ASSERT_EQ(Call("debug.getinfo", {"@inner", "\"SL\""}, "info"), Values{"<table>"});
  EXPECT_EQ(Fields("info", {"what", "linedefined"}), (Values{"what=Lua", "linedefined=2"}));
  lua_getglobal(L, "info");
  lua_getfield(L, -1, "activelines");
  lua_rawgeti(L, -1, 2);
  EXPECT_EQ(lua_toboolean(L, -1), 1);
  lua_settop(L, 0);

  // A level past the stack gives nil; unknown options and a leading '>' are rejected from scripts;
  // debug.traceback returns the empty string whether or not a message is given.
  RunCases({
      {"debug.getinfo", {"#100"}, {"nil"}},
      {"debug.getinfo", {"#1", "\"X\""}, {"error: pos: bad argument #2 to 'getinfo' (invalid option)"}},
      {"debug.getinfo", {"#1", "\">S\""}, {"error: pos: bad argument #2 to 'getinfo' (invalid option)"}},
      {"debug.getinfo", {"@print", "\">S\""}, {"error: pos: bad argument #2 to 'getinfo' (invalid option)"}},
      {"debug.getinfo", {"\"x\""}, {"error: pos: bad argument #1 to 'getinfo' (function or level expected)"}},
      {"debug.getinfo", {}, {"error: pos: bad argument #1 to 'getinfo' (function or level expected)"}},
      {"debug.traceback", {"\"x\""}, {""}},
      {"debug.traceback", {}, {""}},
  });
}

TEST_F(DebugLib, LocalsUpvaluesMetatablesAndEnvironments) {
  // local a = "v"; name, value = debug.getlocal(1, 1); debug.setlocal(1, 1, "w")
  Define("body", Lines({
                     "loadk 0 \"v\"",
                     "getglobal 1 \"debug\"",
                     "gettable 1 1 \"getlocal\"",
                     "loadk 2 #1",
                     "loadk 3 #1",
                     "call 1 3 3",
                     "getglobal 3 \"debug\"",
                     "gettable 3 3 \"setlocal\"",
                     "loadk 4 #1",
                     "loadk 5 #1",
                     "loadk 6 \"w\"",
                     "call 3 4 2",
                     "return 0 5",
                 }));
  // The four results are registers 0 to 3: "w" written by setlocal, getlocal's name "(*temporary)"
  // (the assembler writes no local names), the old value "v", and the name setlocal returned.
  EXPECT_EQ(Call("body"), (Values{"w", "(*temporary)", "v", "(*temporary)"}));
  // With no upvalue names recorded the upvalue is reported as "?"; it reads nil until setupvalue
  // stores 7, which the following call then returns.
  Define("withUpvalue", ".upvalues 1\ngetupval 0 0\nreturn 0 2\n");
  lua_newtable(L);
  lua_setglobal(L, "env");
  // getupvalue past the last upvalue, or on print, returns nothing; strings report a metatable and
  // numbers here do not; setfenv on a number is refused and on a function returns that function.
  RunCases({
      {"debug.getlocal", {"#50", "#1"}, {"error: pos: bad argument #1 to 'getlocal' (level out of range)"}},
      {"debug.setlocal", {"#50", "#1", "#2"}, {"error: pos: bad argument #1 to 'setlocal' (level out of range)"}},
      {"debug.getlocal", {"#1", "#9"}, {"nil"}},
      {"debug.getupvalue", {"@print", "#1"}, {}},
      {"debug.getupvalue",
       {"#1", "#1"},
       {"error: pos: bad argument #1 to 'getupvalue' (function expected, got number)"}},
      {"debug.getupvalue", {"@withUpvalue", "#1"}, {"?", "nil"}},
      {"debug.setupvalue", {"@withUpvalue", "#1", "#7"}, {"?"}},
      {"withUpvalue", {}, {"7"}},
      {"debug.getupvalue", {"@withUpvalue", "#2"}, {}},
      {"debug.setupvalue", {"@withUpvalue", "#1"}, {"error: pos: bad argument #3 to 'setupvalue' (value expected)"}},
      {"debug.setmetatable", {"#1", "nil"}, {"true"}},
      {"debug.setmetatable", {"#1", "#5"}, {"error: pos: bad argument #2 to 'setmetatable' (nil or table expected)"}},
      {"debug.getmetatable", {"\"x\""}, {"<table>"}},
      {"debug.getmetatable", {"#1"}, {"nil"}},
      {"debug.getregistry", {}, {"<table>"}},
      {"debug.getfenv", {"@print"}, {"<table>"}},
      {"debug.getfenv", {"#1"}, {"nil"}},
      {"debug.setfenv", {"#1", "@env"}, {"error: pos: 'setfenv' cannot change environment of given object"}},
      {"debug.setfenv",
       {"@withUpvalue", "#1"},
       {"error: pos: bad argument #2 to 'setfenv' (table expected, got number)"}},
      {"debug.setfenv", {"@withUpvalue", "@env"}, {"<function>"}},
      {"debug.getfenv", {"@withUpvalue"}, {"<table>"}},
  });
  // Confirms setfenv installed exactly the env table, compared by identity.
  lua_getglobal(L, "withUpvalue");
  lua_getfenv(L, -1);
  lua_getglobal(L, "env");
  EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
  lua_settop(L, 0);
}

TEST_F(DebugLib, HooksFromScripts) {
  FunctionGlobal("rec", RecordHookedCall);
  // debug.sethook(rec, "l"); <two lines>; debug.gethook(); debug.sethook()
  Define("body", Lines({
                     "getglobal 0 \"debug\"",
                     "gettable 0 0 \"sethook\"",
                     "getglobal 1 \"rec\"",
                     "loadk 2 \"l\"",
                     "call 0 3 1",
                     "loadk 0 #1",
                     "add 0 0 #1",
                     "getglobal 1 \"debug\"",
                     "gettable 1 1 \"gethook\"",
                     "call 1 1 4",
                     "getglobal 4 \"debug\"",
                     "gettable 4 4 \"sethook\"",
                     "call 4 1 1",
                     "return 0 5",
                 }));
  gHookCalls.clear();
  EXPECT_EQ(Call("body"), (Values{"2", "<function>", "l", "0"}));
  EXPECT_EQ(gHookCalls, (Values{"line:6", "line:7", "line:8", "line:9", "line:10", "line:11", "line:12", "line:13"}));
  // The script removed its own hook, so gethook reports no function, an empty mask and count 0.
  EXPECT_EQ(Call("debug.gethook"), (Values{"nil", "", "0"}));

  // Call events and a count, on another thread.
  EXPECT_EQ(Call("coroutine.create", {"@body"}, "co"), Values{"<thread>"});
  // Hooks are per thread: setting one on co leaves the calling thread with none, and sethook with
  // only a thread clears that thread's hook.
  RunCases({
      {"debug.sethook", {"@co", "@rec", "\"cr\"", "#3"}, {}},
      {"debug.gethook", {"@co"}, {"<function>", "cr", "3"}},
      {"debug.gethook", {}, {"nil", "", "0"}},
      {"debug.sethook", {"@co"}, {}},
      {"debug.gethook", {"@co"}, {"nil", "", "0"}},
      {"debug.sethook", {"@rec"}, {"error: pos: bad argument #2 to 'sethook' (string expected, got no value)"}},
  });
  gHookCalls.clear();
  Define("leaf", "return 0 1\n");
  // caller installs a call-only hook and calls leaf; neither the call that installed the hook nor
  // rec's own runs add events, so only two are recorded.
  Define("caller", Lines({
                       "getglobal 0 \"debug\"",
                       "gettable 0 0 \"sethook\"",
                       "getglobal 1 \"rec\"",
                       "loadk 2 \"c\"",
                       "call 0 3 1",
                       "getglobal 0 \"leaf\"",
                       "call 0 1 1",
                       "getglobal 0 \"debug\"",
                       "gettable 0 0 \"sethook\"",
                       "call 0 1 1",
                       "return 0 1",
                   }));
  EXPECT_EQ(Call("caller"), Values{});
  EXPECT_EQ(gHookCalls, (Values{"call:nil", "call:nil"})); // leaf, then the native sethook

  // A hook set from native code is reported, not returned.
  lua_sethook(L, NativeHook, LUA_MASKCALL | LUA_MASKLINE, 0);
  EXPECT_EQ(Call("debug.gethook"), (Values{"external hook", "cl", "0"}));
  lua_sethook(L, nullptr, 0, 0);
}

TEST_F(DebugLib, InteractiveLoopReadsStandardInput) {
  testsupport::TempDir dir;
  std::string input = dir.Path() + "/commands";
  // "x = " is incomplete and produces one error message; the loop ends at "cont", so the third
  // line stays unread.
  std::ofstream(input) << "x = \n"
                       << "cont\n"
                       << "never read\n";
  // Swaps descriptor 0 for the command file, keeping a duplicate of the old one to restore;
  // clearerr drops any end-of-file state left on the stdin stream.
  std::fflush(stdin);
  int saved = dup(0);
  int fd = open(input.c_str(), O_RDONLY);
  ASSERT_GE(fd, 0);
  dup2(fd, 0);
  close(fd);
  std::clearerr(stdin);
  testing::internal::CaptureStderr();
  Values result = Call("debug.debug");
  std::string err = testing::internal::GetCapturedStderr();
  // Standard input is restored before any assertion can leave the test early.
  dup2(saved, 0);
  close(saved);
  std::clearerr(stdin);
  EXPECT_EQ(result, Values{});
  // Two prompts around the one command's error message.
  ASSERT_EQ(err.rfind("lua_debug> ", 0), 0u);
  ASSERT_GE(err.size(), 23u);
  EXPECT_EQ(err.substr(err.size() - 12), "\nlua_debug> ");
  EXPECT_EQ(err.find('\n'), err.size() - 12);
}

} // namespace
