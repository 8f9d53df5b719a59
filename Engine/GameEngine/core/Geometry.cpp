/*
 * Box, sphere, segment and triangle queries. The box–segment and box–triangle tests work from
 * outcodes: a bit shared by both ends rejects at once, and an end inside the box accepts.
 * Otherwise each face plane that an edge crosses is tried through OutcodePlane, CrossingParameter
 * and WithinOtherAxes. The placed-volume tests carry one shape into the other's frame with
 * Transform::ToWorld and ToLocal, while two placed boxes are tested on separating axes. Results go
 * into caller-supplied references, which are also returned so that calls can nest.
 */
#include "core/Geometry.h"

#include "core/MathScalar.h"

#include <cmath>
#include <initializer_list>

namespace {

// The face plane that an outcode bit lies beyond: axis and coordinate.
struct FacePlane {
  // axis is 0 for x, 1 for y and 2 for z; value is the face's coordinate on that axis.
  int axis;
  float value;
};

// bit is expected to be one outcode bit. Any other value, 0 or a combination included, falls to
// the default, which is the max-Z plane.
FacePlane OutcodePlane(const BoundingBox& box, int bit) {
  switch (bit) {
    case eOutcode_BelowX: return {0, box.mMin.x};
    case eOutcode_AboveX: return {0, box.mMax.x};
    case eOutcode_BelowY: return {1, box.mMin.y};
    case eOutcode_AboveY: return {1, box.mMax.y};
    case eOutcode_BelowZ: return {2, box.mMin.z};
    default: return {2, box.mMax.z};
  }
}

// The order in which crossings of differing outcode bits are tried.
constexpr int kCrossingOrder[] = {eOutcode_BelowX, eOutcode_AboveX, eOutcode_BelowY,
                                  eOutcode_AboveY, eOutcode_BelowZ, eOutcode_AboveZ};

// The two coordinates other than axis lie within the box, bounds included.
bool WithinOtherAxes(const BoundingBox& box, const Vector3& p, int axis) {
  // The axis of the plane itself is skipped because the hit lies on it by construction. The
  // negated test makes a NaN coordinate count as outside.
  for (int i = 0; i < 3; ++i)
    if (i != axis && !(p[i] >= box.mMin[i] && p[i] <= box.mMax[i])) return false;
  return true;
}

// Parameter along start..end where the segment meets the face plane.
float CrossingParameter(const FacePlane& plane, const Vector3& start, const Vector3& end) {
  // This is only called for a bit on which the two endpoints' outcodes differ, so they lie on
  // opposite sides on this axis and the divisor is not zero. For example, plane x = 1 with start x
  // = 0 and end x = 4 gives 0.25.
  return (plane.value - start[plane.axis]) / (end[plane.axis] - start[plane.axis]);
}

bool WithinBox(const BoundingBox& box, const Vector3& p) {
  // Bounds count as inside, and a NaN coordinate fails.
  return p.x >= box.mMin.x && p.x <= box.mMax.x && p.y >= box.mMin.y && p.y <= box.mMax.y && p.z >= box.mMin.z &&
         p.z <= box.mMax.z;
}

Vector3 Axis(const Quaternion& q, int i) {
  // Gives the placed box's local axis i in world space: Right, Up or Forward turned by q.
  return q.Rotate(i == 0 ? Vector3::Right : i == 1 ? Vector3::Up : Vector3::Forward);
}

} // namespace

int BoundingBox::GetOutcode(const Vector3& p) const {
  // Each axis sets at most one bit. For example, box [0,1]^3 and point (2,-1,0.5) give AboveX |
  // BelowY = 8 | 2 = 10.
  int code = 0;
  if (p.y < mMin.y) code |= eOutcode_BelowY;
  else if (p.y > mMax.y) code |= eOutcode_AboveY;
  if (p.x < mMin.x) code |= eOutcode_BelowX;
  else if (p.x > mMax.x) code |= eOutcode_AboveX;
  if (p.z < mMin.z) code |= eOutcode_BelowZ;
  else if (p.z > mMax.z) code |= eOutcode_AboveZ;
  return code;
}

void BoundingBox::GrowToInclude(const Vector3& p) {
  // Growing from SetToPoint keeps mMin <= mMax, so a coordinate that lowers mMin cannot also raise
  // mMax, and the else is safe to take.
  for (int i = 0; i < 3; ++i) {
    if (mMin[i] > p[i]) mMin[i] = p[i];
    else if (p[i] > mMax[i]) mMax[i] = p[i];
  }
}

void BoundingBox::MoveFace(int face, const Vector3& offset) {
  // A positive offset moves a face toward +axis, which grows the box through a max face and
  // shrinks it through a min face. Values other than the six face bits change nothing.
  switch (face) {
    case eBoxFace_PosY: mMax.y += offset.y; break;
    case eBoxFace_NegY: mMin.y += offset.y; break;
    case eBoxFace_PosX: mMax.x += offset.x; break;
    case eBoxFace_NegX: mMin.x += offset.x; break;
    case eBoxFace_PosZ: mMax.z += offset.z; break;
    case eBoxFace_NegZ: mMin.z += offset.z; break;
    default: break;
  }
}

Vector3& BoundingBox::ClampPoint(Vector3& out, const Vector3& p) const {
  // The nearest point of the box to p; this is p itself when p is inside.
  out = Vector3(Clamp(p.x, mMin.x, mMax.x), Clamp(p.y, mMin.y, mMax.y), Clamp(p.z, mMin.z, mMax.z));
  return out;
}

Vector3& BoundingBox::GetFaceCenter(Vector3& out, int face) const {
  // Starts from the centre and moves only the face's axis onto that face. For example, box [0,2]^3
  // with eBoxFace_NegX gives (0,1,1).
  GetCenter(out);
  switch (face) {
    case eBoxFace_PosY: out.y = mMax.y; break;
    case eBoxFace_NegY: out.y = mMin.y; break;
    case eBoxFace_PosX: out.x = mMax.x; break;
    case eBoxFace_NegX: out.x = mMin.x; break;
    case eBoxFace_NegZ: out.z = mMin.z; break;
    default: out.z = mMax.z; break;
  }
  return out;
}

int BoundingBox::GetFaceOfPoint(const Vector3& p) const {
  // Faces are tried in the order +Z, -Z, +X, -X, +Y, so a point on an edge or corner reports the
  // first match. The point (mMax.x, y, mMax.z) answers +Z.
  if (FloatNearlyEqual(p.z)(mMax.z)) return eBoxFace_PosZ;
  if (FloatNearlyEqual(p.z)(mMin.z)) return eBoxFace_NegZ;
  if (FloatNearlyEqual(p.x)(mMax.x)) return eBoxFace_PosX;
  if (FloatNearlyEqual(p.x)(mMin.x)) return eBoxFace_NegX;
  if (FloatNearlyEqual(p.y)(mMax.y)) return eBoxFace_PosY;
  return eBoxFace_NegY;
}

int BoxFaceRotate(int face, bool forward) {
  static constexpr int kCycle[] = {eBoxFace_PosY, eBoxFace_PosZ, eBoxFace_NegX,
                                   eBoxFace_NegZ, eBoxFace_PosX, eBoxFace_NegY};
  // Stepping back is five steps forward around the six-entry cycle. From +Y (index 0), backward
  // gives index 5, which is -Y.
  for (int i = 0; i < 6; ++i)
    if (kCycle[i] == face) return kCycle[(i + (forward ? 1 : 5)) % 6];
  return 0;
}

Vector3& BoundingBox::GetCorner(int index, Vector3& out) const {
  // Index 0 is the all-max corner and 7 the all-min one. Because every bit flips, i and 7 - i are
  // always diagonally opposite, which TestTriangle relies on.
  out = Vector3(index & 1 ? mMin.x : mMax.x, index & 2 ? mMin.y : mMax.y, index & 4 ? mMin.z : mMax.z);
  return out;
}

Vector3& BoundingBox::GetCenter(Vector3& out) const {
  out = (mMin + mMax) / 2.0f;
  return out;
}

Vector3& BoundingBox::GetHalfExtents(Vector3& out) const {
  out = (mMax - mMin) / 2.0f;
  return out;
}

Sphere& BoundingBox::GetBoundingSphere(Sphere& out) const {
  out.mCenter = (mMin + mMax) / 2.0f;
  // The radius is half the diagonal, so the sphere passes through all eight corners.
  out.mRadius = (mMax - mMin).Length() / 2.0f;
  return out;
}

bool BoundingBox::IntersectsSphere(const Sphere& s) const {
  Vector3 nearest;
  // The clamped centre is the box point nearest the sphere. A centre inside the box gives distance
  // 0, and touching counts because the test is <=.
  ClampPoint(nearest, s.mCenter);
  return (s.mCenter - nearest).LengthSquared() <= s.mRadius * s.mRadius;
}

bool BoundingBox::TestTriangle(const Vector3& t0, const Vector3& t1, const Vector3& t2) const {
  const Vector3* v[3] = {&t0, &t1, &t2};
  int code[3] = {GetOutcode(t0), GetOutcode(t1), GetOutcode(t2)};
  // All three vertices lie beyond the same face, so the triangle lies wholly outside it.
  if (code[0] & code[1] & code[2]) return false;
  // One vertex inside the box is enough.
  if (code[0] == 0 || code[1] == 0 || code[2] == 0) return true;

  // Each edge is tried against every face plane on which its endpoints' outcodes disagree. A
  // crossing point that falls within that face's rectangle means the edge enters the box.
  for (int e = 0; e < 3; ++e) {
    const Vector3& start = *v[e];
    const Vector3& end = *v[(e + 1) % 3];
    int differ = code[e] ^ code[(e + 1) % 3];
    for (int bit : kCrossingOrder) {
      if (!(differ & bit)) continue;
      FacePlane plane = OutcodePlane(*this, bit);
      Vector3 hit = start + (end - start) * CrossingParameter(plane, start, end);
      if (WithinOtherAxes(*this, hit, plane.axis)) return true;
    }
  }

  // No edge enters the box, but the box may still pierce the triangle's interior. Each of the four
  // diagonals (corner i to corner 7 - i) is cut with the triangle's plane, and the cut point is
  // tested against the triangle.
  Vector3 n = Normalized(Cross(t1 - t0, t2 - t0));
  float d = -Dot(n, t0);
  for (int i = 0; i < 4; ++i) {
    Vector3 g, h;
    GetCorner(i, g);
    GetCorner(7 - i, h);
    float dg = Dot(n, g) + d, dh = Dot(n, h) + d;
    // The two corners lie on opposite sides, with zero counting as the positive side. This keeps
    // dg - dh from being zero and puts dg / (dg - dh) in 0..1; for example, dg = 1 and dh = -3
    // give 0.25.
    if ((dg >= 0.0f) != (dh >= 0.0f)) {
      Vector3 crossing = g + (h - g) * (dg / (dg - dh));
      if (PointInTriangle(crossing, t0, t1, t2)) return true;
    }
  }
  return false;
}

int BoundingBox::IntersectSegment(const Vector3& origin, const Vector3& direction, Vector3* out) const {
  // The direction is stretched into a segment 1000 times its length, so a unit direction reaches
  // 1000 units.
  Vector3 end = origin + direction * 1000.0f;
  int codeStart = GetOutcode(origin), codeEnd = GetOutcode(end);
  Vector3 hit;
  if (codeStart == 0 || codeEnd == 0) {
    // The face returned is then whatever GetFaceOfPoint assigns to the origin. That is -Y (2) when
    // the origin lies on no face.
    hit = origin;
  } else {
    // Both ends lie beyond the same face, so there is no hit.
    if (codeStart & codeEnd) return 0;
    int differ = codeStart ^ codeEnd;
    // best starts above every parameter on the segment (0..1). The first valid crossing is taken,
    // and a later one replaces it only when nearer the origin. For example, box [0,1]^3, origin
    // (-1,0.5,0.5) and direction (1,0,0): plane x = 0 gives t = 0.001 and wins over x = 1 at
    // 0.002, so the hit is (0,0.5,0.5) and the face is NegX (8).
    float best = 2.0f;
    bool found = false;
    for (int bit : kCrossingOrder) {
      if (!(differ & bit)) continue;
      FacePlane plane = OutcodePlane(*this, bit);
      float t = CrossingParameter(plane, origin, end);
      Vector3 p = origin + (end - origin) * t;
      if (WithinOtherAxes(*this, p, plane.axis) && t < best) {
        best = t;
        hit = p;
        found = true;
      }
    }
    if (!found) return 0;
  }
  if (out) *out = hit;
  return GetFaceOfPoint(hit);
}

bool BoundingBox::IntersectsOriented(const BoundingBox& a, const Transform& ta, const BoundingBox& b,
                                     const Transform& tb) {
  // Reach: the farthest corner from the box's own origin (a box need not
  // have mMin or mMax as that corner).
  auto reach = [](const BoundingBox& box) {
    return Vector3(std::fmax(std::fabs(box.mMin.x), std::fabs(box.mMax.x)),
                   std::fmax(std::fabs(box.mMin.y), std::fabs(box.mMax.y)),
                   std::fmax(std::fabs(box.mMin.z), std::fabs(box.mMax.z)))
        .Length();
  };
  // The reach is a radius about each transform's translation that holds the whole box. When the
  // translations are farther apart than the two reaches together, the boxes cannot meet. The
  // negated test also rejects a NaN distance.
  if (!(Distance(ta.mTrans, tb.mTrans) < reach(a) + reach(b))) return false;

  Vector3 ca, cb, ha, hb;
  // Centres and axes are put in world space. Half extents stay local because each box's extents
  // lie along its own turned axes.
  ca = ta.ToWorld(a.GetCenter(ca));
  cb = tb.ToWorld(b.GetCenter(cb));
  a.GetHalfExtents(ha);
  b.GetHalfExtents(hb);
  Vector3 axesA[3], axesB[3];
  for (int i = 0; i < 3; ++i) {
    axesA[i] = Axis(ta.mRot, i);
    axesB[i] = Axis(tb.mRot, i);
  }
  Vector3 between = cb - ca;
  // An axis l separates when the spread of the centres along it exceeds the two boxes' projected
  // radii. l need not be unit length, because both sides scale with it.
  auto separates = [&](const Vector3& l) {
    float ra = 0.0f, rb = 0.0f;
    for (int i = 0; i < 3; ++i) {
      ra += ha[i] * std::fabs(Dot(l, axesA[i]));
      rb += hb[i] * std::fabs(Dot(l, axesB[i]));
    }
    return std::fabs(Dot(l, between)) > ra + rb;
  };
  // The six face normals are tried first, then the nine edge-by-edge crosses. A cross of parallel
  // axes is zero, gives 0 > 0 and so never separates.
  for (int i = 0; i < 3; ++i)
    if (separates(axesA[i]) || separates(axesB[i])) return false;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      if (separates(Cross(axesA[i], axesB[j]))) return false;
  return true;
}

bool BoundingBox::ContainsOriented(const BoundingBox& a, const Transform& ta, const BoundingBox& b,
                                   const Transform& tb) {
  // All eight corners of b, each carried into a's frame: once b is turned
  // against a, its corners are not spanned by two carried diagonal corners.
  for (int i = 0; i < 8; ++i) {
    Vector3 corner;
    b.GetCorner(i, corner);
    // The corner goes to world space by tb, then into a's frame, and is tested against a's
    // unplaced bounds.
    if (!WithinBox(a, ta.ToLocal(tb.ToWorld(corner)))) return false;
  }
  return true;
}

bool Sphere::Contains(const Sphere& inner, const Sphere& outer) {
  // An empty inner sphere counts as inside anything, including an empty outer one.
  if (inner.mRadius == 0.0f) return true;
  // For example, an outer radius of 10 accepts a distance plus inner radius of up to 10.001.
  return outer.mRadius * 1.0001f >= Distance(outer.mCenter, inner.mCenter) + inner.mRadius;
}

Sphere& Sphere::Merge(const Sphere& b, Sphere& out) const {
  // When one sphere already holds the other, that sphere is the answer. Because *this is tried
  // first, two equal spheres answer *this.
  if (Contains(b, *this)) return out = *this;
  if (Contains(*this, b)) return out = b;
  Vector3 between = b.mCenter - mCenter;
  float dist = between.Length();
  // dist is not zero here, since concentric spheres are caught above. The result spans from the
  // far side of *this to the far side of b. For example, centres 0 and 10 on x with radii 1 and 3
  // give radius 7 and centre 10 * 12 / 20 = 6, spanning -1..13.
  Sphere merged(mCenter + between * ((dist + b.mRadius - mRadius) / (2.0f * dist)),
                (dist + mRadius + b.mRadius) / 2.0f);
  return out = merged;
}

bool Sphere::IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float k) const {
  float r = mRadius;
  // axis is used as unit length: u and p below are d's parts along it and across it.
  Vector3 d = mCenter - apex;
  float dd = d.LengthSquared();
  // The centre is farther from the apex than the cone's length plus the radius, so it is out of
  // reach.
  if ((r + length) * (r + length) < dd) return false;
  // The apex lies inside the sphere.
  if (dd < r * r) return true;
  float u = Dot(d, axis);
  // The sphere lies wholly behind the plane through the apex across the axis.
  if (u < -r) return false;
  Vector3 p = d - axis * u;
  // s is the sine of the half angle. u * s / k >= plen means plen / u <= tan of the half angle, so
  // the centre lies inside the cone's angle.
  float s = std::sqrt(1.0f - k * k);
  float plen = p.Length();
  // A near-zero perpendicular is used unscaled on the next line instead of being divided by its
  // tiny length.
  if (plen < 1e-20f) plen = 0.0f;
  if (u * s / k >= plen) return true;
  // edge is the unit direction of the cone's surface line on the centre's side. d's projection
  // onto it, clamped to 0..length, gives the nearest surface point, and the sphere hits when that
  // point lies within r.
  Vector3 edge = axis * k + (plen == 0.0f ? p : p / plen) * s;
  float t = std::fmin(length, std::fmax(0.0f, Dot(d, edge)));
  return r * r > (d - edge * t).LengthSquared();
}

bool PlacedSpheresOverlap(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2) {
  // The test is strict: spheres that only touch do not overlap.
  return s1.mRadius + s2.mRadius > Distance(t1.ToWorld(s1.mCenter), t2.ToWorld(s2.mCenter));
}

bool PlacedSphereContainsSphere(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2) {
  // When s2 is larger than s1, the left side is negative and the test always fails.
  return s1.mRadius - s2.mRadius > Distance(t1.ToWorld(s1.mCenter), t2.ToWorld(s2.mCenter));
}

namespace {

// The sphere's placed centre within box grown by `grow` on every side.
bool CentreWithinGrownBox(const BoundingBox& box, const Transform& tb, const Sphere& s, const Transform& ts,
                          float grow) {
  // The sphere's centre goes to world space by ts, then into the box's frame by tb. It is tested
  // against the box moved out by grow on every side, or moved in for a negative grow.
  Vector3 c = tb.ToLocal(ts.ToWorld(s.mCenter));
  Vector3 g(grow, grow, grow);
  return WithinBox(BoundingBox(box.mMin - g, box.mMax + g), c);
}

} // namespace

bool SphereTouchesPlacedBox(const BoundingBox& box, const Transform& tb, const Sphere& s, const Transform& ts) {
  // Near the corners this accepts spheres that miss. For example, box [0,1]^3 with radius 1
  // accepts the centre (1.9,1.9,1.9), which is about 1.56 from the nearest corner.
  return CentreWithinGrownBox(box, tb, s, ts, s.mRadius);
}

bool SphereInsidePlacedBox(const BoundingBox& box, const Transform& tb, const Sphere& s, const Transform& ts) {
  // The box shrinks by the radius. A radius over half the box's size crosses the bounds, and then
  // no centre passes.
  return CentreWithinGrownBox(box, tb, s, ts, -s.mRadius);
}

bool PlacedBoxInsideSphere(const Sphere& s, const Transform& ts, const BoundingBox& box, const Transform& tb) {
  Vector3 c = tb.ToLocal(ts.ToWorld(s.mCenter));
  for (int i = 0; i < 8; ++i) {
    Vector3 corner;
    // Every corner must lie strictly within the radius, measured in the box's frame.
    if (!(Distance(box.GetCorner(i, corner), c) < s.mRadius)) return false;
  }
  return true;
}

float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p) {
  Vector3 d = b - a;
  float dd = d.LengthSquared();
  if (dd == 0.0f) return Distance(p, a);
  // |(a - p) x d| / |d| is the distance to the infinite line, not to the segment. For example, a =
  // (0,0,0), b = (1,0,0) and p = (5,2,0) give 2.
  return std::sqrt(Cross(a - p, d).LengthSquared() / dd);
}

Vector3& ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p) {
  Vector3 d = b - a;
  // s / dd is p's parameter along a..b. Comparing s with 0 and dd clamps it to 0..1 before any
  // division. For example, a = (0,0,0), b = (2,0,0) and p = (3,1,0) give s = 6 > dd = 4, so the
  // answer is b.
  float s = Dot(p - a, d);
  float dd = Dot(d, d);
  if (s < 0.0f || dd == 0.0f) out = a;
  else if (s > dd) out = b;
  else out = a + d * (s / dd);
  return out;
}

Vector3& ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p) {
  // Works as the segment case, with no upper clamp.
  float s = Dot(p - origin, direction);
  float dd = direction.LengthSquared();
  if (s < 0.0f || dd == 0.0f) out = origin;
  else out = origin + direction * (s / dd);
  return out;
}

void ClosestPointsOnSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, Vector3& onA,
                             Vector3* onB) {
  Vector3 dA = a1 - a0, dB = b1 - b0;
  Vector3 n = Cross(dA, dB);
  float nn = n.LengthSquared();
  // Parallel segments have no common perpendicular: both parameters count
  // as clamped to 0.
  float s = 0.0f, t = 0.0f;
  if (nn != 0.0f) {
    Vector3 between = b0 - a0;
    // s and t are the parameters of the two infinite lines' closest points, found from the common
    // normal n = dA x dB.
    s = Dot(Cross(between, dB), n) / nn;
    t = Dot(Cross(between, dA), n) / nn;
  }
  bool aFixed = true;
  // s is clamped to 0..1, and aFixed records that onA did not come from an inside s. A NaN s falls
  // to a0.
  if (s >= 1.0f) onA = a1;
  else if (!(s > 0.0f) || nn == 0.0f) onA = a0;
  else {
    onA = a0 + dA * s;
    aFixed = false;
  }
  Vector3 pointB;
  bool bClamped = true;
  if (t >= 1.0f) pointB = b1;
  else if (!(t > 0.0f) || nn == 0.0f) pointB = b0;
  else {
    pointB = b0 + dB * t;
    bClamped = false;
  }
  // When t was clamped, the point on A becomes the one nearest the clamped point on B.
  if (bClamped) ClosestPointOnSegment(onA, a0, a1, pointB);
  if (onB) {
    // When s was clamped, the point on B is found again from the final onA, which may have just
    // been recomputed.
    if (aFixed) ClosestPointOnSegment(*onB, b0, b1, onA);
    else *onB = pointB;
  }
}

bool IntersectRayPlane(const Vector3& start, const Vector3& second, const Plane& plane, Vector3& out) {
  // second sets only the direction; its distance from start does not bound the hit.
  Vector3 dir = Normalized(second - start);
  float h = Dot(plane.normal, dir);
  if (h == 0.0f) return false;
  // With a unit normal, t solves Dot(normal, start + dir t) + d = 0. For example, normal (0,1,0)
  // and d = -2, starting at the origin heading +y, give t = 2.
  float t = -(plane.d * plane.normal.LengthSquared() + Dot(plane.normal, start)) / h;
  // A hit behind start is not reported.
  if (t < 0.0f) return false;
  out = start + dir * t;
  return true;
}

bool PointInTriangle(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2) {
  // p must lie on the normal's side of all three edges, tested as edge x (p - edge start). A point
  // on an edge gives 0 and passes. Winding does not matter, because n comes from the same
  // triangle.
  Vector3 n = Normalized(Cross(t1 - t0, t2 - t1));
  return Dot(n, Cross(t1 - t0, p - t0)) >= 0.0f && Dot(n, Cross(t2 - t1, p - t1)) >= 0.0f &&
         Dot(n, Cross(t0 - t2, p - t2)) >= 0.0f;
}

Vector3& ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& t0, const Vector3& t1,
                                const Vector3& t2) {
  Vector3 n = Normalized(Cross(t1 - t0, t2 - t0));
  // p is dropped onto the triangle's plane along n.
  Vector3 projected = p - n * (Dot(n, p) - Dot(n, t0));
  if (PointInTriangle(projected, t0, t1, t2)) return out = projected;
  // Outside the triangle, the nearest point lies on an edge. Each edge's point nearest the
  // projection is compared by its distance to p, and the first edge seeds best.
  const Vector3* corners[] = {&t0, &t1, &t2};
  float best = 0.0f;
  for (int e = 0; e < 3; ++e) {
    Vector3 candidate;
    ClosestPointOnSegment(candidate, *corners[e], *corners[(e + 1) % 3], projected);
    float dist = (candidate - p).LengthSquared();
    if (e == 0 || dist < best) {
      best = dist;
      out = candidate;
    }
  }
  return out;
}

void TriangleTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                          const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent) {
  // Solves e1 = du1 T + dv1 B and e2 = du2 T + dv2 B for T and B, with det as the UV determinant.
  // Dividing before normalising keeps the sign, so mirrored UVs flip both vectors.
  float du1 = uv1.x - uv0.x, dv1 = uv1.y - uv0.y;
  float du2 = uv2.x - uv0.x, dv2 = uv2.y - uv0.y;
  Vector3 e1 = p1 - p0, e2 = p2 - p0;
  float det = du1 * dv2 - du2 * dv1;
  // Below 1e-8, the texture coordinates are treated as collinear.
  if (std::fabs(det) < 1e-8f) {
    tangent = bitangent = Vector3();
    return;
  }
  tangent = Normalized((e1 * dv2 - e2 * dv1) / det);
  bitangent = Normalized((e2 * du1 - e1 * du2) / det);
}

Vector3 TriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0, const Vector2& uv1,
                        const Vector2& uv2) {
  // Each of these computes the whole frame and keeps one half.
  Vector3 t, b;
  TriangleTangentFrame(p0, p1, p2, uv0, uv1, uv2, t, b);
  return t;
}

Vector3 TriangleBitangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                          const Vector2& uv1, const Vector2& uv2) {
  Vector3 t, b;
  TriangleTangentFrame(p0, p1, p2, uv0, uv1, uv2, t, b);
  return b;
}

bool CollinearSegmentOverlap(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, int& first,
                             int& second) {
  Vector3 dA = Normalized(a1 - a0);
  for (const Vector3* b : {&b0, &b1}) {
    Vector3 toB = *b - a0;
    // Each end of B that is farther than about 0.03 from a0 (squared distance 0.001) must lie
    // along A's line, to a cosine of 0.99999 in either direction.
    if (toB.LengthSquared() > 0.001f && !(std::fabs(Dot(Normalized(toB), dA)) >= 0.99999f)) return false;
  }
  auto along = [](const Vector3& p, const Vector3& s0, const Vector3& s1) {
    Vector3 d = s1 - s0;
    // The parameter of p along s0..s1 is 0 at s0 and 1 at s1.
    return Dot(p - s0, d) / d.LengthSquared();
  };
  float ea0 = along(a0, b0, b1), ea1 = along(a1, b0, b1);
  float eb0 = along(b0, a0, a1), eb1 = along(b1, a0, a1);
  // A lies wholly past b1 or wholly before b0, with slack, so segments that only share an end
  // point do not overlap.
  if ((ea0 >= 0.99999f && ea1 >= 0.99999f) || (ea0 <= 0.00001f && ea1 <= 0.00001f)) return false;
  auto within = [](float e) { return e >= 0.0f && e <= 1.0f; };
  struct Rule {
    bool holds;
    int first, second;
  };
  // The first rule that holds names the overlap's ends. A inside B gives (0,1), B inside A gives
  // (2,3), and otherwise one end comes from each. For example, A = 0..2 and B = 1..3 give ea0 =
  // -0.5, ea1 = 0.5, eb0 = 0.5 and eb1 = 1.5, so the rule on eb0 and ea1 gives (2,1), the overlap
  // b0..a1.
  const Rule rules[] = {
      {within(ea0) && within(ea1), 0, 1}, {within(eb0) && within(eb1), 2, 3}, {within(ea0) && within(eb1), 0, 3},
      {within(eb0) && within(ea1), 2, 1}, {within(ea1) && within(eb1), 1, 3}, {within(ea0) && within(eb0), 0, 2},
  };
  for (const Rule& r : rules) {
    if (r.holds) {
      first = r.first, second = r.second;
      return true;
    }
  }
  return false;
}
