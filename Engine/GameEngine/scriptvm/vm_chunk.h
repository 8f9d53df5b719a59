#pragma once
// Compiled chunks: the binary form of a tree of function prototypes, the
// dumper that writes it (always little-endian) and the loader that reads it
// back (either byte order). Layout and messages: docs/SCRIPTVM.md
// ("Compiled chunks").

#include "scriptvm/vm_memory.h"

namespace svm {

// ESC "Lua", version 5.1, format 0, byte order (1 little-endian, anything
// else reversed), then the sizes of an integer, a size, an instruction and a
// number, all 4 whatever the host, and number kind 0 (floating point).
constexpr int kChunkHeaderSize = 12;
constexpr int kChunkByteOrderIndex = 6;
inline constexpr unsigned char kChunkHeader[kChunkHeaderSize] = {0x1B, 'L', 'u', 'a', 0x51, 0, 1, 4, 4, 4, 4, 0};
// First byte of every compiled chunk: lua_load sends such a chunk to the
// loader instead of the compiler.
constexpr int kChunkSignatureByte = 0x1B;
// Deepest nesting of function records the loader accepts (the parser's own
// limit on nesting levels).
constexpr int kMaxChunkNesting = 200;

struct ChunkLoader {
  lua_State* L;
  ChunkStream* z;
  ByteBuffer* buffer; // strings are read through it
  const char* name;   // the chunk name used in messages
  bool swap;          // the 4-byte fields are big-endian
  int depth;          // function records being read

  // Reads one compiled chunk and returns its main prototype, every loaded
  // prototype having passed the code verifier. The prototype is not anchored
  // anywhere: wrap it in a closure (upvalue count p->nups) before anything
  // can run the collector. Errors raise LUA_ERRSYNTAX with the message
  // "NAME: REASON in precompiled chunk" (reasons "unexpected end", "bad
  // header", "bad integer", "bad constant", "bad code"); memory errors raise
  // LUA_ERRMEM. NAME is chunkName without a leading '@' or '=', or "binary
  // string" when chunkName itself starts with ESC.
  //
  // The protected parse calls it for a stream whose first byte is
  // kChunkSignatureByte, with the parse's own buffer.
  static FunctionPrototype* Load(lua_State* L, ChunkStream* z, ByteBuffer* buffer, const char* chunkName);
};

struct ChunkDumper {
  lua_State* L;
  lua_Writer writer;
  void* data;
  int status; // the first non-zero writer result

  // Writes the header and the prototype tree, debug information included,
  // little-endian. Returns 0, or the first non-zero writer result (no write
  // follows a failed one). lua_dump wraps it for the script function on the
  // top of the stack (and returns 1 for anything else); the writer may
  // allocate and so run the collector, so p must be anchored (it is, as the
  // stack value's prototype).
  static int Dump(lua_State* L, const FunctionPrototype* p, lua_Writer writer, void* data);
};

// The code verifier every loaded prototype must pass ("bad code" otherwise):
// the debug interface's VerifyCode unless a test installs another (null
// restores it). Returns the previous verifier.
typedef bool (*CodeVerifier)(const FunctionPrototype* p);
CodeVerifier SetLoadedCodeVerifier(CodeVerifier verifier);

} // namespace svm
