#pragma once
// The execution loop.

#include "scriptvm/vm_object.h"

namespace svm {

// Runs the script function of the thread's current call record from its saved
// instruction; returns when the function that entered the loop returns
// (after nExecCalls returns), or when the thread yields.
void Execute(lua_State* L, int nExecCalls);

} // namespace svm
