// The parser: recursive descent over the Lua 5.1 grammar, emitting code as it
// goes. Nesting (blocks and subexpressions) counts on the thread's native
// call depth, so a deeply nested chunk fails cleanly instead of exhausting
// the native stack.

#include "scriptvm/vm_parser.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_codegen.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"

#include <climits>
#include <cstdio>
#include <cstring>

namespace svm {

namespace {

// Bounds the prototype's local-variable records. There is one record per declaration over the
// whole function, including locals already out of scope, while kMaxLocals separately bounds the
// locals active at once.
constexpr int32_t kMaxLocalRecords = SHRT_MAX;
// Nested prototypes are named by the Bx operand of Closure, so their count is capped at what that
// field holds.
constexpr int32_t kMaxNested = kMaxArgBx;
constexpr int32_t kMaxUpvalueNames = INT_MAX - 2;
constexpr int kMaxConstructorItems = INT_MAX - 2;
// Unary operands are read with this limit, so only '^' (left priority 10) binds tighter than a
// unary operator: -x^2 is -(x^2), while -a*b is (-a)*b because '*' has left priority 7.
constexpr int kUnaryPriority = 8;

// SubExpr keeps taking an operator while its left priority exceeds the current limit, and reads
// the right operand with the right priority as the new limit. Equal pairs make an operator left
// associative: in a-b-c the inner call, at limit 6, refuses the second '-' because 6 > 6 fails,
// giving (a-b)-c. A right priority below the left one, as in '^' {10, 9}, lets the inner call take
// the next '^', so a^b^c is a^(b^c).
struct Priority {
  uint8_t left, right;
};
// Indexed by BinaryOp.
constexpr Priority kPriority[] = {
    {6, 6},  {6, 6}, {7, 7}, {7, 7}, {7, 7},         // + - * / %
    {10, 9}, {5, 4},                                 // ^ .. (right associative)
    {3, 3},  {3, 3}, {3, 3}, {3, 3}, {3, 3}, {3, 3}, // ~= == < <= > >=
    {2, 2},  {1, 1},                                 // and or
};

// An assignment's targets, chained from the last back to the first.
struct AssignTarget {
  // Each node is a local of one Assignment call, so the chain lives only while that recursion is
  // in progress.
  AssignTarget* prev;
  ExprInfo v;
};

// The latest list item stays pending in v until the next item starts or the closing brace is read,
// because only a last call or '...' may spread all its values into the table.
struct ConstructorState {
  ExprInfo v;  // the last list item read
  ExprInfo* t; // the table
  int nh;      // hash items
  int na;      // list items
  int toStore; // list items waiting for a set list
};

// Recursive-descent methods over one Scanner. The function being compiled is ls->fb, and the
// builders of the enclosing functions hang off it through prev, one per nested body under
// compilation.
class Parser {
public:
  explicit Parser(Scanner* ls) : ls(ls) {}

  void OpenFunction(FunctionBuilder* fb);
  void CloseFunction();
  void Chunk();
  // Checks the current token's kind without consuming it.
  void Check(int kind) {
    if (ls->t.kind != kind) ErrorExpected(kind);
  }

private:
  Scanner* ls;
  FunctionBuilder* Fb() const { return ls->fb; }

  // ---- errors and token checks --------------------------------------------
  [[noreturn]] void ErrorExpected(int kind) {
    char text[kTokenTextSize];
    char msg[64];
    std::snprintf(msg, sizeof msg, "'%s' expected", Scanner::TokenText(kind, text));
    ls->SyntaxError(msg);
  }
  // Limits name the function that exceeds them.
  [[noreturn]] void ErrorLimit(FunctionBuilder* fb, int limit, const char* what) {
    char msg[128];
    // A lineDefined of 0 is reported as the main function; Body sets a nested function's line
    // before its parameters are read.
    int line = fb->f->lineDefined;
    if (line == 0) std::snprintf(msg, sizeof msg, "main function has more than %d %s", limit, what);
    else std::snprintf(msg, sizeof msg, "function at line %d has more than %d %s", line, limit, what);
    ls->Error(msg, kNoToken);
  }
  void CheckLimit(FunctionBuilder* fb, int value, int limit, const char* what) {
    // The comparison is strict, so a value equal to the limit is still accepted.
    if (value > limit) ErrorLimit(fb, limit, what);
  }
  bool TestNext(int kind) {
    if (ls->t.kind != kind) return false;
    ls->Next();
    return true;
  }
  void CheckNext(int kind) {
    Check(kind);
    ls->Next();
  }
  void CheckCondition(bool ok, const char* msg) {
    if (!ok) ls->SyntaxError(msg);
  }
  void CheckMatch(int what, int who, int where) {
    if (TestNext(what)) return;
    if (where == ls->line) ErrorExpected(what);
    char whatText[kTokenTextSize], whoText[kTokenTextSize];
    char msg[128];
    std::snprintf(msg, sizeof msg, "'%s' expected (to close '%s' at line %d)", Scanner::TokenText(what, whatText),
                  Scanner::TokenText(who, whoText), where);
    ls->SyntaxError(msg);
  }
  StringObject* CheckName() {
    Check(kTokName);
    // Read before Next, which replaces ls->t with the following token.
    StringObject* s = ls->t.v.s;
    ls->Next();
    return s;
  }
  // StringConstant gives the string's index in the function's constant table, and the expression
  // becomes that constant.
  void CodeString(ExprInfo* e, StringObject* s) { InitExpr(e, ExprKind::Constant, StringConstant(Fb(), s)); }
  void CheckNameConstant(ExprInfo* e) { CodeString(e, CheckName()); }

  void EnterLevel() {
    // nCcalls is the same counter that native calls raise, so parse nesting and native recursion
    // share one limit. Each EnterLevel in Chunk and SubExpr is matched by a LeaveLevel on the
    // normal path.
    if (++ls->L->nCcalls > kMaxSyntaxLevels) ls->Error("chunk has too many syntax levels", kNoToken);
  }
  void LeaveLevel() { --ls->L->nCcalls; }

  // ---- variables ----------------------------------------------------------
  LocalVariableRecord& LocalRecord(FunctionBuilder* fb, int i) { return fb->f->locVars[fb->actvar[i]]; }
  int RegisterLocal(StringObject* name);
  void NewLocal(StringObject* name, int n);
  void NewLocalLiteral(const char* name, int n) { NewLocal(ls->NewString(name, std::strlen(name)), n); }
  void AdjustLocals(int n);
  void RemoveLocals(int toLevel);
  int IndexUpvalue(FunctionBuilder* fb, StringObject* name, const ExprInfo* v);
  ExprKind ResolveName(FunctionBuilder* fb, StringObject* name, ExprInfo* var, bool base);
  void SingleVar(ExprInfo* var);
  void AdjustAssign(int nvars, int nexps, ExprInfo* e);

  // ---- blocks -------------------------------------------------------------
  void EnterBlock(BlockScope* bl, bool isLoop);
  void LeaveBlock();
  void Block();

  // ---- expressions --------------------------------------------------------
  void PushClosure(FunctionBuilder* func, ExprInfo* v);
  void Field(ExprInfo* v);
  void BracketIndex(ExprInfo* v);
  void RecordField(ConstructorState* cc);
  void CloseListField(ConstructorState* cc);
  void LastListField(ConstructorState* cc);
  void ListField(ConstructorState* cc);
  void Constructor(ExprInfo* t);
  void ParameterList();
  void Body(ExprInfo* e, bool needSelf, int line);
  int ExprList(ExprInfo* v);
  void FunctionArgs(ExprInfo* f);
  void PrimaryExp(ExprInfo* v);
  void SuffixedExp(ExprInfo* v);
  void SimpleExp(ExprInfo* v);
  BinaryOp SubExpr(ExprInfo* v, int limit);
  void Expr(ExprInfo* v) { SubExpr(v, 0); }

  // ---- statements ---------------------------------------------------------
  bool Statement();
  void CheckConflict(AssignTarget* lh, const ExprInfo* v);
  void Assignment(AssignTarget* lh, int nvars);
  int Condition();
  void BreakStat();
  void WhileStat(int line);
  void RepeatStat(int line);
  void Exp1();
  void ForBody(int base, int line, int nvars, bool isNumeric);
  void ForNumeric(StringObject* varName, int line);
  void ForList(StringObject* indexName);
  void ForStat(int line);
  int TestThenBlock();
  void IfStat(int line);
  void LocalFunction();
  void LocalStat();
  bool FunctionName(ExprInfo* v);
  void FunctionStat(int line);
  void ExprStat();
  void ReturnStat();
};

bool BlockFollows(int kind) {
  switch (kind) {
    case kTokElse:
    case kTokElseif:
    case kTokEnd:
    case kTokUntil:
    case kTokEos: return true;
    default: return false;
  }
}

UnaryOp UnaryOperator(int kind) {
  switch (kind) {
    case kTokNot: return UnaryOp::Not;
    case '-': return UnaryOp::Minus;
    case '#': return UnaryOp::Len;
    default: return UnaryOp::None;
  }
}

BinaryOp BinaryOperator(int kind) {
  switch (kind) {
    case '+': return BinaryOp::Add;
    case '-': return BinaryOp::Sub;
    case '*': return BinaryOp::Mul;
    case '/': return BinaryOp::Div;
    case '%': return BinaryOp::Mod;
    case '^': return BinaryOp::Pow;
    case kTokConcat: return BinaryOp::Concat;
    case kTokNe: return BinaryOp::Ne;
    case kTokEq: return BinaryOp::Eq;
    case '<': return BinaryOp::Lt;
    case kTokLe: return BinaryOp::Le;
    case '>': return BinaryOp::Gt;
    case kTokGe: return BinaryOp::Ge;
    case kTokAnd: return BinaryOp::And;
    case kTokOr: return BinaryOp::Or;
    default: return BinaryOp::None;
  }
}

// ---- functions ----------------------------------------------------------------

void Parser::OpenFunction(FunctionBuilder* fb) {
  // Pushes fb onto the scanner's chain of builders, so every later emit goes to the new function
  // until CloseFunction restores prev. All counters start at zero.
  lua_State* L = ls->L;
  FunctionPrototype* f = NewPrototype(L);
  fb->f = f;
  fb->prev = ls->fb;
  fb->ls = ls;
  fb->L = L;
  ls->fb = fb;
  fb->pc = 0;
  fb->lastTarget = -1;
  fb->jpc = kNoJump;
  fb->freeReg = 0;
  fb->nk = 0;
  fb->np = 0;
  fb->nlocvars = 0;
  fb->nactvar = 0;
  fb->bl = nullptr;
  f->source = ls->source;
  // The stack size starts at two registers even for a function that uses fewer.
  f->maxStackSize = 2;
  // Both stay on the stack while the function compiles, so the collector
  // sees them.
  CheckStack(L, 2);
  SetObject(L->top, f);
  ++L->top;
  // Room for a typical function's constants and names from the start saves
  // the rehashes of the first few doublings.
  fb->h = NewTable(L, 0, 16);
  SetTable(L->top, fb->h);
  ++L->top;
}

// Must pair with the latest OpenFunction: it finalises ls->fb, then pops the prototype and table
// that OpenFunction pushed.
void Parser::CloseFunction() {
  lua_State* L = ls->L;
  FunctionBuilder* fb = Fb();
  FunctionPrototype* f = fb->f;
  // Gives every still-active local, parameters included, its endPc at the current end of the code.
  RemoveLocals(0);
  // Appends a return of no values, so the code ends in a return even when control would otherwise
  // fall off the end.
  Return(fb, 0, 0);
  // Each vector was grown ahead of need during compilation; trimming it to the count actually used
  // drops the spare slots, and each size field is updated to match.
  f->code = ResizeVector(L, f->code, static_cast<size_t>(f->sizeCode), static_cast<size_t>(fb->pc));
  f->sizeCode = fb->pc;
  f->lineInfo = ResizeVector(L, f->lineInfo, static_cast<size_t>(f->sizeLineInfo), static_cast<size_t>(fb->pc));
  f->sizeLineInfo = fb->pc;
  f->k = ResizeVector(L, f->k, static_cast<size_t>(f->sizeK), static_cast<size_t>(fb->nk));
  f->sizeK = fb->nk;
  f->p = ResizeVector(L, f->p, static_cast<size_t>(f->sizeP), static_cast<size_t>(fb->np));
  f->sizeP = fb->np;
  f->locVars = ResizeVector(L, f->locVars, static_cast<size_t>(f->sizeLocVars), static_cast<size_t>(fb->nlocvars));
  f->sizeLocVars = fb->nlocvars;
  f->upvalueNames =
      ResizeVector(L, f->upvalueNames, static_cast<size_t>(f->sizeUpvalueNames), static_cast<size_t>(f->nups));
  f->sizeUpvalueNames = f->nups;
  // The enclosing function becomes current again; this is null after the main function.
  ls->fb = fb->prev;
  // The current token's string was anchored in the finished function's
  // table; the enclosing one must keep it now.
  if (ls->fb && (ls->t.kind == kTokName || ls->t.kind == kTokString)) ls->Anchor(ls->t.v.s);
  // Pops the prototype and table that OpenFunction pushed. From here the prototype is held only
  // through fb->f, which PushClosure or Parse's return hands on.
  L->top -= 2;
}

// Stores the finished child prototype in the enclosing function's list and emits Closure with Bx
// set to its index. The destination register is left open until the expression is placed.
void Parser::PushClosure(FunctionBuilder* func, ExprInfo* v) {
  FunctionBuilder* fb = Fb();
  FunctionPrototype* f = fb->f;
  if (fb->np >= f->sizeP) {
    int32_t old = f->sizeP;
    f->p = GrowVectorOf(ls->L, f->p, &f->sizeP, kMaxNested, "constant table overflow");
    // The new slots are nulled because sizeP already counts them, though only np of them are
    // filled.
    for (int32_t i = old; i < f->sizeP; ++i) f->p[i] = nullptr;
  }
  f->p[fb->np++] = func->f;
  // Write barrier for storing the child into f, which the collector may already have marked.
  BarrierForwardObject(ls->L, f, func->f);
  InitExpr(v, ExprKind::Relocatable, EmitABx(fb, Op::Closure, 0, fb->np - 1));
  // One pseudo-instruction per upvalue tells the closure where to find it.
  for (int i = 0; i < func->f->nups; ++i) {
    // Move is used when the child captures a local of this function (by its register), and
    // GetUpval when it reuses one of this function's upvalues. For example, a child with upvalues
    // x (a local in register 2) and y (this function's upvalue 0) gets Move 0 2 and then GetUpval
    // 0 0.
    Op op = func->upvalues[i].kind == ExprKind::Local ? Op::Move : Op::GetUpval;
    EmitABC(fb, op, 0, func->upvalues[i].index, 0);
  }
}

// ---- variables ------------------------------------------------------------

int Parser::RegisterLocal(StringObject* name) {
  // Appends a debug record for name and returns its index in locVars. The record's pcs are filled
  // in when the local becomes active and when it leaves scope.
  FunctionBuilder* fb = Fb();
  FunctionPrototype* f = fb->f;
  if (fb->nlocvars >= f->sizeLocVars) {
    int32_t old = f->sizeLocVars;
    f->locVars = GrowVectorOf(ls->L, f->locVars, &f->sizeLocVars, kMaxLocalRecords, "too many local variables");
    // Unused new records get a null name.
    for (int32_t i = old; i < f->sizeLocVars; ++i) f->locVars[i].name = nullptr;
  }
  f->locVars[fb->nlocvars].name = name;
  BarrierForwardObject(ls->L, f, name);
  return fb->nlocvars++;
}

void Parser::NewLocal(StringObject* name, int n) {
  FunctionBuilder* fb = Fb();
  // n counts locals declared but not yet active; with 10 active and n = 2, the check compares 13
  // against kMaxLocals. actvar maps active local i, which lives in register i, to its record in
  // locVars.
  CheckLimit(fb, fb->nactvar + n + 1, kMaxLocals, "local variables");
  fb->actvar[fb->nactvar + n] = static_cast<uint16_t>(RegisterLocal(name));
}

void Parser::AdjustLocals(int n) {
  FunctionBuilder* fb = Fb();
  // Activates the last n declared locals. Each record's startPc is the current pc, so debug info
  // sees the local from the next emitted instruction.
  fb->nactvar = static_cast<uint8_t>(fb->nactvar + n);
  for (; n > 0; --n) LocalRecord(fb, fb->nactvar - n).startPc = fb->pc;
}

void Parser::RemoveLocals(int toLevel) {
  // Pops active locals down to toLevel, stamping each record's endPc with the current pc.
  FunctionBuilder* fb = Fb();
  while (fb->nactvar > toLevel) LocalRecord(fb, --fb->nactvar).endPc = fb->pc;
}

// Returns fb's upvalue slot for a variable v described in the enclosing function. The same
// enclosing local or upvalue, matched by kind and index, always gets the same slot, so naming x
// twice adds one upvalue.
int Parser::IndexUpvalue(FunctionBuilder* fb, StringObject* name, const ExprInfo* v) {
  FunctionPrototype* f = fb->f;
  for (int i = 0; i < f->nups; ++i)
    if (fb->upvalues[i].kind == v->k && fb->upvalues[i].index == v->info) return i;
  // The upvalue's index is stored in a byte below, and kMaxUpvalues bounds the count.
  CheckLimit(fb, f->nups + 1, kMaxUpvalues, "upvalues");
  if (f->nups >= f->sizeUpvalueNames) {
    int32_t old = f->sizeUpvalueNames;
    f->upvalueNames = GrowVectorOf(ls->L, f->upvalueNames, &f->sizeUpvalueNames, kMaxUpvalueNames, "");
    for (int32_t i = old; i < f->sizeUpvalueNames; ++i) f->upvalueNames[i] = nullptr;
  }
  f->upvalueNames[f->nups] = name;
  BarrierForwardObject(ls->L, f, name);
  fb->upvalues[f->nups].kind = v->k;
  fb->upvalues[f->nups].index = static_cast<uint8_t>(v->info);
  return f->nups++;
}

// Resolves a name in fb and the functions around it: a local, an upvalue
// (added to every function in between) or a global.
ExprKind Parser::ResolveName(FunctionBuilder* fb, StringObject* name, ExprInfo* var, bool base) {
  // Running past the outermost function means no function declares the name, so it is a global.
  if (fb == nullptr) {
    InitExpr(var, ExprKind::Global, kNoRegister);
    return ExprKind::Global;
  }
  for (int i = fb->nactvar - 1; i >= 0; --i) {
    if (LocalRecord(fb, i).name == name) {
      InitExpr(var, ExprKind::Local, i);
      // base is true only for the function where the name appears. Recursion into enclosing
      // functions passes false, so a local found there is being captured.
      if (!base) {
        // Captured by an inner function: its block must close it.
        BlockScope* bl = fb->bl;
        while (bl && bl->nactvar > i) bl = bl->previous;
        // Marks the block that declared local i, the innermost one whose entry count of active
        // locals is at most i, so that this block emits Close when it is left.
        if (bl) bl->upval = true;
      }
      return ExprKind::Local;
    }
  }
  // Otherwise the name is a local or upvalue of an enclosing function: var describes it there, and
  // IndexUpvalue turns it into an upvalue of fb. With x local to f1 and used in f3 inside f2, f2
  // gets an upvalue from f1's local and f3 gets one from f2's upvalue.
  if (ResolveName(fb->prev, name, var, false) == ExprKind::Global) return ExprKind::Global;
  var->info = IndexUpvalue(fb, name, var);
  var->k = ExprKind::Upvalue;
  return ExprKind::Upvalue;
}

void Parser::SingleVar(ExprInfo* var) {
  StringObject* name = CheckName();
  FunctionBuilder* fb = Fb();
  // A global is addressed through the constant index of its name.
  if (ResolveName(fb, name, var, true) == ExprKind::Global) var->info = StringConstant(fb, name);
}

// Adjusts nexps values (the last one e) to nvars registers.
void Parser::AdjustAssign(int nvars, int nexps, ExprInfo* e) {
  FunctionBuilder* fb = Fb();
  // In 'local a, b, c = f()', extra is 2 and rises to 3: the call returns three values and two
  // more registers are reserved past its own. 'local a, b = 1' loads 1 and one nil. 'local a = 1,
  // 2' gives extra -1, so nothing is added and the caller drops the surplus register.
  int extra = nvars - nexps;
  if (HasMultipleResults(e->k)) {
    ++extra; // the call or ... itself supplies the missing ones
    // With more expressions than variables, as in 'local a = 1, f()', the call or '...' at the end
    // returns no values.
    if (extra < 0) extra = 0;
    SetReturns(fb, e, extra);
    if (extra > 1) ReserveRegisters(fb, extra - 1);
  } else {
    if (e->k != ExprKind::Void) ExprToNextRegister(fb, e);
    if (extra > 0) {
      int reg = fb->freeReg;
      ReserveRegisters(fb, extra);
      LoadNil(fb, reg, extra);
    }
  }
}

// ---- blocks -----------------------------------------------------------------

void Parser::EnterBlock(BlockScope* bl, bool isLoop) {
  FunctionBuilder* fb = Fb();
  // Saves the active-local count at entry; LeaveBlock removes locals down to it and BreakStat uses
  // it for Close.
  bl->breakList = kNoJump;
  bl->isLoop = isLoop;
  bl->nactvar = fb->nactvar;
  bl->upval = false;
  bl->previous = fb->bl;
  fb->bl = bl;
}

void Parser::LeaveBlock() {
  FunctionBuilder* fb = Fb();
  BlockScope* bl = fb->bl;
  fb->bl = bl->previous;
  RemoveLocals(bl->nactvar);
  // Close is emitted at the block's normal exit; break jumps skip it and emit their own in
  // BreakStat.
  if (bl->upval) EmitABC(fb, Op::Close, bl->nactvar, 0, 0);
  // All registers above the surviving locals become free.
  fb->freeReg = fb->nactvar;
  // The block's break jumps land after everything the block emitted.
  PatchToHere(fb, bl->breakList);
}

void Parser::Block() {
  BlockScope bl;
  EnterBlock(&bl, false);
  Chunk();
  LeaveBlock();
}

// Statements are read until a token that ends a block, or until a return or break, which Statement
// reports as last; an optional ';' may follow each one.
void Parser::Chunk() {
  EnterLevel();
  bool last = false;
  while (!last && !BlockFollows(ls->t.kind)) {
    last = Statement();
    TestNext(';');
    Fb()->freeReg = Fb()->nactvar; // a statement leaves no temporaries
  }
  LeaveLevel();
}

// ---- expressions ------------------------------------------------------------

void Parser::Field(ExprInfo* v) {
  FunctionBuilder* fb = Fb();
  ExprInfo key;
  // The table must sit in a register before it can be indexed; the key is the name as a string
  // constant.
  ExprToAnyRegister(fb, v);
  ls->Next(); // '.' or ':'
  CheckNameConstant(&key);
  Indexed(fb, v, &key);
}

void Parser::BracketIndex(ExprInfo* v) {
  ls->Next(); // '['
  Expr(v);
  ExprToValue(Fb(), v);
  CheckNext(']');
}

void Parser::RecordField(ConstructorState* cc) {
  FunctionBuilder* fb = Fb();
  // The registers used for key and value are released at the end, so a record field needs only
  // temporaries.
  int reg = fb->freeReg;
  ExprInfo key, val;
  if (ls->t.kind == kTokName) {
    CheckLimit(fb, cc->nh, kMaxConstructorItems, "items in a constructor");
    CheckNameConstant(&key);
  } else {
    BracketIndex(&key);
  }
  ++cc->nh;
  CheckNext('=');
  // The key becomes a register or constant operand before the value is compiled, so the value's
  // registers come after it.
  int rkKey = ExprToRK(fb, &key);
  Expr(&val);
  // cc->t->info is the register holding the new table.
  EmitABC(fb, Op::SetTable, cc->t->info, rkKey, ExprToRK(fb, &val));
  fb->freeReg = reg;
}

void Parser::CloseListField(ConstructorState* cc) {
  if (cc->v.k == ExprKind::Void) return;
  FunctionBuilder* fb = Fb();
  ExprToNextRegister(fb, &cc->v);
  cc->v.k = ExprKind::Void;
  // Every kFieldsPerFlush (50) pending items are flushed with one SetList, with na giving the
  // count of list items read so far.
  if (cc->toStore == kFieldsPerFlush) {
    SetList(fb, cc->t->info, cc->na, cc->toStore);
    cc->toStore = 0;
  }
}

void Parser::LastListField(ConstructorState* cc) {
  // When nothing is pending, the last flush already stored every item.
  if (cc->toStore == 0) return;
  FunctionBuilder* fb = Fb();
  if (HasMultipleResults(cc->v.k)) {
    SetAllReturns(fb, &cc->v);
    // MULTRET stores every value left by the call or '...', however many there are.
    SetList(fb, cc->t->info, cc->na, LUA_MULTRET);
    --cc->na; // the count of the last item's values is unknown
  } else {
    if (cc->v.k != ExprKind::Void) ExprToNextRegister(fb, &cc->v);
    SetList(fb, cc->t->info, cc->na, cc->toStore);
  }
}

void Parser::ListField(ConstructorState* cc) {
  // The item stays pending in cc->v until CloseListField or LastListField places it.
  Expr(&cc->v);
  CheckLimit(Fb(), cc->na, kMaxConstructorItems, "items in a constructor");
  ++cc->na;
  ++cc->toStore;
}

void Parser::Constructor(ExprInfo* t) {
  FunctionBuilder* fb = Fb();
  int line = ls->line;
  // Emitted with zero sizes and rewritten after the closing brace, once the item counts are known.
  int pc = EmitABC(fb, Op::NewTable, 0, 0, 0);
  ConstructorState cc;
  cc.na = cc.nh = cc.toStore = 0;
  cc.t = t;
  InitExpr(t, ExprKind::Relocatable, pc);
  InitExpr(&cc.v, ExprKind::Void, 0);
  ExprToNextRegister(fb, t); // the table sits at the top while its items are built
  CheckNext('{');
  do {
    // Allows an empty constructor and a trailing ',' or ';'.
    if (ls->t.kind == '}') break;
    CloseListField(&cc);
    switch (ls->t.kind) {
      case kTokName:
        // A name followed by '=' is a record field; otherwise the name starts an expression item,
        // such as {x} or {x.y}.
        ls->LookAhead();
        if (ls->ahead.kind != '=') ListField(&cc);
        else RecordField(&cc);
        break;
      case '[': RecordField(&cc); break;
      default: ListField(&cc); break;
    }
  } while (TestNext(',') || TestNext(';'));
  CheckMatch('}', '{', line);
  LastListField(&cc);
  // Sizes use the floating-point byte, rounded up: 20 list items encode as 18, which decodes back
  // to 20, while 17 items encode as 17, which decodes to 18.
  Instruction* code = &InstructionAt(fb, pc);
  *code = EncodeABC(Op::NewTable, GetA(*code), EncodeFloatByte(static_cast<unsigned>(cc.na)),
                    EncodeFloatByte(static_cast<unsigned>(cc.nh)));
}

void Parser::ParameterList() {
  FunctionBuilder* fb = Fb();
  FunctionPrototype* f = fb->f;
  int nparams = 0;
  // Reset here and set only by '...', which also ends the list through the loop condition.
  f->isVararg = 0;
  if (ls->t.kind != ')') {
    do {
      switch (ls->t.kind) {
        case kTokName: NewLocal(CheckName(), nparams++); break;
        case kTokDots:
          ls->Next();
          // The extra arguments also arrive as the local table 'arg' unless
          // the body uses '...'.
          NewLocalLiteral("arg", nparams++);
          f->isVararg = kVarargHasArg | kVarargIsVararg | kVarargNeedsArg;
          break;
        default: ls->SyntaxError("<name> or '...' expected");
      }
    } while (!f->isVararg && TestNext(','));
  }
  AdjustLocals(nparams);
  // The 'arg' local is not a fixed parameter: function(a, ...) has locals a and arg, so nactvar is
  // 2 and numParams is 1. A 'self' added by Body counts as a parameter.
  f->numParams = static_cast<uint8_t>(fb->nactvar - (f->isVararg & kVarargHasArg));
  // Registers 0 through nactvar-1 are claimed by the parameters.
  ReserveRegisters(fb, fb->nactvar);
}

// Compiles a function body into a new builder on the native stack, then emits the closure for it
// in the enclosing function.
void Parser::Body(ExprInfo* e, bool needSelf, int line) {
  FunctionBuilder nfb;
  OpenFunction(&nfb);
  nfb.f->lineDefined = line;
  CheckNext('(');
  if (needSelf) {
    // For the 'a:b' form, 'self' becomes local 0, ahead of the declared parameters.
    NewLocalLiteral("self", 0);
    AdjustLocals(1);
  }
  ParameterList();
  CheckNext(')');
  Chunk();
  // Read before CheckMatch consumes 'end', so it records the line of 'end'.
  nfb.f->lastLineDefined = ls->line;
  CheckMatch(kTokEnd, kTokFunction, line);
  CloseFunction();
  PushClosure(&nfb, e);
}

// Every expression but the last goes to consecutive registers. The last is left pending so the
// caller can still let a call or '...' return several values.
int Parser::ExprList(ExprInfo* v) {
  int n = 1;
  Expr(v);
  while (TestNext(',')) {
    ExprToNextRegister(Fb(), v);
    Expr(v);
    ++n;
  }
  return n;
}

void Parser::FunctionArgs(ExprInfo* f) {
  FunctionBuilder* fb = Fb();
  ExprInfo args;
  int line = ls->line;
  switch (ls->t.kind) {
    case '(':
      // A '(' on a new line after a complete expression is rejected, since it could also start a
      // new statement.
      if (line != ls->lastLine) ls->SyntaxError("ambiguous syntax (function call x new statement)");
      ls->Next();
      if (ls->t.kind == ')') {
        args.k = ExprKind::Void;
      } else {
        ExprList(&args);
        SetAllReturns(fb, &args);
      }
      CheckMatch(')', '(', line);
      break;
    case '{': Constructor(&args); break;
    case kTokString:
      CodeString(&args, ls->t.v.s);
      ls->Next();
      break;
    default: ls->SyntaxError("function arguments expected");
  }
  // base is the register of the function; its arguments follow in base+1 and up.
  int base = f->info;
  int nparams;
  if (HasMultipleResults(args.k)) {
    nparams = LUA_MULTRET;
  } else {
    if (args.k != ExprKind::Void) ExprToNextRegister(fb, &args);
    // For f(a, b) with f in register 4, the arguments are in 5 and 6, freeReg is 7 and nparams is
    // 2, so B = 3. MULTRET gives B = 0.
    nparams = fb->freeReg - (base + 1);
  }
  // C = 2 asks for one result; a caller that needs otherwise rewrites it, as ExprStat does.
  InitExpr(f, ExprKind::Call, EmitABC(fb, Op::Call, base, nparams + 1, 2));
  FixLine(fb, line);
  fb->freeReg = base + 1; // the call leaves one result by default
}

void Parser::PrimaryExp(ExprInfo* v) {
  switch (ls->t.kind) {
    case '(': {
      int line = ls->line;
      ls->Next();
      Expr(v);
      CheckMatch(')', '(', line);
      DischargeVars(Fb(), v); // parentheses cut a call or ... to one value
      return;
    }
    case kTokName: SingleVar(v); return;
    default: ls->SyntaxError("unexpected symbol");
  }
}

void Parser::SuffixedExp(ExprInfo* v) {
  FunctionBuilder* fb = Fb();
  PrimaryExp(v);
  for (;;) {
    switch (ls->t.kind) {
      case '.': Field(v); break;
      case '[': {
        ExprInfo key;
        ExprToAnyRegister(fb, v);
        BracketIndex(&key);
        Indexed(fb, v, &key);
        break;
      }
      case ':': {
        ExprInfo key;
        ls->Next();
        CheckNameConstant(&key);
        // Self puts the object and its method in consecutive registers, and the call follows at
        // once, so 'a:b' must be called.
        Self(fb, v, &key);
        FunctionArgs(v);
        break;
      }
      case '(':
      case kTokString:
      case '{':
        // The function goes to the next register so that its arguments land right after it.
        ExprToNextRegister(fb, v);
        FunctionArgs(v);
        break;
      default: return;
    }
  }
}

void Parser::SimpleExp(ExprInfo* v) {
  FunctionBuilder* fb = Fb();
  switch (ls->t.kind) {
    case kTokNumber:
      // The number is held in nval and emits nothing yet.
      InitExpr(v, ExprKind::Number, 0);
      v->nval = ls->t.v.n;
      break;
    case kTokString: CodeString(v, ls->t.v.s); break;
    case kTokNil: InitExpr(v, ExprKind::Nil, 0); break;
    case kTokTrue: InitExpr(v, ExprKind::True, 0); break;
    case kTokFalse: InitExpr(v, ExprKind::False, 0); break;
    case kTokDots: {
      FunctionPrototype* f = fb->f;
      CheckCondition(f->isVararg != 0, "cannot use '...' outside a vararg function");
      f->isVararg &= static_cast<uint8_t>(~kVarargNeedsArg); // '...' replaces the arg table
      // B = 2 asks for one value; a context that wants more values rewrites it.
      InitExpr(v, ExprKind::Vararg, EmitABC(fb, Op::Vararg, 0, 2, 0));
      break;
    }
    case '{': Constructor(v); return;
    case kTokFunction:
      ls->Next();
      Body(v, false, ls->line);
      return;
    default: SuffixedExp(v); return;
  }
  // Cases that break out of the switch consume their single token here; the others consumed theirs
  // already.
  ls->Next();
}

// Reads an expression whose operators bind tighter than limit; returns the
// first operator it did not take.
BinaryOp Parser::SubExpr(ExprInfo* v, int limit) {
  // For a+b*c at limit 0: after a, '+' (left 6) is taken and the right side is read with limit 6.
  // There '*' (left 7) is also taken, so b*c is built first and Postfix then adds it to a. Infix
  // prepares the left operand before the right one emits any code.
  EnterLevel();
  UnaryOp uop = UnaryOperator(ls->t.kind);
  if (uop != UnaryOp::None) {
    ls->Next();
    SubExpr(v, kUnaryPriority);
    Prefix(Fb(), uop, v);
  } else {
    SimpleExp(v);
  }
  BinaryOp op = BinaryOperator(ls->t.kind);
  while (op != BinaryOp::None && kPriority[static_cast<int>(op)].left > limit) {
    ExprInfo v2;
    ls->Next();
    Infix(Fb(), op, v);
    BinaryOp next = SubExpr(&v2, kPriority[static_cast<int>(op)].right);
    Postfix(Fb(), op, v, &v2);
    op = next;
  }
  LeaveLevel();
  return op;
}

// ---- statements -------------------------------------------------------------

int Parser::Condition() {
  // Returns the jump list taken when the condition is false; the true path falls through.
  ExprInfo v;
  Expr(&v);
  if (v.k == ExprKind::Nil) v.k = ExprKind::False; // nil is false in a condition
  GoIfTrue(Fb(), &v);
  return v.f;
}

// Closes the captured locals of the blocks it leaves, then adds a jump to the loop's break list,
// which LeaveBlock patches to the loop's end.
void Parser::BreakStat() {
  FunctionBuilder* fb = Fb();
  BlockScope* bl = fb->bl;
  bool upval = false;
  while (bl && !bl->isLoop) {
    upval |= bl->upval;
    bl = bl->previous;
  }
  if (!bl) ls->SyntaxError("no loop to break");
  // Close goes down to the loop block's entry count, which covers every inner block crossed.
  if (upval) EmitABC(fb, Op::Close, bl->nactvar, 0, 0);
  ConcatJumps(fb, &bl->breakList, Jump(fb));
}

void Parser::WhileStat(int line) {
  FunctionBuilder* fb = Fb();
  BlockScope bl;
  ls->Next();
  // The condition is compiled before the loop block is entered; the back jump returns to its first
  // instruction.
  int start = GetLabel(fb);
  int exit = Condition();
  EnterBlock(&bl, true);
  CheckNext(kTokDo);
  Block();
  PatchList(fb, Jump(fb), start);
  CheckMatch(kTokEnd, kTokWhile, line);
  LeaveBlock();
  // The false exit is patched after LeaveBlock, next to where the break jumps land.
  PatchToHere(fb, exit);
}

void Parser::RepeatStat(int line) {
  FunctionBuilder* fb = Fb();
  int start = GetLabel(fb);
  BlockScope loop, scope;
  EnterBlock(&loop, true);
  EnterBlock(&scope, false); // the condition sees the body's locals
  ls->Next();
  Chunk();
  CheckMatch(kTokUntil, kTokRepeat, line);
  int exit = Condition();
  // Without captured locals, the false exit of 'until' jumps straight back to the start.
  if (!scope.upval) {
    LeaveBlock();
    PatchList(fb, exit, start);
  } else {
    // Captured locals are closed on both paths: leave through a break when
    // the condition holds, else close and go round again.
    BreakStat();
    PatchToHere(fb, exit);
    LeaveBlock();
    PatchList(fb, Jump(fb), start);
  }
  LeaveBlock();
}

void Parser::Exp1() {
  ExprInfo e;
  Expr(&e);
  ExprToNextRegister(Fb(), &e);
}

void Parser::ForBody(int base, int line, int nvars, bool isNumeric) {
  FunctionBuilder* fb = Fb();
  BlockScope bl;
  // Activates the three hidden control locals declared by the caller.
  AdjustLocals(3); // the control values
  CheckNext(kTokDo);
  // ForPrep (numeric) or a plain jump (generic) skips to the loop instruction emitted after the
  // body; its target is patched there.
  int prep = isNumeric ? EmitAsBx(fb, Op::ForPrep, base, kNoJump) : Jump(fb);
  EnterBlock(&bl, false); // the loop variables, fresh every iteration
  AdjustLocals(nvars);
  ReserveRegisters(fb, nvars);
  Block();
  LeaveBlock();
  PatchToHere(fb, prep);
  // ForLoop jumps back to prep + 1, the body's first instruction, while the loop continues.
  // TForLoop is a test whose C is the count of visible variables, and the jump after it returns to
  // the body.
  int end = isNumeric ? EmitAsBx(fb, Op::ForLoop, base, kNoJump) : EmitABC(fb, Op::TForLoop, base, 0, nvars);
  FixLine(fb, line); // the loop instruction belongs to the 'for' line
  PatchList(fb, isNumeric ? end : Jump(fb), prep + 1);
}

void Parser::ForNumeric(StringObject* varName, int line) {
  FunctionBuilder* fb = Fb();
  int base = fb->freeReg;
  // The hidden locals take registers base to base+2, and the visible variable is base+3.
  NewLocalLiteral("(for index)", 0);
  NewLocalLiteral("(for limit)", 1);
  NewLocalLiteral("(for step)", 2);
  NewLocal(varName, 3);
  CheckNext('=');
  Exp1(); // initial value
  CheckNext(',');
  Exp1(); // limit
  if (TestNext(',')) {
    Exp1();
  } else {
    // When no step is given, the constant 1 is loaded into the step register.
    EmitABx(fb, Op::LoadK, fb->freeReg, NumberConstant(fb, 1));
    ReserveRegisters(fb, 1);
  }
  ForBody(base, line, 1, true);
}

void Parser::ForList(StringObject* indexName) {
  FunctionBuilder* fb = Fb();
  ExprInfo e;
  int nvars = 0;
  int base = fb->freeReg;
  NewLocalLiteral("(for generator)", nvars++);
  NewLocalLiteral("(for state)", nvars++);
  NewLocalLiteral("(for control)", nvars++);
  NewLocal(indexName, nvars++);
  while (TestNext(',')) NewLocal(CheckName(), nvars++);
  CheckNext(kTokIn);
  int line = ls->line;
  // The expressions after 'in' are adjusted to exactly three values: generator, state and initial
  // control.
  AdjustAssign(3, ExprList(&e), &e);
  CheckRegisters(fb, 3); // room to call the generator
  ForBody(base, line, nvars - 3, false);
}

void Parser::ForStat(int line) {
  BlockScope bl;
  EnterBlock(&bl, true); // the control values' scope; 'break' leaves it
  ls->Next();
  StringObject* name = CheckName();
  switch (ls->t.kind) {
    case '=': ForNumeric(name, line); break;
    case ',':
    case kTokIn: ForList(name); break;
    default: ls->SyntaxError("'=' or 'in' expected");
  }
  CheckMatch(kTokEnd, kTokFor, line);
  LeaveBlock();
}

int Parser::TestThenBlock() {
  ls->Next(); // 'if' or 'elseif'
  int exit = Condition();
  CheckNext(kTokThen);
  Block();
  return exit;
}

void Parser::IfStat(int line) {
  FunctionBuilder* fb = Fb();
  // escapes collects the jumps from the end of each taken branch to the end of the whole
  // statement.
  int escapes = kNoJump;
  int exit = TestThenBlock();
  while (ls->t.kind == kTokElseif) {
    ConcatJumps(fb, &escapes, Jump(fb));
    PatchToHere(fb, exit);
    exit = TestThenBlock();
  }
  if (ls->t.kind == kTokElse) {
    ConcatJumps(fb, &escapes, Jump(fb));
    PatchToHere(fb, exit);
    ls->Next();
    Block();
  } else {
    // Without else, the last condition's false exit also goes to the end.
    ConcatJumps(fb, &escapes, exit);
  }
  PatchToHere(fb, escapes);
  CheckMatch(kTokEnd, kTokIf, line);
}

void Parser::LocalFunction() {
  FunctionBuilder* fb = Fb();
  ExprInfo v, b;
  NewLocal(CheckName(), 0);
  // The local's register is reserved before the body, so the closure is stored straight into it.
  InitExpr(&v, ExprKind::Local, fb->freeReg);
  ReserveRegisters(fb, 1);
  AdjustLocals(1); // active in its own body, so it can call itself
  Body(&b, false, ls->line);
  StoreVar(fb, &v, &b);
  LocalRecord(fb, fb->nactvar - 1).startPc = fb->pc; // holds the function from here on
}

void Parser::LocalStat() {
  ExprInfo e;
  int nvars = 0;
  int nexps;
  do {
    NewLocal(CheckName(), nvars++);
  } while (TestNext(','));
  if (TestNext('=')) {
    nexps = ExprList(&e);
  } else {
    // Without '=', AdjustAssign gives every variable nil.
    e.k = ExprKind::Void;
    nexps = 0;
  }
  AdjustAssign(nvars, nexps, &e);
  AdjustLocals(nvars); // only now, so 'local x = x' reads the outer x
}

// Returns true for the 'a.b:m' form, which makes Body add a 'self' parameter.
bool Parser::FunctionName(ExprInfo* v) {
  SingleVar(v);
  while (ls->t.kind == '.') Field(v);
  if (ls->t.kind == ':') {
    // Field handles ':' as it does '.', indexing by the method name.
    Field(v);
    return true;
  }
  return false;
}

void Parser::FunctionStat(int line) {
  ExprInfo v, b;
  ls->Next();
  bool needSelf = FunctionName(&v);
  Body(&b, needSelf, line);
  // Stores the closure into the global, upvalue, local or field that FunctionName resolved.
  StoreVar(Fb(), &v, &b);
  FixLine(Fb(), line); // the definition happens on its first line
}

// A later target that is a local used as table or key by an earlier indexed
// target: the earlier target keeps the value from before the statement.
void Parser::CheckConflict(AssignTarget* lh, const ExprInfo* v) {
  // For 'local a; a[i], a = 1, 2', stores run from the last target, so a would change before a[i]
  // is stored. The old value of a is copied to a fresh register, and the earlier indexed target is
  // redirected to that copy.
  FunctionBuilder* fb = Fb();
  int extra = fb->freeReg;
  bool conflict = false;
  for (; lh; lh = lh->prev) {
    if (lh->v.k != ExprKind::Indexed) continue;
    // For an indexed target, info is the table's register and aux is the key's.
    if (lh->v.info == v->info) {
      conflict = true;
      lh->v.info = extra;
    }
    if (lh->v.aux == v->info) {
      conflict = true;
      lh->v.aux = extra;
    }
  }
  if (conflict) {
    EmitABC(fb, Op::Move, fb->freeReg, v->info, 0);
    ReserveRegisters(fb, 1);
  }
}

void Parser::Assignment(AssignTarget* lh, int nvars) {
  FunctionBuilder* fb = Fb();
  ExprInfo e;
  // Only expression kinds from Local to Indexed, in ExprKind's order, can be assigned; anything
  // else reaching here is a syntax error.
  CheckCondition(lh->v.k >= ExprKind::Local && lh->v.k <= ExprKind::Indexed, "syntax error");
  if (TestNext(',')) {
    AssignTarget nv;
    nv.prev = lh;
    SuffixedExp(&nv.v);
    if (nv.v.k == ExprKind::Local) CheckConflict(lh, &nv.v);
    // Each extra target adds one more recursive call, so the number of targets is bounded by the
    // syntax levels left.
    CheckLimit(fb, nvars, kMaxSyntaxLevels - ls->L->nCcalls, "variables in assignment");
    Assignment(&nv, nvars + 1);
  } else {
    CheckNext('=');
    int nexps = ExprList(&e);
    if (nexps != nvars) {
      AdjustAssign(nvars, nexps, &e);
      // 'a, b = 1, 2, 3' leaves three values in registers; freeReg drops by one so the last store
      // reads 2.
      if (nexps > nvars) fb->freeReg -= nexps - nvars; // drop the extra values
    } else {
      // With equal counts, the last target takes its value straight from the expression, and a
      // call gives one result.
      SetOneReturn(fb, &e);
      StoreVar(fb, &lh->v, &e);
      return;
    }
  }
  // Stores run from the last target to the first, each taking the value
  // in the register just below the previous one.
  InitExpr(&e, ExprKind::NonRelocatable, fb->freeReg - 1);
  StoreVar(fb, &lh->v, &e);
}

void Parser::ExprStat() {
  FunctionBuilder* fb = Fb();
  AssignTarget v;
  SuffixedExp(&v.v);
  // A statement that is only a call; anything else must be an assignment.
  if (v.v.k == ExprKind::Call) {
    Instruction* call = &InstructionAt(fb, v.v.info);
    *call = EncodeABC(Op::Call, GetA(*call), GetB(*call), 1); // results discarded
  } else {
    v.prev = nullptr;
    Assignment(&v, 1);
  }
}

void Parser::ReturnStat() {
  FunctionBuilder* fb = Fb();
  ExprInfo e;
  int first, nret;
  if (BlockFollows(ls->t.kind) || ls->t.kind == ';') {
    first = nret = 0;
  } else {
    nret = ExprList(&e);
    if (HasMultipleResults(e.k)) {
      SetAllReturns(fb, &e);
      // Only a lone call becomes a tail call; 'return f(), g()' or a lone '...' stays an ordinary
      // return.
      if (e.k == ExprKind::Call && nret == 1) {
        Instruction* call = &InstructionAt(fb, e.info);
        *call = EncodeABC(Op::TailCall, GetA(*call), GetB(*call), GetC(*call));
      }
      // The returned values start at the first register after the active locals and run to the
      // top.
      first = fb->nactvar;
      nret = LUA_MULTRET;
    } else if (nret == 1) {
      // A single value may be returned from any register, such as a local, without a copy.
      first = ExprToAnyRegister(fb, &e);
    } else {
      ExprToNextRegister(fb, &e); // all values in consecutive registers
      first = fb->nactvar;
    }
  }
  Return(fb, first, nret);
}

// Returns true for the statements that must end their block.
bool Parser::Statement() {
  int line = ls->line;
  switch (ls->t.kind) {
    case kTokIf: IfStat(line); return false;
    case kTokWhile: WhileStat(line); return false;
    case kTokDo:
      ls->Next();
      Block();
      CheckMatch(kTokEnd, kTokDo, line);
      return false;
    case kTokFor: ForStat(line); return false;
    case kTokRepeat: RepeatStat(line); return false;
    case kTokFunction: FunctionStat(line); return false;
    case kTokLocal:
      ls->Next();
      if (TestNext(kTokFunction)) LocalFunction();
      else LocalStat();
      return false;
    case kTokReturn:
      ls->Next();
      ReturnStat();
      return true;
    case kTokBreak:
      ls->Next();
      BreakStat();
      return true;
    default: ExprStat(); return false;
  }
}

} // namespace

FunctionPrototype* ScriptParser::Parse(lua_State* L, ChunkStream* z, ByteBuffer* buff, const char* chunkName) {
  Scanner ls;
  FunctionBuilder fb;
  // The scanner, builder and parser live on the native stack for the duration of the parse.
  Parser parser(&ls);
  // The name stays on the stack until the main function holds it: reading
  // the first byte may call a reader that runs script code, and so the
  // collector.
  StringObject* source = NewString(L, chunkName);
  CheckStack(L, 1);
  SetString(L->top++, source);
  ls.SetInput(L, z, buff, source);
  parser.OpenFunction(&fb);
  fb.f->isVararg = kVarargIsVararg; // the main chunk takes '...' but has no 'arg'
  ls.Next();
  parser.Chunk();
  // The main chunk must end at the end of the input; a stray 'end' or 'until' stops Chunk early
  // and fails here.
  parser.Check(kTokEos);
  parser.CloseFunction();
  --L->top; // the name
  // The prototype is no longer on the Lua stack at this point; ParseBody stores it into the new
  // closure.
  return fb.f;
}

} // namespace svm
