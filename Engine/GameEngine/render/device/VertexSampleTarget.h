#pragma once
// What the vertex stream readers hand to the mesh that owns the streams:
// meshes implement it, so this layer never reaches the mesh code.
#include <cstdint>

class VertexSampleTarget {
public:
  virtual ~VertexSampleTarget() = default;
  // The vertices, counted from the first, that vertex animations move;
  // 0 when the mesh has none.
  virtual int32_t GetAnimatedVertexCount() const = 0;
  // count vertices of three floats each, stride bytes apart (the readers
  // never pass more than the buffer holds).
  virtual void SetPositionSamples(const void* vertices, int32_t stride, int32_t count) = 0;
  virtual void SetNormalSamples(const void* vertices, int32_t stride, int32_t count) = 0;
};
