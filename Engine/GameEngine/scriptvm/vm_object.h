#pragma once
// The interpreter's object model: tagged values, collectable objects, the
// per-thread state and the state shared by all threads. Internal to the VM
// and to the code built on it (compiler, native interface, libraries).
//
// Layouts are chosen for speed (a value is 16 bytes: an 8-byte payload and a
// 32-bit tag); the limits and constants are the interpreter's contract.

#include "scriptvm/ScriptVM.h"

#include <cstddef>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace svm {

// Type tags. 0..8 are the published type codes; the rest never reach scripts.
enum : int32_t {
  TNone = -1,
  TNil = 0,
  TBoolean = 1,
  TLightUserdata = 2,
  TNumber = 3,
  TString = 4,
  TTable = 5,
  TFunction = 6,
  TUserdata = 7,
  TThread = 8,
  TProto = 9,
  TUpvalue = 10,
  TDeadKey = 11,
};

// Limits and tuning constants.
constexpr int kMinStack = LUA_MINSTACK;
constexpr int kExtraStack = 5;      // spare slots above the last usable one
constexpr int kBasicStackSize = 40; // usable slots of a new thread
constexpr int kBasicCallRecords = 8;
constexpr int kMaxCallRecords = 20000;
constexpr int kMaxNativeCalls = 200;
constexpr int kMaxCheckStack = 8000;
constexpr int kMinStringTableSize = 32;
constexpr size_t kMinBufferSize = 32;
constexpr int kDefaultGCPause = 200;
constexpr int kDefaultGCStepMul = 200;
constexpr int kMetaChainLimit = 100;
constexpr int kMaxTableBits = 26;
constexpr int kMaxRegisters = 250;
constexpr int kFieldsPerFlush = 50;
constexpr size_t kNumberBufferSize = 32;
constexpr size_t kMaxSizeT = 4294967293u; // largest block size the VM asks for

// Collector bits of an object's marks.
enum : uint8_t {
  kWhite0 = 1 << 0,
  kWhite1 = 1 << 1,
  kBlack = 1 << 2,
  kFinalizedOrWeakKeys = 1 << 3,
  kWeakValues = 1 << 4,
  kFixed = 1 << 5,
  kSuperFixed = 1 << 6,
  kWhiteBits = kWhite0 | kWhite1,
};

struct GCObject;
struct StringObject;
struct TableObject;
struct UserdataObject;
struct ClosureBase;
struct ScriptClosure;
struct NativeClosure;
struct UpvalueObject;
struct FunctionPrototype;
struct GlobalState;

union Payload {
  GCObject* gc;
  void* p;
  lua_Number n;
  int32_t b;
};

struct TaggedValue {
  Payload v;
  int32_t tt;
};
static_assert(sizeof(TaggedValue) == 16, "a script value is 16 bytes");

typedef uint32_t Instruction;

struct GCObject {
  GCObject* next;
  uint8_t tt;
  uint8_t marked;
  // Declared so that a derived object's first fields fill the rest of the
  // header's 16 bytes: the compiler lends a base's tail padding only when
  // the base is not a plain aggregate. That keeps strings, tables and
  // closures a word smaller each.
  GCObject() = default;
};

struct StringObject : GCObject {
  uint8_t reserved; // index of the reserved word it spells, 0 if none
  uint32_t hash;
  uint32_t len;
  // len + 1 bytes follow the object.
  const char* data() const { return reinterpret_cast<const char*>(this + 1); }
  char* data() { return reinterpret_cast<char*>(this + 1); }
};

struct TableNode {
  TaggedValue val;
  Payload key;
  int32_t keyTag;
  int32_t next; // offset in nodes to the next node of the chain, 0 at its end
};
static_assert(sizeof(TableNode) == 32, "hash nodes are 32 bytes");
static_assert(sizeof(GCObject) == 16, "the object header is 16 bytes");

struct TableObject : GCObject {
  uint8_t absentFlags; // bit e: metamethod event e known to be absent
  uint8_t nodeLog;     // log2 of the number of hash nodes
  int32_t arraySize;
  TableObject* metatable;
  TaggedValue* array;
  TableNode* node;
  TableNode* lastFree;
  GCObject* grayLink;
  // A small table's parts can live in its own block, after the header:
  // room for inlineArray array slots, then inlineNodes hash nodes. A part
  // that outgrows that room moves to a block of its own.
  uint16_t inlineArray;
  uint16_t inlineNodes;
  uint32_t nodeMask; // the number of hash nodes less one: masks a hash to its node
};
static_assert(sizeof(TableObject) % 16 == 0, "a table's inline room starts aligned");
static_assert(sizeof(TableObject) == 64, "the node mask fills the header's padding");

struct alignas(alignof(std::max_align_t)) UserdataObject : GCObject {
  uint32_t len;
  TableObject* metatable;
  TableObject* env;
  // The block of len bytes follows, aligned for any type.
  void* block() { return this + 1; }
};

struct LocalVariableRecord {
  StringObject* name;
  int32_t startPc; // first instruction where the variable is active
  int32_t endPc;   // first instruction where it no longer is
};

enum : uint8_t { kVarargHasArg = 1, kVarargIsVararg = 2, kVarargNeedsArg = 4 };

struct FunctionPrototype : GCObject {
  TaggedValue* k;
  Instruction* code;
  FunctionPrototype** p;
  int32_t* lineInfo;
  LocalVariableRecord* locVars;
  StringObject** upvalueNames;
  StringObject* source;
  int32_t sizeUpvalueNames;
  int32_t sizeK;
  int32_t sizeCode;
  int32_t sizeLineInfo;
  int32_t sizeP;
  int32_t sizeLocVars;
  int32_t lineDefined;
  int32_t lastLineDefined;
  GCObject* grayLink;
  uint8_t nups;
  uint8_t numParams;
  uint8_t isVararg;
  uint8_t maxStackSize;
};

struct ClosureBase : GCObject {
  uint8_t isNative;
  uint8_t nupvalues;
  GCObject* grayLink;
  TableObject* env;
};

struct ScriptClosure : ClosureBase {
  FunctionPrototype* p;
  // nupvalues UpvalueObject pointers follow.
  UpvalueObject** upvals() { return reinterpret_cast<UpvalueObject**>(this + 1); }
};

struct NativeClosure : ClosureBase {
  lua_CFunction f;
  // nupvalues TaggedValues follow.
  TaggedValue* upvalue() { return reinterpret_cast<TaggedValue*>(this + 1); }
};

struct UpvalueObject : GCObject {
  TaggedValue* v; // the stack slot while open, &value once closed
  union {
    TaggedValue value; // closed
    struct {
      UpvalueObject* prev;
      UpvalueObject* next;
    } ring; // open: links of the global ring of open upvalues
  } u;
};

struct CallRecord {
  TaggedValue* base;
  TaggedValue* func;
  TaggedValue* top;
  const Instruction* savedPc;
  int32_t nResults;
  int32_t tailCalls;
};

struct ProtectedRecord;

struct ByteBuffer {
  char* data;
  size_t len;
  size_t capacity;
};

struct StringTable {
  StringObject** hash;
  uint32_t nuse;
  int32_t size;
};

enum : uint8_t { kGCPause = 0, kGCPropagate = 1, kGCSweepString = 2, kGCSweep = 3, kGCFinalize = 4 };

constexpr int kEventCount = 17;
enum Event : int {
  TMIndex,
  TMNewIndex,
  TMGc,
  TMMode,
  TMEq,
  TMAdd,
  TMSub,
  TMMul,
  TMDiv,
  TMMod,
  TMPow,
  TMUnm,
  TMLen,
  TMLt,
  TMLe,
  TMConcat,
  TMCall,
};

struct GlobalState {
  StringTable strt;
  lua_Alloc frealloc;
  void* ud;
  // Called with ud once closing has freed the last block (an allocator that
  // belongs to the state, as luaL_newstate's pool does); null: none.
  void (*releaseAllocator)(void* ud);
  uint8_t currentWhite;
  uint8_t gcState;
  int32_t sweepStrGC;
  GCObject* rootGC;
  GCObject** sweepGC;
  GCObject* gray;
  GCObject* grayAgain;
  GCObject* weak;
  GCObject* tmudata; // last userdata of the finalization ring
  ByteBuffer buff;
  uint64_t GCthreshold;
  uint64_t totalBytes;
  uint64_t estimate;
  uint64_t GCdebt;
  int32_t gcPause;
  int32_t gcStepMul;
  uint8_t gcStress; // test-only collector stress mode (vm_gc.h); 0 off
  lua_CFunction panic;
  TaggedValue registry;
  lua_State* mainThread;
  UpvalueObject uvhead; // head of the ring of all open upvalues
  TableObject* mt[9];
  StringObject* tmname[kEventCount];
  // The host's script-file loader behind luaL_loadfile; null: read from disk.
  int (*scriptFileLoader)(lua_State* L, const char* name, size_t length);
};

} // namespace svm

struct lua_State : svm::GCObject {
  uint8_t status;
  svm::TaggedValue* top;
  svm::TaggedValue* base;
  svm::GlobalState* global;
  svm::CallRecord* ci;
  const svm::Instruction* savedPc;
  svm::TaggedValue* stackLast;
  svm::TaggedValue* stack;
  svm::CallRecord* ciEnd;
  svm::CallRecord* ciBase;
  int32_t stackSize;
  int32_t ciSize;
  uint16_t nCcalls;
  uint16_t baseCcalls;
  uint8_t hookMask;
  uint8_t allowHook;
  int32_t baseHookCount;
  int32_t hookCount;
  lua_Hook hook;
  svm::TaggedValue globals;
  svm::TaggedValue envScratch;
  svm::GCObject* openUpval;
  svm::GCObject* grayLink;
  svm::ProtectedRecord* errorJmp;
  ptrdiff_t errFunc;
  uint32_t apiDepth; // native-interface calls on this thread in progress
};

namespace svm {

// ---- value helpers -------------------------------------------------------

inline bool IsCollectable(const TaggedValue* o) { return o->tt >= TString; }
inline bool IsNil(const TaggedValue* o) { return o->tt == TNil; }
inline bool IsNumber(const TaggedValue* o) { return o->tt == TNumber; }
inline bool IsString(const TaggedValue* o) { return o->tt == TString; }
inline bool IsTable(const TaggedValue* o) { return o->tt == TTable; }
inline bool IsFunction(const TaggedValue* o) { return o->tt == TFunction; }
inline bool IsFalse(const TaggedValue* o) { return o->tt == TNil || (o->tt == TBoolean && o->v.b == 0); }

inline StringObject* StrValue(const TaggedValue* o) { return static_cast<StringObject*>(o->v.gc); }
inline TableObject* TableValue(const TaggedValue* o) { return static_cast<TableObject*>(o->v.gc); }
inline ClosureBase* ClosureValue(const TaggedValue* o) { return static_cast<ClosureBase*>(o->v.gc); }
inline UserdataObject* UdataValue(const TaggedValue* o) { return static_cast<UserdataObject*>(o->v.gc); }
inline lua_State* ThreadValue(const TaggedValue* o) { return static_cast<lua_State*>(o->v.gc); }
inline bool IsScriptFunction(const TaggedValue* o) { return o->tt == TFunction && !ClosureValue(o)->isNative; }

inline void SetNil(TaggedValue* o) { o->tt = TNil; }
#if defined(__SSE2__)
// A number is written as one 16-byte store: a value is read back whole (a
// move, an argument, a result), and a load that spans two smaller stores
// made just before cannot take them from the store buffer; it waits until
// they reach the cache.
inline void SetNumber(TaggedValue* o, lua_Number n) {
  static_assert(sizeof(lua_Number) == sizeof(float), "the store builds the value from a single-precision number");
  const __m128 tag = _mm_castsi128_ps(_mm_setr_epi32(0, 0, TNumber, 0));
  _mm_storeu_ps(reinterpret_cast<float*>(o), _mm_move_ss(tag, _mm_set_ss(n)));
}
#else
inline void SetNumber(TaggedValue* o, lua_Number n) {
  o->v.n = n;
  o->tt = TNumber;
}
#endif
inline void SetBoolean(TaggedValue* o, bool b) {
  o->v.b = b ? 1 : 0;
  o->tt = TBoolean;
}
inline void SetLightUserdata(TaggedValue* o, void* p) {
  o->v.p = p;
  o->tt = TLightUserdata;
}
inline void SetObject(TaggedValue* o, GCObject* g) {
  o->v.gc = g;
  o->tt = g->tt;
}
inline void SetString(TaggedValue* o, StringObject* s) {
  o->v.gc = s;
  o->tt = TString;
}
inline void SetTable(TaggedValue* o, TableObject* t) {
  o->v.gc = t;
  o->tt = TTable;
}
inline void SetThread(TaggedValue* o, lua_State* th) {
  o->v.gc = th;
  o->tt = TThread;
}
inline void SetFunction(TaggedValue* o, ClosureBase* c) {
  o->v.gc = c;
  o->tt = TFunction;
}
inline void SetUserdata(TaggedValue* o, UserdataObject* u) {
  o->v.gc = u;
  o->tt = TUserdata;
}
inline void SetValue(TaggedValue* dst, const TaggedValue* src) { *dst = *src; }

inline GlobalState* G(lua_State* L) { return L->global; }

// Raw equality of two values given as tag and payloads: nil equals nil, then
// the same number, boolean or address.
inline bool RawEqualPayload(int32_t tt, Payload a, Payload b) {
  switch (tt) {
    case TNil: return true;
    case TNumber: return a.n == b.n;
    case TBoolean: return a.b == b.b;
    default: return a.p == b.p;
  }
}
inline bool RawEqual(const TaggedValue* a, const TaggedValue* b) {
  return a->tt == b->tt && RawEqualPayload(a->tt, a->v, b->v);
}

// The one shared nil that absent lookups return; never written.
extern const TaggedValue kNilObject;

// Saved stack positions survive a reallocation of the stack.
inline ptrdiff_t SaveStack(lua_State* L, const TaggedValue* p) {
  return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->stack);
}
inline TaggedValue* RestoreStack(lua_State* L, ptrdiff_t n) {
  return reinterpret_cast<TaggedValue*>(reinterpret_cast<char*>(L->stack) + n);
}
inline ptrdiff_t SaveCallRecord(lua_State* L, const CallRecord* p) {
  return reinterpret_cast<const char*>(p) - reinterpret_cast<const char*>(L->ciBase);
}
inline CallRecord* RestoreCallRecord(lua_State* L, ptrdiff_t n) {
  return reinterpret_cast<CallRecord*>(reinterpret_cast<char*>(L->ciBase) + n);
}

inline ScriptClosure* CurrentScriptClosure(lua_State* L) {
  return static_cast<ScriptClosure*>(ClosureValue(L->ci->func));
}
inline bool CallIsScript(const CallRecord* ci) { return IsScriptFunction(ci->func); }

} // namespace svm
