#pragma once
// Closeness checks and constants shared by the math-heavy tests; each test
// passes its own tolerance, since what is close depends on the computation.
#include "core/Quaternion.h"
#include "core/Vector.h"

#include <gtest/gtest.h>
#include <limits>

namespace mathtest {

inline constexpr float kPi = 3.14159265f;
inline const float kNaN = std::numeric_limits<float>::quiet_NaN();

inline void ExpectNear(const Vector3& a, const Vector3& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
}

inline void ExpectNear(const Quaternion& a, const Quaternion& b, double tolerance) {
  EXPECT_NEAR(a.x, b.x, tolerance);
  EXPECT_NEAR(a.y, b.y, tolerance);
  EXPECT_NEAR(a.z, b.z, tolerance);
  EXPECT_NEAR(a.w, b.w, tolerance);
}

} // namespace mathtest
