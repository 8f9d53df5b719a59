#pragma once
// The instruction word and this interpreter's opcode table: one definition of
// the numbering that the execution loop, the code generator, the verifier,
// the debug interface and compiled chunks share. 38 operations occupy 38 of
// the 45 slots; the other slots (and 45..63) run as no-ops.

#include <cstdint>

namespace svm {

enum class OpFormat : uint8_t { ABC, ABx, AsBx };
// Operand modes: N not used, U a plain number, R a register (or jump offset),
// K a constant (Bx) or register-or-constant (B, C).
enum class OpArg : uint8_t { N, U, R, K };

// OP(slot, Name, mnemonic, format, test, setsA, Bmode, Cmode) for an
// operation, FREE(slot) for a free slot; every slot 0..44 once, in order.
#define SVM_OPCODES(OP, FREE)                    \
  OP(0, Move, "move", ABC, 0, 1, R, N)           \
  OP(1, LoadK, "loadk", ABx, 0, 1, K, N)         \
  OP(2, GetUpval, "getupval", ABC, 0, 1, U, N)   \
  OP(3, GetGlobal, "getglobal", ABx, 0, 1, K, N) \
  OP(4, GetTable, "gettable", ABC, 0, 1, R, K)   \
  OP(5, SetGlobal, "setglobal", ABx, 0, 0, K, N) \
  OP(6, SetUpval, "setupval", ABC, 0, 0, U, N)   \
  OP(7, SetTable, "settable", ABC, 0, 0, K, K)   \
  OP(8, Self, "self", ABC, 0, 1, R, K)           \
  FREE(9)                                        \
  OP(10, Add, "add", ABC, 0, 1, K, K)            \
  OP(11, Sub, "sub", ABC, 0, 1, K, K)            \
  OP(12, Mul, "mul", ABC, 0, 1, K, K)            \
  OP(13, Div, "div", ABC, 0, 1, K, K)            \
  OP(14, Mod, "mod", ABC, 0, 1, K, K)            \
  OP(15, Pow, "pow", ABC, 0, 1, K, K)            \
  OP(16, Unm, "unm", ABC, 0, 1, R, N)            \
  OP(17, Not, "not", ABC, 0, 1, R, N)            \
  OP(18, Len, "len", ABC, 0, 1, R, N)            \
  OP(19, Concat, "concat", ABC, 0, 1, R, R)      \
  FREE(20)                                       \
  OP(21, Jmp, "jmp", AsBx, 0, 0, R, N)           \
  OP(22, Eq, "eq", ABC, 1, 0, K, K)              \
  OP(23, Lt, "lt", ABC, 1, 0, K, K)              \
  OP(24, Le, "le", ABC, 1, 0, K, K)              \
  OP(25, Test, "test", ABC, 1, 1, R, U)          \
  OP(26, TestSet, "testset", ABC, 1, 1, R, U)    \
  FREE(27)                                       \
  OP(28, Call, "call", ABC, 0, 1, U, U)          \
  OP(29, TailCall, "tailcall", ABC, 0, 1, U, U)  \
  OP(30, Return, "return", ABC, 0, 0, U, N)      \
  FREE(31)                                       \
  OP(32, ForLoop, "forloop", AsBx, 0, 1, R, N)   \
  OP(33, ForPrep, "forprep", AsBx, 0, 1, R, N)   \
  OP(34, TForLoop, "tforloop", ABC, 1, 0, N, U)  \
  FREE(35)                                       \
  OP(36, NewTable, "newtable", ABC, 0, 1, U, U)  \
  OP(37, SetList, "setlist", ABC, 0, 0, U, U)    \
  OP(38, Closure, "closure", ABx, 0, 1, U, N)    \
  OP(39, Close, "close", ABC, 0, 0, N, N)        \
  OP(40, Vararg, "vararg", ABC, 0, 1, U, N)      \
  OP(41, LoadBool, "loadbool", ABC, 0, 1, U, U)  \
  OP(42, LoadNil, "loadnil", ABC, 0, 1, R, N)    \
  FREE(43)                                       \
  FREE(44)

#define SVM_OP_NONE(slot)

enum class Op : uint8_t {
#define SVM_OP_ENUM(slot, name, mn, fmt, t, a, b, c) name = slot,
  SVM_OPCODES(SVM_OP_ENUM, SVM_OP_NONE)
#undef SVM_OP_ENUM
};

constexpr int kOpSlots = 45;       // slots the numbering may use
constexpr int kOpFieldValues = 64; // values the 6-bit field can hold
constexpr int kOperationCount = 38;

struct OpInfo {
  bool used;
  const char* name;
  OpFormat format;
  bool test;  // a test: must be followed by a jump
  bool setsA; // A names a destination register
  OpArg b;
  OpArg c;
};

namespace detail {
struct OpTable {
  OpInfo entries[kOpFieldValues];
};
constexpr OpTable MakeOpTable() {
  OpTable t{};
  for (auto& e : t.entries) e = OpInfo{false, nullptr, OpFormat::ABC, false, false, OpArg::N, OpArg::N};
#define SVM_OP_INFO(slot, nm, mn, fmt, t_, a, b_, c_) \
  t.entries[slot] = OpInfo{true, mn, OpFormat::fmt, t_ != 0, a != 0, OpArg::b_, OpArg::c_};
  SVM_OPCODES(SVM_OP_INFO, SVM_OP_NONE)
#undef SVM_OP_INFO
  return t;
}
} // namespace detail

inline constexpr detail::OpTable kOpTable = detail::MakeOpTable();

constexpr const OpInfo& OpInfoOf(unsigned slot) { return kOpTable.entries[slot & 63]; }
constexpr const OpInfo& OpInfoOf(Op op) { return OpInfoOf(static_cast<unsigned>(op)); }

namespace detail {
constexpr int CountUsed() {
  int n = 0;
  for (int i = 0; i < kOpFieldValues; ++i) n += kOpTable.entries[i].used ? 1 : 0;
  return n;
}
constexpr bool AllWithinSlots() {
  for (int i = kOpSlots; i < kOpFieldValues; ++i)
    if (kOpTable.entries[i].used) return false;
  return true;
}
} // namespace detail
namespace detail {
// The list names every slot once and in order, so the dispatch table built
// from it lines up with the numbering.
#define SVM_OP_SLOT(slot, ...) slot,
#define SVM_FREE_SLOT(slot) slot,
inline constexpr int kListedSlots[] = {SVM_OPCODES(SVM_OP_SLOT, SVM_FREE_SLOT)};
#undef SVM_OP_SLOT
#undef SVM_FREE_SLOT
constexpr bool SlotsInOrder() {
  for (int i = 0; i < kOpSlots; ++i)
    if (kListedSlots[i] != i) return false;
  return sizeof(kListedSlots) / sizeof(kListedSlots[0]) == kOpSlots;
}
} // namespace detail
static_assert(detail::SlotsInOrder(), "every slot listed once, in order");
static_assert(detail::CountUsed() == kOperationCount, "38 operations");
static_assert(detail::AllWithinSlots(), "operations live in slots 0..44");

// ---- instruction word --------------------------------------------------
// opcode bits 0-5, A 6-13, C 14-22, B 23-31; Bx and sBx share bits 14-31.

constexpr int kSizeOp = 6, kSizeA = 8, kSizeB = 9, kSizeC = 9, kSizeBx = 18;
constexpr int kPosOp = 0, kPosA = 6, kPosC = 14, kPosB = 23, kPosBx = 14;
constexpr int kMaxArgA = (1 << kSizeA) - 1;
constexpr int kMaxArgB = (1 << kSizeB) - 1;
constexpr int kMaxArgC = (1 << kSizeC) - 1;
constexpr int kMaxArgBx = (1 << kSizeBx) - 1;
constexpr int kMaxArgSBx = kMaxArgBx >> 1;        // 131071
constexpr int kRKConstantBit = 1 << (kSizeB - 1); // 256
constexpr int kMaxRKIndex = kRKConstantBit - 1;

constexpr unsigned GetOpcode(uint32_t i) { return (i >> kPosOp) & 63u; }
constexpr int GetA(uint32_t i) { return static_cast<int>((i >> kPosA) & kMaxArgA); }
constexpr int GetB(uint32_t i) { return static_cast<int>((i >> kPosB) & kMaxArgB); }
constexpr int GetC(uint32_t i) { return static_cast<int>((i >> kPosC) & kMaxArgC); }
constexpr int GetBx(uint32_t i) { return static_cast<int>((i >> kPosBx) & kMaxArgBx); }
constexpr int GetSBx(uint32_t i) { return GetBx(i) - kMaxArgSBx; }
constexpr bool IsConstantRK(int x) { return (x & kRKConstantBit) != 0; }
constexpr int RKIndex(int x) { return x & ~kRKConstantBit; }
constexpr int RKConstant(int index) { return index | kRKConstantBit; }

constexpr uint32_t EncodeABC(Op op, int a, int b, int c) {
  return (static_cast<uint32_t>(op) << kPosOp) | (static_cast<uint32_t>(a) << kPosA) |
         (static_cast<uint32_t>(b) << kPosB) | (static_cast<uint32_t>(c) << kPosC);
}
constexpr uint32_t EncodeABx(Op op, int a, int bx) {
  return (static_cast<uint32_t>(op) << kPosOp) | (static_cast<uint32_t>(a) << kPosA) |
         (static_cast<uint32_t>(bx) << kPosBx);
}
constexpr uint32_t EncodeAsBx(Op op, int a, int sbx) { return EncodeABx(op, a, sbx + kMaxArgSBx); }

// The "floating-point byte" of the new-table sizes: eeeeexxx is xxx when
// eeeee is 0, else (1xxx) * 2^(eeeee - 1). Encoding rounds up.
constexpr int DecodeFloatByte(int x) {
  int e = (x >> 3) & 31;
  return e == 0 ? x : ((x & 7) + 8) << (e - 1);
}
constexpr int EncodeFloatByte(unsigned n) {
  int e = 0;
  while (n >= 16) {
    n = (n + 1) >> 1;
    ++e;
  }
  return n < 8 ? static_cast<int>(n) : (((e + 1) << 3) | (static_cast<int>(n) - 8));
}

} // namespace svm
