#pragma once
// The code verifier and the register tracing that names variables in error
// messages: one symbolic walk over a prototype's code serves both.

#include "scriptvm/vm_object.h"

namespace svm {

// True when every instruction of the prototype keeps to its frame, its
// constants, its nested prototypes and its code (nested prototypes are
// checked one by one by their loader).
bool VerifyCode(const FunctionPrototype* p);

// The instruction before lastPc that last wrote register reg along the path
// the trace follows (forward jumps within the range taken, upvalue
// descriptions of closures skipped); -1 when none, or when the code up to
// lastPc does not verify.
int FindRegisterWriter(const FunctionPrototype* p, int lastPc, int reg);

} // namespace svm
