// Interned strings, tables and userdata.

#include "kit/VMTestKit.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_table.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <set>
#include <string>

namespace {

using namespace vmtest;
using svm::TableObject;
using svm::TaggedValue;

TaggedValue Num(float n) {
  TaggedValue v;
  svm::SetNumber(&v, n);
  return v;
}

// The address of a temporary, valid to the end of the full expression.
const TaggedValue* Ref(const TaggedValue&& v) { return &v; }

int NodesInUse(const TableObject* t) {
  if (svm::HashPartEmpty(t)) return 0;
  int n = 0;
  for (int i = 0; i < svm::NodeCount(t); ++i) n += t->node[i].keyTag != svm::TNil ? 1 : 0;
  return n;
}

TEST(Table, IntegerKeysMoveToTheArrayPart) {
  TestState s;
  lua_State* L = s.L;
  std::string text = "newtable 0 0 0\n";
  for (int k = 1; k <= 8; ++k) text += "settable 0 #" + std::to_string(k) + " #" + std::to_string(k) + "\n";
  text += "return 0 2\n";
  ASSERT_EQ(RunAssembly(L, text), 0);
  TableObject* t = svm::TableValue(Slot(L, -1));
  EXPECT_EQ(t->arraySize, 8);
  EXPECT_TRUE(svm::HashPartEmpty(t));

  TableObject* h = nullptr;
  ASSERT_EQ(Protected(L,
                      [&] {
                        h = svm::NewTable(L, 0, 0);
                        for (float key : {0.0f, -0.0f, 1.5f, 134217728.0f /* 2^27 */}) {
                          TaggedValue k = Num(key);
                          *svm::TableSet(L, h, &k) = Num(key + 1);
                        }
                      }),
            0);
  EXPECT_EQ(h->arraySize, 0);
  EXPECT_EQ(NodesInUse(h), 3); // 0 and -0 are one key
  TaggedValue zero = Num(0.0f);
  EXPECT_EQ(Text(svm::TableGet(h, &zero)), "1"); // -0 + 1 overwrote 0 + 1: both 1
  TaggedValue big = Num(134217728.0f);
  EXPECT_EQ(Text(svm::TableGet(h, &big)), "134217728");
}

TEST(Table, BorderOfArrayAndConstructor) {
  TestState s;
  lua_State* L = s.L;
  TableObject* t = nullptr;
  ASSERT_EQ(Protected(L,
                      [&] {
                        t = svm::NewTable(L, 4, 0);
                        for (int k = 1; k <= 3; ++k) *svm::TableSetInt(L, t, k) = Num(static_cast<float>(k));
                      }),
            0);
  EXPECT_EQ(svm::TableLength(t), 3);
  ASSERT_EQ(RunAssembly(L, R"(
    newtable 0 4 0
    loadk 1 #1
    loadk 2 #2
    loadnil 3 3
    loadk 4 #4
    setlist 0 4 1
    len 1 0
    return 1 2
  )"),
            0);
  EXPECT_EQ(Text(Slot(L, -1)), "4");
}

// A small table comes in one block with room for its parts (one array slot
// more than asked for); a part that outgrows the room moves to a block of
// its own with its contents, and every block goes back with its own size
// (the allocator checks each one).
TEST(Table, SmallTablesKeepTheirPartsInTheirOwnBlock) {
  TestState s;
  lua_State* L = s.L;
  TableObject* list = nullptr;
  TableObject* record = nullptr;
  TableObject* big = nullptr;
  size_t calls = s.alloc.calls;
  ASSERT_EQ(Protected(L,
                      [&] {
                        list = svm::NewTable(L, 2, 0);
                        svm::SetTable(L->top++, list); // reachable across the collections below
                        record = svm::NewTable(L, 0, 3);
                        svm::SetTable(L->top++, record);
                      }),
            0);
  EXPECT_EQ(s.alloc.calls - calls, 2u);
  EXPECT_TRUE(svm::ArrayIsInline(list));
  EXPECT_EQ(list->arraySize, 2);
  EXPECT_EQ(list->inlineArray, 3);
  EXPECT_TRUE(svm::NodesAreInline(record));
  EXPECT_EQ(svm::NodeCount(record), 4);
  calls = s.alloc.calls;
  ASSERT_EQ(Protected(L,
                      [&] {
                        svm::ResizeArray(L, list, 3); // what a set-list of three items does
                        for (int k = 1; k <= 3; ++k) *svm::TableSetInt(L, list, k) = Num(static_cast<float>(k * 10));
                      }),
            0);
  EXPECT_EQ(s.alloc.calls, calls); // the third slot was there already
  EXPECT_TRUE(svm::ArrayIsInline(list));
  EXPECT_EQ(list->arraySize, 3);
  ASSERT_EQ(Protected(L,
                      [&] {
                        svm::ResizeArray(L, list, 20);
                        for (int k = 4; k <= 20; ++k) *svm::TableSetInt(L, list, k) = Num(static_cast<float>(k * 10));
                        for (int k = 0; k < 12; ++k) {
                          TaggedValue key;
                          svm::SetString(&key, svm::NewString(L, ("key" + std::to_string(k)).c_str()));
                          *svm::TableSet(L, record, &key) = Num(static_cast<float>(k));
                        }
                        big = svm::NewTable(L, 100, 0);
                      }),
            0);
  EXPECT_FALSE(svm::ArrayIsInline(list));
  EXPECT_FALSE(svm::NodesAreInline(record));
  EXPECT_FALSE(svm::ArrayIsInline(big));
  EXPECT_EQ(svm::TableBlockSize(big), sizeof(TableObject));
  for (int k = 1; k <= 20; ++k) EXPECT_EQ(svm::TableGetInt(list, k)->v.n, static_cast<float>(k * 10)) << k;
  EXPECT_EQ(NodesInUse(record), 12);
  for (int k = 0; k < 12; ++k)
    EXPECT_EQ(svm::TableGetStr(record, svm::NewString(L, ("key" + std::to_string(k)).c_str()))->v.n,
              static_cast<float>(k));
  // A shrink moves array entries to the hash part; the collector then frees
  // the unreachable table, each block with its size.
  ASSERT_EQ(Protected(L, [&] { svm::ResizeTable(L, list, 2, 32); }), 0);
  EXPECT_EQ(list->arraySize, 2);
  EXPECT_EQ(svm::TableGetInt(list, 20)->v.n, 200.0f);
  lua_gc(L, LUA_GCCOLLECT, 0);
  EXPECT_EQ(s.alloc.contractErrors, 0);
}

TEST(Table, NextSurvivesClearingItsKeyAndRejectsStrangers) {
  TestState s;
  lua_State* L = s.L;
  TableObject* t = nullptr;
  const int count = 20;
  ASSERT_EQ(Protected(L,
                      [&] {
                        t = svm::NewTable(L, 2, 0);
                        for (int k = 1; k <= count; ++k) {
                          TaggedValue key;
                          svm::SetString(&key, svm::NewString(L, ("key" + std::to_string(k)).c_str()));
                          *svm::TableSet(L, t, &key) = Num(static_cast<float>(k));
                        }
                        *svm::TableSetInt(L, t, 1) = Num(100);
                      }),
            0);
  std::set<std::string> seen;
  TaggedValue* slot = L->top;
  svm::SetNil(slot);
  L->top += 2;
  ASSERT_EQ(Protected(L,
                      [&] {
                        while (svm::TableNext(L, t, slot)) {
                          seen.insert(Text(slot));
                          *const_cast<TaggedValue*>(svm::TableGet(t, slot)) = svm::kNilObject; // clear as we go
                        }
                      }),
            0);
  EXPECT_EQ(seen.size(), static_cast<size_t>(count + 1));
  svm::SetNil(slot);
  ASSERT_EQ(Protected(L, [&] { EXPECT_FALSE(svm::TableNext(L, t, slot)); }), 0);

  svm::SetString(slot, svm::NewString(L, "stranger"));
  EXPECT_EQ(Protected(L, [&] { svm::TableNext(L, t, slot); }), LUA_ERRRUN);
  EXPECT_EQ(Text(Slot(L, -1)), "invalid key to 'next'");
}

TEST(Table, BadKeysInAssignments) {
  TestState s;
  lua_State* L = s.L;
  struct Case {
    const char* key;
    const char* message;
  } cases[] = {{"loadnil 1 1", "asm:4: table index is nil"}, {"div 1 #0 #0", "asm:4: table index is NaN"}};
  for (const Case& c : cases) {
    std::string text = std::string("\nnewtable 0 0 0\n") + c.key + "\nsettable 0 1 #1\nreturn 0 1\n";
    ASSERT_EQ(RunAssembly(L, text), LUA_ERRRUN);
    EXPECT_EQ(Text(Slot(L, -1)), c.message);
    Pop(L, 1);
  }
}

uint32_t MainNode(float key, int nodes) {
  uint32_t bits;
  std::memcpy(&bits, &key, sizeof bits);
  return bits % static_cast<uint32_t>((nodes - 1) | 1);
}

int NodeOf(const TableObject* t, float key) {
  for (int i = 0; i < svm::NodeCount(t); ++i)
    if (t->node[i].keyTag == svm::TNumber && t->node[i].key.n == key) return i;
  return -1;
}

TEST(Table, ANodeOutsideItsMainPositionMakesRoom) {
  TestState s;
  lua_State* L = s.L;
  // Three keys share one main node m; the colliding ones take the free nodes
  // from the top (7, then 6). A key whose main node is 6 then moves the
  // stranger sitting there.
  std::vector<float> shared;
  float owner6 = 0;
  for (float f = 0.5f; shared.size() < 3 || owner6 == 0; f += 1.0f) {
    uint32_t m = MainNode(f, 8);
    if (shared.size() < 3 && (shared.empty() ? m < 5 : m == MainNode(shared[0], 8))) shared.push_back(f);
    else if (m == 6 && owner6 == 0) owner6 = f;
  }
  TableObject* t = nullptr;
  ASSERT_EQ(Protected(L,
                      [&] {
                        t = svm::NewTable(L, 0, 8);
                        for (float f : shared) *svm::TableSet(L, t, Ref(Num(f))) = Num(f);
                      }),
            0);
  ASSERT_EQ(NodeOf(t, shared[2]), 6);
  ASSERT_EQ(Protected(L, [&] { *svm::TableSet(L, t, Ref(Num(owner6))) = Num(owner6); }), 0);
  EXPECT_EQ(NodeOf(t, owner6), 6);
  EXPECT_EQ(NodeOf(t, shared[2]), 5);
  for (float f : shared) EXPECT_EQ(svm::TableGet(t, Ref(Num(f)))->v.n, f);
  EXPECT_EQ(svm::TableGet(t, Ref(Num(owner6)))->v.n, owner6);
}

TEST(Table, StringsAreInterned) {
  TestState s;
  lua_State* L = s.L;
  std::string a(40, 'x'), b(40, 'x');
  svm::StringObject* sa = svm::NewString(L, a.data(), a.size());
  svm::StringObject* sb = svm::NewString(L, b.data(), b.size());
  EXPECT_EQ(sa, sb);
  // A 40-byte string hashes every second byte from the end: byte 0 is skipped.
  b[0] = 'y';
  EXPECT_EQ(svm::HashBytes(a.data(), a.size()), svm::HashBytes(b.data(), b.size()));
  svm::StringObject* sc = svm::NewString(L, b.data(), b.size());
  EXPECT_NE(sa, sc);
  EXPECT_EQ(sc->len, 40u);
}

// Long concatenations write the new string in place and intern it after:
// the result must still be the one string with its bytes, whether it
// existed before or not (the counting allocator sees the discarded copy).
TEST(Table, LongConcatenationsAreInterned) {
  TestState s;
  lua_State* L = s.L;
  const std::string head(200, 'h'), tail(100, 't');
  auto concat = [&](const std::string& second) { // the result stays on the stack
    lua_pushlstring(L, head.data(), head.size());
    lua_pushlstring(L, second.data(), second.size());
    lua_concat(L, 2);
    return svm::StrValue(L->top - 1);
  };
  svm::StringObject* made = concat(tail);
  ASSERT_EQ(made->len, 300u);
  EXPECT_EQ(std::string(made->data(), made->len), head + tail);
  EXPECT_EQ(made->data()[300], '\0');
  EXPECT_EQ(made->hash, svm::HashBytes(made->data(), made->len));
  EXPECT_EQ(svm::NewString(L, (head + tail).data(), 300), made); // interned
  EXPECT_EQ(concat(tail), made);                                 // found again
  const std::string other(100, 'o');
  lua_pushstring(L, (head + other).c_str());
  svm::StringObject* existing = svm::StrValue(L->top - 1);
  EXPECT_EQ(concat(other), existing);
}

TEST(Table, UserdataBlocksAreAlignedForAnyType) {
  TestState s;
  lua_State* L = s.L;
  svm::UserdataObject* u = nullptr;
  ASSERT_EQ(Protected(L, [&] { u = svm::NewUserdata(L, 3, svm::TableValue(&L->globals)); }), 0);
  EXPECT_EQ(reinterpret_cast<uintptr_t>(u->block()) % alignof(std::max_align_t), 0u);
  EXPECT_EQ(svm::G(L)->mainThread->next, u);
}

} // namespace
