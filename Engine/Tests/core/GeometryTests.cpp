/*
 * Checks BoundingBox, Sphere, Transform and the free geometry functions. Random cases are compared
 * against brute-force sampling, and hand-picked cases pin exact answers. BoxRandom draws vectors,
 * unit quaternions and boxes from a seeded mt19937, so every run sees the same cases. Grown,
 * Inside and ForGrid build the sampling reference. A sampled answer is counted only where a safety
 * margin decides it, and the decided tallies require both answers to occur often enough for the
 * comparison to mean something.
 */
#include "core/Geometry.h"
#include "support/MathExpect.h"

#include <cmath>
#include <gtest/gtest.h>
#include <random>

namespace {

using mathtest::kPi;

using mathtest::ExpectNear;

struct BoxRandom {
  std::mt19937 rng;
  explicit BoxRandom(unsigned seed) : rng(seed) {}
  float U(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Vector3 V(float r) { return Vector3(U(-r, r), U(-r, r), U(-r, r)); }
  Quaternion Q() {
    Quaternion q(U(-1, 1), U(-1, 1), U(-1, 1), U(-1, 1));
    // Normalising four random components gives a valid rotation quaternion.
    return q.Normalize();
  }
  BoundingBox Box(float centre, float size) {
    Vector3 c = V(centre);
    // Half extents are at least 0.2, so no box is flat on any axis.
    Vector3 h(U(0.2f, size), U(0.2f, size), U(0.2f, size));
    return BoundingBox(c - h, c + h);
  }
};

// A negative m shrinks the box. Shrinking past a half extent makes mMin exceed mMax, and Inside is
// then false everywhere, which only turns sure answers into undecided ones.
BoundingBox Grown(const BoundingBox& b, float m) {
  return BoundingBox(b.mMin - Vector3(m, m, m), b.mMax + Vector3(m, m, m));
}

bool Inside(const BoundingBox& b, const Vector3& p) {
  return p.x >= b.mMin.x && p.x <= b.mMax.x && p.y >= b.mMin.y && p.y <= b.mMax.y && p.z >= b.mMin.z && p.z <= b.mMax.z;
}

// Calls f on an n^3 grid of the box, corners included.
template <class F>
void ForGrid(const BoundingBox& b, int n, F f) {
  for (int i = 0; i <= n; ++i)
    for (int j = 0; j <= n; ++j)
      for (int k = 0; k <= n; ++k) {
        Vector3 t(float(i) / n, float(j) / n, float(k) / n);
        f(Vector3(b.mMin.x + t.x * (b.mMax.x - b.mMin.x), b.mMin.y + t.y * (b.mMax.y - b.mMin.y),
                  b.mMin.z + t.z * (b.mMax.z - b.mMin.z)));
      }
}

// Answers from dense sampling only where the sampling decides: every point
// of a body lies within one grid step of a sample, so a margin of a step
// separates the sure answers from the undecided ones (skipped).
enum Verdict { kNo, kYes, kUndecided };

TEST(Geometry, OrientedBoxesAgreeWithDenseSampling) {
  BoxRandom rnd(1);
  int decided[2][2] = {{0, 0}, {0, 0}};
  for (int c = 0; c < 300; ++c) {
    BoundingBox a = rnd.Box(1.5f, 1.5f), b = rnd.Box(1.5f, 1.5f);
    Transform ta(rnd.Q(), rnd.V(2)), tb(rnd.Q(), rnd.V(2));
    const int n = 16;
    Vector3 ext = a.mMax - a.mMin;
    // step is a's diagonal over n, twice the farthest any point of a can lie from its nearest
    // sample, so a margin of one step is safe.
    float step = std::sqrt(ext.LengthSquared()) / n;
    // Overlap: some sample of a inside b shrunk by the margin (sure yes); no
    // sample inside b grown by it (sure no).
    bool deepIn = false, nearIn = false;
    bool allInside = true, someFarOut = false;
    ForGrid(a, n, [&](const Vector3& p) {
      // Carries a sample of a from a's frame into world space and then into b's frame, where b is
      // axis-aligned and Inside applies.
      Vector3 local = tb.ToLocal(ta.ToWorld(p));
      deepIn = deepIn || Inside(Grown(b, -step), local);
      nearIn = nearIn || Inside(Grown(b, step), local);
    });
    // Containment of b in a: the grid holds b's corners, so the samples
    // decide up to a small margin for rounding.
    ForGrid(b, n, [&](const Vector3& p) {
      Vector3 local = ta.ToLocal(tb.ToWorld(p));
      allInside = allInside && Inside(Grown(a, -1e-3f), local);
      someFarOut = someFarOut || !Inside(Grown(a, 1e-3f), local);
    });
    // A sample deep inside b proves overlap. No sample near b proves none. Anything else is
    // skipped.
    Verdict overlap = deepIn ? kYes : (!nearIn ? kNo : kUndecided);
    if (overlap != kUndecided) {
      EXPECT_EQ(BoundingBox::IntersectsOriented(a, ta, b, tb), overlap == kYes) << "case " << c;
      // The Verdict value, kNo = 0 or kYes = 1, indexes the tally.
      ++decided[0][overlap];
    }
    Verdict contained = allInside ? kYes : (someFarOut ? kNo : kUndecided);
    if (contained != kUndecided) {
      EXPECT_EQ(BoundingBox::ContainsOriented(a, ta, b, tb), contained == kYes) << "case " << c;
      ++decided[1][contained];
    }
  }
  // Small boxes inside a large one, turned against it.
  for (int c = 0; c < 100; ++c) {
    BoundingBox a(Vector3(-2, -2, -2), Vector3(2, 2, 2));
    BoundingBox b = rnd.Box(0.5f, 0.9f);
    // b is placed near a's translation, so containment can be true here, which the random pairs
    // above seldom produce.
    Transform ta(rnd.Q(), rnd.V(1)), tb(rnd.Q(), ta.mTrans + rnd.V(0.8f));
    bool all = true, far = false;
    // n = 1 samples only b's corners, which decide containment.
    ForGrid(b, 1, [&](const Vector3& p) {
      Vector3 local = ta.ToLocal(tb.ToWorld(p));
      all = all && Inside(Grown(a, -1e-3f), local);
      far = far || !Inside(Grown(a, 1e-3f), local);
    });
    if (all || far) {
      EXPECT_EQ(BoundingBox::ContainsOriented(a, ta, b, tb), all) << "inner case " << c;
      ++decided[1][all ? kYes : kNo];
    }
  }
  // A box whose farthest corner is neither mMin nor mMax still reaches a
  // box placed near that corner.
  BoundingBox lShape(Vector3(-1, 0, -0.1f), Vector3(0, 1, 0.1f)),
      tiny(Vector3(-0.05f, -0.05f, -0.05f), Vector3(0.05f, 0.05f, 0.05f));
  // tiny sits near the corner with the least x and the greatest y. At y = 1.1 its lowest face is
  // at 1.05, above the L box's top at 1, so there is no overlap.
  EXPECT_TRUE(
      BoundingBox::IntersectsOriented(lShape, Transform(), tiny, Transform(Quaternion(), Vector3(-0.95f, 0.95f, 0))));
  EXPECT_FALSE(
      BoundingBox::IntersectsOriented(lShape, Transform(), tiny, Transform(Quaternion(), Vector3(-0.95f, 1.1f, 0))));
  // A long thin box turned 45 degrees against the holder: the box spanned by
  // its two carried diagonal corners fits inside, but a third corner sticks
  // out, so the thin box is not contained.
  {
    BoundingBox thin(Vector3(0, 0, 0), Vector3(2, 0.2f, 0.2f));
    // sin and cos of pi/8 in the z and w slots give a 45-degree turn about Z.
    Transform turned(Quaternion(0, 0, std::sin(kPi / 8), std::cos(kPi / 8)), Vector3());
    Vector3 lo = turned.ToWorld(thin.mMin), hi = turned.ToWorld(thin.mMax);
    BoundingBox spanned(Vector3(std::fmin(lo.x, hi.x), std::fmin(lo.y, hi.y), std::fmin(lo.z, hi.z)),
                        Vector3(std::fmax(lo.x, hi.x), std::fmax(lo.y, hi.y), std::fmax(lo.z, hi.z)));
    BoundingBox holder = Grown(spanned, 0.05f);
    bool cornerOut = false;
    ForGrid(thin, 1, [&](const Vector3& p) { cornerOut = cornerOut || !Inside(holder, turned.ToWorld(p)); });
    ASSERT_TRUE(cornerOut);
    EXPECT_FALSE(BoundingBox::ContainsOriented(holder, Transform(), thin, turned));
    // Grown by 0.5, the holder also takes the corner that sticks out.
    EXPECT_TRUE(BoundingBox::ContainsOriented(Grown(holder, 0.5f), Transform(), thin, turned));
  }
  // Both answers were exercised for both tests.
  EXPECT_GT(decided[0][kYes], 20);
  EXPECT_GT(decided[0][kNo], 20);
  EXPECT_GT(decided[1][kYes], 10);
  EXPECT_GT(decided[1][kNo], 20);
}

TEST(Geometry, TriangleTestAgreesWithDenseSampling) {
  BoxRandom rnd(2);
  int decided[2] = {0, 0};
  for (int c = 0; c < 400; ++c) {
    BoundingBox box = rnd.Box(0.5f, 1.0f);
    // Every third case uses a wider spread, giving large triangles that reach past the box.
    float spread = c % 3 == 0 ? 6.0f : 2.5f;
    Vector3 t0 = rnd.V(spread), t1 = rnd.V(spread), t2 = rnd.V(spread);
    const int n = 120;
    float edge = std::fmax(Distance(t0, t1), std::fmax(Distance(t1, t2), Distance(t2, t0)));
    // The sample spacing along the longest edge bounds how far any point of the triangle lies from
    // a sample.
    float margin = edge / n;
    bool deep = false, near = false;
    // Sampling stops at the first deep sample, because that alone decides. near may then be
    // incomplete, but it is not used in that case.
    for (int i = 0; i <= n && !deep; ++i)
      for (int j = 0; i + j <= n; ++j) {
        Vector3 p = t0 + (t1 - t0) * (float(i) / n) + (t2 - t0) * (float(j) / n);
        deep = deep || Inside(Grown(box, -margin), p);
        near = near || Inside(Grown(box, margin), p);
      }
    if (deep || !near) {
      EXPECT_EQ(box.TestTriangle(t0, t1, t2), deep) << "case " << c;
      ++decided[deep];
    }
  }
  EXPECT_GT(decided[0], 50);
  EXPECT_GT(decided[1], 50);
}

TEST(Geometry, ClosestPointsAgreeWithParameterGrids) {
  BoxRandom rnd(3);
  for (int c = 0; c < 60; ++c) {
    Vector3 a = rnd.V(3), b = rnd.V(3), p = rnd.V(4);
    Vector3 got;
    ClosestPointOnSegment(got, a, b, p);
    float best = 1e30f;
    // Each exact answer must be no farther than the best point on a fine parameter grid, plus a
    // small tolerance.
    for (int i = 0; i <= 4000; ++i) best = std::fmin(best, Distance(a + (b - a) * (i / 4000.0f), p));
    EXPECT_LE(Distance(got, p), best + 1e-4f);
    // The point at parameter 3 lies on the infinite line beyond b, so PointLineDistance measures
    // to the line, not to the segment.
    EXPECT_NEAR(PointLineDistance(a, b, a + (b - a) * 3.0f), 0.0f, 1e-3f);

    Vector3 dir = rnd.V(1);
    ClosestPointOnRay(got, a, dir, p);
    best = 1e30f;
    // Samples the ray for parameters 0 to 20, far enough along for these short vectors.
    for (int i = 0; i <= 20000; ++i) best = std::fmin(best, Distance(a + dir * (i / 1000.0f), p));
    EXPECT_LE(Distance(got, p), best + 1e-4f);

    // Segment pairs.
    Vector3 a0 = rnd.V(3), a1 = rnd.V(3), b0 = rnd.V(3), b1 = rnd.V(3);
    // Nearly parallel pairs test the case where the closest points are poorly determined.
    if (c % 4 == 0) b1 = b0 + (a1 - a0) * 0.7f + rnd.V(0.05f); // nearly parallel
    Vector3 onA, onB;
    ClosestPointsOnSegments(a0, a1, b0, b1, onA, &onB);
    best = 1e30f;
    const int n = 400;
    for (int i = 0; i <= n; ++i) {
      Vector3 pa = a0 + (a1 - a0) * (float(i) / n);
      for (int j = 0; j <= n; ++j) best = std::fmin(best, Distance(pa, b0 + (b1 - b0) * (float(j) / n)));
    }
    EXPECT_LE(Distance(onA, onB), best + 1e-4f) << "segments " << c;
    EXPECT_NEAR(PointLineDistance(a0, a1, onA), 0.0f, 1e-4f);
    EXPECT_NEAR(PointLineDistance(b0, b1, onB), 0.0f, 1e-4f);

    // Triangles.
    Vector3 t0 = rnd.V(3), t1 = rnd.V(3), t2 = rnd.V(3);
    ClosestPointOnTriangle(got, p, t0, t1, t2);
    best = 1e30f;
    const int m = 300;
    for (int i = 0; i <= m; ++i)
      for (int j = 0; i + j <= m; ++j)
        best = std::fmin(best, Distance(t0 + (t1 - t0) * (float(i) / m) + (t2 - t0) * (float(j) / m), p));
    EXPECT_LE(Distance(got, p), best + 1e-4f) << "triangle " << c;
  }
}

TEST(Geometry, BoxQueries) {
  BoundingBox box(Vector3(-1, -2, -3), Vector3(1, 2, 3));
  Vector3 v;
  // The centre lies on no face, and the expected answer is NegY.
  EXPECT_EQ(box.GetFaceOfPoint(box.GetCenter(v)), eBoxFace_NegY);
  struct FaceCase {
    Vector3 p;
    int face;
  };
  // At the corner (1,2,3), where three faces meet, PosZ wins. On the X/Y edge PosX wins. Points
  // just outside by a float step still get their face.
  const FaceCase faces[] = {{{1, 2, 3}, eBoxFace_PosZ},          {{1, 2, -3.0000005f}, eBoxFace_NegZ},
                            {{1.0000009f, 2, 0}, eBoxFace_PosX}, {{-1, 2, 0}, eBoxFace_NegX},
                            {{0, 2, 0}, eBoxFace_PosY},          {{0, -2, 0}, eBoxFace_NegY}};
  for (const FaceCase& f : faces) EXPECT_EQ(box.GetFaceOfPoint(f.p), f.face);

  int face = eBoxFace_PosY;
  const int cycle[] = {eBoxFace_PosZ, eBoxFace_NegX, eBoxFace_NegZ, eBoxFace_PosX, eBoxFace_NegY, eBoxFace_PosY};
  // Forward rotation steps PosY, PosZ, NegX, NegZ, PosX, NegY and back to PosY. Backward rotation
  // undoes each step.
  for (int next : cycle) {
    EXPECT_EQ(BoxFaceRotate(next, false), face);
    face = BoxFaceRotate(face, true);
    EXPECT_EQ(face, next);
  }
  EXPECT_EQ(BoxFaceRotate(3, true), 0);
  EXPECT_EQ(BoxFaceRotate(64, false), 0);

  EXPECT_EQ(box.GetCorner(0, v), Vector3(1, 2, 3));
  EXPECT_EQ(box.GetCorner(5, v), Vector3(-1, 2, -3));
  EXPECT_EQ(box.GetFaceCenter(v, eBoxFace_NegX), Vector3(-1, 0, 0));
  // The out-of-range face 99 gives the PosZ face centre (0,0,3).
  EXPECT_EQ(box.GetFaceCenter(v, 99), Vector3(0, 0, 3));
  EXPECT_EQ(box.GetHalfExtents(v), Vector3(1, 2, 3));
  Sphere bound;
  box.GetBoundingSphere(bound);
  // The radius is the half diagonal: sqrt(1+4+9) = sqrt(14).
  EXPECT_FLOAT_EQ(bound.mRadius, std::sqrt(14.0f));
  EXPECT_EQ(box.ClampPoint(v, Vector3(5, -5, 0)), Vector3(1, -2, 0));
  EXPECT_TRUE(box.IntersectsSphere(Sphere(Vector3(2, 0, 0), 1)));
  // The nearest box point to (2,3,0) is (1,2,0), sqrt(2) away, more than the radius of 1.
  EXPECT_FALSE(box.IntersectsSphere(Sphere(Vector3(2, 3, 0), 1)));

  BoundingBox grow(Vector3(0, 0, 0), Vector3(1, 1, 1));
  grow.GrowToInclude(Vector3(-1, 2, 0.5f));
  EXPECT_EQ(grow.mMin, Vector3(-1, 0, 0));
  EXPECT_EQ(grow.mMax, Vector3(1, 2, 1));
  // MoveFace adds the point's component on the face's axis: max.x goes from 1 to 1+3 = 4, and
  // min.y from 0 to -1. Face 6 changes nothing.
  grow.MoveFace(eBoxFace_PosX, Vector3(3, 7, 7));
  grow.MoveFace(eBoxFace_NegY, Vector3(7, -1, 7));
  grow.MoveFace(6, Vector3(7, 7, 7));
  EXPECT_EQ(grow.mMax, Vector3(4, 2, 1));
  EXPECT_EQ(grow.mMin, Vector3(-1, -1, 0));
  grow.SetToPoint(Vector3(1, 2, 3));
  EXPECT_EQ(grow.mMin, grow.mMax);

  // A large triangle whose interior crosses the box while its corners and
  // edges stay outside: only the diagonal test finds it.
  BoundingBox unit(Vector3(-1, -1, -1), Vector3(1, 1, 1));
  EXPECT_TRUE(unit.TestTriangle(Vector3(-50, -50, 0.2f), Vector3(50, -50, 0.2f), Vector3(0, 60, -0.1f)));
  EXPECT_FALSE(unit.TestTriangle(Vector3(-50, -50, 2), Vector3(50, -50, 2), Vector3(0, 60, 3)));
  // A triangle with a vertex at the box centre intersects it.
  EXPECT_TRUE(unit.TestTriangle(Vector3(0, 0, 0), Vector3(5, 5, 5), Vector3(5, 0, 5)));

  // Segments: from inside, only the end inside (the origin either way), a
  // hit on a face, a miss.
  Vector3 hit;
  EXPECT_EQ(unit.IntersectSegment(Vector3(0.5f, 0, 0), Vector3(1, 0, 0), &hit), eBoxFace_NegY);
  EXPECT_EQ(hit, Vector3(0.5f, 0, 0));
  EXPECT_EQ(unit.IntersectSegment(Vector3(-1000.5f, 0.5f, 0), Vector3(1, 0, 0), &hit), eBoxFace_NegY);
  EXPECT_EQ(hit, Vector3(-1000.5f, 0.5f, 0));
  EXPECT_EQ(unit.IntersectSegment(Vector3(-5, 0.25f, 0.5f), Vector3(0.01f, 0, 0), &hit), eBoxFace_NegX);
  ExpectNear(hit, Vector3(-1, 0.25f, 0.5f), 1e-5f);
  EXPECT_EQ(unit.IntersectSegment(Vector3(0.5f, 0.5f, 9), Vector3(0, 0, -1), &hit), eBoxFace_PosZ);
  ExpectNear(hit, Vector3(0.5f, 0.5f, 1), 1e-5f);
  // A return of 0 means no hit, and the hit point is optional.
  EXPECT_EQ(unit.IntersectSegment(Vector3(-5, 3, 0), Vector3(1, 0, 0)), 0);
  EXPECT_EQ(unit.IntersectSegment(Vector3(-5, 0, 0), Vector3(0, 0, 1)), 0);
}

TEST(Geometry, SpheresAndPlacedVolumes) {
  Sphere big(Vector3(0, 0, 0), 10), empty(Vector3(50, 0, 0), 0), out;
  // The arguments are (inner, outer). Radius 5 at x = 5 touches big's edge at 10. The extra 0.0009
  // is under 0.01% and passes, while 0.002 fails.
  EXPECT_TRUE(Sphere::Contains(Sphere(Vector3(5, 0, 0), 5.0009f), big)); // within 0.01%
  EXPECT_FALSE(Sphere::Contains(Sphere(Vector3(5, 0, 0), 5.002f), big));
  // A zero-radius sphere is expected to count as contained, even 50 units away.
  EXPECT_TRUE(Sphere::Contains(empty, big));
  big.Merge(empty, out);
  EXPECT_EQ(out.mCenter, big.mCenter);
  EXPECT_EQ(out.mRadius, big.mRadius);
  empty.Merge(big, out);
  EXPECT_EQ(out.mRadius, big.mRadius);
  // The spans -3..-1 and 2..6 merge to -3..6, giving centre 1.5 and radius 4.5.
  Sphere(Vector3(-2, 0, 0), 1).Merge(Sphere(Vector3(4, 0, 0), 2), out);
  ExpectNear(out.mCenter, Vector3(1.5f, 0, 0), 1e-5f);
  EXPECT_FLOAT_EQ(out.mRadius, 4.5f);

  // Cone along +X from the origin, length 10, half angle 30 degrees.
  const float k = std::cos(kPi / 6);
  struct ConeCase {
    Sphere s;
    bool hit;
  };
  // At x = 5 the cone's radius is 5·tan 30° ≈ 2.89, so y = 2.5 is inside and 3.5 is outside. The
  // radius-1 sphere at (5,3.5) lies about 0.53 from the cone's side, so it hits. The spheres at
  // 11.5 and 10.5 test the far cap at length 10.
  const ConeCase cones[] = {
      {{{5, 0, 0}, 0.1f}, true},      {{{5, 2.5f, 0}, 0.1f}, true},  {{{5, 3.5f, 0}, 0.1f}, false},
      {{{5, 3.5f, 0}, 1.0f}, true},   {{{-2, 0, 0}, 1.0f}, false},   {{{0.2f, 0, 0}, 0.5f}, true},
      {{{11.5f, 0, 0}, 1.0f}, false}, {{{10.5f, 0, 0}, 1.0f}, true},
  };
  for (const ConeCase& c : cones)
    EXPECT_EQ(c.s.IntersectsCone(Vector3(0, 0, 0), Vector3(1, 0, 0), 10, k), c.hit)
        << c.s.mCenter.x << "," << c.s.mCenter.y;

  // Placed volumes: a quarter turn about +Z carries local +X to world +Y.
  float h = std::sqrt(0.5f);
  Transform turned(Quaternion(0, 0, h, h), Vector3(10, 0, 0)), at0;
  Sphere unitAt1x(Vector3(1, 0, 0), 1);
  // In world space unitAt1x is centred at (10,1,0). The other centre is 1.5 away, less than the
  // radii's sum of 2. At 938 the distance is sqrt(2) ≈ 1.414, which exceeds 1.4.
  EXPECT_TRUE(PlacedSpheresOverlap(unitAt1x, turned, Sphere(Vector3(10, 2.5f, 0), 1), at0));
  EXPECT_FALSE(PlacedSpheresOverlap(unitAt1x, turned, Sphere(Vector3(11, 0, 0), 0.4f), at0));
  // The radius-3 sphere is centred at world (10,0,0). 1+1 fits within 3, but at 940 2.5+1 does
  // not.
  EXPECT_TRUE(PlacedSphereContainsSphere(Sphere(Vector3(0, 0, 0), 3), turned, Sphere(Vector3(10, 1, 0), 1), at0));
  EXPECT_FALSE(PlacedSphereContainsSphere(Sphere(Vector3(0, 0, 0), 3), turned, Sphere(Vector3(10, 2.5f, 0), 1), at0));
  // In world space the slab spans x 9..11, y 0..4 and z -1..1. A sphere at y 4.5 needs a radius
  // over 0.5 to touch it, and one at y 3.6 with radius 0.5 reaches 4.1 and is not inside.
  BoundingBox slab(Vector3(0, -1, -1), Vector3(4, 1, 1)); // local +X is world +Y
  EXPECT_TRUE(SphereTouchesPlacedBox(slab, turned, Sphere(Vector3(10, 4.5f, 0), 0.6f), at0));
  EXPECT_FALSE(SphereTouchesPlacedBox(slab, turned, Sphere(Vector3(10, 4.5f, 0), 0.4f), at0));
  EXPECT_TRUE(SphereInsidePlacedBox(slab, turned, Sphere(Vector3(10, 2, 0), 0.5f), at0));
  EXPECT_FALSE(SphereInsidePlacedBox(slab, turned, Sphere(Vector3(10, 3.6f, 0), 0.5f), at0));
  // Corners lie sqrt(6) from the slab's centre.
  EXPECT_TRUE(PlacedBoxInsideSphere(Sphere(Vector3(10, 2, 0), 2.46f), at0, slab, turned));
  EXPECT_FALSE(PlacedBoxInsideSphere(Sphere(Vector3(10, 2, 0), 2.44f), at0, slab, turned));
}

TEST(Geometry, LinesPlanesTrianglesAndDegenerateInputs) {
  Vector3 out(9, 9, 9);
  // The plane satisfies n·p + d = 0, so normal +Y with d = -2 is y = 2.
  Plane ground{Vector3(0, 1, 0), -2}; // y = 2
  // The second argument is a further point on the ray. Moving by (0,-1,1) reaches y = 2 after 3
  // steps, at (1,2,4).
  EXPECT_TRUE(IntersectRayPlane(Vector3(1, 5, 1), Vector3(1, 4, 2), ground, out));
  ExpectNear(out, Vector3(1, 2, 4), 1e-5f);
  EXPECT_FALSE(IntersectRayPlane(Vector3(0, 5, 0), Vector3(1, 5, 0), ground, out)); // along it
  EXPECT_FALSE(IntersectRayPlane(Vector3(0, 5, 0), Vector3(0, 6, 0), ground, out)); // behind
  EXPECT_FALSE(IntersectRayPlane(Vector3(0, 5, 0), Vector3(0, 5, 0), ground, out)); // one point

  const Vector3 t0(0, 0, 0), t1(2, 0, 0), t2(0, 2, 0);
  // Points on an edge and at a vertex pass, and so does a point 7 off the triangle's plane.
  for (const Vector3& p : {Vector3(1, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 0), Vector3(0.5f, 0.5f, 7)})
    EXPECT_TRUE(PointInTriangle(p, t0, t1, t2));
  // x + y = 2.1 lies beyond the hypotenuse x + y = 2.
  EXPECT_FALSE(PointInTriangle(Vector3(1.1f, 1, 0), t0, t1, t2));
  EXPECT_TRUE(PointInTriangle(Vector3(40, -3, 8), t0, t1, Vector3(4, 0, 0))); // degenerate: all pass

  // Parallel segments: A's point nearest b0, then B's point nearest that.
  Vector3 onA, onB;
  ClosestPointsOnSegments(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(6, 1, 0), Vector3(2, 1, 0), onA, &onB);
  EXPECT_EQ(onA, Vector3(4, 0, 0));
  EXPECT_EQ(onB, Vector3(4, 1, 0));

  int first = -1, second = -1;
  EXPECT_TRUE(
      CollinearSegmentOverlap(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0), first, second));
  // The codes in first and second are pinned for a partial overlap (B runs 1..3 against A's 0..2)
  // and, below, for B lying wholly within A.
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 1);
  EXPECT_TRUE(
      CollinearSegmentOverlap(Vector3(0, 0, 0), Vector3(4, 0, 0), Vector3(1, 0, 0), Vector3(3, 0, 0), first, second));
  EXPECT_EQ(first, 2);
  EXPECT_EQ(second, 3);
  EXPECT_FALSE(
      CollinearSegmentOverlap(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(3, 0, 0), Vector3(5, 0, 0), first, second));
  // b0 lies off A's line, so the segments are not collinear and there is no overlap.
  EXPECT_FALSE(
      CollinearSegmentOverlap(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(1, 1, 0), Vector3(3, 0, 0), first, second));

  Vector3 tangent, bitangent;
  // A change of 1 in u runs along world +X and a change of 1 in v runs along world +Z, so the
  // normalised frame is +X and +Z.
  TriangleTangentFrame(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 3), Vector2(0, 0), Vector2(1, 0),
                       Vector2(0, 1), tangent, bitangent);
  ExpectNear(tangent, Vector3(1, 0, 0), 1e-5f);
  ExpectNear(bitangent, Vector3(0, 0, 1), 1e-5f);
  // Collinear UVs give no frame, and both outputs are set to zero.
  TriangleTangentFrame(Vector3(0, 0, 0), Vector3(2, 0, 0), Vector3(0, 0, 3), Vector2(0, 0), Vector2(1, 1),
                       Vector2(2, 2), tangent, bitangent);
  EXPECT_EQ(tangent, Vector3(0, 0, 0));
  EXPECT_EQ(bitangent, Vector3(0, 0, 0));
  ExpectNear(TriangleBitangent(Vector3(0, 0, 0), Vector3(0, 1, 0), Vector3(1, 0, 0), Vector2(0, 0), Vector2(0, 1),
                               Vector2(1, 0)),
             Vector3(0, 1, 0), 1e-5f);

  // Degenerate lines and rays answer with their one point.
  const Vector3 a(1, 2, 3), p(4, 6, 3);
  EXPECT_EQ(ClosestPointOnSegment(out, a, a, p), a);
  EXPECT_EQ(ClosestPointOnRay(out, a, Vector3(0, 0, 0), p), a);
  // A degenerate line gives the distance to its single point: (3,4,0) has length 5.
  EXPECT_FLOAT_EQ(PointLineDistance(a, a, p), 5.0f);
  // The distance from (7,3,4) to the X axis is sqrt(9+16) = 5.
  EXPECT_FLOAT_EQ(PointLineDistance(Vector3(0, 0, 0), Vector3(1, 0, 0), Vector3(7, 3, 4)), 5.0f);
}

} // namespace
