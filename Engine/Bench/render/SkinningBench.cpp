// The skinning rows against plain peers, same run: computing 1,000 palettes
// of 22 bones through the cache (a frame's misses) costs at most 1.5 times
// a loop of the same Matrix4::Compose and products into an array; a cache
// hit costs at most three times a std::multimap lookup of the same key.
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7EffectSkinningInterface.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <map>
#include <random>
#include <vector>

namespace {

// Joints per rig and entries per palette; the plain loop writes 12 floats per bone, so each rig
// fills 22 × 12 = 264 floats.
constexpr int kBones = 22;

// The pair the joint hook hands out: the joint's world transform and its bind transform.
struct Joint {
  Transform mWorld, mBind;
};

// One skeleton of 22 joints and a mesh with one palette naming them.
struct Rig : SkinningPaletteSource {
  std::vector<Joint> mJoints;
  Transform mRoot;
  // The draws are fixed by the seed: the root first, then a world and a bind transform per joint.
  // Each rotation is four uniform values in [-1, 1], divided by their length to make a unit
  // quaternion.
  explicit Rig(uint32_t seed) {
    std::mt19937 rng{seed};
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    auto rotation = [&] {
      Quaternion q(u(rng), u(rng), u(rng), u(rng));
      const float n = std::sqrt(q.x * q.x + q.y * q.y + q.z * q.z + q.w * q.w);
      return Quaternion(q.x / n, q.y / n, q.z / n, q.w / n);
    };
    mRoot = Transform(rotation(), Vector3(u(rng), u(rng), u(rng)));
    for (int j = 0; j < kBones; ++j)
      mJoints.push_back({Transform(rotation(), Vector3(u(rng), u(rng), u(rng))),
                         Transform(rotation(), Vector3(u(rng), u(rng), u(rng)))});
  }
  // Every palette index gets the same 22 entries, and entry i names joint i.
  int32_t GetBonePaletteEntryCount(int32_t) const override { return kBones; }
  int32_t GetBonePaletteJoint(int32_t, int32_t entry) const override { return entry; }
  void SetupBonePalettes(const Handle<Skeleton>&) override {}
  // The rig's own address serves as the skeleton instance pointer; the hooks cast it back to Rig*
  // to read mRoot and mJoints.
  SkeletonInstance* Instance() { return reinterpret_cast<SkeletonInstance*>(this); }
};

// Replaces the global hooks so the cache reads root and joints from the rigs. Each cache benchmark
// resets them to a default SkinningHooks when it finishes.
void InstallHooks() {
  SkinningHooks& hooks = SkinningHooks::Get();
  hooks.mSkeletonView = [](SkeletonInstance* i, SkeletonRenderView& view) {
    view.mRoot = reinterpret_cast<Rig*>(i)->mRoot;
    view.mEntryCount = kBones;
    return true;
  };
  hooks.mSkeletonJoint = [](SkeletonInstance* i, int32_t j, Transform& world, Transform& bind) {
    const Joint& joint = reinterpret_cast<Rig*>(i)->mJoints[size_t(j)];
    world = joint.mWorld;
    bind = joint.mBind;
    return true;
  };
}

// The rig is both instance and mesh, at unit scale; the palette index keeps its default unless the
// caller sets it.
SkinningCacheKey KeyOf(Rig& rig) {
  SkinningCacheKey key;
  key.mpSkeletonInstance = rig.Instance();
  key.mpMesh = &rig;
  key.mScale = Vector3(1.0f, 1.0f, 1.0f);
  return key;
}

std::vector<Rig>& Rigs() {
  // Built once: 1,000 rigs from seeds 1 to 1000. The vector is never resized afterwards, so the
  // instance pointers in keys stay valid.
  static std::vector<Rig> rigs = [] {
    std::vector<Rig> out;
    for (uint32_t i = 0; i < 1000; ++i) out.emplace_back(i + 1);
    return out;
  }();
  return rigs;
}

void BM_SkinningCacheFrame(benchmark::State& state) {
  InstallHooks();
  std::vector<Rig>& rigs = Rigs();
  for (auto _ : state) {
    for (Rig& rig : rigs) benchmark::DoNotOptimize(SkinningMatrixCache::FindOrCompute(KeyOf(rig)));
    // Emptying the cache and the frame heap makes every FindOrCompute in the next pass a miss
    // again.
    ClearSkinningMatrixCache();
    RenderFrameHeap().DestroyObjects();
  }
  SkinningHooks::Get() = SkinningHooks();
}
BENCHMARK(BM_SkinningCacheFrame);

// The peer: the same bone matrices, composed and written as rows.
void BM_SkinningPlainLoop(benchmark::State& state) {
  std::vector<Rig>& rigs = Rigs();
  std::vector<float> rows(size_t(kBones) * 12 * rigs.size());
  for (auto _ : state) {
    float* out = rows.data();
    for (Rig& rig : rigs) {
      // The conjugate is the inverse only because rotation() returns unit quaternions.
      const Quaternion inverseRoot = rig.mRoot.mRot.Conjugate();
      for (const Joint& j : rig.mJoints) {
        const Quaternion relative = inverseRoot * j.mWorld.mRot;
        const Vector3 position = inverseRoot.Rotate(j.mWorld.mTrans - rig.mRoot.mTrans);
        const Quaternion inverseBind = j.mBind.mRot.Conjugate();
        Matrix4 m;
        // Root-relative world times inverse bind. Rotation: relative · bind⁻¹; translation:
        // relative applied to bind⁻¹(-bind.trans), plus the root-relative position.
        m.Compose(Vector3(1.0f, 1.0f, 1.0f), relative * inverseBind,
                  relative.Rotate(inverseBind.Rotate(-j.mBind.mTrans)) + position);
        // Column-major over a 3×4 block: columns 0 to 2, rows 0 to 3, so 12 floats per bone.
        for (int c = 0; c < 3; ++c)
          for (int r = 0; r < 4; ++r) *out++ = m.m[r][c];
      }
    }
    benchmark::DoNotOptimize(rows.data());
  }
}
BENCHMARK(BM_SkinningPlainLoop);

// Lookups of a cached key among 1,000 instances of 4 palettes each.
void BM_SkinningCacheHit(benchmark::State& state) {
  InstallHooks();
  std::vector<Rig>& rigs = Rigs();
  // Fills 4,000 entries (four palettes per rig) so the timed lookup always hits.
  for (Rig& rig : rigs)
    for (int p = 0; p < 4; ++p) {
      SkinningCacheKey key = KeyOf(rig);
      key.mBonePaletteIndex = p;
      SkinningMatrixCache::FindOrCompute(key);
    }
  // Rig 500's last palette: a key from the middle of the instances, not the first inserted.
  SkinningCacheKey key = KeyOf(rigs[500]);
  key.mBonePaletteIndex = 3;
  for (auto _ : state) benchmark::DoNotOptimize(SkinningMatrixCache::FindOrCompute(key));
  ClearSkinningMatrixCache();
  RenderFrameHeap().DestroyObjects();
  SkinningHooks::Get() = SkinningHooks();
}
BENCHMARK(BM_SkinningCacheHit);

// The peer: a std::multimap by instance, the same palette compared.
void BM_MultimapLookup(benchmark::State& state) {
  std::vector<Rig>& rigs = Rigs();
  std::multimap<const void*, int> map;
  for (Rig& rig : rigs)
    for (int p = 0; p < 4; ++p) map.emplace(rig.Instance(), p);
  const void* instance = rigs[500].Instance();
  for (auto _ : state) {
    auto range = map.equal_range(instance);
    const int* found = nullptr;
    for (auto it = range.first; it != range.second; ++it)
      if (it->second == 3) {
        found = &it->second;
        break;
      }
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_MultimapLookup);

} // namespace
