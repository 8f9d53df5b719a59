// The compiled-chunk reader. A chunk comes from outside the interpreter, so
// every count is distrusted: vectors and strings grow in bounded pieces as
// their bytes actually arrive (a count beyond the bytes present ends in
// "unexpected end", never in a huge allocation), and the nesting of function
// records is bounded.

#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_debug.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_table.h"
#include "scriptvm/vm_verify.h"

#include <algorithm>
#include <cstring>

namespace svm {

namespace {

// Entries (bytes, for strings) allocated before any of them has arrived;
// each later piece doubles what has been read.
constexpr int32_t kFirstVectorPiece = 256;
constexpr size_t kFirstStringPiece = 4096;

// Every loaded prototype passes the debug interface's code verifier before
// it can run: a chunk from outside must not be able to index past its frame,
// its constants or its code.
CodeVerifier gCodeVerifier = VerifyCode;

[[noreturn]] void Fail(ChunkLoader* S, const char* why) {
  CheckStack(S->L, 1);
  PushFString(S->L, "%s: %s in precompiled chunk", S->name, why);
  Throw(S->L, LUA_ERRSYNTAX);
}

void ReadBlock(ChunkLoader* S, void* dst, size_t n) {
  if (StreamRead(S->z, dst, n) != 0) Fail(S, "unexpected end");
}

uint8_t ReadByte(ChunkLoader* S) {
  int c = StreamNextByte(S->z);
  if (c == kEndOfStream) Fail(S, "unexpected end");
  return static_cast<uint8_t>(c);
}

uint32_t Decode(const ChunkLoader* S, const unsigned char* b) {
  if (S->swap) return uint32_t{b[0]} << 24 | uint32_t{b[1]} << 16 | uint32_t{b[2]} << 8 | uint32_t{b[3]};
  return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
}

uint32_t ReadU32(ChunkLoader* S) {
  unsigned char b[4];
  ReadBlock(S, b, 4);
  return Decode(S, b);
}

// Counts, lines and pcs: never negative.
int32_t ReadInt(ChunkLoader* S) {
  int32_t v = static_cast<int32_t>(ReadU32(S));
  if (v < 0) Fail(S, "bad integer");
  return v;
}

lua_Number ReadNumber(ChunkLoader* S) {
  uint32_t bits = ReadU32(S);
  lua_Number n;
  std::memcpy(&n, &bits, sizeof n);
  return n;
}

// Null for the absent string (size 0).
StringObject* ReadString(ChunkLoader* S) {
  uint32_t size = ReadU32(S);
  if (size == 0) return nullptr;
  ByteBuffer* b = S->buffer;
  size_t have = 0;
  while (have < size) {
    size_t want = std::min<size_t>(size, std::max(have * 2, kFirstStringPiece));
    if (want > b->capacity) BufferResize(S->L, b, want);
    ReadBlock(S, b->data + have, want - have);
    have = want;
  }
  return NewString(S->L, b->data, size - 1); // the last byte is the terminating zero
}

// Grows *vec piece by piece to n entries; fill(vec, from, to) first makes the
// new entries safe to free or traverse, then reads them.
template <class T, class Fill>
void ReadVector(ChunkLoader* S, T** vec, int32_t* size, int32_t n, Fill fill) {
  int32_t done = 0;
  while (done < n) {
    int32_t want = static_cast<int32_t>(std::min<int64_t>(n, std::max<int64_t>(2 * int64_t{done}, kFirstVectorPiece)));
    *vec = ResizeVector<T>(S->L, *vec, static_cast<size_t>(*size), static_cast<size_t>(want));
    *size = want;
    fill(*vec, done, want);
    done = want;
  }
}

// Instructions and line numbers: 4-byte words read as one block each piece.
template <class T>
void ReadWords(ChunkLoader* S, T** vec, int32_t* size) {
  static_assert(sizeof(T) == 4, "4-byte words");
  int32_t n = ReadInt(S);
  ReadVector(S, vec, size, n, [S](T* v, int32_t from, int32_t to) {
    std::memset(v + from, 0, sizeof(T) * static_cast<size_t>(to - from));
    ReadBlock(S, v + from, sizeof(T) * static_cast<size_t>(to - from));
    for (int32_t i = from; i < to; ++i) {
      unsigned char b[4];
      std::memcpy(b, &v[i], 4);
      uint32_t w = Decode(S, b);
      std::memcpy(&v[i], &w, 4);
    }
  });
}

void ReadConstant(ChunkLoader* S, TaggedValue* k) {
  switch (ReadByte(S)) {
    case TNil: SetNil(k); break;
    case TBoolean: SetBoolean(k, ReadByte(S) != 0); break;
    case TNumber: SetNumber(k, ReadNumber(S)); break;
    case TString: {
      StringObject* s = ReadString(S);
      if (s == nullptr) Fail(S, "bad constant"); // a string constant always has its terminating zero
      SetString(k, s);
      break;
    }
    default: Fail(S, "bad constant");
  }
}

// Local-variable and upvalue names are never absent in a well-formed chunk;
// the debug interface reads them without checking.
StringObject* ReadName(ChunkLoader* S) {
  StringObject* s = ReadString(S);
  if (s == nullptr) Fail(S, "bad code");
  return s;
}

FunctionPrototype* ReadFunction(ChunkLoader* S, StringObject* enclosingSource) {
  lua_State* L = S->L;
  if (++S->depth > kMaxChunkNesting) Fail(S, "bad code");
  FunctionPrototype* f = NewPrototype(L);
  // On the stack while it is read, where the collector sees it.
  CheckStack(L, 1);
  L->top->v.gc = f;
  L->top->tt = TProto;
  ++L->top;
  f->source = ReadString(S);
  if (f->source == nullptr) f->source = enclosingSource;
  f->lineDefined = ReadInt(S);
  f->lastLineDefined = ReadInt(S);
  f->nups = ReadByte(S);
  f->numParams = ReadByte(S);
  f->isVararg = ReadByte(S);
  f->maxStackSize = ReadByte(S);
  ReadWords(S, &f->code, &f->sizeCode);
  ReadVector(S, &f->k, &f->sizeK, ReadInt(S), [S](TaggedValue* k, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) SetNil(&k[i]);
    for (int32_t i = from; i < to; ++i) ReadConstant(S, &k[i]);
  });
  ReadVector(S, &f->p, &f->sizeP, ReadInt(S), [S, f](FunctionPrototype** p, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) p[i] = nullptr;
    for (int32_t i = from; i < to; ++i) p[i] = ReadFunction(S, f->source);
  });
  ReadWords(S, &f->lineInfo, &f->sizeLineInfo);
  ReadVector(S, &f->locVars, &f->sizeLocVars, ReadInt(S), [S](LocalVariableRecord* v, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) v[i] = LocalVariableRecord{nullptr, 0, 0};
    for (int32_t i = from; i < to; ++i) {
      v[i].name = ReadName(S);
      v[i].startPc = ReadInt(S);
      v[i].endPc = ReadInt(S);
    }
  });
  ReadVector(S, &f->upvalueNames, &f->sizeUpvalueNames, ReadInt(S), [S](StringObject** v, int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i) v[i] = nullptr;
    for (int32_t i = from; i < to; ++i) v[i] = ReadName(S);
  });
  if (!gCodeVerifier(f)) Fail(S, "bad code");
  --L->top;
  --S->depth;
  return f;
}

const char* MessageName(const char* chunkName) {
  if (*chunkName == '@' || *chunkName == '=') return chunkName + 1;
  if (*chunkName == kChunkSignatureByte) return "binary string";
  return chunkName;
}

} // namespace

FunctionPrototype* ChunkLoader::Load(lua_State* L, ChunkStream* z, ByteBuffer* buffer, const char* chunkName) {
  ChunkLoader S{L, z, buffer, MessageName(chunkName), false, 0};
  unsigned char header[kChunkHeaderSize];
  ReadBlock(&S, header, sizeof header);
  S.swap = header[kChunkByteOrderIndex] != 1;
  header[kChunkByteOrderIndex] = 1;
  if (std::memcmp(header, kChunkHeader, sizeof header) != 0) Fail(&S, "bad header");
  CheckStack(L, 1);
  StringObject* defaultSource = NewString(L, "=?");
  SetString(L->top++, defaultSource);
  FunctionPrototype* main = ReadFunction(&S, defaultSource);
  --L->top;
  return main;
}

CodeVerifier SetLoadedCodeVerifier(CodeVerifier verifier) {
  CodeVerifier previous = gCodeVerifier;
  gCodeVerifier = verifier != nullptr ? verifier : VerifyCode;
  return previous;
}

} // namespace svm
