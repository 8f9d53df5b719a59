// The incremental mark-and-sweep collector.
//
// A cycle: root marking, propagation one gray object per unit of work, the
// atomic step (weak tables, open upvalues, threads again, userdata to
// finalize), then the sweep of the string table bucket by bucket and of the
// root list 40 objects at a time, then the finalizers one per unit of work.

#include "scriptvm/vm_gc.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"

#include <cstdlib>
#include <cstring>

namespace svm {

namespace {

constexpr int64_t kUnlimitedBudget = 2147483646;

inline bool IsFinalized(const GCObject* u) { return (u->marked & kFinalizedOrWeakKeys) != 0; }
inline void MarkFinalized(GCObject* u) { u->marked |= kFinalizedOrWeakKeys; }
inline void GrayToBlack(GCObject* o) { o->marked |= kBlack; }
inline void BlackToGray(GCObject* o) { o->marked &= static_cast<uint8_t>(~kBlack); }
inline void WhiteToGray(GCObject* o) { o->marked &= static_cast<uint8_t>(~kWhiteBits); }

GCObject** GrayLinkOf(GCObject* o) {
  switch (o->tt) {
    case TTable: return &static_cast<TableObject*>(o)->grayLink;
    case TFunction: return &static_cast<ClosureBase*>(o)->grayLink;
    case TThread: return &static_cast<lua_State*>(o)->grayLink;
    default: return &static_cast<FunctionPrototype*>(o)->grayLink;
  }
}

// ---- sizes ---------------------------------------------------------------

size_t TableBytes(const TableObject* t) {
  size_t nodes = HashPartEmpty(t) ? 0 : static_cast<size_t>(NodeCount(t));
  return sizeof(TableObject) + sizeof(TaggedValue) * static_cast<size_t>(t->arraySize) + sizeof(TableNode) * nodes;
}

size_t ThreadBytes(const lua_State* th) {
  return sizeof(lua_State) + sizeof(TaggedValue) * static_cast<size_t>(th->stackSize) +
         sizeof(CallRecord) * static_cast<size_t>(th->ciSize);
}

size_t PrototypeBytes(const FunctionPrototype* f) {
  return sizeof(FunctionPrototype) + sizeof(Instruction) * static_cast<size_t>(f->sizeCode) +
         sizeof(FunctionPrototype*) * static_cast<size_t>(f->sizeP) +
         sizeof(TaggedValue) * static_cast<size_t>(f->sizeK) + sizeof(int32_t) * static_cast<size_t>(f->sizeLineInfo) +
         sizeof(LocalVariableRecord) * static_cast<size_t>(f->sizeLocVars) +
         sizeof(StringObject*) * static_cast<size_t>(f->sizeUpvalueNames);
}

size_t UserdataBytes(const UserdataObject* u) { return sizeof(UserdataObject) + u->len; }

// ---- marking -------------------------------------------------------------

void ReallyMark(GlobalState* g, GCObject* o);

inline void MarkObject(GlobalState* g, GCObject* o) {
  if (o != nullptr && IsWhite(o)) ReallyMark(g, o);
}
inline void MarkValue(GlobalState* g, const TaggedValue* v) {
  if (IsCollectable(v) && IsWhite(v->v.gc)) ReallyMark(g, v->v.gc);
}
// A table's values point all over the heap: while one is marked, the header
// of one a few slots on is asked for, so the misses overlap.
constexpr int32_t kMarkAhead = 8;
inline void PrefetchValue(const TaggedValue* v) {
  if (IsCollectable(v)) __builtin_prefetch(v->v.gc, 1);
}

void ReallyMark(GlobalState* g, GCObject* o) {
  WhiteToGray(o);
  switch (o->tt) {
    case TString: return; // no references
    case TUserdata: {
      UserdataObject* u = static_cast<UserdataObject*>(o);
      MarkObject(g, u->metatable);
      GrayToBlack(o);
      MarkObject(g, u->env);
      return;
    }
    case TUpvalue: {
      UpvalueObject* uv = static_cast<UpvalueObject*>(o);
      MarkValue(g, uv->v);
      // An open upvalue stays gray: its value lives on a stack that may still
      // change, so the atomic step marks it again.
      if (uv->v == &uv->u.value) GrayToBlack(o);
      return;
    }
    default:
      *GrayLinkOf(o) = g->gray;
      g->gray = o;
      return;
  }
}

void MarkTypeMetatables(GlobalState* g) {
  for (TableObject* mt : g->mt) MarkObject(g, mt);
}

void MarkRoot(lua_State* L) {
  GlobalState* g = G(L);
  g->gray = g->grayAgain = g->weak = nullptr;
  MarkObject(g, g->mainThread);
  MarkValue(g, &g->mainThread->globals);
  MarkValue(g, &g->registry);
  MarkTypeMetatables(g);
  g->gcState = kGCPropagate;
}

// ---- traversal -----------------------------------------------------------

inline bool KeyIsCollectable(const TableNode* n) { return n->keyTag >= TString && n->keyTag != TDeadKey; }

inline void KillKey(TableNode* n) {
  if (KeyIsCollectable(n)) n->keyTag = TDeadKey;
}

// Returns true when the table is weak (it stays gray, on the weak list).
bool TraverseTable(lua_State* L, GlobalState* g, TableObject* t) {
  MarkObject(g, t->metatable);
  bool weakKeys = false, weakValues = false;
  t->marked &= static_cast<uint8_t>(~(kFinalizedOrWeakKeys | kWeakValues));
  const TaggedValue* mode = FastTM(L, t->metatable, TMMode);
  if (mode != nullptr && IsString(mode)) {
    const char* m = StrValue(mode)->data();
    weakKeys = std::strchr(m, 'k') != nullptr;
    weakValues = std::strchr(m, 'v') != nullptr;
    if (weakKeys || weakValues) {
      t->marked |= static_cast<uint8_t>((weakKeys ? kFinalizedOrWeakKeys : 0) | (weakValues ? kWeakValues : 0));
      t->grayLink = g->weak;
      g->weak = t;
    }
  }
  if (weakKeys && weakValues) return true;
  if (!weakValues) {
    for (int32_t i = t->arraySize - 1; i >= 0; --i) {
      if (i >= kMarkAhead) PrefetchValue(&t->array[i - kMarkAhead]);
      MarkValue(g, &t->array[i]);
    }
  }
  for (int32_t i = NodeCount(t) - 1; i >= 0; --i) {
    TableNode* n = &t->node[i];
    if (i >= kMarkAhead) {
      const TableNode* ahead = &t->node[i - kMarkAhead];
      if (ahead->keyTag >= TString) __builtin_prefetch(ahead->key.gc, 1);
      PrefetchValue(&ahead->val);
    }
    if (IsNil(&n->val)) {
      KillKey(n); // a traversal can still pass it; its object need not live
      continue;
    }
    if (!weakKeys && n->keyTag >= TString) {
      TaggedValue key;
      NodeKey(n, &key);
      MarkValue(g, &key);
    }
    if (!weakValues) MarkValue(g, &n->val);
  }
  return weakKeys || weakValues;
}

void TraverseClosure(GlobalState* g, ClosureBase* c) {
  MarkObject(g, c->env);
  if (c->isNative) {
    NativeClosure* nc = static_cast<NativeClosure*>(c);
    for (int i = 0; i < nc->nupvalues; ++i) MarkValue(g, &nc->upvalue()[i]);
  } else {
    ScriptClosure* sc = static_cast<ScriptClosure*>(c);
    MarkObject(g, sc->p);
    for (int i = 0; i < sc->nupvalues; ++i) MarkObject(g, sc->upvals()[i]);
  }
}

void TraversePrototype(GlobalState* g, FunctionPrototype* f) {
  MarkObject(g, f->source);
  for (int32_t i = 0; i < f->sizeK; ++i) MarkValue(g, &f->k[i]);
  for (int32_t i = 0; i < f->sizeUpvalueNames; ++i) MarkObject(g, f->upvalueNames[i]);
  for (int32_t i = 0; i < f->sizeP; ++i) MarkObject(g, f->p[i]);
  for (int32_t i = 0; i < f->sizeLocVars; ++i) MarkObject(g, f->locVars[i].name);
}

struct ShrinkRequest {
  lua_State* thread;
  int32_t stackSize; // 0: keep
  int32_t ciSize;    // 0: keep
};

void ShrinkThread(lua_State*, void* ud) {
  const ShrinkRequest* r = static_cast<const ShrinkRequest*>(ud);
  if (r->ciSize) ReallocCallRecords(r->thread, r->ciSize);
  if (r->stackSize) ReallocStack(r->thread, r->stackSize);
}

// Halves a thread's stack and call records when a quarter of them is not in
// use. A memory error while shrinking another thread is raised on the
// running one (L), whose protected call is the one to catch it.
void ShrinkStacks(lua_State* L, lua_State* th, TaggedValue* highest) {
  ShrinkRequest r{th, 0, 0};
  int32_t ciInUse = static_cast<int32_t>(th->ci - th->ciBase);
  if (th->ciSize <= kMaxCallRecords && 4 * ciInUse < th->ciSize && 2 * kBasicCallRecords < th->ciSize)
    r.ciSize = th->ciSize / 2;
  int32_t stackInUse = static_cast<int32_t>(highest - th->stack);
  if (4 * stackInUse < th->stackSize && 2 * (kBasicStackSize + kExtraStack) < th->stackSize)
    r.stackSize = th->stackSize / 2;
  if (r.ciSize == 0 && r.stackSize == 0) return;
  int status = RunProtected(th, ShrinkThread, &r);
  if (status != 0) Throw(L, status);
}

void TraverseThread(lua_State* L, GlobalState* g, lua_State* th) {
  MarkValue(g, &th->globals);
  if (th->stack == nullptr) return; // creation failed half way
  TaggedValue* highest = th->top;
  for (CallRecord* ci = th->ciBase; ci <= th->ci; ++ci)
    if (highest < ci->top) highest = ci->top;
  TaggedValue* o = th->stack;
  for (; o < th->top; ++o) MarkValue(g, o);
  // Slots above the top that a frame may still read must not keep dead
  // objects' addresses.
  for (; o < highest; ++o) SetNil(o);
  ShrinkStacks(L, th, highest);
}

// Blackens the gray object at the head of the gray list and traverses it;
// returns the bytes traversed.
size_t PropagateMark(lua_State* L) {
  GlobalState* g = G(L);
  GCObject* o = g->gray;
  GrayToBlack(o);
  switch (o->tt) {
    case TTable: {
      TableObject* t = static_cast<TableObject*>(o);
      g->gray = t->grayLink;
      if (TraverseTable(L, g, t)) BlackToGray(o);
      return TableBytes(t);
    }
    case TFunction: {
      ClosureBase* c = static_cast<ClosureBase*>(o);
      g->gray = c->grayLink;
      TraverseClosure(g, c);
      return c->isNative ? NativeClosureSize(c->nupvalues) : ScriptClosureSize(c->nupvalues);
    }
    case TThread: {
      // Stacks change without barriers: a thread stays gray and is traversed
      // again at the atomic step.
      lua_State* th = static_cast<lua_State*>(o);
      g->gray = th->grayLink;
      th->grayLink = g->grayAgain;
      g->grayAgain = th;
      BlackToGray(o);
      TraverseThread(L, g, th);
      return ThreadBytes(th);
    }
    case TProto: {
      FunctionPrototype* f = static_cast<FunctionPrototype*>(o);
      g->gray = f->grayLink;
      TraversePrototype(g, f);
      return PrototypeBytes(f);
    }
    default: g->gray = *GrayLinkOf(o); return 0;
  }
}

size_t PropagateAll(lua_State* L) {
  size_t bytes = 0;
  while (G(L)->gray) bytes += PropagateMark(L);
  return bytes;
}

// ---- weak tables ---------------------------------------------------------

// A weak entry goes when its object was not marked; a finalized userdata
// goes as a value (its finalizer may still see it as a key). Strings are
// values, never cleared: they are marked here instead.
bool IsCleared(int32_t tag, GCObject* o, bool isKey) {
  if (tag < TString || tag == TDeadKey) return false;
  if (tag == TString) {
    WhiteToGray(o);
    return false;
  }
  return IsWhite(o) || (!isKey && tag == TUserdata && IsFinalized(o));
}

void ClearWeakTables(GCObject* list) {
  for (; list; list = static_cast<TableObject*>(list)->grayLink) {
    TableObject* t = static_cast<TableObject*>(list);
    if (t->marked & kWeakValues) {
      for (int32_t i = 0; i < t->arraySize; ++i) {
        TaggedValue* v = &t->array[i];
        if (IsCollectable(v) && IsCleared(v->tt, v->v.gc, false)) SetNil(v);
      }
    }
    for (int32_t i = NodeCount(t) - 1; i >= 0; --i) {
      TableNode* n = &t->node[i];
      if (IsNil(&n->val)) continue;
      bool keyGone = KeyIsCollectable(n) && IsCleared(n->keyTag, n->key.gc, true);
      bool valueGone = IsCollectable(&n->val) && IsCleared(n->val.tt, n->val.v.gc, false);
      if (keyGone || valueGone) {
        SetNil(&n->val);
        KillKey(n);
      }
    }
  }
}

// ---- atomic step -------------------------------------------------------

void MarkOpenUpvalues(GlobalState* g) {
  for (UpvalueObject* uv = g->uvhead.u.ring.next; uv != &g->uvhead; uv = uv->u.ring.next) {
    if (IsGray(uv)) MarkValue(g, uv->v);
  }
}

// Marks the userdata waiting on the finalization ring (their finalizers
// will see them and everything they reach); returns the bytes traversed.
size_t MarkFinalizationRing(lua_State* L) {
  GlobalState* g = G(L);
  GCObject* last = g->tmudata;
  if (last == nullptr) return 0;
  GCObject* o = last;
  do {
    o = o->next;
    MakeCurrentWhite(g, o);
    ReallyMark(g, o);
  } while (o != last);
  return PropagateAll(L);
}

void Atomic(lua_State* L) {
  GlobalState* g = G(L);
  MarkOpenUpvalues(g);
  PropagateAll(L);
  // Weak tables once more, with the running thread and the type metatables.
  g->gray = g->weak;
  g->weak = nullptr;
  MarkObject(g, L);
  MarkTypeMetatables(g);
  PropagateAll(L);
  // Everything a barrier or a stack change sent back.
  g->gray = g->grayAgain;
  g->grayAgain = nullptr;
  PropagateAll(L);
  size_t finalizing = SeparateUserdata(L, false);
  finalizing += MarkFinalizationRing(L);
  ClearWeakTables(g->weak);
  g->currentWhite = static_cast<uint8_t>(OtherWhite(g));
  g->sweepStrGC = 0;
  g->sweepGC = &g->rootGC;
  g->gcState = kGCSweepString;
  g->estimate = g->totalBytes > finalizing ? g->totalBytes - finalizing : 0;
}

// ---- sweeping ------------------------------------------------------------

GCObject** SweepList(lua_State* L, GCObject** p, uint64_t count);

void SweepWholeList(lua_State* L, GCObject** p) { SweepList(L, p, UINT64_MAX); }

// Frees the dead objects among the next count of the list and gives the
// survivors the current white; returns where it stopped.
GCObject** SweepList(lua_State* L, GCObject** p, uint64_t count) {
  GlobalState* g = G(L);
  while (*p != nullptr && count-- > 0) {
    GCObject* o = *p;
    if (o->tt == TThread) SweepWholeList(L, &static_cast<lua_State*>(o)->openUpval);
    if (!IsDead(g, o)) {
      MakeCurrentWhite(g, o);
      p = &o->next;
    } else {
      *p = o->next; // unlinked first: freeing a thread may link upvalues
      FreeObject(L, o);
    }
  }
  return p;
}

void SweepStringBucket(lua_State* L, int32_t bucket) {
  GlobalState* g = G(L);
  // Steps sweep the buckets in order, and each first reads a string that is
  // rarely in the cache: ask for the one a few buckets on now, so that its
  // miss overlaps the work in between.
  constexpr int32_t kAhead = 8;
  if (bucket + kAhead < g->strt.size) __builtin_prefetch(g->strt.hash[bucket + kAhead], 1);
  GCObject* kept = nullptr;
  GCObject** tail = &kept;
  for (GCObject* o = g->strt.hash[bucket]; o != nullptr;) {
    GCObject* next = o->next;
    if (IsDead(g, o)) {
      FreeString(L, static_cast<StringObject*>(o));
    } else {
      MakeCurrentWhite(g, o);
      *tail = o;
      tail = &o->next;
    }
    o = next;
  }
  *tail = nullptr;
  g->strt.hash[bucket] = static_cast<StringObject*>(kept);
}

// The estimate follows what a sweep step freed (never below zero).
void LowerEstimate(GlobalState* g, uint64_t bytesBefore) {
  uint64_t freed = bytesBefore > g->totalBytes ? bytesBefore - g->totalBytes : 0;
  g->estimate = g->estimate > freed ? g->estimate - freed : 0;
}

void ShrinkBuffers(lua_State* L) {
  GlobalState* g = G(L);
  if (g->strt.nuse < static_cast<uint32_t>(g->strt.size / 4) && g->strt.size > kGCMinStrTabShrink)
    ResizeStringTable(L, g->strt.size / 2);
  if (g->buff.capacity > 2 * kMinBufferSize) BufferResize(L, &g->buff, g->buff.capacity / 2);
}

// ---- finalizers ----------------------------------------------------------

// Restores the hook flag and the threshold however the finalizer ends.
struct FinalizerGuard {
  lua_State* L;
  uint8_t allowHook;
  uint64_t threshold;
  ~FinalizerGuard() {
    L->allowHook = allowHook;
    G(L)->GCthreshold = threshold;
  }
};

void CallOneFinalizer(lua_State* L) {
  GlobalState* g = G(L);
  UserdataObject* u = static_cast<UserdataObject*>(g->tmudata->next);
  if (u == g->tmudata) g->tmudata = nullptr;
  else g->tmudata->next = u->next;
  // Back among the userdata: freed by a later cycle once unreachable.
  u->next = g->mainThread->next;
  g->mainThread->next = u;
  MakeCurrentWhite(g, u);
  const TaggedValue* tm = FastTM(L, u->metatable, TMGc);
  if (tm == nullptr) return;
  FinalizerGuard guard{L, L->allowHook, g->GCthreshold};
  L->allowHook = 0;
  g->GCthreshold = 2 * g->totalBytes; // no collection inside the finalizer
  L->top[0] = *tm;                    // the spare slots above the last usable one take these
  SetUserdata(L->top + 1, u);
  CheckStack(L, 2);
  L->top += 2;
  Call(L, L->top - 2, 0);
}

// ---- steps ---------------------------------------------------------------

int64_t SingleStep(lua_State* L) {
  GlobalState* g = G(L);
  switch (g->gcState) {
    case kGCPause: MarkRoot(L); return 0;
    case kGCPropagate:
      if (g->gray) return static_cast<int64_t>(PropagateMark(L));
      Atomic(L);
      return 0;
    case kGCSweepString: {
      uint64_t before = g->totalBytes;
      SweepStringBucket(L, g->sweepStrGC++);
      if (g->sweepStrGC >= g->strt.size) g->gcState = kGCSweep;
      LowerEstimate(g, before);
      return kGCSweepCost;
    }
    case kGCSweep: {
      uint64_t before = g->totalBytes;
      g->sweepGC = SweepList(L, g->sweepGC, kGCSweepMax);
      if (*g->sweepGC == nullptr) {
        ShrinkBuffers(L);
        g->gcState = kGCFinalize;
      }
      LowerEstimate(g, before);
      return kGCSweepMax * kGCSweepCost;
    }
    case kGCFinalize:
      if (g->tmudata) {
        CallOneFinalizer(L);
        if (g->estimate > static_cast<uint64_t>(kGCFinalizeCost)) g->estimate -= kGCFinalizeCost;
        return kGCFinalizeCost;
      }
      g->gcState = kGCPause;
      g->GCdebt = 0;
      return 0;
    default: return 0;
  }
}

void SetThresholdFromEstimate(GlobalState* g) {
  g->GCthreshold = (g->estimate / 100) * static_cast<uint64_t>(g->gcPause > 0 ? g->gcPause : 0);
}

void StressStep(lua_State* L) {
  GlobalState* g = G(L);
  if (g->gcStress == static_cast<uint8_t>(CollectorStress::FullEveryCheck)) FullGC(L);
  else SingleStep(L);
  g->GCthreshold = 0;
}

} // namespace

void Step(lua_State* L) {
  GlobalState* g = G(L);
  if (g->gcStress) {
    StressStep(L);
    return;
  }
  int64_t budget = static_cast<int64_t>(kGCStepSize / 100) * g->gcStepMul;
  if (budget == 0) budget = kUnlimitedBudget;
  if (g->totalBytes > g->GCthreshold) g->GCdebt += g->totalBytes - g->GCthreshold;
  do {
    budget -= SingleStep(L);
    if (g->gcState == kGCPause) break;
  } while (budget > 0);
  if (g->gcState != kGCPause) {
    if (g->GCdebt < kGCStepSize) {
      g->GCthreshold = g->totalBytes + kGCStepSize;
    } else {
      g->GCdebt -= kGCStepSize;
      g->GCthreshold = g->totalBytes; // behind: step again at the next check
    }
  } else {
    SetThresholdFromEstimate(g);
  }
}

void FullGC(lua_State* L) {
  GlobalState* g = G(L);
  if (g->gcState <= kGCPropagate) {
    // Abandon the marking: a sweep from the start returns every object to
    // the current white without freeing any (none carries the other white).
    g->sweepStrGC = 0;
    g->sweepGC = &g->rootGC;
    g->gray = g->grayAgain = g->weak = nullptr;
    g->gcState = kGCSweepString;
  }
  while (g->gcState != kGCFinalize) SingleStep(L);
  MarkRoot(L);
  while (g->gcState != kGCPause) SingleStep(L);
  SetThresholdFromEstimate(g);
  if (g->gcStress) g->GCthreshold = 0;
}

void SetCollectorStress(lua_State* L, CollectorStress mode) {
  GlobalState* g = G(L);
  g->gcStress = static_cast<uint8_t>(mode);
  g->GCthreshold = mode == CollectorStress::Off ? g->totalBytes : 0;
}

CollectorStress CollectorStressFromEnvironment() {
  const char* v = std::getenv("SCRIPTVM_GC_STRESS");
  if (v == nullptr) return CollectorStress::Off;
  if (std::strcmp(v, "full") == 0 || std::strcmp(v, "1") == 0) return CollectorStress::FullEveryCheck;
  if (std::strcmp(v, "step") == 0) return CollectorStress::StepEveryCheck;
  return CollectorStress::Off;
}

void LinkUpvalue(lua_State* L, UpvalueObject* uv) {
  GlobalState* g = G(L);
  uv->next = g->rootGC;
  g->rootGC = uv;
  if (!IsGray(uv)) return;
  // Reached while open. While marking, a closure already black may hold it:
  // it turns black and its value (no longer on a stack) is marked. In a
  // sweep it simply takes the current white.
  if (g->gcState == kGCPropagate) {
    GrayToBlack(uv);
    BarrierForward(L, uv, uv->v);
  } else {
    MakeCurrentWhite(g, uv);
  }
}

void BarrierForwardSlow(lua_State* L, GCObject* o, GCObject* v) {
  GlobalState* g = G(L);
  if (g->gcState == kGCPropagate) ReallyMark(g, v);
  else MakeCurrentWhite(g, o); // no black object may point to a white one once the sweep has passed
}

void BarrierBackSlow(lua_State* L, TableObject* t) {
  GlobalState* g = G(L);
  BlackToGray(t);
  t->grayLink = g->grayAgain;
  g->grayAgain = t;
}

size_t SeparateUserdata(lua_State* L, bool all) {
  GlobalState* g = G(L);
  size_t bytes = 0;
  // Closing can come in the middle of a sweep, whose position may be the
  // link field of a userdata about to move to the ring: start the sweep
  // over (survivors already swept just stay).
  if (all && g->gcState == kGCSweep) g->sweepGC = &g->rootGC;
  GCObject** p = &g->mainThread->next; // the userdata follow the main thread
  while (*p != nullptr) {
    GCObject* o = *p;
    if (!(all || IsWhite(o)) || IsFinalized(o)) {
      p = &o->next;
      continue;
    }
    UserdataObject* u = static_cast<UserdataObject*>(o);
    MarkFinalized(u);
    if (FastTM(L, u->metatable, TMGc) == nullptr) {
      p = &o->next;
      continue;
    }
    bytes += UserdataBytes(u);
    *p = o->next;
    // To the end of the ring: the first created of this batch is finalized last.
    if (g->tmudata == nullptr) {
      o->next = o;
    } else {
      o->next = g->tmudata->next;
      g->tmudata->next = o;
    }
    g->tmudata = o;
  }
  return bytes;
}

void CallAllFinalizers(lua_State* L) {
  while (G(L)->tmudata) CallOneFinalizer(L);
}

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
