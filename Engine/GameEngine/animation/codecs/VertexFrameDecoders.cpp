#include "animation/codecs/VertexFrameDecoders.h"

#include "animation/codecs/QuantizedValues.h"
#include "core/Vector.h"

#include <cmath>
#include <cstring>
#include <type_traits>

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
  void ReadDeltas(BitRun& in, float* delta) const {
    uint32_t codes[N];
    for (int k = 0; k < N; ++k) codes[k] = in.Read(mWidths[k]);
    DequantizeSymmetric(codes, mWidths, N, mScale, delta);
  }
};

// Walks the frame's blocks, calling vertex(in, block, i) for each vertex i
// the blocks cover below count. The block and the reads are locals of the
// loop so that they stay in registers across the output stores.
template <int N, class Vertex>
void DecodeFrame(BitBuffer& bits, int32_t count, Vertex vertex) {
  BitCursor in(bits);
  const FrameHeader<N> header(in);
  int32_t done = 0;
  Block<N> read;
  while (done < count && read.Read(in, header)) {
    const Block<N> block = read;
    BitRun run = in.StartRun();
    const int32_t end = count - done < int64_t(block.mRun) ? count : done + int32_t(block.mRun);
    for (; done < end; ++done) vertex(run, block, done);
    in.EndRun(run);
  }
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
  DecodeFrame<3>(bits, count, [&](BitRun& in, const Block<3>& block, int32_t i) {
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
  // Written out rather than through DecodeFrame: this decoder runs over
  // every vertex of a mesh each frame, and with the running values in
  // plain locals and each block's divisors made once, the loop is bound by
  // its divisions alone.
  BitCursor in(bits);
  const FrameHeader<3> header(in);
  float rx = 0.0f, ry = 0.0f, rz = 0.0f, lx = 0.0f, ly = 0.0f, lz = 0.0f;
  int32_t done = 0;
  Block<3> block;
  while (done < count && block.Read(in, header)) {
    const uint32_t wx = block.mWidths[0], wy = block.mWidths[1], wz = block.mWidths[2];
    // DequantizeSymmetric's terms: -s and 2s rounded to float first.
    const double low = double(-block.mScale), span = double(2.0f * block.mScale);
    const double dx = double((uint64_t(1) << wx) - 1), dy = double((uint64_t(1) << wy) - 1),
                 dz = double((uint64_t(1) << wz) - 1);
    BitRun run = in.StartRun();
    const int32_t end = count - done < int64_t(block.mRun) ? count : done + int32_t(block.mRun);
    auto vertices = [&](auto inData) {
      auto read = [&run](uint32_t width) {
        if constexpr (decltype(inData)::value) return run.ReadInData(width);
        else return run.Read(width);
      };
      for (; done < end; ++done) {
        const float* v = At(previous, done, previousStride);
        const float vx = v[0], vy = v[1], vz = v[2];
        const float ex = rx - vx, ey = ry - vy, ez = rz - vz;
        if (!(ex * ex + ey * ey + ez * ez < 1e-8f)) {
          const uint32_t cx = read(wx), cy = read(wy), cz = read(wz);
          rx = vx;
          ry = vy;
          rz = vz;
          lx = vx + DequantizeSymmetricTerm(cx, wx, low, span, dx);
          ly = vy + DequantizeSymmetricTerm(cy, wy, low, span, dy);
          lz = vz + DequantizeSymmetricTerm(cz, wz, low, span, dz);
        }
        float* o = At(out, done, outStride);
        o[0] = lx;
        o[1] = ly;
        o[2] = lz;
      }
    };
    // Most blocks lie wholly inside the data: their reads need no end check.
    if (run.InData(uint64_t(end - done) * (wx + wy + wz))) vertices(std::true_type());
    else vertices(std::false_type());
    in.EndRun(run);
  }
  return true;
}

bool DecodeVertexNormals(float* out, int32_t count, int32_t stride, BitBuffer& bits) {
  Vector2 angles(0.0f, 0.0f);
  DecodeFrame<2>(bits, count, [&](BitRun& in, const Block<2>& block, int32_t i) {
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
  DecodeFrame<3>(bits, count, [&](BitRun& in, const Block<3>& block, int32_t i) {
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
