#include "scriptvm/vm_parse.h"

#include "scriptvm/ScriptVM.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_object.h"
#include "scriptvm/vm_table.h"

namespace svm {

// Placeholder until the compiler lands: every chunk is refused.
int ProtectedParse(lua_State* L, ChunkStream*, const char*) {
  CheckStack(L, 1);
  SetString(L->top, NewString(L, "no compiler in this build"));
  ++L->top;
  return LUA_ERRSYNTAX;
}

} // namespace svm
