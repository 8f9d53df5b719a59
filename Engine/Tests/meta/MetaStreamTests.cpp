#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include "MetaTestTypes.h"
#include "meta/SerializedVersionInfo.h"
#include "resource/io/Blowfish.h"
#include "resource/io/DirectoryWin32.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <openssl/blowfish.h>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace metatest;
using testsupport::RunPython;

using testsupport::Hex;

// Every fixture under every option set, written by the Python writer:
// (name, options) -> bytes.
std::map<std::pair<std::string, std::string>, std::string> PythonFixtures() {
  auto py = RunPython({"Engine/Tests/oracles/metastream_fixtures.py", "write-all"});
  EXPECT_EQ(py.exitCode, 0);
  std::map<std::pair<std::string, std::string>, std::string> out;
  std::istringstream lines(py.out);
  std::string name, options, hex;
  while (lines >> name >> options >> hex) out[{name, options}] = FromHex(hex);
  return out;
}

// Reads each fixture's Python streams under their file options, and
// writes the same value back: the bytes must be Python's, and the Python
// reader must find the values in them.
template <class T>
void ReadFixture(const std::map<std::pair<std::string, std::string>, std::string>& fixtures, const std::string& name,
                 std::string& checks) {
  SCOPED_TRACE(name);
  const T expected = T::Sample();
  int seen = 0;
  for (const auto& [key, bytes] : fixtures) {
    if (key.first != name) continue;
    ++seen;
    const std::string& options = key.second;
    SCOPED_TRACE(options);
    T read{};
    ReadOutcome r = ReadRoot(bytes, read, options.find("no-debug-strings") == std::string::npos,
                             options.find("no-block-sizes") == std::string::npos);
    EXPECT_TRUE(r.mHeader);
    EXPECT_EQ(r.mResult, eMetaOpDone);
    EXPECT_EQ(r.mFlags, MetaStream::kFlagVersionsMatch);
    EXPECT_EQ(r.mPosition, int64_t(bytes.size()));
    EXPECT_TRUE(read == expected);
  }
  EXPECT_EQ(seen, 5);
  T source = T::Sample();
  const std::string written = WriteRoot(source);
  auto python = fixtures.find({name, "-"});
  ASSERT_NE(python, fixtures.end());
  EXPECT_EQ(Hex(written), Hex(python->second));
  checks += name + " " + Hex(written) + "\n";
}

TEST(MetaStream, PythonFixturesBothWays) {
  EnsureIntrinsics();
  const auto fixtures = PythonFixtures();
  std::string checks;
  ReadFixture<FxScalars>(fixtures, "scalars", checks);
  ReadFixture<FxText>(fixtures, "text", checks);
  ReadFixture<FxOuter>(fixtures, "nested", checks);
  ReadFixture<FxContainers>(fixtures, "containers", checks);
  auto py = RunPython({"Engine/Tests/oracles/metastream_fixtures.py", "check-all"}, {}, checks);
  EXPECT_EQ(py.out, "scalars ok\ntext ok\nnested ok\ncontainers ok\n");
}

// ------------------------------------------------------------ edge cases

using testsupport::U32;

// A stream over bytes, read directly.
struct Reading {
  explicit Reading(const std::string& bytes, bool debug = true, bool blocks = true) : file(bytes, debug, blocks) {
    header = stream.ReadHeader(&file, eMetaStreamMode_Read);
  }
  OptionFile file;
  MetaStream stream;
  bool header;
};

TEST(MetaStream, HeaderCases) {
  EnsureIntrinsics();
  ConsoleCapture console;
  {
    SCOPED_TRACE("an empty file is an open format-1 stream without classes");
    Reading r("");
    EXPECT_TRUE(r.header);
    EXPECT_EQ(r.stream.GetFormat(), 1);
    EXPECT_EQ(r.stream.GetVersionCount(), 0);
    EXPECT_EQ(r.stream.GetFlags(), MetaStream::kFlagVersionsMatch);
    char b[4];
    EXPECT_EQ(r.stream.ReadBytes(b, 4), 0u);
  }
  struct CountCase {
    uint32_t mCount;
    size_t mEntriesPresent;
    bool mAccepted;
  };
  for (const CountCase& c : {CountCase{1000, 1000, true}, CountCase{1001, 1001, false}, CountCase{0xFFFFFFFF, 4, false},
                             CountCase{5, 2, false}}) {
    SCOPED_TRACE(c.mCount);
    console.Clear();
    Reading r("ERTM" + U32(c.mCount) + std::string(c.mEntriesPresent * 12, '\0'));
    EXPECT_EQ(r.header, c.mAccepted);
    EXPECT_EQ(r.stream.HasError(), !c.mAccepted);
    // Refused counts print nothing.
    EXPECT_TRUE(console.Lines().empty());
    if (c.mAccepted) {
      EXPECT_EQ(r.stream.GetVersionCount(), int32_t(c.mCount));
    }
  }
  {
    SCOPED_TRACE("not a meta stream");
    Reading r("JUNKJUNK");
    EXPECT_FALSE(r.header);
    EXPECT_TRUE(r.stream.HasError());
    EXPECT_FALSE(r.stream.IsOpen());
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].text, "MetaStream::Open: \"test.stream\" is not a meta stream file.\n");
    EXPECT_EQ(console.Lines()[0].channel, "FileSystem");
    // Every refusal says so, also of a file refused before in the run.
    Reading again("JUNKJUNK");
    EXPECT_FALSE(again.header);
    ASSERT_EQ(console.Lines().size(), 2u);
    EXPECT_EQ(console.Lines()[1].text, console.Lines()[0].text);
  }
  {
    SCOPED_TRACE("a format-1 name no type has");
    console.Clear();
    Reading r("NIBM" + U32(1) + U32(7) + "Unknown" + U32(9));
    EXPECT_TRUE(r.header);
    EXPECT_FALSE(r.stream.GetFlags() & MetaStream::kFlagVersionsMatch);
    EXPECT_EQ(r.stream.GetVersionEntry(0).mTypeHash, Symbol("Unknown").GetCRC());
    ASSERT_EQ(console.Lines().size(), 1u);
    EXPECT_EQ(console.Lines()[0].text, "Warning! Didn't find meta class desription for \"Unknown\"\n");
    EXPECT_EQ(console.Lines()[0].level, 2);
  }
}

// The Serialize of bool, String and Symbol on raw bytes after an empty
// header: value read, bytes consumed.
TEST(MetaStream, ValueEncodings) {
  EnsureIntrinsics();
  const std::string header = "ERTM" + U32(0);
  struct BoolCase {
    std::string mBytes;
    bool mValue;
  };
  for (const BoolCase& c : {BoolCase{"1", true}, BoolCase{"0", false}, BoolCase{std::string("\1\0\0\0", 4), true},
                            BoolCase{std::string("\0\0\0\1", 4), true}, BoolCase{std::string(4, '\0'), false}}) {
    Reading r(header + c.mBytes);
    bool value = !c.mValue;
    PerformMetaOperation(&value, GetMetaClassDescription<bool>(), nullptr, eMetaOperation_Serialize, &r.stream);
    EXPECT_EQ(value, c.mValue) << Hex(c.mBytes);
    EXPECT_EQ(r.stream.GetPosition(), int64_t(header.size() + c.mBytes.size()));
  }
  {
    Reading r(header + U32(5) + std::string("ab\0cd", 5) + U32(0));
    String text("kept");
    EXPECT_TRUE(r.stream.SerializeString(text));
    EXPECT_EQ(text, "ab");
    EXPECT_TRUE(r.stream.SerializeString(text));
    EXPECT_EQ(text, "");
    EXPECT_FALSE(r.stream.HasError());
  }
  {
    // A length beyond the stream: refused, nothing read.
    Reading r(header + U32(50) + "short");
    String text("kept");
    EXPECT_FALSE(r.stream.SerializeString(text));
    EXPECT_TRUE(r.stream.HasError());
    EXPECT_EQ(text, "");
  }
  for (size_t left : {0u, 1u, 3u}) {
    // A stream that ends inside the length holds no string: a reader that
    // took it for an empty one would go on reading past the end.
    SCOPED_TRACE(left);
    Reading r(header + std::string(left, '\0'));
    String text("kept");
    EXPECT_FALSE(r.stream.SerializeString(text));
    EXPECT_TRUE(r.stream.HasError());
    EXPECT_EQ(text, "");
  }
  for (uint32_t length : {5u, 6u}) {
    // Exactly the bytes left reads; one more is refused.
    SCOPED_TRACE(length);
    Reading r(header + U32(length) + "exact");
    String text("kept");
    EXPECT_EQ(r.stream.SerializeString(text), length == 5);
    EXPECT_EQ(r.stream.HasError(), length == 6);
    EXPECT_EQ(text, length == 5 ? "exact" : "");
  }
  {
    // A view over a buffer that lies at position 100 of its file: the bytes
    // left are measured from where the view ends.
    std::string bytes = header + U32(4) + "view";
    FileInterface_MemBuffer view;
    view.SetBuffer(bytes.data(), int32_t(bytes.size()), 100, false);
    view.Seek(100, 0);
    MetaStream s;
    ASSERT_TRUE(s.ReadHeader(&view, eMetaStreamMode_Read));
    String text;
    EXPECT_TRUE(s.SerializeString(text));
    EXPECT_EQ(text, "view");
    EXPECT_FALSE(s.HasError());
  }
  // A Symbol the engine writes takes 12 bytes; without debug strings 8 are read.
  Symbol name("Name");
  FxText holder;
  std::string written;
  {
    FileMemory out;
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    PerformMetaOperation(&name, GetMetaClassDescription<Symbol>(), nullptr, eMetaOperation_Serialize, &s);
    EXPECT_EQ(s.GetPosition(), 12);
    EXPECT_EQ(s.GetVersionCount(), 1);
    s.Close();
    out.Close();
  }
  for (bool debug : {true, false}) {
    std::string body = U32(uint32_t(name.GetCRC())) + U32(uint32_t(name.GetCRC() >> 32));
    if (debug) body += U32(0);
    Reading r(header + body + "tail", debug);
    Symbol read;
    PerformMetaOperation(&read, GetMetaClassDescription<Symbol>(), nullptr, eMetaOperation_Serialize, &r.stream);
    EXPECT_EQ(read, name);
    EXPECT_EQ(r.stream.GetPosition(), int64_t(header.size() + body.size()));
  }
}

TEST(MetaStream, Blocks) {
  EnsureIntrinsics();
  {
    FileMemory out;
    MetaStream s;
    s.ReadHeader(&out, eMetaStreamMode_Write);
    s.SetWritePlain();
    s.BeginBlock();
    s.EndBlock();
    EXPECT_EQ(s.GetPosition(), 4);
    EXPECT_TRUE(s.Close());
    // Nothing recorded a class: the count is 0.
    EXPECT_EQ(Hex(Contents(out)), Hex("ERTM" + U32(0) + U32(4)));
    out.Close();
  }
  const std::string header = "ERTM" + U32(0);
  struct BlockCase {
    const char* mpWhat;
    std::string mBody;
    uint32_t mRead;  // bytes the reader takes inside the block
    int64_t mEndsAt; // position after EndBlock, from the body's start
    bool mError;
  };
  const BlockCase cases[] = {
      {"read exactly", U32(8) + "abcd" + "next", 4, 8, false},
      {"read less: continues after the block", U32(12) + "abcdefgh" + "next", 2, 12, false},
      {"size below 4: ends at the stream's end", U32(2) + "abcd", 0, 8, true},
      {"size beyond the stream", U32(400) + "abcd", 0, 8, true},
      {"reader past the end: back to it, flagged", U32(6) + "abcdefgh", 4, 6, true},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.mpWhat);
    Reading r(header + c.mBody);
    r.stream.BeginBlock();
    char buffer[16];
    r.stream.ReadBytes(buffer, c.mRead);
    r.stream.EndBlock();
    EXPECT_EQ(r.stream.GetPosition(), int64_t(header.size()) + c.mEndsAt);
    EXPECT_EQ(r.stream.HasError(), c.mError);
  }
}

TEST(MetaStream, OpenCloseAndSeekCases) {
  EnsureIntrinsics();
  {
    MetaStream never;
    EXPECT_TRUE(never.Close());
    EXPECT_TRUE(never.Close());
  }
  {
    // ReadHeader in write mode writes into the caller's file and leaves it open.
    FileMemory out;
    MetaStream s;
    EXPECT_TRUE(s.ReadHeader(&out, eMetaStreamMode_Write));
    int value = 5;
    PerformMetaOperation(&value, GetMetaClassDescription<int>(), nullptr, eMetaOperation_Serialize, &s);
    EXPECT_TRUE(s.Close());
    EXPECT_EQ(out.GetSize(), 12);
    EXPECT_EQ(out.Write("more", 4), 4);
    EXPECT_TRUE(s.Close());
    out.Close();
  }
  FxScalars scalars = FxScalars::Sample();
  const std::string scrambled = WriteRoot(scalars, true);
  {
    Reading r(scrambled);
    ASSERT_TRUE(r.header);
    EXPECT_TRUE(r.stream.IsScrambled());
    const int64_t before = r.stream.GetPosition();
    EXPECT_FALSE(r.stream.Seek(0, 0));
    EXPECT_EQ(r.stream.GetPosition(), before);
  }
  {
    Reading r(WriteRoot(scalars));
    EXPECT_TRUE(r.stream.Seek(4, 0));
    EXPECT_EQ(r.stream.GetPosition(), 4);
  }
}

// ----------------------------------------------------------- scrambling

// The block transform written out with OpenSSL's Blowfish (words
// big-endian there, so each half is swapped in and out) and the project's
// key file, independent of the engine's cipher and key code.
std::string Unscramble(const std::string& stream, uint32_t blockSize) {
  std::ifstream hexFile(testsupport::SourcePath("Engine/GameEngine/resource/io/DefaultCipherKey.hex"));
  std::stringstream text;
  text << hexFile.rdbuf();
  std::string key = FromHex(text.str());
  BF_KEY bf;
  BF_set_key(&bf, int(key.size()), reinterpret_cast<const unsigned char*>(key.data()));
  std::string out = stream;
  uint32_t counter = 0;
  for (size_t at = 4; at + blockSize <= out.size(); at += blockSize, ++counter) {
    for (size_t g = at; g < at + blockSize; g += 8) {
      unsigned char* p = reinterpret_cast<unsigned char*>(&out[g]);
      std::reverse(p, p + 4);
      std::reverse(p + 4, p + 8);
      BF_ecb_encrypt(p, p, &bf, BF_DECRYPT);
      std::reverse(p, p + 4);
      std::reverse(p + 4, p + 8);
      for (int b = 0; b < 4; ++b) p[b] ^= uint8_t(counter >> (8 * b));
    }
  }
  return out;
}

// A root whose stream after the magic is exactly 300 bytes.
struct Sized {
  static constexpr char kMetaTypeName[] = "struct Sized";
  String mText;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[1];
    DescribeMembers(d, m, {METATEST_MEMBER(Sized, mText)});
  }
};

TEST(MetaStream, ScrambledStreams) {
  EnsureIntrinsics();
  // After the magic: count 4 + one entry 12 + block 4 + length 4 + text.
  Sized sized;
  sized.mText = String(size_t(300 - 24), 'x');
  const std::string plain = WriteRoot(sized);
  const std::string scrambled = WriteRoot(sized, true);
  ASSERT_EQ(plain.size(), 304u);
  ASSERT_EQ(scrambled.size(), 304u);
  EXPECT_EQ(scrambled.substr(0, 4), U32(MetaStream::kMagicFormat3Scrambled));
  EXPECT_NE(scrambled.substr(4, 256), plain.substr(4, 256));
  EXPECT_EQ(scrambled.substr(260), plain.substr(260)); // 44 plain bytes
  EXPECT_EQ(Unscramble(scrambled, 256).substr(4), plain.substr(4));

  // Whole streams of every fixture read back; the independent decoding
  // gives the plain stream.
  FxContainers containers = FxContainers::Sample();
  const std::string big = WriteRoot(containers, true);
  EXPECT_EQ(Unscramble(big, 256).substr(4), WriteRoot(containers).substr(4));
  FxContainers read;
  ReadOutcome r = ReadRoot(big, read);
  EXPECT_EQ(r.mResult, eMetaOpDone);
  EXPECT_EQ(r.mFlags, MetaStream::kFlagVersionsMatch);
  EXPECT_TRUE(read == containers);

  // The other scrambled variants, which name their classes as in format 1.
  const std::string format1 = PythonFixtures().at({"containers", "format1"});
  for (uint32_t magic : {MetaStream::kMagicFormat1Scrambled, MetaStream::kMagicFormat2ScrambledA,
                         MetaStream::kMagicFormat2ScrambledB, MetaStream::kMagicFormat2ScrambledC}) {
    SCOPED_TRACE(magic);
    const uint32_t blockSize = magic == MetaStream::kMagicFormat1Scrambled ? 64 : 128;
    FxContainers variant;
    ReadOutcome v = ReadRoot(Scramble(format1, magic, blockSize), variant);
    EXPECT_EQ(v.mResult, eMetaOpDone);
    EXPECT_EQ(v.mFlags, MetaStream::kFlagVersionsMatch);
    EXPECT_TRUE(variant == containers);
  }

  // A read past the end returns the short count (the header took 16 bytes).
  Reading tail(scrambled);
  std::string buffer(400, '\0');
  EXPECT_EQ(tail.stream.ReadBytes(buffer.data(), 400), 284u);
  EXPECT_EQ(buffer.substr(0, 284), plain.substr(20));
  EXPECT_EQ(tail.stream.ReadBytes(buffer.data(), 4), 0u);
}

// The worked example of docs/FORMATS.md.
TEST(MetaStream, ScrambleWorkedExample) {
  Blowfish cipher;
  cipher.Initialize();
  uint8_t block[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  MetaStream::ScrambleBlock(cipher, block, 8, 0);
  EXPECT_EQ(testsupport::Hex(block, 8), "9364b13ba975cd65");
  uint8_t second[8] = {0, 1, 2, 3, 4, 5, 6, 7};
  MetaStream::ScrambleBlock(cipher, second, 8, 1);
  EXPECT_EQ(testsupport::Hex(second, 8), "759faf3c49afc790");
  MetaStream::UnscrambleBlock(cipher, second, 8, 1);
  EXPECT_EQ(testsupport::Hex(second, 8), "0001020304050607");
}

// ------------------------------------------------ through the file system

struct DiskSetup {
  testsupport::TempDir temp;
  std::string root = temp.Path() + "/";
  FileSysBase fileSys;
  DirectoryWin32* folder;
  DiskSetup() {
    folder = new DirectoryWin32(diskpath::ToEnginePath(root), true);
    fileSys.AddSearchDirectory(folder, false);
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, folder);
  }
  ~DiskSetup() { delete folder; }
  std::string Disk(const std::string& name) {
    std::ifstream in(root + name, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
};

TEST(MetaStream, OpenAndCloseOnDisk) {
  EnsureIntrinsics();
  DiskSetup disk;
  ConsoleCapture console;
  FxOuter outer = FxOuter::Sample();
  {
    MetaStream s;
    ASSERT_TRUE(s.Open(String((disk.root + "outer.test").c_str()), eMetaStreamMode_Write, 0));
    EXPECT_EQ(s.GetOutputDirectory(), disk.folder->GetPath());
    PerformMetaOperation(&outer, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_Serialize, &s);
    EXPECT_TRUE(s.Close());
  }
  EXPECT_TRUE(console.Lines().empty());
  EXPECT_EQ(disk.Disk("outer.test").substr(0, 4), U32(MetaStream::kMagicFormat3Scrambled));
  {
    MetaStream s;
    ASSERT_TRUE(s.Open("some\\folder\\OUTER.TEST", eMetaStreamMode_Read, 0));
    EXPECT_EQ(s.GetPath(), disk.folder->GetPath() + "OUTER.TEST");
    FxOuter read;
    EXPECT_EQ(PerformMetaOperation(&read, GetMetaClassDescription<FxOuter>(), nullptr, eMetaOperation_Serialize, &s),
              eMetaOpDone);
    EXPECT_TRUE(read == outer);
  }
  {
    MetaStream s;
    EXPECT_FALSE(s.Open("missing.test", eMetaStreamMode_Read, 0));
    EXPECT_FALSE(s.HasError());
    EXPECT_TRUE(console.Has("MetaStream::Open: Unable to open \"missing.test\".\n"));
  }
  {
    // An unknown folder: the game data folder instead, with the message.
    console.Clear();
    MetaStream s;
    ASSERT_TRUE(s.Open("\\nowhere\\plain.test", eMetaStreamMode_Write, 0));
    s.SetWritePlain();
    EXPECT_TRUE(s.Close());
    EXPECT_TRUE(console.Has("Can't write to \"\\nowhere\\\", writing to \""));
    EXPECT_EQ(disk.Disk("plain.test"), "ERTM" + U32(0));
  }
  {
    // A name that would leave the folder is refused at Close.
    console.Clear();
    MetaStream s;
    ASSERT_TRUE(s.Open(String((disk.root + "a\\../../escape.test").c_str()), eMetaStreamMode_Write, 0));
    EXPECT_EQ(s.GetName(), "../../escape.test");
    EXPECT_FALSE(s.Close());
    EXPECT_TRUE(console.Has("MetaStream::Close: Unable to open for writing \"../../escape.test\".\n"));
    EXPECT_FALSE(std::filesystem::exists(disk.temp.Path() + "/../../escape.test"));
  }
  {
    // A read-only folder: nothing written, no message.
    console.Clear();
    disk.folder->SetDisabled(true, false, String());
    MetaStream s;
    s.Open(String((disk.root + "locked.test").c_str()), eMetaStreamMode_Write, 0);
    EXPECT_FALSE(s.Close());
    disk.folder->SetDisabled(false, false, String());
    EXPECT_FALSE(std::filesystem::exists(disk.root + "locked.test"));
  }
}

// A file that was made but could not be written whole (here the file-size
// limit, as a full disk would) makes Close answer false and keeps the old
// file, with the line of a file that cannot be made.
TEST(MetaStream, AFailedWriteKeepsTheOldFileAndNamesIt) {
  EnsureIntrinsics();
  DiskSetup disk;
  std::ofstream(disk.root + "big.test", std::ios::binary) << "old";
  FxInner big{7, String(size_t(20000), 'b')};
  const pid_t child = fork();
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    ConsoleCapture console;
    MetaStream s;
    if (!s.Open(String((disk.root + "big.test").c_str()), eMetaStreamMode_Write, 0)) _exit(3);
    PerformMetaOperation(&big, GetMetaClassDescription<FxInner>(), nullptr, eMetaOperation_Serialize, &s);
    bool said = false;
    if (s.Close(&said)) _exit(1);
    const auto lines = console.Lines();
    _exit(said && lines.size() == 1 && lines[0].text == "MetaStream::Close: Unable to open for writing \"big.test\".\n"
              ? 0
              : 2);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_NE(WEXITSTATUS(status), 1) << "the write should have failed";
  EXPECT_NE(WEXITSTATUS(status), 2) << "a made file that fails to fill is named once";
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(disk.Disk("big.test"), "old");
}

TEST(MetaStream, UnqualifiedWritePath) {
  EnsureIntrinsics();
  FileSysBase empty; // no folders at all
  ConsoleCapture console;
  MetaStream s;
  ASSERT_TRUE(s.Open("bare.test", eMetaStreamMode_Write, 0));
  EXPECT_FALSE(s.Close());
  const auto lines = console.Lines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].text, "Can't write to \"\", writing to \"\" instead.\n");
  EXPECT_EQ(lines[1].text, "MetaStreams open for write should have a qualified path name! Saving to home directory.\n");
  EXPECT_EQ(lines[2].text, "MetaStream::Open: Unable to find directory \"\"\n");
}

} // namespace
