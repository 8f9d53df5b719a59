/*
 * Tests the engine's Blowfish cipher and the process-wide CipherKey that Blowfish::Initialize keys
 * from. Published known-answer vectors are run through the engine after swapping each 4-byte half.
 * Random keys and buffers are checked against OpenSSL's ECB Blowfish. Key schedules are compared
 * by memcmp of whole Blowfish objects. Loading a key file changes the key every later Initialize
 * uses until ResetToDefault, so the key test restores it at the end.
 */
#include "resource/io/Blowfish.h"
#include "resource/io/CipherKey.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#define OPENSSL_SUPPRESS_DEPRECATED
#include <cstring>
#include <fstream>
#include <openssl/blowfish.h>
#include <random>
#include <vector>

namespace {

// Takes two hex digits per byte, so "0AFF" gives {0x0A, 0xFF}; a lone trailing digit is dropped
// because the loop needs hex[i + 1].
std::vector<uint8_t> FromHex(const char* hex) {
  std::vector<uint8_t> out;
  for (size_t i = 0; hex[i] && hex[i + 1]; i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(hex + i, 2), nullptr, 16)));
  return out;
}

// The published vectors pack each half big-endian; the engine reads halves
// little-endian, so swap each 4-byte half in and out.
void SwapHalves(std::vector<uint8_t>& b) {
  // {1,2,3,4,5,6,7,8} becomes {4,3,2,1,8,7,6,5}; a tail shorter than 4 bytes is left as it is.
  for (size_t i = 0; i + 4 <= b.size(); i += 4) std::reverse(b.begin() + i, b.begin() + i + 4);
}

TEST(Blowfish, PublishedVectors) {
  struct Vector {
    const char* key;
    const char* plain;
    const char* cipher;
  } vectors[] = {
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
      {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
  };
  for (const auto& v : vectors) {
    auto key = FromHex(v.key);
    auto block = FromHex(v.plain);
    Blowfish bf;
    bf.InitializeWithKey(key.data(), key.size());
    // Swapping before and after each call keeps the block in the vectors' big-endian form.
    SwapHalves(block);
    bf.Encrypt(block.data(), block.size());
    SwapHalves(block);
    EXPECT_EQ(block, FromHex(v.cipher)) << v.key;
    SwapHalves(block);
    bf.Decrypt(block.data(), block.size());
    SwapHalves(block);
    EXPECT_EQ(block, FromHex(v.plain)) << v.key;
  }
}

// Random keys of 1-55 non-zero bytes and random buffers against OpenSSL.
TEST(Blowfish, AgreesWithOpenSsl) {
  std::mt19937 rng(99);
  for (int round = 0; round < 40; ++round) {
    // Key bytes run from 1 to 255 because the key is later passed as zero-terminated text, where a
    // zero byte would end the key early.
    size_t keyLen = 1 + rng() % 55;
    std::vector<uint8_t> key(keyLen);
    for (auto& k : key) k = static_cast<uint8_t>(1 + rng() % 255);
    // The length is a whole number of 8-byte blocks, 8 to 512 bytes, so Encrypt processes every
    // byte.
    std::vector<uint8_t> data(8 * (1 + rng() % 64));
    for (auto& d : data) d = static_cast<uint8_t>(rng());

    BF_KEY ref;
    BF_set_key(&ref, static_cast<int>(keyLen), key.data());
    std::vector<uint8_t> expected = data;
    // OpenSSL encrypts each 8-byte block on its own (ECB), with halves swapped to match the
    // engine's little-endian halves.
    SwapHalves(expected);
    for (size_t i = 0; i < expected.size(); i += 8) BF_ecb_encrypt(&expected[i], &expected[i], &ref, BF_ENCRYPT);
    SwapHalves(expected);

    // The zero-terminated text form of the key schedule, as the engine keys.
    std::string keyText(key.begin(), key.end());
    Blowfish bf;
    // An empty schedule followed by ExpandKey with the text key must match BF_set_key with the
    // same bytes.
    bf.InitializeWithKey(nullptr, 0);
    bf.ExpandKey(keyText.c_str());
    std::vector<uint8_t> mine = data;
    bf.Encrypt(mine.data(), mine.size());
    ASSERT_EQ(mine, expected) << "key length " << keyLen;
    bf.Decrypt(mine.data(), mine.size());
    ASSERT_EQ(mine, data);
  }
}

TEST(Blowfish, BufferRules) {
  Blowfish bf;
  bf.Initialize();
  uint8_t twelve[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  uint8_t copy[12];
  std::memcpy(copy, twelve, 12);
  // Length 12 is not a multiple of 8, so the whole call is skipped, including the first full
  // block.
  bf.Encrypt(twelve, 12); // not a multiple of 8: untouched
  EXPECT_EQ(std::memcmp(twelve, copy, 12), 0);
  bf.Encrypt(twelve, 8); // exactly the first block
  EXPECT_NE(std::memcmp(twelve, copy, 8), 0);
  EXPECT_EQ(std::memcmp(twelve + 8, copy + 8, 4), 0);

  uint8_t two[16] = {7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7};
  bf.Encrypt(two, 16);
  // Equal plaintext blocks give equal ciphertext blocks, so no block depends on the one before it.
  EXPECT_EQ(std::memcmp(two, two + 8, 8), 0); // no chaining
  bf.Decrypt(two, 16);
  for (uint8_t b : two) EXPECT_EQ(b, 7);

  Blowfish empty;
  empty.InitializeWithKey(nullptr, 0);
  Blowfish same = empty;
  same.ExpandKey(""); // an empty key changes nothing
  EXPECT_EQ(std::memcmp(&same, &empty, sizeof(Blowfish)), 0);
}

TEST(CipherKey, DefaultSetAndKeyFiles) {
  // The default key: 55 bytes, no zero byte; Initialize keys with it.
  EXPECT_EQ(CipherKey::Size(), 55u);
  for (size_t i = 0; i < CipherKey::Size(); ++i) EXPECT_NE(CipherKey::Data()[i], 0);
  Blowfish byDefault, explicitKey;
  byDefault.Initialize();
  explicitKey.InitializeWithKey(CipherKey::Data(), CipherKey::Size());
  EXPECT_EQ(std::memcmp(&byDefault, &explicitKey, sizeof(Blowfish)), 0);

  testsupport::TempDir dir;
  auto write = [&](const char* name, const char* text) -> std::string {
    std::string path = dir.Path() + "/" + name;
    std::ofstream(path) << text;
    return path;
  };
  std::vector<uint8_t> before(CipherKey::Data(), CipherKey::Data() + CipherKey::Size());
  // Each bad file is rejected: a zero byte, an odd digit count, a non-hex digit, 57 bytes (114
  // digits), an empty file, a missing file. The check below confirms that none of them changed the
  // key.
  EXPECT_FALSE(CipherKey::LoadFromFile(write("zero.hex", "01 00 02").c_str()));
  EXPECT_FALSE(CipherKey::LoadFromFile(write("odd.hex", "abc").c_str()));
  EXPECT_FALSE(CipherKey::LoadFromFile(write("bad.hex", "zz").c_str()));
  EXPECT_FALSE(CipherKey::LoadFromFile(write("long.hex", std::string(57 * 2, 'a').c_str()).c_str()));
  EXPECT_FALSE(CipherKey::LoadFromFile(write("empty.hex", "").c_str()));
  EXPECT_FALSE(CipherKey::LoadFromFile((dir.Path() + "/missing").c_str()));
  EXPECT_EQ(std::vector<uint8_t>(CipherKey::Data(), CipherKey::Data() + CipherKey::Size()), before);

  // Line breaks between digits are accepted: 16 + 8 digits make 12 bytes.
  ASSERT_TRUE(CipherKey::LoadFromFile(write("good.hex", "0123456789abcdef\nFEDCBA98\n").c_str()));
  EXPECT_EQ(CipherKey::Size(), 12u);
  Blowfish rekeyed;
  rekeyed.Initialize(); // follows the new key
  EXPECT_NE(std::memcmp(&rekeyed, &byDefault, sizeof(Blowfish)), 0);
  // The default key is restored so later tests are not affected by the loaded one.
  CipherKey::ResetToDefault();
  rekeyed.Initialize();
  EXPECT_EQ(std::memcmp(&rekeyed, &byDefault, sizeof(Blowfish)), 0);
}

} // namespace
