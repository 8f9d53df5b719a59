// The code generator. Jump lists are threaded through the jumps' own offset
// fields: a list is the pc of its first jump, each jump's offset leads to the
// next one, and the offset -1 ends the list. A list is resolved by patching
// every offset to its real target once that is known.

#include "scriptvm/vm_codegen.h"

#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_valueops.h"

#include <climits>
#include <cmath>
#include <cstdlib>

namespace svm {

namespace {

// Upper bound on the code and line-info vectors, passed to GrowVectorOf in Emit.
constexpr int32_t kMaxCode = INT_MAX - 2;
// LoadK takes a constant index in its Bx field, so the constant vector is capped at the largest
// Bx.
constexpr int32_t kMaxConstants = kMaxArgBx;

// ---- instruction fields -------------------------------------------------

inline void SetField(Instruction* i, int pos, int size, int v) {
  // Size bits at pos, e.g. pos 6 and size 8 give 0xFF << 6; v is shifted and masked, so bits of v
  // beyond size are dropped and the other fields are kept.
  uint32_t mask = ((1u << size) - 1u) << pos;
  *i = (*i & ~mask) | ((static_cast<uint32_t>(v) << pos) & mask);
}
inline void SetArgA(Instruction* i, int v) { SetField(i, kPosA, kSizeA, v); }
inline void SetArgB(Instruction* i, int v) { SetField(i, kPosB, kSizeB, v); }
inline void SetArgC(Instruction* i, int v) { SetField(i, kPosC, kSizeC, v); }
// sBx is stored with a bias of kMaxArgSBx so negative offsets fit the unsigned field: offset -1 is
// stored as kMaxArgSBx - 1.
inline void SetArgSBx(Instruction* i, int v) { SetField(i, kPosBx, kSizeBx, v + kMaxArgSBx); }
inline void SetOpcode(Instruction* i, Op op) { SetField(i, kPosOp, kSizeOp, static_cast<int>(op)); }
inline Op OpOf(Instruction i) { return static_cast<Op>(GetOpcode(i)); }

bool HasJumps(const ExprInfo* e) { return e->t != e->f; }

// A number without pending jumps: a candidate for folding.
bool IsNumeral(const ExprInfo* e) { return e->k == ExprKind::Number && e->t == kNoJump && e->f == kNoJump; }

// ---- jumps ---------------------------------------------------------------

int GetJump(FunctionBuilder* fb, int pc) {
  // Offsets count from the instruction after the jump: pc 10 with offset 4 leads to 15; the end
  // marker kNoJump is returned as is.
  int offset = GetSBx(fb->f->code[pc]);
  return offset == kNoJump ? kNoJump : pc + 1 + offset;
}

void FixJump(FunctionBuilder* fb, int pc, int dest) {
  // Same relative form: pc 10 to dest 15 stores 4; a target beyond the sBx range is a syntax
  // error, never a wrapped offset.
  int offset = dest - (pc + 1);
  if (std::abs(offset) > kMaxArgSBx) fb->ls->SyntaxError("control structure too long");
  SetArgSBx(&fb->f->code[pc], offset);
}

// The instruction that decides a jump: the test before it, if any.
Instruction* JumpControl(FunctionBuilder* fb, int pc) {
  Instruction* at = &fb->f->code[pc];
  // A jump at pc 0 has no predecessor, and one after a non-test instruction is unconditional, so
  // it is its own control.
  if (pc >= 1 && OpInfoOf(GetOpcode(at[-1])).test) return at - 1;
  return at;
}

// Whether some jump of the list is decided by something other than a
// test-and-set, so the value must be produced by loading booleans.
bool NeedValue(FunctionBuilder* fb, int list) {
  for (; list != kNoJump; list = GetJump(fb, list))
    if (OpOf(*JumpControl(fb, list)) != Op::TestSet) return true;
  return false;
}

// Gives a test-and-set its destination, or turns it into a plain test when
// the value is not wanted (reg kNoRegister) or already in place.
bool PatchTestRegister(FunctionBuilder* fb, int node, int reg) {
  Instruction* i = JumpControl(fb, node);
  if (OpOf(*i) != Op::TestSet) return false;
  // Otherwise the test-and-set becomes Test on its source register B, keeping C, the truth it
  // jumps on.
  if (reg != kNoRegister && reg != GetB(*i)) SetArgA(i, reg);
  else *i = EncodeABC(Op::Test, GetB(*i), 0, GetC(*i));
  return true;
}

void RemoveValues(FunctionBuilder* fb, int list) {
  for (; list != kNoJump; list = GetJump(fb, list)) PatchTestRegister(fb, list, kNoRegister);
}

// Jumps controlled by a test-and-set go to valueTarget (their value is
// stored in reg); the others to defaultTarget.
void PatchListAux(FunctionBuilder* fb, int list, int valueTarget, int reg, int defaultTarget) {
  while (list != kNoJump) {
    // Read the link before FixJump overwrites the offset that holds it.
    int next = GetJump(fb, list);
    if (PatchTestRegister(fb, list, reg)) FixJump(fb, list, valueTarget);
    else FixJump(fb, list, defaultTarget);
    list = next;
  }
}

void DischargePending(FunctionBuilder* fb) {
  // Every pending jump lands on the instruction about to be emitted at fb->pc; test-and-sets among
  // them lose their value.
  PatchListAux(fb, fb->jpc, fb->pc, kNoRegister, fb->pc);
  fb->jpc = kNoJump;
}

int CondJump(FunctionBuilder* fb, Op op, int a, int b, int c) {
  // The returned pc is the Jmp's, heading a one-jump list; the test or compare just before it is
  // its control.
  EmitABC(fb, op, a, b, c);
  return Jump(fb);
}

// ---- emission ------------------------------------------------------------

int Emit(FunctionBuilder* fb, Instruction i, int line) {
  FunctionPrototype* f = fb->f;
  // Pending jumps target exactly this instruction, so they are resolved before it takes pc.
  if (fb->jpc != kNoJump) DischargePending(fb);
  if (fb->pc >= f->sizeCode) f->code = GrowVectorOf(fb->L, f->code, &f->sizeCode, kMaxCode, "code size overflow");
  f->code[fb->pc] = i;
  // Line info grows separately from code, one entry per instruction at the same pc.
  if (fb->pc >= f->sizeLineInfo)
    f->lineInfo = GrowVectorOf(fb->L, f->lineInfo, &f->sizeLineInfo, kMaxCode, "code size overflow");
  f->lineInfo[fb->pc] = line;
  return fb->pc++;
}

// ---- registers -----------------------------------------------------------

void FreeRegister(FunctionBuilder* fb, int reg) {
  // Only temporaries above the active locals are freed, and only by lowering freeReg, so
  // temporaries must be released newest first; RK constants hold no register.
  if (!IsConstantRK(reg) && reg >= fb->nactvar) --fb->freeReg;
}

void FreeExpr(FunctionBuilder* fb, ExprInfo* e) {
  // Only a NonRelocatable expression owns a register freed here; an Indexed one frees its table
  // and key registers in DischargeVars.
  if (e->k == ExprKind::NonRelocatable) FreeRegister(fb, e->info);
}

// ---- constants -----------------------------------------------------------

int AddConstant(FunctionBuilder* fb, const TaggedValue* key, const TaggedValue* value) {
  lua_State* L = fb->L;
  // fb->h maps each key to its constant index, so a repeated key returns the first index instead
  // of adding a second copy.
  TaggedValue* index = TableSet(L, fb->h, key);
  if (IsNumber(index)) return static_cast<int>(index->v.n);
  SetNumber(index, static_cast<lua_Number>(fb->nk)); // exact: indices stay below 2^18
  FunctionPrototype* f = fb->f;
  if (fb->nk >= f->sizeK) {
    int32_t old = f->sizeK;
    f->k = GrowVectorOf(L, f->k, &f->sizeK, kMaxConstants, "constant table overflow");
    // New slots are set nil at once, so no slot of f->k ever holds an unset value.
    for (int32_t n = old; n < f->sizeK; ++n) SetNil(&f->k[n]);
  }
  f->k[fb->nk] = *value;
  // Informs the collector of f's new reference to value.
  BarrierForward(L, f, value);
  return fb->nk++;
}

int BooleanConstant(FunctionBuilder* fb, bool b) {
  TaggedValue v;
  SetBoolean(&v, b);
  return AddConstant(fb, &v, &v);
}

// Nil cannot be a key: the lookup table itself stands for it.
int NilConstant(FunctionBuilder* fb) {
  TaggedValue key, v;
  SetTable(&key, fb->h);
  SetNil(&v);
  return AddConstant(fb, &key, &v);
}

// ---- expressions ---------------------------------------------------------

void DischargeToRegister(FunctionBuilder* fb, ExprInfo* e, int reg) {
  DischargeVars(fb, e);
  switch (e->k) {
    case ExprKind::Nil: LoadNil(fb, reg, 1); break;
    case ExprKind::False:
    case ExprKind::True: EmitABC(fb, Op::LoadBool, reg, e->k == ExprKind::True, 0); break;
    case ExprKind::Constant: EmitABx(fb, Op::LoadK, reg, e->info); break;
    case ExprKind::Number: EmitABx(fb, Op::LoadK, reg, NumberConstant(fb, e->nval)); break;
    // The expression's instruction was emitted with a blank A; setting A to reg puts the result
    // there with no Move.
    case ExprKind::Relocatable: SetArgA(&fb->f->code[e->info], reg); break;
    case ExprKind::NonRelocatable:
      if (reg != e->info) EmitABC(fb, Op::Move, reg, e->info, 0);
      break;
    default: return; // void or jump: nothing to place
  }
  e->info = reg;
  e->k = ExprKind::NonRelocatable;
}

void DischargeToAnyRegister(FunctionBuilder* fb, ExprInfo* e) {
  // Already in a register: kept where it is, no new register reserved.
  if (e->k != ExprKind::NonRelocatable) {
    ReserveRegisters(fb, 1);
    DischargeToRegister(fb, e, fb->freeReg - 1);
  }
}

int CodeLabel(FunctionBuilder* fb, int a, int b, int skip) {
  GetLabel(fb); // the loaders are jump targets
  return EmitABC(fb, Op::LoadBool, a, b, skip);
}

// Places the value in reg and resolves its jump lists: jumps decided by a
// test-and-set store their value, the others land on boolean loaders.
void ExprToRegister(FunctionBuilder* fb, ExprInfo* e, int reg) {
  DischargeToRegister(fb, e, reg);
  // A comparison's own jump goes when the comparison holds, so it joins the true list.
  if (e->k == ExprKind::Jump) ConcatJumps(fb, &e->t, e->info);
  if (HasJumps(e)) {
    int loadFalse = kNoJump, loadTrue = kNoJump;
    if (NeedValue(fb, e->t) || NeedValue(fb, e->f)) {
      // A value already in reg must skip the loaders; a Jump expression has no value, so falling
      // through reaches loadFalse.
      int skip = e->k == ExprKind::Jump ? kNoJump : Jump(fb);
      // LoadBool reg 0 1 loads false and skips loadTrue; LoadBool reg 1 0 loads true. For a < b as
      // a value: Lt, Jmp to loadTrue, and the fall-through reaches loadFalse.
      loadFalse = CodeLabel(fb, reg, 0, 1);
      loadTrue = CodeLabel(fb, reg, 1, 0);
      PatchToHere(fb, skip);
    }
    int end = GetLabel(fb);
    // Test-and-set jumps store their operand in reg and go to end; the rest land on the matching
    // loader. With no loaders emitted, every jump here is a test-and-set.
    PatchListAux(fb, e->f, end, reg, loadFalse);
    PatchListAux(fb, e->t, end, reg, loadTrue);
  }
  e->f = e->t = kNoJump;
  e->info = reg;
  e->k = ExprKind::NonRelocatable;
}

void InvertJump(FunctionBuilder* fb, ExprInfo* e) {
  Instruction* control = JumpControl(fb, e->info);
  // Flips the control's A, the cond that CodeCompare stored, so the jump goes on the opposite
  // outcome.
  SetArgA(control, !GetA(*control));
}

// A jump taken when e's truth equals cond. Constant true and false are
// tested like any value: an unconditional jump in a value's jump list would
// make the value's completion load a boolean where the expression's own
// value belongs ("(1 or false) and true or false" must give true, not 1).
int JumpOnCondition(FunctionBuilder* fb, ExprInfo* e, int cond) {
  if (e->k == ExprKind::Relocatable) {
    Instruction ie = fb->f->code[e->info];
    // For GoIfTrue on not x, cond is 0 and the result is Test x with C 1.
    if (OpOf(ie) == Op::Not) {
      --fb->pc; // drop the not and test its operand the other way round
      return CondJump(fb, Op::Test, GetB(ie), 0, !cond);
    }
  }
  DischargeToAnyRegister(fb, e);
  FreeExpr(fb, e);
  // A stays kNoRegister until PatchTestRegister gives the destination or turns it into Test; e's
  // register is freed first so it can be reused.
  return CondJump(fb, Op::TestSet, kNoRegister, e->info, cond);
}

void GoIfFalse(FunctionBuilder* fb, ExprInfo* e) {
  int pc;
  DischargeVars(fb, e);
  switch (e->k) {
    case ExprKind::Nil:
    case ExprKind::False: pc = kNoJump; break; // always false: fall through
    // A comparison's jump already goes when it holds, which is when or skips its right side.
    case ExprKind::Jump: pc = e->info; break;
    default: pc = JumpOnCondition(fb, e, 1); break;
  }
  // The new jump joins the true list; the false list lands here, where the right operand's code
  // begins.
  ConcatJumps(fb, &e->t, pc);
  PatchToHere(fb, e->f);
  e->f = kNoJump;
}

void CodeNot(FunctionBuilder* fb, ExprInfo* e) {
  DischargeVars(fb, e);
  switch (e->k) {
    case ExprKind::Nil:
    case ExprKind::False: e->k = ExprKind::True; break;
    // Strings and numbers are truthy, so not of them folds to false.
    case ExprKind::Constant:
    case ExprKind::Number:
    case ExprKind::True: e->k = ExprKind::False; break;
    case ExprKind::Jump: InvertJump(fb, e); break;
    case ExprKind::Relocatable:
    case ExprKind::NonRelocatable:
      DischargeToAnyRegister(fb, e);
      FreeExpr(fb, e);
      // Not is emitted with a blank A and left Relocatable, which lets JumpOnCondition drop it
      // later.
      e->info = EmitABC(fb, Op::Not, 0, e->info, 0);
      e->k = ExprKind::Relocatable;
      break;
    default: break;
  }
  // not swaps the lists: a jump taken when e is true is taken when not e is false.
  int t = e->t;
  e->t = e->f;
  e->f = t;
  // The value itself is no longer wanted, only its truth.
  RemoveValues(fb, e->f);
  RemoveValues(fb, e->t);
}

int ArithEvent(Op op) {
  switch (op) {
    case Op::Add: return TMAdd;
    case Op::Sub: return TMSub;
    case Op::Mul: return TMMul;
    case Op::Div: return TMDiv;
    case Op::Mod: return TMMod;
    case Op::Pow: return TMPow;
    case Op::Unm: return TMUnm;
    // -1 marks ops that never fold, such as Len and Concat.
    default: return -1;
  }
}

// Folds arithmetic on two numerals as the loop would compute it; never
// division or modulo by zero, never a NaN.
bool FoldConstants(Op op, ExprInfo* e1, const ExprInfo* e2) {
  if (!IsNumeral(e1) || !IsNumeral(e2)) return false;
  int event = ArithEvent(op);
  if (event < 0) return false;
  // E.g. 6 / 0 is left to run time; 6 / 3 folds to 2.
  if ((op == Op::Div || op == Op::Mod) && e2->nval == 0) return false;
  lua_Number r = ArithNumbers(event, e1->nval, e2->nval);
  if (std::isnan(r)) return false;
  e1->nval = r;
  return true;
}

void CodeArith(FunctionBuilder* fb, Op op, ExprInfo* e1, ExprInfo* e2) {
  if (FoldConstants(op, e1, e2)) return;
  // Unm and Len read only e1; o2 stays 0 and e2, the numeral 0 from Prefix, is never loaded.
  int o2 = (op != Op::Unm && op != Op::Len) ? ExprToRK(fb, e2) : 0;
  int o1 = ExprToRK(fb, e1);
  if (o1 > o2) { // the higher register is the newer one: free it first
    FreeExpr(fb, e1);
    FreeExpr(fb, e2);
  } else {
    FreeExpr(fb, e2);
    FreeExpr(fb, e1);
  }
  // A is left 0 and the result Relocatable, so DischargeToRegister later chooses the destination.
  e1->info = EmitABC(fb, op, 0, o1, o2);
  e1->k = ExprKind::Relocatable;
}

void CodeCompare(FunctionBuilder* fb, Op op, int cond, ExprInfo* e1, ExprInfo* e2) {
  int o1 = ExprToRK(fb, e1);
  int o2 = ExprToRK(fb, e2);
  FreeExpr(fb, e2);
  FreeExpr(fb, e1);
  // E.g. a >= b arrives as Le with cond 0 and leaves as Le b a with cond 1; Ne keeps Eq with cond
  // 0.
  if (cond == 0 && op != Op::Eq) { // a > b is b < a
    int swap = o1;
    o1 = o2;
    o2 = swap;
    cond = 1;
  }
  // The result is a Jump expression whose info is the pc of the Jmp after the compare.
  e1->info = CondJump(fb, op, cond, o1, o2);
  e1->k = ExprKind::Jump;
}

} // namespace

// ---- emission ------------------------------------------------------------

int EmitABC(FunctionBuilder* fb, Op op, int a, int b, int c) {
  // Each instruction takes the lexer's lastLine; FixLine can replace it afterwards.
  return Emit(fb, EncodeABC(op, a, b, c), fb->ls->lastLine);
}

int EmitABx(FunctionBuilder* fb, Op op, int a, int bx) { return Emit(fb, EncodeABx(op, a, bx), fb->ls->lastLine); }

// Rewrites the line of the instruction emitted last, at pc - 1.
void FixLine(FunctionBuilder* fb, int line) { fb->f->lineInfo[fb->pc - 1] = line; }

void LoadNil(FunctionBuilder* fb, int from, int n) {
  // Both shortcuts need a pc that no jump targets, since a jump landing here would bypass the
  // merged or omitted load.
  if (fb->pc > fb->lastTarget) { // no jump lands here
    if (fb->pc == 0) {
      if (from >= fb->nactvar) return; // registers start out nil
    } else {
      Instruction* previous = &fb->f->code[fb->pc - 1];
      if (OpOf(*previous) == Op::LoadNil) {
        int pfrom = GetA(*previous), pto = GetB(*previous);
        // Merges when the new range starts inside or right after the previous one: previous 2..4
        // with from 5, n 2 becomes 2..6; from 3, n 1 is already covered.
        if (pfrom <= from && from <= pto + 1) {
          if (from + n - 1 > pto) SetArgB(previous, from + n - 1);
          return;
        }
      }
    }
  }
  EmitABC(fb, Op::LoadNil, from, from + n - 1, 0);
}

int Jump(FunctionBuilder* fb) {
  int pending = fb->jpc; // these jumps go wherever the new one goes
  fb->jpc = kNoJump;
  // Emitted with jpc empty, so Emit does not point the pending jumps at this Jmp; they join its
  // list and reach its final target directly.
  int j = EmitAsBx(fb, Op::Jmp, 0, kNoJump);
  ConcatJumps(fb, &j, pending);
  return j;
}

// B is count + 1: no results gives B 1.
void Return(FunctionBuilder* fb, int first, int count) { EmitABC(fb, Op::Return, first, count + 1, 0); }

void SetList(FunctionBuilder* fb, int base, int items, int toStore) {
  // c is the 1-based batch number: kFieldsPerFlush items give 1, one more gives 2.
  int c = (items - 1) / kFieldsPerFlush + 1;
  // LUA_MULTRET is encoded as B 0.
  int b = toStore == LUA_MULTRET ? 0 : toStore;
  if (c <= kMaxArgC) {
    EmitABC(fb, Op::SetList, base, b, c);
  } else {
    EmitABC(fb, Op::SetList, base, b, 0);
    // A batch number too large for C is sent as a raw instruction word after SetList, with C 0.
    Emit(fb, static_cast<Instruction>(c), fb->ls->lastLine);
  }
  // Stored items are released; only the table register at base stays reserved.
  fb->freeReg = base + 1;
}

// ---- registers -----------------------------------------------------------

void CheckRegisters(FunctionBuilder* fb, int n) {
  int needed = fb->freeReg + n;
  // needed at or above kMaxRegisters is a syntax error before the uint8_t field is set; otherwise
  // maxStackSize keeps the high-water mark.
  if (needed > fb->f->maxStackSize) {
    if (needed >= kMaxRegisters) fb->ls->SyntaxError("function or expression too complex");
    fb->f->maxStackSize = static_cast<uint8_t>(needed);
  }
}

void ReserveRegisters(FunctionBuilder* fb, int n) {
  CheckRegisters(fb, n);
  fb->freeReg += n;
}

// ---- constants -----------------------------------------------------------

int StringConstant(FunctionBuilder* fb, StringObject* s) {
  TaggedValue v;
  SetString(&v, s);
  return AddConstant(fb, &v, &v);
}

// Keyed by the single-precision value, so 0 and -0 share one constant.
int NumberConstant(FunctionBuilder* fb, lua_Number n) {
  TaggedValue v;
  SetNumber(&v, n);
  return AddConstant(fb, &v, &v);
}

// ---- expressions ---------------------------------------------------------

void SetReturns(FunctionBuilder* fb, ExprInfo* e, int count) {
  if (e->k == ExprKind::Call) {
    // A call returning count values gets C count + 1.
    SetArgC(&fb->f->code[e->info], count + 1);
  } else if (e->k == ExprKind::Vararg) {
    Instruction* i = &fb->f->code[e->info];
    // A vararg gets B count + 1 and writes from the next free register, which is then reserved.
    SetArgB(i, count + 1);
    SetArgA(i, fb->freeReg);
    ReserveRegisters(fb, 1);
  }
}

void SetOneReturn(FunctionBuilder* fb, ExprInfo* e) {
  if (e->k == ExprKind::Call) {
    e->k = ExprKind::NonRelocatable;
    // A call leaves its first result in its base register A, so the expression becomes that
    // register.
    e->info = GetA(fb->f->code[e->info]);
  } else if (e->k == ExprKind::Vararg) {
    // B 2 asks for exactly one value; A is still open, so the expression is Relocatable.
    SetArgB(&fb->f->code[e->info], 2);
    e->k = ExprKind::Relocatable;
  }
}

void DischargeVars(FunctionBuilder* fb, ExprInfo* e) {
  switch (e->k) {
    // A local already lives in its register: no code.
    case ExprKind::Local: e->k = ExprKind::NonRelocatable; break;
    case ExprKind::Upvalue:
      e->info = EmitABC(fb, Op::GetUpval, 0, e->info, 0);
      e->k = ExprKind::Relocatable;
      break;
    case ExprKind::Global:
      e->info = EmitABx(fb, Op::GetGlobal, 0, e->info);
      e->k = ExprKind::Relocatable;
      break;
    case ExprKind::Indexed:
      // Key register freed before table register, newest first, so the GetTable result can reuse
      // the lower one.
      FreeRegister(fb, e->aux);
      FreeRegister(fb, e->info);
      e->info = EmitABC(fb, Op::GetTable, 0, e->info, e->aux);
      e->k = ExprKind::Relocatable;
      break;
    case ExprKind::Vararg:
    case ExprKind::Call: SetOneReturn(fb, e); break;
    default: break;
  }
}

void ExprToNextRegister(FunctionBuilder* fb, ExprInfo* e) {
  DischargeVars(fb, e);
  // e's own temporary is released first, so a temporary on top is reused as the destination.
  FreeExpr(fb, e);
  ReserveRegisters(fb, 1);
  ExprToRegister(fb, e, fb->freeReg - 1);
}

int ExprToAnyRegister(FunctionBuilder* fb, ExprInfo* e) {
  DischargeVars(fb, e);
  if (e->k == ExprKind::NonRelocatable) {
    // A register value without jumps is used where it is.
    if (!HasJumps(e)) return e->info;
    if (e->info >= fb->nactvar) { // a temporary: complete it where it is
      ExprToRegister(fb, e, e->info);
      return e->info;
    }
  }
  // A local with pending jumps is copied to a new register rather than overwritten.
  ExprToNextRegister(fb, e);
  return e->info;
}

void ExprToValue(FunctionBuilder* fb, ExprInfo* e) {
  // Only with pending jumps must the value be placed now; otherwise variables are just discharged.
  if (HasJumps(e)) ExprToAnyRegister(fb, e);
  else DischargeVars(fb, e);
}

int ExprToRK(FunctionBuilder* fb, ExprInfo* e) {
  ExprToValue(fb, e);
  switch (e->k) {
    case ExprKind::Number:
    case ExprKind::True:
    case ExprKind::False:
    case ExprKind::Nil:
      // Checked before adding, so the new index nk still fits in an RK operand; otherwise the
      // value goes to a register.
      if (fb->nk <= kMaxRKIndex) {
        e->info = e->k == ExprKind::Nil      ? NilConstant(fb)
                  : e->k == ExprKind::Number ? NumberConstant(fb, e->nval)
                                             : BooleanConstant(fb, e->k == ExprKind::True);
        e->k = ExprKind::Constant;
        return RKConstant(e->info);
      }
      break;
    case ExprKind::Constant:
      if (e->info <= kMaxRKIndex) return RKConstant(e->info);
      break;
    default: break;
  }
  return ExprToAnyRegister(fb, e);
}

void StoreVar(FunctionBuilder* fb, ExprInfo* var, ExprInfo* value) {
  switch (var->k) {
    case ExprKind::Local:
      FreeExpr(fb, value);
      // The value is computed straight into the local's register, after its own temporary is
      // released.
      ExprToRegister(fb, value, var->info);
      return;
    case ExprKind::Upvalue: EmitABC(fb, Op::SetUpval, ExprToAnyRegister(fb, value), var->info, 0); break;
    case ExprKind::Global: EmitABx(fb, Op::SetGlobal, ExprToAnyRegister(fb, value), var->info); break;
    // A is the table register, B the key RK and C the value RK.
    case ExprKind::Indexed: EmitABC(fb, Op::SetTable, var->info, var->aux, ExprToRK(fb, value)); break;
    default: break;
  }
  FreeExpr(fb, value);
}

void Self(FunctionBuilder* fb, ExprInfo* e, ExprInfo* key) {
  ExprToAnyRegister(fb, e);
  FreeExpr(fb, e);
  int func = fb->freeReg;
  // Reserves func and func + 1 for the Self instruction to fill.
  ReserveRegisters(fb, 2);
  EmitABC(fb, Op::Self, func, e->info, ExprToRK(fb, key));
  FreeExpr(fb, key);
  e->info = func;
  e->k = ExprKind::NonRelocatable;
}

void Indexed(FunctionBuilder* fb, ExprInfo* t, ExprInfo* key) {
  // Only the key is converted now; the table stays in info, and the GetTable is emitted by
  // DischargeVars when the value is needed, or replaced by SetTable in StoreVar.
  t->aux = ExprToRK(fb, key);
  t->k = ExprKind::Indexed;
}

void GoIfTrue(FunctionBuilder* fb, ExprInfo* e) {
  int pc;
  DischargeVars(fb, e);
  switch (e->k) {
    case ExprKind::Constant:
    case ExprKind::Number:
    case ExprKind::True: pc = kNoJump; break; // always true: fall through
    case ExprKind::Jump:
      // and jumps when its left side is false, so a comparison's jump, taken when it holds, must
      // be inverted.
      InvertJump(fb, e);
      pc = e->info;
      break;
    default: pc = JumpOnCondition(fb, e, 0); break;
  }
  // The new jump joins the false list; the true list lands here, where the right operand's code
  // begins.
  ConcatJumps(fb, &e->f, pc);
  PatchToHere(fb, e->t);
  e->t = kNoJump;
}

void Prefix(FunctionBuilder* fb, UnaryOp op, ExprInfo* e) {
  ExprInfo none;
  // CodeArith takes two operands; Unm and Len get none, a numeral 0, as the second, so -3 can fold
  // when e is a numeral.
  InitExpr(&none, ExprKind::Number, 0);
  none.nval = 0;
  switch (op) {
    case UnaryOp::Minus:
      // A numeral is left unloaded so it can fold; anything else is placed in a register first.
      if (!IsNumeral(e)) ExprToAnyRegister(fb, e);
      CodeArith(fb, Op::Unm, e, &none);
      break;
    case UnaryOp::Not: CodeNot(fb, e); break;
    case UnaryOp::Len:
      ExprToAnyRegister(fb, e);
      CodeArith(fb, Op::Len, e, &none);
      break;
    default: break;
  }
}

void Infix(FunctionBuilder* fb, BinaryOp op, ExprInfo* v) {
  switch (op) {
    // The left operand's jumps are set up before the right side is parsed: and falls through when
    // true, or when false.
    case BinaryOp::And: GoIfTrue(fb, v); break;
    case BinaryOp::Or: GoIfFalse(fb, v); break;
    case BinaryOp::Concat: ExprToNextRegister(fb, v); break; // operands must be consecutive
    case BinaryOp::Add:
    case BinaryOp::Sub:
    case BinaryOp::Mul:
    case BinaryOp::Div:
    case BinaryOp::Mod:
    case BinaryOp::Pow:
      if (!IsNumeral(v)) ExprToRK(fb, v); // numerals wait: they may fold
      break;
    default: ExprToRK(fb, v); break;
  }
}

void Postfix(FunctionBuilder* fb, BinaryOp op, ExprInfo* e1, ExprInfo* e2) {
  switch (op) {
    case BinaryOp::And:
      DischargeVars(fb, e2);
      // e1's false jumps join e2's, since the whole and is false whenever either side is; the
      // result is e2 with the merged list.
      ConcatJumps(fb, &e2->f, e1->f);
      *e1 = *e2;
      break;
    case BinaryOp::Or:
      DischargeVars(fb, e2);
      // Likewise e1's true jumps join e2's for or.
      ConcatJumps(fb, &e2->t, e1->t);
      *e1 = *e2;
      break;
    case BinaryOp::Concat: {
      ExprToValue(fb, e2);
      Instruction* right = e2->k == ExprKind::Relocatable ? &fb->f->code[e2->info] : nullptr;
      // Trace a .. b .. c: b and c give Concat B 1 C 2 over r1, r2; with a in r0 its B is set to
      // 0, one Concat over r0..r2.
      if (right && OpOf(*right) == Op::Concat) {
        // a .. (b .. c): widen the right operand's concatenation down to a
        FreeExpr(fb, e1);
        SetArgB(right, e1->info);
        e1->k = ExprKind::Relocatable;
        e1->info = e2->info;
      } else {
        // Otherwise e2 goes to the register after e1, so the operands are consecutive for a
        // two-operand Concat.
        ExprToNextRegister(fb, e2);
        CodeArith(fb, Op::Concat, e1, e2);
      }
      break;
    }
    case BinaryOp::Add: CodeArith(fb, Op::Add, e1, e2); break;
    case BinaryOp::Sub: CodeArith(fb, Op::Sub, e1, e2); break;
    case BinaryOp::Mul: CodeArith(fb, Op::Mul, e1, e2); break;
    case BinaryOp::Div: CodeArith(fb, Op::Div, e1, e2); break;
    case BinaryOp::Mod: CodeArith(fb, Op::Mod, e1, e2); break;
    case BinaryOp::Pow: CodeArith(fb, Op::Pow, e1, e2); break;
    case BinaryOp::Eq: CodeCompare(fb, Op::Eq, 1, e1, e2); break;
    case BinaryOp::Ne: CodeCompare(fb, Op::Eq, 0, e1, e2); break;
    case BinaryOp::Lt: CodeCompare(fb, Op::Lt, 1, e1, e2); break;
    case BinaryOp::Le: CodeCompare(fb, Op::Le, 1, e1, e2); break;
    // Gt and Ge pass cond 0; CodeCompare swaps their operands.
    case BinaryOp::Gt: CodeCompare(fb, Op::Lt, 0, e1, e2); break;
    case BinaryOp::Ge: CodeCompare(fb, Op::Le, 0, e1, e2); break;
    default: break;
  }
}

// ---- jumps ---------------------------------------------------------------

void ConcatJumps(FunctionBuilder* fb, int* list, int other) {
  // An empty other leaves the list as it is; an empty list becomes other.
  if (other == kNoJump) return;
  if (*list == kNoJump) {
    *list = other;
    return;
  }
  int last = *list;
  // Walks to the last jump of *list and points its offset at other's head, linking the two lists.
  for (int next; (next = GetJump(fb, last)) != kNoJump;) last = next;
  FixJump(fb, last, other);
}

int GetLabel(FunctionBuilder* fb) {
  // Marks pc as a jump target, which keeps LoadNil from merging or skipping a load emitted at this
  // pc.
  fb->lastTarget = fb->pc;
  return fb->pc;
}

void PatchList(FunctionBuilder* fb, int list, int target) {
  // A target at the current pc is not emitted yet, so the list waits in jpc; earlier targets are
  // patched now and any test-and-set loses its value.
  if (target == fb->pc) PatchToHere(fb, list);
  else PatchListAux(fb, list, target, kNoRegister, target);
}

void PatchToHere(FunctionBuilder* fb, int list) {
  GetLabel(fb);
  // The jumps are resolved by the next Emit, through DischargePending.
  ConcatJumps(fb, &fb->jpc, list);
}

} // namespace svm
