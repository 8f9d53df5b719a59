#pragma once
#include <cstddef>
#include <cstdint>

// The block cipher of enciphered archives, meta streams, scripts, textures
// and voice: 16 rounds over 64-bit blocks in electronic-codebook mode, in
// place. A block is two little-endian 32-bit words, left then right.
class Blowfish {
public:
  // The standard initial tables keyed with the project's cipher key.
  void Initialize();
  // The standard initial tables keyed with the given bytes (tests, tools).
  void InitializeWithKey(const uint8_t* key, size_t length);
  // The project's key, then the text's bytes scheduled on top of it (a
  // tool's own variant of the cipher); "" or null adds nothing.
  void InitializeWithKey(const char* keyText) {
    Initialize();
    ExpandKey(keyText);
  }

  // Key schedule over the bytes of a zero-terminated text; "" changes nothing.
  void ExpandKey(const char* keyText);
  void ExpandKey(const uint8_t* key, size_t length);

  void EncryptBlock(uint32_t& left, uint32_t& right) const;
  void DecryptBlock(uint32_t& left, uint32_t& right) const;

  // Whole 8-byte blocks in place; a length that is not a multiple of 8
  // leaves the buffer untouched.
  void Encrypt(void* buffer, size_t length) const;
  void Decrypt(void* buffer, size_t length) const;

  uint32_t mP[18];
  uint32_t mS[4][256];

private:
  void LoadInitialTables();
  uint32_t F(uint32_t x) const {
    return ((mS[0][x >> 24] + mS[1][(x >> 16) & 255]) ^ mS[2][(x >> 8) & 255]) + mS[3][x & 255];
  }
};
