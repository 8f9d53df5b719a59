/*
 * Blowfish on 8-byte blocks, each read as two little-endian 32-bit halves and processed in place.
 * InitializeWithKey loads the initial tables and mixes a key into them. Initialize copies tables
 * that were keyed once with CipherKey's key and are rebuilt only when its generation changes.
 */
#include "resource/io/Blowfish.h"

#include "resource/io/BlowfishTables.h"
#include "resource/io/CipherKey.h"

#include <cstring>
#include <mutex>

void Blowfish::LoadInitialTables() {
  std::memcpy(mP, blowfish_tables::kInitialP, sizeof mP);
  std::memcpy(mS, blowfish_tables::kInitialS, sizeof mS);
}

void Blowfish::Initialize() {
  // The key schedule costs 521 encipherments; callers initialise before
  // every enciphered header or chunk, so the keyed tables are made once per
  // key and copied.
  static std::mutex mutex;
  // Shared keyed tables, guarded by the mutex, so two threads never build or copy them at the same
  // time.
  static Blowfish keyed;
  static uint32_t keyedGeneration = 0;
  static bool ready = false;
  std::lock_guard<std::mutex> lock(mutex);
  uint32_t generation = CipherKey::Generation();
  if (!ready || keyedGeneration != generation) {
    keyed.InitializeWithKey(CipherKey::Data(), CipherKey::Size());
    keyedGeneration = generation;
    ready = true;
  }
  std::memcpy(mP, keyed.mP, sizeof mP);
  std::memcpy(mS, keyed.mS, sizeof mS);
}

void Blowfish::InitializeWithKey(const uint8_t* key, size_t length) {
  LoadInitialTables();
  ExpandKey(key, length);
}

void Blowfish::ExpandKey(const char* keyText) {
  ExpandKey(reinterpret_cast<const uint8_t*>(keyText), keyText ? std::strlen(keyText) : 0);
}

void Blowfish::ExpandKey(const uint8_t* key, size_t length) {
  // A null or empty key leaves the tables unchanged.
  if (!key || length == 0) return;
  size_t k = 0;
  for (int i = 0; i < 18; ++i) {
    uint32_t word = 0;
    for (int b = 0; b < 4; ++b) {
      // Key bytes are packed high byte first and cycle through the key. Example: with 5 bytes,
      // P[0] takes bytes 0–3 and P[1] takes bytes 4, 0, 1, 2.
      word = (word << 8) | key[k];
      k = (k + 1) % length;
    }
    mP[i] ^= word;
  }
  uint32_t l = 0, r = 0;
  // Chained from an all-zero block: each output pair replaces the next two entries, so later
  // entries depend on those already replaced.
  for (int i = 0; i < 18; i += 2) {
    EncryptBlock(l, r);
    mP[i] = l;
    mP[i + 1] = r;
  }
  for (auto& box : mS)
    for (int i = 0; i < 256; i += 2) {
      EncryptBlock(l, r);
      box[i] = l;
      box[i + 1] = r;
    }
}

void Blowfish::EncryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  for (int i = 0; i < 16; i += 2) {
    l ^= mP[i];
    r ^= F(l);
    r ^= mP[i + 1];
    l ^= F(r);
  }
  l ^= mP[16];
  r ^= mP[17];
  left = r;
  right = l;
}

void Blowfish::DecryptBlock(uint32_t& left, uint32_t& right) const {
  uint32_t l = left, r = right;
  // The same rounds with P walked from 17 down, which undoes EncryptBlock.
  for (int i = 17; i > 1; i -= 2) {
    l ^= mP[i];
    r ^= F(l);
    r ^= mP[i - 1];
    l ^= F(r);
  }
  l ^= mP[1];
  r ^= mP[0];
  left = r;
  right = l;
}

namespace {
inline uint32_t LoadLE(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
inline void StoreLE(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
  p[2] = static_cast<uint8_t>(v >> 16);
  p[3] = static_cast<uint8_t>(v >> 24);
}
} // namespace

void Blowfish::Encrypt(void* buffer, size_t length) const {
  // A length that is not a multiple of 8 leaves the buffer untouched; 20 bytes, for example, are
  // not processed at all.
  if (length % 8 != 0) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; i += 8) {
    uint32_t l = LoadLE(p + i), r = LoadLE(p + i + 4);
    EncryptBlock(l, r);
    StoreLE(p + i, l);
    StoreLE(p + i + 4, r);
  }
}

void Blowfish::Decrypt(void* buffer, size_t length) const {
  if (length % 8 != 0) return;
  uint8_t* p = static_cast<uint8_t*>(buffer);
  for (size_t i = 0; i < length; i += 8) {
    uint32_t l = LoadLE(p + i), r = LoadLE(p + i + 4);
    DecryptBlock(l, r);
    StoreLE(p + i, l);
    StoreLE(p + i + 4, r);
  }
}
