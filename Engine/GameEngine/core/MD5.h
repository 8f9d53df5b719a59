#pragma once
#include <cstddef>
#include <cstdint>

// RFC 1321 message digest, incremental or in one call.
struct MD5Context {
  uint32_t state[4];
  uint32_t total[2]; // bytes processed: low, high
  uint32_t buffered;
  uint8_t buffer[128];
};

void MD5Init(MD5Context& ctx);
void MD5Update(MD5Context& ctx, const void* bytes, size_t count);
void MD5Final(MD5Context& ctx, uint8_t out[16]);
void MD5Digest(const void* bytes, size_t count, uint8_t out[16]);
void MD5CopyDigest(uint8_t out[16], const uint8_t in[16]);
// Lower-case hex, two digits per byte while two characters of room remain,
// then a NUL when there is room.
void MD5ToHex(const uint8_t digest[16], char* out, size_t capacity);
// 32 hex digits to 16 bytes; false (out untouched) on any other character.
bool MD5FromHex(uint8_t out[16], const char* text);
