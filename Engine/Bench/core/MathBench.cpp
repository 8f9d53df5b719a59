// Matrix and quaternion hot paths against glm on the same data. glm stores
// the transposes of the engine's matrices, so glm's b * a is the engine's a b.
#include "core/Matrix4.h"
#include "core/Quaternion.h"

#include <benchmark/benchmark.h>
#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>
#include <random>
#include <vector>

namespace {

// Every index below is masked with & 255, which only wraps correctly because this count is 256, a
// power of two.
constexpr size_t kCount = 256;

// Parallel arrays: entry k of each engine vector and of its glm twin hold the same values, so each
// engine benchmark and its glm peer read identical inputs.
struct Data {
  std::vector<Matrix4> mats;
  std::vector<glm::mat4> glmMats;
  std::vector<Quaternion> quats;
  std::vector<glm::quat> glmQuats;
  std::vector<Vector3> vecs;
  std::vector<glm::vec3> glmVecs;
  std::vector<float> ts;

  Data() {
    std::mt19937 rng(42);
    std::uniform_real_distribution<float> u(-1, 1);
    for (size_t i = 0; i < kCount; ++i) {
      Matrix4 m;
      for (auto& row : m.m)
        for (float& e : row) e = u(rng);
      // Entries come from [-1, 1), so each diagonal entry ends up between 3 and 5 while the other
      // three entries of its row are at most 1 each, keeping the matrices diagonally dominant for
      // the inverse runs.
      for (int k = 0; k < 4; ++k) m.m[k][k] += 4.0f;
      glm::mat4 g;
      for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) g[r][c] = m.m[r][c];
      mats.push_back(m);
      glmMats.push_back(g);
      Quaternion q(u(rng), u(rng), u(rng), u(rng));
      q.Normalize();
      quats.push_back(q);
      // glm::quat takes w first, so the components are passed in that order.
      glmQuats.push_back(glm::quat(q.w, q.x, q.y, q.z));
      vecs.emplace_back(u(rng), u(rng), u(rng));
      glmVecs.emplace_back(vecs.back().x, vecs.back().y, vecs.back().z);
      // Maps u from [-1, 1) to t in [0, 1): -1 gives 0 and 0 gives 0.5.
      ts.push_back((u(rng) + 1.0f) / 2.0f);
    }
  }
};

// A function-local static is built once, on the first benchmark's call and before its timed loop,
// and is shared by all later benchmarks.
const Data& GetData() {
  static const Data data;
  return data;
}

void BM_Matrix4Multiply(benchmark::State& state) {
  const Data& d = GetData();
  Matrix4 out;
  size_t i = 0;
  for (auto _ : state) {
    // The output goes in the middle argument; matrix i is multiplied by its neighbour i + 1,
    // wrapping 255 to 0.
    Matrix4::Multiply(d.mats[i & 255], out, d.mats[(i + 1) & 255]);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_Matrix4Multiply);

void BM_GlmMat4Multiply(benchmark::State& state) {
  const Data& d = GetData();
  size_t i = 0;
  for (auto _ : state) {
    // Operands are reversed relative to the engine call, so both compute the same product.
    glm::mat4 out = d.glmMats[(i + 1) & 255] * d.glmMats[i & 255];
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_GlmMat4Multiply);

void BM_Matrix4Inverse(benchmark::State& state) {
  const Data& d = GetData();
  Matrix4 out;
  size_t i = 0;
  for (auto _ : state) {
    d.mats[i++ & 255].Inverse(out);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_Matrix4Inverse);

void BM_GlmMat4Inverse(benchmark::State& state) {
  const Data& d = GetData();
  size_t i = 0;
  for (auto _ : state) {
    glm::mat4 out = glm::inverse(d.glmMats[i++ & 255]);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_GlmMat4Inverse);

void BM_QuaternionRotateVector(benchmark::State& state) {
  const Data& d = GetData();
  Vector3 out;
  size_t i = 0;
  for (auto _ : state) {
    // Vector i is paired with quaternion i + 7 modulo 256, the same pairing the glm case uses.
    Quaternion::RotateVector(out, d.vecs[i & 255], d.quats[(i + 7) & 255]);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_QuaternionRotateVector);

void BM_GlmQuatTimesVec3(benchmark::State& state) {
  const Data& d = GetData();
  size_t i = 0;
  for (auto _ : state) {
    glm::vec3 out = d.glmQuats[(i + 7) & 255] * d.glmVecs[i & 255];
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_GlmQuatTimesVec3);

void BM_QuaternionSlerp(benchmark::State& state) {
  const Data& d = GetData();
  Quaternion out;
  size_t i = 0;
  for (auto _ : state) {
    // Interpolates between neighbouring quaternions with the t of entry i, matching glm's call.
    Quaternion::Slerp(out, d.quats[i & 255], d.quats[(i + 1) & 255], d.ts[i & 255]);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_QuaternionSlerp);

void BM_GlmSlerp(benchmark::State& state) {
  const Data& d = GetData();
  size_t i = 0;
  for (auto _ : state) {
    glm::quat out = glm::slerp(d.glmQuats[i & 255], d.glmQuats[(i + 1) & 255], d.ts[i & 255]);
    benchmark::DoNotOptimize(out);
    ++i;
  }
}
BENCHMARK(BM_GlmSlerp);

} // namespace
