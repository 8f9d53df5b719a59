#pragma once
// What the script-loading fuzz targets share: a state whose memory is
// capped (so an input that asks for the moon ends in a memory error, not in
// an exhausted fuzzer), loading bytes through lua_load in pieces, and
// dumping the loaded function.

#include "scriptvm/ScriptVM.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace scriptfuzz {

constexpr size_t kMemoryCap = 64u << 20;

struct Budget {
  size_t mInUse = 0;
  size_t mCap = kMemoryCap;
};

inline void* CappedAlloc(void* ud, void* p, size_t osize, size_t nsize) {
  Budget* budget = static_cast<Budget*>(ud);
  size_t old = p ? osize : 0;
  if (nsize == 0) {
    std::free(p);
    budget->mInUse -= old;
    return nullptr;
  }
  if (budget->mInUse - old + nsize > budget->mCap) return nullptr;
  void* block = std::realloc(p, nsize);
  if (block) budget->mInUse = budget->mInUse - old + nsize;
  return block;
}

// The byte count is declared before the state, so it is set when
// lua_newstate first allocates through it (the assertion below keeps that
// order). A state that cannot be made ends the run: skipping the input
// would replay or fuzz nothing, unnoticed.
class CappedState {
public:
  explicit CappedState(size_t cap = kMemoryCap) : mBudget{0, cap}, L(lua_newstate(CappedAlloc, &mBudget)) {
    if (!L) {
      std::fprintf(stderr, "scriptfuzz: cannot create a script state\n");
      std::abort();
    }
  }
  ~CappedState() { lua_close(L); }
  CappedState(const CappedState&) = delete;
  CappedState& operator=(const CappedState&) = delete;

  Budget mBudget;
  lua_State* const L;
};
static_assert(offsetof(CappedState, mBudget) < offsetof(CappedState, L), "the counter must be made before the state");

struct Pieces {
  const char* data;
  size_t left;
  size_t piece;
};

inline const char* ReadPieces(lua_State*, void* ud, size_t* size) {
  Pieces* in = static_cast<Pieces*>(ud);
  *size = in->left < in->piece ? in->left : in->piece;
  const char* p = in->data;
  in->data += *size;
  in->left -= *size;
  return *size ? p : nullptr;
}

// lua_load of the bytes handed over in pieces of the given size; the loaded
// function or the message is left on the stack.
inline int Load(lua_State* L, const std::string& bytes, size_t piece, const char* name) {
  Pieces in{bytes.data(), bytes.size(), piece ? piece : 1};
  return lua_load(L, ReadPieces, &in, name);
}

inline int Append(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 0;
}

// Every load must end in a status with a message, or a function whose dump
// loads back and dumps to the same bytes (a memory error aside).
inline void CheckLoad(lua_State* L, const std::string& bytes, size_t piece) {
  int status = Load(L, bytes, piece, "=fuzz");
  if (status != 0) {
    if (lua_type(L, -1) != LUA_TSTRING) std::abort();
    lua_pop(L, 1);
    return;
  }
  std::string first, second;
  if (lua_dump(L, Append, &first) != 0) std::abort();
  lua_pop(L, 1);
  status = Load(L, first, first.size(), "=fuzz");
  if (status == LUA_ERRMEM) return;
  if (status != 0 || lua_dump(L, Append, &second) != 0 || second != first) std::abort();
  lua_pop(L, 1);
}

} // namespace scriptfuzz
