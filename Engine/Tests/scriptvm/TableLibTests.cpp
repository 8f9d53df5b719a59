// The table library: list functions on the border, the quicksort (its
// permutation checked against the reference interpreter), and find and
// contains with the == operator's equality.

#include "LibraryFixture.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

// Tests build lists with List, call library functions with Call, and batch checks with RunCases,
// all from LibraryTest.
class TableLib : public LibraryTest {
protected:
  // The list global's elements joined by ",".
  std::string Joined(const char* name) {
    // This relies on table.concat, so the text stops at the list's border, and any result other
    // than a single value becomes "?".
    Values r = Call("table.concat", {"@" + std::string(name), "\",\""});
    return r.size() == 1 ? r[0] : "?";
  }
};

// As an "__eq" method, this makes every comparison answer equal. As a sort comparator, it claims a
// < b for every pair, which sort rejects once the list has four items.
int AlwaysTrue(lua_State* L) {
  lua_pushboolean(L, 1);
  return 1;
}

// This returns b < a, that is a > b, so sort orders descending: {3, 1, 2} becomes 3,2,1.
int Greater(lua_State* L) {
  lua_pushboolean(L, lua_lessthan(L, 2, 1));
  return 1;
}

// Records {key, tag} compared by key only.
int ByKey(lua_State* L) {
  // Raw reads fetch field 1 of each record without triggering metamethods. The comparison then
  // uses the pushed values at -2 (the first record's key) and -1 (the second record's key).
  lua_rawgeti(L, 1, 1);
  lua_rawgeti(L, 2, 1);
  lua_pushboolean(L, lua_tonumber(L, -2) < lua_tonumber(L, -1));
  return 1;
}

// The error value is a plain string, so sort passes it on as "error: from the comparator", with no
// position added.
int Raise(lua_State* L) {
  lua_pushliteral(L, "from the comparator");
  return lua_error(L);
}

// foreach callbacks: the first key (or index) whose value is 20.
int KeyOfTwenty(lua_State* L) {
  // Returning no value lets foreach and foreachi continue. The first value returned stops the walk
  // and becomes their result, which is 2 for both on {10, 20, 30}.
  if (lua_tonumber(L, 2) != 20) return 0;
  lua_pushvalue(L, 1);
  return 1;
}

TEST_F(TableLib, FindAndContains) {
  List("list", {10, 20, 30});
  List("twice", {5, 5});
  List("empty", {});
  // record = {a = 1}; finding 1 there returns the key "a", so find also searches keys outside the
  // list part.
  lua_newtable(L);
  lua_pushinteger(L, 1);
  lua_setfield(L, -2, "a");
  lua_setglobal(L, "record");
  // A table whose "__eq" says yes decides against values of other types
  // when it is the left operand, and against tables sharing the method.
  lua_newtable(L);
  lua_pushcfunction(L, AlwaysTrue);
  lua_setfield(L, -2, "__eq");
  lua_setglobal(L, "eqmt");
  lua_newtable(L);
  lua_getglobal(L, "eqmt");
  lua_setmetatable(L, -2);
  lua_setglobal(L, "anything");
  // mixed = {"x", a table with the yes-saying __eq}.
  lua_createtable(L, 2, 0);
  lua_pushliteral(L, "x");
  lua_rawseti(L, -2, 1);
  lua_newtable(L);
  lua_getglobal(L, "eqmt");
  lua_setmetatable(L, -2);
  lua_rawseti(L, -2, 2);
  lua_setglobal(L, "mixed");
  // tables holds a single table that shares the metatable of "anything".
  lua_createtable(L, 1, 0);
  lua_newtable(L);
  lua_getglobal(L, "eqmt");
  lua_setmetatable(L, -2);
  lua_rawseti(L, -2, 1);
  lua_setglobal(L, "tables");
  // find returns the first matching index, so {5, 5} gives 1. The string "20" never equals the
  // number 20, and a missing or nil value finds nothing.
  RunCases({
      {"table.find", {"@list", "#20"}, {"2"}},
      {"table.find", {"@record", "#1"}, {"a"}},
      {"table.find", {"@empty", "#1"}, {"nil"}},
      {"table.find", {"@twice", "#5"}, {"1"}},
      {"table.find", {"@list", "\"20\""}, {"nil"}},
      {"table.find", {"@list"}, {"nil"}},
      {"table.find", {"@list", "nil"}, {"nil"}},
      {"table.find", {"@mixed", "@anything"}, {"1"}},
      {"table.find", {"@tables", "@anything"}, {"1"}},
      {"table.find", {"@mixed", "\"y\""}, {"nil"}}, // a string on the left never asks the table
      {"table.find", {"#1", "#1"}, {"error: pos: bad argument #1 to 'find' (table expected, got number)"}},
      {"table.contains", {"@list", "#20"}, {"true"}},
      {"table.contains", {"@list", "#5"}, {"false"}},
      {"table.contains", {"@mixed", "@anything"}, {"true"}},
      {"table.contains", {"nil", "#5"}, {"error: pos: bad argument #1 to 'contains' (table expected, got nil)"}},
  });
}

TEST_F(TableLib, InsertRemoveConcat) {
  // t starts as {"a", "b"}.
  lua_createtable(L, 2, 0);
  lua_pushliteral(L, "a");
  lua_rawseti(L, -2, 1);
  lua_pushliteral(L, "b");
  lua_rawseti(L, -2, 2);
  lua_setglobal(L, "t");
  EXPECT_EQ(Call("table.insert", {"@t", "#1", "\"v\""}), Values{});
  EXPECT_EQ(Joined("t"), "v,a,b");
  EXPECT_EQ(Call("table.insert", {"@t", "\"z\""}), Values{});
  EXPECT_EQ(Joined("t"), "v,a,b,z");
  EXPECT_EQ(Call("table.insert", {"@t", "#3", "\"m\""}), Values{});
  EXPECT_EQ(Joined("t"), "v,a,m,b,z");
  // Position 9 lies beyond the border of 4 items, so the value is stored at t[9]. concat still
  // stops at the border, and rawget below confirms the store.
  EXPECT_EQ(Call("table.insert", {"@t", "#9", "\"far\""}), Values{}); // nothing moves
  EXPECT_EQ(Joined("t"), "v,a,m,b,z");
  EXPECT_EQ(Call("rawget", {"@t", "#9"}), Values{"far"});
  EXPECT_EQ(Call("table.insert", {"@t"}), Values{"error: pos: wrong number of arguments to 'insert'"});
  EXPECT_EQ(Call("table.insert", {"@t", "#1", "#2", "#3"}),
            Values{"error: pos: wrong number of arguments to 'insert'"});
  EXPECT_EQ(Call("table.insert", {"@t", "\"x\"", "#1"}),
            Values{"error: pos: bad argument #2 to 'insert' (number expected, got string)"});

  List("nums", {1, 2, 3});
  List("empty", {});
  // Removing from an empty list, or at positions 5 or 0, returns nothing. Removing at 1 returns 1
  // and shifts the rest down, and removing with no position takes the last item, leaving {2}, so
  // getn reports 1.
  RunCases({
      {"table.remove", {"@empty"}, {}},
      {"table.remove", {"@nums", "#1"}, {"1"}},
      {"table.concat", {"@nums", "\",\""}, {"2,3"}},
      {"table.remove", {"@nums"}, {"3"}},
      {"table.remove", {"@nums", "#5"}, {}},
      {"table.remove", {"@nums", "#0"}, {}},
      {"table.getn", {"@nums"}, {"1"}},
  });

  // mixed = {1, "a", 2.5}; concat turns the numbers into text.
  lua_createtable(L, 3, 0);
  lua_pushinteger(L, 1);
  lua_rawseti(L, -2, 1);
  lua_pushliteral(L, "a");
  lua_rawseti(L, -2, 2);
  lua_pushnumber(L, 2.5f);
  lua_rawseti(L, -2, 3);
  lua_setglobal(L, "mixed");
  // bad = {1, {}}; the table at index 2 makes concat fail and name that index.
  lua_createtable(L, 2, 0);
  lua_pushinteger(L, 1);
  lua_rawseti(L, -2, 1);
  lua_newtable(L);
  lua_rawseti(L, -2, 2);
  lua_setglobal(L, "bad");
  List("abc", {1, 2, 3});
  // A start beyond the end gives "". For the range 2 to 5 on the three items of abc, index 4 is
  // the first nil and is reported.
  RunCases({
      {"table.concat", {"@mixed", "\"-\""}, {"1-a-2.5"}},
      {"table.concat", {"@mixed"}, {"1a2.5"}},
      {"table.concat", {"@abc", "\",\"", "#2", "#3"}, {"2,3"}},
      {"table.concat", {"@abc", "\",\"", "#3", "#2"}, {""}},
      {"table.concat",
       {"@abc", "\",\"", "#2", "#5"},
       {"error: pos: invalid value (nil) at index 4 in table for 'concat'"}},
      {"table.concat", {"@bad", "\",\""}, {"error: pos: invalid value (table) at index 2 in table for 'concat'"}},
  });
}

TEST_F(TableLib, LengthsAndIteration) {
  lua_newtable(L);
  // Index -5 is stored as a key but is not a positive index.
  for (int k : {1, 2, 10, -5}) {
    lua_pushinteger(L, k);
    lua_rawseti(L, -2, k);
  }
  // Together with "x" and -5, the key 10.5 shows that maxn takes the largest positive number key,
  // even a fractional one.
  lua_pushnumber(L, 10.5f);
  lua_pushboolean(L, 1);
  lua_rawset(L, -3);
  lua_pushboolean(L, 1);
  lua_setfield(L, -2, "x");
  lua_setglobal(L, "sparse");
  List("empty", {});
  List("list", {10, 20, 30});
  FunctionGlobal("keyOfTwenty", KeyOfTwenty);
  RunCases({
      {"table.maxn", {"@sparse"}, {"10.5"}},
      {"table.maxn", {"@empty"}, {"0"}},
      {"table.getn", {"@list"}, {"3"}},
      {"table.setn", {"@list", "#5"}, {"error: pos: 'setn' is obsolete"}},
      {"table.foreachi", {"@list", "@keyOfTwenty"}, {"2"}},
      {"table.foreach", {"@list", "@keyOfTwenty"}, {"2"}},
      {"table.foreach", {"@empty", "@keyOfTwenty"}, {}},
      {"table.foreachi",
       {"@list", "#1"},
       {"error: pos: bad argument #2 to 'foreachi' (function expected, got number)"}},
  });
}

TEST_F(TableLib, SortOrdersAndRejectsInconsistentComparators) {
  // A fixed seed makes the 300 values, whole numbers from -500 to 499, the same on every run.
  std::mt19937 rng(18);
  std::vector<double> numbers(300);
  for (double& d : numbers) d = static_cast<double>(rng() % 1000) - 500;
  List("nums", numbers);
  EXPECT_EQ(Call("table.sort", {"@nums"}), Values{});
  std::sort(numbers.begin(), numbers.end());
  std::string expected;
  // Converting each value to int makes the text match how concat prints a whole-valued number.
  for (double d : numbers) expected += (expected.empty() ? "" : ",") + std::to_string(static_cast<int>(d));
  EXPECT_EQ(Joined("nums"), expected);

  FunctionGlobal("greater", Greater);
  FunctionGlobal("alwaysTrue", AlwaysTrue);
  List("few", {3, 1, 2});
  EXPECT_EQ(Call("table.sort", {"@few", "@greater"}), Values{});
  EXPECT_EQ(Joined("few"), "3,2,1");
  List("three", {1, 2, 3});
  EXPECT_EQ(Call("table.sort", {"@three", "@alwaysTrue"}), Values{}); // too short to notice
  List("four", {1, 2, 3, 4});
  // With four items, the always-true comparator is caught and reported as an invalid order
  // function.
  EXPECT_EQ(Call("table.sort", {"@four", "@alwaysTrue"}), Values{"error: pos: invalid order function for sorting"});
  // mixed = {1, "x", 3}; sorting it without a comparator compares a string with a number and
  // fails.
  lua_createtable(L, 3, 0);
  lua_pushinteger(L, 1);
  lua_rawseti(L, -2, 1);
  lua_pushliteral(L, "x");
  lua_rawseti(L, -2, 2);
  lua_pushinteger(L, 3);
  lua_rawseti(L, -2, 3);
  lua_setglobal(L, "mixed");
  List("empty", {});
  // Records with "__lt" (by their first field) sort through it.
  lua_newtable(L);
  lua_pushcfunction(L, ByKey);
  lua_setfield(L, -2, "__lt");
  lua_createtable(L, 5, 0);
  for (int i = 1; i <= 5; ++i) {
    lua_createtable(L, 1, 0);
    // The keys (i * 3) % 5 for i = 1 to 5 are 3, 1, 4, 2 and 0, a permutation of 0 to 4, so the
    // sorted order reads "01234".
    lua_pushinteger(L, (i * 3) % 5);
    lua_rawseti(L, -2, 1);
    // -3 is the metatable, since the list and the new record sit above it.
    lua_pushvalue(L, -3);
    lua_setmetatable(L, -2);
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, "records");
  // This pops the metatable still left from the setup above.
  lua_pop(L, 1);
  EXPECT_EQ(Call("table.sort", {"@records"}), Values{});
  lua_getglobal(L, "records");
  std::string keys;
  for (int i = 1; i <= 5; ++i) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 1);
    keys += std::to_string(lua_tointeger(L, -1));
    lua_pop(L, 2);
  }
  lua_settop(L, 0);
  EXPECT_EQ(keys, "01234");
  FunctionGlobal("raise", Raise);
  RunCases({
      {"table.sort", {"@few", "@raise"}, {"error: from the comparator"}},
      {"table.sort", {"@mixed"}, {"error: attempt to compare string with number"}},
      {"table.sort", {"@empty"}, {}},
      {"table.sort", {"@few", "#1"}, {"error: pos: bad argument #2 to 'sort' (function expected, got number)"}},
  });
}

// The sort is not stable: equal keys end where the algorithm puts them.
// The reference interpreter, given the same list and comparator, must end
// with the same permutation.
TEST_F(TableLib, SortPermutationMatchesTheReferenceInterpreter) {
  // 200 records get keys (i * 7919) % 13, which take only 13 distinct values, so many keys repeat.
  // The printed tags record where the unstable sort placed each record among its equals.
  const char* script = R"(
    local t = {}
    for i = 1, 200 do t[i] = {(i * 7919) % 13, i} end
    table.sort(t, function(a, b) return a[1] < b[1] end)
    local out = {}
    for i = 1, #t do out[i] = t[i][2] end
    io.write(table.concat(out, ","))
  )";
  testsupport::ProcessResult reference = testsupport::Run({"/usr/bin/lua5.1", "-e", script});
  ASSERT_EQ(reference.exitCode, 0);

  // The same 200 records are built here, with key at field 1 and tag at field 2.
  lua_createtable(L, 200, 0);
  for (int i = 1; i <= 200; ++i) {
    lua_createtable(L, 2, 0);
    lua_pushinteger(L, (i * 7919) % 13);
    lua_rawseti(L, -2, 1);
    lua_pushinteger(L, i);
    lua_rawseti(L, -2, 2);
    lua_rawseti(L, -2, i);
  }
  lua_setglobal(L, "records");
  FunctionGlobal("byKey", ByKey);
  // ByKey compares field 1 with "<", the same rule as the script's comparator, so any difference
  // in the tag orders comes from the sort itself.
  ASSERT_EQ(Call("table.sort", {"@records", "@byKey"}), Values{});
  std::string tags;
  lua_getglobal(L, "records");
  for (int i = 1; i <= 200; ++i) {
    lua_rawgeti(L, -1, i);
    lua_rawgeti(L, -1, 2);
    tags += (i > 1 ? "," : "") + std::to_string(lua_tointeger(L, -1));
    lua_pop(L, 2);
  }
  lua_settop(L, 0);
  EXPECT_EQ(tags, reference.out);
}

} // namespace
