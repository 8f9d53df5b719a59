/*
 * Computes MD5 incrementally. MD5Update tops up a 128-byte buffer and passes whole 64-byte blocks
 * to Md5Transform, which mixes them into the four state words and counts their bytes in the 64-bit
 * total. MD5Final counts the tail, pads it and writes the state little-endian. Calls go MD5Init,
 * any number of MD5Update, then MD5Final.
 */
#include "core/MD5.h"

#include <cstring>

namespace {

constexpr uint32_t kK[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};

constexpr uint8_t kShift[64] = {7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 7,  12, 17, 22, 5,  9,  14, 20, 5,  9,
                                14, 20, 5,  9,  14, 20, 5,  9,  14, 20, 4,  11, 16, 23, 4,  11, 16, 23, 4,  11, 16, 23,
                                4,  11, 16, 23, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21, 6,  10, 15, 21};

inline uint32_t Rotl(uint32_t x, int s) { return (x << s) | (x >> (32 - s)); }

// The total is one 64-bit count in two words: low 0xFFFFFFC0 plus 64 wraps to 0, and the carry
// raises the high word.
void AddTotal(MD5Context& ctx, uint32_t bytes) {
  uint32_t old = ctx.total[0];
  ctx.total[0] += bytes;
  if (ctx.total[0] < old) ++ctx.total[1];
}

// Processes whole 64-byte blocks and counts their bytes in the total.
void Md5Transform(MD5Context& ctx, const uint8_t* data, size_t blocks) {
  for (size_t blk = 0; blk < blocks; ++blk, data += 64) {
    uint32_t m[16];
    for (int i = 0; i < 16; ++i)
      m[i] = uint32_t(data[i * 4]) | uint32_t(data[i * 4 + 1]) << 8 | uint32_t(data[i * 4 + 2]) << 16 |
             uint32_t(data[i * 4 + 3]) << 24;
    uint32_t a = ctx.state[0], b = ctx.state[1], c = ctx.state[2], d = ctx.state[3];
    for (int i = 0; i < 64; ++i) {
      uint32_t f;
      int g;
      // Each round picks message words in its own order: step 17 takes (85 + 1) & 15 = 6, step 33
      // takes (99 + 5) & 15 = 8, and step 49 takes 343 & 15 = 7.
      if (i < 16) {
        f = (b & c) | (~b & d);
        g = i;
      } else if (i < 32) {
        f = (d & b) | (~d & c);
        g = (5 * i + 1) & 15;
      } else if (i < 48) {
        f = b ^ c ^ d;
        g = (3 * i + 5) & 15;
      } else {
        f = c ^ (b | ~d);
        g = (7 * i) & 15;
      }
      // Rotates the four registers one place, with the newly mixed value entering b.
      uint32_t t = d;
      d = c;
      c = b;
      b = b + Rotl(a + f + kK[i] + m[g], kShift[i]);
      a = t;
    }
    ctx.state[0] += a;
    ctx.state[1] += b;
    ctx.state[2] += c;
    ctx.state[3] += d;
    AddTotal(ctx, 64);
  }
}

} // namespace

void MD5Init(MD5Context& ctx) {
  ctx.state[0] = 0x67452301;
  ctx.state[1] = 0xefcdab89;
  ctx.state[2] = 0x98badcfe;
  ctx.state[3] = 0x10325476;
  ctx.total[0] = ctx.total[1] = 0;
  ctx.buffered = 0;
}

void MD5Update(MD5Context& ctx, const void* bytes, size_t n) {
  const uint8_t* in = static_cast<const uint8_t*>(bytes);
  // Pending bytes are completed first, so blocks are hashed in input order.
  if (ctx.buffered) {
    size_t take = n < 128 - ctx.buffered ? n : 128 - ctx.buffered;
    std::memcpy(ctx.buffer + ctx.buffered, in, take);
    ctx.buffered += static_cast<uint32_t>(take);
    in += take;
    n -= take;
    // The test is strictly above 64, so exactly 64 bytes stay buffered until more input or
    // MD5Final arrives.
    if (ctx.buffered > 64) {
      Md5Transform(ctx, ctx.buffer, ctx.buffered / 64);
      uint32_t rest = ctx.buffered % 64;
      std::memmove(ctx.buffer, ctx.buffer + (ctx.buffered - rest), rest);
      ctx.buffered = rest;
    }
  }
  // Whole blocks go straight from the input without copying: 130 bytes give 2 blocks and leave 2
  // to buffer, while exactly 64 bytes are buffered.
  if (n > 64) {
    size_t blocks = n / 64;
    Md5Transform(ctx, in, blocks);
    in += blocks * 64;
    n -= blocks * 64;
  }
  if (n) {
    std::memcpy(ctx.buffer + ctx.buffered, in, n);
    ctx.buffered += static_cast<uint32_t>(n);
  }
}

void MD5Final(MD5Context& ctx, uint8_t out[16]) {
  // Md5Transform counts only the blocks it processes, so the buffered tail is added here.
  AddTotal(ctx, ctx.buffered);
  uint32_t lowBits = ctx.total[0] << 3;
  // The bit length spans both words: total[0] = 0x20000000 bytes gives low 0 and high 1 from the
  // top three bits.
  uint32_t highBits = (ctx.total[1] << 3) | (ctx.total[0] >> 29);
  // 10 buffered bytes pad to one block with the length at 56, while 60 put 0x80 at 60, zeros up to
  // 119 and the length at 120, making two blocks.
  uint32_t target = ctx.buffered < 56 ? 56 : 120;
  ctx.buffer[ctx.buffered] = 0x80;
  std::memset(ctx.buffer + ctx.buffered + 1, 0, target - ctx.buffered - 1);
  for (int i = 0; i < 4; ++i) {
    ctx.buffer[target + i] = static_cast<uint8_t>(lowBits >> (8 * i));
    ctx.buffer[target + 4 + i] = static_cast<uint8_t>(highBits >> (8 * i));
  }
  Md5Transform(ctx, ctx.buffer, (target + 8) / 64);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) out[i * 4 + k] = static_cast<uint8_t>(ctx.state[i] >> (8 * k));
}

void MD5Digest(const void* bytes, size_t count, uint8_t out[16]) {
  MD5Context ctx;
  MD5Init(ctx);
  MD5Update(ctx, bytes, count);
  MD5Final(ctx, out);
}

void MD5CopyDigest(uint8_t out[16], const uint8_t in[16]) { std::memcpy(out, in, 16); }

void MD5ToHex(const uint8_t digest[16], char* out, size_t capacity) {
  static const char kHex[] = "0123456789abcdef";
  size_t pos = 0;
  // Capacity 33 gives 32 digits and a NUL, 32 gives 32 digits with no NUL, and 5 gives 4 digits
  // and a NUL.
  for (int i = 0; i < 16 && capacity - pos >= 2; ++i) {
    out[pos++] = kHex[digest[i] >> 4];
    out[pos++] = kHex[digest[i] & 15];
  }
  if (pos < capacity) out[pos] = '\0';
}

namespace {
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
} // namespace

bool MD5FromHex(uint8_t out[16], const char* text) {
  if (!text) return false;
  uint8_t bytes[16];
  // Characters are read in order and the first non-hex one ends the parse, so a shorter string
  // fails at its NUL.
  for (int i = 0; i < 16; ++i) {
    int hi = HexValue(text[2 * i]);
    if (hi < 0) return false;
    int lo = HexValue(text[2 * i + 1]);
    if (lo < 0) return false;
    bytes[i] = static_cast<uint8_t>(hi * 16 + lo);
  }
  std::memcpy(out, bytes, 16);
  return true;
}
