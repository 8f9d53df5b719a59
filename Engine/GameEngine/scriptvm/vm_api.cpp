// The native interface: the published lua_* functions over the interpreter's
// internals. Index rules: positive from the frame's base, negative from the
// top, then the pseudo-indices; a position above the top reads as nil.

#include "scriptvm/vm_api.h"

#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_protected_load.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

namespace svm {

namespace {

// Hands out the shared nil object under the non-const pointer type the index lookups return. A
// result equal to it marks an absent slot, which IsValidSlot tests for.
TaggedValue* NilSlot() { return const_cast<TaggedValue*>(&kNilObject); }

// Copies *v into the slot at top and advances top, with no room check, so the stack must already
// have a free slot above top.
void Push(lua_State* L, const TaggedValue* v) {
  *L->top = *v;
  ++L->top;
}

// Results of a call made through the interface may run past the frame's
// limit; the frame then grows to hold them.
void AdjustResults(lua_State* L, int nresults) {
  // A fixed result count leaves the frame limit alone. With LUA_MULTRET, results that end at or
  // past ci->top raise the limit to the new top; for example, a limit at base+20 and results
  // ending at base+23 make the limit base+23.
  if (nresults == LUA_MULTRET && L->top >= L->ci->top) L->ci->top = L->top;
}

// Reads the value at idx as a table without testing its tag, so the raw table calls that use it
// need a table at idx.
TableObject* TableAt(lua_State* L, int idx) { return TableValue(IndexToAddress(L, idx)); }

// Packs the function slot and the wanted result count into one object, because ProtectedCall hands
// its body a single void*.
struct CallArgs {
  TaggedValue* func;
  int nresults;
};

// The body that ProtectedCall runs for lua_pcall: it calls the function at c->func with the
// arguments above it.
void RunCall(lua_State* L, void* ud) {
  auto* c = static_cast<CallArgs*>(ud);
  Call(L, c->func, c->nresults);
}

// The C function and its light userdata for lua_cpcall, packed the same way as CallArgs.
struct NativeCallArgs {
  lua_CFunction func;
  void* ud;
};

void RunNativeCall(lua_State* L, void* ud) {
  auto* c = static_cast<NativeCallArgs*>(ud);
  // Wraps func in a fresh closure with no upvalues, so that it runs in a frame of its own; its
  // environment is the running function's, or the globals table.
  NativeClosure* cl = NewNativeClosure(L, 0, CurrentEnvironment(L));
  cl->f = c->func;
  SetFunction(L->top, cl);
  ++L->top;
  // The ud pointer becomes the single argument.
  SetLightUserdata(L->top, c->ud);
  ++L->top;
  // L->top - 2 is the closure just pushed. A result count of 0 drops whatever it returns.
  Call(L, L->top - 2, 0);
}

// The value slot of upvalue n of the function at idx and its name, or null.
const char* UpvalueSlot(TaggedValue* fi, int n, TaggedValue** val, GCObject** owner) {
  // Returns null for a non-function, or when n is outside 1..nupvalues; a closure with 2 upvalues
  // asked for n = 3 gives null.
  if (!IsFunction(fi)) return nullptr;
  ClosureBase* f = ClosureValue(fi);
  if (n < 1 || n > f->nupvalues) return nullptr;
  // The upvalues of a native closure sit inline in the closure, so the closure owns the slot for
  // the write barrier. They carry no names, hence the empty string.
  if (f->isNative) {
    *val = &static_cast<NativeClosure*>(f)->upvalue()[n - 1];
    *owner = f;
    return "";
  }
  ScriptClosure* sc = static_cast<ScriptClosure*>(f);
  // The upvalues of a script closure are separate objects. val points wherever uv->v points, and
  // the upvalue object is the owner the barrier needs.
  UpvalueObject* uv = sc->upvals()[n - 1];
  *val = uv->v;
  *owner = uv;
  const FunctionPrototype* p = sc->p;
  // Gives "?" when the prototype stores fewer names than n, or a null name at n - 1.
  return n <= p->sizeUpvalueNames && p->upvalueNames[n - 1] ? p->upvalueNames[n - 1]->data() : "?";
}

} // namespace

// IndexToAddress sends here every idx at or below LUA_REGISTRYINDEX.
TaggedValue* PseudoIndexToAddress(lua_State* L, int idx) {
  switch (idx) {
    case LUA_REGISTRYINDEX: return &G(L)->registry;
    case LUA_GLOBALSINDEX: return &L->globals;
    case LUA_ENVIRONINDEX:
      // The base frame runs no function, so there is no environment to read.
      if (L->ci == L->ciBase) return NilSlot();
      // env is a TableObject* rather than a TaggedValue, so it is wrapped in the thread's scratch
      // slot to be returned by address. The next environment lookup overwrites that slot, and a
      // write to it does not change the environment; lua_replace handles this index separately.
      SetTable(&L->envScratch, ClosureValue(L->ci->func)->env);
      return &L->envScratch;
    default: {
      // Upvalues of the running native closure; nothing for a script
      // function (a hook runs in its frame) or with no function running.
      if (L->ci == L->ciBase) return NilSlot();
      ClosureBase* f = ClosureValue(L->ci->func);
      // Upvalue pseudo-indices count down from LUA_GLOBALSINDEX: LUA_GLOBALSINDEX - 1 gives n = 1,
      // which is upvalue()[0].
      int n = LUA_GLOBALSINDEX - idx;
      // An n past the upvalue count reads as nil; a closure with 2 upvalues asked for n = 3 gives
      // the nil slot.
      if (!f->isNative || n > f->nupvalues) return NilSlot();
      return &static_cast<NativeClosure*>(f)->upvalue()[n - 1];
    }
  }
}

TableObject* CurrentEnvironment(lua_State* L) {
  // With only the base frame running, new objects take the thread's globals table.
  if (L->ci == L->ciBase) return TableValue(&L->globals);
  return ClosureValue(L->ci->func)->env;
}

} // namespace svm

using namespace svm;

// ---- state -------------------------------------------------------------------

int lua_status(lua_State* L) { return L->status; }

lua_Alloc lua_getallocf(lua_State* L, void** ud) {
  // ud may be null when the caller wants only the function.
  if (ud) *ud = G(L)->ud;
  return G(L)->frealloc;
}

void lua_setallocf(lua_State* L, lua_Alloc f, void* ud) {
  // Replaces the allocator in the global state, so every later allocation through G(L) uses f and
  // ud.
  G(L)->ud = ud;
  G(L)->frealloc = f;
}

// ---- stack -------------------------------------------------------------------

int lua_gettop(lua_State* L) { return static_cast<int>(L->top - L->base); }

void lua_settop(lua_State* L, int idx) {
  if (idx >= 0) {
    // A positive idx counts from base. Slots between the old top and the new one are set to nil so
    // they read as nil rather than as old values; with top at base+2, settop(5) nils slots 3 to 5.
    TaggedValue* newTop = L->base + idx;
    while (L->top < newTop) SetNil(L->top++);
    L->top = newTop;
  } else {
    // A negative idx counts from the top: -1 leaves the stack as it is, and -3 drops two values.
    L->top += idx + 1;
  }
}

void lua_pushvalue(lua_State* L, int idx) { Push(L, IndexToAddress(L, idx)); }

void lua_remove(lua_State* L, int idx) {
  TaggedValue* p = IndexToAddress(L, idx);
  // An absent position does nothing. Otherwise each value above p moves down one, covering p, and
  // the stack shrinks by one.
  if (!IsValidSlot(p)) return;
  for (; p + 1 < L->top; ++p) p[0] = p[1];
  --L->top;
}

void lua_insert(lua_State* L, int idx) {
  TaggedValue* p = IndexToAddress(L, idx);
  if (!IsValidSlot(p)) return;
  // The top value is saved first, because the shift overwrites top - 1. The slots from p upward
  // move up one and the value lands at p, so the count stays the same: with a b c, insert(1) gives
  // c a b.
  TaggedValue moved = L->top[-1];
  for (TaggedValue* q = L->top - 1; q > p; --q) q[0] = q[-1];
  *p = moved;
}

void lua_replace(lua_State* L, int idx) {
  Guarded(L, [&] {
    const TaggedValue* v = L->top - 1;
    // The environment index stores into the running closure's env field rather than into the
    // scratch slot. A value that is not a table is popped with no effect.
    if (idx == LUA_ENVIRONINDEX) {
      if (L->ci == L->ciBase) RunError(L, "no calling environment");
      if (IsTable(v)) {
        ClosureBase* f = ClosureValue(L->ci->func);
        f->env = TableValue(v);
        // The closure, possibly already marked by the collector, now refers to the table, so a
        // forward barrier follows the store.
        BarrierForward(L, f, v);
      }
    } else {
      TaggedValue* o = IndexToAddress(L, idx);
      if (IsValidSlot(o)) {
        *o = *v;
        // Indices below LUA_GLOBALSINDEX are upvalues of the running native closure. The closure
        // now holds a new reference, so the barrier is taken against it; registry and globals
        // writes get no barrier here.
        if (idx < LUA_GLOBALSINDEX) BarrierForward(L, ClosureValue(L->ci->func), v);
      }
    }
    // The pop comes last, so the value stays on the stack, and so reachable, while it is stored
    // and while the barrier runs.
    --L->top;
  });
}

namespace {

// Only growing the stack can raise; kept out of line so the usual case, with
// the room at hand, needs no guard.
[[gnu::noinline]] int GrowForCheck(lua_State* L, int extra) {
  // Returns 1 on success. If the growth fails without protection, the outermost Guarded returns
  // int{}, which is 0.
  return Guarded(L, [&] {
    CheckStack(L, extra);
    return 1;
  });
}

} // namespace

int lua_checkstack(lua_State* L, int extra) {
  if (extra <= 0) return 1;
  // Requests are measured from the frame base: with 10 slots in use, asking for kMaxCheckStack - 5
  // returns 0.
  if (extra > kMaxCheckStack || (L->top - L->base) + extra > kMaxCheckStack) return 0;
  if (L->stackLast - L->top <= extra && !GrowForCheck(L, extra)) return 0; // a memory error reset the thread
  // Raises the frame limit so that the slots now reserved count as part of the frame.
  if (L->ci->top < L->top + extra) L->ci->top = L->top + extra;
  return 1;
}

void lua_xmove(lua_State* from, lua_State* to, int n) {
  // Moving a stack onto itself does nothing, so no values are popped.
  if (from == to) return;
  // Pops n values from one thread and pushes them onto the other in the same order. They are read
  // from the slots just freed above from->top, which still hold them. There is no room check on
  // to.
  from->top -= n;
  for (int i = 0; i < n; ++i) Push(to, from->top + i);
}

// ---- access ------------------------------------------------------------------

int lua_type(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  // An absent index gives LUA_TNONE instead of nil's tag.
  return IsValidSlot(o) ? o->tt : LUA_TNONE;
}

int lua_isnumber(lua_State* L, int idx) {
  TaggedValue scratch;
  // The conversion goes into scratch and is thrown away, so a numeric string counts as a number
  // and the stack is left unchanged.
  return ToNumber(IndexToAddress(L, idx), &scratch) != nullptr;
}

int lua_isstring(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  // Numbers count as strings because they convert to one.
  return t == LUA_TSTRING || t == LUA_TNUMBER;
}

int lua_iscfunction(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  return IsFunction(o) && ClosureValue(o)->isNative;
}

int lua_isuserdata(lua_State* L, int idx) {
  int t = lua_type(L, idx);
  return t == LUA_TUSERDATA || t == LUA_TLIGHTUSERDATA;
}

int lua_rawequal(lua_State* L, int idx1, int idx2) {
  const TaggedValue* a = IndexToAddress(L, idx1);
  const TaggedValue* b = IndexToAddress(L, idx2);
  // An absent index on either side gives 0, even when the other value is nil.
  return IsValidSlot(a) && IsValidSlot(b) && RawEqual(a, b);
}

int lua_equal(lua_State* L, int idx1, int idx2) {
  // Guarded because Equal may run metamethods, and those can raise.
  return Guarded(L, [&] {
    const TaggedValue* a = IndexToAddress(L, idx1);
    const TaggedValue* b = IndexToAddress(L, idx2);
    return IsValidSlot(a) && IsValidSlot(b) && Equal(L, a, b) ? 1 : 0;
  });
}

int lua_lessthan(lua_State* L, int idx1, int idx2) {
  return Guarded(L, [&] {
    const TaggedValue* a = IndexToAddress(L, idx1);
    const TaggedValue* b = IndexToAddress(L, idx2);
    return IsValidSlot(a) && IsValidSlot(b) && LessThan(L, a, b) ? 1 : 0;
  });
}

lua_Number lua_tonumber(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  if (o->tt == TNumber) return o->v.n; // most arguments are numbers already
  TaggedValue scratch;
  const TaggedValue* n = ToNumber(o, &scratch);
  // A value that does not convert gives 0, which cannot be told from a real 0; luaL_checknumber
  // calls lua_isnumber to tell them apart.
  return n ? n->v.n : 0;
}

lua_Integer lua_tointeger(lua_State* L, int idx) {
  TaggedValue scratch;
  const TaggedValue* n = ToNumber(IndexToAddress(L, idx), &scratch);
  return n ? NumberToInteger(n->v.n) : 0;
}

// An absent index reads as nil, so it gives 0.
int lua_toboolean(lua_State* L, int idx) { return !IsFalse(IndexToAddress(L, idx)); }

const char* lua_tolstring(lua_State* L, int idx, size_t* len) {
  if (const TaggedValue* s = IndexToAddress(L, idx); IsString(s)) { // nothing to convert, nothing can raise
    if (len) *len = StrValue(s)->len;
    return StrValue(s)->data();
  }
  // Guarded because converting a number allocates a string.
  return Guarded(L, [&]() -> const char* {
    TaggedValue* o = IndexToAddress(L, idx);
    if (!IsString(o)) {
      // Only numbers convert. Any other value, and an absent index, gives null with a length of 0.
      if (!IsNumber(o) || !IsValidSlot(o)) {
        if (len) *len = 0;
        return nullptr;
      }
      // Converts the stack slot itself: after this, the value at idx is a string, not a number.
      ToStringInPlace(L, o);
      CheckGC(L);
      o = IndexToAddress(L, idx); // the collector may have moved the stack
    }
    if (len) *len = StrValue(o)->len;
    return StrValue(o)->data();
  });
}

const char* lua_rawtolstring(lua_State* L, int idx, size_t* len) {
  const TaggedValue* o = IndexToAddress(L, idx);
  // No conversion takes place, and *len is written without a null check, so len must point at
  // storage.
  if (!IsString(o)) return nullptr;
  *len = StrValue(o)->len;
  return StrValue(o)->data();
}

// Strings give their byte count, tables give TableLength, and userdata give their block size.
// Numbers are converted in place and give the length of their text, so 10 becomes "10" and gives
// 2. Any other value gives 0.
size_t lua_objlen(lua_State* L, int idx) {
  TaggedValue* o = IndexToAddress(L, idx);
  switch (o->tt) {
    case TString: return StrValue(o)->len;
    case TTable: return static_cast<size_t>(TableLength(TableValue(o)));
    case TUserdata: return UdataValue(o)->len;
    case TNumber: {
      size_t len = 0;
      return lua_tolstring(L, idx, &len) ? len : 0;
    }
    default: return 0;
  }
}

lua_CFunction lua_tocfunction(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  // Gives null for script functions and for anything that is not a function.
  return IsFunction(o) && ClosureValue(o)->isNative ? static_cast<NativeClosure*>(ClosureValue(o))->f : nullptr;
}

void* lua_touserdata(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  switch (o->tt) {
    // A full userdata gives the address of its block, and a light userdata gives its stored
    // pointer.
    case TUserdata: return UdataValue(o)->block();
    case TLightUserdata: return o->v.p;
    default: return nullptr;
  }
}

lua_State* lua_tothread(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  return o->tt == TThread ? ThreadValue(o) : nullptr;
}

const void* lua_topointer(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  // Collectable objects give their own address, which identifies them. Both kinds of userdata give
  // the same answer as lua_touserdata, and everything else, strings included, gives null.
  switch (o->tt) {
    case TTable:
    case TFunction:
    case TThread: return o->v.gc;
    case TUserdata:
    case TLightUserdata: return lua_touserdata(L, idx);
    default: return nullptr;
  }
}

// ---- push --------------------------------------------------------------------

void lua_pushnil(lua_State* L) { SetNil(L->top++); }

void lua_pushnumber(lua_State* L, lua_Number n) { SetNumber(L->top++, n); }

void lua_pushinteger(lua_State* L, lua_Integer n) { SetNumber(L->top++, IntegerToNumber(n)); }

void lua_pushlstring(lua_State* L, const char* s, size_t len) {
  Guarded(L, [&] {
    // The collector may run first, before the new string exists and before top moves.
    CheckGC(L);
    SetString(L->top, NewString(L, s, len));
    ++L->top;
  });
}

void lua_pushstring(lua_State* L, const char* s) {
  // A null pointer pushes nil rather than an empty string.
  if (s == nullptr) lua_pushnil(L);
  else lua_pushlstring(L, s, std::strlen(s));
}

const char* lua_pushvfstring(lua_State* L, const char* fmt, va_list argp) {
  return Guarded(L, [&] {
    CheckGC(L);
    // PushVFString leaves the formatted string on the stack and returns its text.
    return PushVFString(L, fmt, argp);
  });
}

const char* lua_pushfstring(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* s = lua_pushvfstring(L, fmt, args);
  va_end(args);
  return s;
}

void lua_pushcclosure(lua_State* L, lua_CFunction fn, int n) {
  Guarded(L, [&] {
    // The collector check and the allocation run before top drops, so the upvalue values are still
    // on the stack and reachable meanwhile.
    CheckGC(L);
    NativeClosure* cl = NewNativeClosure(L, n, CurrentEnvironment(L));
    cl->f = fn;
    L->top -= n;
    // The lowest of the n values becomes upvalue 1: with a and b on top and n = 2, upvalue 1 is a
    // and upvalue 2 is b. The closure takes their place.
    for (int i = 0; i < n; ++i) cl->upvalue()[i] = L->top[i];
    SetFunction(L->top, cl);
    ++L->top;
  });
}

void lua_pushboolean(lua_State* L, int b) { SetBoolean(L->top++, b != 0); }

void lua_pushlightuserdata(lua_State* L, void* p) { SetLightUserdata(L->top++, p); }

int lua_pushthread(lua_State* L) {
  SetThread(L->top++, L);
  // Returns 1 only when L is the state's main thread.
  return G(L)->mainThread == L;
}

// ---- get ---------------------------------------------------------------------

void lua_gettable(lua_State* L, int idx) {
  // The key at the top is replaced by the result. Guarded because __index metamethods may run.
  Guarded(L, [&] { GetTable(L, IndexToAddress(L, idx), L->top - 1, L->top - 1); });
}

void lua_getfield(lua_State* L, int idx, const char* k) {
  Guarded(L, [&] {
    TaggedValue* t = IndexToAddress(L, idx);
    TaggedValue key;
    SetString(&key, NewString(L, k));
    // GetTable writes the result into the free slot at top before that slot is counted.
    GetTable(L, t, &key, L->top);
    ++L->top;
  });
}

// No metamethods run. The key at the top is overwritten by the value found.
void lua_rawget(lua_State* L, int idx) { L->top[-1] = *TableGet(TableAt(L, idx), L->top - 1); }

void lua_rawgeti(lua_State* L, int idx, int n) { Push(L, TableGetInt(TableAt(L, idx), n)); }

// Looks up, in the table at idx, the key stored at integer keyRef in keyOwner's globals table. It
// returns the field's type tag, plus the block and length when the field is a userdata; otherwise
// block is null and size is 0. It gives LUA_TNONE when idx holds no table.
int lua_rawgetuserdataref(lua_State* L, int idx, lua_State* keyOwner, int keyRef, void** block, size_t* size) {
  const TaggedValue* t = IndexToAddress(L, idx);
  if (!IsValidSlot(t) || t->tt != TTable) {
    *block = nullptr;
    *size = 0;
    return LUA_TNONE;
  }
  const TaggedValue* key = TableGetInt(TableValue(&keyOwner->globals), keyRef);
  // The key is a reference the host made to a string: looked up inline.
  const TaggedValue* field =
      key->tt == TString ? TableGetStr(TableValue(t), StrValue(key)) : TableGet(TableValue(t), key);
  if (field->tt == TUserdata) {
    *block = UdataValue(field)->block();
    *size = UdataValue(field)->len;
  } else {
    *block = nullptr;
    *size = 0;
  }
  return field->tt;
}

void lua_createtable(lua_State* L, int narr, int nrec) {
  Guarded(L, [&] {
    CheckGC(L);
    // narr and nrec size the array and hash parts ahead of time.
    SetTable(L->top, NewTable(L, narr, nrec));
    ++L->top;
  });
}

void* lua_newuserdata(lua_State* L, size_t size) {
  return Guarded(L, [&]() -> void* {
    CheckGC(L);
    // The block stays reachable through the value left at top; the caller receives the block's
    // address.
    UserdataObject* u = NewUserdata(L, size, CurrentEnvironment(L));
    SetUserdata(L->top, u);
    ++L->top;
    return u->block();
  });
}

int lua_getmetatable(lua_State* L, int idx) {
  // An index above the top reads as nil, and so finds nil's metatable.
  TableObject* mt = MetatableOf(L, IndexToAddress(L, idx));
  // A value without a metatable pushes nothing.
  if (mt == nullptr) return 0;
  SetTable(L->top, mt);
  ++L->top;
  return 1;
}

void lua_getfenv(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  // Always pushes exactly one value: the env table of a function or userdata, a thread's globals
  // value, and nil for any other type.
  switch (o->tt) {
    case TFunction: SetTable(L->top, ClosureValue(o)->env); break;
    case TUserdata: SetTable(L->top, UdataValue(o)->env); break;
    case TThread: *L->top = ThreadValue(o)->globals; break;
    default: SetNil(L->top); break;
  }
  ++L->top;
}

// ---- set ---------------------------------------------------------------------

void lua_settable(lua_State* L, int idx) {
  Guarded(L, [&] {
    // The key is at -2 and the value at -1; both are popped afterwards. Metamethods may run and
    // raise.
    SetTable(L, IndexToAddress(L, idx), L->top - 2, L->top - 1);
    L->top -= 2;
  });
}

void lua_setfield(lua_State* L, int idx, const char* k) {
  Guarded(L, [&] {
    TaggedValue* t = IndexToAddress(L, idx);
    TaggedValue key;
    SetString(&key, NewString(L, k));
    SetTable(L, t, &key, L->top - 1);
    --L->top;
  });
}

void lua_rawset(lua_State* L, int idx) {
  Guarded(L, [&] {
    TableObject* h = TableAt(L, idx);
    *TableSet(L, h, L->top - 2) = L->top[-1];
    // The table now refers to a value the collector may not have seen, so the table gets a
    // backward barrier.
    BarrierBack(L, h, L->top - 1);
    L->top -= 2;
  });
}

void lua_rawseti(lua_State* L, int idx, int n) {
  Guarded(L, [&] {
    TableObject* h = TableAt(L, idx);
    *TableSetInt(L, h, n) = L->top[-1];
    BarrierBack(L, h, L->top - 1);
    --L->top;
  });
}

int lua_setmetatable(lua_State* L, int idx) {
  TaggedValue* o = IndexToAddress(L, idx);
  // The top must hold nil or a table, since any non-nil value is read as a table here.
  TableObject* mt = IsNil(L->top - 1) ? nullptr : TableValue(L->top - 1);
  switch (o->tt) {
    case TTable:
      TableValue(o)->metatable = mt;
      if (mt) BarrierBackObject(L, TableValue(o), mt);
      break;
    case TUserdata:
      UdataValue(o)->metatable = mt;
      if (mt) BarrierForwardObject(L, UdataValue(o), mt);
      break;
    // Any other type sets the metatable shared by every value with that tag in the state, so one
    // call on a number changes it for all numbers.
    default: G(L)->mt[o->tt] = mt; break;
  }
  --L->top;
  return 1;
}

int lua_setfenv(lua_State* L, int idx) {
  TaggedValue* o = IndexToAddress(L, idx);
  const TaggedValue* env = L->top - 1;
  int done = IsTable(env) ? 1 : 0;
  // A non-table environment goes to the default case, so nothing is set and 0 is returned.
  switch (done ? o->tt : TNil) {
    case TFunction: ClosureValue(o)->env = TableValue(env); break;
    case TUserdata: UdataValue(o)->env = TableValue(env); break;
    case TThread: ThreadValue(o)->globals = *env; break;
    default: done = 0; break;
  }
  // One forward barrier covers all three cases, because o->v.gc is the object whatever its type.
  if (done) BarrierForwardObject(L, o->v.gc, env->v.gc);
  --L->top;
  // Whatever the outcome, the environment value is popped.
  return done;
}

// ---- calls and chunks --------------------------------------------------------

void lua_call(lua_State* L, int nargs, int nresults) {
  Guarded(L, [&] {
    // The function sits below its nargs arguments; the results replace them all.
    Call(L, L->top - (nargs + 1), nresults);
    AdjustResults(L, nresults);
  });
}

int lua_pcall(lua_State* L, int nargs, int nresults, int errfunc) {
  return Guarded(L, [&] {
    // An errfunc of 0 means no handler. Otherwise the handler's slot goes through SaveStack, as
    // the function's slot does, in the form ProtectedCall takes.
    ptrdiff_t handler = errfunc == 0 ? 0 : SaveStack(L, IndexToAddress(L, errfunc));
    CallArgs c{L->top - (nargs + 1), nresults};
    int status = ProtectedCall(L, RunCall, &c, SaveStack(L, c.func), handler);
    AdjustResults(L, nresults);
    return status;
  });
}

int lua_cpcall(lua_State* L, lua_CFunction func, void* ud) {
  return Guarded(L, [&] {
    NativeCallArgs c{func, ud};
    // RunNativeCall calls func with ud as its only argument and drops its results.
    return ProtectedCall(L, RunNativeCall, &c, SaveStack(L, L->top), 0);
  });
}

int lua_load(lua_State* L, lua_Reader reader, void* data, const char* chunkname) {
  return Guarded(L, [&] {
    ChunkStream z;
    StreamInit(L, &z, reader, data);
    // A null chunk name becomes "?".
    return ProtectedParse(L, &z, chunkname ? chunkname : "?");
  });
}

// Writes the script function on top as a compiled chunk (ChunkDumper);
// anything else on top (a native function, a non-function, an empty stack)
// answers 1, as a writer error would.
int lua_dump(lua_State* L, lua_Writer writer, void* data) {
  return Guarded(L, [&] {
    TaggedValue* o = L->top - 1;
    if (L->top <= L->base || !IsScriptFunction(o)) return 1;
    return ChunkDumper::Dump(L, static_cast<ScriptClosure*>(ClosureValue(o))->p, writer, data);
  });
}

// Pushes a new main closure over the prototype of the script function at idx. Returns 1 when it
// pushes, and 0 for a native function, a non-function, or a prototype with upvalues.
int lua_pushchunkagain(lua_State* L, int idx) {
  const TaggedValue* o = IndexToAddress(L, idx);
  if (!IsScriptFunction(o)) return 0;
  FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(o))->p;
  if (p->nups != 0) return 0; // a chunk has none
  Guarded(L, [&] {
    CheckGC(L); // the chunk at idx keeps its prototype
    PushMainClosure(L, p);
  });
  return 1;
}

// ---- coroutines --------------------------------------------------------------

int lua_yield(lua_State* L, int nresults) {
  // Guarded because yielding across a boundary may raise.
  return Guarded(L, [&] { return Yield(L, nresults); });
}

int lua_resume(lua_State* L, int narg) {
  return Guarded(L, [&] { return Resume(L, narg); });
}

// ---- collector ---------------------------------------------------------------

int lua_gc(lua_State* L, int what, int data) {
  return Guarded(L, [&] {
    GlobalState* g = G(L);
    switch (what) {
      // A threshold at the maximum is never reached by allocation, so no step is triggered.
      case LUA_GCSTOP: g->GCthreshold = kMaxSizeT; return 0;
      // A threshold at the current total lets the next check start work again.
      case LUA_GCRESTART: g->GCthreshold = g->totalBytes; return 0;
      case LUA_GCCOLLECT: FullGC(L); return 0;
      // The count is in whole kilobytes; LUA_GCCOUNTB gives the bytes left over. 5000 bytes gives
      // 4 and 904.
      case LUA_GCCOUNT: return static_cast<int>(g->totalBytes >> 10);
      case LUA_GCCOUNTB: return static_cast<int>(g->totalBytes & 0x3ff);
      case LUA_GCSTEP: {
        // data kilobytes below the total: a negative data sets the threshold
        // above it, and no step runs.
        int64_t threshold = static_cast<int64_t>(g->totalBytes) - int64_t{data} * 1024;
        // The threshold is clamped at 0 when data kilobytes exceed the total. With a total of
        // 100000 and data 10 the threshold is 89760, and steps run until it passes the total or a
        // cycle ends.
        g->GCthreshold = threshold < 0 ? 0 : static_cast<uint64_t>(threshold);
        while (g->GCthreshold <= g->totalBytes) {
          Step(L);
          if (g->gcState == kGCPause) return 1; // a cycle ended
        }
        return 0;
      }
      case LUA_GCSETPAUSE: {
        // Both setters return the old value so the caller can restore it.
        int old = g->gcPause;
        g->gcPause = data;
        return old;
      }
      case LUA_GCSETSTEPMUL: {
        int old = g->gcStepMul;
        g->gcStepMul = data;
        return old;
      }
      // An unknown option gives -1.
      default: return -1;
    }
  });
}

// ---- miscellaneous -----------------------------------------------------------

int lua_error(lua_State* L) {
  // ErrorMessage raises the value on top as the error.
  return Guarded(L, [&]() -> int { ErrorMessage(L); });
}

int lua_next(lua_State* L, int idx) {
  return Guarded(L, [&] {
    // The key is at the top, and nil starts the walk. On a hit, TableNext writes the next key over
    // it and the value above it, which the ++ counts. At the end the key is popped and 0 is
    // returned.
    if (TableNext(L, TableAt(L, idx), L->top - 1)) {
      ++L->top;
      return 1;
    }
    --L->top;
    return 0;
  });
}

void lua_concat(lua_State* L, int n) {
  Guarded(L, [&] {
    if (n >= 2) {
      CheckGC(L);
      // Concat receives the frame index of the last of the n values. With 5 slots and n = 3 that
      // index is 4; the result goes into the first of the three, and top drops by n - 1.
      Concat(L, n, static_cast<int>(L->top - L->base) - 1);
      L->top -= n - 1;
    } else if (n == 0) {
      SetString(L->top, NewString(L, "", 0));
      ++L->top;
    }
  });
}

// Copies the count of nested native calls from one thread to another.
void lua_setlevel(lua_State* from, lua_State* to) { to->nCcalls = from->nCcalls; }

const char* lua_getupvalue(lua_State* L, int funcindex, int n) {
  TaggedValue* val = nullptr;
  GCObject* owner = nullptr;
  const char* name = UpvalueSlot(IndexToAddress(L, funcindex), n, &val, &owner);
  // A value is pushed only when the upvalue exists, as a non-null name shows.
  if (name) Push(L, val);
  return name;
}

const char* lua_setupvalue(lua_State* L, int funcindex, int n) {
  TaggedValue* val = nullptr;
  GCObject* owner = nullptr;
  const char* name = UpvalueSlot(IndexToAddress(L, funcindex), n, &val, &owner);
  if (name) {
    // Pops the value into the upvalue. The barrier is taken against the owner: the closure for a
    // native function, or the upvalue object for a script one.
    --L->top;
    *val = *L->top;
    BarrierForward(L, owner, L->top);
  }
  return name;
}
