#pragma once
// The results the os and io libraries give for a runtime call that can fail.

#include "scriptvm/ScriptVM.h"

namespace svm {

// Pushes true; or nil, the runtime's error text for errno (after "name: "
// when a name is given) and the error number. Returns the count.
int PushFileResult(lua_State* L, bool ok, const char* name);

} // namespace svm
