#pragma once
#include <cstddef>
#include <cstdint>

// CRC-64/ECMA-182 (MSB-first, polynomial 0x42F0E1EBA9EA3693, initial value
// 0, no final exclusive-or) and the zlib CRC-32. Every routine continues from
// a running value, so a checksum can be taken in pieces.

uint64_t Crc64TextLower(uint64_t value, const char* text); // folds 'A'-'Z'
uint64_t Crc64Text(uint64_t value, const char* text);
uint64_t Crc64Update(uint64_t value, const void* data, size_t count);
uint64_t Crc64UpdateLower(uint64_t value, const void* data, size_t count); // folds 'A'-'Z'

// zlib's crc32; a null data pointer gives 0.
uint32_t Crc32Update(uint32_t value, const void* data, size_t count);
// The word hash on the CRC-32 table (no complement before or after).
uint32_t Crc32Words(uint32_t value, const uint32_t* words, size_t count);

namespace crc_detail {

constexpr uint64_t kCrc64Poly = 0x42F0E1EBA9EA3693ull;

constexpr uint64_t Crc64TableEntry(uint64_t i) {
  uint64_t v = i << 56;
  for (int k = 0; k < 8; ++k) v = (v & 0x8000000000000000ull) ? (v << 1) ^ kCrc64Poly : (v << 1);
  return v;
}

constexpr char FoldLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

} // namespace crc_detail

// The folding CRC-64 at compile time, for constant name keys.
constexpr uint64_t Crc64TextLowerConst(const char* text, uint64_t value = 0) {
  for (; *text; ++text) {
    uint8_t b = static_cast<uint8_t>(crc_detail::FoldLower(*text));
    value = (value << 8) ^ crc_detail::Crc64TableEntry(static_cast<uint8_t>(value >> 56) ^ b);
  }
  return value;
}
