#pragma once
#include <cstdint>

// Values of any width at any bit position. Bit i of the stream is bit
// (i mod 8) of byte i/8 (equally bit (i mod 32) of little-endian word i/32);
// values are stored least significant bit first.
//
// Reads never touch memory past the data: bits beyond it read as 0, whatever
// the position (positions come from files). Writes past the data are dropped.
class BitBuffer {
public:
  BitBuffer() = default;
  BitBuffer(const BitBuffer&) = delete;
  BitBuffer& operator=(const BitBuffer&) = delete;
  ~BitBuffer() { Free(); }

  // Uses the caller's block without owning it. Freeing an owned block first
  // zeroes every field, the position included; otherwise the position stays.
  void SetBuffer(void* block, uint32_t byteCount);
  // Reads other's block without owning it, at other's exact size and
  // position (copies of decoders share their key bits this way).
  void ShareFrom(const BitBuffer& other);
  // A zero-filled owned block of ceil(bits / 8) bytes; position as SetBuffer.
  void AllocateBits(uint32_t bits);
  void AllocateBytes(uint32_t bytes) { AllocateBits(bytes * 8); }
  // Frees an owned block and zeroes all fields; does nothing when not owning.
  void Free();

  void SetPosition(uint32_t bits) { mBitPos = bits; }

  // n (0..32) bits at a bit offset, least significant first.
  uint32_t ReadBits(uint32_t bitOffset, uint32_t n) const;
  float ReadFloat();
  // Fields of widths[i] bits back to back from start (a width of 0 reads 0
  // and consumes nothing); returns the offset after the last field. Widths
  // above 32 read 32 bits and consume the whole width. mBitPos is unchanged.
  uint32_t ReadBitFields(uint32_t start, uint32_t* out, const uint8_t* widths, uint32_t count) const;

  // Appends n (0..32) bits of value at the position; the bits after the
  // field in its last byte take the value's higher bits.
  void WriteBits(uint32_t value, uint32_t n);
  bool WriteFloat(float x);
  // All mSizeBits bits of other, read from its start.
  void WriteBuffer(BitBuffer& other);
  // The same write into a plain byte array at a bit offset.
  static void WriteBitsAt(uint8_t* bytes, uint32_t value, uint32_t bitOffset, uint32_t n);

  uint8_t* mpData = nullptr;
  uint32_t mSizeBits = 0;
  uint32_t mBitPos = 0;
  bool mbOwnsData = false;

private:
  uint32_t SizeBytes() const { return static_cast<uint32_t>((static_cast<uint64_t>(mSizeBits) + 7) / 8); }
};

// Gives every leaf of a binary code tree its code and code length: a left
// branch adds a 0 bit and a right branch a 1 bit, the branch from the root in
// bit 0. Node has mpLeft, mpRight (both null for a leaf), mCode, mCodeLength.
template <class Node>
void AssignHuffmanCodes(Node* node, uint32_t code = 0, uint32_t depth = 0) {
  while (node->mpLeft || node->mpRight) {
    AssignHuffmanCodes(node->mpLeft, code, depth + 1);
    code |= 1u << depth;
    ++depth;
    node = node->mpRight;
  }
  node->mCode = code;
  node->mCodeLength = depth;
}
