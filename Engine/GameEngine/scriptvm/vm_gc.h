#pragma once
// The incremental collector: four colours (two whites that swap every cycle,
// gray, black), work interleaved with allocation, weak tables and userdata
// finalizers. Every allocation-heavy operation calls CheckGC and every store
// the collector must know about goes through a barrier.
//
// The phases, the accounting and every constant are in docs/SCRIPTVM.md
// ("Collector").

#include "scriptvm/vm_object.h"

namespace svm {

// Tuning constants of the collector (the pause and step multiplier defaults
// are kDefaultGCPause and kDefaultGCStepMul in vm_object.h).
constexpr uint64_t kGCStepSize = 1024; // bytes of allocation per unit of debt
constexpr int kGCSweepMax = 40;        // root-list objects swept per step
constexpr int kGCSweepCost = 10;       // cost of one swept object / bucket
constexpr int kGCFinalizeCost = 100;   // cost of one finalizer call
constexpr int kGCMinStrTabShrink = 64; // the string table never shrinks below this

inline uint8_t CurrentWhite(const GlobalState* g) { return g->currentWhite & kWhiteBits; }
inline uint8_t OtherWhite(const GlobalState* g) { return g->currentWhite ^ kWhiteBits; }
inline bool IsWhite(const GCObject* o) { return (o->marked & kWhiteBits) != 0; }
inline bool IsBlack(const GCObject* o) { return (o->marked & kBlack) != 0; }
inline bool IsGray(const GCObject* o) { return !IsWhite(o) && !IsBlack(o); }
// Dead: carries the white the running sweep frees (fixed objects never are).
inline bool IsDead(const GlobalState* g, const GCObject* o) {
  return (o->marked & OtherWhite(g) & kWhiteBits) != 0 && (o->marked & kFixed) == 0;
}
inline void MakeCurrentWhite(const GlobalState* g, GCObject* o) {
  o->marked = static_cast<uint8_t>((o->marked & ~(kWhiteBits | kBlack)) | CurrentWhite(g));
}

// One incremental step: the work budget follows the step multiplier, the
// debt the bytes allocated beyond the threshold; sets the next threshold.
// Runs finalizers, so it can raise (a finalizer's error) and run scripts.
void Step(lua_State* L);
// A complete cycle from wherever the collector stands, finalizers included;
// ends in pause with the threshold set from the estimate and the pause.
void FullGC(lua_State* L);
inline void CheckGC(lua_State* L) {
  if (G(L)->totalBytes >= G(L)->GCthreshold) Step(L);
}

// Test-only stress modes, so a whole test corpus can run with the collector
// at its most intrusive. Off costs nothing: the mode works through the
// threshold that CheckGC already tests.
enum class CollectorStress : uint8_t {
  Off = 0,
  FullEveryCheck = 1, // every CheckGC runs a full collection (unanchored objects)
  StepEveryCheck = 2, // every CheckGC runs one unit of work (missing barriers)
};
void SetCollectorStress(lua_State* L, CollectorStress mode);
// The mode named by the environment variable SCRIPTVM_GC_STRESS: "full" (or
// "1") and "step"; anything else is Off. For test harnesses.
CollectorStress CollectorStressFromEnvironment();

// Puts a new object at the head of the root list with the current white.
inline void Link(lua_State* L, GCObject* o, uint8_t tag) {
  GlobalState* g = G(L);
  o->next = g->rootGC;
  g->rootGC = o;
  o->marked = CurrentWhite(g);
  o->tt = tag;
}
// Links a closing upvalue into the root list.
void LinkUpvalue(lua_State* L, UpvalueObject* uv);

void BarrierForwardSlow(lua_State* L, GCObject* o, GCObject* v);
void BarrierBackSlow(lua_State* L, TableObject* t);

// Forward: o (black) now references a white value: the value is marked, or
// during a sweep o goes back to white. For upvalues, environments,
// metatables of userdata, native closure upvalues and a thread's globals.
inline void BarrierForward(lua_State* L, GCObject* o, const TaggedValue* v) {
  if (IsCollectable(v) && IsWhite(v->v.gc) && IsBlack(o)) BarrierForwardSlow(L, o, v->v.gc);
}
inline void BarrierForwardObject(lua_State* L, GCObject* o, GCObject* v) {
  if (IsWhite(v) && IsBlack(o)) BarrierForwardSlow(L, o, v);
}
// Back: a black table took a white value (or key, or metatable): the table
// turns gray again and is traversed once more at the atomic step.
inline void BarrierBack(lua_State* L, TableObject* t, const TaggedValue* v) {
  if (IsCollectable(v) && IsWhite(v->v.gc) && IsBlack(t)) BarrierBackSlow(L, t);
}
inline void BarrierBackObject(lua_State* L, TableObject* t, GCObject* v) {
  if (IsWhite(v) && IsBlack(t)) BarrierBackSlow(L, t);
}

// Moves unreachable (all: every) userdata with "__gc" to the finalization
// ring, flagging every examined userdata as finalized; returns their bytes.
size_t SeparateUserdata(lua_State* L, bool all);
// Calls the finalizer of every userdata on the ring (lua_close).
void CallAllFinalizers(lua_State* L);

void FreeObject(lua_State* L, GCObject* o);
// Frees every object but the main thread, and the string table's buckets.
void FreeAll(lua_State* L);

} // namespace svm
