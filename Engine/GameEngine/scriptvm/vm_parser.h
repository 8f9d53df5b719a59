#pragma once
// The parser: compiles a chunk's source text in one pass, without a syntax
// tree, into a tree of prototypes. It describes expressions with ExprInfo
// records and has the code generator (vm_codegen.h) place them.

#include "scriptvm/vm_lexer.h"
#include "scriptvm/vm_object.h"
#include "scriptvm/vm_opcodes.h"

namespace svm {

constexpr int kMaxLocals = 200;  // active locals per function
constexpr int kMaxUpvalues = 75; // upvalues per function
constexpr int kMaxSyntaxLevels = kMaxNativeCalls;
constexpr int kNoJump = -1;           // the empty jump list
constexpr int kNoRegister = kMaxArgA; // a test-and-set without a destination yet

// What an expression is while it has not been placed. The four assignable
// kinds Local..Indexed stay adjacent.
enum class ExprKind : uint8_t {
  Void, // no value (an empty expression list)
  Nil,
  True,
  False,
  Constant,       // info: constant index
  Number,         // nval
  Local,          // info: register
  Upvalue,        // info: upvalue index
  Global,         // info: constant index of the name
  Indexed,        // info: table register; aux: key register-or-constant
  Jump,           // info: pc of a comparison's jump
  Relocatable,    // info: pc of an instruction whose A is still open
  NonRelocatable, // info: a fixed register
  Call,           // info: pc of the call
  Vararg,         // info: pc of the vararg instruction
};

struct ExprInfo {
  ExprKind k;
  int info;
  int aux;
  lua_Number nval;
  int t; // jumps taken when the expression is true
  int f; // jumps taken when it is false
};

struct BlockScope {
  BlockScope* previous;
  int breakList;   // pending 'break' jumps
  uint8_t nactvar; // active locals at entry
  bool upval;      // some local of the block is captured
  bool isLoop;     // a 'break' target
};

struct UpvalueDesc {
  ExprKind kind; // Local: a register of the enclosing function; Upvalue: one of its upvalues
  uint8_t index;
};

struct FunctionBuilder {
  FunctionPrototype* f;
  TableObject* h; // constant value -> index; also anchors the lexer's strings
  FunctionBuilder* prev;
  Scanner* ls;
  lua_State* L;
  BlockScope* bl;
  int pc;         // next instruction
  int lastTarget; // pc of the last jump target
  int jpc;        // jumps pending to the next instruction
  int freeReg;
  int nk;
  int np;
  int16_t nlocvars;
  uint8_t nactvar;
  UpvalueDesc upvalues[kMaxUpvalues];
  uint16_t actvar[kMaxLocals]; // debug-record index of each active local
};

namespace ScriptParser {
// Compiles the chunk on the stream; returns its main function. Errors unwind
// through the state's error mechanism (syntax errors with LUA_ERRSYNTAX).
FunctionPrototype* Parse(lua_State* L, ChunkStream* z, ByteBuffer* buff, const char* chunkName);
} // namespace ScriptParser

} // namespace svm
