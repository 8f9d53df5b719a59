/*
 * Keeps one process-wide cipher key, built on first use from the project default. Set checks the
 * bytes, copies them under the mutex and bumps the generation counter. LoadFromFile turns
 * hexadecimal text into bytes and hands them to Set, so both routes obey the same rules.
 */
#include "resource/io/CipherKey.h"

#include "resource/io/DefaultCipherKey.h"

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace CipherKey {

namespace {
struct KeyState {
  std::mutex mMutex;
  uint8_t mBytes[kMaxLength] = {};
  size_t mSize = 0;
  // Rises once per successful Set, ResetToDefault included, so a schedule cached against an older
  // value is known to be stale.
  std::atomic<uint32_t> mGeneration{0};

  KeyState() {
    std::memcpy(mBytes, kDefaultCipherKey, sizeof kDefaultCipherKey);
    mSize = sizeof kDefaultCipherKey;
  }
};

KeyState& State() {
  static KeyState state;
  return state;
}

int HexDigit(int c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
} // namespace

const uint8_t* Data() { return State().mBytes; }
size_t Size() { return State().mSize; }
uint32_t Generation() { return State().mGeneration.load(std::memory_order_acquire); }

bool Set(const uint8_t* key, size_t length) {
  if (!key || length == 0 || length > kMaxLength) return false;
  for (size_t i = 0; i < length; ++i)
    if (key[i] == 0) return false; // the key schedule reads a zero-terminated text
  KeyState& s = State();
  std::lock_guard<std::mutex> lock(s.mMutex);
  std::memcpy(s.mBytes, key, length);
  s.mSize = length;
  s.mGeneration.fetch_add(1, std::memory_order_acq_rel);
  return true;
}

void ResetToDefault() { Set(kDefaultCipherKey, sizeof kDefaultCipherKey); }

bool LoadFromFile(const char* path) {
  FILE* f = path ? std::fopen(path, "rb") : nullptr;
  if (!f) return false;
  uint8_t bytes[kMaxLength];
  size_t count = 0;
  int high = -1;
  bool ok = true;
  // The first bad character clears ok, which ends the loop at once.
  for (int c; ok && (c = std::fgetc(f)) != EOF;) {
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    int d = HexDigit(c);
    if (d < 0) ok = false;
    else if (high < 0) high = d;
    else if (count == kMaxLength) ok = false;
    else {
      // A pair's first digit waits in high; for example, "4a" gives 4*16+10 = 74.
      bytes[count++] = static_cast<uint8_t>(high * 16 + d);
      high = -1;
    }
  }
  std::fclose(f);
  // An odd number of digits leaves high set and fails. An empty file gives a count of 0, which Set
  // refuses.
  return ok && high < 0 && Set(bytes, count);
}

} // namespace CipherKey
