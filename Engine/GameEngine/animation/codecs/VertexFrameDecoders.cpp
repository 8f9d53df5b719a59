#include "animation/codecs/VertexFrameDecoders.h"

#include "animation/codecs/QuantizedValues.h"
#include "core/Vector.h"

#include <cmath>
#include <cstring>

namespace {

// The frame header of N code widths per block, then min and max.
template <int N>
struct FrameHeader {
  uint32_t mScaleWidth = 0;
  uint32_t mWidthWidths[N] = {};
  uint32_t mRunWidth = 0;
  float mMin = 0.0f;
  float mMax = 0.0f;

  explicit FrameHeader(BitCursor& in) {
    mScaleWidth = in.Read(4);
    for (uint32_t& w : mWidthWidths) w = in.Read(3);
    mRunWidth = in.Read(4);
    mMin = in.ReadFloat();
    mMax = in.ReadFloat();
  }
};

// One block's scale, code widths and vertex count.
template <int N>
struct Block {
  float mScale = 0.0f;
  uint32_t mWidths[N] = {};
  uint32_t mRun = 0;

  // False when the frame ends here: no data left for a block header, or a
  // code width no field can hold.
  bool Read(BitCursor& in, const FrameHeader<N>& header) {
    if (in.Ended()) return false;
    mScale = in.Read(1) ? DequantizeFloat(in.Read(header.mScaleWidth), header.mScaleWidth, header.mMin, header.mMax)
                        : in.ReadFloat();
    for (int k = 0; k < N; ++k) mWidths[k] = in.Read(header.mWidthWidths[k]);
    mRun = in.Read(header.mRunWidth);
    for (uint32_t w : mWidths)
      if (w >= 32) return false;
    return true;
  }
  void ReadDeltas(BitCursor& in, float* delta) const {
    uint32_t codes[N];
    for (int k = 0; k < N; ++k) codes[k] = in.Read(mWidths[k]);
    DequantizeSymmetric(codes, mWidths, N, mScale, delta);
  }
};

// Walks the frame's blocks, calling vertex(block, i) for each vertex i the
// blocks cover below count.
template <int N, class Vertex>
void DecodeFrame(BitBuffer& bits, int32_t count, Vertex vertex) {
  BitCursor in(bits);
  const FrameHeader<N> header(in);
  int32_t done = 0;
  Block<N> block;
  while (done < count && block.Read(in, header))
    for (uint32_t run = block.mRun; run > 0 && done < count; --run, ++done) vertex(in, block, done);
}

float* At(float* base, int32_t i, int32_t stride) {
  return reinterpret_cast<float*>(reinterpret_cast<char*>(base) + int64_t(i) * stride);
}
const float* At(const float* base, int32_t i, int32_t stride) {
  return reinterpret_cast<const float*>(reinterpret_cast<const char*>(base) + int64_t(i) * stride);
}

} // namespace

bool DecodeVertexPositions(float* out, int32_t count, int32_t stride, BitBuffer& bits) {
  float running[3] = {0.0f, 0.0f, 0.0f};
  DecodeFrame<3>(bits, count, [&](BitCursor& in, const Block<3>& block, int32_t i) {
    if (!in.Read(1)) {
      float delta[3];
      block.ReadDeltas(in, delta);
      for (int k = 0; k < 3; ++k) running[k] += delta[k];
    }
    std::memcpy(At(out, i, stride), running, sizeof running);
  });
  return true;
}

bool DecodeVertexPositionDeltas(float* out, const float* previous, int32_t count, int32_t outStride,
                                int32_t previousStride, BitBuffer& bits) {
  float reference[3] = {0.0f, 0.0f, 0.0f};
  float last[3] = {0.0f, 0.0f, 0.0f};
  DecodeFrame<3>(bits, count, [&](BitCursor& in, const Block<3>& block, int32_t i) {
    const float* v = At(previous, i, previousStride);
    const float dx = reference[0] - v[0], dy = reference[1] - v[1], dz = reference[2] - v[2];
    const float squared = dx * dx + dy * dy + dz * dz;
    if (!(squared < 1e-8f)) {
      float delta[3];
      block.ReadDeltas(in, delta);
      for (int k = 0; k < 3; ++k) {
        reference[k] = v[k];
        last[k] = v[k] + delta[k];
      }
    }
    std::memcpy(At(out, i, outStride), last, sizeof last);
  });
  return true;
}

bool DecodeVertexNormals(float* out, int32_t count, int32_t stride, BitBuffer& bits) {
  Vector2 angles(0.0f, 0.0f);
  DecodeFrame<2>(bits, count, [&](BitCursor& in, const Block<2>& block, int32_t i) {
    float delta[2];
    block.ReadDeltas(in, delta);
    angles.x += delta[0];
    angles.y += delta[1];
    Vector3 normal;
    SphericalToVector3(normal, angles);
    const float n[3] = {normal.x, normal.y, normal.z};
    std::memcpy(At(out, i, stride), n, sizeof n);
  });
  return true;
}

bool DecodeVertexNormalDeltas(float* out, const float* previous, int32_t count, int32_t outStride,
                              int32_t previousStride, BitBuffer& bits) {
  DecodeFrame<3>(bits, count, [&](BitCursor& in, const Block<3>& block, int32_t i) {
    float delta[3];
    block.ReadDeltas(in, delta);
    const float* p = At(previous, i, previousStride);
    float v[3] = {p[0] + delta[0], p[1] + delta[1], p[2] + delta[2]};
    const float length = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(length < 1e-20f)) {
      // Divided, not multiplied by a reciprocal: the frame's own rule.
      for (float& c : v) c /= length;
    }
    std::memcpy(At(out, i, outStride), v, sizeof v);
  });
  return true;
}
