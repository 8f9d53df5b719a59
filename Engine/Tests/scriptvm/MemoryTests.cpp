// The allocation contract, vector growth, the chunk input stream and the
// byte buffer.

#include "kit/VMTestKit.h"
#include "scriptvm/vm_memory.h"
#include "scriptvm/vm_table.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using namespace vmtest;

TEST(Memory, FailingAllocatorDuringCreationLeaksNothing) {
  size_t creationCalls;
  {
    TestState s;
    ASSERT_NE(s.L, nullptr);
    // The number of allocation calls one full state creation makes, so each of them can be failed
    // in turn below.
    creationCalls = s.alloc.calls;
  }
  ASSERT_GT(creationCalls, 5u);
  for (size_t i = 0; i < creationCalls; ++i) {
    CountingAllocator alloc;
    // failAt picks the allocation call that fails. For each choice, lua_newstate must return null
    // after giving back every byte and without breaking the allocator contract.
    alloc.failAt = static_cast<long>(i);
    EXPECT_EQ(lua_newstate(CountingAllocator::Alloc, &alloc), nullptr) << "allocation " << i;
    EXPECT_EQ(alloc.bytes, 0u) << "allocation " << i;
    EXPECT_EQ(alloc.contractErrors, 0) << "allocation " << i;
  }
}

TEST(Memory, AccountingFollowsEveryCallAndFreeingNeverRaises) {
  TestState s;
  lua_State* L = s.L;
  // The state's own byte count must match what the allocator has seen, before and after each
  // reallocation.
  EXPECT_EQ(svm::G(L)->totalBytes, s.alloc.bytes);
  void* block = nullptr;
  ASSERT_EQ(Protected(L, [&] { block = svm::Reallocate(L, nullptr, 0, 100); }), 0);
  EXPECT_EQ(svm::G(L)->totalBytes, s.alloc.bytes);
  // Freeing (new size 0) is done while every allocation is set to fail. Protected returning 0
  // shows that shrinking to zero raised nothing.
  s.alloc.failFromNow = true;
  ASSERT_EQ(Protected(L, [&] { svm::Reallocate(L, block, 100, 0); }), 0);
  s.alloc.failFromNow = false;
  EXPECT_EQ(svm::G(L)->totalBytes, s.alloc.bytes);
}

// The messages raised where a memory error would escape are interned when
// the state opens: with every allocation failing they still come out.
TEST(Memory, UnprotectedMessagesNeedNoMemory) {
  TestState s;
  lua_State* L = s.L;
  lua_State* co = lua_newthread(L);
  lua_pushcfunction(co, [](lua_State* T) -> int { return lua_error(T); });
  lua_pushnumber(co, 1);
  // The called function raises, which leaves the coroutine dead for the rest of the test.
  ASSERT_EQ(lua_resume(co, 1), LUA_ERRRUN); // dead from here on
  s.alloc.failFromNow = true;
  // With every allocation failing, the dead coroutine still reports its message, so that text must
  // not need new memory.
  EXPECT_EQ(lua_resume(co, 0), LUA_ERRRUN);
  EXPECT_STREQ(lua_tostring(co, -1), "cannot resume non-suspended coroutine");
  // Creating these strings again must find the copies made when the state opened. Any allocation
  // here would fail and Protected would return nonzero.
  for (const char* text : {"error in error handling", "not enough memory"})
    EXPECT_EQ(Protected(L, [&] { svm::NewString(L, text); }), 0) << text;
  s.alloc.failFromNow = false;
}

TEST(Memory, VectorGrowth) {
  TestState s;
  lua_State* L = s.L;
  struct Case {
    int32_t size, limit, grown; // grown -1: the caller's message
  } cases[] = {{0, 1000, 4},      {1, 1000, 4},      {4, 1000, 8},    {499, 1000, 998},
               {500, 1000, 1000}, {999, 1000, 1000}, {1000, 1000, -1}};
  // The rows trace doubling with a floor of 4, capped at limit. 0 and 1 grow to 4, 4 to 8 and 499
  // to 998. 500 and 999 are clamped to 1000, and at 1000 the caller's message is raised.
  for (const Case& c : cases) {
    int32_t size = c.size;
    // A zero size starts from a null block; otherwise a real block of size bytes is made for
    // GrowVectorOf to reallocate.
    char* block = size ? static_cast<char*>(svm::Reallocate(L, nullptr, 0, static_cast<size_t>(size))) : nullptr;
    int status = Protected(L, [&] { block = svm::GrowVectorOf(L, block, &size, c.limit, "too many things"); });
    if (c.grown < 0) {
      EXPECT_EQ(status, LUA_ERRRUN);
      EXPECT_EQ(Text(Slot(L, -1)), "too many things");
      // On failure size keeps its old value, so the block is freed at the size it still has.
      EXPECT_EQ(size, c.size);
      Pop(L, 1);
    } else {
      EXPECT_EQ(status, 0);
      EXPECT_EQ(size, c.grown) << c.size;
    }
    svm::FreeVector(L, block, static_cast<size_t>(size));
  }
  // 2,000,000,000 elements of 8 bytes each are refused as a run-time error with this fixed
  // message.
  int status = Protected(L, [&] { svm::ReallocateVector(L, nullptr, 0, 2000000000u, 8); });
  EXPECT_EQ(status, LUA_ERRRUN);
  EXPECT_EQ(Text(Slot(L, -1)), "memory allocation error: block too big");
}

struct Pieces {
  std::vector<std::string> parts;
  size_t next = 0;
};

// Hands out parts in order, one per call. After the last part it reports size 0 and null, which
// ends the stream.
const char* ReadPiece(lua_State*, void* data, size_t* size) {
  auto* p = static_cast<Pieces*>(data);
  if (p->next >= p->parts.size()) {
    *size = 0;
    return nullptr;
  }
  const std::string& s = p->parts[p->next++];
  *size = s.size();
  return s.data();
}

// Pieces is taken by value, so the caller's counter is untouched and every call reads from the
// first part.
std::string ReadAll(lua_State* L, Pieces pieces) {
  svm::ChunkStream z;
  svm::StreamInit(L, &z, ReadPiece, &pieces);
  std::string out;
  for (int c; (c = svm::StreamNextByte(&z)) != svm::kEndOfStream;) out += static_cast<char>(c);
  return out;
}

TEST(Memory, StreamsDeliverTheSameBytesHoweverCut) {
  TestState s;
  lua_State* L = s.L;
  // The chunk holds an escape byte and a NUL, so it is built with an explicit length and compared
  // as a std::string.
  const std::string chunk("\x1bLua\x51\0abc", 9);
  Pieces single{{chunk}};
  Pieces bytes;
  for (char c : chunk) bytes.parts.emplace_back(1, c);
  // Cut after four bytes, with an empty part at the end that must add nothing.
  Pieces emptyTail{{chunk.substr(0, 4), chunk.substr(4), ""}};
  EXPECT_EQ(ReadAll(L, single), chunk);
  EXPECT_EQ(ReadAll(L, bytes), chunk);
  EXPECT_EQ(ReadAll(L, emptyTail), chunk);

  Pieces none;
  svm::ChunkStream z;
  svm::StreamInit(L, &z, ReadPiece, &none);
  // With no parts, look-ahead and read both report end of stream at once.
  EXPECT_EQ(svm::StreamLookAhead(&z), svm::kEndOfStream);
  EXPECT_EQ(svm::StreamNextByte(&z), svm::kEndOfStream);

  // Look-ahead keeps the byte; a read across pieces reports what is missing.
  Pieces two{{"ab", "cde"}};
  svm::StreamInit(L, &z, ReadPiece, &two);
  EXPECT_EQ(svm::StreamLookAhead(&z), 'a');
  char buffer[8] = {};
  // StreamRead returns how many bytes it could not supply. Reading 4 across "ab" and "cde" starts
  // at the byte look-ahead kept and misses 0; the next 4 find only 'e' and miss 3.
  EXPECT_EQ(svm::StreamRead(&z, buffer, 4), 0u);
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(svm::StreamRead(&z, buffer, 4), 3u);
  EXPECT_EQ(buffer[0], 'e');
}

TEST(Memory, BufferKeepsAtLeastItsMinimumSize) {
  TestState s;
  lua_State* L = s.L;
  svm::ByteBuffer b;
  svm::BufferInit(&b);
  // Asking for 5 bytes still gives the minimum of 32.
  ASSERT_EQ(Protected(L, [&] { svm::BufferOpenSpace(L, &b, 5); }), 0);
  EXPECT_EQ(b.capacity, 32u);
  // A larger request gets exactly what was asked for, 100.
  ASSERT_EQ(Protected(L, [&] { svm::BufferOpenSpace(L, &b, 100); }), 0);
  EXPECT_EQ(b.capacity, 100u);
  // Freeing sets the capacity back to 0.
  svm::BufferFree(L, &b);
  EXPECT_EQ(b.capacity, 0u);
}

} // namespace
