// Values, the interpreter state and the number conversions.

#include "scriptvm/vm_state.h"

#include "scriptvm/vm_api.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_lexer.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"

#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace svm {

// The one nil that table lookups hand back for an absent key; the table code recognizes a miss by
// comparing the returned pointer with this address.
const TaggedValue kNilObject = {{nullptr}, TNil};

namespace {

// The main thread and the global state share one block.
struct StateBlock {
  // The thread must stay the first member, because CloseState turns the thread pointer back into
  // the block pointer with a cast.
  lua_State l;
  GlobalState g;
};

// The order here fixes each event's index into g->tmname; OpenState interns every name and fixes
// it.
const char* const kEventNames[kEventCount] = {
    "__index", "__newindex", "__gc",  "__mode", "__eq", "__add", "__sub",    "__mul",  "__div",
    "__mod",   "__pow",      "__unm", "__len",  "__lt", "__le",  "__concat", "__call",
};

void PreinitThread(lua_State* L, GlobalState* g) {
  L->global = g;
  L->stack = nullptr;
  L->stackSize = 0;
  L->stackLast = nullptr;
  L->top = nullptr;
  L->base = nullptr;
  L->ci = nullptr;
  L->ciBase = nullptr;
  L->ciEnd = nullptr;
  L->ciSize = 0;
  L->savedPc = nullptr;
  L->status = 0;
  L->nCcalls = 0;
  L->baseCcalls = 0;
  L->hookMask = 0;
  L->allowHook = 1;
  L->baseHookCount = 0;
  L->hookCount = 0;
  L->hook = nullptr;
  SetNil(&L->globals);
  SetNil(&L->envScratch);
  L->openUpval = nullptr;
  L->grayLink = nullptr;
  L->errorJmp = nullptr;
  L->errFunc = 0;
  L->apiDepth = 0;
}

void FreeThreadStack(lua_State* L, lua_State* L1) {
  FreeVector(L, L1->ciBase, static_cast<size_t>(L1->ciSize));
  FreeVector(L, L1->stack, static_cast<size_t>(L1->stackSize));
  L1->ciBase = nullptr;
  L1->stack = nullptr;
}

// Everything step 4 of state creation sets up; runs protected.
void OpenState(lua_State* L, void*) {
  // Runs under RunProtected from lua_newstate: an error raised at any step here becomes a nonzero
  // status, and the half-built state is then torn down.
  GlobalState* g = G(L);
  InitThreadStack(L, L);
  SetTable(&L->globals, NewTable(L, 0, 2));
  SetTable(&g->registry, NewTable(L, 0, 2));
  ResizeStringTable(L, kMinStringTableSize);
  for (int i = 0; i < kEventCount; ++i) {
    g->tmname[i] = NewString(L, kEventNames[i]);
    // A fixed name stays out of collection for the life of the state.
    FixString(g->tmname[i]);
  }
  Scanner::Init(L);
  // Messages made where a memory error could not be caught: interned now,
  // they cost no allocation when they are needed.
  FixString(NewString(L, "not enough memory"));
  FixString(NewString(L, "error in error handling"));
  FixString(NewString(L, "cannot resume non-suspended coroutine"));
  // The first collection waits until allocated bytes reach four times what setup used; for
  // example, 20000 bytes after setup put the threshold at 80000.
  g->GCthreshold = 4 * g->totalBytes;
}

void CloseState(lua_State* L) {
  GlobalState* g = G(L);
  // Open upvalues point into the main stack, so they are closed first, while that stack still
  // exists.
  CloseUpvalues(L, L->stack);
  FreeAll(L);
  FreeVector(L, g->strt.hash, static_cast<size_t>(g->strt.size));
  g->strt.hash = nullptr;
  g->strt.size = 0;
  BufferFree(L, &g->buff);
  FreeThreadStack(L, L);
  // The allocator and its data live inside the block about to be destroyed, so they are copied out
  // before the destructor runs and the block is freed.
  lua_Alloc f = g->frealloc;
  void* ud = g->ud;
  void (*release)(void*) = g->releaseAllocator;
  StateBlock* block = reinterpret_cast<StateBlock*>(L);
  block->~StateBlock();
  f(ud, block, sizeof(StateBlock), 0);
  if (release) release(ud);
}

void RunFinalizers(lua_State* L, void*) { CallAllFinalizers(L); }

bool IsSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The value of a digit in bases up to 36; 36 for anything else.
int DigitValue(char c) {
  // Returning 36 for a non-digit makes it fail the "below base" test for every base up to 36.
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  return 36;
}

} // namespace

const char* TextToUnsigned(const char* s, int base, uint32_t* out) {
  while (IsSpace(*s)) ++s;
  bool negative = false;
  if (*s == '+' || *s == '-') negative = *s++ == '-';
  // The "0x" prefix is skipped only when a hex digit follows it, so "0x" alone reads as 0 and
  // stops at the 'x'.
  if (base == 16 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X') && DigitValue(s[2]) < 16) s += 2;
  if (DigitValue(*s) >= base) return nullptr;
  uint64_t value = 0;
  bool overflow = false;
  for (int d; (d = DigitValue(*s)) < base; ++s) {
    // The value is clamped back to 0xFFFFFFFF whenever it passes that, so the next multiply by at
    // most 36, plus one digit, stays far inside 64 bits.
    value = value * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (value > 0xFFFFFFFFu) {
      overflow = true;
      value = 0xFFFFFFFFu;
    }
  }
  // A '-' negates modulo 2^32, so "-1" gives 4294967295; an overflow saturates whatever the sign.
  uint32_t v = static_cast<uint32_t>(value);
  *out = overflow ? 0xFFFFFFFFu : (negative ? 0u - v : v);
  return s;
}

int WriteDecimal(int64_t v, char* out) {
  // Negating as unsigned keeps INT64_MIN defined, and its magnitude 2^63 comes out exact.
  uint64_t magnitude = v < 0 ? 0u - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char digits[20];
  int count = 0;
  // Digits come out least significant first and are copied back reversed; the do-while makes 0
  // yield "0".
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  int len = 0;
  if (v < 0) out[len++] = '-';
  while (count > 0) out[len++] = digits[--count];
  out[len] = '\0';
  return len;
}

int NumberToText(lua_Number n, char* out) {
  // Whole numbers of at most 14 digits print as "%.14g" prints them, as plain
  // decimal digits; they are most of what scripts convert, and formatting
  // them by hand skips the C runtime's floating-point printer.
  if (n > -1e14f && n < 1e14f && n == std::trunc(n) && !(n == 0 && std::signbit(n)))
    return WriteDecimal(static_cast<int64_t>(n), out);
  int len = std::snprintf(out, kNumberBufferSize, "%.14g", static_cast<double>(n));
  // snprintf reports the length it would have written, so a truncated result is clamped to what
  // the buffer holds.
  return len < static_cast<int>(kNumberBufferSize) ? len : static_cast<int>(kNumberBufferSize) - 1;
}

bool TextToNumber(const char* s, lua_Number* result) {
  const char* p = s;
  while (IsSpace(*p)) ++p;
  bool negative = *p == '-';
  if (*p == '+' || *p == '-') ++p;
  int digits = 0;
  // The leading digits feed both the fast path and the digit count; for example, "  123  " gives
  // whole 123 and digits 3, and the fast path accepts it after skipping the trailing spaces.
  uint64_t whole = 0;
  for (; IsDigit(*p); ++p, ++digits) whole = whole * 10 + static_cast<uint64_t>(*p - '0');
  // Digits alone (most text converted): at most 15 of them are exact as a
  // double, which is what strtod would return before the rounding to float.
  if (digits > 0 && digits <= 15 && (*p == '\0' || IsSpace(*p))) {
    const char* end = p;
    while (IsSpace(*end)) ++end;
    if (*end != '\0') return false;
    double d = static_cast<double>(whole);
    *result = static_cast<lua_Number>(negative ? -d : d);
    return true;
  }
  // The point character comes from the locale, matching what strtod accepts.
  const char point = *std::localeconv()->decimal_point;
  if (*p == point) {
    ++p;
    while (IsDigit(*p)) ++p, ++digits;
  }
  // Requiring a digit before strtod is called rejects forms strtod would take without one, such as
  // "inf", "nan" or a lone point.
  if (digits == 0) return false;
  const char* end;
  // Text such as "0x10" stops the digit run at 'x' and is read again from the start as
  // hexadecimal, giving 16.
  if (*p == 'x' || *p == 'X') {
    uint32_t value;
    end = TextToUnsigned(s, 16, &value);
    if (end == nullptr) return false;
    *result = static_cast<lua_Number>(value);
  } else {
    // An exponent counts only with at least one digit after it; "1e" leaves p at the 'e', strtod
    // also stops there, and the final check then rejects the text.
    if (*p == 'e' || *p == 'E') {
      const char* q = p + 1;
      if (*q == '+' || *q == '-') ++q;
      if (IsDigit(*q)) {
        while (IsDigit(*q)) ++q;
        p = q;
      }
    }
    char* strtodEnd = nullptr;
    double d = std::strtod(s, &strtodEnd);
    if (strtodEnd != p) return false; // the runtime read something else
    end = p;
    *result = static_cast<lua_Number>(d);
  }
  while (IsSpace(*end)) ++end;
  return *end == '\0';
}

void InitThreadStack(lua_State* L1, lua_State* L) {
  L1->ciBase = NewVector<CallRecord>(L, kBasicCallRecords);
  L1->ci = L1->ciBase;
  L1->ciSize = kBasicCallRecords;
  L1->ciEnd = L1->ciBase + L1->ciSize - 1;
  L1->stack = NewVector<TaggedValue>(L, kBasicStackSize + kExtraStack);
  L1->stackSize = kBasicStackSize + kExtraStack;
  L1->top = L1->stack;
  // stackLast stops kExtraStack slots short of the end, leaving spare room above the usable stack.
  L1->stackLast = L1->stack + (L1->stackSize - kExtraStack) - 1;
  for (int i = 0; i < L1->stackSize; ++i) SetNil(L1->stack + i);
  CallRecord* ci = L1->ci;
  ci->func = L1->top;
  SetNil(L1->top++); // the base record's function
  // The base record's function takes stack[0], so its frame starts at stack[1] and may use
  // kMinStack slots.
  ci->base = L1->base = L1->top;
  ci->top = L1->top + kMinStack;
  ci->savedPc = nullptr;
  ci->nResults = 0;
  ci->tailCalls = 0;
}

void FreeThread(lua_State* L, lua_State* L1) {
  CloseUpvalues(L1, L1->stack);
  FreeThreadStack(L, L1);
  Reallocate(L, L1, sizeof(lua_State), 0);
}

} // namespace svm

using namespace svm;

lua_State* lua_newstate(lua_Alloc f, void* ud) {
  void* memory = f(ud, nullptr, 0, sizeof(StateBlock));
  if (memory == nullptr) return nullptr;
  StateBlock* block = new (memory) StateBlock();
  lua_State* L = &block->l;
  GlobalState* g = &block->g;
  L->next = nullptr;
  L->tt = TThread;
  g->currentWhite = kWhite0 | kFixed;
  L->marked = static_cast<uint8_t>(CurrentWhite(g) | kFixed | kSuperFixed);
  PreinitThread(L, g);
  g->frealloc = f;
  g->ud = ud;
  g->releaseAllocator = nullptr;
  g->mainThread = L;
  g->uvhead.u.ring.prev = &g->uvhead;
  g->uvhead.u.ring.next = &g->uvhead;
  g->GCthreshold = 0;
  g->strt.size = 0;
  g->strt.nuse = 0;
  g->strt.hash = nullptr;
  SetNil(&g->registry);
  BufferInit(&g->buff);
  g->panic = nullptr;
  g->scriptFileLoader = nullptr;
  g->gcState = kGCPause;
  g->rootGC = L;
  g->sweepStrGC = 0;
  g->sweepGC = &g->rootGC;
  g->gray = g->grayAgain = g->weak = nullptr;
  g->tmudata = nullptr;
  g->totalBytes = sizeof(StateBlock);
  g->gcPause = kDefaultGCPause;
  g->gcStepMul = kDefaultGCStepMul;
  g->GCdebt = 0;
  g->estimate = 0;
  for (auto& mt : g->mt) mt = nullptr;
  for (auto& name : g->tmname) name = nullptr;
  // On failure, CloseState frees whatever OpenState managed to create, along with the block
  // itself, and the caller gets null.
  if (RunProtected(L, OpenState, nullptr) != 0) {
    CloseState(L);
    return nullptr;
  }
  return L;
}

void lua_close(lua_State* L) {
  L = G(L)->mainThread;
  CloseUpvalues(L, L->stack);
  SeparateUserdata(L, true);
  L->errFunc = 0;
  // Finalizers run protected, and an error in one restarts the loop; the call stack is reset to
  // the base record on each pass because an error leaves it wherever it was raised.
  do {
    L->ci = L->ciBase;
    L->base = L->top = L->ci->base;
    L->nCcalls = L->baseCcalls = 0;
  } while (RunProtected(L, RunFinalizers, nullptr) != 0);
  CloseState(L);
}

lua_State* lua_newthread(lua_State* L) {
  return Guarded(L, [&] {
    CheckGC(L);
    void* memory = Reallocate(L, nullptr, 0, sizeof(lua_State));
    lua_State* L1 = new (memory) lua_State();
    Link(L, L1, TThread);
    PreinitThread(L1, G(L));
    InitThreadStack(L1, L);
    // The new thread shares L's globals and copies its hook settings, with the hook counter
    // restarted at the base count.
    L1->globals = L->globals;
    L1->hookMask = L->hookMask;
    L1->baseHookCount = L->baseHookCount;
    L1->hook = L->hook;
    L1->hookCount = L1->baseHookCount;
    SetThread(L->top, L1);
    ++L->top;
    return L1;
  });
}

lua_CFunction lua_atpanic(lua_State* L, lua_CFunction panicf) {
  lua_CFunction old = G(L)->panic;
  G(L)->panic = panicf;
  return old;
}

const char* lua_typename(lua_State*, int t) { return TypeName(t); }
