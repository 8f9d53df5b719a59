#pragma once
// Helpers for interpreter tests: a checking allocator, protected calls and
// value access on the stack, written on the VM's internal interface until
// the native interface exists.

#include "scriptvm/vm_object.h"

#include <cstddef>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace vmtest {

// Checks the allocation contract on every call: the old size is the size it
// handed out (0 exactly for null). Can refuse the n-th allocation, or every
// allocation after a point.
class CountingAllocator {
public:
  static void* Alloc(void* ud, void* ptr, size_t osize, size_t nsize);

  size_t bytes = 0; // in use
  size_t peak = 0;  // most bytes in use at once
  size_t calls = 0; // allocations (nsize > 0) made so far
  long failAt = -1; // refuse the allocation with this index (0-based)
  bool failFromNow = false;
  int contractErrors = 0; // wrong old sizes seen

private:
  std::map<void*, size_t> mBlocks;
};

// A state over a CountingAllocator; checks at close that every byte came back.
// The environment variable SCRIPTVM_GC_STRESS ("full" or "step") puts the
// collector in that stress mode for every such state.
class TestState {
public:
  TestState();
  ~TestState();
  lua_State* L = nullptr;
  CountingAllocator alloc;
};

// lua_pcall's contract on the internal interface: calls the function below
// nargs arguments, leaves nresults (or all) results, or the error value.
int PCall(lua_State* L, int nargs, int nresults, ptrdiff_t errFuncSlot = 0);

// Loads the text's main function and calls it protected; results (or the
// error value) are left on the stack. -1 when the text does not assemble.
int RunAssembly(lua_State* L, const std::string& text, int nresults = LUA_MULTRET);
// Compiles the text as a chunk with the given name through the protected
// parse (what lua_load does for source text): pushes the main function, or
// the error message and returns its status. With pieceSize > 0 the reader
// hands the text over in pieces of that many bytes.
int Compile(lua_State* L, const std::string& text, const char* name = "=t", size_t pieceSize = 0);
// Compiles and calls the chunk protected; its results (or the error message)
// are left on the stack.
int RunChunk(lua_State* L, const std::string& text, int nresults = LUA_MULTRET, const char* name = "=t");
// Runs the chunk and describes what happened, for tables of cases: its
// results' texts joined by "|", or "error: " and the message (the status
// too when it is not a syntax or runtime error). Leaves the stack as it was.
std::string Outcome(lua_State* L, const std::string& text, const char* name = "=t");
// The main function on the top of the stack (a script closure).
const svm::FunctionPrototype* TopPrototype(lua_State* L);

// Texts of the stack values from the 0-based frame index on.
std::vector<std::string> Results(lua_State* L, int from);

// Runs body protected (a memory or runtime error gives its status, with the
// error value on the stack).
int Protected(lua_State* L, const std::function<void()>& body);

void PushNumber(lua_State* L, float n);
void PushString(lua_State* L, const std::string& s);
void PushNative(lua_State* L, lua_CFunction f, int nUpvalues = 0);
void PushValue(lua_State* L, const svm::TaggedValue* v);
void SetGlobal(lua_State* L, const char* name); // pops the value
void GetGlobal(lua_State* L, const char* name); // pushes it
// The table on the top takes the value on the top as field name (pops it).
void SetField(lua_State* L, int tableIndexFromTop, const char* name);
// Stack slot by 1-based index from the current frame's base, or negative
// from the top.
svm::TaggedValue* Slot(lua_State* L, int index);
int Top(lua_State* L);
void Pop(lua_State* L, int n);

// "nil", "true", the "%.14g" text of a number, the string's bytes, or
// "<type>" for other values.
std::string Text(const svm::TaggedValue* v);

// The string on the top of the stack, or "<not a string>".
std::string TopText(lua_State* L);

// A native setmetatable(t, mt) working on the tables directly, for tests
// that run without the base library.
int SetMetatable(lua_State* L);

// True when the two prototype trees hold the same code, constants (numbers
// by their bits), header fields, sources, nested functions and debug
// information; otherwise false with the first difference in *why.
bool SamePrototypes(const svm::FunctionPrototype* a, const svm::FunctionPrototype* b, std::string* why);

} // namespace vmtest
