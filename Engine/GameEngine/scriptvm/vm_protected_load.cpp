#include "scriptvm/vm_protected_load.h"

#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_object.h"
#include "scriptvm/vm_parser.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_verify.h"

#include <cstdio>
#include <cstdlib>

namespace svm {

namespace {

constexpr int kCompiledChunkMark = 27; // ESC: the first byte of a compiled chunk

struct ParseArgs {
  ChunkStream* z;
  ByteBuffer buff; // the load's own token buffer
  const char* name;
};

#if SCRIPTVM_CHECK_COMPILER_OUTPUT
// The checked builds (tests, fuzzing) hold the compiler to the verifier that
// every loaded chunk must pass: a prototype it rejects is a compiler fault.
void CheckCompilerOutput(const FunctionPrototype* p) {
  if (!VerifyCode(p)) {
    std::fprintf(stderr, "compiler output fails the code verifier: function at line %d of %s\n", p->lineDefined,
                 p->source ? p->source->data() : "?");
    std::abort();
  }
  for (int32_t i = 0; i < p->sizeP; ++i) CheckCompilerOutput(p->p[i]);
}
#endif

void ParseBody(lua_State* L, void* ud) {
  auto* args = static_cast<ParseArgs*>(ud);
  int first = StreamLookAhead(args->z);
  CheckGC(L);
  FunctionPrototype* p;
  if (first == kCompiledChunkMark) {
    p = ChunkLoader::Load(L, args->z, &args->buff, args->name);
  } else {
    p = ScriptParser::Parse(L, args->z, &args->buff, args->name);
#if SCRIPTVM_CHECK_COMPILER_OUTPUT
    CheckCompilerOutput(p);
#endif
  }
  PushMainClosure(L, p);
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
