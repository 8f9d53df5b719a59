// The code verifier and register tracing.

#include "scriptvm/vm_verify.h"

#include "scriptvm/vm_opcodes.h"

namespace svm {

namespace {

// Passed as reg, this matches no register, because Register rejects negatives. Writer then stays
// -1, and Run follows no jump and skips no closure upvalue words, so every instruction is checked
// in order.
constexpr int kVerifyAll = -1;

// The frame must fit kMaxRegisters and hold the parameters plus the arg slot. The needs-arg flag
// is allowed only with has-arg, and there may be no more upvalue names than upvalues. Line info
// must be absent or one entry per instruction. The code must be non-empty and end in Return, so a
// walk that reaches the end cannot run off it.
bool HeaderValid(const FunctionPrototype* p) {
  return p->maxStackSize <= kMaxRegisters && p->numParams + (p->isVararg & kVarargHasArg) <= p->maxStackSize &&
         (!(p->isVararg & kVarargNeedsArg) || (p->isVararg & kVarargHasArg)) && p->sizeUpvalueNames <= p->nups &&
         (p->sizeLineInfo == p->sizeCode || p->sizeLineInfo == 0) && p->sizeCode > 0 &&
         static_cast<Op>(GetOpcode(p->code[p->sizeCode - 1])) == Op::Return;
}

// Holds only the prototype. Run does all the work, so the verifier and the register trace share
// one set of checks.
class Walk {
public:
  explicit Walk(const FunctionPrototype* p) : mP(p) {}

  bool Register(int r) const { return r >= 0 && r < mP->maxStackSize; }

  // N operands must be zero and U operands may be anything. R must be a frame register. K is a
  // constant index below sizeK when IsConstantRK marks it, and otherwise a register.
  bool Operand(int x, OpArg mode) const {
    switch (mode) {
      case OpArg::N: return x == 0;
      case OpArg::U: return true;
      case OpArg::R: return Register(x);
      case OpArg::K: return IsConstantRK(x) ? RKIndex(x) < mP->sizeK : Register(x);
    }
    return false;
  }

  Op OpAt(int pc) const { return static_cast<Op>(GetOpcode(mP->code[pc])); }

  // A jump may not land on the count word of a set list.
  bool JumpTarget(int dest) const {
    if (dest < 0 || dest >= mP->sizeCode) return false;
    int run = 0;
    for (int j = dest - 1; j >= 0 && OpAt(j) == Op::SetList && GetC(mP->code[j]) == 0; --j) ++run;
    return run % 2 == 0;
  }

  // The instruction after pc takes every value left on the stack.
  bool TakesAllValues(int pc) const {
    if (pc + 1 >= mP->sizeCode) return false;
    Instruction next = mP->code[pc + 1];
    switch (static_cast<Op>(GetOpcode(next))) {
      case Op::Call:
      case Op::TailCall:
      case Op::Return:
      case Op::SetList: return GetB(next) == 0;
      default: return false;
    }
  }

  // Checks the code before lastPc; reg = kVerifyAll checks everything and
  // follows no jumps. Returns false when a check fails; *writer receives the
  // last writer of reg.
  bool Run(int lastPc, int reg, int* writer) const {
    const FunctionPrototype* p = mP;
    *writer = -1;
    // The header is checked on every run, so FindRegisterWriter also returns -1 for a bad header.
    if (!HeaderValid(p)) return false;
    for (int pc = 0; pc < lastPc; ++pc) {
      Instruction i = p->code[pc];
      unsigned opn = GetOpcode(i);
      // The opcode range is checked before OpInfoOf indexes its table.
      if (opn >= static_cast<unsigned>(kOpSlots)) return false;
      const OpInfo& info = OpInfoOf(opn);
      Op op = static_cast<Op>(opn);
      int a = GetA(i);
      int b = 0, c = 0;
      if (!Register(a)) return false;
      switch (info.format) {
        case OpFormat::ABC:
          b = GetB(i);
          c = GetC(i);
          if (!Operand(b, info.b) || !Operand(c, info.c)) return false;
          break;
        case OpFormat::ABx:
          b = GetBx(i);
          // Other ABx operands, such as Closure's prototype index, are checked in the switch
          // below.
          if (info.b == OpArg::K && b >= p->sizeK) return false;
          break;
        case OpFormat::AsBx:
          b = GetSBx(i);
          // R-mode AsBx instructions are jumps to pc + 1 + sBx. For example, pc 10 with sBx -3
          // targets 8.
          if (info.b == OpArg::R && !JumpTarget(pc + 1 + b)) return false;
          break;
      }
      // This is the default writer. The opcode cases below may also record writes to other
      // registers.
      if (info.setsA && a == reg) *writer = pc;
      // A test must be followed by a Jmp, and that jump needs an instruction after it.
      if (info.test && (pc + 2 >= p->sizeCode || OpAt(pc + 1) != Op::Jmp)) return false;
      switch (op) {
        // Skipping a SetList whose count sits in the following word would land on that count word.
        case Op::LoadBool:
          // Any C skips the next instruction, so it must not be the last one.
          if (c != 0 && (pc + 2 >= p->sizeCode || (OpAt(pc + 1) == Op::SetList && GetC(p->code[pc + 1]) == 0)))
            return false;
          break;
        case Op::LoadNil:
          if (a <= reg && reg <= b) *writer = pc;
          break;
        case Op::GetUpval:
        case Op::SetUpval:
          if (b >= p->nups) return false;
          break;
        case Op::GetGlobal:
        case Op::SetGlobal:
          // The ABx K check has already bounded b, so only the constant's type is left to check.
          if (!IsString(&p->k[b])) return false;
          break;
        case Op::Self:
          // Self writes both a and a + 1.
          if (!Register(a + 1)) return false;
          if (reg == a + 1) *writer = pc;
          break;
        case Op::Concat:
          if (b >= c) return false;
          break;
        case Op::TForLoop:
          // The iterator's c results land in a+3 .. a+2+c, and the trace counts any register from
          // a + 2 up as written.
          if (c < 1 || !Register(a + 2 + c)) return false;
          if (reg >= a + 2) *writer = pc;
          break;
        case Op::ForLoop:
        case Op::ForPrep:
          if (!Register(a + 3)) return false;
          [[fallthrough]];
        case Op::Jmp: {
          int dest = pc + 1 + b;
          // Only forward jumps that land no later than lastPc are followed. pc += b plus the
          // loop's ++pc reaches dest: pc 4 with b 3 goes to 7, then to 8.
          if (reg != kVerifyAll && pc < dest && dest <= lastPc) pc += b;
          break;
        }
        case Op::Call:
        case Op::TailCall:
          // B counts the function plus B-1 arguments in a .. a+B-1. C-1 results go to a .. a+C-2,
          // and C 0 means open results.
          if (b != 0 && !Register(a + b - 1)) return false;
          if (c == 0) {
            if (!TakesAllValues(pc)) return false;
          } else if (c >= 2 && !Register(a + c - 2)) {
            return false;
          }
          // A call may overwrite every register from a upward.
          if (reg >= a) *writer = pc;
          break;
        case Op::Return:
          if (b >= 2 && !Register(a + b - 2)) return false;
          break;
        case Op::SetList:
          if (b > 0 && !Register(a + b)) return false;
          if (c == 0) {
            // With C 0 the following word is the count, not an instruction. It may not be the
            // final word, which must be the Return.
            ++pc; // the count word
            if (pc >= p->sizeCode - 1) return false;
          }
          break;
        case Op::Closure: {
          if (b >= p->sizeP || p->p[b] == nullptr) return false;
          int nup = p->p[b]->nups;
          // Each upvalue of the nested prototype is described by one GetUpval or Move word after
          // the Closure. The trace skips these words, while verification also checks them as
          // ordinary instructions.
          if (pc + nup >= p->sizeCode) return false;
          for (int j = 1; j <= nup; ++j) {
            Op pseudo = OpAt(pc + j);
            if (pseudo != Op::GetUpval && pseudo != Op::Move) return false;
          }
          if (reg != kVerifyAll) pc += nup;
          break;
        }
        case Op::Vararg:
          // Vararg is allowed only in a vararg function that does not need the arg slot.
          if ((p->isVararg & (kVarargIsVararg | kVarargNeedsArg)) != kVarargIsVararg) return false;
          if (b == 0) {
            if (!TakesAllValues(pc)) return false;
          } else if (b >= 2 && !Register(a + b - 2)) {
            return false;
          }
          break;
        default: break;
      }
    }
    return true;
  }

private:
  const FunctionPrototype* mP;
};

} // namespace

// Checks the whole code with kVerifyAll, so no register is traced.
bool VerifyCode(const FunctionPrototype* p) {
  int writer;
  return Walk(p).Run(p->sizeCode, kVerifyAll, &writer);
}

int FindRegisterWriter(const FunctionPrototype* p, int lastPc, int reg) {
  int writer;
  // lastPc must index an instruction, and the walk stops just before it.
  if (lastPc < 0 || lastPc >= p->sizeCode || !Walk(p).Run(lastPc, reg, &writer)) return -1;
  return writer;
}

} // namespace svm
