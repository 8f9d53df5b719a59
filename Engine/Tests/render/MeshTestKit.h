#pragma once
// Vertex buffers of float attributes and mixers of fixed output for mesh
// tests.
#include "animation/values/AnimatedValue.h"
#include "core/runtime/ComputedValue.h"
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

// A mixer of fixed output, put into a slot in place of the mixer the object
// made, so that the object's own blending is seen alone.
template <class T>
class FixedOutputMixer : public AnimationValueInterfaceBase {
public:
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  void ComputeValue(void* out, float, const float*) override {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    result.mValue = mOut.mValue;
    result.mAdditiveValue = mOut.mAdditiveValue;
    result.mContribution = mOut.mContribution;
  }
  ComputedValue<T> mOut;
};

} // namespace rendertest
