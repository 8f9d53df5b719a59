#pragma once
// Error raising with the position prefix, the standard error messages of the
// value operations (naming the variable involved), chunk identifiers and
// message formatting. The published debug interface (lua_getstack,
// lua_getinfo, locals, hooks) is implemented beside them.

#include "scriptvm/vm_object.h"

#include <cstdarg>

namespace svm {

// Formats (the directives of lua_pushfstring), prefixes "chunk:line: " when a
// script function runs, and raises a runtime error.
[[noreturn]] void RunError(lua_State* L, const char* fmt, ...);
// Raises the value on the top of the stack as a runtime error, through the
// installed error handler.
[[noreturn]] void ErrorMessage(lua_State* L);

[[noreturn]] void TypeError(lua_State* L, const TaggedValue* o, const char* operation);
[[noreturn]] void ConcatError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2);
[[noreturn]] void ArithError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2);
[[noreturn]] void OrderError(lua_State* L, const TaggedValue* p1, const TaggedValue* p2);

// The 60-byte chunk identifier of a source name.
void ChunkId(char* out, const char* source, size_t bufferLen);

// Current line of a call record's function: -1 for a native function.
int CurrentLine(lua_State* L, CallRecord* ci);
int CurrentPc(lua_State* L, CallRecord* ci);

// Formats onto the stack (pushes the interned result) and returns its text.
const char* PushVFString(lua_State* L, const char* fmt, va_list args);
const char* PushFString(lua_State* L, const char* fmt, ...);

const char* TypeName(int tag);

// Names register reg of a script function at instruction pc: returns the
// kind ("local", "global", "field", "upvalue", "method") with *name set, or
// null when it has none.
const char* RegisterName(const FunctionPrototype* p, int pc, int reg, const char** name);

} // namespace svm
