// The native interface and the auxiliary library, through their published
// functions only.

#include "ScriptCalls.h"
#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/vm_object.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <string>

namespace {

using namespace vmtest;

// Counts its calls so the __eq case can tell whether the metamethod ran; it reports every pair as
// equal.
int gEqCalls = 0;
int AlwaysEqual(lua_State* L) {
  ++gEqCalls;
  lua_pushboolean(L, 1);
  return 1;
}

// A panic handler that only counts; the panic case expects control to come back to the test after
// it returns.
int gPanics = 0;
int CountPanic(lua_State*) {
  ++gPanics;
  return 0;
}

bool gReachedAfterError = false;
// Indexing nil raises inside a native function; the flag set after it shows whether anything past
// the failing call still ran.
int IndexNil(lua_State* L) {
  lua_pushnil(L);
  lua_getfield(L, -1, "x");
  gReachedAfterError = true;
  return 0;
}

// Raises a type error unless argument 1 is a table and argument 2 an integer. As method m, it
// shows how bad-argument messages count self.
int TableAndInteger(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checkinteger(L, 2);
  return 0;
}

// Registers f under the dotted name "x.y". It runs through lua_cpcall, so a name conflict comes
// back as a returned error status.
int RegisterDotted(lua_State* L) {
  static const luaL_Reg kFunctions[] = {{"f", TableAndInteger}, {nullptr, nullptr}};
  luaL_register(L, "x.y", kFunctions);
  return 0;
}

// The default is null, so an absent argument 2 is reported as a missing string rather than matched
// against kNames.
int MissingOption(lua_State* L) {
  static const char* const kNames[] = {"one", "two", nullptr};
  luaL_checkoption(L, 2, nullptr, kNames);
  return 0;
}

// Largest count of extra stack slots seen while BuildText adds to its buffer; the buffer test
// expects 0.
int gMaxPieces = 0;
// Characters one by one, then long values: the buffer keeps nothing on the
// stack.
int BuildText(lua_State* L) {
  // The top at entry, so the growth measured below counts only what the buffer leaves on the
  // stack.
  int base = lua_gettop(L);
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // Characters cycle through a..z, so position 1999 holds 'a' + 1999 % 26, that is 'a' + 23, 'x'.
  for (int i = 0; i < 2000; ++i) {
    luaL_addchar(&b, 'a' + i % 26);
    gMaxPieces = std::max(gMaxPieces, lua_gettop(L) - base);
  }
  // luaL_addvalue takes each 600-byte value from the top, so the text grows to 2000 + 40 * 600 =
  // 26000 bytes.
  for (int i = 0; i < 40; ++i) {
    lua_pushstring(L, std::string(600, 'z').c_str());
    luaL_addvalue(&b);
    gMaxPieces = std::max(gMaxPieces, lua_gettop(L) - base);
  }
  luaL_pushresult(&b);
  return 1;
}

// Long text, a byte at a time and through prepbuffer, then an error: the
// buffer's block must go with the unwinding.
int BuildTextThenFail(lua_State* L) {
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  // 50000 bytes a character at a time, plus one LUAL_BUFFERSIZE block below. The expected "failed
  // after 50512 bytes" therefore means LUAL_BUFFERSIZE is 512 here.
  for (int i = 0; i < 50000; ++i) luaL_addchar(&b, 'a' + i % 26);
  // prepbuffer returns room for LUAL_BUFFERSIZE bytes and addsize then commits them, so the memset
  // has to come between the two.
  std::memset(luaL_prepbuffer(&b), 'q', LUAL_BUFFERSIZE);
  luaL_addsize(&b, LUAL_BUFFERSIZE);
  // Under lua_pcall the error unwinds from here, and the buffer is never finished with pushresult;
  // the leak case measures what that leaves.
  return luaL_error(L, "failed after %d bytes", 50000 + LUAL_BUFFERSIZE);
}

// One named check, run on a fresh TestState; the name goes into SCOPED_TRACE.
struct Case {
  const char* what;
  std::function<void(TestState&)> check;
};

const Case kCases[] = {
    {"tolstring turns a number slot into a string",
     [](TestState& s) {
       lua_State* L = s.L;
       // 0.1f is not exactly a tenth, so its text shows 14 digits of the float: "0." plus 14
       // digits makes 16 characters.
       lua_pushnumber(L, 0.1f);
       size_t len = 0;
       EXPECT_STREQ(lua_tolstring(L, -1, &len), "0.10000000149012");
       EXPECT_EQ(len, 16u);
       // tolstring converts the slot in place, so the number slot is now a string.
       EXPECT_EQ(lua_type(L, -1), LUA_TSTRING);
       lua_pushboolean(L, 1);
       // A boolean has no text: the result is null and len is set to 0.
       EXPECT_EQ(lua_tolstring(L, -1, &len), nullptr);
       EXPECT_EQ(len, 0u);
     }},
    {"rawtolstring reads only strings and converts nothing",
     [](TestState& s) {
       lua_State* L = s.L;
       // The embedded zero shows that the returned length, not strlen, bounds the text.
       lua_pushlstring(L, "a\0b", 3);
       size_t len = 0;
       const char* text = lua_rawtolstring(L, -1, &len);
       ASSERT_NE(text, nullptr);
       EXPECT_EQ(std::string(text, len), std::string("a\0b", 3));
       lua_pushnumber(L, 2);
       // A number is refused with null rather than converted, unlike tolstring above.
       EXPECT_EQ(lua_rawtolstring(L, -1, &len), nullptr);
       EXPECT_EQ(lua_type(L, -1), LUA_TNUMBER); // left a number
       EXPECT_EQ(lua_rawtolstring(L, lua_gettop(L) + 1, &len), nullptr);
     }},
    {"pushchunkagain makes a new closure of a loaded chunk only",
     [](TestState& s) {
       lua_State* L = s.L;
       // The chunk counts its runs in global n, so its result shows that a closure of it actually
       // ran.
       ASSERT_EQ(luaL_loadstring(L, "n = (n or 0) + 1 return n"), 0);
       // Returns 1 and pushes a second closure of the same chunk, distinct under rawequal from the
       // one at index 1.
       ASSERT_EQ(lua_pushchunkagain(L, 1), 1);
       EXPECT_EQ(lua_gettop(L), 2);
       EXPECT_EQ(lua_rawequal(L, 1, 2), 0);
       // Calling the copy leaves the original at index 1. n started as nil, so the copy returns 1.
       ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
       EXPECT_EQ(lua_tointeger(L, -1), 1);
       lua_pushcfunction(L, AlwaysEqual);
       lua_pushnumber(L, 1);
       // A C function, a number and an index past the top are all refused with 0 and push nothing.
       // The top stays 4: the chunk, its result, the function and the number.
       EXPECT_EQ(lua_pushchunkagain(L, -2), 0);
       EXPECT_EQ(lua_pushchunkagain(L, -1), 0);
       EXPECT_EQ(lua_pushchunkagain(L, 50), 0);
       EXPECT_EQ(lua_gettop(L), 4);
     }},
    {"pushfstring directives",
     [](TestState& s) {
       lua_State* L = s.L;
       // %q is not a directive here and comes out literally, taking no argument. The null pointer
       // therefore goes to %s, printed "(null)", and 'z' goes to %c.
       EXPECT_STREQ(lua_pushfstring(L, "%d%s", 7, "x"), "7x");
       EXPECT_STREQ(lua_pushfstring(L, "%q %s %c%%", static_cast<const char*>(nullptr), 'z'), "%q (null) z%");
       // %f gives the short form 0.5, not printf's six decimals.
       EXPECT_STREQ(lua_pushfstring(L, "%f", 0.5), "0.5");
     }},
    {"gc counts and options",
     [](TestState& s) {
       lua_State* L = s.L;
       // COUNT is whole kilobytes and COUNTB the remainder, both from the allocator's byte count.
       // For example, 10300 bytes give 10 and 60.
       EXPECT_EQ(lua_gc(L, LUA_GCCOUNT, 0), static_cast<int>(s.alloc.bytes / 1024));
       EXPECT_EQ(lua_gc(L, LUA_GCCOUNTB, 0), static_cast<int>(s.alloc.bytes % 1024));
       EXPECT_EQ(lua_gc(L, 99, 0), -1);
       // SETPAUSE returns the previous pause: the default 200 first, then the 150 just set.
       EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 150), 200);
       EXPECT_EQ(lua_gc(L, LUA_GCSETPAUSE, 200), 150);
     }},
    {"equal with __eq decides only from the left",
     [](TestState& s) {
       lua_State* L = s.L;
       // Only table 1 gets the metatable with __eq. The number 3 then lands at index 3, leaving
       // index 5 empty.
       lua_newtable(L);
       lua_newtable(L);
       lua_pushcfunction(L, AlwaysEqual);
       lua_setfield(L, -2, "__eq");
       lua_setmetatable(L, 1);
       lua_pushnumber(L, 3);
       gEqCalls = 0;
       EXPECT_EQ(lua_equal(L, 1, 2), 1);
       EXPECT_EQ(gEqCalls, 1);
       // Table 2 on the left has no __eq, so the result is 0 and AlwaysEqual is not called again.
       EXPECT_EQ(lua_equal(L, 2, 1), 0);
       EXPECT_EQ(gEqCalls, 1);
       EXPECT_EQ(lua_equal(L, 1, 5), 0); // not a valid index
       // rawequal ignores __eq, so two distinct tables differ.
       EXPECT_EQ(lua_rawequal(L, 1, 2), 0);
     }},
    {"checkstack refuses more than 8000 without growing",
     [](TestState& s) {
       lua_State* L = s.L;
       int size = L->stackSize;
       // stackSize is read directly to show that the refused request of 8001 slots leaves the
       // stack as it was; a negative request succeeds.
       EXPECT_EQ(lua_checkstack(L, 8001), 0);
       EXPECT_EQ(L->stackSize, size);
       EXPECT_EQ(lua_checkstack(L, 500), 1);
       EXPECT_GT(L->stackSize, 500);
       EXPECT_EQ(lua_checkstack(L, -3), 1);
     }},
    {"setfenv on a number pops the table and fails",
     [](TestState& s) {
       lua_State* L = s.L;
       lua_pushnumber(L, 1);
       lua_newtable(L);
       // A number has no environment. setfenv returns 0 but still pops the table, leaving only the
       // number.
       EXPECT_EQ(lua_setfenv(L, 1), 0);
       EXPECT_EQ(lua_gettop(L), 1);
       // A C function takes the table. The copy pushed first lets getfenv's result be compared
       // with that same table.
       lua_pushcfunction(L, AlwaysEqual);
       lua_newtable(L);
       lua_pushvalue(L, -1);
       EXPECT_EQ(lua_setfenv(L, 2), 1);
       lua_getfenv(L, 2);
       EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
     }},
    {"an index above the top is nil for metatables too",
     [](TestState& s) {
       lua_State* L = s.L;
       // Index 5 lies above the top and reads as nil, which has no metatable at first.
       EXPECT_EQ(lua_getmetatable(L, 5), 0);
       lua_newtable(L);
       // Setting through an index above the top sets the metatable of nil itself and pops the
       // table, so the stack stays empty.
       EXPECT_EQ(lua_setmetatable(L, 5), 1); // nil's metatable
       EXPECT_EQ(lua_gettop(L), 0);
       lua_pushnil(L);
       // A real nil at 1 and the absent slot 5 now report the same table, since both are nil.
       ASSERT_EQ(lua_getmetatable(L, 1), 1);
       ASSERT_EQ(lua_getmetatable(L, 5), 1);
       EXPECT_EQ(lua_rawequal(L, -1, -2), 1);
       lua_pushnil(L);
       // Setting nil removes the metatable from nil again, as the final getmetatable shows.
       lua_setmetatable(L, 5);
       EXPECT_EQ(lua_getmetatable(L, 1), 0);
     }},
    {"unprotected error: panic once, outermost call returns, state usable",
     [](TestState& s) {
       lua_State* L = s.L;
       gPanics = 0;
       // With CountPanic installed, the error is not caught: the outermost API call returns with
       // the message on top.
       lua_atpanic(L, CountPanic);
       lua_pushnil(L);
       lua_getfield(L, -1, "x");
       EXPECT_EQ(gPanics, 1);
       EXPECT_EQ(lua_gettop(L), 1);
       EXPECT_EQ(TopText(L), "attempt to index a nil value");
       // Raised inside a native function: nothing of it runs after the error.
       lua_settop(L, 0);
       gReachedAfterError = false;
       lua_pushcfunction(L, IndexNil);
       // lua_call panics once more and returns without running the rest of IndexNil. apiDepth back
       // at 0 shows no API call was left open.
       lua_call(L, 0, 0);
       EXPECT_EQ(gPanics, 2);
       EXPECT_FALSE(gReachedAfterError);
       EXPECT_EQ(L->apiDepth, 0u);
       lua_settop(L, 0);
       lua_pushcfunction(L, IndexNil);
       // Under pcall the same error is caught as LUA_ERRRUN and the panic count stays 2.
       EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
       EXPECT_EQ(gPanics, 2);
       // Outside any call, luaL_error panics too, then returns 0 with its formatted message on
       // top.
       EXPECT_EQ(luaL_error(L, "direct %d", 1), 0);
       EXPECT_EQ(gPanics, 3);
       EXPECT_EQ(TopText(L), "direct 1");
       // failFromNow makes allocations fail, so lua_newthread returns null after a fourth panic.
       // The state then reports LUA_ERRMEM.
       s.alloc.failFromNow = true; // a memory error
       EXPECT_EQ(lua_newthread(L), nullptr);
       s.alloc.failFromNow = false;
       EXPECT_EQ(gPanics, 4);
       EXPECT_EQ(TopText(L), "not enough memory");
       EXPECT_EQ(lua_status(L), LUA_ERRMEM);
     }},
    {"bad self and method arguments",
     [](TestState& s) {
       lua_State* L = s.L;
       // obj.m is TableAndInteger. proxy is a userdata whose __index is obj, so proxy:m finds the
       // same function with a non-table self.
       lua_newtable(L);
       lua_pushcfunction(L, TableAndInteger);
       lua_setfield(L, -2, "m");
       lua_setglobal(L, "obj");
       // A userdata that finds the method through its metatable.
       lua_newuserdata(L, 4);
       lua_newtable(L);
       lua_getglobal(L, "obj");
       lua_setfield(L, -2, "__index");
       lua_setmetatable(L, -2);
       lua_setglobal(L, "proxy");
       // With self, argument numbers shift down by one: the string in position 2 is #1, and a bad
       // self gets its own message. The plain gettable call has no self, so its number is #1.
       // asm:4 is each program's call line.
       struct Call {
         const char* code;
         const char* message;
       } calls[] = {
           {"getglobal 0 \"obj\"\nself 0 0 \"m\"\nloadk 2 \"x\"\ncall 0 3 1\nreturn 0 1\n",
            "asm:4: bad argument #1 to 'm' (number expected, got string)"},
           {"getglobal 0 \"proxy\"\nself 0 0 \"m\"\nloadk 2 #1\ncall 0 3 1\nreturn 0 1\n",
            "asm:4: calling 'm' on bad self (table expected, got userdata)"},
           {"getglobal 1 \"obj\"\ngettable 0 1 \"m\"\nloadk 1 #7\ncall 0 2 1\nreturn 0 1\n",
            "asm:4: bad argument #1 to 'm' (table expected, got number)"},
       };
       for (const Call& c : calls) {
         ASSERT_TRUE(LoadAssembly(L, c.code));
         EXPECT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
         EXPECT_EQ(TopText(L), c.message);
         lua_pop(L, 1);
       }
     }},
    {"references reuse freed slots; nil gives -1",
     [](TestState& s) {
       lua_State* L = s.L;
       lua_newtable(L);
       // Refs 1 to 6 take consecutive slots; unref then puts 5 on the free list, so the next ref
       // gets 5 again.
       for (int i = 1; i <= 6; ++i) {
         lua_pushinteger(L, i * 10);
         EXPECT_EQ(luaL_ref(L, 1), i);
       }
       luaL_unref(L, 1, 5);
       lua_pushliteral(L, "again");
       EXPECT_EQ(luaL_ref(L, 1), 5);
       lua_rawgeti(L, 1, 5);
       EXPECT_EQ(TopText(L), "again");
       lua_pop(L, 1);
       // A nil value gives LUA_REFNIL (-1), is popped, and takes no slot, so the length stays 6.
       lua_pushnil(L);
       EXPECT_EQ(luaL_ref(L, 1), LUA_REFNIL);
       EXPECT_EQ(lua_gettop(L), 1);
       EXPECT_EQ(lua_objlen(L, 1), 6u);
       luaL_unref(L, 1, LUA_REFNIL); // nothing happens
       lua_pushliteral(L, "next");
       // The free list is empty again, so the next ref takes the fresh slot 7.
       EXPECT_EQ(luaL_ref(L, 1), 7);
     }},
    {"a dotted library name through a number conflicts",
     [](TestState& s) {
       lua_State* L = s.L;
       // Global x holds a number, so x.y cannot be made under it; luaL_register raises, and cpcall
       // returns the error.
       lua_pushnumber(L, 1);
       lua_setglobal(L, "x");
       EXPECT_EQ(lua_cpcall(L, RegisterDotted, nullptr), LUA_ERRRUN);
       EXPECT_EQ(TopText(L), "name conflict for module 'x.y'");
       lua_pushnil(L);
       lua_setglobal(L, "x");
       // With x cleared, registration builds x and x.y and records the same table in _LOADED under
       // "x.y". Index -4 below is that y table.
       EXPECT_EQ(lua_cpcall(L, RegisterDotted, nullptr), 0);
       lua_getglobal(L, "x");
       lua_getfield(L, -1, "y");
       lua_getfield(L, -1, "f");
       EXPECT_EQ(lua_tocfunction(L, -1), TableAndInteger);
       lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
       lua_getfield(L, -1, "x.y");
       EXPECT_EQ(lua_rawequal(L, -1, -4), 1);
     }},
    {"a buffer builds long text off the stack",
     [](TestState& s) {
       lua_State* L = s.L;
       // gMaxPieces must come back 0: the buffer left no piece on the stack between additions.
       gMaxPieces = 0;
       lua_pushcfunction(L, BuildText);
       ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
       size_t len = 0;
       const char* text = lua_tolstring(L, -1, &len);
       ASSERT_EQ(len, 2000u + 40 * 600);
       EXPECT_EQ(std::string(text, 3), "abc");
       EXPECT_EQ(text[1999], 'a' + 1999 % 26);
       EXPECT_EQ(std::string(text + 2000, 600), std::string(600, 'z'));
       EXPECT_EQ(gMaxPieces, 0);
       EXPECT_EQ(lua_gettop(L), 1);
     }},
    {"an error frees a buffer's long text",
     [](TestState& s) {
       lua_State* L = s.L;
       lua_gc(L, LUA_GCCOLLECT, 0);
       int before = lua_gc(L, LUA_GCCOUNT, 0);
       // Each failing call builds over 50 KB. A block kept per call would add roughly 2000 KB
       // across the 40 calls, far beyond the limit checked below.
       for (int i = 0; i < 40; ++i) {
         lua_pushcfunction(L, BuildTextThenFail);
         ASSERT_EQ(lua_pcall(L, 0, 0, 0), LUA_ERRRUN);
         ASSERT_STREQ(lua_tostring(L, -1), "failed after 50512 bytes");
         lua_pop(L, 1);
       }
       lua_gc(L, LUA_GCCOLLECT, 0);
       EXPECT_LT(lua_gc(L, LUA_GCCOUNT, 0) - before, 16); // KB; 40 lost blocks would be thousands
     }},
    {"a missing option argument",
     [](TestState& s) {
       lua_State* L = s.L;
       // cpcall passes only its light userdata, so argument 2 is absent and luaL_checkoption, with
       // no default, reports a missing string.
       EXPECT_EQ(lua_cpcall(L, MissingOption, nullptr), LUA_ERRRUN);
       EXPECT_EQ(TopText(L), "bad argument #2 to '?' (string expected, got no value)");
     }},
    {"gsub of plain text",
     [](TestState& s) {
       lua_State* L = s.L;
       // Each gsub pushes its result. An empty pattern leaves the text unchanged, and the two
       // results make top 2.
       EXPECT_STREQ(luaL_gsub(L, "a.b.c", ".", "::"), "a::b::c");
       EXPECT_STREQ(luaL_gsub(L, "abc", "", "-"), "abc");
       EXPECT_EQ(lua_gettop(L), 2);
     }},
    {"index rules and pseudo-indices",
     [](TestState& s) {
       lua_State* L = s.L;
       // On an empty stack with no calling function, index 1, an upvalue and the environment
       // pseudo-index read as none. Globals and the registry are tables.
       EXPECT_EQ(lua_type(L, 1), LUA_TNONE);
       EXPECT_EQ(lua_type(L, lua_upvalueindex(1)), LUA_TNONE);
       EXPECT_EQ(lua_type(L, LUA_ENVIRONINDEX), LUA_TNONE);
       EXPECT_EQ(lua_type(L, LUA_GLOBALSINDEX), LUA_TTABLE);
       EXPECT_EQ(lua_type(L, LUA_REGISTRYINDEX), LUA_TTABLE);
       lua_pushinteger(L, 1);
       lua_pushinteger(L, 2);
       lua_pushinteger(L, 3);
       // insert turns 1,2,3 into 3,1,2, and remove drops the 1, leaving 3,2.
       lua_insert(L, 1);
       lua_remove(L, 2);
       EXPECT_EQ(lua_tointeger(L, 1), 3);
       EXPECT_EQ(lua_tointeger(L, 2), 2);
       lua_pushnumber(L, 2.5f);
       EXPECT_EQ(lua_tointeger(L, -1), 2); // nearest, ties to even
       // The new slots up to 5 are filled with nil.
       lua_settop(L, 5);
       EXPECT_EQ(lua_type(L, 5), LUA_TNIL);
       lua_newtable(L);
       // With no calling function there is no environment to replace, and the error leaves its
       // message on top.
       lua_replace(L, LUA_ENVIRONINDEX);
       EXPECT_EQ(TopText(L), "no calling environment");
     }},
    {"concat, next and xmove",
     [](TestState& s) {
       lua_State* L = s.L;
       // Concatenating zero values pushes the empty string.
       lua_concat(L, 0);
       EXPECT_EQ(TopText(L), "");
       lua_pushliteral(L, "a");
       lua_pushnumber(L, 1);
       lua_pushliteral(L, "b");
       // The number 1 is converted in the middle, giving "a1b".
       lua_concat(L, 3);
       EXPECT_EQ(TopText(L), "a1b");
       lua_settop(L, 0);
       lua_createtable(L, 0, 2);
       lua_pushinteger(L, 5);
       lua_setfield(L, 1, "k");
       // next from nil gives the only pair, k=5. After popping the value, the next call ends the
       // walk with 0 and pops the key, leaving just the table.
       lua_pushnil(L);
       ASSERT_EQ(lua_next(L, 1), 1);
       EXPECT_EQ(lua_tointeger(L, -1), 5);
       lua_pop(L, 1);
       EXPECT_EQ(lua_next(L, 1), 0);
       EXPECT_EQ(lua_gettop(L), 1);
       lua_State* co = lua_newthread(L);
       lua_pushinteger(L, 8);
       lua_pushinteger(L, 9);
       // xmove moves both integers to the new thread in order, 8 at its index 1.
       lua_xmove(L, co, 2);
       EXPECT_EQ(lua_gettop(co), 2);
       EXPECT_EQ(lua_tointeger(co, 1), 8);
       // pushthread returns 1 only for the state's main thread, here L and not the new co.
       EXPECT_EQ(lua_pushthread(co), 0);
       EXPECT_EQ(lua_pushthread(L), 1);
     }},
};

TEST(NativeInterface, Cases) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.what);
    // Every case gets a new TestState, so no global, metatable, panic handler or allocator failure
    // carries into the next case.
    TestState s;
    ASSERT_NE(s.L, nullptr);
    c.check(s);
  }
}

// luaL_newstate's panic function writes the error value's text, and
// "(null)" for a value without one, as the C runtimes print a null text.
TEST(NativeInterface, StandardPanicWritesTheErrorText) {
  lua_State* L = luaL_newstate();
  ASSERT_NE(L, nullptr);
  struct Panic {
    void (*push)(lua_State*);
    const char* line;
  } panics[] = {
      {[](lua_State* L) { lua_pushstring(L, "boom"); }, "PANIC: unprotected error in call to Lua API (boom)\n"},
      {[](lua_State* L) { lua_pushnumber(L, 2); }, "PANIC: unprotected error in call to Lua API (2)\n"},
      {[](lua_State* L) { lua_newtable(L); }, "PANIC: unprotected error in call to Lua API ((null))\n"},
  };
  for (const Panic& p : panics) {
    testing::internal::CaptureStderr();
    p.push(L);
    // With no protected call around it, lua_error runs the state's panic function, which writes
    // the line to stderr and returns here; the stack is then reset for the next value.
    lua_error(L);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), p.line);
    lua_settop(L, 0);
  }
  lua_close(L);
}

} // namespace
