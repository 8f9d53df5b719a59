/*
 * Reads and writes bit fields over a byte block that is either heap-owned or borrowed; mbOwnsData
 * decides whether Free releases it. Reads gather bytes into a 64-bit window and treat bytes past
 * the size as zero. Writes go through WriteBitsBounded, which drops out-of-range bytes while the
 * position still advances.
 */
#include "core/BitBuffer.h"

#include "core/Heap.h"

#include <cstring>

namespace {

// Writes n bits of value at bit offset o of bytes, dropping bytes at or past
// limit.
void WriteBitsBounded(uint8_t* bytes, uint64_t limit, uint32_t value, uint32_t o, uint32_t n) {
  uint64_t byte = o / 8;
  uint32_t shift = o % 8;
  // first is the number of field bits that fit in the first byte. For example, o 13 and n 10 give
  // byte 1, shift 5 and first 3. The rest then fills byte 2 whole.
  uint32_t first = 8 - shift < n ? 8 - shift : n;
  if (byte < limit) {
    // The low shift bits of that byte belong to earlier fields and are kept.
    uint8_t keep = static_cast<uint8_t>(bytes[byte] & ((1u << shift) - 1));
    bytes[byte] = static_cast<uint8_t>(keep | (value << shift));
  }
  value >>= first;
  n -= first;
  while (n > 0) {
    ++byte;
    if (byte < limit) bytes[byte] = static_cast<uint8_t>(value);
    uint32_t used = n < 8 ? n : 8;
    value >>= used;
    n -= used;
  }
}

} // namespace

void BitBuffer::SetBuffer(void* block, uint32_t byteCount) {
  Free();
  mpData = static_cast<uint8_t*>(block);
  mSizeBits = byteCount * 8;
  mbOwnsData = false;
}

void BitBuffer::ShareFrom(const BitBuffer& other) {
  SetBuffer(other.mpData, other.SizeBytes());
  // SetBuffer rounded the size up to whole bytes; the exact bit size is restored here.
  mSizeBits = other.mSizeBits;
  mBitPos = other.mBitPos;
}

void BitBuffer::AllocateBits(uint32_t bits) {
  Free();
  uint32_t bytes = static_cast<uint32_t>((static_cast<uint64_t>(bits) + 7) / 8);
  // A request for zero bits still allocates one byte, so a successful call always leaves mpData
  // non-null.
  mpData = static_cast<uint8_t*>(Heap::Alloc(bytes ? bytes : 1));
  if (!mpData) {
    mSizeBits = 0;
    mbOwnsData = false;
    return;
  }
  std::memset(mpData, 0, bytes);
  mSizeBits = bits;
  mbOwnsData = true;
}

void BitBuffer::Free() {
  if (!mbOwnsData) return;
  Heap::Free(mpData);
  mpData = nullptr;
  mSizeBits = 0;
  mBitPos = 0;
  mbOwnsData = false;
}

uint32_t BitBuffer::ReadBits(uint32_t bitOffset, uint32_t n) const {
  if (n == 0) return 0;
  // The (up to) five bytes that hold the field, copied so that bytes past the
  // data read as 0.
  uint64_t first = bitOffset / 8;
  uint64_t size = SizeBytes();
  uint64_t window = 0;
  // Five bytes cover 32 bits at a shift of up to 7.
  for (uint64_t i = 0; i < 5 && mpData && first + i < size; ++i) window |= uint64_t{mpData[first + i]} << (8 * i);
  uint32_t bits = static_cast<uint32_t>(window >> (bitOffset % 8));
  // With n = 32, shifting 1u by 32 would be undefined, so the whole word is returned unmasked.
  return n >= 32 ? bits : bits & ((1u << n) - 1);
}

float BitBuffer::ReadFloat() {
  uint32_t bits = ReadBits(mBitPos, 32);
  mBitPos += 32;
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint32_t BitBuffer::ReadBitFields(uint32_t start, uint32_t* out, const uint8_t* widths, uint32_t count) const {
  uint32_t offset = start;
  for (uint32_t i = 0; i < count; ++i) {
    out[i] = ReadBits(offset, widths[i] > 32 ? 32 : widths[i]);
    offset += widths[i];
  }
  return offset;
}

void BitBuffer::WriteBits(uint32_t value, uint32_t n) {
  if (mpData) WriteBitsBounded(mpData, SizeBytes(), value, mBitPos, n);
  mBitPos += n;
}

bool BitBuffer::WriteFloat(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  WriteBits(bits, 32);
  return true;
}

void BitBuffer::WriteBitsAt(uint8_t* bytes, uint32_t value, uint32_t bitOffset, uint32_t n) {
  // The UINT64_MAX limit bounds nothing, so the caller's array must already hold every byte
  // written.
  WriteBitsBounded(bytes, UINT64_MAX, value, bitOffset, n);
}

void BitBuffer::WriteBuffer(BitBuffer& other) {
  other.mBitPos = 0;
  for (uint32_t word = 0; word < other.mSizeBits / 32; ++word) {
    uint32_t v = other.ReadBits(other.mBitPos, 32);
    other.mBitPos += 32;
    WriteBits(v, 32);
  }
  uint32_t rest = other.mSizeBits % 32;
  // The trailing bits go last. When mSizeBits is a multiple of 32, rest is 0 and nothing is
  // written.
  WriteBits(other.ReadBits(other.mBitPos, rest), rest);
  other.mBitPos += rest;
}
