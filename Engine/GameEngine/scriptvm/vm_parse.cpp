/*
 * Loads one chunk, either source or compiled, under protection. ProtectedParse gives the load its
 * own token buffer and runs ParseBody through ProtectedCall. ParseBody picks the loader by the
 * chunk's first byte, wraps the resulting prototype in a script closure over the thread's globals
 * with one fresh upvalue per slot, and pushes that closure. The buffer is freed whatever status
 * the call returns.
 */
#include "scriptvm/vm_parse.h"

#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_object.h"
#include "scriptvm/vm_parser.h"
#include "scriptvm/vm_table.h"

namespace svm {

namespace {

constexpr int kCompiledChunkMark = 27; // ESC: the first byte of a compiled chunk

struct ParseArgs {
  ChunkStream* z;
  ByteBuffer buff; // the load's own token buffer
  const char* name;
};

void ParseBody(lua_State* L, void* ud) {
  auto* args = static_cast<ParseArgs*>(ud);
  int first = StreamLookAhead(args->z);
  CheckGC(L);
  FunctionPrototype* p = first == kCompiledChunkMark
                             ? ChunkLoader::Load(L, args->z, &args->buff, args->name)
                             : ScriptParser::Parse(L, args->z, &args->buff, args->name);
  ScriptClosure* cl = NewScriptClosure(L, p->nups, TableValue(&L->globals));
  cl->p = p;
  for (int i = 0; i < p->nups; ++i) cl->upvals()[i] = NewUpvalue(L);
  CheckStack(L, 1);
  SetFunction(L->top, cl);
  ++L->top;
}

} // namespace

int ProtectedParse(lua_State* L, ChunkStream* z, const char* chunkName) {
  ParseArgs args{z, {}, chunkName};
  BufferInit(&args.buff);
  int status = ProtectedCall(L, ParseBody, &args, SaveStack(L, L->top), L->errFunc);
  BufferFree(L, &args.buff);
  return status;
}

} // namespace svm
