/*
 * Records what a Z7Effect is told to do with its parameters, so that tests can read it back by
 * parameter name. Values are stored by the index Registry::FindParameter gives, and Has and Get
 * look them up through that same index. Scalar, vector, matrix and array setters all store a flat
 * float vector, so one tolerance check, ExpectNear, fits every kind. Using builds the parameter
 * mask that the code under test reads.
 */
#pragma once
// An effect that keeps what parameter blocks write into it, and the small
// helpers the parameter tests share.
#include "core/Matrix4.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectParameterRegistry.h"

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <initializer_list>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace paramtest {

using Registry = Z7EffectParameterRegistry;
using Values = std::vector<float>;

// Keeps the last value written to each parameter; answers true to all.
class CaptureEffect : public Z7Effect {
public:
  CaptureEffect() : Z7Effect(0, 0) {}
  int CountPasses() override { return 1; }
  int GetPassCount() override { return 1; }
  void End() override {}
  void BeginPass(int) override {}
  void ClosePass() override {}
  bool IsValid() override { return true; }
  void DrawInstance(Z7RenderInst&, int) override {}
  // Counts how many times each slot's block is begun, for tests that check a block was opened
  // once.
  void BeginParameterBlock(int slot) override { ++mBlocks[slot]; }
  // A float is spread over four floats, so a scalar reads back as a four-float row.
  bool SetFloat(int p, float v) override { return Put(p, Values(4, v)); }
  bool SetVector(int p, const float* v) override { return Put(p, Values(v, v + 4)); }
  bool SetMatrix(int p, const float* m) override { return Put(p, Values(m, m + 16)); }
  // Each array row is four floats: a count of 3 stores 12 floats.
  bool SetVectorArray(int p, int count, const float* rows) override { return Put(p, Values(rows, rows + 4 * count)); }
  bool SetTexture(int p, Z7Texture* t) override {
    mTextures[p] = t;
    return true;
  }
  // Writes to a negative index are refused and return false, so a name the registry doesn't know
  // never lands in the map.
  bool Put(int p, Values v) {
    if (p < 0) return false;
    mValues[p] = std::move(v);
    return true;
  }
  bool Has(const char* name) const { return mValues.count(Registry::FindParameter(name)) != 0; }
  // A missing name fails the test and returns an empty vector, so callers can still index or
  // compare safely.
  const Values& Get(const char* name) {
    static const Values none;
    auto it = mValues.find(Registry::FindParameter(name));
    EXPECT_NE(it, mValues.end()) << name;
    return it == mValues.end() ? none : it->second;
  }

  std::map<int, Values> mValues;
  std::map<int, Z7Texture*> mTextures;
  std::map<int, int> mBlocks;
};

// A name the registry doesn't know fails the test and adds no bit, so the other names in the mask
// still apply.
inline Z7EffectParameters Using(std::initializer_list<const char*> names) {
  Z7EffectParameters p;
  for (const char* name : names) {
    const int index = Registry::FindParameter(name);
    EXPECT_GE(index, 0) << name;
    if (index >= 0) p.SetBit(index);
  }
  return p;
}

// The tolerance is relative above magnitude 1 and absolute below it: with want 500 the limit is
// 0.1, and with want 0.3 it is 2e-4. A size mismatch ends the check before any element is
// compared.
inline void ExpectNear(const Values& got, const Values& want, const char* what, float tolerance = 2e-4f) {
  ASSERT_EQ(got.size(), want.size()) << what;
  for (size_t k = 0; k < got.size(); ++k)
    EXPECT_NEAR(got[k], want[k], tolerance * std::max(1.0f, std::fabs(want[k]))) << what << " [" << k << "]";
}

inline std::string Row(const Values& v) {
  std::ostringstream s;
  // Nine significant digits print every float exactly enough to read back as the same value.
  s.precision(9);
  for (float f : v) s << f << ' ';
  return s.str();
}

// The matrix's 4x4 array is copied row after row into 16 floats.
inline Values Flat(const Matrix4& m) { return Values(&m.m[0][0], &m.m[0][0] + 16); }

} // namespace paramtest
