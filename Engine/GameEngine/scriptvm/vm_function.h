#pragma once
// Prototypes, closures, upvalues and metamethod lookup.

#include "scriptvm/vm_object.h"
#include "scriptvm/vm_table.h"

namespace svm {

inline size_t NativeClosureSize(int n) { return sizeof(NativeClosure) + sizeof(TaggedValue) * static_cast<size_t>(n); }
inline size_t ScriptClosureSize(int n) {
  return sizeof(ScriptClosure) + sizeof(UpvalueObject*) * static_cast<size_t>(n);
}

NativeClosure* NewNativeClosure(lua_State* L, int nUpvalues, TableObject* env);
ScriptClosure* NewScriptClosure(lua_State* L, int nUpvalues, TableObject* env);
FunctionPrototype* NewPrototype(lua_State* L);
UpvalueObject* NewUpvalue(lua_State* L);
// Pushes a new closure of p over the thread's globals with a fresh upvalue
// for each of p's: how a loaded chunk's main function becomes callable.
void PushMainClosure(lua_State* L, FunctionPrototype* p);
UpvalueObject* FindUpvalue(lua_State* L, TaggedValue* level);
void CloseUpvalues(lua_State* L, TaggedValue* level);
const char* LocalName(const FunctionPrototype* f, int n, int pc);

void FreePrototype(lua_State* L, FunctionPrototype* f);
void FreeClosure(lua_State* L, ClosureBase* c);
void FreeUpvalue(lua_State* L, UpvalueObject* uv);
// Unlinks an open upvalue from the global ring.
void UnlinkUpvalue(UpvalueObject* uv);

inline const TaggedValue* FastTMSlow(lua_State* L, TableObject* mt, Event e) {
  const TaggedValue* tm = TableGetStr(mt, G(L)->tmname[e]);
  if (IsNil(tm)) {
    mt->absentFlags |= static_cast<uint8_t>(1u << e); // cache the absence
    return nullptr;
  }
  return tm;
}
// Events 0..4 with the absent cache: null when known or found absent.
inline const TaggedValue* FastTM(lua_State* L, TableObject* mt, Event e) {
  if (mt == nullptr || (mt->absentFlags & (1u << e))) return nullptr;
  return FastTMSlow(L, mt, e);
}
TableObject* MetatableOf(lua_State* L, const TaggedValue* o);
// The metamethod of a value for an event, or the nil object.
const TaggedValue* GetTMByObject(lua_State* L, const TaggedValue* o, Event e);

} // namespace svm
