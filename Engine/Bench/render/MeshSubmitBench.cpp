// The mesh render object's submission against work done by hand, same run.
// Gather and sort: 300 mesh objects of 6 triangle sets each, lit by a group
// of 4 lights, submitted under the frame's flag word and sorted, cost at most
// 3 times copying as many instance records into the frame heap and sorting
// their keys. Vertex animation: ApplyVertexAnimations over 10k and 60k
// vertices with a position and a normal mixer costs at most 1.5 times a
// hand-written lerp over the same arrays plus the copy into the dynamic
// buffers. The mixers give a fixed sample, so both sides do the same
// blending and the difference is the object's own work.
#include "BenchDevice.h"
#include "animation/values/AnimatedValue.h"
#include "animation/values/VertexSample.h"
#include "core/LinearHeap.h"
#include "core/runtime/ComputedValue.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/RenderInstContext.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "resource/ObjCacheMgr.h"
#include "scene/Scene.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// The frame's flag word at the default quality: depth pre-pass, list 1,
// main pass, pass 9 and the alpha pass.
constexpr uint32_t kMeshBenchFlags = 0x1 | 0x2 | 0x8 | 0x200 | 0x4000;

ObjCacheMgr& MeshBenchCache() {
  static ObjCacheMgr* cache = new ObjCacheMgr;
  return *cache;
}

template <class T>
T* MeshBenchCached(const std::string& name, T* object) {
  HandleObjectInfo* info = MeshBenchCache().AddCachedObject(name.c_str(), object);
  info->mFlags |= HandleObjectInfo::kLoaded;
  info->SetPurgeable(false);
  return object;
}

// A mesh of sets triangle sets on one diffuse texture; vertices float
// positions and normals (0 to leave the buffers empty).
D3DMesh* MeshBenchMesh(const std::string& name, int sets, int32_t vertices) {
  SetupBenchDevice();
  static Z7Texture* texture = MeshBenchCached("bench.d3dtx", new Z7Texture);
  (void)texture;
  auto* mesh = MeshBenchCached(name, new D3DMesh);
  mesh->mEffectQualityIndex = Z7EffectManager::GetCurQualityIndex();
  mesh->mpIndexBuffer = new Z7IndexBuffer;
  mesh->mpPositionBuffer = new Z7VertexBuffer;
  mesh->mpPositionBuffer->SetAttributeFormat(0, 0, 3, eVTypeFloat);
  D3DMesh::Texture entry;
  entry.mName.SetObjectByName("bench.d3dtx", GetMetaClassDescription<Z7Texture>());
  entry.mNameSymbol = Symbol("bench");
  mesh->mDiffuseTextures.Append(entry);
  mesh->mTriangleSets.Resize(sets);
  for (int i = 0; i < sets; ++i) {
    D3DMesh::TriangleSet& set = mesh->mTriangleSets[i];
    set.mDiffuseTextureIndex = 0;
    set.mNumPrimitives = 100;
    set.mStartIndex = uint32_t(i) * 300;
    set.mAlphaMode = i == 5 ? 1 : 0; // one blended set per object
  }
  if (vertices > 0) {
    mesh->mbDeformable = true;
    mesh->mAnimatedVertexCount = vertices;
    mesh->mpNormalBuffer = new Z7VertexBuffer;
    for (Z7VertexBuffer* buffer : {mesh->mpPositionBuffer, mesh->mpNormalBuffer}) {
      const bool normals = buffer == mesh->mpNormalBuffer;
      buffer->Create(vertices, 12, normals ? Z7VertexBuffer::kNormals : Z7VertexBuffer::kPositions, 0);
      buffer->SetAttributeFormat(normals ? 2 : 0, 0, 3, eVTypeFloat);
      buffer->Lock(false);
      auto* data = static_cast<float*>(buffer->GetLockedData());
      for (int32_t i = 0; i < vertices * 3; ++i) data[i] = float(i % 97) * (normals ? 0.01f : 0.5f);
      buffer->Unlock();
    }
    mesh->mVertexAnimations.Resize(1);
    mesh->mVertexAnimations[0].mName = Symbol("bench");
    mesh->mVertexAnimations[0].mStartIndex = 0;
    mesh->mVertexAnimations[0].mNumVertices = vertices;
    for (int i = 0; i < sets; ++i) mesh->mTriangleSets[i].mbVertexAnimation = true;
  }
  return mesh;
}

// ---------------------------------------------------------------- gather and sort

struct MeshBenchScene {
  Scene* mpScene = new Scene;
  std::vector<std::unique_ptr<LightInstance>> mLights;
  std::vector<std::unique_ptr<RenderObject_Mesh>> mObjects;
  Z7RenderPassLists mLists;
  int32_t mInstances = 0;

  MeshBenchScene() {
    MeshBenchMesh("gather.d3dmesh", 6, 0);
    LightGroup* group = mpScene->GetLightGroup(Symbol("default"), true);
    for (int i = 0; i < 4; ++i) {
      auto light = std::make_unique<LightInstance>(nullptr);
      light->mLightType.mLightType = 1;
      light->mbTurnedOn = true;
      light->mDimmer = 1.0f;
      light->mIntensity = 1.0f;
      light->mColor = Color(1.0f, 0.9f, 0.8f, 1.0f);
      light->mMaxDistance = 50.0f;
      light->mWorldTransform.mTrans = Vector3(float(i) * 3.0f - 4.5f, 2.0f, 1.0f);
      light->mbWorldTransformDirty = false;
      group->AddLight(light.get());
      mLights.push_back(std::move(light));
    }
    for (int i = 0; i < 300; ++i) {
      auto object = std::make_unique<RenderObject_Mesh>(mpScene);
      object->mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("gather.d3dmesh"));
      object->mbMotionBlur = false;
      object->PrepareToDraw();
      mObjects.push_back(std::move(object));
    }
    Gather();
    for (int p = 0; p < Z7RenderPassLists::kPassCount; ++p) mInstances += mLists.GetCount(p);
    EndFrame();
  }
  void Gather() {
    RenderInstContext context;
    context.mpPassLists = &mLists;
    context.mFlags = kMeshBenchFlags;
    for (auto& object : mObjects) object->AddRenderInsts(&context);
    mLists.SortPasses(kMeshBenchFlags);
  }
  void EndFrame() {
    mLists.Clear();
    RenderFrameHeap().DestroyObjects();
  }
};

MeshBenchScene& MeshBenchShared() {
  static MeshBenchScene* scene = new MeshBenchScene;
  return *scene;
}

void BM_MeshGatherAndSort(benchmark::State& state) {
  MeshBenchScene& s = MeshBenchShared();
  for (auto _ : state) {
    s.Gather();
    benchmark::DoNotOptimize(s.mLists.GetSorted(3));
    s.EndFrame();
  }
  state.counters["instances"] = double(s.mInstances);
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_MeshGatherAndSort);

// The peer: as many instance records copied into the frame heap, their keys
// sorted. The records come from the engine's own Create, whose heap calls
// are the library's (outside the release flavour this file is built without
// the sanitizer, which would not see an inlined allocation).
void BM_CopyRecordsAndSortPeer(benchmark::State& state) {
  MeshBenchScene& s = MeshBenchShared();
  Z7RenderInst prototype;
  std::vector<uint64_t> keys(size_t(s.mInstances));
  for (auto _ : state) {
    for (int32_t i = 0; i < s.mInstances; ++i) {
      Z7RenderInst* record = Z7RenderInst::Create();
      *record = prototype;
      record->mSortKey = Z7RenderInst::MakeSortKey(3, 0, i % 6, float((i * 7919) % 1000), false);
      keys[size_t(i)] = record->mSortKey;
    }
    std::sort(keys.begin(), keys.end());
    benchmark::DoNotOptimize(keys.data());
    RenderFrameHeap().DestroyObjects();
  }
  state.SetItemsProcessed(state.iterations() * 300);
}
BENCHMARK(BM_CopyRecordsAndSortPeer);

// ---------------------------------------------------------------- vertex animation

// A mixer giving one fixed sample at contribution 0.5.
template <class T>
class MeshBenchFixedMixer : public AnimationValueInterfaceBase {
public:
  MetaClassDescription* GetValueDescription() const override { return GetMetaClassDescription<T>(); }
  void ComputeValue(void* out, float, const float*) override {
    auto& result = *static_cast<ComputedValue<T>*>(out);
    result.mValue = mOut.mValue;
    result.mContribution = mOut.mContribution;
  }
  ComputedValue<T> mOut;
};

template <class T>
void MeshBenchInstall(AnimationValueInterfaceBase*& slot, int32_t vertices) {
  delete slot;
  auto* fixed = new MeshBenchFixedMixer<T>();
  Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::Create();
  data->Resize(vertices);
  for (int32_t i = 0; i < vertices * 3; ++i) static_cast<float*>(data->mpData)[i] = float(i % 89) * 0.25f;
  fixed->mOut.mValue.Set(data);
  data->ModifyRefCount(-1);
  fixed->mOut.mContribution = 0.5f;
  slot = fixed;
}

struct MeshBenchDeforming {
  Scene* mpScene = new Scene;
  RenderObject_Mesh* mpObject;
  std::vector<float> mRestPositions, mRestNormals, mSample, mOut;

  explicit MeshBenchDeforming(int32_t vertices) : mpObject(new RenderObject_Mesh(mpScene)) {
    const std::string name = "deform" + std::to_string(vertices) + ".d3dmesh";
    D3DMesh* mesh = MeshBenchMesh(name, 1, vertices);
    mpObject->mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String(name.c_str()));
    mpObject->PrepareToDraw();
    auto& va = mpObject->mBaseMeshInstance.mVertexAnimationInstances[0];
    MeshBenchInstall<Z7PositionSample>(va.mpPositionMixer, vertices);
    MeshBenchInstall<Z7NormalSample>(va.mpNormalMixer, vertices);
    mRestPositions.resize(size_t(vertices) * 3);
    mRestNormals.resize(size_t(vertices) * 3);
    mesh->mpPositionBuffer->ReadAttributeAsFloats(mRestPositions.data(), 12, vertices, 0);
    mesh->mpNormalBuffer->ReadAttributeAsFloats(mRestNormals.data(), 12, vertices, 2);
    mSample.resize(size_t(vertices) * 3);
    for (size_t i = 0; i < mSample.size(); ++i) mSample[i] = float(i % 89) * 0.25f;
    mOut.resize(mSample.size());
  }
};

MeshBenchDeforming& MeshBenchDeform(int32_t vertices) {
  static MeshBenchDeforming* small = new MeshBenchDeforming(10000);
  static MeshBenchDeforming* large = new MeshBenchDeforming(60000);
  return vertices == 10000 ? *small : *large;
}

void BM_ApplyVertexAnimations(benchmark::State& state) {
  MeshBenchDeforming& d = MeshBenchDeform(int32_t(state.range(0)));
  RenderObject_Mesh::MeshInstance& instance = d.mpObject->mBaseMeshInstance;
  for (auto _ : state) {
    d.mpObject->ApplyVertexAnimations(instance);
    benchmark::DoNotOptimize(instance.mbPositionsAnimated);
  }
  if (!instance.mbPositionsAnimated || !instance.mbNormalsAnimated) state.SkipWithError("nothing animated");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ApplyVertexAnimations)->Arg(10000)->Arg(60000);

// The peer: rest + 0.5 (sample - rest) for positions and normals, each copied
// into its dynamic buffer.
void BM_HandLerpAndCopyPeer(benchmark::State& state) {
  MeshBenchDeforming& d = MeshBenchDeform(int32_t(state.range(0)));
  RenderObject_Mesh::MeshInstance& instance = d.mpObject->mBaseMeshInstance;
  const size_t n = d.mSample.size();
  for (auto _ : state) {
    for (auto [rest, buffer] : {std::pair{&d.mRestPositions, instance.mpAnimatedPositions},
                                std::pair{&d.mRestNormals, instance.mpAnimatedNormals}}) {
      const float* r = rest->data();
      const float* v = d.mSample.data();
      float* o = d.mOut.data();
      for (size_t i = 0; i < n; ++i) o[i] = r[i] + 0.5f * (v[i] - r[i]);
      if (buffer->Lock(false)) {
        std::memcpy(buffer->GetLockedData(), o, n * sizeof(float));
        buffer->Unlock();
      }
    }
    benchmark::DoNotOptimize(d.mOut.data());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_HandLerpAndCopyPeer)->Arg(10000)->Arg(60000);

} // namespace
