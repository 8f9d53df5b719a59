#pragma once
#include "core/Quaternion.h"
#include "core/Vector.h"

// Bounding volumes and geometric queries, all single precision. None
// allocates, reports or fails.

struct Sphere;

// One bit per face of a box.
enum BoxFace : int {
  eBoxFace_PosY = 1,
  eBoxFace_NegY = 2,
  eBoxFace_PosX = 4,
  eBoxFace_NegX = 8,
  eBoxFace_PosZ = 16,
  eBoxFace_NegZ = 32,
};

// Outcode bits of a point against a box, at most one per axis (the lower
// bound is tested first). The X and Z bits name the opposite faces from
// BoxFace; the Y bits agree.
enum BoxOutcode : int {
  eOutcode_AboveY = 1,
  eOutcode_BelowY = 2,
  eOutcode_BelowX = 4,
  eOutcode_AboveX = 8,
  eOutcode_BelowZ = 16,
  eOutcode_AboveZ = 32,
};

struct BoundingBox {
  Vector3 mMin, mMax;

  // Its type description (members mMin, mMax); the reflection layer builds
  // it (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class BoundingBox";
  static void InitMetaClassDescription(MetaClassDescription& description);

  constexpr BoundingBox() = default;
  constexpr BoundingBox(const Vector3& min, const Vector3& max) : mMin(min), mMax(max) {}

  int GetOutcode(const Vector3& p) const;

  void GrowToInclude(const Vector3& p);
  void SetToPoint(const Vector3& p) { mMin = mMax = p; }
  // Moves one face along its axis by the offset's component on that axis.
  void MoveFace(int face, const Vector3& offset);
  Vector3& ClampPoint(Vector3& out, const Vector3& p) const;
  // Values other than 1, 2, 4, 8 and 32 give the +Z face.
  Vector3& GetFaceCenter(Vector3& out, int face) const;
  // The face p lies on (tolerance 1e-6); 2 for points on no face.
  int GetFaceOfPoint(const Vector3& p) const;
  // Bit 0, 1, 2 of index set: mMin on x, y, z; clear: mMax.
  Vector3& GetCorner(int index, Vector3& out) const;
  Vector3& GetCenter(Vector3& out) const;
  Vector3& GetHalfExtents(Vector3& out) const;
  Sphere& GetBoundingSphere(Sphere& out) const;

  bool IntersectsSphere(const Sphere& s) const;
  bool TestTriangle(const Vector3& t0, const Vector3& t1, const Vector3& t2) const;
  // Face bit of the face first hit by the segment origin .. origin +
  // 1000 direction, or 0. A segment that starts or ends inside hits at its origin.
  int IntersectSegment(const Vector3& origin, const Vector3& direction, Vector3* hit = nullptr) const;

  // Placed boxes: true when they overlap (separating axes).
  static bool IntersectsOriented(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb);
  // True when placed box b lies inside placed box a (bounds included).
  static bool ContainsOriented(const BoundingBox& a, const Transform& ta, const BoundingBox& b, const Transform& tb);
};

// The next face of the cycle +Y, +Z, -X, -Z, +X, -Y when forward, else the
// previous one; 0 for anything that is not a single face bit.
int BoxFaceRotate(int face, bool forward);

// A radius of 0 marks an empty sphere.
struct Sphere {
  Vector3 mCenter;
  float mRadius = 0.0f;

  // Its type description (members mCenter, mRadius), built by the
  // reflection layer (meta/CoreTypeMeta.cpp).
  static constexpr char kMetaTypeName[] = "class Sphere";
  static void InitMetaClassDescription(MetaClassDescription& description);

  constexpr Sphere() = default;
  constexpr Sphere(const Vector3& center, float radius) : mCenter(center), mRadius(radius) {}

  // inner lies inside outer, with 0.01% of slack on the outer radius.
  static bool Contains(const Sphere& inner, const Sphere& outer);
  Sphere& Merge(const Sphere& b, Sphere& out) const;
  bool IntersectsCone(const Vector3& apex, const Vector3& axis, float length, float cosHalfAngle) const;
};

bool PlacedSpheresOverlap(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2);
bool PlacedSphereContainsSphere(const Sphere& s1, const Transform& t1, const Sphere& s2, const Transform& t2);
// Coarse: the box is grown by the radius on every side.
bool SphereTouchesPlacedBox(const BoundingBox& box, const Transform& tb, const Sphere& s, const Transform& ts);
bool SphereInsidePlacedBox(const BoundingBox& box, const Transform& tb, const Sphere& s, const Transform& ts);
bool PlacedBoxInsideSphere(const Sphere& s, const Transform& ts, const BoundingBox& box, const Transform& tb);

// Points x with Dot(normal, x) + d = 0.
struct Plane {
  Vector3 normal;
  float d = 0.0f;
};

// Degenerate lines and rays (a = b, a zero direction) answer with their one
// point rather than a value that is not a number.
float PointLineDistance(const Vector3& a, const Vector3& b, const Vector3& p);
Vector3& ClosestPointOnSegment(Vector3& out, const Vector3& a, const Vector3& b, const Vector3& p);
Vector3& ClosestPointOnRay(Vector3& out, const Vector3& origin, const Vector3& direction, const Vector3& p);
void ClosestPointsOnSegments(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, Vector3& onA,
                             Vector3* onB = nullptr);
// False when the ray runs along the plane, starts beyond it, or its two
// points are equal.
bool IntersectRayPlane(const Vector3& start, const Vector3& second, const Plane& plane, Vector3& out);
// p projected along the triangle's normal lies inside or on an edge; every
// point passes for a degenerate triangle.
bool PointInTriangle(const Vector3& p, const Vector3& t0, const Vector3& t1, const Vector3& t2);
Vector3& ClosestPointOnTriangle(Vector3& out, const Vector3& p, const Vector3& t0, const Vector3& t1,
                                const Vector3& t2);

// Tangent and bitangent of a textured triangle; zero when the texture
// coordinates are degenerate.
void TriangleTangentFrame(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                          const Vector2& uv1, const Vector2& uv2, Vector3& tangent, Vector3& bitangent);
Vector3 TriangleTangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0, const Vector2& uv1,
                        const Vector2& uv2);
Vector3 TriangleBitangent(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector2& uv0,
                          const Vector2& uv1, const Vector2& uv2);

// Overlap of two collinear segments as two endpoint indices (0 a0, 1 a1,
// 2 b0, 3 b1); false when they are not collinear or do not overlap.
bool CollinearSegmentOverlap(const Vector3& a0, const Vector3& a1, const Vector3& b0, const Vector3& b1, int& first,
                             int& second);
