/*
 * Tests the in-memory implementations of FileInterface: the growable FileMemory, the
 * FileInterface_MemBuffer view over a caller's buffer, and DummyFile, which only counts bytes
 * written. It also tests the platform last-error mapping. A table of steps drives each file
 * through seeks, reads, writes and size and position queries and checks every return value.
 * Further tests cover FileMemory's block storage when blocks are never written, content comparison
 * with and without the per-thread scratch buffer, and WriteTo copying into another file. The last
 * test maps errno values to Windows-style codes, checks the line LogLastWindowsError prints, and
 * checks that the stored error is kept per thread.
 */
#include "Platform/LastError/LastError.h"
#include "core/TempBuffer.h"
#include "resource/FileTestSupport.h"
#include "resource/io/FileInterface.h"

#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using filetest::ConsoleCapture;

// One step on a file and what it must answer.
struct Step {
  enum Kind { kSeek, kWrite, kRead, kSize, kPos, kClose, kSetPos } kind;
  int32_t a = 0, b = 0; // seek: offset, origin; write/read: byte count
  // The value the call must return. kSetPos returns nothing, so its got stays 0 and its expect
  // must be left at 0.
  int32_t expect = 0;
};

// The shared 50-byte backing store of the view cases; each view maps file positions 100..149 onto
// it, as the view case shows.
char gView[50];

TEST(MemoryFiles, StepTable) {
  auto memory = [] { return static_cast<FileInterface*>(new FileMemory()); };
  // Returns a maker that builds a fresh view, writable or not, for each case that uses it.
  auto view = [](bool writable) {
    return [writable] {
      auto* f = new FileInterface_MemBuffer();
      f->SetBuffer(gView, 50, 100, writable);
      return static_cast<FileInterface*>(f);
    };
  };
  struct Case {
    const char* name;
    std::function<FileInterface*()> make;
    std::vector<Step> steps;
  };
  // Worked cases: after 4 bytes are written, seeking -5 from the start clamps to 0. Origin 2
  // counts back from the end: 4 - 10 clamps to 0 and 4 - 1 gives 3. Seeking to 10 clamps to the
  // size, 4. An unknown origin (7) leaves the position at 3. On a view, 50 - 10 gives 40, and -500
  // from the current position gives -460 without clamping. Close answers 1 on FileMemory and 0 on
  // a view.
  const Case kCases[] = {
      {"memory: seeks clamp to [0, size]",
       memory,
       {{Step::kWrite, 4, 0, 4},
        {Step::kSeek, -5, 0, 0},
        {Step::kSeek, 10, 2, 0},
        {Step::kSeek, 10, 0, 4},
        {Step::kSeek, -1, 1, 3},
        {Step::kSeek, 1, 2, 3},
        {Step::kSeek, 1, 7, 3}}},
      {"memory: a write past the end",
       memory,
       {{Step::kSetPos, 200000},
        {Step::kWrite, 10, 0, 10},
        {Step::kSize, 0, 0, 200010},
        {Step::kSeek, 0, 0, 0},
        {Step::kRead, 200010, 0, 200010}}},
      {"memory: close then reuse starts over",
       memory,
       {{Step::kWrite, 70000, 0, 70000},
        {Step::kClose, 0, 0, 1},
        {Step::kSize, 0, 0, 0},
        {Step::kPos, 0, 0, 0},
        {Step::kWrite, 3, 0, 3},
        {Step::kSize, 0, 0, 3},
        {Step::kSeek, 0, 0, 0},
        {Step::kRead, 10, 0, 3}}},
      {"memory: reads stop at the end",
       memory,
       {{Step::kWrite, 65540, 0, 65540},
        {Step::kSeek, 65530, 0, 65530},
        {Step::kRead, 100, 0, 10},
        {Step::kRead, 1, 0, 0}}},
      {"view: only positions 100..149 move bytes",
       view(true),
       {{Step::kRead, 10, 0, 0},
        {Step::kSeek, 99, 0, 99},
        {Step::kRead, 5, 0, 0},
        {Step::kSeek, 100, 0, 100},
        {Step::kRead, 5, 0, 5},
        {Step::kSeek, 140, 0, 140},
        {Step::kRead, 20, 0, 10},
        {Step::kPos, 0, 0, 150},
        {Step::kRead, 1, 0, 0},
        {Step::kSeek, 145, 0, 145},
        {Step::kWrite, 9, 0, 5},
        {Step::kSize, 0, 0, 50},
        {Step::kSeek, 10, 2, 40},
        {Step::kSeek, -500, 1, -460},
        {Step::kClose, 0, 0, 0}}},
      {"view: read-only refuses writes",
       view(false),
       {{Step::kSeek, 100, 0, 100}, {Step::kWrite, 4, 0, 0}, {Step::kPos, 0, 0, 100}, {Step::kRead, 4, 0, 4}}},
      {"dummy: counts bytes written",
       [] { return static_cast<FileInterface*>(new DummyFile()); },
       {{Step::kWrite, 10, 0, 10},
        {Step::kWrite, 5, 0, 5},
        {Step::kPos, 0, 0, 15},
        {Step::kSize, 0, 0, 0},
        {Step::kSeek, 3, 0, 0},
        {Step::kRead, 4, 0, 0}}},
  };
  // 200010 bytes covers the largest read and write in the table (200010).
  std::vector<char> bytes(200010, 'x');
  for (const Case& c : kCases) {
    std::unique_ptr<FileInterface> f(c.make());
    int index = 0;
    for (const Step& s : c.steps) {
      int32_t got = 0;
      switch (s.kind) {
        case Step::kSeek: got = f->Seek(s.a, s.b); break;
        case Step::kWrite: got = f->Write(bytes.data(), s.a); break;
        case Step::kRead: got = f->Read(bytes.data(), s.a); break;
        case Step::kSize: got = f->GetSize(); break;
        case Step::kPos: got = f->GetPosition(); break;
        case Step::kClose: got = f->Close(); break;
        // Only used in FileMemory cases, where the static cast is valid; got is not set, so the
        // step checks against 0.
        case Step::kSetPos: static_cast<FileMemory*>(f.get())->SetPosition(s.a); break;
      }
      EXPECT_EQ(got, s.expect) << c.name << ", step " << index;
      ++index;
    }
  }
}

// Written only at 200,000: blocks 0-2 stay null and read as nothing, so the
// destination keeps its first 196,608 bytes; the rest of block 3 reads as 0.
TEST(MemoryFiles, AWritePastTheEndLeavesNullBlocks) {
  // The block size is 65536 (196608 = 3 × 65536), so 200000 falls in block 3, which spans
  // 196608..262143.
  FileMemory f;
  f.SetPosition(200000);
  ASSERT_EQ(f.Write("0123456789", 10), 10);
  // A single write at 200000 makes the block count 4, but only the last block is allocated.
  EXPECT_EQ(f.GetBlockCount(), 4);
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(f.HasBlock(i)) << i;
  EXPECT_TRUE(f.HasBlock(3));

  // Both copy paths are checked: Read from position 0, and CopyToBuffer.
  for (int copy = 0; copy < 2; ++copy) {
    std::vector<char> out(200010, 'Q');
    if (copy) f.CopyToBuffer(out.data());
    else {
      f.Seek(0, 0);
      ASSERT_EQ(f.Read(out.data(), 200010), 200010);
    }
    EXPECT_EQ(std::string(out.begin(), out.begin() + 196608), std::string(196608, 'Q')) << copy;
    // Block 3 is allocated from its start, so the 200000 - 196608 = 3392 bytes before the data
    // read as zeros.
    EXPECT_EQ(std::string(out.begin() + 196608, out.begin() + 200000), std::string(3392, '\0')) << copy;
    EXPECT_EQ(std::string(out.begin() + 200000, out.end()), "0123456789") << copy;
  }
}

std::unique_ptr<FileMemory> MemoryWith(const std::string& bytes, int32_t position) {
  auto f = std::make_unique<FileMemory>();
  // Writes the whole string, then seeks to the requested position, so the test can check that
  // IsSameContent puts each file's position back afterwards.
  f->Write(bytes.data(), int32_t(bytes.size()));
  f->Seek(position, 0);
  return f;
}

TEST(MemoryFiles, SameContentComparesBytesAndKeepsPositions) {
  std::string big(20000, 'k');
  std::string bigOther = big;
  bigOther.back() = 'j';
  struct Case {
    std::string a, b;
    bool same;
  } kCases[] = {
      {big, big, true},
      {big, bigOther, false},
      {"", "", true},
      {"abc", "abcd", false},
      {std::string(8192, 'a'), std::string(8192, 'a'), true},
  };
  for (bool scratchBusy : {false, true}) { // scratch buffer, then the heap
    // Begin and End bracket the second pass, so that IsSameContent must work while the scratch
    // buffer is already taken.
    if (scratchBusy) ThreadTempBuffer::Begin();
    for (const Case& c : kCases) {
      // Positions at half and a third of the size are nonzero for the non-empty cases, so a reset
      // to 0 would be detected.
      auto a = MemoryWith(c.a, int32_t(c.a.size() / 2));
      auto b = MemoryWith(c.b, int32_t(c.b.size() / 3));
      EXPECT_EQ(a->IsSameContent(b.get()), c.same) << c.a.size() << " vs " << c.b.size();
      EXPECT_EQ(a->GetPosition(), int32_t(c.a.size() / 2));
      EXPECT_EQ(b->GetPosition(), int32_t(c.b.size() / 3));
    }
    if (scratchBusy) ThreadTempBuffer::End();
  }
}

// A block never written is skipped in the destination; one that cannot seek
// past its end gets zeros, so later bytes land at their offsets.
TEST(MemoryFiles, WriteToKeepsHolesInPlace) {
  FileMemory source;
  source.Write("head", 4);
  // "tail" lands at 196618, so the size is 196622 and blocks 1 and 2 are never written between the
  // two writes.
  source.SetPosition(3 * 65536 + 10);
  source.Write("tail", 4);
  const int32_t size = source.GetSize();
  std::string expected(size_t(size), '\0');
  std::memcpy(expected.data(), "head", 4);
  std::memcpy(expected.data() + size - 4, "tail", 4);

  FileMemory memory;
  // WriteTo returns the number of bytes the destination accepted, here the whole size including
  // the zero-filled gap.
  EXPECT_EQ(source.WriteTo(&memory), size);
  std::string got(size_t(memory.GetSize()), '?');
  memory.CopyToBuffer(got.data());
  EXPECT_EQ(got, expected);

  DummyFile counter;
  source.WriteTo(&counter);
  // DummyFile only counts, and the count equals the size, so every byte of the gap was passed to
  // it.
  EXPECT_EQ(counter.GetPosition(), size);

  // A destination that takes fewer bytes is reported, not hidden.
  {
    FileMemory whole;
    std::vector<char> data(100, 'd');
    whole.Write(data.data(), 100);
    std::vector<char> small(50, '\0');
    FileInterface_MemBuffer tooSmall;
    tooSmall.SetBuffer(small.data(), 50, 0, true);
    // The writable view holds only 50 of the 100 bytes, and WriteTo returns 50.
    EXPECT_EQ(whole.WriteTo(&tooSmall), 50);
    FileInterface_MemBuffer readOnly;
    readOnly.SetBuffer(small.data(), 50, 0, false);
    // The read-only view accepts no bytes, so 0 is returned.
    EXPECT_EQ(whole.WriteTo(&readOnly), 0);
  }

  // The base form reads the whole file and restores its position.
  std::vector<char> buffer(16, '\0');
  FileInterface_MemBuffer view;
  view.SetBuffer(buffer.data(), 16, 0, true);
  view.Write("0123456789abcdef", 16);
  view.Seek(5, 0);
  FileMemory copy;
  EXPECT_EQ(view.WriteTo(&copy), 16);
  EXPECT_EQ(view.GetPosition(), 5);
  EXPECT_EQ(copy.GetSize(), 16);
}

TEST(LastError, WindowsNumbersTextAndThreads) {
  struct Case {
    int err;
    uint32_t code;
  } kCases[] = {{ENOENT, 2}, {ENOTDIR, 3},    {EBADF, 6},    {EACCES, 5}, {EPERM, 5},
                {EIO, 30},   {ENOMEDIUM, 21}, {EEXIST, 183}, {0, 0}};
  for (const Case& c : kCases) {
    // Each errno value maps to the listed code; 0 maps to 0.
    plat::SetLastErrorFromErrno(c.err);
    EXPECT_EQ(plat::GetLastError(), c.code) << c.err;
  }
  plat::SetLastErrorFromErrno(ENOENT);
  ConsoleCapture console;
  LogLastWindowsError();
  auto lines = console.Lines();
  ASSERT_EQ(lines.size(), 1u);
  // The line shows the code in parentheses, followed by the text strerror gives for the errno
  // value.
  EXPECT_EQ(lines[0].text, "WINDOWS ERROR: (2)" + std::string(strerror(ENOENT)) + "\n");
  EXPECT_EQ(lines[0].level, 0);
  EXPECT_EQ(lines[0].channel, "");
  uint32_t other = 99;
  // A new thread reads 0, so the error set here is stored per thread.
  std::thread([&] { other = plat::GetLastError(); }).join();
  EXPECT_EQ(other, 0u);
  EXPECT_EQ(plat::GetLastError(), 2u);
}

} // namespace
