// Error raising, the value operations' error messages, chunk identifiers,
// message formatting and the debug interface.

#include "scriptvm/vm_debug.h"

#include "scriptvm/vm_api.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"
#include "scriptvm/vm_verify.h"

#include <cstdio>
#include <cstring>

namespace svm {

namespace {

// Indexed by tag + 1, so tag -1 maps to "no value" in entry 0.
const char* const kTypeNames[] = {"no value", "nil",      "boolean",  "userdata", "number", "string",
                                  "table",    "function", "userdata", "thread",   "proto",  "upval"};

// Growth at least doubles the capacity, so repeated small appends stay cheap. For example, with
// capacity 32, len 30 and n 10, want becomes 64. A zero-length append returns before touching the
// buffer.
void Append(lua_State* L, ByteBuffer* b, const char* s, size_t n) {
  if (n == 0) return;
  if (b->len + n > b->capacity) {
    size_t want = b->capacity * 2;
    if (want < b->len + n) want = b->len + n;
    BufferOpenSpace(L, b, want);
  }
  std::memcpy(b->data + b->len, s, n);
  b->len += n;
}

void AppendNumber(lua_State* L, ByteBuffer* b, lua_Number n) {
  char text[kNumberBufferSize];
  int len = NumberToText(n, text);
  Append(L, b, text, static_cast<size_t>(len));
}

// The text of an RK operand naming a string constant, else "?".
const char* ConstantText(const FunctionPrototype* p, int rk) {
  // A register operand, or a constant that is not a string, gives "?".
  if (IsConstantRK(rk) && IsString(&p->k[RKIndex(rk)])) return StrValue(&p->k[RKIndex(rk)])->data();
  return "?";
}

} // namespace

// First the local-variable table is asked, with reg + 1 because LocalName counts locals from 1.
// Otherwise the name comes from the opcode of the instruction that FindRegisterWriter reports for
// reg before pc.
const char* RegisterName(const FunctionPrototype* p, int pc, int reg, const char** name) {
  *name = LocalName(p, reg + 1, pc);
  if (*name) return "local";
  int w = FindRegisterWriter(p, pc, reg);
  // A negative result means no writing instruction was found, so the register stays unnamed.
  if (w < 0) return nullptr;
  Instruction i = p->code[w];
  switch (static_cast<Op>(GetOpcode(i))) {
    case Op::GetGlobal: {
      const TaggedValue* k = &p->k[GetBx(i)];
      if (!IsString(k)) return nullptr;
      *name = StrValue(k)->data();
      return "global";
    }
    case Op::Move:
      // Only a copy from a lower register is traced, by naming that source register at the same
      // pc. A copy from a higher register gives no name.
      if (GetB(i) < GetA(i)) return RegisterName(p, pc, GetB(i), name);
      return nullptr;
    case Op::GetTable: *name = ConstantText(p, GetC(i)); return "field";
    case Op::GetUpval: {
      int b = GetB(i);
      *name = b < p->sizeUpvalueNames && p->upvalueNames[b] ? p->upvalueNames[b]->data() : "?";
      return "upvalue";
    }
    case Op::Self: *name = ConstantText(p, GetC(i)); return "method";
    default: return nullptr;
  }
}

const char* TypeName(int tag) {
  // Only tags from -1 to TUpvalue have names.
  if (tag < -1 || tag > TUpvalue) return "?";
  return kTypeNames[tag + 1];
}

// Builds the text in the global buffer, which is reset on every call, and then interns it as a
// string. Supported directives are %s, %c, %d, %f, %p and %%. Both %d and %f go through
// NumberToText. Any other directive is copied literally.
const char* PushVFString(lua_State* L, const char* fmt, va_list args) {
  ByteBuffer* b = &G(L)->buff;
  BufferReset(b);
  for (;;) {
    const char* e = std::strchr(fmt, '%');
    if (e == nullptr) break;
    Append(L, b, fmt, static_cast<size_t>(e - fmt));
    switch (e[1]) {
      case 's': {
        const char* s = va_arg(args, const char*);
        // A null string argument prints as "(null)".
        if (s == nullptr) s = "(null)";
        Append(L, b, s, std::strlen(s));
        break;
      }
      case 'c': {
        char c = static_cast<char>(va_arg(args, int));
        Append(L, b, &c, 1);
        break;
      }
      case 'd': AppendNumber(L, b, static_cast<lua_Number>(va_arg(args, int))); break;
      case 'f': AppendNumber(L, b, static_cast<lua_Number>(va_arg(args, double))); break;
      case 'p': {
        char text[4 * sizeof(void*) + 8];
        int len = std::snprintf(text, sizeof text, "%p", va_arg(args, void*));
        Append(L, b, text, static_cast<size_t>(len));
        break;
      }
      case '%': Append(L, b, "%", 1); break;
      // An unknown directive such as "%x" is copied as both characters. A trailing lone '%' is
      // copied as one character.
      default: Append(L, b, e, e[1] ? 2 : 1); break;
    }
    // When '%' is the last character, fmt is moved only past it, so the final append copies
    // nothing. Stepping by two would read past the terminator.
    if (e[1] == '\0') {
      fmt = e + 1;
      break;
    }
    fmt = e + 2;
  }
  Append(L, b, fmt, std::strlen(fmt));
  // The returned text belongs to the pushed string, not to the reused buffer.
  StringObject* s = NewString(L, b->data, b->len);
  SetString(L->top, s);
  ++L->top;
  return s->data();
}

const char* PushFString(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* s = PushVFString(L, fmt, args);
  va_end(args);
  return s;
}

// A leading '=' keeps the rest as it is. A leading '@' keeps a file name, replacing its head with
// "..." when it is too long. Any other source is shown as its first line inside [string "..."].
// For example, "x=1\ny=2" becomes [string "x=1..."].
void ChunkId(char* out, const char* source, size_t bufferLen) {
  if (*source == '=') {
    std::snprintf(out, bufferLen, "%s", source + 1);
    return;
  }
  if (*source == '@') {
    ++source;
    // For example, with bufferLen 60, max is 52, so a 70-character name keeps "..." plus its last
    // 52 characters.
    size_t max = bufferLen - 8; // room for " '...' "
    size_t len = std::strlen(source);
    if (len > max) std::snprintf(out, bufferLen, "...%s", source + len - max);
    else std::snprintf(out, bufferLen, "%s", source);
    return;
  }
  size_t max = bufferLen - 17; // room for " [string \"...\"] "
  size_t len = std::strcspn(source, "\n\r");
  if (len > max) len = max;
  // The text is marked as cut when it stopped at a line break or at the length limit, not at the
  // end of the string.
  bool cut = source[len] != '\0';
  std::snprintf(out, bufferLen, "[string \"%.*s%s\"]", static_cast<int>(len), source, cut ? "..." : "");
}

// Returns the index of the instruction being executed; savedPc points one past it, hence the -1.
// For the running record, the live pc is copied from the state first. A native record gives -1.
int CurrentPc(lua_State* L, CallRecord* ci) {
  if (!CallIsScript(ci)) return -1;
  if (ci == L->ci) ci->savedPc = L->savedPc;
  const FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(ci->func))->p;
  return static_cast<int>(ci->savedPc - p->code) - 1;
}

int CurrentLine(lua_State* L, CallRecord* ci) {
  int pc = CurrentPc(L, ci);
  if (pc < 0) return -1;
  const FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(ci->func))->p;
  return p->lineInfo != nullptr && pc < p->sizeLineInfo ? p->lineInfo[pc] : 0;
}

// errFunc is a stack offset, so the handler is found again with RestoreStack. The message is
// shifted up one slot and the handler is placed under it. The handler is then called with one
// result, which takes the message's place. A handler that is not a function raises LUA_ERRERR
// instead.
void ErrorMessage(lua_State* L) {
  if (L->errFunc != 0) {
    TaggedValue* handler = RestoreStack(L, L->errFunc);
    if (!IsFunction(handler)) Throw(L, LUA_ERRERR);
    L->top[0] = L->top[-1]; // the message moves up
    L->top[-1] = *handler;  // the handler goes below it
    ++L->top;
    CheckStack(L, 0);
    Call(L, L->top - 2, 1);
  }
  Throw(L, LUA_ERRRUN);
}

void RunError(lua_State* L, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  const char* msg = PushVFString(L, fmt, args);
  va_end(args);
  // Only a running script function gets the "chunk:line: " prefix; the messages of native
  // functions stay as given.
  if (CallIsScript(L->ci)) {
    char chunk[LUA_IDSIZE];
    const FunctionPrototype* p = CurrentScriptClosure(L)->p;
    ChunkId(chunk, p->source ? p->source->data() : "?", LUA_IDSIZE);
    PushFString(L, "%s:%d: %s", chunk, CurrentLine(L, L->ci), msg);
    // The prefixed message overwrites the plain one and one slot is popped, so one message is left
    // on top.
    L->top[-2] = L->top[-1];
    --L->top;
  }
  ErrorMessage(L);
}

void TypeError(lua_State* L, const TaggedValue* o, const char* operation) {
  const char* name = nullptr;
  const char* kind = nullptr;
  uintptr_t at = reinterpret_cast<uintptr_t>(o);
  // The operand can be named only when it lies among the current script frame's registers, between
  // base and top. Its offset from base is then the register number.
  if (CallIsScript(L->ci) && at >= reinterpret_cast<uintptr_t>(L->base) && at < reinterpret_cast<uintptr_t>(L->top)) {
    int reg = static_cast<int>(o - L->base);
    kind = RegisterName(CurrentScriptClosure(L)->p, CurrentPc(L, L->ci), reg, &name);
  }
  // For example: "attempt to concatenate local 's' (a nil value)".
  if (kind) RunError(L, "attempt to %s %s '%s' (a %s value)", operation, kind, name, TypeName(o->tt));
  else RunError(L, "attempt to %s a %s value", operation, TypeName(o->tt));
}

void ConcatError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2) {
  // Blame goes to the first operand unless it is a string or a number, which can be concatenated;
  // then it goes to the second.
  if (IsString(p1) || IsNumber(p1)) p1 = p2;
  TypeError(L, p1, "concatenate");
}

void ArithError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2) {
  TaggedValue scratch;
  if (ToNumber(p1, &scratch) == nullptr) p2 = p1; // the first operand is to blame
  TypeError(L, p2, "perform arithmetic on");
}

void OrderError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2) {
  const char* t1 = TypeName(p1->tt);
  const char* t2 = TypeName(p2->tt);
  // Equal type names give "attempt to compare two table values"; unequal ones give, for example,
  // "attempt to compare number with nil".
  if (std::strcmp(t1, t2) == 0) RunError(L, "attempt to compare two %s values", t1);
  else RunError(L, "attempt to compare %s with %s", t1, t2);
}

} // namespace svm

// ---- debug interface -----------------------------------------------------------

namespace svm {

namespace {

// The name of the function running in a call record, from the instruction
// of its caller that called it; null when it has none.
const char* FunctionName(lua_State* L, CallRecord* ci, const char** name) {
  // No name is given after tail calls, because the caller's instruction did not call this
  // function. No name is given either when the caller is native, because there is no instruction
  // to read.
  if ((CallIsScript(ci) && ci->tailCalls > 0) || !CallIsScript(ci - 1)) return nullptr;
  CallRecord* caller = ci - 1;
  const FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(caller->func))->p;
  int pc = CurrentPc(L, caller);
  if (pc < 0 || pc >= p->sizeCode) return nullptr;
  Instruction i = p->code[pc];
  switch (static_cast<Op>(GetOpcode(i))) {
    case Op::Call:
    case Op::TailCall:
    // The called function sits in register A of these instructions, so naming that register names
    // the function.
    case Op::TForLoop: return RegisterName(p, pc, GetA(i), name);
    default: return nullptr;
  }
}

void FillSource(lua_Debug* ar, const ClosureBase* f) {
  if (f->isNative) {
    ar->source = "=[C]";
    ar->linedefined = -1;
    ar->lastlinedefined = -1;
    ar->what = "C";
  } else {
    const FunctionPrototype* p = static_cast<const ScriptClosure*>(f)->p;
    ar->source = p->source ? p->source->data() : "=?";
    ar->linedefined = p->lineDefined;
    ar->lastlinedefined = p->lastLineDefined;
    // A lineDefined of 0 marks the main chunk.
    ar->what = p->lineDefined == 0 ? "main" : "Lua";
  }
  ChunkId(ar->short_src, ar->source, LUA_IDSIZE);
}

// A call level lost to tail calls: nothing is known of it.
void FillTailCall(lua_Debug* ar) {
  ar->name = "";
  ar->namewhat = "";
  ar->what = "tail";
  ar->source = "=(tail call)";
  ar->currentline = ar->linedefined = ar->lastlinedefined = -1;
  ar->nups = 0;
  ChunkId(ar->short_src, ar->source, LUA_IDSIZE);
}

// Makes one pass over the option letters. With a null f, the level was lost to tail calls: its
// fields are preset and every option leaves them alone. The caller handles 'L' and 'f'. An unknown
// letter sets status to 0, but the remaining letters are still handled.
int FillInfo(lua_State* L, const char* what, lua_Debug* ar, const ClosureBase* f, CallRecord* ci) {
  int status = 1;
  if (f == nullptr) FillTailCall(ar);
  for (; *what; ++what) {
    switch (*what) {
      case 'S':
        if (f) FillSource(ar, f);
        break;
      case 'l':
        // A function given through '>' has no record, so its current line is -1.
        if (f) ar->currentline = ci ? CurrentLine(L, ci) : -1;
        break;
      case 'u':
        if (f) ar->nups = f->nupvalues;
        break;
      case 'n':
        if (f) {
          ar->namewhat = ci ? FunctionName(L, ci, &ar->name) : nullptr;
          if (ar->namewhat == nullptr) {
            ar->namewhat = "";
            ar->name = nullptr;
          }
        }
        break;
      case 'L':
      case 'f': break;
      default: status = 0; break;
    }
  }
  return status;
}

// A table whose keys are the lines of the function's code, or nil.
void PushValidLines(lua_State* L, const ClosureBase* f) {
  if (f == nullptr || f->isNative) {
    SetNil(L->top++);
    return;
  }
  const FunctionPrototype* p = static_cast<const ScriptClosure*>(f)->p;
  TableObject* t = NewTable(L, 0, 0);
  SetTable(L->top++, t);
  // Each instruction's line becomes a key with value true. A line holding several instructions
  // appears once.
  for (int i = 0; i < p->sizeLineInfo; ++i) SetBoolean(TableSetInt(L, t, p->lineInfo[i]), true);
}

// The local n of a call record and its slot, or null.
const char* FindLocal(lua_State* L, CallRecord* ci, int n, TaggedValue** slot) {
  // A declared local at the current pc is preferred. Otherwise any slot inside the frame is
  // reported as "(*temporary)". The frame ends at top for the running record, or at the next
  // record's function slot for an older one.
  const char* name = nullptr;
  if (CallIsScript(ci)) {
    const FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(ci->func))->p;
    name = LocalName(p, n, CurrentPc(L, ci));
  }
  if (name == nullptr) {
    TaggedValue* limit = ci == L->ci ? L->top : ci[1].func;
    if (n > 0 && limit - ci->base >= n) name = "(*temporary)";
  }
  // n counts from 1. With base at slot 10, n = 3 selects slot 12. When n <= 0, name stays null.
  if (name) *slot = ci->base + (n - 1);
  return name;
}

} // namespace

} // namespace svm

using namespace svm;

// Walks down from the current record; each script record also subtracts its tailCalls, the levels
// lost below it. For example, level 1 with tailCalls 2 ends at -2. A negative level fell inside a
// tail-call gap and is reported with i_ci = 0. With tailCalls 0 it ends at 0 on the caller, whose
// index is stored.
int lua_getstack(lua_State* L, int level, lua_Debug* ar) {
  CallRecord* ci = L->ci;
  for (; level > 0 && ci > L->ciBase; --ci) {
    --level;
    if (CallIsScript(ci)) level -= ci->tailCalls; // levels lost to tail calls
  }
  // The base record at ciBase is never reported as a level.
  if (level == 0 && ci > L->ciBase) {
    ar->i_ci = static_cast<int>(ci - L->ciBase);
    return 1;
  }
  if (level < 0) {
    ar->i_ci = 0;
    return 1;
  }
  return 0;
}

// '>' pops the function to describe, so there is no record. An i_ci of 0 leaves func nil, so f is
// null and tail-call information is filled.
int lua_getinfo(lua_State* L, const char* what, lua_Debug* ar) {
  return Guarded(L, [&] {
    TaggedValue func;
    CallRecord* ci = nullptr;
    SetNil(&func);
    if (*what == '>') {
      func = *--L->top;
      ++what;
    } else if (ar->i_ci != 0) {
      ci = L->ciBase + ar->i_ci;
      func = *ci->func;
    }
    const ClosureBase* f = IsFunction(&func) ? ClosureValue(&func) : nullptr;
    int status = FillInfo(L, what, ar, f, ci);
    // The function is pushed before the line table, so with both options the table ends on top.
    if (std::strchr(what, 'f')) *L->top++ = func;
    if (std::strchr(what, 'L')) PushValidLines(L, f);
    CheckGC(L);
    return status;
  });
}

const char* lua_getlocal(lua_State* L, const lua_Debug* ar, int n) {
  // A tail-call level (i_ci 0) has no locals.
  if (ar->i_ci == 0) return nullptr;
  TaggedValue* slot = nullptr;
  const char* name = FindLocal(L, L->ciBase + ar->i_ci, n, &slot);
  // A value is pushed only when a local was found.
  if (name) *L->top++ = *slot;
  return name;
}

const char* lua_setlocal(lua_State* L, const lua_Debug* ar, int n) {
  TaggedValue* slot = nullptr;
  const char* name = ar->i_ci == 0 ? nullptr : FindLocal(L, L->ciBase + ar->i_ci, n, &slot);
  // The value on top is always popped, even when no local matches, so the stack stays balanced.
  --L->top;
  if (name) *slot = *L->top;
  return name;
}

int lua_sethook(lua_State* L, lua_Hook func, int mask, int count) {
  // A null hook or a zero mask disables both, so a mask without a function never fires.
  if (func == nullptr || mask == 0) {
    mask = 0;
    func = nullptr;
  }
  L->hook = func;
  // baseHookCount is the reload value. hookCount is the countdown that TraceExecution resets from
  // it when it reaches zero.
  L->baseHookCount = count;
  L->hookCount = count;
  L->hookMask = static_cast<uint8_t>(mask);
  return 1;
}

lua_Hook lua_gethook(lua_State* L) { return L->hook; }

int lua_gethookmask(lua_State* L) { return L->hookMask; }

// Returns the configured count, not the remaining countdown.
int lua_gethookcount(lua_State* L) { return L->baseHookCount; }
