#pragma once
// Every byte the interpreter uses passes through Reallocate, which calls the
// host's allocation function, keeps the byte count and turns a refusal into
// a memory error. Also the chunk input stream and the growable byte buffer.

#include "scriptvm/vm_object.h"
#include "scriptvm/vm_pool.h"

namespace svm {

[[noreturn]] void RaiseMemoryError(lua_State* L);

// Calls the allocation function; a null result for a non-zero size raises
// the memory error (status 4). Freeing (nsize 0) never raises.
inline void* Reallocate(lua_State* L, void* block, size_t osize, size_t nsize) {
  GlobalState* g = G(L);
  size_t old = block ? osize : 0;
  // luaL_newstate's pool is called directly, so its fast paths inline here.
  void* result = g->frealloc == SmallBlockPool::Allocate ? SmallBlockPool::Allocate(g->ud, block, old, nsize)
                                                         : g->frealloc(g->ud, block, old, nsize);
  if (__builtin_expect(result == nullptr && nsize > 0, 0)) RaiseMemoryError(L);
  g->totalBytes = g->totalBytes - old + nsize;
  return result;
}

// Vector forms: check that (count + 1) * esize stays within the largest size
// the VM asks for ("memory allocation error: block too big").
void* ReallocateVector(lua_State* L, void* block, size_t oldCount, size_t newCount, size_t esize);

// Gives a vector of *size slots room for one more: doubles (at least 4), up to
// limit; at the limit raises a runtime error with msg. *size changes only
// after the reallocation succeeded.
void* GrowVector(lua_State* L, void* block, int32_t* size, size_t esize, int32_t limit, const char* msg);

template <class T>
T* NewVector(lua_State* L, size_t n) {
  return static_cast<T*>(ReallocateVector(L, nullptr, 0, n, sizeof(T)));
}
template <class T>
T* ResizeVector(lua_State* L, T* block, size_t oldCount, size_t newCount) {
  return static_cast<T*>(ReallocateVector(L, block, oldCount, newCount, sizeof(T)));
}
template <class T>
void FreeVector(lua_State* L, T* block, size_t n) {
  if (block) Reallocate(L, block, n * sizeof(T), 0);
}
template <class T>
T* GrowVectorOf(lua_State* L, T* block, int32_t* size, int32_t limit, const char* msg) {
  return static_cast<T*>(GrowVector(L, block, size, sizeof(T), limit, msg));
}

// ---- input stream --------------------------------------------------------

constexpr int kEndOfStream = -1;

struct ChunkStream {
  int32_t remaining;
  const char* next;
  lua_Reader reader;
  void* data;
  lua_State* L;
};

void StreamInit(lua_State* L, ChunkStream* z, lua_Reader reader, void* data);
int StreamFill(ChunkStream* z);
inline int StreamNextByte(ChunkStream* z) {
  if (z->remaining > 0) {
    --z->remaining;
    return static_cast<unsigned char>(*z->next++);
  }
  return StreamFill(z);
}
int StreamLookAhead(ChunkStream* z);
// Copies n bytes; returns how many could not be read (0 when all were).
size_t StreamRead(ChunkStream* z, void* dst, size_t n);

// ---- byte buffer -------------------------------------------------------

inline void BufferInit(ByteBuffer* b) {
  b->data = nullptr;
  b->len = 0;
  b->capacity = 0;
}
char* BufferOpenSpace(lua_State* L, ByteBuffer* b, size_t n);
void BufferResize(lua_State* L, ByteBuffer* b, size_t n);
inline void BufferReset(ByteBuffer* b) { b->len = 0; }
inline void BufferFree(lua_State* L, ByteBuffer* b) { BufferResize(L, b, 0); }

} // namespace svm
