// The execution loop: threaded dispatch over the opcode table, with the
// number, table and call fast paths inline.

#include "scriptvm/vm_execute.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <cmath>

namespace svm {

namespace {

int LineOf(const FunctionPrototype* p, int pc) {
  return p->lineInfo != nullptr && pc >= 0 && pc < p->sizeLineInfo ? p->lineInfo[pc] : 0;
}

// Count and line hooks before an instruction.
void TraceExecution(lua_State* L, const Instruction* pc) {
  uint8_t mask = L->hookMask;
  const Instruction* oldPc = L->savedPc;
  L->savedPc = pc;
  if ((mask & LUA_MASKCOUNT) && L->hookCount == 0) {
    L->hookCount = L->baseHookCount;
    CallHook(L, LUA_HOOKCOUNT, -1);
  }
  if (mask & LUA_MASKLINE) {
    const FunctionPrototype* p = CurrentScriptClosure(L)->p;
    int npc = static_cast<int>(pc - p->code) - 1;
    int line = LineOf(p, npc);
    // A new function, a backward jump (loops on one line) or a new line.
    if (npc == 0 || pc <= oldPc || line != LineOf(p, static_cast<int>(oldPc - p->code) - 1))
      CallHook(L, LUA_HOOKLINE, line);
  }
}

// A raw read stands when it found a value or no "__index" can apply.
inline bool RawReadStands(const TableObject* h, const TaggedValue* res) {
  return !IsNil(res) || h->metatable == nullptr || (h->metatable->absentFlags & (1u << TMIndex));
}

// After a raw miss in h, whose metatable may have "__index": follows the
// "__index" tables, each read raw as the general path reads them. The value
// found (nil once a table has no "__index"), or null when a hop needs the
// general path: a function handler, a value that is not a table, a chain
// at the length limit.
inline const TaggedValue* FollowIndexTables(lua_State* L, TableObject* h, const TaggedValue* key) {
  for (int hop = 1; hop < kMetaChainLimit; ++hop) {
    const TaggedValue* tm = FastTM(L, h->metatable, TMIndex);
    if (tm == nullptr) return &kNilObject;
    if (tm->tt != TTable) return nullptr;
    h = TableValue(tm);
    const TaggedValue* res = key->tt == TString ? TableGetStr(h, StrValue(key)) : TableGet(h, key);
    if (!IsNil(res)) return res;
  }
  return nullptr;
}

// The slot an operand field names from origin: the field times the 16
// bytes of a value, taken as one shift and mask of the instruction (the
// field's own shift and mask, then a multiply, cost two steps more on
// every instruction).
template <int kPos, int kBits>
inline TaggedValue* SlotAt(TaggedValue* origin, Instruction i) {
  static_assert(sizeof(TaggedValue) == 16 && kPos >= 4, "a slot offset is the field shifted left by 4");
  return reinterpret_cast<TaggedValue*>(reinterpret_cast<char*>(origin) +
                                        ((i >> (kPos - 4)) & (((1u << kBits) - 1u) << 4)));
}

bool ToNumberInPlace(TaggedValue* o) {
  TaggedValue scratch;
  const TaggedValue* n = ToNumber(o, &scratch);
  if (n == nullptr) return false;
  SetNumber(o, n->v.n);
  return true;
}

} // namespace

void Execute(lua_State* L, int nExecCalls) {
// The slots above the numbering's last (45..63) run as no-ops.
#define SVM_TAIL_SLOTS(label)                                                                                     \
  label, label, label, label, label, label, label, label, label, label, label, label, label, label, label, label, \
      label, label, label
  static_assert(kOpFieldValues - kOpSlots == 19, "SVM_TAIL_SLOTS lists every slot past the numbering");
  static void* const kDispatch[kOpFieldValues] = {
#define SVM_OP_LABEL(slot, name, ...) &&op_##name,
#define SVM_FREE_LABEL(slot) &&op_Unused,
      SVM_OPCODES(SVM_OP_LABEL, SVM_FREE_LABEL) SVM_TAIL_SLOTS(&&op_Unused)
#undef SVM_OP_LABEL
#undef SVM_FREE_LABEL
  };
  // While a line or count hook is set, every slot leads to op_Hook first.
  static void* const kHookDispatch[kOpFieldValues] = {
#define SVM_HOOK_LABEL(...) &&op_Hook,
      SVM_OPCODES(SVM_HOOK_LABEL, SVM_HOOK_LABEL) SVM_TAIL_SLOTS(&&op_Hook)
#undef SVM_HOOK_LABEL
  };
#undef SVM_TAIL_SLOTS

  ScriptClosure* cl;
  TaggedValue* base;
  TaggedValue* k;
  const Instruction* pc;
  Instruction i;
  TaggedValue* ra;
  void* const* dispatch;
  ClosureBase* callee; // of a call: shared by the call and tail call paths
  int nResults;

// The hook mask changes only in code the loop calls out to (a native
// function, a metamethod, a finalizer, a hook), so the table is chosen again
// after every such call instead of testing the mask before every instruction.
#define CHOOSE_DISPATCH() (dispatch = (L->hookMask & (LUA_MASKLINE | LUA_MASKCOUNT)) ? kHookDispatch : kDispatch)
// Operations that may raise, call a metamethod or reach the collector save
// pc first and reload base after: the stack may have moved.
#define PROTECT(x)     \
  do {                 \
    L->savedPc = pc;   \
    x;                 \
    base = L->base;    \
    CHOOSE_DISPATCH(); \
  } while (0)
#define RA() SlotAt<kPosA, kSizeA>(base, i)
#define RB() SlotAt<kPosB, kSizeB>(base, i)
// The fast paths fall through; the general paths are placed out of line.
#define LIKELY(x) __builtin_expect(!!(x), 1)
#define UNLIKELY(x) __builtin_expect(!!(x), 0)
// A register or a constant: the origin is chosen without a branch.
#define RKB() SlotAt<kPosB, kSizeB - 1>(IsConstantRK(GetB(i)) ? k : base, i)
#define RKC() SlotAt<kPosC, kSizeC - 1>(IsConstantRK(GetC(i)) ? k : base, i)
#define DISPATCH()                \
  do {                            \
    i = *pc++;                    \
    ra = RA();                    \
    goto* dispatch[GetOpcode(i)]; \
  } while (0)
#define DO_JUMP_NEXT() (pc += GetSBx(*pc) + 1)

reentry:
  cl = CurrentScriptClosure(L);
  base = L->base;
  k = cl->p->k;
  pc = L->savedPc;
  CHOOSE_DISPATCH();
  DISPATCH();

op_Hook:
  if (--L->hookCount == 0 || (L->hookMask & LUA_MASKLINE)) {
    TraceExecution(L, pc);
    if (L->status == LUA_YIELD) {
      L->savedPc = pc - 1; // the instruction runs after the resume
      return;
    }
    base = L->base;
    ra = RA();
  }
  CHOOSE_DISPATCH();
  goto* kDispatch[GetOpcode(i)];

op_Move:
  *ra = *RB();
  DISPATCH();

op_LoadK:
  *ra = k[GetBx(i)];
  DISPATCH();

op_LoadBool:
  SetBoolean(ra, GetB(i) != 0);
  if (GetC(i)) ++pc;
  DISPATCH();

op_LoadNil : {
  TaggedValue* rb = RB();
  do {
    SetNil(rb--);
  } while (rb >= ra);
  DISPATCH();
}

op_GetUpval:
  *ra = *cl->upvals()[GetB(i)]->v;
  DISPATCH();

op_GetGlobal : {
  TableObject* env = cl->env;
  const TaggedValue* key = k + GetBx(i);
  const TaggedValue* res = TableGetStr(env, StrValue(key));
  if (RawReadStands(env, res)) {
    *ra = *res;
  } else {
    TaggedValue g;
    SetTable(&g, env);
    PROTECT(GetTable(L, &g, key, ra));
  }
  DISPATCH();
}

op_GetTable : {
  TaggedValue* rb = RB();
  const TaggedValue* rc = RKC();
  if (LIKELY(rb->tt == TTable)) {
    TableObject* h = TableValue(rb);
    const TaggedValue* res;
    int32_t key;
    if (rc->tt == TString) res = TableGetStr(h, StrValue(rc));
    else if (rc->tt == TNumber && NumberIsInteger(rc->v.n, &key)) res = TableGetInt(h, key);
    else res = TableGet(h, rc);
    if (RawReadStands(h, res) || (res = FollowIndexTables(L, h, rc)) != nullptr) {
      *ra = *res;
      DISPATCH();
    }
  }
  PROTECT(GetTable(L, rb, rc, ra));
  DISPATCH();
}

op_SetGlobal : {
  TableObject* env = cl->env;
  const TaggedValue* key = k + GetBx(i);
  const TaggedValue* slot = TableGetStr(env, StrValue(key));
  if (!IsNil(slot)) {
    *const_cast<TaggedValue*>(slot) = *ra;
    env->absentFlags = 0;
    BarrierBack(L, env, ra);
  } else {
    TaggedValue g;
    SetTable(&g, env);
    PROTECT(SetTable(L, &g, key, ra));
  }
  DISPATCH();
}

op_SetUpval : {
  UpvalueObject* uv = cl->upvals()[GetB(i)];
  *uv->v = *ra;
  BarrierForward(L, uv, ra);
  DISPATCH();
}

op_SetTable : {
  const TaggedValue* rb = RKB();
  const TaggedValue* rc = RKC();
  if (LIKELY(ra->tt == TTable)) {
    TableObject* h = TableValue(ra);
    TaggedValue* slot = nullptr;
    int32_t key;
    if (rb->tt == TString) {
      const TaggedValue* found = TableGetStr(h, StrValue(rb));
      if (found != &kNilObject) slot = const_cast<TaggedValue*>(found);
    } else if (rb->tt == TNumber && NumberIsInteger(rb->v.n, &key) &&
               static_cast<uint32_t>(key) - 1u < static_cast<uint32_t>(h->arraySize)) {
      slot = &h->array[key - 1];
    }
    if (slot != nullptr && (!IsNil(slot) || h->metatable == nullptr)) {
      *slot = *rc;
      h->absentFlags = 0;
      BarrierBack(L, h, rc);
      DISPATCH();
    }
  }
  PROTECT(SetTable(L, ra, rb, rc));
  DISPATCH();
}

op_NewTable:
  L->savedPc = pc;
  SetTable(ra, NewTable(L, DecodeFloatByte(GetB(i)), DecodeFloatByte(GetC(i))));
  PROTECT(CheckGC(L));
  DISPATCH();

op_Self : {
  TaggedValue* rb = RB();
  const TaggedValue* rc = RKC();
  ra[1] = *rb;
  if (LIKELY(rb->tt == TTable && rc->tt == TString)) {
    TableObject* h = TableValue(rb);
    const TaggedValue* res = TableGetStr(h, StrValue(rc));
    if (RawReadStands(h, res) || (res = FollowIndexTables(L, h, rc)) != nullptr) {
      *ra = *res;
      DISPATCH();
    }
  }
  PROTECT(GetTable(L, rb, rc, ra));
  DISPATCH();
}

#define ARITH_OP(name, event, expr)                       \
  op_##name : {                                           \
    const TaggedValue* rb = RKB();                        \
    const TaggedValue* rc = RKC();                        \
    if (LIKELY(rb->tt == TNumber && rc->tt == TNumber)) { \
      lua_Number nb = rb->v.n, nc = rc->v.n;              \
      SetNumber(ra, expr);                                \
    } else {                                              \
      PROTECT(Arith(L, ra, rb, rc, event));               \
    }                                                     \
    DISPATCH();                                           \
  }

  ARITH_OP(Add, TMAdd, nb + nc)
  ARITH_OP(Sub, TMSub, nb - nc)
  ARITH_OP(Mul, TMMul, nb * nc)
  ARITH_OP(Div, TMDiv, nb / nc)
  ARITH_OP(Mod, TMMod, ModNumbers(nb, nc))
  ARITH_OP(Pow, TMPow, ArithNumbers(TMPow, nb, nc))
#undef ARITH_OP

op_Unm : {
  TaggedValue* rb = RB();
  if (LIKELY(rb->tt == TNumber)) SetNumber(ra, -rb->v.n);
  else PROTECT(Arith(L, ra, rb, rb, TMUnm));
  DISPATCH();
}

op_Not:
  SetBoolean(ra, IsFalse(RB()));
  DISPATCH();

op_Len : {
  TaggedValue* rb = RB();
  if (rb->tt == TTable) SetNumber(ra, static_cast<lua_Number>(TableLength(TableValue(rb))));
  else if (rb->tt == TString) SetNumber(ra, static_cast<lua_Number>(StrValue(rb)->len));
  else PROTECT(ObjectLength(L, ra, rb));
  DISPATCH();
}

op_Concat : {
  int b = GetB(i), c = GetC(i);
  PROTECT(Concat(L, c - b + 1, c); CheckGC(L));
  base[GetA(i)] = base[b];
  DISPATCH();
}

op_Jmp:
  pc += GetSBx(i);
  DISPATCH();

// A comparison: numbers inline, anything else through the value operations;
// when the answer equals A, take the jump that follows, else skip it.
#define COMPARE_OP(name, numberOp, slowCall)                                            \
  op_##name : {                                                                         \
    const TaggedValue* rb = RKB();                                                      \
    const TaggedValue* rc = RKC();                                                      \
    bool res;                                                                           \
    if (LIKELY(rb->tt == TNumber && rc->tt == TNumber)) res = rb->v.n numberOp rc->v.n; \
    else PROTECT(res = slowCall(L, rb, rc));                                            \
    if (res == (GetA(i) != 0)) DO_JUMP_NEXT();                                          \
    else ++pc;                                                                          \
    DISPATCH();                                                                         \
  }

  COMPARE_OP(Eq, ==, Equal)
  COMPARE_OP(Lt, <, LessThan)
  COMPARE_OP(Le, <=, LessEqual)
#undef COMPARE_OP

op_Test:
  if (IsFalse(ra) != (GetC(i) != 0)) DO_JUMP_NEXT();
  else ++pc;
  DISPATCH();

op_TestSet : {
  TaggedValue* rb = RB();
  if (IsFalse(rb) != (GetC(i) != 0)) {
    *ra = *rb;
    DO_JUMP_NEXT();
  } else {
    ++pc;
  }
  DISPATCH();
}

op_Call:
  nResults = GetC(i) - 1;
  if (GetB(i) != 0) L->top = ra + GetB(i);
  else if (UNLIKELY(L->top <= ra)) L->top = ra + 1; // open arguments that end below the function: none
  if (LIKELY(ra->tt == TFunction && L->ci != L->ciEnd)) {
    callee = ClosureValue(ra);
    if (!callee->isNative) {
      // A script callee with room at hand: enter it here. Varargs stay
      // below the new frame (unless the callee wants the old "arg" table).
      FunctionPrototype* p = static_cast<ScriptClosure*>(callee)->p;
      if (!(L->hookMask & LUA_MASKCALL) && !(p->isVararg & kVarargNeedsArg) &&
          L->top + (p->maxStackSize + p->numParams) < L->stackLast) {
        CallRecord* ci = L->ci;
        ci->savedPc = pc;
        TaggedValue* newBase = ra + 1;
        if (!p->isVararg) {
          if (L->top > newBase + p->numParams) L->top = newBase + p->numParams;
        } else {
          newBase = MoveFixedParameters(L, p->numParams, static_cast<int>(L->top - newBase));
        }
        L->ci = ++ci;
        EnterScriptFrame(L, ci, ra, newBase, p, nResults);
        ++nExecCalls;
        cl = static_cast<ScriptClosure*>(callee);
        base = newBase;
        k = p->k;
        pc = p->code;
        DISPATCH();
      }
    } else if (!(L->hookMask & (LUA_MASKCALL | LUA_MASKRET)) && L->stackLast - L->top > kMinStack) {
    native_call : {
      if (!RunNativeFrame(L, ra, static_cast<NativeClosure*>(callee), nResults, pc)) return; // yielded
      if (nResults >= 0) L->top = L->ci->top;
      base = L->base;
      CHOOSE_DISPATCH();
      DISPATCH();
    }
    }
  }
  L->savedPc = pc;
  switch (PrepareCall(L, ra, nResults)) {
    case kCallScript: ++nExecCalls; goto reentry;
    case kCallNativeDone:
      if (nResults >= 0) L->top = L->ci->top;
      base = L->base;
      CHOOSE_DISPATCH();
      DISPATCH();
    default: return; // yielded
  }

op_TailCall : {
  int b = GetB(i);
  if (b != 0) L->top = ra + b;
  else if (UNLIKELY(L->top <= ra)) L->top = ra + 1; // as for a call
  if (LIKELY(ra->tt == TFunction && L->ci != L->ciEnd) && ClosureValue(ra)->isNative &&
      !(L->hookMask & (LUA_MASKCALL | LUA_MASKRET)) && L->stackLast - L->top > kMinStack) {
    // A native callee of a tail call runs as a plain call; the return that
    // follows hands its results on.
    callee = ClosureValue(ra);
    nResults = LUA_MULTRET;
    goto native_call;
  }
  if (LIKELY(ra->tt == TFunction && !ClosureValue(ra)->isNative)) {
    // A script callee takes over the frame in place: its function and
    // arguments move down over the caller's.
    ScriptClosure* target = static_cast<ScriptClosure*>(ClosureValue(ra));
    FunctionPrototype* p = target->p;
    if (!(L->hookMask & LUA_MASKCALL) && !(p->isVararg & kVarargNeedsArg) &&
        L->stackLast - L->top > p->maxStackSize + p->numParams) {
      CallRecord* ci = L->ci;
      TaggedValue* func = ci->func;
      if (L->openUpval && static_cast<UpvalueObject*>(L->openUpval)->v >= base) CloseUpvalues(L, base);
      int nArgs = static_cast<int>(L->top - ra) - 1;
      for (int j = 0; j <= nArgs; ++j) func[j] = ra[j];
      TaggedValue* newBase = func + 1;
      L->top = newBase + nArgs;
      if (!p->isVararg) {
        if (nArgs > p->numParams) L->top = newBase + p->numParams;
      } else {
        newBase = MoveFixedParameters(L, p->numParams, nArgs);
      }
      int tailCalls = ci->tailCalls;
      EnterScriptFrame(L, ci, func, newBase, p, ci->nResults);
      ci->tailCalls = tailCalls + 1;
      cl = target;
      base = newBase;
      k = p->k;
      pc = p->code;
      DISPATCH();
    }
  }
  L->savedPc = pc;
  switch (PrepareCall(L, ra, LUA_MULTRET)) {
    case kCallScript: {
      // Reuse the caller's frame: move the callee and its arguments down.
      CallRecord* ci = L->ci - 1;
      TaggedValue* func = ci->func;
      TaggedValue* calleeFunc = L->ci->func;
      if (L->openUpval) CloseUpvalues(L, ci->base);
      L->base = ci->base = ci->func + (L->ci->base - calleeFunc);
      int n = 0;
      for (; calleeFunc + n < L->top; ++n) func[n] = calleeFunc[n];
      ci->top = L->top = func + n;
      ci->savedPc = L->savedPc;
      ++ci->tailCalls;
      --L->ci;
      goto reentry;
    }
    case kCallNativeDone:
      base = L->base;
      CHOOSE_DISPATCH();
      DISPATCH();
    default: return; // yielded
  }
}

op_Return : {
  int b = GetB(i);
  if (b != 0) L->top = ra + b - 1;
  if (L->openUpval && static_cast<UpvalueObject*>(L->openUpval)->v >= base) CloseUpvalues(L, base);
  if (UNLIKELY(L->hookMask & LUA_MASKRET)) {
    L->savedPc = pc; // the hooks see the returning instruction
    b = FinishCall(L, ra);
    CHOOSE_DISPATCH(); // a hook may have changed the mask
  } else {
    b = LeaveFrame(L, ra);
  }
  if (--nExecCalls == 0) return;
  // Back in the calling script function, read from its record. The
  // dispatch table stands: the mask changes only in calls out of the loop,
  // each followed by a choice.
  CallRecord* ci = L->ci;
  if (b) L->top = ci->top; // the caller wanted a fixed count
  cl = static_cast<ScriptClosure*>(ClosureValue(ci->func));
  base = ci->base;
  k = cl->p->k;
  pc = ci->savedPc;
  DISPATCH();
}

op_ForLoop : {
  lua_Number step = ra[2].v.n;
  lua_Number idx = ra[0].v.n + step;
  lua_Number limit = ra[1].v.n;
  if (step > 0 ? idx <= limit : limit <= idx) {
    pc += GetSBx(i);
    SetNumber(ra, idx);
    SetNumber(ra + 3, idx);
  }
  DISPATCH();
}

op_ForPrep:
  L->savedPc = pc;
  if (!ToNumberInPlace(ra)) RunError(L, "'for' initial value must be a number");
  else if (!ToNumberInPlace(ra + 1)) RunError(L, "'for' limit must be a number");
  else if (!ToNumberInPlace(ra + 2)) RunError(L, "'for' step must be a number");
  SetNumber(ra, ra[0].v.n - ra[2].v.n);
  pc += GetSBx(i);
  DISPATCH();

op_TForLoop : {
  TaggedValue* cb = ra + 3; // the call's frame
  cb[2] = ra[2];
  cb[1] = ra[1];
  cb[0] = ra[0];
  L->top = cb + 3;
  if (LIKELY(cb->tt == TFunction && ClosureValue(cb)->isNative && L->ci != L->ciEnd &&
             !(L->hookMask & (LUA_MASKCALL | LUA_MASKRET)) && L->stackLast - L->top > kMinStack &&
             L->nCcalls + 1 < kMaxNativeCalls)) {
    // A native iterator (next, a string or coroutine iterator) runs as the
    // general call path runs it, counted as a nested native call (a yield
    // inside it is refused the same way), without the path's set-up.
    ++L->nCcalls;
    RunNativeFrame(L, cb, static_cast<NativeClosure*>(ClosureValue(cb)), GetC(i), pc);
    --L->nCcalls;
    PROTECT(CheckGC(L));
  } else {
    PROTECT(Call(L, cb, GetC(i)));
  }
  L->top = L->ci->top;
  cb = RA() + 3;
  if (!IsNil(cb)) {
    cb[-1] = cb[0];
    DO_JUMP_NEXT();
  } else {
    ++pc;
  }
  DISPATCH();
}

op_SetList : {
  int n = GetB(i);
  int64_t c = GetC(i);
  if (n == 0) {
    n = static_cast<int>(L->top - ra) - 1;
    L->top = L->ci->top;
  }
  if (c == 0) c = *pc++; // the count is the whole next word
  if (ra->tt == TTable) {
    TableObject* h = TableValue(ra);
    int64_t last = (c - 1) * kFieldsPerFlush + n;
    L->savedPc = pc;
    if (last > INT32_MAX) RunError(L, "table overflow");
    if (last - n < 0) {
      // Keys from 0 down: only a loaded chunk's count word of 0 gives them.
      for (; n > 0; --n, --last) {
        TaggedValue* val = ra + n;
        *TableSetInt(L, h, static_cast<int32_t>(last)) = *val;
        BarrierBack(L, h, val);
      }
      DISPATCH();
    }
    if (last > h->arraySize) ResizeArray(L, h, static_cast<int>(last));
    // Every key from last - n + 1 >= 1 to last is in the array part now.
    for (; n > 0; --n) {
      TaggedValue* val = ra + n;
      h->array[--last] = *val;
      BarrierBack(L, h, val);
    }
  }
  DISPATCH();
}

op_Close:
  CloseUpvalues(L, ra);
  DISPATCH();

op_Closure : {
  FunctionPrototype* p = cl->p->p[GetBx(i)];
  int nup = p->nups;
  L->savedPc = pc;
  ScriptClosure* ncl = NewScriptClosure(L, nup, cl->env);
  ncl->p = p;
  for (int j = 0; j < nup; ++j, ++pc) {
    // Each upvalue is described by a pseudo-instruction: share an upvalue of
    // the running closure, or capture a register.
    if (GetOpcode(*pc) == static_cast<unsigned>(Op::GetUpval)) ncl->upvals()[j] = cl->upvals()[GetB(*pc)];
    else ncl->upvals()[j] = FindUpvalue(L, base + GetB(*pc));
  }
  SetFunction(ra, ncl);
  PROTECT(CheckGC(L));
  DISPATCH();
}

op_Vararg : {
  int b = GetB(i) - 1;
  CallRecord* ci = L->ci;
  int n = static_cast<int>(ci->base - ci->func) - cl->p->numParams - 1;
  if (b == LUA_MULTRET) {
    PROTECT(CheckStack(L, n));
    ra = RA();
    b = n;
    L->top = ra + n;
  }
  int copied = b < n ? b : n;
  for (int j = 0; j < copied; ++j) ra[j] = base[j - n];
  for (int j = copied; j < b; ++j) SetNil(ra + j);
  DISPATCH();
}

op_Unused:
  DISPATCH();

#undef PROTECT
#undef RA
#undef RB
#undef RKB
#undef RKC
#undef DISPATCH
#undef CHOOSE_DISPATCH
#undef DO_JUMP_NEXT
#undef LIKELY
#undef UNLIKELY
}

} // namespace svm
