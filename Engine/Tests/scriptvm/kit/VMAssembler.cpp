/*
 * Turns line-based assembly text into VM function prototypes and renders prototypes back as text
 * in two formats. Parser reads one line at a time. It strips labels, handles directives that open
 * and close nested `Fn` records, and encodes instructions into the current `Fn`. Jump labels and
 * closure names are recorded as fixups, and `Finish` patches them when that function's `.end` is
 * reached (or at the end of the text for main). `Build` then turns the finished `Fn` tree into
 * prototypes recursively, all sharing one source string. `DisassembleInto` and `PlainListingInto`
 * walk prototypes the other way. Only the first failure reaches the caller's error string,
 * prefixed with its line number.
 */
#include "kit/VMAssembler.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_table.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace vmtest {

using namespace svm;

namespace {

struct Constant {
  // Constants are pooled by operator==, which compares numbers bitwise: 0 and -0 stay separate
  // entries, and NaNs with equal bits share one.
  int type = TNil; // TNil, TBoolean, TNumber, TString
  bool b = false;
  float n = 0;
  std::string s;
  bool operator==(const Constant& o) const {
    if (type != o.type) return false;
    switch (type) {
      case TBoolean: return b == o.b;
      case TNumber: return std::memcmp(&n, &o.n, sizeof n) == 0;
      case TString: return s == o.s;
      default: return true;
    }
  }
};

// An instruction whose operand is known only by name. pc is the word to rewrite, label the name to
// look up, and line is used for the error message.
struct Fixup {
  size_t pc;
  std::string label;
  int line;
};

struct Fn {
  std::string name;
  // maxStack -1 means no .maxstack directive was given. maxReg -1 means no register has been seen
  // yet. Build falls back to maxReg + 1.
  int params = 0, vararg = 0, maxStack = -1, nups = 0, maxReg = -1;
  std::vector<uint32_t> code;
  std::vector<int> lines;
  std::vector<Constant> k;
  std::vector<std::unique_ptr<Fn>> nested;
  // Maps a label to the index the next instruction will take, so a label on its own line names the
  // following instruction.
  std::map<std::string, size_t> labels;
  std::vector<Fixup> jumps;
  std::vector<Fixup> closures; // Bx naming a nested function
  Fn* parent = nullptr;
};

struct Token {
  enum Kind { Integer, Literal, Label, Name } kind;
  // For k<n> operands, value already carries kRKConstantBit.
  long long value = 0;
  Constant constant;
  std::string text;
};

class Parser {
public:
  explicit Parser(std::string* error) : mError(error) {}

  bool Fail(int line, const std::string& why) {
    // Only the first failure is kept, so errors reported later while unwinding do not hide the
    // cause.
    if (mError->empty()) *mError = "line " + std::to_string(line) + ": " + why;
    return false;
  }

  bool Tokenize(const std::string& line, int lineNo, std::vector<std::string>* out) {
    size_t i = 0;
    while (i < line.size()) {
      char c = line[i];
      // `;` starts a comment and commas act as spaces, so "add 1, 2, 3 ; x" gives four tokens.
      if (c == ';') break;
      if (c == ' ' || c == '\t' || c == ',' || c == '\r') {
        ++i;
        continue;
      }
      if (c == '"') {
        // A string token keeps only its opening quote as a marker of its kind. With escapes
        // decoded it may hold NUL or any byte, e.g. "a\0b" becomes a quote, a, NUL, b.
        std::string s = "\"";
        ++i;
        for (;;) {
          if (i >= line.size()) return Fail(lineNo, "unfinished string");
          char d = line[i++];
          if (d == '"') break;
          if (d == '\\') {
            if (i >= line.size()) return Fail(lineNo, "bad escape");
            char e = line[i++];
            switch (e) {
              case 'n': s += '\n'; break;
              case 't': s += '\t'; break;
              case '0': s += '\0'; break;
              case 'x': {
                if (i + 2 > line.size()) return Fail(lineNo, "bad escape");
                // Exactly two characters after \x are read as hex, which is how Literal writes
                // control bytes back.
                s += static_cast<char>(std::strtol(line.substr(i, 2).c_str(), nullptr, 16));
                i += 2;
                break;
              }
              default: s += e; break;
            }
          } else {
            s += d;
          }
        }
        out->push_back(s);
        continue;
      }
      size_t j = i;
      while (j < line.size() && line[j] != ' ' && line[j] != '\t' && line[j] != ',' && line[j] != ';' &&
             line[j] != '\r')
        ++j;
      out->push_back(line.substr(i, j - i));
      i = j;
    }
    return true;
  }

  bool ParseOperand(const std::string& t, int lineNo, Token* tok) {
    // Tokens from Tokenize are never empty, so looking at t[0] is in range.
    if (t[0] == '"') {
      tok->kind = Token::Literal;
      tok->constant.type = TString;
      tok->constant.s = t.substr(1);
      return true;
    }
    if (t == "nil" || t == "true" || t == "false") {
      tok->kind = Token::Literal;
      tok->constant.type = t == "nil" ? TNil : TBoolean;
      tok->constant.b = t == "true";
      return true;
    }
    if (t[0] == '#') {
      char* end = nullptr;
      double d = std::strtod(t.c_str() + 1, &end);
      if (*end != '\0' || end == t.c_str() + 1) return Fail(lineNo, "bad number " + t);
      tok->kind = Token::Literal;
      tok->constant.type = TNumber;
      // The value is parsed as double and rounded to float, the VM's number type; "#0.1" stores
      // the float nearest 0.1.
      tok->constant.n = static_cast<float>(d);
      return true;
    }
    if (t[0] == '@') {
      tok->kind = Token::Label;
      tok->text = t.substr(1);
      return true;
    }
    if (t[0] == 'k' && t.size() > 1 && std::isdigit(static_cast<unsigned char>(t[1]))) {
      tok->kind = Token::Integer;
      // A direct constant reference: "k3" becomes 3 with the constant bit set, skipping the pool.
      tok->value = std::strtoll(t.c_str() + 1, nullptr, 10) | kRKConstantBit;
      tok->text = "k";
      return true;
    }
    char* end = nullptr;
    // Base 0 also accepts hex such as 0x1f; anything left over becomes a Name, used for closure
    // targets.
    long long v = std::strtoll(t.c_str(), &end, 0);
    if (*end == '\0' && end != t.c_str()) {
      tok->kind = Token::Integer;
      tok->value = v;
      return true;
    }
    tok->kind = Token::Name;
    tok->text = t;
    return true;
  }

  int ConstantIndex(Fn* f, const Constant& c) {
    // A linear search reuses an equal constant, so repeating a literal costs no new slot.
    for (size_t i = 0; i < f->k.size(); ++i)
      if (f->k[i] == c) return static_cast<int>(i);
    f->k.push_back(c);
    return static_cast<int>(f->k.size() - 1);
  }

  // Encodes one operand for a field of the given mode; isBx for the 18-bit field.
  bool FieldValue(Fn* f, const Token& tok, OpArg mode, bool isBx, int lineNo, long long* value) {
    switch (tok.kind) {
      // Integer tokens pass through unchanged in any field, so a register or a k<n> reference
      // works wherever a number fits.
      case Token::Integer: *value = tok.value; return true;
      case Token::Literal:
        if (mode != OpArg::K) return Fail(lineNo, "constant in a field that takes none");
        *value = ConstantIndex(f, tok.constant);
        // B and C hold an RK operand, so the index must fit kMaxRKIndex and gets the constant bit.
        // Bx holds the plain index.
        if (!isBx) {
          if (*value > kMaxRKIndex) return Fail(lineNo, "constant index beyond 255");
          *value |= kRKConstantBit;
        }
        return true;
      default: return Fail(lineNo, "unexpected operand");
    }
  }

  void NoteRegister(Fn* f, long long r) {
    // Only values 0 to 255 raise maxReg; anything else is ignored.
    if (r >= 0 && r < 256 && r > f->maxReg) f->maxReg = static_cast<int>(r);
  }

  bool Instruction(Fn* f, const std::vector<std::string>& toks, size_t first, int lineNo) {
    const std::string& mn = toks[first];
    int slot = -1;
    for (int s = 0; s < kOpFieldValues; ++s)
      if (kOpTable.entries[s].used && mn == kOpTable.entries[s].name) slot = s;
    if (slot < 0) return Fail(lineNo, "unknown operation " + mn);
    const OpInfo& info = kOpTable.entries[slot];
    Op op = static_cast<Op>(slot);
    std::vector<Token> ops;
    for (size_t i = first + 1; i < toks.size(); ++i) {
      Token t;
      if (!ParseOperand(toks[i], lineNo, &t)) return false;
      ops.push_back(t);
    }
    // Lets "jmp @l" omit A by inserting a zero before the target.
    if (op == Op::Jmp && ops.size() == 1) ops.insert(ops.begin(), Token{Token::Integer, 0, {}, {}});
    size_t fields = info.format == OpFormat::ABC ? 3 : 2;
    if (ops.size() > fields) return Fail(lineNo, "too many operands");
    while (ops.size() < fields) ops.push_back(Token{Token::Integer, 0, {}, {}});
    long long a = 0, b = 0, c = 0;
    if (ops[0].kind != Token::Integer) return Fail(lineNo, "A must be a number");
    a = ops[0].value;
    size_t pc = f->code.size();
    uint32_t word = 0;
    if (info.format == OpFormat::ABC) {
      if (!FieldValue(f, ops[1], info.b, false, lineNo, &b) || !FieldValue(f, ops[2], info.c, false, lineNo, &c))
        return false;
      if (a > kMaxArgA || b > kMaxArgB || c > kMaxArgC || a < 0 || b < 0 || c < 0)
        return Fail(lineNo, "operand out of range");
      word = EncodeABC(op, static_cast<int>(a), static_cast<int>(b), static_cast<int>(c));
    } else if (info.format == OpFormat::ABx) {
      if (op == Op::Closure && ops[1].kind == Token::Name) {
        // Encoded with Bx 0 for now; Finish fills in the index of the named nested function.
        f->closures.push_back({pc, ops[1].text, lineNo});
      } else if (!FieldValue(f, ops[1], info.b, true, lineNo, &b)) {
        return false;
      }
      if (a > kMaxArgA || b > kMaxArgBx || a < 0 || b < 0) return Fail(lineNo, "operand out of range");
      word = EncodeABx(op, static_cast<int>(a), static_cast<int>(b));
    } else {
      if (ops[1].kind == Token::Label) {
        // Encoded with offset 0 for now; Finish writes the real offset once all labels are known.
        f->jumps.push_back({pc, ops[1].text, lineNo});
      } else if (ops[1].kind == Token::Integer) {
        b = ops[1].value;
      } else {
        return Fail(lineNo, "jump offset expected");
      }
      // Integer offsets are used as written, relative to the next instruction.
      word = EncodeAsBx(op, static_cast<int>(a), static_cast<int>(b));
    }
    // Registers the instruction touches, for the default frame size.
    NoteRegister(f, a);
    if (info.format == OpFormat::ABC) {
      if (info.b == OpArg::R || (info.b == OpArg::K && !IsConstantRK(static_cast<int>(b)))) NoteRegister(f, b);
      if (info.c == OpArg::R || (info.c == OpArg::K && !IsConstantRK(static_cast<int>(c)))) NoteRegister(f, c);
    }
    switch (op) {
      case Op::Call:
      // These operations reach past their named operands. For example, call 2 3 1 notes register
      // 5, so the default frame covers all argument slots.
      case Op::TailCall: NoteRegister(f, a + (b > c ? b : c)); break;
      case Op::Return:
      case Op::SetList:
      case Op::Vararg: NoteRegister(f, a + b); break;
      case Op::TForLoop: NoteRegister(f, a + 3 + c); break;
      case Op::ForLoop:
      case Op::ForPrep: NoteRegister(f, a + 3); break;
      case Op::Self: NoteRegister(f, a + 1); break;
      default: break;
    }
    f->code.push_back(word);
    f->lines.push_back(lineNo);
    return true;
  }

  bool Finish(Fn* f) {
    for (const Fixup& j : f->jumps) {
      auto it = f->labels.find(j.label);
      if (it == f->labels.end()) return Fail(j.line, "unknown label " + j.label);
      // Offsets count from the instruction after the jump: a jmp at pc 2 to a label at pc 5 gets 5
      // - 3 = 2. Opcode and A are kept.
      long long offset = static_cast<long long>(it->second) - static_cast<long long>(j.pc + 1);
      f->code[j.pc] =
          EncodeAsBx(static_cast<Op>(GetOpcode(f->code[j.pc])), GetA(f->code[j.pc]), static_cast<int>(offset));
    }
    for (const Fixup& c : f->closures) {
      int index = -1;
      for (size_t n = 0; n < f->nested.size(); ++n)
        if (f->nested[n]->name == c.label) index = static_cast<int>(n);
      if (index < 0) return Fail(c.line, "unknown function " + c.label);
      f->code[c.pc] = EncodeABx(Op::Closure, GetA(f->code[c.pc]), index);
    }
    if (f->code.empty()) return Fail(0, "function " + f->name + " has no code");
    return true;
  }

  std::unique_ptr<Fn> Parse(const std::string& text) {
    auto main = std::make_unique<Fn>();
    main->name = "main";
    Fn* current = main.get();
    std::istringstream in(text);
    std::string line;
    int lineNo = 0;
    while (std::getline(in, line)) {
      ++lineNo;
      std::vector<std::string> toks;
      if (!Tokenize(line, lineNo, &toks)) return nullptr;
      size_t first = 0;
      // Any number of "name:" tokens may lead a line, and all of them name the same next
      // instruction. A token starting with a quote is a string, never a label.
      while (first < toks.size() && toks[first].size() > 1 && toks[first].back() == ':' && toks[first][0] != '"') {
        current->labels[toks[first].substr(0, toks[first].size() - 1)] = current->code.size();
        ++first;
      }
      if (first >= toks.size()) continue;
      const std::string& t = toks[first];
      auto intArg = [&](int* out) {
        if (first + 1 >= toks.size()) return Fail(lineNo, t + " needs a number");
        *out = static_cast<int>(std::strtol(toks[first + 1].c_str(), nullptr, 0));
        return true;
      };
      if (t == ".function") {
        auto f = std::make_unique<Fn>();
        // An unnamed function is named by its index among its siblings, e.g. "0".
        f->name = first + 1 < toks.size() ? toks[first + 1] : std::to_string(current->nested.size());
        f->parent = current;
        Fn* raw = f.get();
        current->nested.push_back(std::move(f));
        current = raw;
      } else if (t == ".end") {
        if (current->parent == nullptr) {
          Fail(lineNo, ".end without .function");
          return nullptr;
        }
        // The nested function is finished here, so its labels and closure names resolve only
        // within itself.
        if (!Finish(current)) return nullptr;
        current = current->parent;
      } else if (t == ".params") {
        if (!intArg(&current->params)) return nullptr;
      } else if (t == ".vararg") {
        if (!intArg(&current->vararg)) return nullptr;
      } else if (t == ".maxstack") {
        if (!intArg(&current->maxStack)) return nullptr;
      } else if (t == ".upvalues") {
        if (!intArg(&current->nups)) return nullptr;
      } else if (t == ".source") {
        if (first + 1 >= toks.size() || toks[first + 1][0] != '"') {
          Fail(lineNo, ".source needs a string");
          return nullptr;
        }
        // Applies to the whole chunk, main included, whatever function is current.
        mSource = toks[first + 1].substr(1);
      } else if (t == ".word") {
        int w = 0;
        if (!intArg(&w)) return nullptr;
        // Stored as a raw word, skipping all encoding and register tracking.
        current->code.push_back(static_cast<uint32_t>(w));
        current->lines.push_back(lineNo);
      } else if (t[0] == '.') {
        Fail(lineNo, "unknown directive " + t);
        return nullptr;
      } else if (!Instruction(current, toks, first, lineNo)) {
        return nullptr;
      }
    }
    if (current != main.get()) {
      Fail(lineNo, "missing .end");
      return nullptr;
    }
    if (!Finish(main.get())) return nullptr;
    return main;
  }

  const std::string& Source() const { return mSource; }

private:
  std::string* mError;
  std::string mSource = "=asm";
};

FunctionPrototype* Build(lua_State* L, const Fn& f, StringObject* source) {
  FunctionPrototype* p = NewPrototype(L);
  p->source = source;
  p->numParams = static_cast<uint8_t>(f.params);
  p->isVararg = static_cast<uint8_t>(f.vararg);
  p->nups = static_cast<uint8_t>(f.nups);
  // Without .maxstack the frame is the highest register seen plus one, at least 2 and at most
  // kMaxRegisters; a highest register of 7 gives 8.
  int maxStack = f.maxStack >= 0 ? f.maxStack : f.maxReg + 1;
  if (maxStack < 2) maxStack = 2;
  p->maxStackSize = static_cast<uint8_t>(maxStack > kMaxRegisters ? kMaxRegisters : maxStack);
  p->code = NewVector<Instruction>(L, f.code.size());
  p->sizeCode = static_cast<int32_t>(f.code.size());
  for (size_t i = 0; i < f.code.size(); ++i) p->code[i] = f.code[i];
  p->lineInfo = NewVector<int32_t>(L, f.lines.size());
  p->sizeLineInfo = static_cast<int32_t>(f.lines.size());
  for (size_t i = 0; i < f.lines.size(); ++i) p->lineInfo[i] = f.lines[i];
  p->k = NewVector<TaggedValue>(L, f.k.size());
  // Every slot is set to nil before sizeK is set and before any string is created, so the array
  // never holds uninitialised values while later allocations run.
  for (size_t i = 0; i < f.k.size(); ++i) SetNil(&p->k[i]);
  p->sizeK = static_cast<int32_t>(f.k.size());
  for (size_t i = 0; i < f.k.size(); ++i) {
    const Constant& c = f.k[i];
    switch (c.type) {
      case TBoolean: SetBoolean(&p->k[i], c.b); break;
      case TNumber: SetNumber(&p->k[i], c.n); break;
      case TString: SetString(&p->k[i], NewString(L, c.s.data(), c.s.size())); break;
      default: break;
    }
  }
  p->p = NewVector<FunctionPrototype*>(L, f.nested.size());
  // Filled with nullptr before sizeP is set and before the recursive builds allocate.
  for (size_t i = 0; i < f.nested.size(); ++i) p->p[i] = nullptr;
  p->sizeP = static_cast<int32_t>(f.nested.size());
  for (size_t i = 0; i < f.nested.size(); ++i) p->p[i] = Build(L, *f.nested[i], source);
  // Nested functions report the line of their first instruction, and main reports 0.
  p->lineDefined = f.parent ? (f.lines.empty() ? 1 : f.lines.front()) : 0;
  p->lastLineDefined = f.lines.empty() ? 0 : f.lines.back();
  return p;
}

// Renders a constant in the assembler's own syntax so the disassembly can be read back in.
std::string Literal(const TaggedValue* v) {
  char text[64];
  switch (v->tt) {
    case TNil: return "nil";
    case TBoolean: return v->v.b ? "true" : "false";
    // "%.9g" prints nine significant digits, enough for every float to read back to the same
    // value.
    case TNumber: std::snprintf(text, sizeof text, "#%.9g", static_cast<double>(v->v.n)); return text;
    case TString: {
      std::string out = "\"";
      const StringObject* s = StrValue(v);
      for (uint32_t i = 0; i < s->len; ++i) {
        unsigned char c = static_cast<unsigned char>(s->data()[i]);
        if (c == '"' || c == '\\') {
          out += '\\';
          out += static_cast<char>(c);
        } else if (c == '\n') {
          out += "\\n";
        } else if (c < 32 || c >= 127) {
          std::snprintf(text, sizeof text, "\\x%02x", c);
          out += text;
        } else {
          out += static_cast<char>(c);
        }
      }
      return out + "\"";
    }
    default: return "?";
  }
}

void DisassembleInto(const FunctionPrototype* p, std::ostringstream& out, const std::string& indent) {
  out << indent << ".params " << int(p->numParams) << "\n";
  if (p->isVararg) out << indent << ".vararg " << int(p->isVararg) << "\n";
  if (p->nups) out << indent << ".upvalues " << int(p->nups) << "\n";
  out << indent << ".maxstack " << int(p->maxStackSize) << "\n";
  // Nested functions are emitted as f0, f1, ... in index order, matching the " f<n>" names that
  // closure operands print.
  for (int n = 0; n < p->sizeP; ++n) {
    out << indent << ".function f" << n << "\n";
    DisassembleInto(p->p[n], out, indent + "  ");
    out << indent << ".end\n";
  }
  // The first pass marks jump targets so their labels print before the target line. The extra
  // entry allows a jump to just past the last instruction.
  std::vector<bool> target(static_cast<size_t>(p->sizeCode) + 1, false);
  for (int pc = 0; pc < p->sizeCode; ++pc) {
    const OpInfo& info = OpInfoOf(GetOpcode(p->code[pc]));
    if (info.used && info.format == OpFormat::AsBx) {
      int t = pc + 1 + GetSBx(p->code[pc]);
      if (t >= 0 && t <= p->sizeCode) target[static_cast<size_t>(t)] = true;
    }
  }
  auto operand = [&](int value, OpArg mode) -> std::string {
    // Only RK operands with the constant bit and an index in range print as literals; all others
    // print as plain numbers.
    if (mode == OpArg::K && IsConstantRK(value) && RKIndex(value) < p->sizeK) return Literal(&p->k[RKIndex(value)]);
    return std::to_string(value);
  };
  for (int pc = 0; pc < p->sizeCode; ++pc) {
    uint32_t i = p->code[pc];
    if (target[static_cast<size_t>(pc)]) out << indent << "L" << pc << ":\n";
    const OpInfo& info = OpInfoOf(GetOpcode(i));
    out << indent << "  ";
    if (!info.used) {
      out << ".word " << i << "\n";
      continue;
    }
    out << info.name << " " << GetA(i);
    switch (info.format) {
      case OpFormat::ABC: out << " " << operand(GetB(i), info.b) << " " << operand(GetC(i), info.c); break;
      case OpFormat::ABx:
        if (info.b == OpArg::K && GetBx(i) < p->sizeK) out << " " << Literal(&p->k[GetBx(i)]);
        else if (static_cast<Op>(GetOpcode(i)) == Op::Closure) out << " f" << GetBx(i);
        else out << " " << GetBx(i);
        break;
      case OpFormat::AsBx: out << " @L" << (pc + 1 + GetSBx(i)); break;
    }
    out << "\n";
    // A setlist with C 0 takes the next word as raw data; it is printed as .word and skipped so it
    // is not decoded as an instruction.
    if (static_cast<Op>(GetOpcode(i)) == Op::SetList && GetC(i) == 0 && pc + 1 < p->sizeCode) {
      out << indent << "  .word " << p->code[++pc] << "\n";
    }
  }
  if (target[static_cast<size_t>(p->sizeCode)]) out << indent << "L" << p->sizeCode << ":\n";
}

// A constant as the reference lister prints it.
std::string PlainConstant(const TaggedValue* k) {
  // Numbers are printed with "%.14g", e.g. 1/3 in float prints as 0.33333334326744.
  if (k->tt == TNumber) {
    char text[kNumberBufferSize];
    std::snprintf(text, sizeof text, "%.14g", static_cast<double>(k->v.n));
    return text;
  }
  if (k->tt != TString) return Literal(k);
  std::string out = "\"";
  const StringObject* s = StrValue(k);
  for (uint32_t i = 0; i < s->len; ++i) {
    unsigned char c = static_cast<unsigned char>(s->data()[i]);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\a': out += "\\a"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\v': out += "\\v"; break;
      default:
        if (std::isprint(c)) {
          out += static_cast<char>(c);
        } else {
          char text[8];
          // Other unprintable bytes use three-digit decimal escapes, e.g. byte 200 prints as \200.
          std::snprintf(text, sizeof text, "\\%03u", c);
          out += text;
        }
    }
  }
  return out + "\"";
}

void PlainListingInto(const FunctionPrototype* p, std::ostringstream& out) {
  out << "function " << p->lineDefined << " " << p->lastLineDefined << " params " << int(p->numParams)
      << (p->isVararg ? "+" : "") << " slots " << int(p->maxStackSize) << " upvalues " << int(p->nups) << "\n";
  // Constant operands print as -1 - index, so constant 0 shows as -1 and constant 2 as -3;
  // registers print unchanged.
  auto rk = [](int x) { return IsConstantRK(x) ? -1 - RKIndex(x) : x; };
  for (int pc = 0; pc < p->sizeCode; ++pc) {
    Instruction i = p->code[pc];
    const OpInfo& info = OpInfoOf(GetOpcode(i));
    std::string name = info.used ? info.name : "?";
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // pcs print from 1, and a missing line entry prints as 0.
    out << pc + 1 << " [" << (pc < p->sizeLineInfo ? p->lineInfo[pc] : 0) << "] " << name;
    int a = GetA(i), b = GetB(i), c = GetC(i);
    std::vector<int> args;
    switch (static_cast<Op>(GetOpcode(i))) {
      case Op::LoadK:
      case Op::GetGlobal:
      // Bx here is a constant index, printed as -1 - Bx like an RK constant.
      case Op::SetGlobal: args = {a, -1 - GetBx(i)}; break;
      case Op::Closure: args = {a, GetBx(i)}; break;
      case Op::Jmp: args = {GetSBx(i)}; break;
      case Op::ForLoop:
      case Op::ForPrep: args = {a, GetSBx(i)}; break;
      case Op::GetTable:
      case Op::Self: args = {a, b, rk(c)}; break;
      case Op::SetTable:
      case Op::Add:
      case Op::Sub:
      case Op::Mul:
      case Op::Div:
      case Op::Mod:
      case Op::Pow:
      case Op::Eq:
      case Op::Lt:
      case Op::Le: args = {a, rk(b), rk(c)}; break;
      case Op::Move:
      case Op::LoadNil:
      case Op::GetUpval:
      case Op::SetUpval:
      case Op::Unm:
      case Op::Not:
      case Op::Len:
      case Op::Return:
      case Op::Vararg: args = {a, b}; break;
      case Op::TForLoop: args = {a, c}; break;
      case Op::Close: args = {a}; break;
      default: args = {a, b, c}; break;
    }
    for (int v : args) out << " " << v;
    out << "\n";
  }
  // The constant, local and upvalue tables follow each function's code, then its nested functions
  // follow recursively, depth first.
  for (int n = 0; n < p->sizeK; ++n) out << "k " << n + 1 << " " << PlainConstant(&p->k[n]) << "\n";
  for (int n = 0; n < p->sizeLocVars; ++n)
    out << "local " << p->locVars[n].name->data() << " " << p->locVars[n].startPc + 1 << " " << p->locVars[n].endPc + 1
        << "\n";
  for (int n = 0; n < p->sizeUpvalueNames; ++n) out << "upvalue " << p->upvalueNames[n]->data() << "\n";
  for (int n = 0; n < p->sizeP; ++n) PlainListingInto(p->p[n], out);
}

} // namespace

FunctionPrototype* Assemble(lua_State* L, const std::string& text, std::string* error) {
  // The error is cleared first because Parser::Fail only writes into an empty string.
  error->clear();
  Parser parser(error);
  std::unique_ptr<Fn> main = parser.Parse(text);
  if (!main) return nullptr;
  const std::string& source = parser.Source();
  return Build(L, *main, NewString(L, source.data(), source.size()));
}

bool LoadAssembly(lua_State* L, const std::string& text, std::string* error) {
  std::string why;
  FunctionPrototype* p = Assemble(L, text, &why);
  if (p == nullptr) {
    // When the caller passes no error string, the reason is printed to stderr instead of being
    // lost.
    if (error) *error = why;
    else std::fprintf(stderr, "assembly failed: %s\n", why.c_str());
    return false;
  }
  PushMainClosure(L, p);
  return true;
}

std::string PlainListing(const FunctionPrototype* p) {
  std::ostringstream out;
  PlainListingInto(p, out);
  return out.str();
}

std::string Disassemble(const FunctionPrototype* p) {
  std::ostringstream out;
  DisassembleInto(p, out, "");
  return out.str();
}

} // namespace vmtest
