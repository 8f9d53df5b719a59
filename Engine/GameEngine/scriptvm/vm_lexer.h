#pragma once
// The lexer: turns a chunk's source text into tokens for the parser. Token
// text is collected in the load's byte buffer; names and strings are interned
// and anchored in the constant table of the function being compiled.

#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_object.h"

namespace svm {

struct FunctionBuilder;

// Single-character tokens are their byte value; the rest start at 257 in
// this order (reserved words first, then the multi-character symbols).
enum TokenKind : int {
  kTokAnd = 257,
  kTokBreak,
  kTokDo,
  kTokElse,
  kTokElseif,
  kTokEnd,
  kTokFalse,
  kTokFor,
  kTokFunction,
  kTokIf,
  kTokIn,
  kTokLocal,
  kTokNil,
  kTokNot,
  kTokOr,
  kTokRepeat,
  kTokReturn,
  kTokThen,
  kTokTrue,
  kTokUntil,
  kTokWhile,
  kTokConcat, // ..
  kTokDots,   // ...
  kTokEq,     // ==
  kTokGe,     // >=
  kTokLe,     // <=
  kTokNe,     // ~=
  kTokNumber,
  kTokName,
  kTokString,
  kTokEos,
};

constexpr int kFirstReserved = kTokAnd;
constexpr int kNoToken = -1;                            // an error that names no token (a NUL byte is token 0)
constexpr int kReservedWords = kTokWhile - kTokAnd + 1; // 21
// Chunk identifiers in compile errors get more room than in runtime errors.
constexpr size_t kCompileChunkIdSize = 80;
// Room for the display text of any token kind.
constexpr size_t kTokenTextSize = 24;

struct Token {
  int kind;
  union {
    lua_Number n;    // kTokNumber
    StringObject* s; // kTokName, kTokString
  } v;
};

struct Scanner {
  int current;         // the character under the cursor, kEndOfStream at the end
  int line;            // line of the cursor
  int lastLine;        // line of the last token consumed
  Token t;             // current token
  Token ahead;         // look-ahead token; kind kTokEos when none is held
  FunctionBuilder* fb; // the function being compiled (anchors strings)
  lua_State* L;
  ChunkStream* z;
  ByteBuffer* buff;
  StringObject* source;
  char decimalPoint;
  const unsigned short* classTable; // the C runtime's character classes

  // At state creation: interns the reserved words, fixed, with their index.
  static void Init(lua_State* L);

  void SetInput(lua_State* L, ChunkStream* z, ByteBuffer* buff, StringObject* source);
  void Next();
  void LookAhead();
  // Interns the text and anchors it in the current function's constant table.
  StringObject* NewString(const char* s, size_t len);
  StringObject* Anchor(StringObject* ts);

  // The display text of a token kind (out has kTokenTextSize bytes).
  static const char* TokenText(int kind, char* out);

  // "chunk:line: msg", with " near 'token'" unless token is kNoToken;
  // raises a syntax error.
  [[noreturn]] void Error(const char* msg, int token);
  // The same, near the current token.
  [[noreturn]] void SyntaxError(const char* msg);

private:
  int Scan(Token* tok);
  void Advance() { current = StreamNextByte(z); }
  void Save(int c) {
    if (buff->len >= buff->capacity) GrowBuffer();
    buff->data[buff->len++] = static_cast<char>(c);
  }
  void SaveAndAdvance() {
    Save(current);
    Advance();
  }
  void GrowBuffer();
  template <class Accept>
  void SaveWhile(Accept accept);
  template <class Accept>
  void SkipWhile(Accept accept);
  bool IsDigit(int c) const;
  bool IsAlpha(int c) const;
  bool IsAlnum(int c) const;
  bool IsSpace(int c) const;
  void NewLine();
  int WithEquals(int single, int withEquals);
  int SkipSeparator();
  void ReadLongString(Token* tok, int level);
  void ReadString(int delimiter, Token* tok);
  void ReadNumeral(Token* tok);
  void ReplaceDecimalPoint(char from, char to);
  const char* NearText(int token, char* out);
};

} // namespace svm
