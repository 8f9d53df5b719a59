// Value operations and their metamethods.

#include "scriptvm/vm_valueops.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"

#include <cmath>
#include <cstring>

namespace svm {

const TaggedValue* ToNumber(const TaggedValue* o, TaggedValue* scratch) {
  if (o->tt == TNumber) return o;
  lua_Number n;
  if (o->tt == TString && TextToNumber(StrValue(o)->data(), &n)) {
    SetNumber(scratch, n);
    return scratch;
  }
  return nullptr;
}

bool ToStringInPlace(lua_State* L, TaggedValue* o) {
  if (o->tt == TString) return true;
  if (o->tt != TNumber) return false;
  char text[kNumberBufferSize];
  int len = NumberToText(o->v.n, text);
  SetString(o, NewString(L, text, static_cast<size_t>(len)));
  return true;
}

void CallTMResult(lua_State* L, TaggedValue* res, const TaggedValue* f, const TaggedValue* p1, const TaggedValue* p2) {
  ptrdiff_t result = SaveStack(L, res);
  L->top[0] = *f; // the spare slots above the last usable one take these
  L->top[1] = *p1;
  L->top[2] = *p2;
  CheckStack(L, 3);
  L->top += 3;
  Call(L, L->top - 3, 1);
  res = RestoreStack(L, result);
  --L->top;
  *res = *L->top;
}

void CallTM(lua_State* L, const TaggedValue* f, const TaggedValue* p1, const TaggedValue* p2, const TaggedValue* p3) {
  L->top[0] = *f;
  L->top[1] = *p1;
  L->top[2] = *p2;
  L->top[3] = *p3;
  CheckStack(L, 4);
  L->top += 4;
  Call(L, L->top - 4, 0);
}

namespace {

bool CallBinaryTM(lua_State* L, const TaggedValue* p1, const TaggedValue* p2, TaggedValue* res, int event) {
  const TaggedValue* tm = GetTMByObject(L, p1, static_cast<Event>(event));
  if (IsNil(tm)) tm = GetTMByObject(L, p2, static_cast<Event>(event));
  if (IsNil(tm)) return false;
  CallTMResult(L, res, tm, p1, p2);
  return true;
}

// -1 when no metamethod serves both operands, else the answer.
int CallOrderTM(lua_State* L, const TaggedValue* p1, const TaggedValue* p2, Event event) {
  const TaggedValue* tm1 = GetTMByObject(L, p1, event);
  if (IsNil(tm1)) return -1;
  const TaggedValue* tm2 = GetTMByObject(L, p2, event);
  if (!RawEqual(tm1, tm2)) return -1;
  CallTMResult(L, L->top, tm1, p1, p2);
  return !IsFalse(L->top);
}

const TaggedValue* EqualTM(lua_State* L, TableObject* mt1, TableObject* mt2) {
  const TaggedValue* tm1 = FastTM(L, mt1, TMEq);
  if (tm1 == nullptr) return nullptr;
  if (mt1 == mt2) return tm1;
  const TaggedValue* tm2 = FastTM(L, mt2, TMEq);
  if (tm2 == nullptr || !RawEqual(tm1, tm2)) return nullptr;
  return tm1;
}

} // namespace

int StringCompare(const StringObject* l, const StringObject* r) {
  // Byte order, zero the smallest byte: the same order as comparing the
  // zero-separated chunks one by one.
  size_t n = l->len < r->len ? l->len : r->len;
  int c = std::memcmp(l->data(), r->data(), n);
  if (c != 0) return c;
  return l->len < r->len ? -1 : (l->len > r->len ? 1 : 0);
}

bool LessThan(lua_State* L, const TaggedValue* l, const TaggedValue* r) {
  if (l->tt != r->tt) OrderError(L, l, r);
  if (l->tt == TNumber) return l->v.n < r->v.n;
  if (l->tt == TString) return StringCompare(StrValue(l), StrValue(r)) < 0;
  int res = CallOrderTM(L, l, r, TMLt);
  if (res != -1) return res != 0;
  OrderError(L, l, r);
}

bool LessEqual(lua_State* L, const TaggedValue* l, const TaggedValue* r) {
  if (l->tt != r->tt) OrderError(L, l, r);
  if (l->tt == TNumber) return l->v.n <= r->v.n;
  if (l->tt == TString) return StringCompare(StrValue(l), StrValue(r)) <= 0;
  int res = CallOrderTM(L, l, r, TMLe);
  if (res != -1) return res != 0;
  res = CallOrderTM(L, r, l, TMLt); // a <= b as not (b < a)
  if (res != -1) return res == 0;
  OrderError(L, l, r);
}

bool EqualValues(lua_State* L, const TaggedValue* l, const TaggedValue* r) {
  const TaggedValue* tm = nullptr;
  if (l->tt != r->tt) {
    // A table with "__eq" on the left decides against any other type.
    if (l->tt != TTable) return false;
    tm = FastTM(L, TableValue(l)->metatable, TMEq);
    if (tm == nullptr) return false;
  } else {
    switch (l->tt) {
      case TNil: return true;
      case TNumber: return l->v.n == r->v.n;
      case TBoolean: return l->v.b == r->v.b;
      case TUserdata:
        if (l->v.gc == r->v.gc) return true;
        tm = EqualTM(L, UdataValue(l)->metatable, UdataValue(r)->metatable);
        break;
      case TTable:
        if (l->v.gc == r->v.gc) return true;
        tm = EqualTM(L, TableValue(l)->metatable, TableValue(r)->metatable);
        break;
      default: return l->v.p == r->v.p;
    }
    if (tm == nullptr) return false;
  }
  CallTMResult(L, L->top, tm, l, r);
  return !IsFalse(L->top);
}

void GetTable(lua_State* L, const TaggedValue* t, const TaggedValue* key, TaggedValue* val) {
  for (int loop = 0; loop < kMetaChainLimit; ++loop) {
    const TaggedValue* tm;
    if (IsTable(t)) {
      TableObject* h = TableValue(t);
      const TaggedValue* res = TableGet(h, key);
      if (!IsNil(res) || (tm = FastTM(L, h->metatable, TMIndex)) == nullptr) {
        *val = *res;
        return;
      }
    } else if (IsNil(tm = GetTMByObject(L, t, TMIndex))) {
      TypeError(L, t, "index");
    }
    if (IsFunction(tm)) {
      CallTMResult(L, val, tm, t, key);
      return;
    }
    t = tm;
  }
  RunError(L, "loop in gettable");
}

void SetTable(lua_State* L, const TaggedValue* t, const TaggedValue* key, const TaggedValue* val) {
  for (int loop = 0; loop < kMetaChainLimit; ++loop) {
    const TaggedValue* tm;
    if (IsTable(t)) {
      TableObject* h = TableValue(t);
      TaggedValue* slot = TableSet(L, h, key);
      if (!IsNil(slot) || (tm = FastTM(L, h->metatable, TMNewIndex)) == nullptr) {
        *slot = *val;
        BarrierBack(L, h, val);
        return;
      }
      // The key stays in the table with its nil value: invisible to lookups.
    } else if (IsNil(tm = GetTMByObject(L, t, TMNewIndex))) {
      TypeError(L, t, "index");
    }
    if (IsFunction(tm)) {
      CallTM(L, tm, t, key, val);
      return;
    }
    t = tm;
  }
  RunError(L, "loop in settable");
}

// One body for both forms below; each compiles it for its own processor.
[[gnu::always_inline]] static inline lua_Number ModInDouble(lua_Number a, lua_Number b) {
  double x = a, y = b;
  return static_cast<lua_Number>(x - std::floor(x / y) * y);
}

lua_Number ModNumbersPlain(lua_Number a, lua_Number b) { return ModInDouble(a, b); }

#if defined(__x86_64__) && defined(__GNUC__)
__attribute__((target("sse4.1"))) lua_Number ModNumbersSse41(lua_Number a, lua_Number b) { return ModInDouble(a, b); }

// For a whole divisor 0 < b <= 2^24 and |a| < 2^24 the double form gives
// the true a mod b rounded once to float (its quotient is far enough from
// the next whole number for the double floor to be exact). In single
// precision the quotient's floor q is the true one, Q, or Q + 1 (rounding
// is monotonic and Q is a float); a fused a - q * b rounds the true
// remainder once, and is negative exactly when q was one too many. Zero
// remainders come out +0 in both forms.
__attribute__((target("fma,sse4.1"))) lua_Number ModNumbersFma(lua_Number a, lua_Number b) {
  constexpr lua_Number kWhole = 16777216.0f; // 2^24
  if (b > 0 && b <= kWhole && std::fabs(a) < kWhole && std::floor(b) == b) {
    lua_Number q = std::floor(a / b);
    lua_Number r = std::fma(-q, b, a);
    if (r < 0) r = std::fma(1 - q, b, a);
    return r;
  }
  return ModInDouble(a, b);
}

// A dynamic initializer runs before the constructors that set up the CPU
// model, hence the explicit init.
const bool kHasSse41 = (__builtin_cpu_init(), __builtin_cpu_supports("sse4.1"));
// The model reports FMA only where the system saves the AVX state too.
const bool kHasFma = (__builtin_cpu_init(), __builtin_cpu_supports("fma"));
#endif

lua_Number ArithNumbers(int event, lua_Number a, lua_Number b) {
  switch (event) {
    case TMAdd: return a + b;
    case TMSub: return a - b;
    case TMMul: return a * b;
    case TMDiv: return a / b;
    case TMMod: return ModNumbers(a, b);
    case TMPow: return static_cast<lua_Number>(std::pow(static_cast<double>(a), static_cast<double>(b)));
    case TMUnm: return -a;
    default: return 0;
  }
}

void Arith(lua_State* L, TaggedValue* ra, const TaggedValue* rb, const TaggedValue* rc, int event) {
  TaggedValue sb, sc;
  const TaggedValue* b = ToNumber(rb, &sb);
  const TaggedValue* c = b ? ToNumber(rc, &sc) : nullptr;
  if (b && c) {
    SetNumber(ra, ArithNumbers(event, b->v.n, c->v.n));
  } else if (!CallBinaryTM(L, rb, rc, ra, event)) {
    ArithError(L, rb, rc);
  }
}

void ObjectLength(lua_State* L, TaggedValue* ra, const TaggedValue* rb) {
  switch (rb->tt) {
    case TString: SetNumber(ra, static_cast<lua_Number>(StrValue(rb)->len)); return;
    case TTable: SetNumber(ra, static_cast<lua_Number>(TableLength(TableValue(rb)))); return;
    default: {
      const TaggedValue* tm = GetTMByObject(L, rb, TMLen);
      if (IsNil(tm)) TypeError(L, rb, "get length of");
      CallTMResult(L, ra, tm, rb, &kNilObject);
    }
  }
}

constexpr size_t kConcatInPlaceLength = 256;

void Concat(lua_State* L, int total, int last) {
  do {
    TaggedValue* top = L->base + last + 1;
    int n = 2; // values consumed this round
    if (!(IsString(top - 2) || IsNumber(top - 2)) || !ToStringInPlace(L, top - 1)) {
      if (!CallBinaryTM(L, top - 2, top - 1, top - 2, TMConcat)) ConcatError(L, top - 2, top - 1);
    } else if (StrValue(top - 1)->len == 0) {
      ToStringInPlace(L, top - 2);
    } else {
      size_t totalLen = StrValue(top - 1)->len;
      for (n = 1; n < total && ToStringInPlace(L, top - n - 1); ++n) {
        size_t len = StrValue(top - n - 1)->len;
        if (len >= kMaxSizeT - totalLen) RunError(L, "string length overflow");
        totalLen += len;
      }
      // Long results are written straight into the new string (rarely
      // does one exist already); short ones are put together in the shared
      // buffer first, where finding an existing string costs no allocation.
      bool inPlace = totalLen >= kConcatInPlaceLength;
      StringObject* fresh = inPlace ? NewUninternedString(L, totalLen) : nullptr;
      char* out = inPlace ? fresh->data() : BufferOpenSpace(L, &G(L)->buff, totalLen);
      size_t at = 0;
      for (int i = n; i > 0; --i) {
        const StringObject* s = StrValue(top - i);
        std::memcpy(out + at, s->data(), s->len);
        at += s->len;
      }
      SetString(top - n, inPlace ? InternString(L, fresh) : NewString(L, out, at));
    }
    total -= n - 1;
    last -= n - 1;
  } while (total > 1);
}

} // namespace svm
