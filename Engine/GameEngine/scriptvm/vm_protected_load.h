#pragma once
#include "scriptvm/vm_memory.h"

struct lua_State;

namespace svm {

// Protected parse and loading: the one entry from lua_load into the compiler
// and the compiled-chunk loader.

// Reads one chunk from the stream and leaves its main function on the stack
// as a closure over the thread's globals (status 0), or the error message:
// LUA_ERRSYNTAX for lexical and syntax errors, LUA_ERRMEM, or LUA_ERRRUN for a
// prototype vector past its limit ("constant table overflow", "too many local
// variables"; through the thread's error handler, as any runtime error).
// Source text goes to the compiler; a chunk whose first byte is 27 goes to
// the compiled-chunk loader. Errors raised while reading are caught here, so
// callers get a status, never an unwind.
int ProtectedParse(lua_State* L, ChunkStream* z, const char* chunkName);

} // namespace svm
