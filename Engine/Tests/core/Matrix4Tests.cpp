/*
 * Checks the engine's projection, view, rotation and composition matrices against glm and against
 * quaternion rotation. It then pins down edge cases: singular inverses, the strict IsIdentity
 * tolerance, element-wise operators and transposition. Engine matrices keep translation in row 3,
 * as the transpose check at the end shows.
 */
#include "core/Matrix4.h"
#include "support/MathExpect.h"

#include <cmath>
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <gtest/gtest.h>
#include <random>

namespace {

// glm multiplies column vectors, so its matrices are the engine's
// transposes: glm's m[i][j] (column i, row j) is the engine's m[i][j].
void ExpectSameAsGlm(const Matrix4& ours, const glm::mat4& theirs, float tolerance = 1e-5f) {
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ours.m[i][j], theirs[i][j], tolerance) << i << "," << j;
}

using mathtest::ExpectNear;

glm::vec3 G(const Vector3& v) { return glm::vec3(v.x, v.y, v.z); }

TEST(Matrix4, ProjectionsAndViewsMatchGlm) {
  struct Volume {
    float w, h, zn, zf;
  };
  // Each volume is width, height, near and far. The glm calls describe the same volume with
  // half-extents on each side of the axis and depth mapped to [0, 1].
  const Volume volumes[] = {{2, 1.5f, 0.1f, 100}, {16, 9, 1, 5000}, {0.5f, 0.5f, 0.01f, 10}};
  for (const Volume& v : volumes) {
    SCOPED_TRACE(v.w);
    Matrix4 m;
    ExpectSameAsGlm(m.SetPerspectiveLH(v.w, v.h, v.zn, v.zf),
                    glm::frustumLH_ZO(-v.w / 2, v.w / 2, -v.h / 2, v.h / 2, v.zn, v.zf));
    ExpectSameAsGlm(m.SetPerspectiveRH(v.w, v.h, v.zn, v.zf),
                    glm::frustumRH_ZO(-v.w / 2, v.w / 2, -v.h / 2, v.h / 2, v.zn, v.zf));
    // The vertical field of view whose half-angle tangent is (h / 2) / zn describes the same
    // frustum; for h = 1.5 and zn = 0.1 that tangent is 7.5.
    float fov = 2.0f * std::atan(v.h / 2.0f / v.zn), aspect = v.w / v.h;
    ExpectSameAsGlm(m.SetPerspectiveFovLH(fov, aspect, v.zn, v.zf), glm::perspectiveLH_ZO(fov, aspect, v.zn, v.zf));
    ExpectSameAsGlm(m.SetPerspectiveFovRH(fov, aspect, v.zn, v.zf), glm::perspectiveRH_ZO(fov, aspect, v.zn, v.zf));
    ExpectSameAsGlm(m.SetOrthoLH(v.w, v.h, v.zn, v.zf),
                    glm::orthoLH_ZO(-v.w / 2, v.w / 2, -v.h / 2, v.h / 2, v.zn, v.zf));
    ExpectSameAsGlm(m.SetOrthoRH(v.w, v.h, v.zn, v.zf),
                    glm::orthoRH_ZO(-v.w / 2, v.w / 2, -v.h / 2, v.h / 2, v.zn, v.zf));
    ExpectSameAsGlm(m.SetOrthoOffCenterLH(-1, v.w, -2, v.h, v.zn, v.zf),
                    glm::orthoLH_ZO(-1.0f, v.w, -2.0f, v.h, v.zn, v.zf));
    ExpectSameAsGlm(m.SetOrthoOffCenterRH(-1, v.w, -2, v.h, v.zn, v.zf),
                    glm::orthoRH_ZO(-1.0f, v.w, -2.0f, v.h, v.zn, v.zf));
  }
  std::mt19937 rng(5);
  std::uniform_real_distribution<float> u(-10, 10);
  for (int i = 0; i < 20; ++i) {
    Vector3 eye(u(rng), u(rng), u(rng)), target(u(rng), u(rng), u(rng));
    // The fixed 10 biases up toward +Y before normalizing.
    Vector3 up = Normalized(Vector3(u(rng), 10, u(rng)));
    Matrix4 m;
    ExpectSameAsGlm(m.SetLookAtLH(eye, target, up), glm::lookAtLH(G(eye), G(target), G(up)), 2e-5f);
    ExpectSameAsGlm(m.SetLookAtRH(eye, target, up), glm::lookAtRH(G(eye), G(target), G(up)), 2e-5f);
  }
}

TEST(Matrix4, RotationAgreesWithQuaternionRotation) {
  std::mt19937 rng(9);
  std::uniform_real_distribution<float> u(-1, 1);
  for (int i = 0; i < 50; ++i) {
    Quaternion q(u(rng), u(rng), u(rng), u(rng));
    q.Normalize();
    Vector3 v(u(rng) * 4, u(rng) * 4, u(rng) * 4), t(u(rng), u(rng), u(rng));
    Matrix4 r;
    r.SetRotation(q);
    ExpectNear(r.TransformPoint(v), q.Rotate(v), 1e-5f);
    // Scale, then rotate, then translate.
    Vector3 s(2, 0.5f, 3);
    Matrix4 c;
    c.Compose(s, q, t);
    ExpectNear(c.TransformPoint(v), q.Rotate(Vector3(v.x * s.x, v.y * s.y, v.z * s.z)) + t, 1e-4f);
    Matrix4 rt;
    rt.SetRotationTranslation(q, t);
    ExpectNear(rt.TransformPoint(v), q.Rotate(v) + t, 1e-5f);
  }
}

TEST(Matrix4, EdgeCases) {
  // Singular input gives exactly the identity from both general inverses.
  Matrix4 zero, rank3, out;
  zero.SetZero();
  rank3.SetScale(1, 2, 0);
  for (const Matrix4* m : {&zero, &rank3}) {
    // A 1e-30 tolerance makes the check all but exact.
    EXPECT_TRUE(m->Inverse(out).IsIdentity(1e-30f));
    // Cleared so an identity left by Inverse cannot pass for the Gauss-Jordan result.
    out.SetZero();
    EXPECT_TRUE(m->InverseGaussJordan(out).IsIdentity(1e-30f));
    EXPECT_EQ(m->Determinant(), 0.0f);
  }

  Vector3 t(1, 2, 3);
  Matrix4 composed, translation;
  // With unit scale and identity rotation, Compose matches SetTranslation exactly, not just within
  // a tolerance.
  composed.Compose(Vector3(1, 1, 1), Quaternion::Identity, t);
  translation.SetTranslation(t);
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(composed.m[i][j], translation.m[i][j]);

  // (1, 0, 0, 1) times a quarter turn about +Y.
  float h = std::sqrt(0.5f);
  Matrix4 quarterY;
  quarterY.SetRotation(Quaternion(0, h, 0, h));
  ExpectNear(quarterY.TransformPoint(Vector3(1, 0, 0)), Vector3(0, 0, -1), 1e-6f);
  // The transformed w is m[0][3] + m[3][3] and must stay exactly 1.
  EXPECT_EQ(quarterY.m[0][3] + quarterY.m[3][3], 1.0f);

  Matrix4 identity;
  // Zero tolerance fails even for the identity, so an element passes only when its difference is
  // below the tolerance. The 0.5 offset below fails at 0.5 and passes at 0.6.
  EXPECT_FALSE(identity.IsIdentity(0.0f));
  EXPECT_TRUE(identity.IsIdentity(1e-6f));
  Matrix4 nudged = identity;
  nudged.m[2][1] = 0.5f;
  EXPECT_FALSE(nudged.IsIdentity(0.5f));
  EXPECT_TRUE(nudged.IsIdentity(0.6f));

  Matrix4 view;
  // Looking from the origin down +Z with +Y up gives the identity view in the left-handed form.
  view.SetLookAtLH(Vector3(0, 0, 0), Vector3(0, 0, 1), Vector3(0, 1, 0));
  EXPECT_TRUE(view.IsIdentity(1e-7f));

  // Element-wise operators and the division by an inverse.
  Matrix4 a, b;
  a.SetScale(2, 3, 4);
  b.SetTranslation(t);
  // The small whole-number entries make the add-then-subtract round trip exact.
  Matrix4 sum = a;
  (sum += b) -= b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_EQ(sum.m[i][j], a.m[i][j]);
  Matrix4 ab = a * b;
  ab /= b;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) EXPECT_NEAR(ab.m[i][j], a.m[i][j], 1e-6f);
  Matrix4 tr;
  b.Transpose(tr);
  // b's translation x of 1 sits at m[3][0], so after transposing it is at m[0][3].
  EXPECT_EQ(tr.m[0][3], 1.0f);
  EXPECT_EQ(tr.m[3][0], 0.0f);
}

} // namespace
