#include "navigation/WalkBoxes.h"

#include <cmath>
#include <limits>

namespace {

constexpr float kOnEdge = 0.00001f;
constexpr float kExact = 0.00001f;

} // namespace

bool WalkBoxes::NearestPointOnTri(int tri, const Vector3& pos, float radius, Vector3* out, bool projectOnly) const {
  const Tri& t = mTris[tri];
  if (t.mFlags.mFlags & kTriBad) return false;
  const Vector3& n = mNormals[t.mNormal];
  // A zero-area triangle left unmarked has no plane: it would contain
  // every point.
  if (n.LengthSquared() < 1e-40f) return false;
  const Vector3 p = pos - n * (Dot(n, pos) - Dot(n, Corner(t, 0)));
  Vector3 c[3];
  for (int k = 0; k < 3; ++k) c[k] = Corner(t, k) + mNormals[t.mVertOffsets[k]] * (t.mVertScales[k] * radius);
  Vector3 best;
  float bestSq = 0.0f;
  bool any = false;
  for (int k = 0; k < 3; ++k) {
    const Vector3& a = c[k];
    const Vector3& b = c[(k + 1) % 3];
    if (Dot(n, Cross(b - a, p - a)) >= -kOnEdge) continue;
    Vector3 candidate;
    ClosestPointOnSegment(candidate, a, b, p);
    float sq = (candidate - p).LengthSquared();
    if (!any || sq < bestSq) {
      best = candidate;
      bestSq = sq;
      any = true;
    }
  }
  if (!out) return !any;
  if (projectOnly) {
    *out = p;
    return !any;
  }
  *out = any ? best : p;
  return true;
}

int WalkBoxes::FindTri(const Vector3& pos) const {
  int found = -1;
  float bestDistance = 0.0f;
  for (int32_t i = 0; i < mTris.size(); ++i) {
    Vector3 onPlane;
    if (!NearestPointOnTri(i, pos, 0.0f, &onPlane, true)) continue;
    float d = Distance(onPlane, pos);
    if (found < 0 || d < bestDistance) {
      found = i;
      bestDistance = d;
    }
  }
  return found;
}

bool WalkBoxes::IntersectRay(const Vector3& origin, const Vector3& direction, float radius, Vector3& out,
                             bool includeDisabled, float maxHeight) const {
  if (mTris.empty()) return false;
  float bestDistance = std::numeric_limits<float>::max();
  Vector3 bestPoint;
  // A triangle whose plane the ray runs along is measured from the point of
  // the ray found for the triangle before it. Before any such point there is
  // none: the origin of the world is no point of the ray, and a triangle
  // around it would be answered as an exact hit the ray never makes.
  Vector3 hit;
  bool hitFound = false;
  for (int32_t i = 0; i < mTris.size(); ++i) {
    const Tri& t = mTris[i];
    if (!includeDisabled && !t.Walkable()) continue;
    // A bad triangle is no candidate, but when it is asked its plane still
    // gives the point the next triangle along the ray is measured from. One
    // whose corners are out of range has the zero normal: the ray never
    // meets its plane.
    if ((t.mFlags.mFlags & kTriBad) && !CornersValid(t)) continue;
    const Vector3& n = mNormals[t.mNormal];
    float along = Dot(n, direction);
    if (along != 0.0f) {
      float w = -Dot(n, Corner(t, 0));
      hit = origin - direction * ((Dot(n, origin) + w) / along);
      hitFound = true;
    } else if (!hitFound) {
      continue;
    }
    Vector3 near;
    if (!NearestPointOnTri(i, hit, radius, &near, false)) continue;
    float d;
    if (maxHeight == -1.0f) {
      d = Distance(near, hit);
    } else if (std::fabs(origin.y - maxHeight - hit.y) <= maxHeight) {
      float dx = near.x - hit.x, dz = near.z - hit.z;
      d = std::sqrt(dx * dx + dz * dz);
    } else {
      continue;
    }
    if (d < kExact) {
      out = near;
      return true;
    }
    if (d < bestDistance) {
      bestDistance = d;
      bestPoint = near;
    }
  }
  out = bestPoint;
  return false;
}

bool WalkBoxes::SnapToWalkBoxes(const Vector3& pos, float radius, Vector3& out, bool includeDisabled,
                                float maxHeight) const {
  if (mTris.empty()) return false;
  if (maxHeight != -1.0f)
    return IntersectRay(pos + Vector3(0.0f, maxHeight, 0.0f), Vector3::Down, 0.0f, out, false, maxHeight);
  Vector3 best = pos;
  bool any = false;
  for (int32_t i = 0; i < mTris.size(); ++i) {
    const Tri& t = mTris[i];
    if (!includeDisabled && !t.Walkable()) continue;
    if (t.mFlags.mFlags & kTriBad) continue;
    const Vector3& n = mNormals[t.mNormal];
    float up = Dot(n, Vector3::Up);
    if (up == 0.0f) continue;
    // Straight above or below pos, on the plane.
    Vector3 p = pos;
    p.y = pos.y - (Dot(n, pos) - Dot(n, Corner(t, 0))) / up;
    Vector3 near;
    if (!NearestPointOnTri(i, p, radius, &near, false)) continue;
    float d = Distance(near, p);
    if (d < kExact) {
      out = near;
      return true;
    }
    if (!any || Distance(p, best) > d) {
      best = near;
      any = true;
    }
  }
  out = best;
  return false;
}

Vector3 WalkBoxes::GetEdgeCrossing(int tri, int edge, float radius, const Vector3& segStart,
                                   const Vector3& segEnd) const {
  const Tri& t = mTris[tri];
  const Vector3& v1 = Corner(t, edge);
  const Vector3& v2 = Corner(t, (edge + 1) % 3);
  Vector3 d = v2 - v1;
  float len = d.Length();
  if (len >= 1e-20f) d *= radius / len;
  Vector3 out;
  ClosestPointsOnSegments(v1 + d, v2 - d, segStart, segEnd, out);
  return out;
}
