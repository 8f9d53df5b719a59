#pragma once
// The control layer: call preparation and finishing, stack and call-record
// growth, protected execution, error unwinding and coroutines.
//
// Errors unwind as a C++ exception (ErrorUnwind) to the innermost protected
// call, which is a try/catch; its ProtectedRecord carries the status. Native
// functions of the engine hold objects with destructors, which a longjmp
// would skip.

#include "scriptvm/vm_object.h"

namespace svm {

struct ProtectedRecord {
  ProtectedRecord* previous;
  volatile int status;
};

// The exception an error unwinds with. It carries nothing: the status is in
// the protected record it unwinds to.
struct ErrorUnwind {};

// Thrown instead when no protected call is active: the thread has been reset
// and the panic function called; the outermost entry into the VM catches it
// and returns normally.
struct PanicUnwind {};

// Results of PrepareCall.
enum : int { kCallScript = 0, kCallNativeDone = 1, kCallYielded = 2 };

void ReallocStack(lua_State* L, int newSize);
void GrowStack(lua_State* L, int n);
inline void CheckStack(lua_State* L, int n) {
  if (reinterpret_cast<char*>(L->stackLast) - reinterpret_cast<char*>(L->top) <=
      static_cast<ptrdiff_t>(n) * static_cast<ptrdiff_t>(sizeof(TaggedValue)))
    GrowStack(L, n);
}
void ReallocCallRecords(lua_State* L, int newSize);

// Adds a call record (growing the array within its limit).
CallRecord* NextCallRecord(lua_State* L);

int PrepareCall(lua_State* L, TaggedValue* func, int nResults);

// The frame set-up of a script call once the record and the stack room are
// there (shared by PrepareCall and the loop's inline call path).
inline void EnterScriptFrame(lua_State* L, CallRecord* ci, TaggedValue* func, TaggedValue* base,
                             const FunctionPrototype* p, int nResults) {
  TaggedValue* top = base + p->maxStackSize; // a local: the nil stores below cannot move it
  ci->func = func;
  L->base = ci->base = base;
  ci->top = top;
  ci->nResults = nResults;
  ci->tailCalls = 0;
  L->savedPc = p->code;
  for (TaggedValue* st = L->top; st < top; ++st) SetNil(st);
  L->top = top;
}

// The frame of a vararg function: the fixed parameters (nil for missing
// ones) move above the actual arguments, which stay below the new base for
// the vararg instruction; returns the base. The stack has room.
inline TaggedValue* MoveFixedParameters(lua_State* L, int nFixed, int actual) {
  for (; actual < nFixed; ++actual) SetNil(L->top++);
  TaggedValue* fixed = L->top - actual;
  TaggedValue* base = L->top;
  for (int i = 0; i < nFixed; ++i) {
    *L->top++ = fixed[i];
    SetNil(&fixed[i]);
  }
  return base;
}

// Drops the current record and moves the results into place (the return
// hooks already called); returns wanted + 1.
inline int LeaveFrame(lua_State* L, TaggedValue* firstResult) {
  CallRecord* ci = L->ci--;
  TaggedValue* res = ci->func;
  int wanted = ci->nResults;
  L->base = L->ci->base;
  L->savedPc = L->ci->savedPc;
  if (wanted == 1 && firstResult < L->top) { // most calls take one result
    *res = *firstResult;
    L->top = res + 1;
    return 2;
  }
  int i = wanted;
  for (; i != 0 && firstResult < L->top; --i) *res++ = *firstResult++;
  while (i-- > 0) SetNil(res++);
  L->top = res;
  return wanted + 1;
}
// Moves the results starting at firstResult into place; returns wanted + 1
// (0 when all were wanted).
int FinishCall(lua_State* L, TaggedValue* firstResult);

// Calls a native function whose arguments are on the stack above func,
// with the stack room and a free call record at hand and no call or return
// hook set before the call; the results end up from func on. False when the
// function yielded (its frame stays). pc is the caller's resume point.
[[gnu::always_inline]] inline bool RunNativeFrame(lua_State* L, TaggedValue* func, NativeClosure* f, int nResults,
                                                  const Instruction* pc) {
  L->savedPc = pc;
  L->ci->savedPc = pc;
  CallRecord* ci = ++L->ci;
  ci->func = func;
  L->base = ci->base = func + 1;
  ci->top = L->top + kMinStack;
  ci->nResults = nResults;
  ci->tailCalls = 0;
  int n = f->f(L);
  if (n < 0) return false;
  if (__builtin_expect((L->hookMask & LUA_MASKRET) != 0, 0)) FinishCall(L, L->top - n); // the callee set a return hook
  else LeaveFrame(L, L->top - n);
  return true;
}

// A full call: runs a script callee to its end (counts native depth).
void Call(lua_State* L, TaggedValue* func, int nResults);

typedef void (*ProtectedFunction)(lua_State* L, void* ud);
int RunProtected(lua_State* L, ProtectedFunction f, void* ud);
int ProtectedCall(lua_State* L, ProtectedFunction f, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc);

[[noreturn]] void Throw(lua_State* L, int status);
void SetErrorObject(lua_State* L, int status, TaggedValue* oldTop);

void CallHook(lua_State* L, int event, int line);

int Resume(lua_State* L, int nArgs);
int Yield(lua_State* L, int nResults);

} // namespace svm
