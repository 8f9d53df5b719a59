#include "core/Checksum.h"

#include <array>
#include <cstring>
#include <immintrin.h>
#include <zlib.h>

namespace {

// Slicing-by-8: table k maps a byte to its CRC followed by k zero bytes, so
// eight bytes cost eight independent lookups instead of a serial chain.
struct Crc64Tables {
  uint64_t t[8][256];
};

constexpr Crc64Tables MakeCrc64Tables() {
  Crc64Tables tables{};
  for (uint64_t i = 0; i < 256; ++i) tables.t[0][i] = crc_detail::Crc64TableEntry(i);
  for (int k = 1; k < 8; ++k)
    for (int i = 0; i < 256; ++i) {
      uint64_t prev = tables.t[k - 1][i];
      tables.t[k][i] = (prev << 8) ^ tables.t[0][prev >> 56];
    }
  return tables;
}

constexpr Crc64Tables kCrc64 = MakeCrc64Tables();

constexpr std::array<uint32_t, 256> MakeCrc32Table() {
  std::array<uint32_t, 256> t{};
  for (uint32_t i = 0; i < 256; ++i) {
    uint32_t v = i;
    for (int k = 0; k < 8; ++k) v = (v & 1) ? (v >> 1) ^ 0xEDB88320u : (v >> 1);
    t[i] = v;
  }
  return t;
}

constexpr std::array<uint32_t, 256> kCrc32 = MakeCrc32Table();

inline uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v; // little-endian host
}

// ASCII 'A'-'Z' to lower case in all eight bytes at once; other bytes,
// 0x80-0xFF included, are left alone.
inline uint64_t FoldWord(uint64_t x) {
  constexpr uint64_t kOnes = 0x0101010101010101ull;
  uint64_t low7 = x & (0x7F * kOnes);
  uint64_t atLeastA = low7 + (0x80 - 'A') * kOnes;
  uint64_t aboveZ = low7 + (0x80 - 'Z' - 1) * kOnes;
  uint64_t upper = atLeastA & ~aboveZ & ~x & (0x80 * kOnes);
  return x | (upper >> 2);
}

inline uint64_t Step8(uint64_t value, uint64_t littleEndianWord) {
  uint64_t x = value ^ __builtin_bswap64(littleEndianWord);
  const auto& t = kCrc64.t;
  return t[7][x >> 56] ^ t[6][(x >> 48) & 0xFF] ^ t[5][(x >> 40) & 0xFF] ^ t[4][(x >> 32) & 0xFF] ^
         t[3][(x >> 24) & 0xFF] ^ t[2][(x >> 16) & 0xFF] ^ t[1][(x >> 8) & 0xFF] ^ t[0][x & 0xFF];
}

inline uint64_t Step1(uint64_t value, uint8_t b) { return (value << 8) ^ kCrc64.t[0][(value >> 56) ^ b]; }

// ---- Carry-less multiplication path for long inputs.
//
// A 128-bit block is a polynomial (first message byte highest); the running
// remainder is folded forward with products by x^d mod P, four blocks apart,
// and reduced to 64 bits with a Barrett step at the end. Chosen at run time
// when the processor has PCLMULQDQ.

constexpr uint64_t kPolyLow = crc_detail::kCrc64Poly; // P = x^64 + kPolyLow

constexpr uint64_t XPowModP(unsigned k) {
  uint64_t r = 1; // x^0
  for (unsigned i = 0; i < k; ++i) r = (r & 0x8000000000000000ull) ? (r << 1) ^ kPolyLow : (r << 1);
  return r;
}

// Low 64 bits of floor(x^128 / P) (its x^64 term is implied).
constexpr uint64_t BarrettMu() {
  // Long division of x^128 by P over GF(2), tracking the 65-bit remainder.
  uint64_t quotient = 0;
  uint64_t rem = kPolyLow; // x^64 mod P after the implied top quotient bit
  for (int i = 63; i >= 0; --i) {
    bool top = rem & 0x8000000000000000ull;
    rem <<= 1;
    if (top) {
      rem ^= kPolyLow;
      quotient |= 1ull << i;
    }
  }
  return quotient;
}

constexpr uint64_t kK128Lo = XPowModP(128), kK128Hi = XPowModP(192);
constexpr uint64_t kK512Lo = XPowModP(512), kK512Hi = XPowModP(576);
constexpr uint64_t kK256Lo = XPowModP(256), kK256Hi = XPowModP(320);
constexpr uint64_t kK384Lo = XPowModP(384), kK384Hi = XPowModP(448);
constexpr uint64_t kMu = BarrettMu();

#define CRC_TARGET __attribute__((target("pclmul,ssse3,sse4.1")))

CRC_TARGET inline __m128i Fold(__m128i x, __m128i k) {
  return _mm_xor_si128(_mm_clmulepi64_si128(x, k, 0x11), _mm_clmulepi64_si128(x, k, 0x00));
}

template <bool kFold>
CRC_TARGET inline __m128i LoadBlock(const uint8_t* p) {
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  if constexpr (kFold) {
    __m128i upper = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8('A' - 1)), _mm_cmpgt_epi8(_mm_set1_epi8('Z' + 1), b));
    b = _mm_or_si128(b, _mm_and_si128(upper, _mm_set1_epi8(0x20)));
  }
  const __m128i reverse = _mm_set_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
  return _mm_shuffle_epi8(b, reverse);
}

// Consumes whole 16-byte blocks (n >= 64); returns the register after them.
template <bool kFold>
CRC_TARGET uint64_t Crc64Clmul(uint64_t value, const uint8_t* p, size_t blocks) {
  const __m128i k512 = _mm_set_epi64x(static_cast<long long>(kK512Hi), static_cast<long long>(kK512Lo));
  const __m128i k384 = _mm_set_epi64x(static_cast<long long>(kK384Hi), static_cast<long long>(kK384Lo));
  const __m128i k256 = _mm_set_epi64x(static_cast<long long>(kK256Hi), static_cast<long long>(kK256Lo));
  const __m128i k128 = _mm_set_epi64x(static_cast<long long>(kK128Hi), static_cast<long long>(kK128Lo));

  // The running value enters as the first eight message bytes' complement.
  __m128i x0 = _mm_xor_si128(LoadBlock<kFold>(p), _mm_set_epi64x(static_cast<long long>(value), 0));
  __m128i x1 = LoadBlock<kFold>(p + 16);
  __m128i x2 = LoadBlock<kFold>(p + 32);
  __m128i x3 = LoadBlock<kFold>(p + 48);
  p += 64;
  blocks -= 4;
  while (blocks >= 4) {
    x0 = _mm_xor_si128(Fold(x0, k512), LoadBlock<kFold>(p));
    x1 = _mm_xor_si128(Fold(x1, k512), LoadBlock<kFold>(p + 16));
    x2 = _mm_xor_si128(Fold(x2, k512), LoadBlock<kFold>(p + 32));
    x3 = _mm_xor_si128(Fold(x3, k512), LoadBlock<kFold>(p + 48));
    p += 64;
    blocks -= 4;
  }
  __m128i x = _mm_xor_si128(_mm_xor_si128(Fold(x0, k384), Fold(x1, k256)), _mm_xor_si128(Fold(x2, k128), x3));
  while (blocks--) {
    x = _mm_xor_si128(Fold(x, k128), LoadBlock<kFold>(p));
    p += 16;
  }
  // Remainder of X * x^64: H * (x^128 mod P) + L * x^64, then Barrett.
  uint64_t lo = static_cast<uint64_t>(_mm_cvtsi128_si64(x));
  __m128i t = _mm_clmulepi64_si128(x, k128, 0x01); // H * (x^128 mod P)
  uint64_t rLo = static_cast<uint64_t>(_mm_cvtsi128_si64(t));
  uint64_t rHi = static_cast<uint64_t>(_mm_extract_epi64(t, 1)) ^ lo;
  __m128i q = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(rHi)),
                                   _mm_set_epi64x(0, static_cast<long long>(kMu)), 0x00);
  uint64_t quot = static_cast<uint64_t>(_mm_extract_epi64(q, 1)) ^ rHi;
  __m128i qp = _mm_clmulepi64_si128(_mm_set_epi64x(0, static_cast<long long>(quot)),
                                    _mm_set_epi64x(0, static_cast<long long>(kPolyLow)), 0x00);
  return rLo ^ static_cast<uint64_t>(_mm_cvtsi128_si64(qp));
}

bool HasClmul() {
  static const bool has = __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("sse4.1");
  return has;
}

template <bool kFold>
uint64_t Crc64Bytes(uint64_t value, const uint8_t* p, size_t n) {
  if (n >= 128 && HasClmul()) {
    size_t blocks = n / 16;
    value = Crc64Clmul<kFold>(value, p, blocks);
    p += blocks * 16;
    n -= blocks * 16;
  }
  while (n >= 8) {
    uint64_t w = Load64(p);
    if constexpr (kFold) w = FoldWord(w);
    value = Step8(value, w);
    p += 8;
    n -= 8;
  }
  while (n--) {
    uint8_t b = *p++;
    if constexpr (kFold) b = static_cast<uint8_t>(crc_detail::FoldLower(static_cast<char>(b)));
    value = Step1(value, b);
  }
  return value;
}

} // namespace

uint64_t Crc64TextLower(uint64_t value, const char* text) {
  if (!text) return value;
  return Crc64Bytes<true>(value, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint64_t Crc64Text(uint64_t value, const char* text) {
  if (!text) return value;
  return Crc64Bytes<false>(value, reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

uint64_t Crc64Update(uint64_t value, const void* data, size_t count) {
  if (!data) return value;
  return Crc64Bytes<false>(value, static_cast<const uint8_t*>(data), count);
}

uint64_t Crc64UpdateLower(uint64_t value, const void* data, size_t count) {
  if (!data) return value;
  return Crc64Bytes<true>(value, static_cast<const uint8_t*>(data), count);
}

uint32_t Crc32Update(uint32_t value, const void* data, size_t count) {
  if (!data) return 0;
  return static_cast<uint32_t>(crc32_z(value, static_cast<const Bytef*>(data), count));
}

uint32_t Crc32Words(uint32_t value, const uint32_t* words, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    uint32_t w = words[i];
    value = (value << 8) ^ kCrc32[((value + w) >> 24) & 0xFF] ^ w;
  }
  return value;
}
