// The table library: list functions on the table's border (raw reads and
// writes, no "n" field), the in-place quicksort, and the engine's two search
// functions, find and contains, which compare with the == operator.

#include "scriptvm/ScriptVMAux.h"
#include "scriptvm/ScriptVMLibs.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <cstdint>
#include <cstring>

namespace {

// The table argument's length (its border, without metamethods).
int CheckedLength(lua_State* L, int idx) {
  luaL_checktype(L, idx, LUA_TTABLE);
  return static_cast<int>(lua_objlen(L, idx));
}

int TabGetn(lua_State* L) {
  lua_pushinteger(L, CheckedLength(L, 1));
  return 1;
}

int TabSetn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  return luaL_error(L, "'setn' is obsolete");
}

int TabMaxn(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_Number largest = 0;
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    lua_pop(L, 1); // the value
    if (lua_type(L, -1) == LUA_TNUMBER) {
      lua_Number key = lua_tonumber(L, -1);
      if (key > largest) largest = key;
    }
  }
  lua_pushnumber(L, largest);
  return 1;
}

int TabForeach(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    lua_pushvalue(L, 2);
    lua_pushvalue(L, -3); // key
    lua_pushvalue(L, -3); // value
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 2); // the result and the value; the key stays for next
  }
  return 0;
}

int TabForeachi(lua_State* L) {
  int n = CheckedLength(L, 1);
  luaL_checktype(L, 2, LUA_TFUNCTION);
  for (int i = 1; i <= n; ++i) {
    lua_pushvalue(L, 2);
    lua_pushinteger(L, i);
    lua_rawgeti(L, 1, i);
    lua_call(L, 2, 1);
    if (!lua_isnil(L, -1)) return 1;
    lua_pop(L, 1);
  }
  return 0;
}

// Whether the list's keys first..last all lie in its array part, where
// shifting them by one is a move of the slots: raw reads and writes there
// allocate nothing, call nothing and cannot fail, and the values stay in
// the same table, so no barrier is due.
bool ArrayHolds(lua_State* L, int first, int last) { return first >= 1 && last <= svm::TableValue(L->base)->arraySize; }

// Moves count slots of the list's array part from key from to key to.
void MoveInArray(lua_State* L, int to, int from, int count) {
  svm::TaggedValue* array = svm::TableValue(L->base)->array;
  if (count > 0) std::memmove(array + to - 1, array + from - 1, static_cast<size_t>(count) * sizeof *array);
}

int TabInsert(lua_State* L) {
  int last = CheckedLength(L, 1) + 1; // the first free place
  int pos;
  switch (lua_gettop(L)) {
    case 2: pos = last; break;
    case 3:
      pos = luaL_checkint(L, 2);
      if (pos > last) last = pos; // beyond the end nothing moves
      if (ArrayHolds(L, pos, last)) {
        MoveInArray(L, pos + 1, pos, last - pos);
        break;
      }
      for (int i = last; i > pos; --i) {
        lua_rawgeti(L, 1, i - 1);
        lua_rawseti(L, 1, i);
      }
      break;
    default: return luaL_error(L, "wrong number of arguments to 'insert'");
  }
  lua_rawseti(L, 1, pos); // the value on the top
  return 0;
}

int TabRemove(lua_State* L) {
  int last = CheckedLength(L, 1);
  int pos = luaL_optint(L, 2, last);
  if (pos < 1 || pos > last) return 0;
  lua_rawgeti(L, 1, pos);
  if (ArrayHolds(L, pos, last)) {
    MoveInArray(L, pos, pos + 1, last - pos);
    pos = last;
  }
  for (; pos < last; ++pos) {
    lua_rawgeti(L, 1, pos + 1);
    lua_rawseti(L, 1, pos);
  }
  lua_pushnil(L);
  lua_rawseti(L, 1, last);
  return 1;
}

void AddElement(lua_State* L, luaL_Buffer* b, int i) {
  const svm::TaggedValue* v = svm::TableGetInt(svm::TableValue(L->base), i);
  if (svm::IsString(v)) { // its bytes straight from the list, which keeps it alive
    const svm::StringObject* s = svm::StrValue(v);
    luaL_addlstring(b, s->data(), s->len);
    return;
  }
  lua_rawgeti(L, 1, i);
  if (!lua_isstring(L, -1))
    luaL_error(L, "invalid value (%s) at index %d in table for 'concat'", luaL_typename(L, -1), i);
  luaL_addvalue(b);
}

int TabConcat(lua_State* L) {
  size_t sepLength;
  const char* sep = luaL_optlstring(L, 2, "", &sepLength);
  luaL_checktype(L, 1, LUA_TTABLE);
  int i = luaL_optint(L, 3, 1);
  int last = luaL_opt(L, luaL_checkint, 4, static_cast<int>(lua_objlen(L, 1)));
  luaL_Buffer b;
  luaL_buffinit(L, &b);
  for (; i < last; ++i) {
    AddElement(L, &b, i);
    luaL_addlstring(&b, sep, sepLength);
  }
  if (i == last) AddElement(L, &b, i);
  luaL_pushresult(&b);
  return 1;
}

// ---- search ------------------------------------------------------------------------

// Walks the table in traversal order; true with the key on the top at the
// first value equal to argument 2 (the searched value as the left operand).
bool FindValue(lua_State* L) {
  luaL_checktype(L, 1, LUA_TTABLE);
  lua_settop(L, 2);
  lua_pushnil(L);
  while (lua_next(L, 1)) {
    bool equal = lua_equal(L, 2, -1) != 0;
    lua_pop(L, 1);
    if (equal) return true;
  }
  return false;
}

int TabFind(lua_State* L) {
  if (!FindValue(L)) lua_pushnil(L);
  return 1;
}

int TabContains(lua_State* L) {
  lua_pushboolean(L, FindValue(L));
  return 1;
}

// ---- sort ----------------------------------------------------------------------------

// Quicksort on [lo, hi], written against a small value stack: Push(i)
// pushes the list's i-th value, Less(n, m) compares the values n-th and
// m-th from the top, SetBoth(i, j) stores the top value at i and the one
// below it at j and pops both. It loops on the larger part and recurses on
// the smaller. Both list accesses below run this one algorithm, so a sort
// makes the same comparisons and moves whichever of them runs it.
template <class List>
void QuickSort(List& a, int lo, int hi) {
  while (lo < hi) {
    // Order the ends.
    a.Push(lo);
    a.Push(hi);
    if (a.Less(1, 2)) a.SetBoth(lo, hi);
    else a.Pop(2);
    if (hi - lo == 1) return;
    // Median of three into the middle.
    int mid = static_cast<int>((static_cast<int64_t>(lo) + hi) / 2);
    a.Push(mid);
    a.Push(lo);
    if (a.Less(2, 1)) {
      a.SetBoth(mid, lo);
    } else {
      a.Pop(1);
      a.Push(hi);
      if (a.Less(1, 2)) a.SetBoth(mid, hi);
      else a.Pop(2);
    }
    if (hi - lo == 2) return;
    // The pivot goes to hi - 1 and stays on the stack while partitioning.
    a.Push(mid);
    a.Push(mid);
    a.Push(hi - 1);
    a.SetBoth(mid, hi - 1);
    int i = lo, j = hi - 1;
    for (;;) {
      // a[i] < P
      while (a.Push(++i), a.Less(1, 2)) {
        if (i > hi) a.InvalidOrder();
        a.Pop(1);
      }
      // P < a[j]
      while (a.Push(--j), a.Less(3, 1)) {
        if (j < lo) a.InvalidOrder();
        a.Pop(1);
      }
      if (j < i) {
        a.Pop(3); // a[i], a[j] and the pivot
        break;
      }
      a.SetBoth(i, j);
    }
    a.Push(hi - 1);
    a.Push(i);
    a.SetBoth(hi - 1, i); // the pivot into its place
    if (i - lo < hi - i) {
      QuickSort(a, lo, i - 1);
      lo = i + 1;
    } else {
      QuickSort(a, i + 1, hi);
      hi = i - 1;
    }
  }
}

// The list is argument 1, the comparator (or nil) argument 2. Sorting is
// the library's hot loop, so it reads and writes the list and compares on
// the VM's internals; the values it works on sit on the stack, where a
// comparator or metamethod that moves the stack finds them again by
// position.
class StackList {
public:
  explicit StackList(lua_State* L) : mL(L), mList(svm::TableValue(L->base)), mComparator(!svm::IsNil(L->base + 1)) {}

  // The stack keeps the 40 slots the sort reserved: the partition holds at
  // most three values and a comparison three more.
  void Push(int i) { *mL->top++ = *svm::TableGetInt(mList, i); }
  void Pop(int n) { mL->top -= n; }

  // Stores the top value at i and the one below it at j.
  void SetBoth(int i, int j) {
    Store(i, FromTop(1));
    Store(j, FromTop(2));
    Pop(2);
  }

  // Whether the value n-th from the top is below the one m-th from the top.
  bool Less(int n, int m) {
    const svm::TaggedValue* a = FromTop(n);
    const svm::TaggedValue* b = FromTop(m);
    if (!mComparator) {
      if (svm::IsNumber(a) && svm::IsNumber(b)) return a->v.n < b->v.n;
      return svm::LessThan(mL, a, b);
    }
    svm::TaggedValue* call = mL->top;
    call[0] = mL->base[1];
    call[1] = *a;
    call[2] = *b;
    mL->top += 3;
    svm::Call(mL, call, 1);
    bool less = !svm::IsFalse(mL->top - 1);
    Pop(1);
    return less;
  }

  void InvalidOrder() { luaL_error(mL, "invalid order function for sorting"); }

private:
  svm::TaggedValue* FromTop(int n) { return mL->top - n; }

  void Store(int i, const svm::TaggedValue* v) {
    *svm::TableSetInt(mL, mList, i) = *v;
    svm::BarrierBack(mL, mList, v);
  }

  lua_State* mL;
  svm::TableObject* mList;
  bool mComparator;
};

// A list of numbers only, all in the table's array part, sorted without a
// comparator: '<' on numbers calls nothing, allocates nothing and cannot
// fail, so the sort works on the array in place with its values in locals.
// The pivot keeps each index inside [lo, hi], so InvalidOrder is never
// reached.
class NumberList {
public:
  explicit NumberList(svm::TaggedValue* array) : mArray(array) {}

  void Push(int i) { mStack[mTop++] = mArray[i - 1].v.n; }
  void Pop(int n) { mTop -= n; }
  void SetBoth(int i, int j) {
    mArray[i - 1].v.n = mStack[mTop - 1];
    mArray[j - 1].v.n = mStack[mTop - 2];
    mTop -= 2;
  }
  bool Less(int n, int m) const { return mStack[mTop - n] < mStack[mTop - m]; }
  void InvalidOrder() {}

private:
  svm::TaggedValue* mArray;
  lua_Number mStack[4];
  int mTop = 0;
};

bool AllNumbersInArray(const svm::TableObject* t, int n) {
  if (n > t->arraySize) return false;
  for (int i = 0; i < n; ++i)
    if (!svm::IsNumber(&t->array[i])) return false;
  return true;
}

int TabSort(lua_State* L) {
  int n = CheckedLength(L, 1);
  luaL_checkstack(L, 40, ""); // the partition's values and the comparator's calls
  if (!lua_isnoneornil(L, 2)) luaL_checktype(L, 2, LUA_TFUNCTION);
  lua_settop(L, 2);
  svm::TableObject* t = svm::TableValue(L->base);
  if (svm::IsNil(L->base + 1) && AllNumbersInArray(t, n)) {
    NumberList list(t->array);
    QuickSort(list, 1, n);
  } else {
    StackList list(L);
    QuickSort(list, 1, n);
  }
  return 0;
}

const luaL_Reg kTableFunctions[] = {
    {"concat", TabConcat}, {"foreach", TabForeach}, {"foreachi", TabForeachi}, {"getn", TabGetn},
    {"maxn", TabMaxn},     {"insert", TabInsert},   {"remove", TabRemove},     {"setn", TabSetn},
    {"sort", TabSort},     {"find", TabFind},       {"contains", TabContains}, {nullptr, nullptr},
};

} // namespace

int luaopen_table(lua_State* L) {
  luaL_register(L, LUA_TABLIBNAME, kTableFunctions);
  return 1;
}
