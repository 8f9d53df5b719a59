/*
 * Declares the code generator's interface: the binary and unary operator codes, two small helpers
 * on expression descriptions, and routines for emitting instructions, reserving registers, placing
 * constants, moving expressions into registers or RK operands, and managing jump lists. Each
 * routine works on the FunctionBuilder of the function being compiled. An expression travels as an
 * ExprInfo whose kind k and payload info say where its value is. Its t and f fields are jump
 * lists, which start empty as kNoJump and are resolved through the jump routines.
 */
#pragma once
// The code generator: turns the parser's expression descriptions into
// instructions of the function being built. It allocates registers, places
// constants, keeps the jump lists of conditions and folds constant
// arithmetic. Single pass: instructions are only ever patched in place.

#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_parser.h"

namespace svm {

enum class BinaryOp : uint8_t { Add, Sub, Mul, Div, Mod, Pow, Concat, Ne, Eq, Lt, Le, Gt, Ge, And, Or, None };
enum class UnaryOp : uint8_t { Minus, Not, Len, None };

// True only for call and vararg expressions, the two kinds that can produce more than one value.
inline bool HasMultipleResults(ExprKind k) { return k == ExprKind::Call || k == ExprKind::Vararg; }
// Both jump lists start as kNoJump, so a fresh expression carries no pending jumps.
inline void InitExpr(ExprInfo* e, ExprKind k, int info) {
  e->k = k;
  e->info = info;
  e->t = e->f = kNoJump;
}

// Emission.
int EmitABC(FunctionBuilder* fb, Op op, int a, int b, int c);
int EmitABx(FunctionBuilder* fb, Op op, int a, int bx);
// The signed offset is stored biased into the unsigned Bx field: sbx = 0 is stored as kMaxArgSBx,
// and sbx = -1 as kMaxArgSBx - 1.
inline int EmitAsBx(FunctionBuilder* fb, Op op, int a, int sbx) { return EmitABx(fb, op, a, sbx + kMaxArgSBx); }
void FixLine(FunctionBuilder* fb, int line);
void LoadNil(FunctionBuilder* fb, int from, int n);
int Jump(FunctionBuilder* fb);
void Return(FunctionBuilder* fb, int first, int count);
void SetList(FunctionBuilder* fb, int base, int items, int toStore);
// Returns a reference so an already emitted instruction can be patched in place; pc must index
// code that exists.
inline Instruction& InstructionAt(FunctionBuilder* fb, int pc) { return fb->f->code[pc]; }

// Registers.
void CheckRegisters(FunctionBuilder* fb, int n);
void ReserveRegisters(FunctionBuilder* fb, int n);

// Constants.
int StringConstant(FunctionBuilder* fb, StringObject* s);
int NumberConstant(FunctionBuilder* fb, lua_Number n);

// Expressions.
void DischargeVars(FunctionBuilder* fb, ExprInfo* e);
void ExprToNextRegister(FunctionBuilder* fb, ExprInfo* e);
int ExprToAnyRegister(FunctionBuilder* fb, ExprInfo* e);
void ExprToValue(FunctionBuilder* fb, ExprInfo* e);
int ExprToRK(FunctionBuilder* fb, ExprInfo* e);
void StoreVar(FunctionBuilder* fb, ExprInfo* var, ExprInfo* value);
void Self(FunctionBuilder* fb, ExprInfo* e, ExprInfo* key);
void Indexed(FunctionBuilder* fb, ExprInfo* t, ExprInfo* key);
void GoIfTrue(FunctionBuilder* fb, ExprInfo* e);
void SetReturns(FunctionBuilder* fb, ExprInfo* e, int count);
void SetOneReturn(FunctionBuilder* fb, ExprInfo* e);
// LUA_MULTRET keeps every value the call or vararg produces.
inline void SetAllReturns(FunctionBuilder* fb, ExprInfo* e) { SetReturns(fb, e, LUA_MULTRET); }
void Prefix(FunctionBuilder* fb, UnaryOp op, ExprInfo* e);
void Infix(FunctionBuilder* fb, BinaryOp op, ExprInfo* v);
void Postfix(FunctionBuilder* fb, BinaryOp op, ExprInfo* e1, ExprInfo* e2);

// Jumps.
void ConcatJumps(FunctionBuilder* fb, int* list, int other);
int GetLabel(FunctionBuilder* fb);
void PatchList(FunctionBuilder* fb, int list, int target);
void PatchToHere(FunctionBuilder* fb, int list);

} // namespace svm
