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
// Moves the results starting at firstResult into place; returns wanted + 1
// (0 when all were wanted).
int FinishCall(lua_State* L, TaggedValue* firstResult);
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
