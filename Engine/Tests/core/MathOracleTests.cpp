// The engine's matrices, quaternion rotations, slerp and root solvers against
// numpy in double precision, on seeded random inputs sent in one batch.
#include "core/MathScalar.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "support/LinalgOracle.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using linalgtest::Batch;
using linalgtest::ExpectClose;

// Copies the 16 elements in memory order, m[0][0] through m[3][3]; this is the layout sent to
// numpy and compared against its answer.
std::vector<float> Flat(const Matrix4& m) { return std::vector<float>(&m.m[0][0], &m.m[0][0] + 16); }

std::vector<float> Join(std::vector<float> a, const std::vector<float>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The fixed seed makes every batch input reproducible. Each draw advances the generator, so
// changing the order or number of draws changes every later input.
struct Random {
  std::mt19937 rng{20240611};
  float Uniform(float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); }
  Matrix4 AnyMatrix() {
    Matrix4 m;
    for (auto& row : m.m)
      for (float& e : row) e = Uniform(-3, 3);
    return m;
  }
  Quaternion UnitQuaternion() {
    Quaternion q(Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1), Uniform(-1, 1));
    return q.Normalize();
  }
  Vector3 AnyVector(float r) { return Vector3(Uniform(-r, r), Uniform(-r, r), Uniform(-r, r)); }
};

TEST(MathOracle, MatricesQuaternionsAndRootsAgreeWithNumpy) {
  Random rnd;
  Batch batch;
  for (int i = 0; i < 40; ++i) {
    Matrix4 a = rnd.AnyMatrix(), b = rnd.AnyMatrix();
    // Checks run inside batch.Run, after the loop's locals are gone, so each lambda captures its
    // inputs by value.
    batch.Add("mul", Join(Flat(a), Flat(b)), [=](const std::vector<double>& want) {
      Matrix4 out;
      ExpectClose(Flat(Matrix4::Multiply(a, out, b)), want, 1e-6);
      ExpectClose(Flat(a * b), want, 1e-6);
    });
    batch.Add("det", Flat(a), [=](const std::vector<double>& want) { ExpectClose({a.Determinant()}, want, 1e-5); });
    // Kept away from singular so single precision can follow double.
    Matrix4 w = a;
    // Adds 8, -8, 8, -8 down a diagonal whose entries were drawn from [-3, 3].
    for (int k = 0; k < 4; ++k) w.m[k][k] += (k % 2 ? -8.0f : 8.0f);
    batch.Add("inv", Flat(w), [=](const std::vector<double>& want) {
      // div starts as the identity, so dividing it by w gives w's inverse, a third path to the
      // same answer.
      Matrix4 cof, gj, div = Matrix4();
      ExpectClose(Flat(w.Inverse(cof)), want, 1e-5);
      ExpectClose(Flat(w.InverseGaussJordan(gj)), want, 1e-5);
      ExpectClose(Flat(div /= w), want, 1e-5);
    });
    Matrix4 sim;
    sim.ComposeUniform(rnd.Uniform(0.2f, 5.0f), rnd.UnitQuaternion(), rnd.AnyVector(50));
    // Sent as a general inverse, so numpy's full inversion is the reference for the similarity
    // shortcut, with a looser tolerance.
    batch.Add("inv", Flat(sim), [=](const std::vector<double>& want) {
      Matrix4 out;
      ExpectClose(Flat(sim.InverseSimilarity(out)), want, 2e-5);
    });
  }
  for (int i = 0; i < 60; ++i) {
    Quaternion q = rnd.UnitQuaternion();
    Vector3 v = rnd.AnyVector(10);
    batch.Add("rot", {q.x, q.y, q.z, q.w, v.x, v.y, v.z}, [=](const std::vector<double>& want) {
      Vector3 r;
      Quaternion::RotateVector(r, v, q);
      ExpectClose({r.x, r.y, r.z}, want, 2e-6);
    });
    Quaternion b = rnd.UnitQuaternion();
    // t reaches outside [0, 1], so slerp is also checked while extrapolating.
    float t = rnd.Uniform(-0.5f, 1.5f);
    batch.Add("slerp", {q.x, q.y, q.z, q.w, b.x, b.y, b.z, b.w, t}, [=](const std::vector<double>& want) {
      Quaternion out;
      Quaternion::Slerp(out, q, b, t);
      ExpectClose({out.x, out.y, out.z, out.w}, want, 1e-5);
    });
  }
  for (int i = 0; i < 40; ++i) {
    float a = rnd.Uniform(0.5f, 3.0f) * (i % 2 ? -1.0f : 1.0f);
    float r1 = rnd.Uniform(-5, -0.5f), r2 = rnd.Uniform(0.5f, 5);
    // Expands a(x - r1)(x - r2); for a = 1, r1 = -1, r2 = 2 this gives b = -1, c = -2. r1 is
    // negative and r2 positive, so the roots are real and at least 1 apart.
    float b = -a * (r1 + r2), c = a * r1 * r2;
    batch.Add("roots", {a, b, c}, [=](const std::vector<double>& want) {
      float x1 = 0, x2 = 0;
      ASSERT_TRUE(SolveQuadratic(a, b, c, x1, x2));
      ASSERT_EQ(want.size(), 2u);
      // Compared sorted, so the solver may return the two roots in either order.
      ExpectClose({std::min(x1, x2), std::max(x1, x2)}, want, 1e-5);
    });
    // Three well-separated real roots.
    float s1 = rnd.Uniform(-6, -2), s2 = rnd.Uniform(-1, 1), s3 = rnd.Uniform(2, 6);
    float k = rnd.Uniform(0.5f, 2.0f);
    // Expands k(x - s1)(x - s2)(x - s3); for k = 1 and roots -2, 0, 3 this gives cb = -1, cc = -6,
    // cd = 0.
    float cb = -k * (s1 + s2 + s3), cc = k * (s1 * s2 + s1 * s3 + s2 * s3), cd = -k * s1 * s2 * s3;
    batch.Add("roots", {k, cb, cc, cd}, [=](const std::vector<double>& want) {
      float x[3] = {0, 0, 0};
      SolveCubic(k, cb, cc, cd, x[0], x[1], x[2]);
      std::sort(x, x + 3);
      ASSERT_EQ(want.size(), 3u);
      ExpectClose({x[0], x[1], x[2]}, want, 2e-4);
    });
  }
  // Sends every queued input at once and calls each check with its result.
  batch.Run();
}

} // namespace
