/*
 * Raw deflate streams are decoded and encoded here over zlib, with libdeflate as the fast path for
 * decoding. RawUncompressWhole tries libdeflate's one-shot decoder first and falls back to zlib's
 * streaming inflate in RawUncompress. RawDeflater keeps one z_stream per object, reset before each
 * Compress call.
 */
#include "resource/io/RawDeflate.h"

#include <libdeflate.h>
#include <memory>
#include <zlib.h>

int RawUncompress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength) {
  z_stream stream{};
  stream.next_in = const_cast<Bytef*>(src);
  stream.avail_in = srcLength;
  stream.next_out = dst;
  stream.avail_out = *dstLength;
  // Negative window bits ask zlib for a raw stream with a 32 KiB window and no header or checksum.
  int status = inflateInit2(&stream, -15);
  if (status != Z_OK) {
    *dstLength = 0;
    return status;
  }
  status = inflate(&stream, Z_FINISH);
  *dstLength = static_cast<uint32_t>(stream.total_out);
  // Read before inflateEnd: a buffer error with input left means the output filled, while one with
  // all input used means the stream was cut short.
  const bool inputUsedUp = stream.avail_in == 0;
  inflateEnd(&stream);
  if (status == Z_STREAM_END) return Z_OK;
  if (status == Z_NEED_DICT || (status == Z_BUF_ERROR && inputUsedUp)) return Z_DATA_ERROR;
  return status;
}

int RawUncompressWhole(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength) {
  // One decoder per thread: it holds nothing between calls but its tables'
  // room, and making one costs more than a small chunk.
  struct Free {
    void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
  };
  thread_local std::unique_ptr<libdeflate_decompressor, Free> decoder(libdeflate_alloc_decompressor());
  size_t produced = 0;
  // On any libdeflate failure, including a null decoder or too small an output, zlib decodes
  // again, so status and length match RawUncompress.
  if (decoder &&
      libdeflate_deflate_decompress(decoder.get(), src, srcLength, dst, *dstLength, &produced) == LIBDEFLATE_SUCCESS) {
    *dstLength = static_cast<uint32_t>(produced);
    return Z_OK;
  }
  return RawUncompress(dst, dstLength, src, srcLength);
}

RawDeflater::RawDeflater(int level) : mpStream(new z_stream{}) {
  mInitStatus = deflateInit2(static_cast<z_stream*>(mpStream), level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
}

RawDeflater::~RawDeflater() {
  auto* stream = static_cast<z_stream*>(mpStream);
  // A failed init leaves no deflate state, so only the z_stream itself is freed.
  if (mInitStatus == Z_OK) deflateEnd(stream);
  delete stream;
}

int RawDeflater::Compress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength) {
  if (mInitStatus != Z_OK) return mInitStatus;
  auto* stream = static_cast<z_stream*>(mpStream);
  int status = deflateReset(stream);
  if (status != Z_OK) return status;
  stream->next_in = const_cast<Bytef*>(src);
  stream->avail_in = srcLength;
  stream->next_out = dst;
  stream->avail_out = *dstLength;
  status = deflate(stream, Z_FINISH);
  // With Z_FINISH, Z_OK means the output ran out before the stream ended.
  if (status != Z_STREAM_END) return status == Z_OK ? Z_BUF_ERROR : status;
  *dstLength = static_cast<uint32_t>(stream->total_out);
  return Z_OK;
}

int RawCompress(uint8_t* dst, uint32_t* dstLength, const uint8_t* src, uint32_t srcLength, int level) {
  return RawDeflater(level).Compress(dst, dstLength, src, srcLength);
}
