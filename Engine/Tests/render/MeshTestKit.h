#pragma once
// Vertex buffers of float attributes for mesh tests.
#include "render/device/Z7VertexBuffer.h"

#include <algorithm>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace rendertest {

// count vertices of stride bytes, attribute slot taking components floats
// from offset 0, filled from values (as far as they go).
inline Z7VertexBuffer* FloatBuffer(int32_t count, int32_t stride, int slot, int components,
                                   const std::vector<float>& values) {
  auto* b = new Z7VertexBuffer();
  b->Create(count, stride, 0, 0);
  b->SetAttributeFormat(slot, 0, components, eVTypeFloat);
  EXPECT_TRUE(b->Lock(false));
  if (!values.empty())
    std::memcpy(b->GetLockedData(), values.data(), std::min(values.size() * 4, size_t(count) * size_t(stride)));
  b->Unlock();
  return b;
}

} // namespace rendertest
