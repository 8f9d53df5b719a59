/*
 * Low-level memory and input helpers the lexer and loader build on. Vector sizes are
 * overflow-checked before the byte count reaches Reallocate. The chunk stream pulls pieces from
 * the host reader one at a time, and lookahead and bulk reads refill it the same way as byte
 * reads. The byte buffer grows through the same accounted allocation.
 */
#include "scriptvm/vm_memory.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"

#include <cstring>

namespace svm {

void RaiseMemoryError(lua_State* L) { Throw(L, LUA_ERRMEM); }

void* ReallocateVector(lua_State* L, void* block, size_t oldCount, size_t newCount, size_t esize) {
  // Dividing instead of multiplying keeps the check itself from overflowing; one extra element of
  // headroom is reserved.
  if (newCount + 1 > kMaxSizeT / esize) RunError(L, "memory allocation error: block too big");
  return Reallocate(L, block, oldCount * esize, newCount * esize);
}

void* GrowVector(lua_State* L, void* block, int32_t* size, size_t esize, int32_t limit, const char* msg) {
  int32_t newSize;
  // With limit 100: size 60 jumps straight to 100, size 100 raises, size 1 becomes 4.
  if (*size >= limit / 2) {
    if (*size >= limit) RunError(L, "%s", msg);
    newSize = limit;
  } else {
    newSize = *size * 2;
    if (newSize < 4) newSize = 4;
  }
  void* grown = ReallocateVector(L, block, static_cast<size_t>(*size), static_cast<size_t>(newSize), esize);
  *size = newSize;
  return grown;
}

void StreamInit(lua_State* L, ChunkStream* z, lua_Reader reader, void* data) {
  z->remaining = 0;
  z->next = nullptr;
  z->reader = reader;
  z->data = data;
  z->L = L;
}

int StreamFill(ChunkStream* z) {
  size_t size = 0;
  const char* piece = z->reader(z->L, z->data, &size);
  if (piece == nullptr || size == 0) {
    z->remaining = 0;
    return kEndOfStream;
  }
  // Pieces larger than the counter can hold are taken in full: the counter
  // is only ever compared with 0 and decremented.
  z->remaining = static_cast<int32_t>(size > 0x7FFFFFFFu ? 0x7FFFFFFFu : size) - 1;
  // The first byte is returned here, so the counter and cursor already exclude it.
  z->next = piece + 1;
  return static_cast<unsigned char>(piece[0]);
}

int StreamLookAhead(ChunkStream* z) {
  if (z->remaining == 0) {
    if (StreamFill(z) == kEndOfStream) return kEndOfStream;
    // StreamFill consumed the piece's first byte; undoing that makes lookahead non-consuming.
    ++z->remaining; // put the byte back
    --z->next;
  }
  return static_cast<unsigned char>(*z->next);
}

size_t StreamRead(ChunkStream* z, void* dst, size_t n) {
  char* out = static_cast<char*>(dst);
  while (n > 0) {
    // At the end, the whole remaining n is reported as unread.
    if (StreamLookAhead(z) == kEndOfStream) return n;
    size_t m = n <= static_cast<size_t>(z->remaining) ? n : static_cast<size_t>(z->remaining);
    std::memcpy(out, z->next, m);
    z->remaining -= static_cast<int32_t>(m);
    z->next += m;
    out += m;
    n -= m;
  }
  return 0;
}

char* BufferOpenSpace(lua_State* L, ByteBuffer* b, size_t n) {
  if (n > b->capacity) {
    if (n < kMinBufferSize) n = kMinBufferSize;
    BufferResize(L, b, n);
  }
  return b->data;
}

void BufferResize(lua_State* L, ByteBuffer* b, size_t n) {
  b->data = static_cast<char*>(ReallocateVector(L, b->data, b->capacity, n, 1));
  b->capacity = n;
  // Shrinking below the contents truncates them, so len never exceeds capacity.
  if (b->len > n) b->len = n;
}

} // namespace svm
