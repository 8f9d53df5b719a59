/*
 * Reads compressed mesh streams from a MetaStream and expands them into vertex fields or 16-bit
 * indices. The Read functions take the header or first index, then the byte block that the
 * BitBuffer owns. The Decode functions walk that block with a BitCursor: they emit the first value
 * unconditionally, then runs of quantized deltas added to a running value. A read failure sets the
 * stream's error flag and returns false. Decoding stops at an out-of-range width or at the end of
 * the bits.
 */
#include "render/device/MeshStreamDecoders.h"

#include "animation/codecs/QuantizedValues.h"
#include "meta/MetaStream.h"

#include <cstring>

namespace {

template <class T>
bool ReadValue(MetaStream& stream, T& value) {
  // True only when the whole value arrived; the bytes are copied raw, in stream order.
  return stream.ReadBytes(&value, sizeof value) == sizeof value;
}

void Store(char* base, int32_t index, int32_t stride, const float* values, int n) {
  // The offset is computed in 64 bits so that a large index times stride cannot overflow; index 3
  // with stride 32 writes at byte 96.
  std::memcpy(base + int64_t(index) * stride, values, sizeof(float) * size_t(n));
}

} // namespace

bool ReadStreamBits(MetaStream& stream, BitBuffer& bits) {
  uint32_t n = 0;
  // Keeping n at or below UINT32_MAX >> 3 keeps its bit count, n * 8, inside 32 bits.
  if (!ReadValue(stream, n) || n > stream.GetBytesLeft() || n > (UINT32_MAX >> 3)) {
    stream.SetError();
    return false;
  }
  bits.AllocateBytes(n);
  bits.SetPosition(0);
  // A zero count succeeds with an empty buffer; a nonzero count with no buffer allocated fails.
  if (n > 0 && (!bits.mpData || stream.ReadBytes(bits.mpData, n) != n)) {
    stream.SetError();
    return false;
  }
  return true;
}

bool ReadDeltaStream(MetaStream& stream, DeltaStreamHeader& h, BitBuffer& bits) {
  uint8_t widths[4];
  float values[4];
  // The header is four width bytes followed by four raw 4-byte floats.
  if (stream.ReadBytes(widths, 4) != 4 || stream.ReadBytes(values, 16) != 16) {
    stream.SetError();
    return false;
  }
  h.mScaleWidth = widths[0];
  h.mWidthA = widths[1];
  h.mWidthB = widths[2];
  h.mRunWidth = widths[3];
  h.mScaleMin = values[0];
  h.mScaleMax = values[1];
  h.mFirstA = values[2];
  h.mFirstB = values[3];
  return ReadStreamBits(stream, bits);
}

bool ReadIndexStream(MetaStream& stream, uint16_t& firstIndex, BitBuffer& bits) {
  if (!ReadValue(stream, firstIndex)) {
    stream.SetError();
    return false;
  }
  return ReadStreamBits(stream, bits);
}

void DecodeDeltaStream(DeltaStreamKind kind, const DeltaStreamHeader& h, BitBuffer& bits, void* out, int32_t count,
                       int32_t stride, const Vector2* referenceAngles, int32_t referenceCount) {
  // A nonpositive count writes nothing, not even the first value.
  if (count <= 0) return;
  auto* base = static_cast<char*>(out);
  float a = h.mFirstA, b = h.mFirstB;
  // For blend weights, the third weight is derived: a 0.5 and b 0.2 store (0.5, 0.2, 0.3).
  auto emit = [&](int32_t i) {
    if (kind == DeltaStreamKind::kTexCoords) {
      const float v[2] = {a, b};
      Store(base, i, stride, v, 2);
    } else if (kind == DeltaStreamKind::kBlendWeights) {
      const float v[3] = {a, b, 1.0f - a - b};
      Store(base, i, stride, v, 3);
    } else {
      Vector3 n;
      SphericalToVector3(n, Vector2(a, b));
      const float v[3] = {n.x, n.y, n.z};
      Store(base, i, stride, v, 3);
    }
  };
  emit(0);
  // Vertex 0 is already written, so even a header with a bad width yields one vertex.
  if (h.mScaleWidth >= 32 || h.mWidthA >= 32 || h.mWidthB >= 32 || h.mRunWidth >= 32) return;
  const bool flagged = kind != DeltaStreamKind::kTexCoords;
  BitCursor in(bits);
  int32_t done = 1;
  while (done < count && !in.Ended()) {
    // Each block starts with one bit: when it is set, the scale is a mScaleWidth-bit code mapped
    // into [mScaleMin, mScaleMax]; otherwise it is a full float.
    const float scale =
        in.Read(1) ? DequantizeFloat(in.Read(h.mScaleWidth), h.mScaleWidth, h.mScaleMin, h.mScaleMax) : in.ReadFloat();
    const uint32_t widths[2] = {in.Read(h.mWidthA), in.Read(h.mWidthB)};
    uint32_t run = in.Read(h.mRunWidth);
    if (widths[0] >= 32 || widths[1] >= 32) return;
    for (; run > 0 && done < count; --run, ++done) {
      const bool flag = flagged && in.Read(1);
      if (kind == DeltaStreamKind::kBlendWeights && flag) {
        emit(done); // repeats the previous values, reading no codes
        continue;
      }
      // An unflagged normal restarts from this vertex's reference angles, so its delta is relative
      // to them rather than to the previous vertex.
      if (kind == DeltaStreamKind::kNormals && !flag) {
        const bool known = referenceAngles && done < referenceCount;
        a = known ? referenceAngles[done].x : 0.0f;
        b = known ? referenceAngles[done].y : 0.0f;
      }
      const uint32_t codes[2] = {in.Read(widths[0]), in.Read(widths[1])};
      float delta[2];
      DequantizeSymmetric2(codes, widths, scale, delta);
      a += delta[0];
      b += delta[1];
      emit(done);
    }
  }
}

void DecodeIndices(uint16_t firstIndex, BitBuffer& bits, uint16_t* out, int32_t count) {
  if (count <= 0) return;
  out[0] = firstIndex;
  BitCursor in(bits);
  uint16_t previous = firstIndex;
  int32_t done = 1;
  while (done < count && !in.Ended()) {
    // Each block holds a 4-bit magnitude width and a 7-bit run, so it covers at most 127 indices;
    // a zero run gives none.
    const uint32_t width = in.Read(4);
    uint32_t run = in.Read(7);
    for (; run > 0 && done < count; --run, ++done) {
      const bool negative = in.Read(1);
      const uint32_t m = in.Read(width);
      // Arithmetic wraps modulo 65536: previous 5, negative, m 7 gives 65534.
      previous = uint16_t(negative ? previous - m : previous + m);
      out[done] = previous;
    }
  }
}
