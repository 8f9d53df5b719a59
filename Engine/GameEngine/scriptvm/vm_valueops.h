#pragma once
// Value operations shared by the execution loop and the native interface:
// arithmetic, order, equality, indexing through metamethod chains, length and
// concatenation.

#include "scriptvm/vm_object.h"

namespace svm {

// The number a value converts to, in *scratch for strings; null if none.
const TaggedValue* ToNumber(const TaggedValue* o, TaggedValue* scratch);
// Replaces a number in its slot by its interned text; false for non-numbers
// that are not strings.
bool ToStringInPlace(lua_State* L, TaggedValue* o);

bool LessThan(lua_State* L, const TaggedValue* l, const TaggedValue* r);
bool LessEqual(lua_State* L, const TaggedValue* l, const TaggedValue* r);
bool EqualValues(lua_State* L, const TaggedValue* l, const TaggedValue* r);
inline bool Equal(lua_State* L, const TaggedValue* l, const TaggedValue* r) {
  if (l->tt == r->tt) {
    if (l->tt != TTable && l->tt != TUserdata) return RawEqual(l, r);
  } else if (l->tt != TTable) {
    return false; // only a table's "__eq" may decide against another type
  }
  return EqualValues(L, l, r);
}
int StringCompare(const StringObject* l, const StringObject* r);

void GetTable(lua_State* L, const TaggedValue* t, const TaggedValue* key, TaggedValue* val);
void SetTable(lua_State* L, const TaggedValue* t, const TaggedValue* key, const TaggedValue* val);

// ra := rb op rc for the arithmetic events (TMAdd .. TMUnm).
void Arith(lua_State* L, TaggedValue* ra, const TaggedValue* rb, const TaggedValue* rc, int event);
lua_Number ArithNumbers(int event, lua_Number a, lua_Number b);
// a % b: a - floor(a / b) * b in double precision from the float operands,
// then rounded. The floor is on the critical path of every modulo loop: on
// processors with SSE4.1 it is one rounding instruction (chosen at run time).
// With FMA, a whole divisor and a dividend below 2^24 take a shorter path
// in single precision that gives the same float (see ModNumbersFma).
lua_Number ModNumbersPlain(lua_Number a, lua_Number b);
#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("sse4.1"))) lua_Number ModNumbersSse41(lua_Number a, lua_Number b);
__attribute__((target("fma,sse4.1"))) lua_Number ModNumbersFma(lua_Number a, lua_Number b);
extern const bool kHasSse41;
extern const bool kHasFma;
inline lua_Number ModNumbers(lua_Number a, lua_Number b) {
  return kHasFma ? ModNumbersFma(a, b) : kHasSse41 ? ModNumbersSse41(a, b) : ModNumbersPlain(a, b);
}
#else
inline lua_Number ModNumbers(lua_Number a, lua_Number b) { return ModNumbersPlain(a, b); }
#endif
void ObjectLength(lua_State* L, TaggedValue* ra, const TaggedValue* rb);
// Concatenates total values ending at base + last into the first of them.
void Concat(lua_State* L, int total, int last);

void CallTMResult(lua_State* L, TaggedValue* res, const TaggedValue* f, const TaggedValue* p1, const TaggedValue* p2);
void CallTM(lua_State* L, const TaggedValue* f, const TaggedValue* p1, const TaggedValue* p2, const TaggedValue* p3);

} // namespace svm
