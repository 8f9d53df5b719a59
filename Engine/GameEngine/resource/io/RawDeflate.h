#pragma once
#include <cstdint>

// Raw deflate streams: no zlib header or trailer (window bits -15), as
// archive headers and data chunks store them.

// Inflates srcLength bytes at src into at most *dstLength bytes at dst in one
// pass. Returns zlib's status: 0 once the stream is complete; -3 (data error)
// for a corrupt stream, one that needs a dictionary, or one that ends before
// its last block with all input used; otherwise inflate's own status (-5 when
// the output fills before the stream ends). *dstLength becomes the number of
// bytes produced, whatever the status.
int RawUncompress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength);

// RawUncompress for a whole stream in one buffer (archive chunks): the same
// status, length and bytes, decoded by libdeflate's whole-buffer decoder,
// which is much faster than zlib's streaming one. A stream it does not
// decode whole goes through RawUncompress, so errors read exactly as there.
int RawUncompressWhole(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength);

// Deflates srcLength bytes at src into at most *dstLength bytes at dst in one
// pass (level, memory level 8, default strategy). Returns 0 with *dstLength
// set to the output length when the whole stream fit; otherwise deflate's
// status, or -5 (buffer error) when the output filled first.
int RawCompress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength, int level);

// RawCompress for many buffers in a row: one deflate state, reset for each
// buffer instead of made again (its tables are large), with the same result
// for each.
class RawDeflater {
public:
  explicit RawDeflater(int level);
  ~RawDeflater();
  RawDeflater(const RawDeflater&) = delete;
  RawDeflater& operator=(const RawDeflater&) = delete;
  int Compress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength);

private:
  void* mpStream; // z_stream
  int mInitStatus;
};
