// Error raising, the value operations' error messages, chunk identifiers and
// message formatting.

#include "scriptvm/vm_debug.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <cstdio>
#include <cstring>

namespace svm {

namespace {

const char* const kTypeNames[] = {"no value", "nil",   "boolean",  "userdata", "number", "string",
                                  "table",    "function", "userdata", "thread",   "proto",  "upval"};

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

} // namespace

const char* TypeName(int tag) {
  if (tag < -1 || tag > TUpvalue) return "?";
  return kTypeNames[tag + 1];
}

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
    default: Append(L, b, e, e[1] ? 2 : 1); break;
    }
    if (e[1] == '\0') {
      fmt = e + 1;
      break;
    }
    fmt = e + 2;
  }
  Append(L, b, fmt, std::strlen(fmt));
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

void ChunkId(char* out, const char* source, size_t bufferLen) {
  if (*source == '=') {
    std::snprintf(out, bufferLen, "%s", source + 1);
    return;
  }
  if (*source == '@') {
    ++source;
    size_t max = bufferLen - 8; // room for " '...' "
    size_t len = std::strlen(source);
    if (len > max)
      std::snprintf(out, bufferLen, "...%s", source + len - max);
    else
      std::snprintf(out, bufferLen, "%s", source);
    return;
  }
  size_t max = bufferLen - 17; // room for " [string \"...\"] "
  size_t len = std::strcspn(source, "\n");
  if (len > max) len = max;
  bool cut = source[len] != '\0';
  std::snprintf(out, bufferLen, "[string \"%.*s%s\"]", static_cast<int>(len), source, cut ? "..." : "");
}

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
  if (CallIsScript(L->ci)) {
    char chunk[LUA_IDSIZE];
    const FunctionPrototype* p = CurrentScriptClosure(L)->p;
    ChunkId(chunk, p->source ? p->source->data() : "?", LUA_IDSIZE);
    PushFString(L, "%s:%d: %s", chunk, CurrentLine(L, L->ci), msg);
    L->top[-2] = L->top[-1];
    --L->top;
  }
  ErrorMessage(L);
}

void TypeError(lua_State* L, const TaggedValue* o, const char* operation) {
  // Naming the offending variable (local, global, field, upvalue, method)
  // needs the debug interface's symbolic execution; until it exists the
  // message names the type only.
  RunError(L, "attempt to %s a %s value", operation, TypeName(o->tt));
}

void ConcatError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2) {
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
  if (std::strcmp(t1, t2) == 0)
    RunError(L, "attempt to compare two %s values", t1);
  else
    RunError(L, "attempt to compare %s with %s", t1, t2);
}

} // namespace svm
