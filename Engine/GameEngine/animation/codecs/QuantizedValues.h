#pragma once
// Codes of n bits turned back into floats, as the compressed key and vertex
// formats store them. Each rule is evaluated in double precision and
// rounded to float once, at the end; a code width of 32 or more is not
// stored by any writer, and readers stop before they get here with one.
#include "core/BitBuffer.h"

#include <cstdint>
#include <cstring>

// The all-ones code (width 0 included) gives max exactly; 0 gives min;
// otherwise min + (max - min) x code / (2^width - 1), with max - min first
// rounded to float, held to [min, max] (max wins when min lies above it).
float DequantizeFloat(uint32_t code, uint32_t width, float min, float max);

// The all-ones code (width 0 included) gives max exactly; 0 gives 0;
// otherwise max x code / (2^width - 1), held to [0, max].
float DequantizeFloatToMax(uint32_t code, uint32_t width, float max);

// A key-time step: width 0 gives 0; otherwise code / (2^width - 1) x range,
// or for a signed step -range + 2 range x code / (2^width - 1).
float DequantizeTimeStep(uint32_t code, uint32_t width, float range, bool signedStep);

// The encoders the decoders above invert (tools and tests only): the
// smallest code from the truncated estimate upward whose decoded value is
// not below a.
uint32_t QuantizeFloatToMax(float a, uint32_t width, float max);
uint32_t QuantizeFloat(float a, uint32_t width, float min, float max);

// One component of DequantizeSymmetric with its terms made already: low and
// span are -s and 2s rounded to float, divisor 2^width - 1.
inline float DequantizeSymmetricTerm(uint32_t code, uint32_t width, double low, double span, double divisor) {
  return width == 0 ? 0.0f : float(low + span * (double(code) / divisor));
}

// Per component: width 0 gives 0, else -s + 2s x code / (2^width - 1),
// with -s and 2s first rounded to float.
// Inline: vertex frames call it for every vertex.
inline void DequantizeSymmetric(const uint32_t* codes, const uint32_t* widths, int n, float s, float* out) {
  const double low = double(-s), span = double(2.0f * s);
  for (int i = 0; i < n; ++i)
    out[i] = DequantizeSymmetricTerm(codes[i], widths[i], low, span, double((uint64_t(1) << widths[i]) - 1));
}
void DequantizeSymmetric3(const uint32_t codes[3], const uint32_t widths[3], float s, float out[3]);
void DequantizeSymmetric2(const uint32_t codes[2], const uint32_t widths[2], float s, float out[2]);

// n (0..32) bits from bit pos of the buffer, least significant first; bits
// past the data read as 0. data and sizeBits are the buffer's, passed in so
// a caller can hold them in registers.
inline uint32_t ReadBitsAt(const BitBuffer& bits, const uint8_t* data, uint64_t sizeBits, uint64_t pos, uint32_t n) {
  if (pos / 8 + 8 <= sizeBits / 8) {
    // Eight whole bytes of data from the field's first: one load (the
    // stream is little-endian, as the machine is) instead of the bounded
    // byte walk, which only the data's last bytes need.
    uint64_t word;
    std::memcpy(&word, data + pos / 8, sizeof word);
    word >>= pos % 8;
    return n >= 32 ? uint32_t(word) : uint32_t(word) & ((1u << n) - 1);
  }
  return pos < sizeBits ? bits.ReadBits(uint32_t(pos), n) : 0;
}

// The reads of a cursor over a stretch with no header fields, the buffer
// and position held by value: in a decoder's vertex loop the compiler
// would otherwise load them again after every store to the output floats.
// The cursor takes the position back with EndRun.
class BitRun {
public:
  uint32_t Read(uint32_t n) {
    const uint32_t v = ReadBitsAt(*mpBits, mpData, mSizeBits, mPos, n);
    mPos += n;
    return v;
  }
  // Whether the next fields of the given total width all lie in the data
  // with eight bytes to spare, so that ReadInData may read them.
  bool InData(uint64_t bits) const { return (mPos + bits) / 8 + 8 <= mSizeBits / 8; }
  // Read without the end check: only after InData said yes. No call on
  // this path, so a decoder's loop keeps its floats in registers.
  uint32_t ReadInData(uint32_t n) {
    uint64_t word;
    std::memcpy(&word, mpData + mPos / 8, sizeof word);
    word >>= mPos % 8;
    mPos += n;
    return n >= 32 ? uint32_t(word) : uint32_t(word) & ((1u << n) - 1);
  }

private:
  friend class BitCursor;
  BitRun(const BitBuffer& bits, uint64_t pos)
      : mpBits(&bits), mpData(bits.mpData), mSizeBits(bits.mSizeBits), mPos(pos) {}
  const BitBuffer* mpBits;
  const uint8_t* mpData;
  uint64_t mSizeBits;
  uint64_t mPos;
};

// A read position over a BitBuffer kept in 64 bits, so that long runs of
// fields past the data (which read as 0) cannot wrap it. Ended() tells a
// decoder its next header would start past the data.
class BitCursor {
public:
  explicit BitCursor(BitBuffer& bits) : mBits(bits), mPos(bits.mBitPos) {}
  // Writes the position back (held to 32 bits).
  ~BitCursor() { mBits.mBitPos = mPos > UINT32_MAX ? UINT32_MAX : uint32_t(mPos); }
  BitCursor(const BitCursor&) = delete;
  BitCursor& operator=(const BitCursor&) = delete;

  // n (0..32) bits, least significant first.
  uint32_t Read(uint32_t n) {
    const uint32_t v = ReadBitsAt(mBits, mBits.mpData, mBits.mSizeBits, mPos, n);
    mPos += n;
    return v;
  }
  float ReadFloat();
  bool Ended() const { return mPos >= mBits.mSizeBits; }

  BitRun StartRun() const { return BitRun(mBits, mPos); }
  void EndRun(const BitRun& run) { mPos = run.mPos; }

private:
  BitBuffer& mBits;
  uint64_t mPos;
};
