// Compiled chunks: the dumper against an independent reader, round trips in
// both byte orders, and every way a chunk can be malformed.

#include "kit/VMAssembler.h"
#include "kit/VMTestKit.h"
#include "scriptvm/vm_call.h"
#include "scriptvm/vm_chunk.h"
#include "scriptvm/vm_function.h"
#include "scriptvm/vm_gc.h"
#include "scriptvm/vm_opcodes.h"
#include "scriptvm/vm_table.h"
#include "support/TestSupport.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace vmtest;
using namespace svm;

// Writer callback for the dumper: appends each piece to the std::string passed as the user data
// and returns 0, so the dump continues; a nonzero return is passed back by Dump, as the
// failing-write test shows.
int AppendWriter(lua_State*, const void* p, size_t n, void* ud) {
  static_cast<std::string*>(ud)->append(static_cast<const char*>(p), n);
  return 0;
}

// Collects the whole dump in one string; a nonzero dump status is recorded as a test failure, but
// the bytes written so far are still returned.
std::string DumpChunk(lua_State* L, const FunctionPrototype* p) {
  std::string out;
  EXPECT_EQ(ChunkDumper::Dump(L, p, AppendWriter, &out), 0);
  return out;
}

// Reader state: the bytes are borrowed, not owned; piece caps how much one read hands out, and pos
// is how far the reads have got.
struct Source {
  const std::string* bytes;
  size_t piece;
  size_t pos = 0;
};

// Hands out at most piece bytes from pos and returns nullptr once nothing is left, which ends the
// stream. Example: 76 bytes read in pieces of 7 give ten reads of 7, one of 6, then nullptr.
const char* ReadPieces(lua_State*, void* ud, size_t* size) {
  auto* s = static_cast<Source*>(ud);
  *size = std::min(s->piece, s->bytes->size() - s->pos);
  const char* p = s->bytes->data() + s->pos;
  s->pos += *size;
  return *size ? p : nullptr;
}

// Loads the chunk and pushes a closure over its main function (status 0), as
// the protected parse does, or leaves the error message (the status).
int LoadChunk(lua_State* L, const std::string& bytes, const char* name = "=chunk", size_t piece = SIZE_MAX) {
  // The default piece of SIZE_MAX hands the whole chunk over in a single read.
  Source source{&bytes, piece};
  ByteBuffer buffer;
  BufferInit(&buffer);
  int status = Protected(L, [&] {
    ChunkStream z;
    StreamInit(L, &z, ReadPieces, &source);
    FunctionPrototype* p = ChunkLoader::Load(L, &z, &buffer, name);
    // The closure gets as many upvalue slots as the prototype declares, with the globals table as
    // its environment; the loop below fills each slot with a fresh upvalue so that the closure can
    // be called.
    ScriptClosure* cl = NewScriptClosure(L, p->nups, TableValue(&L->globals));
    cl->p = p;
    for (int i = 0; i < p->nups; ++i) cl->upvals()[i] = NewUpvalue(L);
    CheckStack(L, 1);
    SetFunction(L->top++, cl);
  });
  // The buffer is freed outside the protected call, so it is released on the error path as well as
  // on success.
  BufferFree(L, &buffer);
  return status;
}

// Assumes the top slot holds a script closure, as LoadChunk leaves it on success.
const FunctionPrototype* TopPrototype(lua_State* L) {
  return static_cast<ScriptClosure*>(ClosureValue(Slot(L, -1)))->p;
}

// Returns the syntax error's message, or "status N" for any other status, so a successful load
// reads "status 0"; whatever the load pushed, closure or message, is popped again.
std::string LoadError(lua_State* L, const std::string& bytes, const char* name = "=chunk") {
  int top = Top(L);
  int status = LoadChunk(L, bytes, name);
  std::string message = status == LUA_ERRSYNTAX ? Text(Slot(L, -1)) : "status " + std::to_string(status);
  Pop(L, Top(L) - top);
  return message;
}

// Runs the oracle's reverse command with the given byte-order argument on the chunk's bytes and
// returns its output; a nonzero exit is recorded as a failure.
std::string Reversed(const std::string& chunk, int byteOrder) {
  auto r =
      testsupport::RunPython({"Engine/Tests/oracles/chunk_format.py", "reverse", std::to_string(byteOrder)}, {}, chunk);
  EXPECT_EQ(r.exitCode, 0);
  return r.out;
}

// A program with every kind of constant (a string with a zero and a high
// byte, a negative and an inexact number), nested functions two deep,
// upvalues, a vararg function and debug names.
const char* kRich = R"(
  .source "@scripts/rich.lua"
  .function add
    .params 2
    add 2 0 1
    return 2 2
  .end
  .function counter
    .upvalues 1
    .function rest
      .vararg 2
      vararg 0 0
      return 0 0
    .end
    getupval 0 0
    add 0 0 #1
    setupval 0 0
    closure 1 rest
    return 0 2
  .end
    loadk 0 "a\0b\xff"
    loadk 1 #-2.5
    loadk 2 true
    loadk 3 false
    loadk 4 nil
    loadk 5 #0.1
    closure 6 add
    loadk 7 #3
    loadk 8 #4
    call 6 3 2
    closure 7 counter
    move 0 5
    move 8 7
    call 8 1 2
    return 6 4
)";

StringObject* Name(lua_State* L, const char* s, size_t n) { return NewString(L, s, n); }

// The assembler writes no debug names; give the tree some.
void AddDebugNames(lua_State* L, FunctionPrototype* main) {
  // The second local's name holds an embedded zero, so names must round-trip by length, not as C
  // strings; each entry is name, start pc, end pc.
  main->locVars = NewVector<LocalVariableRecord>(L, 2);
  main->sizeLocVars = 2;
  main->locVars[0] = {Name(L, "a", 1), 0, 14};
  main->locVars[1] = {Name(L, "b\0c", 3), 2, 9};
  // The nested functions are numbered in definition order: p[0] is add and p[1] is counter, whose
  // own p[0] is rest.
  FunctionPrototype* counter = main->p[1];
  counter->upvalueNames = NewVector<StringObject*>(L, 1);
  counter->sizeUpvalueNames = 1;
  counter->upvalueNames[0] = Name(L, "n", 1);
}

// Pushes the rich program's closure and returns its prototype.
const FunctionPrototype* PushRich(lua_State* L) {
  EXPECT_TRUE(LoadAssembly(L, kRich));
  FunctionPrototype* p = static_cast<ScriptClosure*>(ClosureValue(Slot(L, -1)))->p;
  AddDebugNames(L, p);
  return p;
}

// A null string prints as "-".
std::string Hex(const StringObject* s) {
  return s ? testsupport::Hex(reinterpret_cast<const unsigned char*>(s->data()), s->len) : "-";
}

// The oracle's text of a prototype tree, from the prototypes themselves.
void Describe(const FunctionPrototype* f, const StringObject* enclosing, const std::string& indent,
              std::ostringstream& out) {
  char word[16];
  // A source equal to the enclosing function's prints as "-"; the main function is passed a null
  // enclosing source, so its own prints unless it is null.
  out << indent << "function source=" << Hex(f->source == enclosing ? nullptr : f->source)
      << " lines=" << f->lineDefined << "," << f->lastLineDefined << " nups=" << int(f->nups)
      << " params=" << int(f->numParams) << " vararg=" << int(f->isVararg) << " maxstack=" << int(f->maxStackSize)
      << "\n";
  out << indent << "code";
  for (int i = 0; i < f->sizeCode; ++i) {
    std::snprintf(word, sizeof word, " %08x", f->code[i]);
    out << word;
  }
  // An empty list still prints a trailing space, keeping each line's shape the same as with
  // entries.
  if (f->sizeCode == 0) out << " ";
  out << "\n";
  for (int i = 0; i < f->sizeK; ++i) {
    const TaggedValue* k = &f->k[i];
    out << indent << "k ";
    switch (k->tt) {
      case TNil: out << "nil"; break;
      case TBoolean: out << "bool " << k->v.b; break;
      case TNumber: {
        uint32_t bits;
        // Only the first 4 bytes of the number are copied, giving its single-precision bit
        // pattern, e.g. -2.5 gives c0200000.
        std::memcpy(&bits, &k->v.n, 4);
        std::snprintf(word, sizeof word, "%08x", bits);
        out << "num " << word;
        break;
      }
      // Any tag other than nil, boolean and number is printed as a string.
      default: out << "str " << Hex(StrValue(k)); break;
    }
    out << "\n";
  }
  // Nested functions are printed before this function's lines, locals and upvalue names, each
  // compared against this function's source.
  for (int i = 0; i < f->sizeP; ++i) Describe(f->p[i], f->source, indent + "  ", out);
  out << indent << "lines";
  for (int i = 0; i < f->sizeLineInfo; ++i) out << " " << f->lineInfo[i];
  if (f->sizeLineInfo == 0) out << " ";
  out << "\n";
  for (int i = 0; i < f->sizeLocVars; ++i)
    out << indent << "local " << Hex(f->locVars[i].name) << " " << f->locVars[i].startPc << " " << f->locVars[i].endPc
        << "\n";
  for (int i = 0; i < f->sizeUpvalueNames; ++i) out << indent << "upvalue " << Hex(f->upvalueNames[i]) << "\n";
}

TEST(Chunks, DumpMatchesAnIndependentReader) {
  TestState s;
  lua_State* L = s.L;
  const FunctionPrototype* p = PushRich(L);
  std::string chunk = DumpChunk(L, p);
  // The first 12 bytes are the fixed header; byte 6, here 1, is the byte order, the one byte the
  // header test leaves alone.
  EXPECT_EQ(chunk.substr(0, 12), std::string("\x1bLuaQ\0\x01\x04\x04\x04\x04\0", 12));
  auto r = testsupport::RunPython({"Engine/Tests/oracles/chunk_format.py", "describe"}, {}, chunk);
  ASSERT_EQ(r.exitCode, 0);
  std::ostringstream expected;
  Describe(p, nullptr, "", expected);
  EXPECT_EQ(r.out, expected.str());
  // The dumped numbers are the float bits, little-endian: -2.5 is c0200000.
  EXPECT_NE(chunk.find(std::string("\x03\x00\x00\x20\xc0", 5)), std::string::npos);
}

TEST(Chunks, ReloadGivesTheSamePrototypesInEitherByteOrder) {
  TestState s;
  lua_State* L = s.L;
  const FunctionPrototype* p = PushRich(L);
  ASSERT_EQ(PCall(L, 0, LUA_MULTRET), 0);
  std::vector<std::string> expected = Results(L, 0);
  Pop(L, Top(L));
  // The call above consumed the closure, so the program is pushed again before dumping.
  p = PushRich(L);
  std::string chunk = DumpChunk(L, p);
  struct Variant {
    std::string bytes;
    size_t piece;
  } variants[] = {{chunk, SIZE_MAX}, {chunk, 1}, {chunk, 7}, {Reversed(chunk, 0), SIZE_MAX}, {Reversed(chunk, 2), 5}};
  for (const Variant& v : variants) {
    ASSERT_EQ(LoadChunk(L, v.bytes, "=chunk", v.piece), 0) << Text(Slot(L, -1));
    std::string why;
    EXPECT_TRUE(SamePrototypes(p, TopPrototype(L), &why)) << why;
    EXPECT_EQ(DumpChunk(L, TopPrototype(L)), chunk); // and it dumps back to the same bytes
    // base is the closure's slot, where the call's results start.
    int base = Top(L) - 1;
    ASSERT_EQ(PCall(L, 0, LUA_MULTRET), 0) << Text(Slot(L, -1));
    EXPECT_EQ(Results(L, base), expected);
    Pop(L, Top(L) - base);
  }
  // Reversing really changes the bytes, so the reversed variants are not plain copies.
  EXPECT_NE(Reversed(chunk, 0), chunk);
}

TEST(Chunks, AbsentSourcesDefaultToTheEnclosingOne) {
  TestState s;
  lua_State* L = s.L;
  // PushRich returns a const prototype, but this test clears its sources in place.
  FunctionPrototype* p = const_cast<FunctionPrototype*>(PushRich(L));
  // Every source absent: the main function's becomes "=?", the nested ones
  // take their enclosing function's.
  auto clear = [](FunctionPrototype* f, auto& self) -> void {
    f->source = nullptr;
    for (int i = 0; i < f->sizeP; ++i) self(f->p[i], self);
  };
  clear(p, clear);
  ASSERT_EQ(LoadChunk(L, DumpChunk(L, p)), 0);
  const FunctionPrototype* q = TopPrototype(L);
  EXPECT_EQ(Text(Slot(L, -1)), "<function>");
  ASSERT_NE(q->source, nullptr);
  EXPECT_STREQ(q->source->data(), "=?");
  // rest sits two levels down, inside counter, and still shares the main function's replacement
  // source.
  EXPECT_EQ(q->p[1]->p[0]->source, q->source);
}

TEST(Chunks, HeaderMustMatchExceptForTheByteOrder) {
  TestState s;
  lua_State* L = s.L;
  std::string chunk = DumpChunk(L, PushRich(L));
  // Each header byte except the byte order, flipped by 0x10, must be refused.
  for (size_t i = 0; i < 12; ++i) {
    if (i == 6) continue;
    std::string bad = chunk;
    bad[i] = static_cast<char>(bad[i] ^ 0x10);
    EXPECT_EQ(LoadError(L, bad), "chunk: bad header in precompiled chunk") << "byte " << i;
  }
  std::string doubles = chunk;
  doubles[10] = 8;
  EXPECT_EQ(LoadError(L, doubles), "chunk: bad header in precompiled chunk");
}

TEST(Chunks, ErrorsNameTheChunk) {
  TestState s;
  lua_State* L = s.L;
  std::string bad = DumpChunk(L, PushRich(L));
  // Changing byte 4 breaks the header; the cases show how a name is shown: a leading "@" or "=" is
  // dropped, a name starting with the escape byte is shown as "binary string", and any other name
  // is shown as is.
  bad[4] = 0x50;
  struct Case {
    const char* name;
    const char* shown;
  } cases[] = {
      {"@dir/file.lua", "dir/file.lua"}, {"=stdin", "stdin"}, {"\x1bLuaQ", "binary string"}, {"plain", "plain"}};
  for (const Case& c : cases)
    EXPECT_EQ(LoadError(L, bad, c.name), std::string(c.shown) + ": bad header in precompiled chunk");
}

TEST(Chunks, ACutAnywhereIsAnUnexpectedEnd) {
  TestState s;
  lua_State* L = s.L;
  std::string chunk = DumpChunk(L, PushRich(L));
  // Every proper prefix, including the empty one, must fail with the same message; ASSERT stops at
  // the first cut that does not.
  for (size_t n = 0; n < chunk.size(); ++n)
    ASSERT_EQ(LoadError(L, chunk.substr(0, n)), "chunk: unexpected end in precompiled chunk") << "cut at " << n;
}

// "=t": loadk 0 #1; return 0 1 — fields at fixed offsets.
constexpr size_t kCodeCount = 31, kFirstLine = 19, kConstantType = 47, kLocalCount = 68, kSmallSize = 76;

std::string SmallChunk(lua_State* L) {
  std::string error;
  // The assembly error text is not checked here; the size check below catches an unexpected
  // result.
  FunctionPrototype* p = Assemble(L, ".source \"=t\"\nloadk 0 #1\nreturn 0 1\n", &error);
  std::string chunk = DumpChunk(L, p);
  EXPECT_EQ(chunk.size(), kSmallSize);
  return chunk;
}

// Overwrites bytes.size() bytes at the offset, so the chunk keeps its length.
std::string Patched(std::string chunk, size_t at, const std::string& bytes) {
  return chunk.replace(at, bytes.size(), bytes);
}

TEST(Chunks, MalformedFieldsAreRefused) {
  TestState s;
  lua_State* L = s.L;
  std::string small = SmallChunk(L);
  // Unpatched, the small chunk loads.
  ASSERT_EQ(LoadError(L, small), "status 0");
  const std::string minusOne("\xff\xff\xff\xff", 4);
  struct Case {
    size_t at;
    std::string bytes;
    const char* reason;
  } cases[] = {
      {kCodeCount, minusOne, "bad integer"},
      {kFirstLine, std::string("\0\0\0\x80", 4), "bad integer"},
      {kConstantType, "\x02", "bad constant"},
      {kConstantType, std::string("\x04\0\0\0\0", 5), "bad constant"}, // a string constant without its zero
      {kLocalCount,
       std::string("\x01\0\0\0"
                   "\0\0\0\0"
                   "\0\0\0\0"
                   "\0\0\0\0",
                   16),
       "bad code"}, // a nameless local
      {kCodeCount, std::string("\xff\xff\xff\x7f", 4), "unexpected end"},
      {12, std::string("\xf0\xff\xff\xff", 4), "unexpected end"}, // a source of 4 GB
  };
  for (const Case& c : cases) {
    // The peak is reset to the current total, so the peak minus before measures only what this
    // load allocates; the 64 KiB bound fails if a huge declared count is allocated before its data
    // is read.
    size_t before = s.alloc.bytes;
    s.alloc.peak = before;
    EXPECT_EQ(LoadError(L, Patched(small, c.at, c.bytes)), std::string("chunk: ") + c.reason + " in precompiled chunk")
        << "offset " << c.at;
    EXPECT_LT(s.alloc.peak - before, 64u * 1024) << "a lying count allocated ahead";
  }
}

int gVerified = 0;
// Accepts every prototype and counts the calls.
bool CountingVerifier(const FunctionPrototype*) {
  ++gVerified;
  return true;
}
// Refuses any prototype that has nested functions.
bool RejectingVerifier(const FunctionPrototype* p) { return p->sizeP == 0; }

TEST(Chunks, EveryLoadedPrototypeGoesThroughTheVerifier) {
  TestState s;
  lua_State* L = s.L;
  std::string chunk = DumpChunk(L, PushRich(L));
  CodeVerifier previous = SetLoadedCodeVerifier(CountingVerifier);
  gVerified = 0;
  EXPECT_EQ(LoadError(L, chunk), "status 0");
  // Four prototypes: main, add, counter and rest.
  EXPECT_EQ(gVerified, 4);
  SetLoadedCodeVerifier(RejectingVerifier);
  EXPECT_EQ(LoadError(L, chunk), "chunk: bad code in precompiled chunk");
  // Restored even when an expectation above fails, because EXPECT does not return, so later tests
  // see the earlier verifier.
  SetLoadedCodeVerifier(previous);
}

// A chain of depth prototypes, each the only nested function of the last.
FunctionPrototype* Chain(lua_State* L, int depth) {
  FunctionPrototype* inner = nullptr;
  for (int d = 0; d < depth; ++d) {
    FunctionPrototype* f = NewPrototype(L);
    f->code = NewVector<Instruction>(L, 1);
    f->sizeCode = 1;
    f->code[0] = EncodeABC(Op::Return, 0, 1, 0);
    f->maxStackSize = 2;
    if (inner) {
      f->p = NewVector<FunctionPrototype*>(L, 1);
      f->p[0] = inner;
      f->sizeP = 1;
    }
    inner = f;
  }
  return inner;
}

TEST(Chunks, NestingIsBoundedAtTheParsersLimit) {
  TestState s;
  lua_State* L = s.L;
  // Depth exactly at the limit loads; one level more is refused as bad code.
  EXPECT_EQ(LoadError(L, DumpChunk(L, Chain(L, kMaxChunkNesting))), "status 0");
  EXPECT_EQ(LoadError(L, DumpChunk(L, Chain(L, kMaxChunkNesting + 1))), "chunk: bad code in precompiled chunk");
}

int gWrites = 0;
// Succeeds on the first call and returns 7 on the second.
int FailingWriter(lua_State*, const void*, size_t, void*) { return ++gWrites == 2 ? 7 : 0; }

TEST(Chunks, DumpStopsAtTheFirstFailedWrite) {
  TestState s;
  lua_State* L = s.L;
  const FunctionPrototype* p = PushRich(L);
  gWrites = 0;
  EXPECT_EQ(ChunkDumper::Dump(L, p, FailingWriter, nullptr), 7);
  // Exactly two calls: the dumper returned the writer's status without writing further.
  EXPECT_EQ(gWrites, 2);
}

TEST(Chunks, ReferenceCompilerOutputIsRefused) {
  const char* luac = "/usr/bin/luac5.1";
  // The test is skipped when the binary is not installed.
  if (access(luac, X_OK) != 0) GTEST_SKIP() << "no luac5.1";
  testsupport::TempDir dir;
  std::string out = dir.Path() + "/out.luac";
  // "-" makes luac read the script from the given input and write the compiled chunk to out.
  ASSERT_EQ(testsupport::Run({luac, "-o", out, "-"}, {}, "local x = 1\nreturn x + 1\n").exitCode, 0);
  std::ifstream in(out, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_GT(bytes.size(), 12u);
  TestState s;
  // The chunk is refused at the header, and the "@" is dropped from the name in the message.
  EXPECT_EQ(LoadError(s.L, bytes, "@out.luac"), "out.luac: bad header in precompiled chunk");
}

} // namespace
