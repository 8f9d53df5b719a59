// The lexer. Character classes are the C runtime's on unsigned char, so the
// locale decides which bytes beyond ASCII are letters of names.

#include "scriptvm/vm_lexer.h"

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_parser.h"
#include "scriptvm/vm_state.h"
#include "scriptvm/vm_table.h"

#include <cctype>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstring>

namespace svm {

namespace {

const char* const kTokenNames[] = {
    "and",   "break", "do",  "else", "elseif", "end",      "false",  "for",      "function", "if",    "in",
    "local", "nil",   "not", "or",   "repeat", "return",   "then",   "true",     "until",    "while", "..",
    "...",   "==",    ">=",  "<=",   "~=",     "<number>", "<name>", "<string>", "<eof>",
};
static_assert(sizeof(kTokenNames) / sizeof(kTokenNames[0]) == kTokEos - kFirstReserved + 1, "one name per token kind");

constexpr int kMaxLines = INT_MAX - 2;
constexpr size_t kMaxBufferCapacity = 2147483646u;
constexpr size_t kExactDigits = 15; // decimal integers a double holds exactly

inline bool IsNewline(int c) { return c == '\n' || c == '\r'; }

} // namespace

// Character classes are the C runtime's for the current locale, looked up in
// the runtime's own class table where it publishes one (the locale cannot
// change while a chunk compiles). kEndOfStream is never in any class.
#if defined(__GLIBC__)
#define SVM_CLASS_TEST(name, bit) \
  inline bool Scanner::name(int c) const { return c >= 0 && (classTable[c] & (bit)) != 0; }
SVM_CLASS_TEST(IsDigit, _ISdigit)
SVM_CLASS_TEST(IsAlpha, _ISalpha)
SVM_CLASS_TEST(IsAlnum, _ISalnum)
SVM_CLASS_TEST(IsSpace, _ISspace)
#undef SVM_CLASS_TEST
#else
inline bool Scanner::IsDigit(int c) const { return c >= 0 && std::isdigit(c); }
inline bool Scanner::IsAlpha(int c) const { return c >= 0 && std::isalpha(c); }
inline bool Scanner::IsAlnum(int c) const { return c >= 0 && std::isalnum(c); }
inline bool Scanner::IsSpace(int c) const { return c >= 0 && std::isspace(c); }
#endif

void Scanner::Init(lua_State* L) {
  for (int i = 0; i < kReservedWords; ++i) {
    StringObject* word = svm::NewString(L, kTokenNames[i]);
    FixString(word);
    word->reserved = static_cast<uint8_t>(i + 1);
  }
}

void Scanner::SetInput(lua_State* state, ChunkStream* stream, ByteBuffer* buffer, StringObject* src) {
  L = state;
  z = stream;
  buff = buffer;
  source = src;
  decimalPoint = '.';
  ahead.kind = kTokEos; // none held
  fb = nullptr;
  line = 1;
  lastLine = 1;
#if defined(__GLIBC__)
  classTable = *__ctype_b_loc();
#endif
  BufferResize(L, buff, kMinBufferSize);
  Advance();
}

void Scanner::Next() {
  lastLine = line;
  if (ahead.kind != kTokEos) {
    t = ahead;
    ahead.kind = kTokEos;
  } else {
    t.kind = Scan(&t);
  }
}

void Scanner::LookAhead() { ahead.kind = Scan(&ahead); }

StringObject* Scanner::NewString(const char* s, size_t len) { return Anchor(svm::NewString(L, s, len)); }

StringObject* Scanner::Anchor(StringObject* ts) {
  // The constant table keeps the string alive while the function compiles.
  TaggedValue* slot = TableSetStr(L, fb->h, ts);
  if (IsNil(slot)) {
    SetBoolean(slot, true);
    // A new string is the parser's allocation point: without a step here a
    // long compile would leave the collector behind by the whole compile's
    // garbage (prototypes under construction sit on the stack, their vectors
    // are nil-filled as they grow).
    CheckGC(L);
  }
  return ts;
}

const char* Scanner::TokenText(int kind, char* out) {
  if (kind < kFirstReserved) {
    if (std::iscntrl(kind)) std::snprintf(out, kTokenTextSize, "char(%d)", kind);
    else std::snprintf(out, kTokenTextSize, "%c", kind);
    return out;
  }
  return kTokenNames[kind - kFirstReserved];
}

const char* Scanner::NearText(int token, char* out) {
  if (token == kTokName || token == kTokString || token == kTokNumber) {
    // The raw text read so far, as the user wrote it.
    Save('\0');
    return buff->data;
  }
  return TokenText(token, out);
}

void Scanner::Error(const char* msg, int token) {
  char chunk[kCompileChunkIdSize];
  ChunkId(chunk, source->data(), sizeof chunk);
  char lineText[16];
  std::snprintf(lineText, sizeof lineText, "%d", line);
  CheckStack(L, 2);
  const char* text = PushFString(L, "%s:%s: %s", chunk, lineText, msg);
  if (token != kNoToken) {
    char tokenText[kTokenTextSize];
    PushFString(L, "%s near '%s'", text, NearText(token, tokenText));
  }
  Throw(L, LUA_ERRSYNTAX);
}

void Scanner::SyntaxError(const char* msg) { Error(msg, t.kind); }

void Scanner::GrowBuffer() {
  if (buff->capacity >= kMaxBufferCapacity) Error("lexical element too long", kNoToken);
  size_t n = buff->capacity * 2;
  BufferResize(L, buff, n < kMinBufferSize ? kMinBufferSize : n);
}

// Saves the current character, which accept takes, and every following
// one it takes; runs inside the stream's current piece are copied at once.
template <class Accept>
void Scanner::SaveWhile(Accept accept) {
  do {
    Save(current);
    const char* start = z->next;
    const char* end = start + z->remaining;
    const char* p = start;
    while (p < end && accept(static_cast<unsigned char>(*p))) ++p;
    size_t n = static_cast<size_t>(p - start);
    if (n > 0) {
      while (buff->len + n > buff->capacity) GrowBuffer();
      std::memcpy(buff->data + buff->len, start, n);
      buff->len += n;
      z->next = p;
      z->remaining -= static_cast<int32_t>(n);
    }
    Advance();
  } while (accept(current));
}

// Advances past the current character and every following one accept takes.
template <class Accept>
void Scanner::SkipWhile(Accept accept) {
  while (accept(current)) {
    const char* p = z->next;
    const char* end = p + z->remaining;
    while (p < end && accept(static_cast<unsigned char>(*p))) ++p;
    z->remaining -= static_cast<int32_t>(p - z->next);
    z->next = p;
    Advance();
  }
}

// The character alone, or the two-character token when '=' follows it.
int Scanner::WithEquals(int single, int withEquals) {
  Advance();
  if (current != '=') return single;
  Advance();
  return withEquals;
}

// A line break is LF, CR, or a pair of the two in either order.
void Scanner::NewLine() {
  int old = current;
  Advance();
  if (IsNewline(current) && current != old) Advance();
  if (++line >= kMaxLines) SyntaxError("chunk has too many lines");
}

// At '[' or ']': reads the bracket and its '=' run; returns the level when
// the same bracket follows, else -(level) - 1.
int Scanner::SkipSeparator() {
  int bracket = current;
  int level = 0;
  SaveAndAdvance();
  while (current == '=') {
    SaveAndAdvance();
    ++level;
  }
  return current == bracket ? level : -level - 1;
}

// Reads a long string (tok set) or a long comment (tok null) after its
// opening bracket's first half. Level-0 brackets nest.
void Scanner::ReadLongString(Token* tok, int level) {
  int nesting = 0;
  SaveAndAdvance(); // the second '['
  if (IsNewline(current)) NewLine();
  for (;;) {
    switch (current) {
      case kEndOfStream: Error(tok ? "unfinished long string" : "unfinished long comment", kTokEos);
      case '[':
        if (SkipSeparator() == 0 && level == 0) {
          SaveAndAdvance();
          ++nesting;
        }
        break;
      case ']':
        if (SkipSeparator() == level) {
          SaveAndAdvance();
          if (level == 0 && nesting > 0) {
            --nesting;
            break;
          }
          if (tok) {
            size_t bracket = 2 + static_cast<size_t>(level);
            tok->v.s = NewString(buff->data + bracket, buff->len - 2 * bracket);
          }
          return;
        }
        break;
      case '\n':
      case '\r':
        Save('\n');
        NewLine();
        if (!tok) BufferReset(buff); // a comment's text is never needed
        break;
      default:
        if (tok) SaveAndAdvance();
        else Advance();
    }
  }
}

void Scanner::ReadString(int delimiter, Token* tok) {
  SaveAndAdvance();
  while (current != delimiter) {
    switch (current) {
      case kEndOfStream: Error("unfinished string", kTokEos);
      case '\n':
      case '\r': Error("unfinished string", kTokString);
      case '\\': {
        int c;
        Advance();
        switch (current) {
          case 'a': c = '\a'; break;
          case 'b': c = '\b'; break;
          case 'f': c = '\f'; break;
          case 'n': c = '\n'; break;
          case 'r': c = '\r'; break;
          case 't': c = '\t'; break;
          case 'v': c = '\v'; break;
          case '\n':
          case '\r':
            Save('\n');
            NewLine();
            continue;
          case kEndOfStream: continue; // reported at the top of the loop
          default:
            if (!IsDigit(current)) {
              SaveAndAdvance(); // any other character stands for itself
              continue;
            }
            c = 0;
            for (int i = 0; i < 3 && IsDigit(current); ++i) {
              c = 10 * c + (current - '0');
              Advance();
            }
            if (c > UCHAR_MAX) Error("escape sequence too large", kTokString);
            Save(c);
            continue;
        }
        Save(c);
        Advance();
        continue;
      }
      default:
        SaveWhile([delimiter](int c) { return c != delimiter && c != '\\' && !IsNewline(c) && c != kEndOfStream; });
    }
  }
  SaveAndAdvance();
  tok->v.s = NewString(buff->data + 1, buff->len - 2);
}

void Scanner::ReplaceDecimalPoint(char from, char to) {
  for (size_t i = 0; i < buff->len; ++i)
    if (buff->data[i] == from) buff->data[i] = to;
}

void Scanner::ReadNumeral(Token* tok) {
  do {
    SaveAndAdvance();
  } while (IsDigit(current) || current == '.');
  if (current == 'E' || current == 'e') {
    SaveAndAdvance();
    if (current == '+' || current == '-') SaveAndAdvance();
  }
  while (IsAlnum(current) || current == '_') SaveAndAdvance();
  if (buff->len <= kExactDigits) {
    // Plain decimal integers, most numerals: exact in a double, so rounding
    // that to single precision is what the text conversion gives.
    int64_t value = 0;
    size_t i = 0;
    for (; i < buff->len && buff->data[i] >= '0' && buff->data[i] <= '9'; ++i)
      value = value * 10 + (buff->data[i] - '0');
    if (i == buff->len) {
      tok->v.n = static_cast<lua_Number>(static_cast<double>(value));
      return;
    }
  }
  Save('\0');
  ReplaceDecimalPoint('.', decimalPoint);
  if (TextToNumber(buff->data, &tok->v.n)) return;
  // Perhaps the locale reads numbers with another decimal point.
  char old = decimalPoint;
  const lconv* conv = std::localeconv();
  decimalPoint = conv && conv->decimal_point && conv->decimal_point[0] ? conv->decimal_point[0] : '.';
  ReplaceDecimalPoint(old, decimalPoint);
  if (TextToNumber(buff->data, &tok->v.n)) return;
  ReplaceDecimalPoint(decimalPoint, '.');
  Error("malformed number", kTokNumber);
}

int Scanner::Scan(Token* tok) {
  BufferReset(buff);
  for (;;) {
    switch (current) {
      case '\n':
      case '\r': NewLine(); continue;
      case '-':
        Advance();
        if (current != '-') return '-';
        Advance();
        if (current == '[') {
          int level = SkipSeparator();
          BufferReset(buff);
          if (level >= 0) {
            ReadLongString(nullptr, level);
            BufferReset(buff);
            continue;
          }
        }
        SkipWhile([](int c) { return !IsNewline(c) && c != kEndOfStream; });
        continue;
      case '[': {
        int level = SkipSeparator();
        if (level >= 0) {
          ReadLongString(tok, level);
          return kTokString;
        }
        if (level == -1) return '[';
        Error("invalid long string delimiter", kTokString);
      }
      case '=': return WithEquals('=', kTokEq);
      case '<': return WithEquals('<', kTokLe);
      case '>': return WithEquals('>', kTokGe);
      case '~': return WithEquals('~', kTokNe);
      case '"':
      case '\'': ReadString(current, tok); return kTokString;
      case '.':
        SaveAndAdvance();
        if (current == '.') {
          Advance();
          if (current != '.') return kTokConcat;
          Advance();
          return kTokDots;
        }
        if (!IsDigit(current)) return '.';
        ReadNumeral(tok);
        return kTokNumber;
      case kEndOfStream: return kTokEos;
      case ' ':
      case '\t': // white space in every locale
        Advance();
        continue;
      default:
        if (IsSpace(current)) {
          Advance();
          continue;
        }
        if (IsDigit(current)) {
          ReadNumeral(tok);
          return kTokNumber;
        }
        if (IsAlpha(current) || current == '_') {
          SaveWhile([this](int c) { return IsAlnum(c) || c == '_'; });
          StringObject* ts = svm::NewString(L, buff->data, buff->len);
          if (ts->reserved) return ts->reserved - 1 + kFirstReserved; // fixed: no anchor needed
          tok->v.s = Anchor(ts);
          return kTokName;
        }
        int c = current;
        Advance();
        return c;
    }
  }
}

} // namespace svm
