// Prototypes, closures, upvalues and metamethod lookup.

#include "scriptvm/vm_function.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"

#include <new>

namespace svm {

// Allocates the header and nUpvalues inline values as one block and links it into the collector's
// list. The upvalues start nil and f starts null, so the caller must set f before the closure is
// called.
NativeClosure* NewNativeClosure(lua_State* L, int nUpvalues, TableObject* env) {
  void* memory = Reallocate(L, nullptr, 0, NativeClosureSize(nUpvalues));
  NativeClosure* c = new (memory) NativeClosure();
  Link(L, c, TFunction);
  c->isNative = 1;
  c->env = env;
  c->nupvalues = static_cast<uint8_t>(nUpvalues);
  c->f = nullptr;
  for (int i = 0; i < nUpvalues; ++i) SetNil(&c->upvalue()[i]);
  return c;
}

// Upvalue pointers start null. This is harmless if the collector traverses the closure early,
// because MarkObject skips null, but the caller must fill p and every upvalue before the closure
// runs.
ScriptClosure* NewScriptClosure(lua_State* L, int nUpvalues, TableObject* env) {
  void* memory = Reallocate(L, nullptr, 0, ScriptClosureSize(nUpvalues));
  ScriptClosure* c = new (memory) ScriptClosure();
  Link(L, c, TFunction);
  c->isNative = 0;
  c->env = env;
  c->nupvalues = static_cast<uint8_t>(nUpvalues);
  c->p = nullptr;
  for (int i = 0; i < nUpvalues; ++i) c->upvals()[i] = nullptr;
  return c;
}

FunctionPrototype* NewPrototype(lua_State* L) {
  void* memory = Reallocate(L, nullptr, 0, sizeof(FunctionPrototype));
  FunctionPrototype* f = new (memory) FunctionPrototype(); // every array empty, every count 0
  Link(L, f, TProto);
  return f;
}

// Creates a closed upvalue whose v points at its own storage.
UpvalueObject* NewUpvalue(lua_State* L) {
  void* memory = Reallocate(L, nullptr, 0, sizeof(UpvalueObject));
  UpvalueObject* uv = new (memory) UpvalueObject();
  Link(L, uv, TUpvalue);
  uv->v = &uv->u.value;
  SetNil(uv->v);
  return uv;
}

void PushMainClosure(lua_State* L, FunctionPrototype* p) {
  ScriptClosure* cl = NewScriptClosure(L, p->nups, TableValue(&L->globals));
  cl->p = p;
  // Each upvalue is closed and nil, so nothing here refers to a stack slot.
  for (int i = 0; i < p->nups; ++i) cl->upvals()[i] = NewUpvalue(L);
  CheckStack(L, 1);
  SetFunction(L->top, cl);
  ++L->top;
}

// The thread's open list is sorted by slot, highest first, so the walk stops at the first upvalue
// below level. For slots 9,5,2: level 5 reuses the existing upvalue, so closures share the
// variable; level 7 is inserted between 9 and 5. A dead upvalue not yet swept is revived by
// whitening it. A new upvalue is not put on rootGC but on the global ring, where the atomic step
// finds it.
UpvalueObject* FindUpvalue(lua_State* L, TaggedValue* level) {
  GlobalState* g = G(L);
  GCObject** pp = &L->openUpval;
  UpvalueObject* p;
  while (*pp != nullptr && (p = static_cast<UpvalueObject*>(*pp))->v >= level) {
    if (p->v == level) {
      if (IsDead(g, p)) MakeCurrentWhite(g, p);
      return p;
    }
    pp = &p->next;
  }
  void* memory = Reallocate(L, nullptr, 0, sizeof(UpvalueObject));
  UpvalueObject* uv = new (memory) UpvalueObject();
  uv->tt = TUpvalue;
  uv->marked = CurrentWhite(g);
  uv->v = level;
  uv->next = *pp; // keeps the thread's list sorted, highest slot first
  *pp = uv;
  uv->u.ring.prev = &g->uvhead;
  uv->u.ring.next = g->uvhead.u.ring.next;
  uv->u.ring.next->u.ring.prev = uv;
  g->uvhead.u.ring.next = uv;
  return uv;
}

void UnlinkUpvalue(UpvalueObject* uv) {
  uv->u.ring.next->u.ring.prev = uv->u.ring.prev;
  uv->u.ring.prev->u.ring.next = uv->u.ring.next;
}

void FreeUpvalue(lua_State* L, UpvalueObject* uv) {
  // Only open upvalues, whose v points outside the object, sit on the ring.
  if (uv->v != &uv->u.value) UnlinkUpvalue(uv);
  Reallocate(L, uv, sizeof(UpvalueObject), 0);
}

// Each open upvalue at or above level copies its stack value into its own storage and moves from
// the ring to rootGC. Dead ones are freed instead.
void CloseUpvalues(lua_State* L, TaggedValue* level) {
  GlobalState* g = G(L);
  UpvalueObject* uv;
  while (L->openUpval != nullptr && (uv = static_cast<UpvalueObject*>(L->openUpval))->v >= level) {
    L->openUpval = uv->next;
    if (IsDead(g, uv)) {
      FreeUpvalue(L, uv);
    } else {
      UnlinkUpvalue(uv);
      uv->u.value = *uv->v;
      uv->v = &uv->u.value;
      LinkUpvalue(L, uv);
    }
  }
}

// Returns the n-th local (counting from 1) that is live at pc. Records are ordered by startPc, so
// the scan stops at the first one that starts after pc. With a[0,10), b[2,8), n=2 and pc=5, the
// result is b.
const char* LocalName(const FunctionPrototype* f, int n, int pc) {
  for (int i = 0; i < f->sizeLocVars && f->locVars[i].startPc <= pc; ++i) {
    if (pc < f->locVars[i].endPc && --n == 0) return f->locVars[i].name->data();
  }
  return nullptr;
}

void FreePrototype(lua_State* L, FunctionPrototype* f) {
  FreeVector(L, f->code, static_cast<size_t>(f->sizeCode));
  FreeVector(L, f->p, static_cast<size_t>(f->sizeP));
  FreeVector(L, f->k, static_cast<size_t>(f->sizeK));
  FreeVector(L, f->lineInfo, static_cast<size_t>(f->sizeLineInfo));
  FreeVector(L, f->locVars, static_cast<size_t>(f->sizeLocVars));
  FreeVector(L, f->upvalueNames, static_cast<size_t>(f->sizeUpvalueNames));
  Reallocate(L, f, sizeof(FunctionPrototype), 0);
}

void FreeClosure(lua_State* L, ClosureBase* c) {
  // The size passed must equal the one allocated, since Reallocate is given the old size.
  size_t size = c->isNative ? NativeClosureSize(c->nupvalues) : ScriptClosureSize(c->nupvalues);
  Reallocate(L, c, size, 0);
}

TableObject* MetatableOf(lua_State* L, const TaggedValue* o) {
  switch (o->tt) {
    case TTable: return TableValue(o)->metatable;
    case TUserdata: return UdataValue(o)->metatable;
    // Other types share one metatable per tag.
    default: return G(L)->mt[o->tt];
  }
}

const TaggedValue* GetTMByObject(lua_State* L, const TaggedValue* o, Event e) {
  TableObject* mt = MetatableOf(L, o);
  // Returns the nil object, not null, so callers test with IsNil.
  return mt ? TableGetStr(mt, G(L)->tmname[e]) : &kNilObject;
}

} // namespace svm
