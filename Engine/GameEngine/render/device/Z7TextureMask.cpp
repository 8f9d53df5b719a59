#include "render/device/Z7TextureMask.h"

#include "render/device/Z7Texture.h"

#include <algorithm>
#include <cmath>

namespace {

// Truncation toward zero of a value that may not fit an int: 0 for one
// that is not finite or lies outside the range (no defined truncation).
int64_t Truncate(double value) {
  if (!std::isfinite(value) || value >= 9.0e15 || value <= -9.0e15) return 0;
  return int64_t(value);
}

bool Opaque(const Z7Texture& t, int64_t x, int64_t y) {
  if (x < 0 || y < 0 || x >= int64_t(t.mMaskWidth) || y >= int64_t(t.mMaskHeight)) return false;
  const uint64_t index = uint64_t(x) + uint64_t(t.mMaskWidth) * uint64_t(y);
  return index < t.mPixelMask.size() && (t.mPixelMask[index] >> 24) != 0;
}

bool Finite(const Vector2& v) { return std::isfinite(v.x) && std::isfinite(v.y); }

} // namespace

int32_t CountMaskOverlap(const Z7Texture& a, const Z7Texture& b, const Vector2& offset, float scale) {
  if (!Finite(offset) || !std::isfinite(scale)) return 0;
  int32_t count = 0;
  const int64_t dy = Truncate(offset.y);
  // The walk covers B's texture size; B's texels past its mask are
  // transparent and count nothing, so the walk stops at the mask too.
  const uint32_t rows = std::min(b.mHeight, b.mMaskHeight), columns = std::min(b.mWidth, b.mMaskWidth);
  for (uint32_t i = 0; i < rows; ++i) {
    const int64_t y = Truncate(double(float(i) * scale)) + dy;
    if (y < 0 || y > int64_t(a.mHeight) - 1) continue;
    for (uint32_t j = 0; j < columns; ++j) {
      const int64_t x = Truncate(double(offset.x + float(j) * scale));
      if (x < 0 || x > int64_t(a.mWidth) - 1) continue;
      if (Opaque(a, x, y) && Opaque(b, j, i)) ++count;
    }
  }
  return count;
}

int32_t TestMaskCollision(const Z7Texture& a, const Vector2& pA, const Vector2& sA, const Z7Texture& b,
                          const Vector2& pB, const Vector2& sB) {
  if (a.mPixelMask.empty() || b.mPixelMask.empty() || !a.mMaskWidth || !a.mMaskHeight || !b.mMaskWidth ||
      !b.mMaskHeight)
    return 0;
  // A zero or non-finite size has no texel density.
  if (!Finite(pA) || !Finite(sA) || !Finite(pB) || !Finite(sB) || sA.x == 0.0f || sA.y == 0.0f || sB.x == 0.0f ||
      sB.y == 0.0f)
    return 0;
  if (pA.x > pB.x + sB.x || pA.x + sA.x < pB.x || pB.y + sB.y < pA.y || pA.y + sA.y < pB.y) return 0;
  const float left = std::max(pA.x, pB.x), right = std::min(pA.x + sA.x, pB.x + sB.x);
  const float top = std::max(pA.y, pB.y), bottom = std::min(pA.y + sA.y, pB.y + sB.y);
  const float densityAx = float(a.mMaskWidth) / sA.x, densityAy = float(a.mMaskHeight) / sA.y;
  const float densityBx = float(b.mMaskWidth) / sB.x, densityBy = float(b.mMaskHeight) / sB.y;
  const int64_t ax0 = Truncate((left - pA.x) * densityAx * 1024.0f), ay0 = Truncate((top - pA.y) * densityAy * 1024.0f);
  const int64_t bx0 = Truncate((left - pB.x) * densityBx * 1024.0f), by0 = Truncate((top - pB.y) * densityBy * 1024.0f);
  const int64_t axEnd = Truncate((right - pA.x) * densityAx * 1024.0f);
  const int64_t ayEnd = Truncate((bottom - pA.y) * densityAy * 1024.0f);
  // The denser texture advances a quarter texel, the other the same
  // distance in its own texels; a step is at least one unit, so the walk
  // ends.
  auto steps = [](float densityA, float densityB, int64_t& stepA, int64_t& stepB) {
    if (std::fabs(densityA) >= std::fabs(densityB)) {
      stepA = 256;
      stepB = Truncate(1024.0f * (densityB / densityA));
    } else {
      stepB = 256;
      stepA = Truncate(1024.0f * (densityA / densityB));
    }
    stepA = std::max<int64_t>(stepA, 1);
    stepB = std::max<int64_t>(stepB, 1);
  };
  int64_t stepAx, stepBx, stepAy, stepBy;
  steps(densityAx, densityBx, stepAx, stepBx);
  steps(densityAy, densityBy, stepAy, stepBy);
  const int64_t lastBx = int64_t(b.mMaskWidth) - 1, lastBy = int64_t(b.mMaskHeight) - 1;
  int32_t count = 0;
  for (int64_t ay = ay0, by = by0; ay < ayEnd; ay += stepAy, by += stepBy) {
    for (int64_t ax = ax0, bx = bx0; ax < axEnd; ax += stepAx, bx += stepBx)
      if (Opaque(a, ax >> 10, ay >> 10) && Opaque(b, std::min(bx >> 10, lastBx), std::min(by >> 10, lastBy))) ++count;
  }
  return count;
}
