#pragma once
// The FNV-1 steps the effect code hashes with: hash = (hash * 16777619)
// XOR value in 32 bits. The catalogue hash and the parameter interfaces'
// state hashes are both built from them.
#include <cstdint>
#include <cstring>

struct FnvHash {
  static constexpr uint32_t kBasis = 0x811c9dc5u;
  static constexpr uint32_t kPrime = 16777619u;

  static uint32_t Begin() { return kBasis; }
  static void AddWord(uint32_t& hash, uint32_t word) { hash = (hash * kPrime) ^ word; }
  static void AddByte(uint32_t& hash, uint8_t byte) { hash = (hash * kPrime) ^ byte; }
  // The float's bit pattern in two steps, high half first.
  static void AddFloat(uint32_t& hash, float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    AddWord(hash, bits >> 16);
    AddWord(hash, bits & 0xFFFFu);
  }
  // Identities hash by address: both 32-bit halves, low first.
  static void AddPointer(uint32_t& hash, const void* pointer) {
    const uint64_t bits = uint64_t(reinterpret_cast<uintptr_t>(pointer));
    AddWord(hash, uint32_t(bits));
    AddWord(hash, uint32_t(bits >> 32));
  }
  // One float step per component, in the order given.
  static void AddFloats(uint32_t& hash, const float* values, int count) {
    for (int i = 0; i < count; ++i) AddFloat(hash, values[i]);
  }
  static void AddVector3(uint32_t& hash, float x, float y, float z) {
    AddFloat(hash, x);
    AddFloat(hash, y);
    AddFloat(hash, z);
  }
  // One step per character, each a signed byte widened to 32 bits (so
  // characters above 0x7F hash as 0xFFFFFFxx).
  static void AddString(uint32_t& hash, const char* text) {
    for (; *text; ++text) AddWord(hash, uint32_t(int32_t(static_cast<signed char>(*text))));
  }
};
