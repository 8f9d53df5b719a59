// The mesh render object's submission on the recording device: which pass
// lists a triangle set lands in under the pass flags and the object's,
// triangle set's and texture's settings, the sort keys and render state of
// the instances, the draw commands, and the triangle-set blocks rebuilt only
// on their dirty bits.
#include "MeshTestKit.h"
#include "ParameterTestKit.h"
#include "RenderDeviceTestKit.h"
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/values/AnimatedValue.h"
#include "animation/values/VertexSample.h"
#include "core/LinearHeap.h"
#include "core/runtime/ComputedValue.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/RenderInstContext.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "resource/HandleObjectInfo.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/agent/Node.h"
#include "scene/modules/Camera.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

// The skeleton's answers to the skinning rows, installed at start-up with
// the instances' scene hooks.
void InstallSkeletonRenderHooks();

namespace {

class MeshSubmit : public rendertest::RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    ASSERT_TRUE(Create());
    mpScene = new Scene;
    mpTexture = new Z7Texture;
    mCache.AddCachedObject("skin.d3dtx", mpTexture)->mFlags |= HandleObjectInfo::kLoaded;
    mpMesh = new D3DMesh;
    mCache.AddCachedObject("cube.d3dmesh", mpMesh)->mFlags |= HandleObjectInfo::kLoaded;
    mpMesh->mEffectQualityIndex = Z7EffectManager::GetCurQualityIndex();
    mpMesh->mpIndexBuffer = new Z7IndexBuffer;
    mpMesh->mpPositionBuffer = new Z7VertexBuffer;
    mpMesh->mpPositionBuffer->SetAttributeFormat(0, 0, 3, eVTypeFloat);
    D3DMesh::Texture entry;
    entry.mName.SetObjectByName("skin.d3dtx", GetMetaClassDescription<Z7Texture>());
    entry.mNameSymbol = Symbol("skin");
    mpMesh->mDiffuseTextures.Append(entry);
    mpMesh->mTriangleSets.Resize(1);
    Set().mDiffuseTextureIndex = 0;
    Set().mAlphaMode = 0;
    Set().mNumPrimitives = 12;
    Set().mStartIndex = 6;
    mpObject = new RenderObject_Mesh(mpScene);
    mpObject->mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("cube.d3dmesh"));
    mpObject->mbMotionBlur = false;
  }
  void TearDown() override {
    mLists.Clear();
    RenderFrameHeap().DestroyObjects();
    delete mpObject;
    delete mpScene;
    // The mesh's device buffers go before the device.
    mpMesh->NotifyDestroyAndReleaseBuffers();
    RenderDeviceTest::TearDown();
  }
  D3DMesh::TriangleSet& Set() { return mpMesh->mTriangleSets[0]; }
  RenderObject_Mesh::TextureInstance& Diffuse() {
    mpObject->PrepareToDraw();
    return mpObject->mBaseMeshInstance.Textures(RenderObject_Mesh::eKindDiffuse)[0];
  }
  RenderObject_Mesh::TriangleSetInstance& SetInstance() { return mpObject->mBaseMeshInstance.mTriangleSets[0]; }
  // One submission into fresh lists.
  void Submit(uint32_t flags) {
    mLists.Clear();
    RenderInstContext context;
    context.mpPassLists = &mLists;
    context.mFlags = flags;
    mpObject->AddRenderInsts(&context);
  }
  // "list/gGroup" of every instance, lists in order, groups sorted within.
  std::string Lists() const {
    std::string out;
    for (int p = 0; p < Z7RenderPassLists::kPassCount; ++p) {
      std::vector<int> groups;
      for (Z7RenderInst* i = mLists.GetHead(p); i; i = i->mpNextInPass) groups.push_back(int(i->mSortKey >> 62));
      std::sort(groups.begin(), groups.end());
      for (int g : groups) out += (out.empty() ? "" : " ") + std::to_string(p) + "/g" + std::to_string(g);
    }
    return out;
  }
  uint32_t Field(int pass, int field) const {
    return Z7RenderStateBlock::GetField(mLists.GetHead(pass)->mStateBlock, field);
  }

  Scene* mpScene = nullptr;
  Z7Texture* mpTexture = nullptr;
  D3DMesh* mpMesh = nullptr;
  RenderObject_Mesh* mpObject = nullptr;
  Z7RenderPassLists mLists;
};

// One triangle set under a table of settings: the lists it lands in and the
// sort group of each instance (3 opaque and depth keys, 2 alpha tested, 1
// blended and alpha keys, 0 the untouched template key).
TEST_F(MeshSubmit, ClassificationTable) {
  struct Case {
    const char* what;
    int32_t blend;
    int32_t textureAlpha; // Z7Texture alpha mode
    uint32_t flags;
    std::function<void(RenderObject_Mesh&, D3DMesh::TriangleSet&, Scene&)> setup;
    const char* lists;
  };
  const auto none = [](RenderObject_Mesh&, D3DMesh::TriangleSet&, Scene&) {};
  const Case cases[] = {
      {"opaque", 0, 0, 0x1 | 0x8 | 0x4000, none, "0/g3 3/g3"},
      {"blended with texture alpha", 1, 2, 0x1 | 0x8 | 0x4000 | 0x20000,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mGlowIntensity = 0.5f; }, "14/g1 17/g1"},
      // Mode 1 without any alpha source draws as mode 0: still alpha by the
      // classification, but its opaque key is group 3.
      {"blended, no alpha source", 1, 0, 0x1 | 0x8 | 0x4000 | 0x20000,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mGlowIntensity = 0.5f; }, "14/g1 17/g3"},
      {"vertex alpha keeps the blend", 1, 0, 0x4000 | 0x20000,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) {
         s.mGlowIntensity = 0.5f;
         s.mbVertexAlpha = true;
       },
       "14/g1 17/g1"},
      {"alpha tested is opaque", 3, 1, 0x1 | 0x8 | 0x4000, none, "0/g3 3/g2"},
      {"constant alpha", 0, 0, 0x1 | 0x8 | 0x4000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) {
         o.mbConstantAlpha = true;
         o.mAlphaStreamValue = 0.5f;
       },
       "14/g1"},
      {"forced alpha", 0, 0, 0x1 | 0x8 | 0x4000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbForceAsAlpha = true; }, "14/g1"},
      {"sorted alpha", 1, 2, 0x40 | 0x80 | 0x4000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene& s) {
         o.mbSortedAlpha = true;
         s.mbSortedAlpha = true;
       },
       "6/g1 7/g1"},
      {"sorted alpha without the scene key", 1, 2, 0x40 | 0x80 | 0x4000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbSortedAlpha = true; }, "14/g1"},
      {"sorted alpha test leaves the main list", 3, 1, 0x8 | 0x40 | 0x80,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene& s) {
         o.mbSortedAlpha = true;
         s.mbSortedAlpha = true;
       },
       "6/g1 7/g1"},
      {"colour write off", 0, 0, 0x1 | 0x8 | 0x100 | 0x4000 | 0x20000 | 0x80000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet& s, Scene&) {
         o.mbColorWrite = false;
         o.mbCast2DShadows = true;
         s.mGlowIntensity = 1.0f;
       },
       "0/g3"},
      {"cartoon", 0, 0, 0x8 | 0x200000 | 0x400000 | 0x800000 | 0x2000000 | 0x4000000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbFXCartoon = true; }, "21/g3 22/g3 23/g3 25/g3"},
      {"not cartoon", 0, 0, 0x8 | 0x200000 | 0x4000000, none, "3/g3 26/g3"},
      {"glow", 0, 0, 0x8 | 0x100 | 0x10000 | 0x20000,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mGlowIntensity = 0.25f; }, "3/g3 8/g3 17/g3"},
      {"alpha glow", 1, 2, 0x100 | 0x4000 | 0x10000,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mGlowIntensity = 0.25f; }, "14/g1 16/g1"},
      {"motion blur", 0, 0, 0x8 | 0x10 | 0x20,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbMotionBlur = true; }, "3/g3 4/g3"},
      {"alpha motion blur", 1, 2, 0x4000 | 0x10 | 0x20,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbMotionBlur = true; }, "5/g1 14/g1"},
      {"2D shadows", 0, 0, 0x80000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbCast2DShadows = true; }, "19/g3"},
      // Without a shadow-casting light group the shadow-map flag rejects the
      // set for every other flag of the call as well.
      {"shadow-map filter", 0, 0, 0x1 | 0x8 | 0x400,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbCastShadows = true; }, ""},
      {"list 1 keeps the zero key", 0, 0, 0x2 | 0x8,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mEffectFeatures = 0x20; }, "1/g0 3/g3"},
      {"3D-alpha pre-pass", 1, 2, 0x4000,
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbZ3DAlpha = true; }, "14/g1 14/g3"},
      {"toon with colour write: no pre-pass", 0, 0, 0x1 | 0x8,
       [](RenderObject_Mesh&, D3DMesh::TriangleSet& s, Scene&) { s.mbToonRendering = true; }, "3/g3"},
      {"not drawn", 0, 0, 0x1 | 0x8, [](RenderObject_Mesh& o, D3DMesh::TriangleSet&, Scene&) { o.mbDraw = false; }, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    delete mpObject;
    delete mpScene;
    mpScene = new Scene;
    mpObject = new RenderObject_Mesh(mpScene);
    mpObject->mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("cube.d3dmesh"));
    mpObject->mbMotionBlur = false;
    mpMesh->mTriangleSets[0] = D3DMesh::TriangleSet();
    Set().mDiffuseTextureIndex = 0;
    Set().mAlphaMode = c.blend;
    mpTexture->mAlphaMode = c.textureAlpha;
    c.setup(*mpObject, Set(), *mpScene);
    Submit(c.flags);
    EXPECT_EQ(Lists(), c.lists);
  }
}

TEST_F(MeshSubmit, RenderStateAndKeys) {
  Submit(0x1 | 0x8);
  ASSERT_EQ(Lists(), "0/g3 3/g3");
  // The pre-pass writes depth and only the first colour channel; the main
  // pass then leaves depth alone.
  EXPECT_EQ(Field(0, Z7RenderStateBlock::kZWriteEnable), 1u);
  EXPECT_EQ(Field(0, Z7RenderStateBlock::kColorWriteEnable), 1u);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kZWriteEnable), 0u);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kColorWriteEnable), 7u);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kCullMode), 2u);
  EXPECT_EQ(mLists.GetHead(3)->mSortKey, Z7RenderInst::MakeSortKey(3, 0, 0, 0.0f, false));

  // Mirroring: one negative scale component turns the winding, two turn it
  // back.
  struct Mirror {
    Vector3 scale;
    uint32_t cull;
  };
  for (const Mirror& m : {Mirror{Vector3(-1, 1, 1), 3u}, Mirror{Vector3(-1, -1, 1), 2u}}) {
    mpObject->mAxisScale = m.scale;
    Submit(0x8);
    EXPECT_EQ(Field(3, Z7RenderStateBlock::kCullMode), m.cull);
  }
  mpObject->mAxisScale = Vector3(1, 1, 1);
  Set().mbDoubleSided = true;
  Submit(0x8);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kCullMode), 1u);
  Set().mbDoubleSided = false;

  // Alpha reference of alpha-tested sets: clamped to [0, 1] then × 255.
  Set().mAlphaMode = 3;
  mpTexture->mAlphaMode = 1;
  mpObject->mRenderLayer = 2;
  Diffuse().mAlphaRef = 1.7f;
  Submit(0x8);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kAlphaRef), 255u);
  EXPECT_EQ(mLists.GetHead(3)->mSortKey, Z7RenderInst::MakeSortKey(2, 2, 0, 0.0f, false));
  Diffuse().mAlphaRef = -1.0f;
  mpObject->mSortedAlphaRef = -0.2f;
  Submit(0x8);
  EXPECT_EQ(Field(3, Z7RenderStateBlock::kAlphaRef), 0u);
}

TEST_F(MeshSubmit, DrawCommandsAndVertexRange) {
  Set().mMinVertIndex = 4;
  Set().mMaxVertIndex = 70000;
  Set().mTriStrips.Append(0);
  Set().mTriStrips.Append(10);
  Set().mTriStrips.Append(25);
  Set().mTriStrips.Append(26); // a pair with no triangle
  Submit(0x8);
  Z7RenderInst* inst = mLists.GetHead(3);
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(inst->mMinVertex, 4u);
  EXPECT_EQ(inst->mMaxVertex, 70000u);
  EXPECT_EQ(inst->mpVertexArray, mpObject->mBaseMeshInstance.mpVertexArray);
  std::ostringstream draws;
  for (Z7RenderDrawNode* d = inst->mpDraws; d; d = d->mpNext)
    draws << d->mPrimitive << ":" << d->mStart << "," << d->mCount << " ";
  // Newest first: the strips after the list.
  EXPECT_EQ(draws.str(), "5:10,13 5:0,8 4:6,12 ");
}

// The triangle-set blocks follow the dirty bits: a block is rebuilt only in
// the submission after its bit was raised, and a triangle set that is not
// submitted keeps its bits.
TEST_F(MeshSubmit, BlocksRebuildOnlyOnTheirDirtyBits) {
  Set().mfEccentricity = 0.25f;
  Submit(0x8);
  EXPECT_EQ(SetInstance().mDirtyFlags & 3u, 0u);
  EXPECT_EQ(SetInstance().mMaterial.mEccentricity, 0.25f);
  EXPECT_EQ(mLists.GetHead(3)->mpInterfaces[Z7EffectParameterInterface::kMaterial], &SetInstance().mMaterial);
  EXPECT_EQ(mLists.GetHead(3)->mpInterfaces[Z7EffectParameterInterface::kTextures], &SetInstance().mTextures);

  Set().mfEccentricity = 0.75f;
  Submit(0x8);
  EXPECT_EQ(SetInstance().mMaterial.mEccentricity, 0.25f) << "rebuilt without its bit";
  mpObject->SetUpdateFlags(1);
  Submit(0x8);
  EXPECT_EQ(SetInstance().mMaterial.mEccentricity, 0.75f);

  // Textures: the UV move reaches the block only with bit 2.
  Diffuse().mMoveU = 0.5f;
  Submit(0x8);
  const float before = SetInstance().mTextures.mTranslation[0];
  mpObject->SetUpdateFlags(2);
  Submit(0x8);
  EXPECT_NE(SetInstance().mTextures.mTranslation[0], before);

  // Hidden texture and invisible mesh instance: nothing drawn, bits kept.
  Diffuse().mbHidden = true;
  mpObject->SetUpdateFlags(2);
  Submit(0x8);
  EXPECT_EQ(Lists(), "");
  EXPECT_EQ(SetInstance().mDirtyFlags & 2u, 2u);
  Diffuse().mbHidden = false;
  mpObject->mBaseMeshInstance.mbVisible = false;
  mpObject->SetUpdateFlags(1);
  Submit(0x8);
  EXPECT_EQ(Lists(), "");
  EXPECT_EQ(SetInstance().mDirtyFlags & 3u, 3u);
  mpObject->mBaseMeshInstance.mbVisible = true;
  Submit(0x8);
  EXPECT_EQ(SetInstance().mDirtyFlags & 3u, 0u);

  // Not drawn: the object's pending bits stay for the next drawn frame.
  mpObject->mbDraw = false;
  mpObject->SetUpdateFlags(4);
  Submit(0x8);
  EXPECT_EQ(mpObject->mRenderDirty & 4u, 4u);
}

// Fog against the object's depth (0 without a camera) plus its radius, and
// the motion-blur hold counting down without a motion-blur camera.
TEST_F(MeshSubmit, FogAndMotionBlurHold) {
  mpObject->PrepareToDraw();
  mpObject->mObjectBoundingSphere = Sphere(Vector3(), 2.0f);
  mpScene->mbFogEnabled = true;
  mpScene->mFogFarPlane = 100.0f;
  struct FogCase {
    float nearPlane;
    uint8_t fog;
  };
  for (const FogCase& f : {FogCase{10.0f, 0}, FogCase{2.0f, 1}, FogCase{1.0f, 1}}) {
    mpScene->mFogNearPlane = f.nearPlane;
    Submit(0x8);
    const auto* matrices = static_cast<const Z7EffectMatricesInterface*>(
        mLists.GetHead(3)->mpInterfaces[Z7EffectParameterInterface::kMatrices]);
    EXPECT_EQ(matrices->mbFogEnabled, f.fog) << f.nearPlane;
  }
  mpObject->mMotionBlurHoldFrames = 3;
  Submit(0x8 | 0x10);
  Submit(0x8);
  Submit(0x8 | 0x20);
  EXPECT_EQ(mpObject->mMotionBlurHoldFrames, 1);
}

// The motion-blur decision with cameras: a new camera, or one that moved
// past its threshold, holds last frame's matrices off for 40 submissions
// (this one included); a camera without motion blur still counts down.
TEST_F(MeshSubmit, MotionBlurHoldFollowsTheCamera) {
  mpObject->PrepareToDraw();
  Camera first, second;
  for (Camera* camera : {&first, &second}) camera->SetFXMotionBlurEnabled(true);
  auto submitWith = [&](Camera* camera) {
    mLists.Clear();
    RenderInstContext context;
    context.mpPassLists = &mLists;
    context.mFlags = 0x8 | 0x10;
    context.mpCamera = camera;
    mpObject->AddRenderInsts(&context);
    return mpObject->mMotionBlurHoldFrames;
  };
  EXPECT_EQ(submitWith(&first), 39) << "a first camera";
  for (int i = 0; i < 39; ++i) submitWith(&first);
  EXPECT_EQ(mpObject->mMotionBlurHoldFrames, 0);
  EXPECT_EQ(submitWith(&first), 0) << "the same camera, still";
  EXPECT_EQ(submitWith(&second), 39) << "a camera change";
  second.SetFXMotionBlurEnabled(false);
  EXPECT_EQ(submitWith(&second), 38) << "no motion blur still counts down";
  for (int i = 0; i < 38; ++i) submitWith(&second);
  second.SetFXMotionBlurEnabled(true);
  second.SetFXMotionBlurMovementThresholdEnabled(true);
  second.SetFXMotionBlurMovementThreshold(0.5f);
  EXPECT_EQ(submitWith(&second), 0) << "within the movement threshold";
  // A distance of 0 is past a negative threshold: the moved branch.
  second.SetFXMotionBlurMovementThreshold(-1.0f);
  EXPECT_EQ(submitWith(&second), 39) << "past the movement threshold";
}

// A set with its own matrices block takes last frame's placement only in
// the calls that ask for motion blur: its 3D-alpha pre-pass instance keeps
// this frame's, the main alpha instance last frame's.
TEST_F(MeshSubmit, OnlyMotionBlurCallsTakeThePreviousFrame) {
  Set().mbHasLocalTransform = true;
  Set().mLocalTransform = Transform(Quaternion(), Vector3(1.0f, 0.0f, 0.0f));
  mpObject->mbCulling = false;
  mpObject->mbZ3DAlpha = true;
  mpObject->mbConstantAlpha = true;
  mpObject->mAlphaStreamValue = 0.5f;
  mpObject->PrepareToDraw();
  Camera camera;
  camera.SetFXMotionBlurEnabled(true);
  auto submit = [&] {
    mLists.Clear();
    RenderInstContext context;
    context.mpPassLists = &mLists;
    context.mFlags = 0x8 | 0x10 | 0x20 | 0x4000;
    context.mpCamera = &camera;
    mpObject->AddRenderInsts(&context);
  };
  for (int i = 0; i < 41; ++i) submit();
  ASSERT_EQ(mpObject->mMotionBlurHoldFrames, 0);
  mpObject->mPrevWorldTransform = Transform(Quaternion(), Vector3(0.0f, 5.0f, 0.0f));
  submit();
  int seen = 0;
  for (Z7RenderInst* inst = mLists.GetHead(14); inst; inst = inst->mpNextInPass) {
    const auto* matrices =
        static_cast<const Z7EffectMatricesInterface*>(inst->mpInterfaces[Z7EffectParameterInterface::kMatrices]);
    const bool prePass = (inst->mSortKey >> 62) == 3;
    const bool samePlace = std::memcmp(&matrices->mPreviousWorld, &matrices->mWorld, sizeof(Matrix4)) == 0;
    EXPECT_EQ(samePlace, prePass) << (prePass ? "pre-pass" : "main alpha");
    ++seen;
  }
  EXPECT_EQ(seen, 2);
}

TEST_F(MeshSubmit, MotionBlurRotationTest) {
  const float kQuarter = 3.14159265f / 2.0f;
  EXPECT_FALSE(RenderObject_Mesh::CameraTurnedTooFar(Vector3(0, 0, 1), Vector3(0, 0, 1), 0.0f));
  EXPECT_TRUE(RenderObject_Mesh::CameraTurnedTooFar(Vector3(1, 0, 0), Vector3(0, 0, 1), kQuarter - 0.01f));
  EXPECT_FALSE(RenderObject_Mesh::CameraTurnedTooFar(Vector3(1, 0, 0), Vector3(0, 0, 1), kQuarter + 0.01f));
  // Rounding past 1 in the dot product is clamped, not a NaN angle.
  EXPECT_FALSE(RenderObject_Mesh::CameraTurnedTooFar(Vector3(0.6f, 0.8f, 0), Vector3(0.6f, 0.8f, 0), 0.0f));
}

// A triangle set with a local transform: palette skinning moves the
// transform into the skinning block and draws the set with the object's
// world; without palette skinning the set's own world carries it.
TEST_F(MeshSubmit, PaletteSkinningTakesTheLocalTransform) {
  using Slot = Z7EffectParameterInterface::Slot;
  auto worldOf = [&] {
    const auto* matrices =
        static_cast<const Z7EffectMatricesInterface*>(mLists.GetHead(3)->mpInterfaces[Slot::kMatrices]);
    return matrices ? matrices->mWorld : Matrix4();
  };
  Submit(0x8);
  const Matrix4 objectWorld = worldOf();
  const Z7EffectParameterInterface* noBlock = &Z7EffectParameterInterface::NullInterface();
  EXPECT_EQ(mLists.GetHead(3)->mpInterfaces[Slot::kSkinning], noBlock);

  Set().mbHasLocalTransform = true;
  Set().mLocalTransform = Transform(Quaternion(0.0f, 0.2474f, 0.0f, 0.9689f), Vector3(1.0f, 2.0f, 3.0f));
  Set().mBonePaletteIndex = 2;
  struct PaletteCase {
    uint32_t features;
    bool skinningBlock;
  };
  for (const PaletteCase& c : {PaletteCase{0x1, true}, PaletteCase{0x0, false}}) {
    Set().mEffectFeatures = c.features;
    Submit(0x8);
    ASSERT_NE(mLists.GetHead(3), nullptr) << c.features;
    const Z7EffectParameterInterface* block = mLists.GetHead(3)->mpInterfaces[Slot::kSkinning];
    const auto* skinning = block == noBlock ? nullptr : static_cast<const Z7EffectSkinningInterface*>(block);
    const Matrix4 world = worldOf();
    const bool sameWorld = std::memcmp(&world, &objectWorld, sizeof(Matrix4)) == 0;
    EXPECT_EQ(skinning != nullptr, c.skinningBlock) << c.features;
    EXPECT_EQ(sameWorld, c.skinningBlock) << c.features;
    if (!skinning) continue;
    EXPECT_EQ(skinning->mBonePaletteIndex, 2);
    EXPECT_EQ(skinning->mLocalTransform.mTrans.y, 2.0f);
    EXPECT_EQ(skinning->mLocalTransform.mRot.y, Set().mLocalTransform.mRot.y);
    EXPECT_EQ(skinning->mpMesh, static_cast<SkinningPaletteSource*>(mpMesh));
  }
}

// Skinning by triangle set: a rigid set is drawn with its joint's skinning
// transform ahead of the object's world, that is with the joint's posed
// world over its bind pose (the agent cancels out), against numpy's chain
// of the joints. A set whose palette entry names no joint, or whose index
// lies outside the skeleton's joints, is drawn with the object's world.
TEST_F(MeshSubmit, RigidSetsTakeTheirJointsTransform) {
  using Slot = Z7EffectParameterInterface::Slot;
  struct RestoreHooks {
    SkinningHooks mSaved = SkinningHooks::Get();
    ~RestoreHooks() { SkinningHooks::Get() = mSaved; }
  } restoreHooks;
  InstallSkeletonRenderHooks();
  // A chain b0 - b1 - b2 with a turned and offset rest pose.
  const Quaternion restRot[3] = {Quaternion(0.0f, 0.3826834f, 0.0f, 0.9238795f), Quaternion(),
                                 Quaternion(0.258819f, 0.0f, 0.0f, 0.9659258f)};
  const Vector3 restPos[3] = {Vector3(0.5f, 1.0f, 0.0f), Vector3(0.0f, 2.0f, 0.0f), Vector3(0.25f, 1.5f, -0.5f)};
  auto* skeleton = new Skeleton;
  for (int i = 0; i < 3; ++i) {
    Skeleton::Entry e;
    e.mJointName = Symbol(("b" + std::to_string(i)).c_str());
    e.mParentIndex = i - 1;
    e.mLocalPos = restPos[i];
    e.mLocalQuat = restRot[i];
    skeleton->mEntries.Append(e);
  }
  skeleton->ComputeHomogenousInfo();
  HandleObjectInfo* info = mCache.AddCachedObject("rig.skl", skeleton);
  info->mFlags |= HandleObjectInfo::kLoaded;
  Ptr<Agent> agent = Agent::Create("rig", nullptr);
  const Quaternion agentRot(0.0f, 0.0f, 0.5f, 0.8660254f);
  const Vector3 agentPos(4.0f, -1.0f, 2.0f);
  agent->GetNode()->SetLocalQuaternion(agentRot);
  agent->GetNode()->SetLocalPosition(agentPos);
  SkeletonInstance* instance = skeleton->CreateInstance(agent, agent->GetNode(), Handle<Skeleton>(info));
  ASSERT_NE(instance, nullptr);
  // The pose: b1 turned about z and moved off its rest place.
  const Quaternion posedRot(0.0f, 0.0f, 0.3826834f, 0.9238795f);
  const Vector3 posedPos(0.0f, 2.5f, 0.5f);
  instance->mNodes[1].mNode->SetLocalQuaternion(posedRot);
  instance->mNodes[1].mNode->SetLocalPosition(posedPos);
  mpObject->SetAgent(agent.Get());

  // Palette 0 names b2 and b1; set s starts at index 100 s and takes entry
  // s, set 2's entry lies past the palette.
  mpMesh->mFlags.mFlags |= D3DMesh::kRigidSkinningBit;
  mpMesh->mBonePalettes.Resize(1);
  for (const char* name : {"b2", "b1"}) {
    D3DMesh::PaletteEntry entry;
    entry.mBoneName = Symbol(name);
    mpMesh->mBonePalettes[0].Append(entry);
  }
  mpMesh->mTriangleSets.Resize(3);
  for (int s = 0; s < 3; ++s) {
    D3DMesh::TriangleSet& set = mpMesh->mTriangleSets[s];
    set = mpMesh->mTriangleSets[0];
    set.mStartIndex = uint32_t(100 * s);
    set.mBonePaletteIndex = 0;
    set.mBoneMatrixIndex = s;
  }
  // The world matrix each set was drawn with, by set.
  auto worlds = [&] {
    std::vector<paramtest::Values> out(3);
    for (Z7RenderInst* inst = mLists.GetHead(3); inst; inst = inst->mpNextInPass) {
      EXPECT_EQ(inst->mpInterfaces[Slot::kSkinning], &Z7EffectParameterInterface::NullInterface());
      const auto* matrices = static_cast<const Z7EffectMatricesInterface*>(inst->mpInterfaces[Slot::kMatrices]);
      const uint32_t start = inst->mpDraws ? inst->mpDraws->mStart : 1;
      if (start % 100 == 0 && start / 100 < 3) out[start / 100] = paramtest::Flat(matrices->mWorld);
    }
    return out;
  };
  Submit(0x8);
  EXPECT_EQ(mLists.GetCount(3), 3);
  std::vector<paramtest::Values> drawn = worlds();
  // The palette entries became the joints.
  EXPECT_EQ(mpMesh->mTriangleSets[0].mBoneMatrixIndex, 2);
  EXPECT_EQ(mpMesh->mTriangleSets[1].mBoneMatrixIndex, 1);
  EXPECT_EQ(mpMesh->mTriangleSets[2].mBoneMatrixIndex, -1);

  const std::string code = R"(import sys
import numpy as np
v = [float(x) for x in sys.stdin.read().split()]
def quat(q):
    x, y, z, w = np.array(q) / np.linalg.norm(q)
    return np.array([[1-2*(y*y+z*z), 2*(x*y+z*w), 2*(x*z-y*w)],
                     [2*(x*y-z*w), 1-2*(x*x+z*z), 2*(y*z+x*w)],
                     [2*(x*z+y*w), 2*(y*z-x*w), 1-2*(x*x+y*y)]])
def tm(q, t):
    # Row-vector convention: p' = p M, a parent's matrix on the right.
    m = np.eye(4)
    m[:3, :3] = quat(q)
    m[3, :3] = t
    return m
# The three joints' rest (rotation, position), the agent, b1's pose.
rest = [tm(v[7*i:7*i+4], v[7*i+4:7*i+7]) for i in range(3)]
agent = tm(v[21:25], v[25:28])
posed = [rest[0], tm(v[28:32], v[32:35]), rest[2]]
bind, world = [], []
for i in range(3):
    bind.append(rest[i] @ bind[-1] if bind else rest[i])
    world.append(posed[i] @ (world[-1] if world else agent))
def skin(j): return np.linalg.inv(bind[j]) @ world[j] @ np.linalg.inv(agent)
for m in (skin(2) @ agent, skin(1) @ agent, agent): print(' '.join(repr(float(x)) for x in m.ravel()))
)";
  std::ostringstream in;
  in.precision(9);
  auto put = [&in](const Quaternion& q, const Vector3& t) {
    in << q.x << ' ' << q.y << ' ' << q.z << ' ' << q.w << ' ' << t.x << ' ' << t.y << ' ' << t.z << ' ';
  };
  for (int i = 0; i < 3; ++i) put(restRot[i], restPos[i]);
  put(agentRot, agentPos);
  put(posedRot, posedPos);
  auto py = testsupport::RunPython({"-c", code}, {}, in.str());
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream lines(py.out);
  std::vector<paramtest::Values> want;
  for (std::string line; std::getline(lines, line);) {
    std::istringstream row(line);
    paramtest::Values values;
    for (double d; row >> d;) values.push_back(float(d));
    want.push_back(values);
  }
  ASSERT_EQ(want.size(), 3u);
  paramtest::ExpectNear(drawn[0], want[0], "set on b2");
  paramtest::ExpectNear(drawn[1], want[1], "set on b1");
  paramtest::ExpectNear(drawn[2], want[2], "set on no joint");

  // Indices outside the skeleton's joints attach nothing.
  mpMesh->mTriangleSets[0].mBoneMatrixIndex = 3;
  mpMesh->mTriangleSets[1].mBoneMatrixIndex = -2;
  Submit(0x8);
  drawn = worlds();
  paramtest::ExpectNear(drawn[0], want[2], "index 3 of 3 joints");
  paramtest::ExpectNear(drawn[1], want[2], "index -2");

  mLists.Clear();
  RenderFrameHeap().DestroyObjects();
  mpObject->SetAgent(nullptr);
  Agent::Delete(agent);
}

// A set keeps the render state it was drawn with together with what the
// state was made of: after each change below, submitted again, it draws
// with the words a new object of the same settings gets.
TEST_F(MeshSubmit, KeptRenderStateFollowsItsInputs) {
  using Step = std::function<void(RenderObject_Mesh&, D3DMesh::TriangleSet&)>;
  const std::pair<const char*, Step> steps[] = {
      {"as made", [](RenderObject_Mesh&, D3DMesh::TriangleSet&) {}},
      {"no depth test", [](RenderObject_Mesh& o, D3DMesh::TriangleSet&) { o.mbZTest = false; }},
      {"depth function", [](RenderObject_Mesh& o, D3DMesh::TriangleSet&) { o.mZFunc.mZTestType = 7; }},
      {"no depth writes", [](RenderObject_Mesh& o, D3DMesh::TriangleSet&) { o.mbZWrite = false; }},
      {"double sided", [](RenderObject_Mesh&, D3DMesh::TriangleSet& s) { s.mbDoubleSided = true; }},
      {"one sided, mirrored",
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet& s) {
         s.mbDoubleSided = false;
         o.mAxisScale = Vector3(-1.0f, 1.0f, 1.0f);
       }},
      {"inverse alpha test", [](RenderObject_Mesh&, D3DMesh::TriangleSet& s) { s.mAlphaMode = 4; }},
      {"alpha reference", [](RenderObject_Mesh& o, D3DMesh::TriangleSet&) { o.mSortedAlphaRef = 0.2f; }},
      {"opaque again", [](RenderObject_Mesh&, D3DMesh::TriangleSet& s) { s.mAlphaMode = 0; }},
      {"constant alpha",
       [](RenderObject_Mesh& o, D3DMesh::TriangleSet&) {
         o.mbConstantAlpha = true;
         o.mAlphaStreamValue = 0.5f;
       }},
  };
  auto words = [](const Z7RenderPassLists& lists) {
    const Z7RenderInst* inst = lists.GetHead(3) ? lists.GetHead(3) : lists.GetHead(14);
    std::vector<uint32_t> out;
    if (inst)
      for (int w = 0; w < 3; ++w) out.push_back(inst->mStateBlock.mData[w]);
    return out;
  };
  std::vector<uint32_t> previous;
  for (size_t i = 0; i < std::size(steps); ++i) {
    steps[i].second(*mpObject, Set());
    Submit(0x8 | 0x4000);
    const std::vector<uint32_t> kept = words(mLists);
    RenderObject_Mesh fresh(mpScene);
    fresh.mBaseMeshInstance.mhD3DMesh = Handle<D3DMesh>(String("cube.d3dmesh"));
    fresh.mbMotionBlur = false;
    D3DMesh::TriangleSet ignored;
    for (size_t k = 0; k <= i; ++k) steps[k].second(fresh, ignored);
    Z7RenderPassLists lists;
    RenderInstContext context;
    context.mpPassLists = &lists;
    context.mFlags = 0x8 | 0x4000;
    fresh.AddRenderInsts(&context);
    ASSERT_EQ(kept.size(), 3u) << steps[i].first;
    EXPECT_EQ(kept, words(lists)) << steps[i].first;
    EXPECT_NE(kept, previous) << steps[i].first; // each step changes the state
    previous = kept;
  }
}

// The sets of one object at other depths get other depth keys, and sets at
// one depth share theirs (pre-pass keys of sets placed by local transforms).
TEST_F(MeshSubmit, DepthKeysFollowEachSetsDepth) {
  mpObject->mbCulling = false;
  mpMesh->mbManualSort = false;
  Camera camera;
  // In front of the camera, whichever way its view z axis points.
  const float sign = camera.GetViewMatrix().TransformPoint(Vector3(0.0f, 0.0f, 1.0f)).z > 0.0f ? -1.0f : 1.0f;
  const float distances[3] = {10.0f, 20.0f, 20.0f};
  mpMesh->mTriangleSets.Resize(3);
  for (int s = 0; s < 3; ++s) {
    D3DMesh::TriangleSet& set = mpMesh->mTriangleSets[s];
    set = mpMesh->mTriangleSets[0];
    set.mStartIndex = uint32_t(100 * s);
    set.mBoundingBox.mMin = Vector3(-1.0f, -1.0f, -1.0f);
    set.mBoundingBox.mMax = Vector3(1.0f, 1.0f, 1.0f);
    set.mbHasLocalTransform = true;
    set.mLocalTransform = Transform(Quaternion(), Vector3(0.0f, 0.0f, sign * distances[s]));
  }
  mLists.Clear();
  RenderInstContext context;
  context.mpPassLists = &mLists;
  context.mFlags = 0x1 | 0x8;
  context.mpCamera = &camera;
  mpObject->AddRenderInsts(&context);
  ASSERT_EQ(mLists.GetCount(0), 3);
  std::vector<uint64_t> keys(3);
  for (Z7RenderInst* inst = mLists.GetHead(0); inst; inst = inst->mpNextInPass)
    keys[inst->mpDraws->mStart / 100] = inst->mSortKey;
  for (int s = 0; s < 3; ++s) {
    const float depth = -camera.GetViewMatrix().TransformPoint(Vector3(0.0f, 0.0f, sign * distances[s])).z;
    EXPECT_EQ(keys[s], Z7RenderInst::MakeSortKey(3, 0, 0, depth, false)) << s;
  }
  EXPECT_NE(keys[0], keys[1]);
  EXPECT_EQ(keys[1], keys[2]);
}

// ---- animation

// A value the animation manager would offer: a name and a kind.
class MeshSubmitOffered : public AnimationValueInterfaceBase {
public:
  MeshSubmitOffered(const Symbol& name, int kind, MetaClassDescription* type) : mpType(type) {
    mName = name;
    SetValueKind(kind);
  }
  MetaClassDescription* GetValueDescription() const override { return mpType; }
  void ComputeValue(void*, float, const float*) override {}
  MetaClassDescription* mpType;
};

template <class T>
rendertest::FixedOutputMixer<T>* MeshSubmitReplace(AnimationValueInterfaceBase*& slot) {
  delete slot;
  auto* fixed = new rendertest::FixedOutputMixer<T>();
  slot = fixed;
  return fixed;
}

TEST_F(MeshSubmit, TextureAnimationSlots) {
  RenderObject_Mesh::TextureInstance& texture = Diffuse();
  const Symbol name = texture.mTextureName;
  // The mixer a slot holds takes every value of its property (the mixers
  // themselves are made by the registered types, animation_agent_tests).
  auto* fixed = MeshSubmitReplace<float>(texture.mAnimatedValues[0]);
  MeshSubmitOffered move(name, 17, GetMetaClassDescription<float>());
  MeshSubmitOffered again(name, 17, GetMetaClassDescription<float>());
  EXPECT_TRUE(mpObject->AddTextureAnimation(nullptr, &move));
  EXPECT_TRUE(mpObject->AddTextureAnimation(nullptr, &again));
  EXPECT_EQ(texture.mAnimatedValues[0], fixed) << "two values of one property share the slot";
  for (int kind : {16, 32}) {
    MeshSubmitOffered refused(name, kind, GetMetaClassDescription<float>());
    EXPECT_FALSE(mpObject->AddTextureAnimation(nullptr, &refused)) << kind;
  }
  MeshSubmitOffered elsewhere(Symbol("other"), 17, GetMetaClassDescription<float>());
  EXPECT_FALSE(mpObject->AddTextureAnimation(nullptr, &elsewhere));

  // field += (v - field) c + a every frame (numpy float32 over five frames).
  fixed->mOut.mValue = 1.0f;
  fixed->mOut.mContribution = 0.5f;
  fixed->mOut.mAdditiveValue = 0.1f;
  const float expected[] = {0.600000024f, 0.900000036f, 1.05000007f, 1.12500012f, 1.16250002f};
  for (float e : expected) {
    mpObject->ClearUpdateFlags();
    mpObject->ApplyTextureAnimation();
    EXPECT_EQ(texture.mMoveU, e);
    EXPECT_EQ(mpObject->mRenderDirty, 2u);
  }
  delete std::exchange(texture.mAnimatedValues[0], nullptr);

  // The drawn texture by name: at 0.5 it swaps, below or to the drawn name
  // it does nothing.
  auto* other = new Z7Texture;
  mCache.AddCachedObject("other.d3dtx", other)->mFlags |= HandleObjectInfo::kLoaded;
  auto* names = MeshSubmitReplace<String>(texture.mAnimatedValues[13]);
  names->mOut.mValue = "other.d3dtx";
  names->mOut.mContribution = 0.49f;
  mpObject->ClearUpdateFlags();
  mpObject->ApplyTextureAnimation();
  EXPECT_EQ(texture.mhCurrentTexture.GetObject(), mpTexture);
  names->mOut.mContribution = 0.5f;
  mpObject->ApplyTextureAnimation();
  EXPECT_EQ(texture.mhCurrentTexture.GetObject(), other);
  EXPECT_EQ(mpObject->mRenderDirty, 2u);
  mpObject->ClearUpdateFlags();
  mpObject->ApplyTextureAnimation();
  EXPECT_EQ(mpObject->mRenderDirty, 0u) << "the drawn name again changes nothing";

  // Visibility: false at 1 hides, at 0.4 does not.
  auto* visible = MeshSubmitReplace<bool>(texture.mAnimatedValues[14]);
  visible->mOut.mValue = false;
  visible->mOut.mContribution = 0.4f;
  mpObject->ApplyTextureAnimation();
  EXPECT_FALSE(texture.mbHidden);
  visible->mOut.mContribution = 1.0f;
  mpObject->ApplyTextureAnimation();
  EXPECT_TRUE(texture.mbHidden);
}

class MeshVertexAnimation : public MeshSubmit {
protected:
  void SetUp() override {
    MeshSubmit::SetUp();
    mpMesh->mbDeformable = true;
    mpMesh->mAnimatedVertexCount = 4;
    mpMesh->mpNormalBuffer = new Z7VertexBuffer;
    for (Z7VertexBuffer* buffer : {mpMesh->mpPositionBuffer, mpMesh->mpNormalBuffer}) {
      const bool normals = buffer == mpMesh->mpNormalBuffer;
      ASSERT_TRUE(buffer->Create(4, 12, normals ? Z7VertexBuffer::kNormals : Z7VertexBuffer::kPositions, 0));
      buffer->SetAttributeFormat(normals ? 2 : 0, 0, 3, eVTypeFloat);
      ASSERT_TRUE(buffer->Lock(false));
      const float base = buffer == mpMesh->mpPositionBuffer ? 0.0f : 100.0f;
      for (int i = 0; i < 12; ++i) static_cast<float*>(buffer->GetLockedData())[i] = base + float(i);
      buffer->Unlock();
    }
    mpMesh->mVertexAnimations.Resize(1);
    mpMesh->mVertexAnimations[0].mName = Symbol("wave");
    mpMesh->mVertexAnimations[0].mStartIndex = 1;
    mpMesh->mVertexAnimations[0].mNumVertices = 2;
    Set().mbVertexAnimation = true;
  }
  // A sample of two vertices, each component 10 + its index.
  static Z7VertexSampleDataBase* Sample() {
    Z7VertexSampleDataBase* data = Z7VertexSampleDataBase::Create();
    data->Resize(2);
    for (int i = 0; i < 6; ++i) static_cast<float*>(data->mpData)[i] = 10.0f + float(i);
    return data;
  }
  template <class S>
  rendertest::FixedOutputMixer<S>* Fixed(AnimationValueInterfaceBase*& slot, float contribution) {
    auto* fixed = MeshSubmitReplace<S>(slot);
    Z7VertexSampleDataBase* data = Sample();
    fixed->mOut.mValue.Set(data);
    data->ModifyRefCount(-1);
    fixed->mOut.mContribution = contribution;
    return fixed;
  }
  // The device buffer's bytes, read without a lock (a lock of a dynamic
  // buffer discards them).
  static std::vector<float> Read(Z7VertexBuffer* buffer) {
    std::vector<float> out(12);
    if (!buffer->GetD3DBuffer() || buffer->GetD3DBuffer()->Bytes().size() < 48) return {};
    std::memcpy(out.data(), buffer->GetD3DBuffer()->Bytes().data(), 48);
    return out;
  }
  RenderObject_Mesh::VertexAnimationInstance& Va(RenderObject_Mesh::MeshInstance& mi) {
    return mi.mVertexAnimationInstances[0];
  }
};

TEST_F(MeshVertexAnimation, ValuesFindTheirAnimationInEveryMeshInstance) {
  mpObject->mMeshInstanceList.Resize(1);
  mpObject->mMeshInstanceList[0].mhD3DMesh = Handle<D3DMesh>(String("cube.d3dmesh"));
  MeshSubmitOffered positions(Symbol("wave"), 65, GetMetaClassDescription<Z7PositionSample>());
  EXPECT_TRUE(mpObject->AddVertexAnimationValue(nullptr, &positions));
  EXPECT_NE(Va(mpObject->mBaseMeshInstance).mpPositionMixer, nullptr);
  EXPECT_NE(Va(mpObject->mMeshInstanceList[0]).mpPositionMixer, nullptr);
  EXPECT_EQ(Va(mpObject->mBaseMeshInstance).mpNormalMixer, nullptr);
  MeshSubmitOffered otherKind(Symbol("wave"), 67, GetMetaClassDescription<float>());
  EXPECT_TRUE(mpObject->AddVertexAnimationValue(nullptr, &otherKind));
  EXPECT_EQ(Va(mpObject->mBaseMeshInstance).mpNormalMixer, nullptr);
  MeshSubmitOffered unknown(Symbol("still"), 65, GetMetaClassDescription<Z7PositionSample>());
  EXPECT_FALSE(mpObject->AddVertexAnimationValue(nullptr, &unknown));
}

TEST_F(MeshVertexAnimation, BlendsOverTheRestPoseIntoTheAnimatedBuffers) {
  mpObject->PrepareToDraw();
  RenderObject_Mesh::MeshInstance& mi = mpObject->mBaseMeshInstance;
  ASSERT_NE(mi.mpAnimatedPositions, nullptr);
  const std::vector<float> rest = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};

  // Contribution 1: exactly [start, start + n) replaced.
  Fixed<Z7PositionSample>(Va(mi).mpPositionMixer, 1.0f);
  Submit(0x8);
  EXPECT_TRUE(mi.mbPositionsAnimated);
  EXPECT_FALSE(mi.mbNormalsAnimated);
  std::vector<float> want = rest;
  for (int i = 0; i < 6; ++i) want[size_t(3 + i)] = 10.0f + float(i);
  EXPECT_EQ(Read(mi.mpAnimatedPositions), want);
  EXPECT_EQ(mLists.GetHead(3)->mpVertexArray, mi.mpAnimatedVertexArray);

  // 0.5: halfway between rest and value.
  Fixed<Z7PositionSample>(Va(mi).mpPositionMixer, 0.5f);
  Submit(0x8);
  for (int i = 0; i < 6; ++i)
    want[size_t(3 + i)] = rest[size_t(3 + i)] + 0.5f * (10.0f + float(i) - rest[size_t(3 + i)]);
  EXPECT_EQ(Read(mi.mpAnimatedPositions), want);

  // 0.000001 or less: nothing animated, the buffer keeps what it had, and
  // the static arrays draw.
  Fixed<Z7PositionSample>(Va(mi).mpPositionMixer, 0.000001f);
  Submit(0x8);
  EXPECT_FALSE(mi.mbPositionsAnimated);
  EXPECT_EQ(Read(mi.mpAnimatedPositions), want);
  EXPECT_EQ(mLists.GetHead(3)->mpVertexArray, mi.mpVertexArray);

  // Normals only.
  delete std::exchange(Va(mi).mpPositionMixer, nullptr);
  Fixed<Z7NormalSample>(Va(mi).mpNormalMixer, 1.0f);
  Submit(0x8);
  EXPECT_FALSE(mi.mbPositionsAnimated);
  EXPECT_TRUE(mi.mbNormalsAnimated);
  std::vector<float> normals(12);
  for (int i = 0; i < 12; ++i) normals[size_t(i)] = 100.0f + float(i);
  for (int i = 0; i < 6; ++i) normals[size_t(3 + i)] = 10.0f + float(i);
  EXPECT_EQ(Read(mi.mpAnimatedNormals), normals);
}

// A second animation over the same vertices blends over what the first
// left, and its additive value is added on top (float arithmetic of each
// step, as numpy's float32 gives it).
TEST_F(MeshVertexAnimation, LaterAnimationsBlendOverEarlierOnesAndAdd) {
  mpMesh->mVertexAnimations.Resize(2);
  mpMesh->mVertexAnimations[1].mName = Symbol("ripple");
  mpMesh->mVertexAnimations[1].mStartIndex = 0;
  mpMesh->mVertexAnimations[1].mNumVertices = 2;
  mpObject->PrepareToDraw();
  RenderObject_Mesh::MeshInstance& mi = mpObject->mBaseMeshInstance;
  ASSERT_EQ(mi.mVertexAnimationInstances.size(), 2);
  Fixed<Z7PositionSample>(Va(mi).mpPositionMixer, 1.0f);
  auto* second = Fixed<Z7PositionSample>(mi.mVertexAnimationInstances[1].mpPositionMixer, 0.25f);
  Z7VertexSampleDataBase* additive = Z7VertexSampleDataBase::Create();
  additive->Resize(2);
  for (int i = 0; i < 6; ++i) static_cast<float*>(additive->mpData)[i] = 0.5f * float(i) - 1.0f;
  second->mOut.mAdditiveValue.Set(additive);
  additive->ModifyRefCount(-1);
  Submit(0x8);
  const std::string code = R"(import numpy as np
rest = np.arange(12, dtype=np.float32)
sample = np.float32(10) + np.arange(6, dtype=np.float32)
out = rest.copy()
out[3:9] = sample
c = np.float32(0.25)
out[0:6] = out[0:6] + c * (sample - out[0:6])
out[0:6] = out[0:6] + (np.float32(0.5) * np.arange(6, dtype=np.float32) - np.float32(1))
print(' '.join(repr(float(x)) for x in out))
)";
  auto py = testsupport::RunPython({"-c", code});
  ASSERT_EQ(py.exitCode, 0) << py.out;
  std::istringstream row(py.out);
  std::vector<float> want;
  for (double d; row >> d;) want.push_back(float(d));
  EXPECT_EQ(Read(mi.mpAnimatedPositions), want);
}

} // namespace
