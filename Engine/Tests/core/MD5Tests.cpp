/*
 * Checks the MD5 digest against the RFC 1321 suite and against Python's hashlib on seeded random
 * inputs. Each input is hashed in one call and again fed through Init, Update and Final in
 * fixed-size pieces; conversion to and from hex is then checked. All random inputs go to one
 * Python process as hex lines, and its digests are read back in the same order.
 */
#include "core/MD5.h"
#include "support/TestSupport.h"

#include <cstring>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>

namespace {

using testsupport::Hex;

std::string DigestHex(const std::string& s) {
  uint8_t d[16];
  MD5Digest(s.data(), s.size(), d);
  return Hex(d, 16);
}

TEST(MD5, Rfc1321TestSuite) {
  const std::pair<const char*, const char*> suite[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const auto& [text, digest] : suite) EXPECT_EQ(DigestHex(text), digest) << text;
}

// Sizes around the block boundary and a large input, whole and in pieces of
// 1, 63, 64 and 65 bytes, against python's hashlib.
TEST(MD5, MatchesHashlibWholeAndInPieces) {
  std::mt19937 rng(3);
  const size_t sizes[] = {0, 1, 63, 64, 65, 127, 128, 129, 1000000};
  std::vector<std::string> inputs;
  std::string stdinText;
  for (size_t n : sizes) {
    std::string s(n, '\0');
    for (auto& c : s) c = static_cast<char>(rng());
    inputs.push_back(s);
    // Python's split() would drop an empty line, so the empty input is sent as '-' and mapped back
    // to b''.
    stdinText += (n ? Hex(reinterpret_cast<const unsigned char*>(s.data()), n) : "-") + "\n";
  }
  auto r = testsupport::RunPython({"-c",
                                   "import sys,hashlib\nfor l in sys.stdin.read().split(): print(hashlib.md5(b'' if "
                                   "l=='-' else bytes.fromhex(l)).hexdigest())"},
                                  {}, stdinText);
  ASSERT_EQ(r.exitCode, 0);
  std::istringstream lines(r.out);
  for (const auto& s : inputs) {
    std::string expected;
    ASSERT_TRUE(lines >> expected);
    EXPECT_EQ(DigestHex(s), expected) << s.size();
    for (size_t piece : {1u, 63u, 64u, 65u}) {
      // The million-byte input skips the one-byte pieces and is fed only in pieces of 63 to 65
      // bytes.
      if (s.size() > 5000 && piece < 63) continue;
      MD5Context ctx;
      MD5Init(ctx);
      // The final piece is shorter when the size is not a multiple of the piece.
      for (size_t off = 0; off < s.size(); off += piece)
        MD5Update(ctx, s.data() + off, std::min(piece, s.size() - off));
      uint8_t d[16];
      MD5Final(ctx, d);
      EXPECT_EQ(Hex(d, 16), expected) << s.size() << " in pieces of " << piece;
    }
  }
}

TEST(MD5, HexForms) {
  uint8_t d[16];
  MD5Digest("abc", 3, d);
  char out[40];
  // Filling with '#' shows which bytes MD5ToHex wrote.
  std::memset(out, '#', sizeof out);
  // Room for 33 gives all 32 digits and a terminator.
  MD5ToHex(d, out, 33);
  EXPECT_STREQ(out, "900150983cd24fb0d6963f7d28e17f72");

  std::memset(out, '#', sizeof out);
  MD5ToHex(d, out, 32);
  EXPECT_EQ(std::string(out, 33), std::string("900150983cd24fb0d6963f7d28e17f72#")); // no terminator

  std::memset(out, '#', sizeof out);
  // Room for 5 gives four digits and a terminator.
  MD5ToHex(d, out, 5);
  EXPECT_STREQ(out, "9001");

  uint8_t back[16];
  ASSERT_TRUE(MD5FromHex(back, "900150983cd24fb0d6963f7d28e17f72"));
  EXPECT_EQ(std::memcmp(back, d, 16), 0);
  ASSERT_TRUE(MD5FromHex(back, "900150983CD24FB0D6963F7D28E17F72")); // upper case accepted
  EXPECT_EQ(std::memcmp(back, d, 16), 0);
  uint8_t untouched[16] = {};
  // Rejected input, a non-hex last digit or a short string, leaves the output bytes zero, as the
  // loop below checks.
  EXPECT_FALSE(MD5FromHex(untouched, "900150983cd24fb0d6963f7d28e17f7g"));
  EXPECT_FALSE(MD5FromHex(untouched, "9001")); // too short
  for (uint8_t b : untouched) EXPECT_EQ(b, 0);
}

} // namespace
