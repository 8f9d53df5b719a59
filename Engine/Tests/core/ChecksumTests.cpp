/*
 * Checks the engine's checksums: CRC-64 over text, both plain and with A-Z folded to lower case,
 * the Symbol type built on the folded form, and CRC-32 over bytes and over words. Fixed expected
 * values are checked at compile time and at run time. Random inputs are compared against Python,
 * which the test support runs as a separate process, either as a script in the tree or as inline
 * code using zlib.
 */
#include "core/Checksum.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>
#include <random>
#include <sstream>

namespace {

using testsupport::Hex;
using testsupport::RunPython;

// Symbol hashing works in constant expressions, so a changed hash fails the build, not just the
// test.
static_assert(MakeSymbol("abc").GetCRC() == 0x66501A349A0E0855ull);
static_assert(MakeSymbol("ABC") == MakeSymbol("abc"));

TEST(Checksum, PublishedAndDocumentedValues) {
  EXPECT_EQ(Crc64Text(0, "123456789"), 0x6C40DF5F0B497347ull);
  EXPECT_EQ(Crc64TextLower(0, "123456789"), 0x6C40DF5F0B497347ull);
  EXPECT_EQ(Symbol("abc").GetCRC(), 0x66501A349A0E0855ull);
  EXPECT_EQ(Symbol("ABC"), Symbol("abc"));
  // Empty text with a zero seed hashes to zero.
  EXPECT_EQ(Symbol("").GetCRC(), 0u);
  EXPECT_EQ(Symbol::EmptySymbol.GetCRC(), 0u);
  EXPECT_EQ(Symbol(String("AbC")), Symbol("abc"));
  Symbol s("prefs");
  s.Concat(".prop");
  EXPECT_EQ(s, Symbol("prefs.prop"));
  // Only A-Z fold: high bytes hash as they are.
  EXPECT_EQ(Symbol("\xC4x").GetCRC(), Crc64Text(0, "\xC4x"));
  EXPECT_NE(Symbol("\xC4").GetCRC(), Symbol("\xE4").GetCRC());

  EXPECT_EQ(Crc32Update(0, "123456789", 9), 0xCBF43926u);
  // A null pointer gives zero whatever the running value, while a zero length leaves the running
  // value unchanged.
  EXPECT_EQ(Crc32Update(0x1234, nullptr, 10), 0u);
  EXPECT_EQ(Crc32Update(0x1234, "x", 0), 0x1234u);
  // Crc32(false) folds case and Crc32(true) keeps it: folded ABC matches plain abc, while plain
  // ABC and plain abc differ.
  EXPECT_EQ(String("ABC").Crc32(false), String("abc").Crc32(true));
  EXPECT_NE(String("ABC").Crc32(true), String("abc").Crc32(true));
  EXPECT_EQ(String().Crc32(true), 0u);
}

// Random names, every length through the eight-byte steps and their tails,
// checked against an independent Python CRC-64.
TEST(Checksum, Crc64MatchesPythonOracle) {
  std::mt19937 rng(7);
  std::vector<std::string> inputs{""};
  // Lengths step by one up to 70, so every tail after the eight-byte steps is covered, then by 23:
  // 1..69, 70, 93, 116, and so on up to 277 and 300.
  for (int len = 1; len <= 300; len += (len < 70 ? 1 : 23)) {
    std::string s;
    // Bytes run from 1 to 255 and are never zero, since Symbol reads the string through c_str and
    // would stop at a zero byte.
    for (int i = 0; i < len; ++i) s += static_cast<char>(1 + rng() % 255);
    inputs.push_back(s);
  }
  {
    std::string big(100003, '\0');
    for (auto& c : big) c = static_cast<char>(1 + rng() % 255);
    inputs.push_back(big);
  }
  inputs.push_back("Map<String,String,less<String>>");
  inputs.push_back("AgentMODULE_Camera.PROP");
  std::string stdinText;
  // Each input goes to the oracle as one hex line, with the empty input sent as "-". The oracle
  // answers each input with two hex values, plain and folded.
  for (const auto& s : inputs)
    stdinText +=
        (s.empty() ? std::string("-") : Hex(reinterpret_cast<const unsigned char*>(s.data()), s.size())) + "\n";
  auto r = RunPython({"Engine/Tests/oracles/crc64.py"}, {}, stdinText);
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (const auto& s : inputs) {
    std::string plain, folded;
    ASSERT_TRUE(lines >> plain >> folded);
    EXPECT_EQ(plain, [&] {
      char b[17];
      snprintf(b, 17, "%016llx", (unsigned long long)Crc64Update(0, s.data(), s.size()));
      return std::string(b);
    }());
    char b[17];
    snprintf(b, 17, "%016llx", static_cast<unsigned long long>(Symbol(s.c_str()).GetCRC()));
    EXPECT_EQ(folded, b) << s.size();
    // Taken in two pieces, the running value carries over.
    size_t cut = s.size() / 3;
    // For a 100-byte input the pieces are 33 and 67 bytes.
    EXPECT_EQ(Crc64UpdateLower(Crc64UpdateLower(0, s.data(), cut), s.data() + cut, s.size() - cut),
              Symbol(s.c_str()).GetCRC());
  }
}

TEST(Checksum, Crc32MatchesZlibInPieces) {
  std::mt19937 rng(11);
  std::string data(100000, '\0');
  for (auto& c : data) c = static_cast<char>(rng());
  std::string hex = Hex(reinterpret_cast<const unsigned char*>(data.data()), data.size());
  auto r = RunPython(
      {"-c", "import sys,zlib; d=bytes.fromhex(sys.stdin.read()); print(zlib.crc32(d), zlib.crc32(d[:777]))"}, {}, hex);
  ASSERT_EQ(r.exitCode, 0);
  unsigned long long whole = 0, prefix = 0;
  ASSERT_EQ(sscanf(r.out.c_str(), "%llu %llu", &whole, &prefix), 2);
  // Feeding the value from the first 300 bytes back in must match zlib's one-pass value over all
  // 100000 bytes. The 777-byte prefix checks a single call.
  uint32_t running = Crc32Update(0, data.data(), 300);
  running = Crc32Update(running, data.data() + 300, data.size() - 300);
  EXPECT_EQ(running, whole);
  EXPECT_EQ(Crc32Update(0, data.data(), 777), prefix);
}

TEST(Checksum, Crc32WordsFollowsItsRule) {
  const uint32_t words[] = {1, 0xDEADBEEF, 0x80000000, 0, 42};
  // The Python code restates Crc32Words. Each word is added to the running value, and the top byte
  // of that sum picks a table entry. The running value shifted left eight bits is then combined
  // with the entry and the word.
  auto r = RunPython({"-c",
                      "t=[]\n"
                      "for i in range(256):\n"
                      "  v=i\n"
                      "  for _ in range(8): v=(v>>1)^0xEDB88320 if v&1 else v>>1\n"
                      "  t.append(v)\n"
                      "v=0x12345678\n"
                      "for w in [1,0xDEADBEEF,0x80000000,0,42]:\n"
                      "  v=((v<<8)&0xFFFFFFFF)^t[((v+w)>>24)&0xFF]^w\n"
                      "print(v)\n"});
  ASSERT_EQ(r.exitCode, 0);
  // Python's print ends with a line feed, so one is appended before comparing.
  EXPECT_EQ(std::to_string(Crc32Words(0x12345678, words, 5)) + "\n", r.out);
}

} // namespace
