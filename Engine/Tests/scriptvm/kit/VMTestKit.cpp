/*
 * Implements the interpreter test helpers directly on the VM's internal calls. A counting
 * allocator records each live block's size so that it can check the old-size contract and refuse
 * chosen allocations. TestState wraps it and checks at close that every byte came back. Compile
 * feeds text to the protected parse through a reader that can split it into pieces, and RunChunk
 * and Outcome build on Compile plus PCall. Stack helpers push at the top and address slots from
 * the frame base, and SamePrototypes compares two prototype trees field by field.
 */
#include "kit/VMTestKit.h"

#include "kit/VMAssembler.h"
#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_protected_load.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>

namespace vmtest {

using namespace svm;

// A null ptr must come with osize 0, and any other ptr must be a recorded block of exactly osize
// bytes; each mismatch only counts a contract error. An nsize of 0 frees the block and returns
// null.
void* CountingAllocator::Alloc(void* ud, void* ptr, size_t osize, size_t nsize) {
  auto* self = static_cast<CountingAllocator*>(ud);
  if (ptr == nullptr) {
    if (osize != 0) ++self->contractErrors;
  } else {
    auto it = self->mBlocks.find(ptr);
    if (it == self->mBlocks.end() || it->second != osize) ++self->contractErrors;
  }
  if (nsize == 0) {
    if (ptr) {
      self->mBlocks.erase(ptr);
      self->bytes -= osize;
      std::free(ptr);
    }
    return nullptr;
  }
  // The index is read before the increment and only counts requests with nsize > 0, so failAt = 0
  // refuses the first such request and failAt = 2 the third.
  long index = static_cast<long>(self->calls++);
  // A refused or failed request returns before touching the map, so the old block stays recorded
  // with its size and is still owned by the caller.
  if (self->failFromNow || index == self->failAt) return nullptr;
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) return nullptr;
  // The old entry is erased before the new one is recorded, which stays correct when realloc
  // returns the same address.
  if (ptr) {
    self->mBlocks.erase(ptr);
    self->bytes -= osize;
  }
  self->mBlocks[block] = nsize;
  self->bytes += nsize;
  if (self->bytes > self->peak) self->peak = self->bytes;
  return block;
}

TestState::TestState() {
  L = lua_newstate(CountingAllocator::Alloc, &alloc);
  if (L) SetCollectorStress(L, CollectorStressFromEnvironment());
}

TestState::~TestState() {
  // The state is closed before the checks, so everything it frees is already subtracted from
  // bytes.
  if (L) lua_close(L);
  EXPECT_EQ(alloc.bytes, 0u);
  EXPECT_EQ(alloc.contractErrors, 0);
}

namespace {

struct CallArgs {
  TaggedValue* func;
  int nresults;
};

void DoCall(lua_State* L, void* ud) {
  auto* args = static_cast<CallArgs*>(ud);
  Call(L, args->func, args->nresults);
}

} // namespace

int PCall(lua_State* L, int nargs, int nresults, ptrdiff_t errFuncSlot) {
  // A slot of 0 means no error handler. Any other index is turned into a saved stack offset
  // through Slot, so negative indices count from the top.
  ptrdiff_t errFunc = errFuncSlot == 0 ? 0 : SaveStack(L, Slot(L, static_cast<int>(errFuncSlot)));
  // The function sits just below its arguments: with nargs = 2 it is at top - 3.
  CallArgs args{L->top - (nargs + 1), nresults};
  int status = ProtectedCall(L, DoCall, &args, SaveStack(L, args.func), errFunc);
  // With all results kept they may reach past the frame's top, which is then raised so that later
  // pushes stay inside the frame.
  if (nresults == LUA_MULTRET && L->top >= L->ci->top) L->ci->top = L->top;
  return status;
}

int Protected(lua_State* L, const std::function<void()>& body) {
  auto run = [](lua_State*, void* ud) { (*static_cast<const std::function<void()>*>(ud))(); };
  // The std::function travels through the void* argument and is only invoked; the const_cast
  // exists just to fit that parameter.
  return ProtectedCall(L, run, const_cast<std::function<void()>*>(&body), SaveStack(L, L->top), 0);
}

int RunAssembly(lua_State* L, const std::string& text, int nresults) {
  std::string error;
  if (!LoadAssembly(L, text, &error)) {
    ADD_FAILURE() << "assembly failed: " << error;
    // -1 marks text that did not assemble. In that case nothing is run and a test failure is
    // recorded.
    return -1;
  }
  return PCall(L, 0, nresults);
}

namespace {

struct TextReader {
  const std::string* text;
  size_t pos;
  size_t pieceSize;
};

// A pieceSize of 0, or one larger than what is left, hands over the rest at once. For a 10-byte
// text with pieceSize 4 the pieces are 4, 4 and 2 bytes, then size 0 and null end the stream.
const char* ReadText(lua_State*, void* ud, size_t* size) {
  auto* r = static_cast<TextReader*>(ud);
  size_t left = r->text->size() - r->pos;
  size_t n = r->pieceSize == 0 || r->pieceSize > left ? left : r->pieceSize;
  *size = n;
  const char* piece = r->text->data() + r->pos;
  r->pos += n;
  return n ? piece : nullptr;
}

} // namespace

int Compile(lua_State* L, const std::string& text, const char* name, size_t pieceSize) {
  TextReader reader{&text, 0, pieceSize};
  ChunkStream z;
  StreamInit(L, &z, ReadText, &reader);
  return ProtectedParse(L, &z, name);
}

int RunChunk(lua_State* L, const std::string& text, int nresults, const char* name) {
  int status = Compile(L, text, name);
  // On a compile error the message stays on the stack and nothing is called.
  if (status != 0) return status;
  return PCall(L, 0, nresults);
}

std::string Outcome(lua_State* L, const std::string& text, const char* name) {
  // The height is taken first so that the results can be read from it on, and everything above it,
  // results or error value, is popped at the end.
  int top = Top(L);
  int status = Compile(L, text, name);
  if (status == 0) status = PCall(L, 0, LUA_MULTRET);
  std::string out;
  if (status != 0) {
    out = "error: " + Text(Slot(L, -1));
    // Statuses other than syntax and runtime errors, such as a memory error, get their number
    // appended.
    if (status != LUA_ERRSYNTAX && status != LUA_ERRRUN) out += " (status " + std::to_string(status) + ")";
  } else {
    for (const std::string& r : Results(L, top)) out += (out.empty() ? "" : "|") + r;
  }
  Pop(L, Top(L) - top);
  return out;
}

const FunctionPrototype* TopPrototype(lua_State* L) { return static_cast<ScriptClosure*>(ClosureValue(L->top - 1))->p; }

std::vector<std::string> Results(lua_State* L, int from) {
  std::vector<std::string> out;
  for (TaggedValue* p = L->base + from; p < L->top; ++p) out.push_back(Text(p));
  return out;
}

void PushNumber(lua_State* L, float n) {
  SetNumber(L->top, n);
  ++L->top;
}

void PushString(lua_State* L, const std::string& s) {
  SetString(L->top, NewString(L, s.data(), s.size()));
  ++L->top;
}

// The closure's upvalues are the nUpvalues values on the top, taken in push order; the closure
// then takes the place of the first of them, and its environment is the globals table.
void PushNative(lua_State* L, lua_CFunction f, int nUpvalues) {
  NativeClosure* c = NewNativeClosure(L, nUpvalues, TableValue(&L->globals));
  c->f = f;
  L->top -= nUpvalues;
  for (int i = 0; i < nUpvalues; ++i) c->upvalue()[i] = L->top[i];
  SetFunction(L->top, c);
  ++L->top;
}

void PushValue(lua_State* L, const TaggedValue* v) {
  *L->top = *v;
  ++L->top;
}

void SetGlobal(lua_State* L, const char* name) {
  TaggedValue key;
  SetString(&key, NewString(L, name));
  // The value stays at top - 1 during the store and is popped only afterwards.
  SetTable(L, &L->globals, &key, L->top - 1);
  --L->top;
}

void GetGlobal(lua_State* L, const char* name) {
  TaggedValue key;
  SetString(&key, NewString(L, name));
  GetTable(L, &L->globals, &key, L->top);
  ++L->top;
}

void SetField(lua_State* L, int tableIndexFromTop, const char* name) {
  TaggedValue key;
  SetString(&key, NewString(L, name));
  // tableIndexFromTop is negative: -2 names the table just below the value.
  SetTable(L, L->top + tableIndexFromTop, &key, L->top - 1);
  --L->top;
}

// Index 1 is the frame's base and -1 the top value; 0 yields the top slot itself.
TaggedValue* Slot(lua_State* L, int index) { return index > 0 ? L->base + (index - 1) : L->top + index; }

int Top(lua_State* L) { return static_cast<int>(L->top - L->base); }

void Pop(lua_State* L, int n) { L->top -= n; }

std::string Text(const TaggedValue* v) {
  switch (v->tt) {
    case TNil: return "nil";
    case TBoolean: return v->v.b ? "true" : "false";
    case TNumber: {
      char text[kNumberBufferSize];
      int len = NumberToText(v->v.n, text);
      return std::string(text, static_cast<size_t>(len));
    }
    case TString: return std::string(StrValue(v)->data(), StrValue(v)->len);
    default: return std::string("<") + TypeName(v->tt) + ">";
  }
}

namespace {

// A null name is compared as the text "<absent>".
std::string StringText(const StringObject* s) { return s ? std::string(s->data(), s->len) : std::string("<absent>"); }

// Numbers are compared by their bits, so a NaN matches the same NaN bits and -0 differs from +0.
// Strings are compared by their bytes rather than by object, so trees built separately can match.
bool SameConstant(const TaggedValue* a, const TaggedValue* b) {
  if (a->tt != b->tt) return false;
  switch (a->tt) {
    case TNumber: return std::memcmp(&a->v.n, &b->v.n, sizeof a->v.n) == 0;
    case TString: return StringText(StrValue(a)) == StringText(StrValue(b));
    default: return RawEqual(a, b);
  }
}

// Fields are checked in a fixed order and only the first difference is reported. where names the
// function by its nested indices, e.g. "main/0/2" for the third nested function of the first
// nested function of the main one.
bool SameTree(const FunctionPrototype* a, const FunctionPrototype* b, const std::string& where, std::string* why) {
  auto differ = [&](const std::string& what) {
    *why = where + ": " + what;
    return false;
  };
  if (StringText(a->source) != StringText(b->source)) return differ("source");
  if (a->lineDefined != b->lineDefined || a->lastLineDefined != b->lastLineDefined) return differ("lines defined");
  if (a->nups != b->nups || a->numParams != b->numParams || a->isVararg != b->isVararg ||
      a->maxStackSize != b->maxStackSize)
    return differ("upvalue, parameter, vararg or stack size");
  if (a->sizeCode != b->sizeCode) return differ("code size");
  for (int32_t i = 0; i < a->sizeCode; ++i)
    if (a->code[i] != b->code[i]) return differ("instruction " + std::to_string(i));
  if (a->sizeK != b->sizeK) return differ("constant count");
  for (int32_t i = 0; i < a->sizeK; ++i)
    if (!SameConstant(&a->k[i], &b->k[i])) return differ("constant " + std::to_string(i));
  if (a->sizeLineInfo != b->sizeLineInfo) return differ("line count");
  for (int32_t i = 0; i < a->sizeLineInfo; ++i)
    if (a->lineInfo[i] != b->lineInfo[i]) return differ("line of instruction " + std::to_string(i));
  if (a->sizeLocVars != b->sizeLocVars) return differ("local count");
  for (int32_t i = 0; i < a->sizeLocVars; ++i) {
    const LocalVariableRecord &x = a->locVars[i], &y = b->locVars[i];
    if (StringText(x.name) != StringText(y.name) || x.startPc != y.startPc || x.endPc != y.endPc)
      return differ("local " + std::to_string(i));
  }
  if (a->sizeUpvalueNames != b->sizeUpvalueNames) return differ("upvalue name count");
  for (int32_t i = 0; i < a->sizeUpvalueNames; ++i)
    if (StringText(a->upvalueNames[i]) != StringText(b->upvalueNames[i]))
      return differ("upvalue name " + std::to_string(i));
  if (a->sizeP != b->sizeP) return differ("nested function count");
  for (int32_t i = 0; i < a->sizeP; ++i)
    if (!SameTree(a->p[i], b->p[i], where + "/" + std::to_string(i), why)) return false;
  return true;
}

} // namespace

bool SamePrototypes(const FunctionPrototype* a, const FunctionPrototype* b, std::string* why) {
  return SameTree(a, b, "main", why);
}

std::string TopText(lua_State* L) {
  const char* s = lua_tostring(L, -1);
  return s ? s : "<not a string>";
}

int SetMetatable(lua_State* L) {
  // Arguments 1 and 2 are both read as tables, and the field is set directly; the native returns
  // no results.
  svm::TableValue(Slot(L, 1))->metatable = svm::TableValue(Slot(L, 2));
  return 0;
}

} // namespace vmtest
