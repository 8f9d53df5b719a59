#pragma once
// The collector's entry points. Every allocation-heavy operation calls
// CheckGC and every store the collector must know about goes through a
// barrier; the incremental collector fills in Step, FullGC and the barrier
// bodies. Until then objects live until lua_close, which frees them all.

#include "scriptvm/vm_object.h"

namespace svm {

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

void Step(lua_State* L);
void FullGC(lua_State* L);
inline void CheckGC(lua_State* L) {
  if (G(L)->totalBytes >= G(L)->GCthreshold) Step(L);
}

// Puts a new object at the head of the root list with the current white.
void Link(lua_State* L, GCObject* o, uint8_t tag);
// Links a closing upvalue into the root list.
void LinkUpvalue(lua_State* L, UpvalueObject* uv);

void BarrierForwardSlow(lua_State* L, GCObject* o, GCObject* v);
void BarrierBackSlow(lua_State* L, TableObject* t);

inline void BarrierForward(lua_State* L, GCObject* o, const TaggedValue* v) {
  if (IsCollectable(v) && IsWhite(v->v.gc) && IsBlack(o)) BarrierForwardSlow(L, o, v->v.gc);
}
inline void BarrierForwardObject(lua_State* L, GCObject* o, GCObject* v) {
  if (IsWhite(v) && IsBlack(o)) BarrierForwardSlow(L, o, v);
}
inline void BarrierBack(lua_State* L, TableObject* t, const TaggedValue* v) {
  if (IsCollectable(v) && IsWhite(v->v.gc) && IsBlack(t)) BarrierBackSlow(L, t);
}
inline void BarrierBackObject(lua_State* L, TableObject* t, GCObject* v) {
  if (IsWhite(v) && IsBlack(t)) BarrierBackSlow(L, t);
}

// Moves unreachable (all: every) userdata with "__gc" to the finalization
// ring; returns their bytes.
size_t SeparateUserdata(lua_State* L, bool all);
void CallAllFinalizers(lua_State* L);

void FreeObject(lua_State* L, GCObject* o);
// Frees every object but the main thread, and the string table's buckets.
void FreeAll(lua_State* L);

} // namespace svm
