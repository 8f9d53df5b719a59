#pragma once
// A test-only assembler for the interpreter's instructions: one instruction
// per text line, so execution-loop and code-generator tests can state code
// directly. See docs/SCRIPTVM.md ("Test assembler") for the syntax.

#include "scriptvm/vm_object.h"

#include <string>

namespace vmtest {

// Builds the prototype tree of the text's main function in L (linked into the
// state's object list). Returns null and sets *error ("line N: why") on a
// malformed text.
svm::FunctionPrototype* Assemble(lua_State* L, const std::string& text, std::string* error);

// Assembles and pushes a closure over the main function whose environment is
// the thread's globals table, with one fresh closed upvalue per upvalue.
// On an assembly error returns false with the reason in *error (printed to
// stderr when error is null).
bool LoadAssembly(lua_State* L, const std::string& text, std::string* error = nullptr);

// The prototype's code in the assembler's syntax (nested functions included),
// suitable for comparing generated code with expected text.
std::string Disassemble(const svm::FunctionPrototype* p);

// The prototype tree in the plain form Engine/Tests/oracles/luac_listing.py
// prints for the reference compiler's code: functions depth first, 1-based
// pcs, constants as -1 - index, with constants, locals and upvalue names.
std::string PlainListing(const svm::FunctionPrototype* p);

} // namespace vmtest
