// Once warm, a frame of the render driver takes nothing from the global
// heap: every call into malloc and its kin is counted (the program is
// linked with them wrapped), and the frame heap keeps its page count. The
// frames hold plain recording objects, then lit mesh objects whose vertices
// are animated and four of which cast shadows.
#include "../render/MeshTestKit.h"
#include "RenderScenesKit.h"
#include "animation/values/VertexSample.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "scene/modules/LightGroup.h"
#include "scene/modules/LightInstance.h"

#include <atomic>
#include <cstddef>

namespace {
std::atomic<uint64_t> gDriverAllocCalls{0};
} // namespace

extern "C" {
void* __real_malloc(size_t n);
void* __real_calloc(size_t count, size_t n);
void* __real_realloc(void* block, size_t n);
int __real_posix_memalign(void** out, size_t alignment, size_t n);
void* __wrap_malloc(size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_malloc(n);
}
void* __wrap_calloc(size_t count, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_calloc(count, n);
}
void* __wrap_realloc(void* block, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_realloc(block, n);
}
int __wrap_posix_memalign(void** out, size_t alignment, size_t n) {
  gDriverAllocCalls.fetch_add(1, std::memory_order_relaxed);
  return __real_posix_memalign(out, alignment, n);
}
}

namespace {

using namespace scenetest;

TEST_F(RenderScenesTest, FramesAllocateNothingOnceWarm) {
  // The count sees the engine's heap.
  const uint64_t start = gDriverAllocCalls.load();
  int* volatile probe = new int(1);
  delete probe;
  ASSERT_GT(gDriverAllocCalls.load(), start);
  ASSERT_TRUE(CreateDevice());
  // The headless device's call log and the fixture's bucket list would
  // allocate; neither is the driver's.
  plat::d3d9::GetRecorder().logCalls = false;
  RenderScenesListeners() = RenderScenesListener();
  Scene* scene = OpenDriverRoom();
  AddObjects(scene, "box", 199);
  RenderObject_Viewport view(scene);
  view.SetCamera("cam");
  view.mViewportSize = Vector2(0.5f, 0.5f);
  // Straight into the back buffer at full effects, then through the ten
  // stages with nothing queued.
  for (const bool stages : {false, true}) {
    SCOPED_TRACE(stages ? "stages" : "direct");
    scene->mbAfterEffectEnabled = stages;
    Z7EffectManagerTesting::SetQuality(stages ? 1 : 0, 0);
    Frame();
    Frame();
    const int32_t pages = RenderFrameHeap().GetPageCount();
    const uint64_t before = gDriverAllocCalls.load();
    for (int frame = 0; frame < 98; ++frame) Frame();
    EXPECT_EQ(gDriverAllocCalls.load() - before, 0u);
    EXPECT_EQ(RenderFrameHeap().GetPageCount(), pages);
    // The frames did draw: 200 objects' instances in the viewport's lists.
    EXPECT_TRUE(RenderScenes());
    EXPECT_EQ(view.mPassLists.GetCount(0), 200);
    Frame();
  }
  plat::d3d9::GetRecorder().logCalls = true;
}

// A mixer of one fixed sample of vertices at contribution 0.5, standing in
// for the animation the manager would bind.
template <class T>
rendertest::FixedOutputMixer<T>* AllocFixedVertexMixer(int32_t vertices) {
  auto* mixer = new rendertest::FixedOutputMixer<T>();
  Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::Create();
  data->Resize(vertices);
  for (int32_t i = 0; i < vertices * 3; ++i) static_cast<float*>(data->mpData)[i] = float(i);
  mixer->mOut.mValue.Set(data);
  data->ModifyRefCount(-1);
  mixer->mOut.mContribution = 0.5f;
  return mixer;
}

TEST_F(RenderScenesTest, MeshFramesWithLightsShadowsAndVertexAnimationAllocateNothingOnceWarm) {
  ASSERT_TRUE(CreateDevice());
  plat::d3d9::GetRecorder().logCalls = false;
  RenderScenesListeners() = RenderScenesListener();
  // Shadow maps at their best quality (a new device draws none); the scene
  // gets its shadow pass when it is made.
  RenderDevice::SetShadowQuality(0);
  RenderObject_Mesh::InstallHooks();
  LightInstance::CreateModuleProps(*Set("module_light.prop").GetObject());
  Scene* scene = OpenDriverRoom();
  mObjects.clear();

  // A deformable mesh of two triangle sets on one texture, 64 vertices with
  // positions and normals, one vertex animation over 40 of them.
  constexpr int32_t kVertices = 64;
  mCache.AddCachedObject("skin.d3dtx", new Z7Texture)->mFlags |= HandleObjectInfo::kLoaded;
  auto* mesh = new D3DMesh;
  mCache.AddCachedObject("wave.d3dmesh", mesh)->mFlags |= HandleObjectInfo::kLoaded;
  mesh->mEffectQualityIndex = Z7EffectManager::GetCurQualityIndex();
  mesh->mpIndexBuffer = new Z7IndexBuffer;
  mesh->mpPositionBuffer = new Z7VertexBuffer;
  mesh->mpNormalBuffer = new Z7VertexBuffer;
  for (Z7VertexBuffer* buffer : {mesh->mpPositionBuffer, mesh->mpNormalBuffer}) {
    const bool normals = buffer == mesh->mpNormalBuffer;
    ASSERT_TRUE(buffer->Create(kVertices, 12, normals ? Z7VertexBuffer::kNormals : Z7VertexBuffer::kPositions, 0));
    buffer->SetAttributeFormat(normals ? 2 : 0, 0, 3, eVTypeFloat);
  }
  D3DMesh::Texture entry;
  entry.mName.SetObjectByName("skin.d3dtx", GetMetaClassDescription<Z7Texture>());
  entry.mNameSymbol = Symbol("skin");
  mesh->mDiffuseTextures.Append(entry);
  mesh->mTriangleSets.Resize(2);
  for (int i = 0; i < 2; ++i) {
    mesh->mTriangleSets[i].mDiffuseTextureIndex = 0;
    mesh->mTriangleSets[i].mNumPrimitives = 10;
    mesh->mTriangleSets[i].mStartIndex = uint32_t(i) * 30;
    mesh->mTriangleSets[i].mbVertexAnimation = true;
  }
  mesh->mbDeformable = true;
  mesh->mAnimatedVertexCount = kVertices;
  mesh->mVertexAnimations.Resize(1);
  mesh->mVertexAnimations[0].mName = Symbol("wave");
  mesh->mVertexAnimations[0].mStartIndex = 8;
  mesh->mVertexAnimations[0].mNumVertices = 40;

  // Four point lights in the scene's default group.
  std::vector<std::unique_ptr<LightInstance>> lights;
  LightGroup* group = scene->GetLightGroup(Symbol("default"), true);
  for (int i = 0; i < 4; ++i) {
    lights.push_back(std::make_unique<LightInstance>(nullptr));
    LightInstance& light = *lights.back();
    light.mLightType.mLightType = 1;
    light.mbTurnedOn = true;
    light.mDimmer = 1.0f;
    light.mIntensity = 1.0f;
    light.mColor = Color(1.0f, 0.9f, 0.8f, 1.0f);
    light.mMaxDistance = 50.0f;
    light.mMinDistance = 1.0f;
    light.mWorldTransform.mTrans = Vector3(float(i) - 1.5f, 2.0f, 1.0f);
    light.mbWorldTransformDirty = false;
    group->AddLight(&light);
  }

  // A directional light casting shadows, on an agent of its own (its light
  // cameras are agents), in the default group; four objects cast.
  const Ptr<Agent> sunAgent = scene->CreateAgent(String("sun"), Set("module_light.prop"), Vector3(0.0f, 5.0f, 0.0f),
                                                 Quaternion::Identity, false);
  LightInstance* sun = sunAgent ? sunAgent->GetNode()->GetObjData<LightInstance>(Symbol(), false) : nullptr;
  ASSERT_NE(sun, nullptr);
  sun->mLightType.mLightType = 3;
  sun->mbTurnedOn = true;
  Map<Symbol, Symbol> castGroups;
  castGroups[Symbol("skin")] = Symbol("default");

  std::vector<std::unique_ptr<RenderObject_Mesh>> meshes;
  for (int i = 0; i < 50; ++i) {
    meshes.push_back(std::make_unique<RenderObject_Mesh>(scene));
    RenderObject_Mesh& object = *meshes.back();
    object.mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("wave.d3dmesh"));
    object.mbCulling = false;
    object.mbCastShadows = i < 4;
    object.SetLightGroups(&castGroups);
    object.PrepareToDraw();
    auto& va = object.mBaseMeshInstance.mVertexAnimationInstances[0];
    delete std::exchange(va.mpPositionMixer, AllocFixedVertexMixer<Z7PositionSample>(40));
    delete std::exchange(va.mpNormalMixer, AllocFixedVertexMixer<Z7NormalSample>(40));
  }
  // Every frame the lights are chosen again and the light blocks rebuilt.
  const auto frame = [&] {
    for (auto& object : meshes) object->SetUpdateFlags(4);
    Frame();
  };
  // Straight into the back buffer, then through the after-effect stages.
  for (const bool stages : {false, true}) {
    SCOPED_TRACE(stages ? "stages" : "direct");
    scene->mbAfterEffectEnabled = stages;
    Z7EffectManagerTesting::SetQuality(stages ? 1 : 0, 0);
    frame();
    frame();
    const int32_t pages = RenderFrameHeap().GetPageCount();
    const uint64_t before = gDriverAllocCalls.load();
    for (int i = 0; i < 98; ++i) frame();
    EXPECT_EQ(gDriverAllocCalls.load() - before, 0u);
    EXPECT_EQ(RenderFrameHeap().GetPageCount(), pages);
    // The frames did draw the meshes, lit and animated: both triangle sets
    // of every object in the main pass.
    EXPECT_TRUE(RenderScenes());
    EXPECT_EQ(scene->mRenderPassLists.GetCount(3), 100);
    EXPECT_TRUE(meshes[0]->mBaseMeshInstance.mbPositionsAnimated);
    EXPECT_TRUE(meshes[0]->mBaseMeshInstance.mbNormalsAnimated);
    EXPECT_NE(meshes[0]->mLightGroupInstances[0].mLightSlots[0].mpLight, nullptr);
    // Straight into the back buffer the frames drew shadow maps and meshes
    // received them.
    EXPECT_EQ((GetRenderScenesState().mFlagWord & 0x800) != 0, !stages);
    Frame();
  }
  Frame();
  meshes.clear();
  lights.clear();
  mesh->NotifyDestroyAndReleaseBuffers();
  Scene::CloseAllScenes();
  RenderObject_Mesh::RemoveHooks();
  plat::d3d9::GetRecorder().logCalls = true;
}

} // namespace
