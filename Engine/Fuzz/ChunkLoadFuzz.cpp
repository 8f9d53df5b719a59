// Arbitrary bytes to the compiled-chunk loader (what the protected parse
// does with input whose first byte is ESC): it must either refuse them with a
// message or load prototypes that dump and load back to the same bytes.
// Loads only; nothing loaded runs.
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_table.h"

#include <cstdint>
#include <cstdlib>
#include <string>

namespace {

using namespace svm;

// Refuses to grow past a cap, so a chunk that asks for the moon ends in a
// memory error instead of exhausting the fuzzer.
constexpr size_t kMemoryCap = 64u << 20;

void* CappedAlloc(void* ud, void* p, size_t osize, size_t nsize) {
  size_t* inUse = static_cast<size_t*>(ud);
  size_t old = p ? osize : 0;
  if (nsize == 0) {
    std::free(p);
    *inUse -= old;
    return nullptr;
  }
  if (*inUse - old + nsize > kMemoryCap) return nullptr;
  void* block = std::realloc(p, nsize);
  if (block) *inUse = *inUse - old + nsize;
  return block;
}

struct Input {
  const char* data;
  size_t size;
};

const char* ReadOnce(lua_State*, void* ud, size_t* size) {
  Input* in = static_cast<Input*>(ud);
  *size = in->size;
  in->size = 0;
  return *size ? in->data : nullptr;
}

int Append(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 0;
}

struct Job {
  Input input;
  std::string* dump;
};

void LoadAndDump(lua_State* L, void* ud) {
  Job* job = static_cast<Job*>(ud);
  ChunkStream z;
  StreamInit(L, &z, ReadOnce, &job->input);
  ByteBuffer buffer;
  BufferInit(&buffer);
  struct FreeBuffer {
    lua_State* L;
    ByteBuffer* b;
    ~FreeBuffer() { BufferFree(L, b); }
  } freeBuffer{L, &buffer};
  FunctionPrototype* p = ChunkLoader::Load(L, &z, &buffer, "=fuzz");
  // Anchored as the protected parse anchors it, then written out.
  ScriptClosure* cl = NewScriptClosure(L, p->nups, TableValue(&L->globals));
  cl->p = p;
  for (int i = 0; i < p->nups; ++i) cl->upvals()[i] = nullptr; // never run
  CheckStack(L, 1);
  SetFunction(L->top++, cl);
  if (ChunkDumper::Dump(L, p, Append, job->dump) != 0) std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || data[0] != kChunkSignatureByte) return 0; // source text is the compiler's
  size_t inUse = 0;
  lua_State* L = lua_newstate(CappedAlloc, &inUse);
  if (L == nullptr) return 0;
  std::string first, second;
  Job job{{reinterpret_cast<const char*>(data), size}, &first};
  if (RunProtected(L, LoadAndDump, &job) == 0) {
    Job again{{first.data(), first.size()}, &second};
    int status = RunProtected(L, LoadAndDump, &again);
    if (status != LUA_ERRMEM && (status != 0 || second != first)) std::abort();
  }
  lua_close(L);
  return 0;
}
