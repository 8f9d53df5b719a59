// Calls, stack growth, errors and coroutines.

#include "scriptvm/vm_call.h"

#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_execute.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"

namespace svm {

namespace {

// Uses the old stack address as an integer saved before the resize, so a pointer into the old
// block is never dereferenced. Only its byte offset is carried over to the new block.
TaggedValue* Rebase(TaggedValue* p, uintptr_t oldStack, TaggedValue* newStack) {
  return reinterpret_cast<TaggedValue*>(reinterpret_cast<char*>(newStack) +
                                        (reinterpret_cast<uintptr_t>(p) - oldStack));
}

void RestoreCallRecordLimit(lua_State* L) {
  // NextCallRecord can leave the array above kMaxCallRecords after an overflow. It shrinks back to
  // the limit only once the records in use, plus one, fit below it.
  if (L->ciSize > kMaxCallRecords) {
    ptrdiff_t inUse = L->ci - L->ciBase;
    if (inUse + 1 < kMaxCallRecords) ReallocCallRecords(L, kMaxCallRecords);
  }
}

// A value that is not a function is called through its "__call", which
// receives it as the first argument.
TaggedValue* TryFunctionTM(lua_State* L, TaggedValue* func) {
  const TaggedValue* tm = GetTMByObject(L, func, TMCall);
  ptrdiff_t funcOffset = SaveStack(L, func);
  if (!IsFunction(tm)) TypeError(L, func, "call");
  // Shifts func and its arguments up one slot, so the original value becomes the first argument
  // and the handler takes func's slot. CheckStack may then move the stack, which is why func is
  // reloaded from its saved offset.
  for (TaggedValue* p = L->top; p > func; --p) p[0] = p[-1];
  ++L->top;
  CheckStack(L, 0);
  func = RestoreStack(L, funcOffset);
  *func = *tm;
  return func;
}

// Lays out a vararg frame: the extra arguments stay below the new base.
TaggedValue* AdjustVarargs(lua_State* L, FunctionPrototype* p, int actual) {
  int nFixed = p->numParams;
  // Room for the missing parameters' nils, the moved parameters and the
  // "arg" table: with few arguments that is nearly twice the parameters.
  CheckStack(L, nFixed + (actual < nFixed ? nFixed - actual : 0) + 1);
  // Missing fixed parameters become nil, so from here on actual is at least nFixed and nExtra
  // below is never negative.
  for (; actual < nFixed; ++actual) SetNil(L->top++);
  TableObject* argTable = nullptr;
  if (p->isVararg & kVarargNeedsArg) {
    int nExtra = actual - nFixed;
    CheckGC(L);
    argTable = NewTable(L, nExtra, 1);
    // The extra arguments are the top nExtra values. For example, with 2 fixed parameters and 5
    // arguments, nExtra is 3 and array[0..2] takes top[-3..-1].
    for (int i = 0; i < nExtra; ++i) argTable->array[i] = L->top[i - nExtra];
    SetNumber(TableSetStr(L, argTable, NewString(L, "n")), static_cast<lua_Number>(nExtra));
  }
  TaggedValue* base = MoveFixedParameters(L, nFixed, actual);
  if (argTable) SetTable(L->top++, argTable);
  return base;
}

TaggedValue* CallReturnHooks(lua_State* L, TaggedValue* firstResult) {
  // The hooks may grow the stack, so the first result is kept as an offset.
  ptrdiff_t fr = SaveStack(L, firstResult);
  CallHook(L, LUA_HOOKRET, -1);
  if (CallIsScript(L->ci)) {
    while ((L->hookMask & LUA_MASKRET) && L->ci->tailCalls-- > 0) CallHook(L, LUA_HOOKTAILRET, -1);
  }
  return RestoreStack(L, fr);
}

void ResetThread(lua_State* L, int status) {
  L->ci = L->ciBase;
  L->base = L->ci->base;
  // With no protected call left, the whole thread unwinds to its base record. Upvalues above the
  // base are closed before the error object overwrites that slot.
  CloseUpvalues(L, L->base);
  SetErrorObject(L, status, L->base);
  L->nCcalls = L->baseCcalls;
  L->allowHook = 1;
  RestoreCallRecordLimit(L);
  L->errFunc = 0;
  L->errorJmp = nullptr;
}

int ResumeError(lua_State* L, const char* msg) {
  // The message replaces everything above the current base and is the only value returned.
  L->top = L->ci->base;
  SetString(L->top, NewString(L, msg));
  ++L->top;
  return LUA_ERRRUN;
}

void ResumeBody(lua_State* L, void* ud) {
  TaggedValue* firstArg = static_cast<TaggedValue*>(ud);
  if (L->status == 0) {
    // Start: call the value below the arguments.
    if (PrepareCall(L, firstArg - 1, LUA_MULTRET) != kCallScript) return;
  } else {
    L->status = 0;
    if (!CallIsScript(L->ci)) {
      // Suspended in a native function: the resume arguments are its results.
      if (FinishCall(L, firstArg) != 0) L->top = L->ci->top;
      if (L->ci == L->ciBase) return; // the coroutine's own function was native
    } else {
      L->base = L->ci->base; // suspended in a hook: carry on where it stopped
    }
  }
  // Runs as many levels as there are records above the base, so every suspended script frame is
  // finished.
  Execute(L, static_cast<int>(L->ci - L->ciBase));
}

} // namespace

void ReallocStack(lua_State* L, int newSize) {
  uintptr_t oldStack = reinterpret_cast<uintptr_t>(L->stack);
  // The block has kExtraStack + 1 slots beyond stackLast. CheckStack measures room only up to
  // stackLast, so that tail is slack.
  int realSize = newSize + 1 + kExtraStack;
  TaggedValue* stack =
      ResizeVector<TaggedValue>(L, L->stack, static_cast<size_t>(L->stackSize), static_cast<size_t>(realSize));
  // Only the new slots are cleared. The old ones keep their values through the resize.
  for (int i = L->stackSize; i < realSize; ++i) SetNil(stack + i);
  L->stack = stack;
  L->stackSize = realSize;
  L->stackLast = stack + newSize;
  L->top = Rebase(L->top, oldStack, stack);
  L->base = Rebase(L->base, oldStack, stack);
  for (GCObject* up = L->openUpval; up; up = up->next) {
    UpvalueObject* uv = static_cast<UpvalueObject*>(up);
    uv->v = Rebase(uv->v, oldStack, stack);
  }
  for (CallRecord* ci = L->ciBase; ci <= L->ci; ++ci) {
    ci->top = Rebase(ci->top, oldStack, stack);
    ci->base = Rebase(ci->base, oldStack, stack);
    ci->func = Rebase(ci->func, oldStack, stack);
  }
}

void GrowStack(lua_State* L, int n) {
  // Doubling covers small requests and adding n covers large ones. For example, with stackSize 45,
  // n = 20 gives 90 and n = 100 gives 145.
  if (n <= L->stackSize) ReallocStack(L, 2 * L->stackSize);
  else ReallocStack(L, L->stackSize + n);
}

void ReallocCallRecords(lua_State* L, int newSize) {
  ptrdiff_t current = L->ci - L->ciBase;
  L->ciBase = ResizeVector<CallRecord>(L, L->ciBase, static_cast<size_t>(L->ciSize), static_cast<size_t>(newSize));
  L->ciSize = newSize;
  L->ci = L->ciBase + current;
  L->ciEnd = L->ciBase + newSize - 1;
}

CallRecord* NextCallRecord(lua_State* L) {
  if (L->ci == L->ciEnd) {
    // Being full while already above the limit means the error handling of an earlier overflow
    // overflowed too.
    if (L->ciSize > kMaxCallRecords) Throw(L, LUA_ERRERR); // still over the limit: give up at once
    ReallocCallRecords(L, 2 * L->ciSize);
    // The grown array is kept, so the handling of this error has records to spare.
    if (L->ciSize > kMaxCallRecords) RunError(L, "stack overflow");
  }
  return ++L->ci;
}

int PrepareCall(lua_State* L, TaggedValue* func, int nResults) {
  if (!IsFunction(func)) func = TryFunctionTM(L, func);
  ptrdiff_t funcOffset = SaveStack(L, func);
  // The caller's pc is stored in its own record before the callee's record is pushed.
  L->ci->savedPc = L->savedPc;
  ClosureBase* cl = ClosureValue(func);
  if (!cl->isNative) {
    FunctionPrototype* p = static_cast<ScriptClosure*>(cl)->p;
    CheckStack(L, p->maxStackSize);
    // CheckStack may have moved the stack, so func is rebuilt from its offset.
    func = RestoreStack(L, funcOffset);
    TaggedValue* base;
    if (!p->isVararg) {
      base = func + 1;
      // Missing arguments need nothing here, because EnterScriptFrame sets every slot from the top
      // up to the frame top to nil.
      if (L->top > base + p->numParams) L->top = base + p->numParams; // extra arguments dropped
    } else {
      int nArgs = static_cast<int>(L->top - func) - 1;
      ptrdiff_t baseOffset = SaveStack(L, AdjustVarargs(L, p, nArgs));
      // AdjustVarargs raised the base by the arguments it moved, so room for maxStackSize is
      // checked again from the new position.
      CheckStack(L, p->maxStackSize);
      base = RestoreStack(L, baseOffset);
      func = RestoreStack(L, funcOffset);
    }
    EnterScriptFrame(L, NextCallRecord(L), func, base, p, nResults);
    if (L->hookMask & LUA_MASKCALL) {
      ++L->savedPc; // hooks assume pc is already past the instruction
      CallHook(L, LUA_HOOKCALL, -1);
      --L->savedPc;
    }
    return kCallScript;
  }
  CheckStack(L, kMinStack);
  CallRecord* ci = NextCallRecord(L);
  ci->func = RestoreStack(L, funcOffset);
  L->base = ci->base = ci->func + 1;
  // A native function starts with kMinStack guaranteed slots above its arguments.
  ci->top = L->top + kMinStack;
  ci->nResults = nResults;
  ci->tailCalls = 0;
  if (L->hookMask & LUA_MASKCALL) CallHook(L, LUA_HOOKCALL, -1);
  int n = static_cast<NativeClosure*>(ClosureValue(L->ci->func))->f(L);
  // A negative count is Yield's signal: the native frame stays on the record stack for Resume to
  // finish.
  if (n < 0) return kCallYielded;
  // A native function's n results are the top n stack values.
  FinishCall(L, L->top - n);
  return kCallNativeDone;
}

int FinishCall(lua_State* L, TaggedValue* firstResult) {
  if (L->hookMask & LUA_MASKRET) firstResult = CallReturnHooks(L, firstResult);
  return LeaveFrame(L, firstResult);
}

void Call(lua_State* L, TaggedValue* func, int nResults) {
  // The exact limit raises an ordinary error. Counts between it and one eighth above it are let
  // through so an error handler can run. For example, with a limit of 200, calls 201 to 224
  // proceed and 225 gives LUA_ERRERR.
  if (++L->nCcalls >= kMaxNativeCalls) {
    if (L->nCcalls == kMaxNativeCalls) RunError(L, "C stack overflow");
    else if (L->nCcalls >= kMaxNativeCalls + (kMaxNativeCalls >> 3))
      Throw(L, LUA_ERRERR); // an error handler ran out of room too
  }
  // Metamethods are mostly native (the engine's table handlers): call those
  // straight when nothing needs the general path.
  if (IsFunction(func) && ClosureValue(func)->isNative && !(L->hookMask & (LUA_MASKCALL | LUA_MASKRET)) &&
      L->stackLast - L->top > kMinStack && L->ci != L->ciEnd) {
    // These conditions are exactly RunNativeFrame's preconditions: a native function, no call or
    // return hook, kMinStack room and a free record.
    RunNativeFrame(L, func, static_cast<NativeClosure*>(ClosureValue(func)), nResults, L->savedPc);
  } else if (PrepareCall(L, func, nResults) == kCallScript) {
    // Runs just the new script frame and returns when it does.
    Execute(L, 1);
  }
  --L->nCcalls;
  CheckGC(L);
}

void SetErrorObject(lua_State* L, int status, TaggedValue* oldTop) {
  switch (status) {
    case LUA_ERRMEM: SetString(oldTop, NewString(L, "not enough memory")); break;
    case LUA_ERRERR: SetString(oldTop, NewString(L, "error in error handling")); break;
    // The error value is on the top of the stack.
    default: *oldTop = L->top[-1]; break; // runtime and syntax errors carry their value
  }
  // The error object ends up as the only value above oldTop.
  L->top = oldTop + 1;
}

void Throw(lua_State* L, int status) {
  // The innermost protected call reads its status from its record after catching the exception.
  if (L->errorJmp) {
    L->errorJmp->status = status;
    throw ErrorUnwind{};
  }
  L->status = static_cast<uint8_t>(status);
  ResetThread(L, status);
  // The panic function sees the thread already reset, with the error object at its base.
  if (G(L)->panic) G(L)->panic(L);
  throw PanicUnwind{};
}

int RunProtected(lua_State* L, ProtectedFunction f, void* ud) {
  uint16_t oldNCcalls = L->nCcalls;
  ProtectedRecord record;
  record.previous = L->errorJmp;
  record.status = 0;
  L->errorJmp = &record;
  // Restores the record chain however the frame is left.
  struct Unlink {
    lua_State* L;
    ProtectedRecord* previous;
    // Restores errorJmp on every way out of the frame: normal return, a caught error, a rethrow or
    // any other exception.
    ~Unlink() { L->errorJmp = previous; }
  } unlink{L, record.previous};
  try {
    f(L, ud);
  } catch (const ErrorUnwind&) {
    // Throw sets the status of L->errorJmp. A zero status here means the throw went to another
    // record, so it passes outward.
    if (record.status == 0) throw; // raised for another thread's protected call
    L->nCcalls = oldNCcalls;
  }
  return record.status;
}

int ProtectedCall(lua_State* L, ProtectedFunction f, void* ud, ptrdiff_t oldTop, ptrdiff_t errFunc) {
  uint16_t oldNCcalls = L->nCcalls;
  ptrdiff_t oldCi = SaveCallRecord(L, L->ci);
  uint8_t oldAllowHook = L->allowHook;
  ptrdiff_t oldErrFunc = L->errFunc;
  L->errFunc = errFunc;
  int status = RunProtected(L, f, ud);
  if (status != 0) {
    // The saved top is an offset because the stack may have been reallocated during the call.
    // Upvalues above it are closed before the error object is written there.
    TaggedValue* top = RestoreStack(L, oldTop);
    CloseUpvalues(L, top);
    SetErrorObject(L, status, top);
    L->nCcalls = oldNCcalls;
    L->ci = RestoreCallRecord(L, oldCi);
    L->base = L->ci->base;
    L->savedPc = L->ci->savedPc;
    L->allowHook = oldAllowHook;
    RestoreCallRecordLimit(L);
  }
  // errFunc is restored whether or not an error occurred.
  L->errFunc = oldErrFunc;
  return status;
}

void CallHook(lua_State* L, int event, int line) {
  lua_Hook hook = L->hook;
  if (hook == nullptr || !L->allowHook) return;
  ptrdiff_t top = SaveStack(L, L->top);
  // The hook may grow the stack, so both tops are saved as offsets.
  ptrdiff_t ciTop = SaveStack(L, L->ci->top);
  lua_Debug ar{};
  ar.event = event;
  ar.currentline = line;
  // A tail return has no record of its own to report.
  ar.i_ci = event == LUA_HOOKTAILRET ? 0 : static_cast<int>(L->ci - L->ciBase);
  CheckStack(L, kMinStack);
  L->ci->top = L->top + kMinStack;
  // Disables hooks while the hook runs, so it cannot re-enter itself.
  L->allowHook = 0;
  hook(L, &ar);
  L->allowHook = 1;
  L->ci->top = RestoreStack(L, ciTop);
  L->top = RestoreStack(L, top);
}

int Resume(lua_State* L, int nArgs) {
  // A coroutine can be resumed only if it has yielded or has never started. Never started means
  // status 0 with only the base record.
  if (L->status != LUA_YIELD && (L->status != 0 || L->ci != L->ciBase))
    return ResumeError(L, "cannot resume non-suspended coroutine");
  if (L->nCcalls >= kMaxNativeCalls) return ResumeError(L, "C stack overflow");
  // baseCcalls marks the native depth of this resume. Yield compares against it to refuse yields
  // from a nested call.
  L->baseCcalls = ++L->nCcalls;
  int status = RunProtected(L, ResumeBody, L->top - nArgs);
  if (status != 0) {
    L->status = static_cast<uint8_t>(status); // dead for resumption
    SetErrorObject(L, status, L->top);
    L->ci->top = L->top;
  } else {
    // After a normal return the status is LUA_YIELD if the body yielded, or 0 if it ran to its
    // end.
    status = L->status;
  }
  --L->nCcalls;
  return status;
}

int Yield(lua_State* L, int nResults) {
  if (L->nCcalls > L->baseCcalls) RunError(L, "attempt to yield across metamethod/C-call boundary");
  // The yielded values are the top nResults. ResumeBody passes them on as results when the
  // coroutine is resumed.
  L->base = L->top - nResults; // the yielded values
  L->status = LUA_YIELD;
  // The native caller returns this value, which PrepareCall and RunNativeFrame read as a yield.
  return -1;
}

} // namespace svm
