// Bit-buffer reads at positions and widths taken from the input, over the
// short data block that follows them: nothing may be read past the block.
//
// Input: 4 bytes start position (little-endian), 1 byte field count n, n
// bytes of field widths, then the data block.
#include "core/BitBuffer.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {
volatile uint32_t gSink;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5) return 0;
  uint32_t start = uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 | uint32_t{data[3]} << 24;
  size_t count = data[4];
  if (size < 5 + count) return 0;
  const uint8_t* widths = data + 5;
  // The block gets a heap copy of its own size, so the sanitizer sees any
  // read past it.
  size_t blockSize = size - 5 - count;
  std::vector<uint8_t> block(data + 5 + count, data + size);
  uint8_t* bytes = blockSize ? block.data() : nullptr;

  BitBuffer buf;
  buf.SetBuffer(bytes, static_cast<uint32_t>(blockSize));
  std::vector<uint32_t> out(count + 1);
  uint32_t end = buf.ReadBitFields(start, out.data(), widths, static_cast<uint32_t>(count));
  buf.SetPosition(end);
  float f = buf.ReadFloat();
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  gSink = out[0] ^ bits ^ buf.ReadBits(start, static_cast<uint32_t>(count % 33));

  // Copy the block bit by bit into an owned buffer of the same size.
  BitBuffer copy;
  copy.AllocateBits(buf.mSizeBits);
  copy.SetPosition(start % 64);
  copy.WriteBuffer(buf);
  return 0;
}
