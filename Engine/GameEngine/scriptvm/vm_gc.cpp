// The collector's entry points. The incremental collector replaces the empty
// bodies; the object lists, colours and the free-everything path are final.

#include "scriptvm/vm_gc.h"

#include "scriptvm/vm_function.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"

namespace svm {

void Step(lua_State*) {}

void FullGC(lua_State*) {}

void Link(lua_State* L, GCObject* o, uint8_t tag) {
  GlobalState* g = G(L);
  o->next = g->rootGC;
  g->rootGC = o;
  o->marked = CurrentWhite(g);
  o->tt = tag;
}

void LinkUpvalue(lua_State* L, UpvalueObject* uv) {
  GlobalState* g = G(L);
  uv->next = g->rootGC;
  g->rootGC = uv;
  // A gray upvalue (reached while open) is settled when it closes.
  if (IsGray(uv)) MakeCurrentWhite(g, uv);
}

void BarrierForwardSlow(lua_State*, GCObject*, GCObject*) {}

void BarrierBackSlow(lua_State*, TableObject*) {}

size_t SeparateUserdata(lua_State*, bool) { return 0; }

void CallAllFinalizers(lua_State*) {}

void FreeObject(lua_State* L, GCObject* o) {
  switch (o->tt) {
  case TProto: FreePrototype(L, static_cast<FunctionPrototype*>(o)); break;
  case TFunction: FreeClosure(L, static_cast<ClosureBase*>(o)); break;
  case TUpvalue: FreeUpvalue(L, static_cast<UpvalueObject*>(o)); break;
  case TTable: FreeTable(L, static_cast<TableObject*>(o)); break;
  case TThread: FreeThread(L, static_cast<lua_State*>(o)); break;
  case TString: FreeString(L, static_cast<StringObject*>(o)); break;
  case TUserdata: FreeUserdata(L, static_cast<UserdataObject*>(o)); break;
  default: break;
  }
}

void FreeAll(lua_State* L) {
  GlobalState* g = G(L);
  // Open upvalues of other threads are freed with them, not closed into the
  // list being freed.
  for (GCObject* o = g->rootGC; o; o = o->next) {
    if (o->tt != TThread || o == g->mainThread) continue;
    lua_State* th = static_cast<lua_State*>(o);
    while (th->openUpval) {
      UpvalueObject* uv = static_cast<UpvalueObject*>(th->openUpval);
      th->openUpval = uv->next;
      FreeUpvalue(L, uv);
    }
  }
  GCObject** pp = &g->rootGC;
  while (*pp) {
    GCObject* o = *pp;
    if (o == g->mainThread) {
      pp = &o->next;
      continue;
    }
    *pp = o->next;
    FreeObject(L, o);
  }
  for (int i = 0; i < g->strt.size; ++i) {
    GCObject* o = g->strt.hash[i];
    g->strt.hash[i] = nullptr;
    while (o) {
      GCObject* next = o->next;
      FreeString(L, static_cast<StringObject*>(o));
      o = next;
    }
  }
}

} // namespace svm
