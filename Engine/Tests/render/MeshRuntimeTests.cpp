// The mesh runtime (effects per triangle set, the property set, bone
// palettes, memory, vertex alpha) and the skinning rows with their per-frame
// cache, the rows checked against a numpy reference.
#include "MeshTestKit.h"
#include "RenderDeviceTestKit.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectParameterRegistry.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/HandleObjectInfo.h"
#include "support/TestSupport.h"

#include <cctype>
#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

// Fixture for the mesh runtime tests. Each test starts with the intrinsic meta operations
// registered, a created device and effect quality (0, 0). At that setting the quality test expects
// a quality index of 4.
class MeshRuntimeTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    RegisterIntrinsicMetaOperations();
    // ASSERT_TRUE leaves SetUp at once if the device cannot be created, so no test body runs on a
    // missing device.
    ASSERT_TRUE(Create());
    Z7EffectManagerTesting::SetQuality(0, 0);
  }
  void TearDown() override {
    // The cache and the hooks are reset after every test. Cached nodes point at test-local meshes
    // and skeletons, and hook lambdas capture test locals by reference (the joint list in the
    // palette test), so neither may reach the next test.
    ClearSkinningMatrixCache();
    SkinningHooks::Get() = SkinningHooks();
    RenderDeviceTest::TearDown();
  }

  // A texture handle whose record says the resource exists.
  static void Existing(Handle<Z7Texture>& handle, const char* name) {
    // The handle gets its name and the texture type first; only then does it have a
    // HandleObjectInfo record whose flags can be set.
    handle.SetObjectByName(name, GetMetaClassDescription<Z7Texture>());
    ASSERT_FALSE(handle.IsEmpty());
    // Raising kExists makes the mesh treat the texture as present, so the feature bits that depend
    // on that map can be set.
    handle.GetHandleObjectInfo()->mFlags |= HandleObjectInfo::kExists;
  }
  // The effect type a slot asks for: its binary name up to the first
  // suffix, in lower case as the cache keeps names.
  static std::string EffectOf(const Handle<Z7EffectBinary>& handle) {
    // The name is cut at the first '_' or '.': "normalmap3lights_q4.z7fxb" gives
    // "normalmap3lights" and "kept.z7fxb" gives "kept". A name with neither keeps its full text,
    // because substr takes npos as "to the end".
    const std::string name = handle.GetObjectName().c_str();
    return name.substr(0, name.find_first_of("_."));
  }
  static std::string Lower(std::string text) {
    // Each char is cast to unsigned char before std::tolower, because passing a negative char
    // value to tolower is undefined.
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }
  static Z7VertexBuffer* Buffer(int32_t count, int32_t stride, int slot, int components,
                                const std::vector<float>& values) {
    // The arguments are the vertex count, the stride in bytes, the attribute slot, the float
    // components per vertex and the initial values (empty leaves the data unset).
    return FloatBuffer(count, stride, slot, components, values);
  }
};

// The effect choice as one table: each row changes the plain triangle set
// (no outline, alpha mode 0) and gives the feature word and the effects of
// the slots that depend on it.
TEST_F(MeshRuntimeTest, TriangleSetsChooseTheirEffects) {
  // A row sets up one triangle set and gives what SetupTriangleSetEffects must produce: the
  // feature word, the main effect of slots 3, 7, 8, 14, 16 and 18, the pre-Z effect of slots 0 and
  // 13, the glow effect of slot 17, and slot 1.
  struct Row {
    const char* mName;
    std::function<void(D3DMesh&, D3DMesh::TriangleSet&)> mSetup;
    uint32_t mFeatures;
    const char* mMain;
    const char* mPreZ;
    const char* mGlow;
    const char* mSlot1; // "keep": the slot keeps what it held
  };
  const Row rows[] = {
      {"plain", [](D3DMesh&, D3DMesh::TriangleSet&) {}, 0, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"light map wins over SSS",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         // A light map together with an SSS radius gives 0xA and keeps slot 1. The SSS-only row
         // below gives 0x22 and replaces slot 1, so the light map suppresses the SSS path.
         Existing(t.mhLightMap, "lm.d3dtx");
         Existing(t.mhBumpMap, "bump.d3dtx");
         t.mSubsurfaceScateringRadius = 0.5f;
       },
       0xA, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"SSS at quality 0",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         Existing(t.mhBumpMap, "bump.d3dtx");
         t.mSubsurfaceScateringRadius = 0.5f;
       },
       0x22, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "DynamicLightMap"},
      {"deformable", [](D3DMesh& m, D3DMesh::TriangleSet&) { m.mbDeformable = true; }, 0x1, "NormalMap3Lights",
       "ScenePreZ", "SceneGlow", "keep"},
      {"deformable but rigid",
       [](D3DMesh& m, D3DMesh::TriangleSet&) {
         // The rigid-skinning bit cancels deformable: the word drops from 0x1 to 0.
         m.mbDeformable = true;
         m.mFlags.mFlags |= D3DMesh::kRigidSkinningBit;
       },
       0, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"reflectivity 0.01 exactly",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         Existing(t.mhSpecularColorMap, "spec.d3dtx");
         // Reflectivity exactly 0.01 leaves the feature word at 0, while 0.02 in the next row adds
         // 0x4, so the threshold is exclusive at 0.01.
         t.mfReflectivity = 0.01f;
       },
       0, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"reflective with a specular map",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         Existing(t.mhSpecularColorMap, "spec.d3dtx");
         t.mfReflectivity = 0.02f;
       },
       0x4, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"detail and detail bump",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         // Detail map, detail bump map and bump map together give 0xC2.
         Existing(t.mhDetailMap, "d.d3dtx");
         Existing(t.mhDetailBumpMap, "db.d3dtx");
         Existing(t.mhBumpMap, "bump.d3dtx");
       },
       0xC2, "NormalMap3Lights", "ScenePreZ", "SceneGlow", "keep"},
      {"outline", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mToonOutlineSize = 1.0f; }, 0x100, "NormalMap3Lights",
       "ScenePreZ", "SceneGlow", "keep"},
      {"alpha mode 1", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mAlphaMode = 1; }, 0, "NormalMap3Lights", "ScenePreZ",
       "SceneGlowAlphaBlend", "keep"},
      {"alpha mode 2", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mAlphaMode = 2; }, 0, "NormalMap3Lights",
       "ScenePreZAlphaTest", "SceneGlow", "keep"},
      {"alpha mode 3", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mAlphaMode = 3; }, 0, "NormalMap3Lights",
       "ScenePreZAlphaTest", "SceneGlowAlphaTest", "keep"},
      {"screen-space UVs", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mUVGenMode = 1; }, 0, "FXScreenSpaceUV",
       "ScenePreZ", "SceneGlow", "keep"},
      {"toon", [](D3DMesh&, D3DMesh::TriangleSet& t) { t.mbToonRendering = true; }, 0, "NPRendering", "ScenePreZ",
       "SceneGlow", "keep"},
      {"toon with environment lighting",
       [](D3DMesh&, D3DMesh::TriangleSet& t) {
         Existing(t.mhToonLightQuantized, "toon.d3dtx");
         // With the texture shade count and environment lighting, toon switches from NPRendering
         // to NPRenderingEnv.
         t.mToonNumShades = D3DMesh::TriangleSet::kNumToonShadesUseTexture;
         t.mToonEnvLighting = true;
       },
       0, "NPRenderingEnv", "ScenePreZ", "SceneGlow", "keep"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.mName);
    // A fresh mesh per row, so no row's feature bits or handles leak into the next.
    D3DMesh mesh;
    mesh.mEffectQualityIndex = 0;
    mesh.mTriangleSets.Resize(1);
    D3DMesh::TriangleSet& t = mesh.mTriangleSets[0];
    // Outline size and alpha mode are set explicitly so that every row starts from the "plain"
    // state, with features 0.
    t.mToonOutlineSize = 0.0f;
    t.mAlphaMode = 0;
    // Slot 1 is preloaded with a known effect; a row that does not assign slot 1 must still read
    // back "kept". The cache lowers names, so "Kept" reads as "kept".
    t.mhEffects[1].SetObjectByName("Kept.z7fxb", GetMetaClassDescription<Z7EffectBinary>());
    row.mSetup(mesh, t);
    mesh.SetupTriangleSetEffects(t);
    EXPECT_EQ(t.mEffectFeatures, row.mFeatures);
    // The slot number is streamed into the failure message, so a failing slot can be identified.
    for (int slot : {3, 7, 8, 14, 16, 18}) EXPECT_EQ(EffectOf(t.mhEffects[slot]), Lower(row.mMain)) << slot;
    EXPECT_EQ(EffectOf(t.mhEffects[0]), Lower(row.mPreZ));
    EXPECT_EQ(EffectOf(t.mhEffects[13]), Lower(row.mPreZ));
    EXPECT_EQ(EffectOf(t.mhEffects[17]), Lower(row.mGlow));
    EXPECT_EQ(EffectOf(t.mhEffects[1]), std::string(row.mSlot1) == "keep" ? "kept" : Lower(row.mSlot1));
    // Slot 2 stays empty for every row, and slots 6, 12 and 26 below take fixed effects whatever
    // the row.
    EXPECT_TRUE(t.mhEffects[2].IsEmpty());
    EXPECT_EQ(EffectOf(t.mhEffects[6]), "scenesortedalpha");
    EXPECT_EQ(EffectOf(t.mhEffects[12]), "sceneshadowbufferhq");
    EXPECT_EQ(EffectOf(t.mhEffects[26]), "sceneflatcolorclearalpha");
  }
}

TEST_F(MeshRuntimeTest, EffectsFollowTheQualityIndex) {
  D3DMesh mesh;
  mesh.mTriangleSets.Resize(2);
  // The mesh was not given a quality index, so setting up its sets stores the current one: 4 under
  // quality (0, 0).
  for (int i = 0; i < 2; ++i) mesh.SetupTriangleSetEffects(mesh.mTriangleSets[i]);
  EXPECT_EQ(mesh.mEffectQualityIndex, 4);
  Z7EffectManagerTesting::SetQuality(1, 0);
  // RefreshEffects sees the new quality index 1 and chooses the effects again, giving the "_q3"
  // binary.
  mesh.RefreshEffects();
  EXPECT_EQ(mesh.mEffectQualityIndex, 1);
  EXPECT_EQ(mesh.mTriangleSets[1].mhEffects[3].GetObjectName(), "normalmap3lights_q3.z7fxb");
  // The same quality chooses nothing again.
  mesh.mTriangleSets[1].mhEffects[3].Clear();
  // The slot was cleared and RefreshEffects ran at the unchanged index, yet the slot stays empty.
  // Refreshing re-chooses only when the quality index differs from the one stored.
  mesh.RefreshEffects();
  EXPECT_TRUE(mesh.mTriangleSets[1].mhEffects[3].IsEmpty());
  Z7EffectManagerTesting::SetQuality(0, 0);
  mesh.RefreshEffects();
  EXPECT_EQ(mesh.mTriangleSets[1].mhEffects[3].GetObjectName(), "normalmap3lights_q4.z7fxb");
}

TEST_F(MeshRuntimeTest, PropertySetKeysByTextureKind) {
  // Only the name symbol is set; the property keys are built from it as "<name> - <property>".
  auto texture = [](const char* name) {
    D3DMesh::Texture t;
    t.mNameSymbol = Symbol(name);
    return t;
  };
  D3DMesh mesh;
  mesh.mName = "crate.d3dmesh";
  mesh.mDiffuseTextures.Append(texture("wood"));
  mesh.mBumpmapTextures.Append(texture("woodbump"));
  mesh.mEnvironmentTextures.Append(texture("sky"));
  mesh.mLightmapTextures.Append(texture("lm"));
  mesh.SetupProperties();
  // The keys are the joined texts' symbols.
  EXPECT_EQ(mesh.GetPropertyKey("Visible"), Symbol("Mesh crate - Visible"));
  EXPECT_EQ(mesh.mDiffuseTextures[0].GetPropertyKey("Alpha Mode"), Symbol("wood - Alpha Mode"));
  auto* set = static_cast<PropertySet*>(mesh.mhMeshProperties.GetHandleObjectPointer());
  ASSERT_NE(set, nullptr);
  // (the cache keeps names in lower case)
  EXPECT_EQ(mesh.mhMeshProperties.GetObjectName(), "\"crate.d3dmesh\" mesh properties");
  EXPECT_TRUE(set->mPropertyFlags.mFlags & 0x10000);
  EXPECT_TRUE(mesh.mhMeshProperties.GetHandleObjectInfo()->IsLoaded());
  // Visible, diffuse 23 (texture, 14 transform, 8 material), bump 2,
  // environment 1, light map none.
  EXPECT_EQ(set->GetNumKeys(false), 27);
  bool visible = false;
  EXPECT_TRUE(set->GetKeyValue(Symbol("Mesh crate - Visible"), visible, 0));
  EXPECT_TRUE(visible);
  float value = 0.0f;
  // Defaults seeded by SetupProperties: Scale U 1, Glow Intensity -1, Bump Scale 1, Alpha Mode -1,
  // and white Light Color Diffuse.
  EXPECT_TRUE(set->GetKeyValue(Symbol("wood - Scale U"), value, 0));
  EXPECT_EQ(value, 1.0f);
  EXPECT_TRUE(set->GetKeyValue(Symbol("wood - Glow Intensity"), value, 0));
  EXPECT_EQ(value, -1.0f);
  EXPECT_TRUE(set->GetKeyValue(Symbol("woodbump - Bump Scale"), value, 0));
  EXPECT_EQ(value, 1.0f);
  BlendMode mode{{}, 0};
  EXPECT_TRUE(set->GetKeyValue(Symbol("wood - Alpha Mode"), mode, 0));
  EXPECT_EQ(mode.mVal, -1);
  Color color;
  EXPECT_TRUE(set->GetKeyValue(Symbol("wood - Light Color Diffuse"), color, 0));
  EXPECT_EQ(color, Color(1.0f, 1.0f, 1.0f, 1.0f));
  // Keys are kept per texture kind. A bump texture has no Alpha, an environment texture has
  // Texture but no Bump Scale, and a light map adds nothing.
  EXPECT_FALSE(set->HasLocalKey(Symbol("woodbump - Alpha")));
  EXPECT_FALSE(set->HasLocalKey(Symbol("sky - Bump Scale")));
  EXPECT_TRUE(set->HasLocalKey(Symbol("sky - Texture")));
  EXPECT_FALSE(set->HasLocalKey(Symbol("lm - Texture")));

  // The mesh loaded again finds its set and keeps its values.
  const bool hidden = false;
  // The set's value is changed before the mesh loads again, so that the reload can be seen to keep
  // the value rather than reseed it.
  set->SetKeyValue<bool>(Symbol("Mesh crate - Visible"), &hidden, true);
  D3DMesh again;
  again.mName = "crate.d3dmesh";
  again.SetupProperties();
  // A mesh of the same name finds the existing set by its name instead of making a new one.
  EXPECT_EQ(again.mhMeshProperties.GetHandleObjectPointer(), set);
  // The count stays at 27 even though `again` has no textures. The set keeps the keys it had, and
  // the reload adds no duplicates.
  EXPECT_EQ(set->GetNumKeys(false), 27);
  EXPECT_TRUE(set->GetKeyValue(Symbol("Mesh crate - Visible"), visible, 0));
  EXPECT_FALSE(visible);

  D3DMesh bare;
  bare.mName = "bare.d3dmesh";
  bare.SetupProperties();
  auto* bareSet = static_cast<PropertySet*>(bare.mhMeshProperties.GetHandleObjectPointer());
  ASSERT_NE(bareSet, nullptr);
  // A mesh without textures gets only its Visible key.
  EXPECT_EQ(bareSet->GetNumKeys(false), 1);
  EXPECT_TRUE(bareSet->HasLocalKey(Symbol("Mesh bare - Visible")));
}

TEST_F(MeshRuntimeTest, BonePalettesResolveOnce) {
  std::vector<Symbol> joints = {Symbol("root"), Symbol("spine"), Symbol("head")};
  // The hook answers only for "body.skl", and it reads `joints` by reference. Reassigning `joints`
  // later therefore changes what a second resolve would see.
  SkinningHooks::Get().mSkeletonJointNames = [&](const HandleBase& h, std::vector<Symbol>& out) {
    if (h.GetObjectName() != "body.skl") return false;
    out = joints;
    return true;
  };
  auto entry = [](const char* name) {
    D3DMesh::PaletteEntry e;
    e.mBoneName = Symbol(name);
    return e;
  };
  D3DMesh mesh;
  // Palette 0 holds spine and tail (tail is not a joint); palette 1 holds head.
  mesh.mBonePalettes.Resize(2);
  mesh.mBonePalettes[0].Append(entry("spine"));
  mesh.mBonePalettes[0].Append(entry("tail"));
  mesh.mBonePalettes[1].Append(entry("head"));
  mesh.mFlags.mFlags |= D3DMesh::kRigidSkinningBit;
  mesh.mTriangleSets.Resize(3);
  // The comma operator sets both fields in one statement. Set 2 names palette 5, which does not
  // exist.
  mesh.mTriangleSets[0].mBonePaletteIndex = 1, mesh.mTriangleSets[0].mBoneMatrixIndex = 0;
  mesh.mTriangleSets[1].mBonePaletteIndex = 0, mesh.mTriangleSets[1].mBoneMatrixIndex = 1;
  mesh.mTriangleSets[2].mBonePaletteIndex = 5, mesh.mTriangleSets[2].mBoneMatrixIndex = 0;

  // An empty or unknown skeleton leaves them unresolved.
  mesh.SetupBonePalettes(Handle<Skeleton>());
  HandleBase other;
  other.SetObjectByName("other.d3dtx", GetMetaClassDescription<Z7Texture>());
  mesh.SetupBonePalettes(Handle<Skeleton>(other));
  EXPECT_FALSE(mesh.mbBonePalettesSetUp);
  EXPECT_EQ(mesh.mTriangleSets[0].mBoneMatrixIndex, 0);

  Handle<Skeleton> skeleton;
  skeleton.SetObjectByName("body.skl", GetMetaClassDescription<Z7Texture>());
  mesh.SetupBonePalettes(skeleton);
  EXPECT_TRUE(mesh.mbBonePalettesSetUp);
  // Joint indices come from the hook's list: spine is 1, head is 2, and tail, which is missing, is
  // -1.
  EXPECT_EQ(mesh.GetBonePaletteJoint(0, 0), 1);
  EXPECT_EQ(mesh.GetBonePaletteJoint(0, 1), -1);
  EXPECT_EQ(mesh.GetBonePaletteJoint(1, 0), 2);
  EXPECT_EQ(mesh.GetBonePaletteEntryCount(1), 1);
  // An out-of-range palette index gives an entry count of -1, not 0.
  EXPECT_EQ(mesh.GetBonePaletteEntryCount(2), -1);
  // The rigid sets' matrix index became the joint; outside the palettes, -1.
  EXPECT_EQ(mesh.mTriangleSets[0].mBoneMatrixIndex, 2);
  EXPECT_EQ(mesh.mTriangleSets[1].mBoneMatrixIndex, -1);
  EXPECT_EQ(mesh.mTriangleSets[2].mBoneMatrixIndex, -1);
  // Once only.
  joints = {Symbol("head")};
  mesh.SetupBonePalettes(skeleton);
  EXPECT_EQ(mesh.GetBonePaletteJoint(1, 0), 2);
  EXPECT_EQ(mesh.mTriangleSets[0].mBoneMatrixIndex, 2);
}

TEST_F(MeshRuntimeTest, MemoryReportAndVertexQueries) {
  MetaClassDescription* type = GetMetaClassDescription<D3DMesh>();
  D3DMesh mesh;
  // The cache record is created without an object; the SetHandle meta operation then fills in its
  // sizes.
  HandleObjectInfo* info = mCache.AddCachedObject("memory.d3dmesh", nullptr, type);
  // Without video memory nothing is reported.
  EXPECT_EQ(PerformMetaOperation(&mesh, type, nullptr, eMetaOperation_SetHandle, info), eMetaOpDone);
  EXPECT_EQ(info->mHeapSizeKB, 0);
  EXPECT_EQ(info->mVramSizeKB, 0);

  mesh.mpIndexBuffer = new Z7IndexBuffer();
  // 3000 16-bit indices take 6000 bytes.
  mesh.mpIndexBuffer->Create(3000, Z7IndexBuffer::kFormat16, 0);
  // Position buffer: 1000 × 12 = 12000 bytes. Combined buffer 0: 700 × 16 = 11200 bytes.
  mesh.mpPositionBuffer = Buffer(1000, 12, 0, 3, {});
  mesh.mpCombinedBuffer0 = Buffer(700, 16, 6, 4, {});
  // Combined buffer 1 (900 × 32 bytes) is absent from the video sum below and appears in the heap
  // sum instead.
  mesh.mpCombinedBuffer1 = Buffer(900, 32, 11, 4, {});
  mesh.mTriangleSets.Resize(2);
  EXPECT_EQ(PerformMetaOperation(&mesh, type, nullptr, eMetaOperation_SetHandle, info), eMetaOpDone);
  const uint64_t video = uint64_t(mesh.mpIndexBuffer->GetVideoMemorySize()) +
                         uint64_t(mesh.mpPositionBuffer->GetVideoMemorySize()) +
                         uint64_t(mesh.mpCombinedBuffer0->GetVideoMemorySize());
  // The lower bound is 6000 + 12000 + 11200 = 29200 bytes; GetVideoMemorySize may report more than
  // the raw data.
  EXPECT_GE(video, 6000u + 12000u + 11200u);
  // Heap is the mesh object, its two triangle sets, the index buffer object, three vertex buffer
  // objects and the 28800 bytes of combined buffer 1.
  const uint64_t heap = sizeof(D3DMesh) + 2 * sizeof(D3DMesh::TriangleSet) + sizeof(Z7IndexBuffer) +
                        3 * sizeof(Z7VertexBuffer) + 900 * 32;
  EXPECT_EQ(info->mVramSizeKB, HandleObjectInfo::SizeInKB(video));
  EXPECT_EQ(info->mHeapSizeKB, HandleObjectInfo::SizeInKB(heap));

  // The first combined buffer's count wins; attribute slots look at the
  // combined buffers first.
  EXPECT_EQ(mesh.GetVertexCount(), 700);
  EXPECT_EQ(mesh.GetVertexBufferForAttribute(6), mesh.mpCombinedBuffer0);
  EXPECT_EQ(mesh.GetVertexBufferForAttribute(11), mesh.mpCombinedBuffer1);
  EXPECT_EQ(mesh.GetVertexBufferForAttribute(0), mesh.mpPositionBuffer);
  EXPECT_FALSE(mesh.HasVertexAttribute(12));
  EXPECT_FALSE(mesh.HasVertexAttribute(13));
}

TEST_F(MeshRuntimeTest, VertexAlphaAverageAndFade) {
  D3DMesh empty;
  // With no position buffer the average is 0, and the fade on the next line must change nothing.
  EXPECT_EQ(empty.GetAverageVertexAlpha(), 0.0f);
  empty.FadeVertexAlphaInSphere(Vector3(), 1.0f, -2.0f); // no position buffer: nothing

  D3DMesh mesh;
  // Four positions at distances 0, 0.5, 1 and 3 from the origin.
  mesh.mpPositionBuffer = Buffer(4, 12, 0, 3, {0, 0, 0, 0.5f, 0, 0, 0, 1, 0, 3, 0, 0});
  // The first call creates the vertex alpha buffer with every alpha at 1, so the average is 1.
  EXPECT_EQ(mesh.GetAverageVertexAlpha(), 1.0f);
  ASSERT_NE(mesh.mpVertexAlphaBuffer, nullptr);
  EXPECT_TRUE(mesh.mbVertexAlphaSupport);
  EXPECT_EQ(mesh.mpVertexAlphaBuffer->mVertexComponents[5].mType, eVTypeNone);
  // With radius 1 and amount -2, alpha becomes 1 + amount × (1 - d/r)². At the centre that is 1 -
  // 2 = -1, which ends as 0; at d = 0.5 it is 0.5; at d = 1 and beyond, alpha stays 1.
  mesh.FadeVertexAlphaInSphere(Vector3(), 1.0f, -2.0f);
  ASSERT_TRUE(mesh.mpVertexAlphaBuffer->Lock(true));
  float alpha[4];
  std::memcpy(alpha, mesh.mpVertexAlphaBuffer->GetLockedData(), sizeof alpha);
  mesh.mpVertexAlphaBuffer->Unlock();
  // Centre to 0, half way 1 - 2 × 0.25, at and past the radius unchanged.
  EXPECT_EQ(alpha[0], 0.0f);
  EXPECT_EQ(alpha[1], 0.5f);
  EXPECT_EQ(alpha[2], 1.0f);
  EXPECT_EQ(alpha[3], 1.0f);
  // The average is (0 + 0.5 + 1 + 1) / 4 = 0.625.
  EXPECT_EQ(mesh.GetAverageVertexAlpha(), 0.625f);

  // The falloff is squared before the amount scales it: (k × f) × f lands
  // one bit off for each of these distances.
  D3DMesh near;
  near.mpPositionBuffer = Buffer(4, 12, 0, 3, {0.05f, 0, 0, 0.15f, 0, 0, 0.35f, 0, 0, 0.4f, 0, 0});
  // This call is made for its side effect of creating the alpha buffer; the fade needs that
  // buffer.
  near.GetAverageVertexAlpha();
  near.FadeVertexAlphaInSphere(Vector3(), 1.0f, -0.7f);
  ASSERT_TRUE(near.mpVertexAlphaBuffer->Lock(true));
  std::memcpy(alpha, near.mpVertexAlphaBuffer->GetLockedData(), sizeof alpha);
  near.mpVertexAlphaBuffer->Unlock();
  EXPECT_EQ(std::vector<float>(alpha, alpha + 4),
            (std::vector<float>{0.368250012f, 0.49425f, 0.704250038f, 0.748000026f}));
}

// ---------------------------------------------------------------- skinning

// A skeleton instance the hooks describe: a root and joints by index.
struct FakeSkeleton {
  // mRoot is the root the view reports, and mEntryCount the entry count. mViews counts view calls,
  // which the cache test uses to count recomputations.
  Transform mRoot;
  std::vector<std::pair<Transform, Transform>> mJoints; // world, bind
  int32_t mEntryCount = 0;
  Handle<Skeleton> mHandle;
  int mViews = 0;
  // The hooks receive this pointer back as the instance and cast it to FakeSkeleton to reach the
  // fields.
  SkeletonInstance* Instance() { return reinterpret_cast<SkeletonInstance*>(this); }
  void Install() {
    SkinningHooks& hooks = SkinningHooks::Get();
    hooks.mSkeletonView = [](SkeletonInstance* i, SkeletonRenderView& view) {
      auto* s = reinterpret_cast<FakeSkeleton*>(i);
      ++s->mViews;
      view.mRoot = s->mRoot;
      view.mEntryCount = s->mEntryCount;
      // The view points at the member handle, so the FakeSkeleton must outlive any use of the
      // view.
      view.mpSkeleton = &s->mHandle;
      return true;
    };
    hooks.mSkeletonJoint = [](SkeletonInstance* i, int32_t j, Transform& world, Transform& bind) {
      auto* s = reinterpret_cast<FakeSkeleton*>(i);
      // Indices outside the joint list return false, which sends that entry to the fallback.
      if (j < 0 || size_t(j) >= s->mJoints.size()) return false;
      world = s->mJoints[size_t(j)].first;
      bind = s->mJoints[size_t(j)].second;
      return true;
    };
  }
};

// A mesh whose one palette names the given joints (already resolved).
void SetPalette(D3DMesh& mesh, const std::vector<int32_t>& joints) {
  mesh.mBonePalettes.Resize(1);
  for (int32_t j : joints) {
    D3DMesh::PaletteEntry e;
    // Entries take skeleton indices directly instead of bone names. Setting mbBonePalettesSetUp
    // then keeps a name resolve from replacing them.
    e.mSkeletonIndex = j;
    mesh.mBonePalettes[0].Append(e);
  }
  mesh.mbBonePalettesSetUp = true;
}

SkinningCacheKey Key(SkeletonInstance* instance, D3DMesh* mesh, const Vector3& scale, const Transform& local) {
  SkinningCacheKey key;
  key.mpSkeletonInstance = instance;
  key.mpMesh = mesh;
  // Every key uses palette 0, the only palette SetPalette makes.
  key.mBonePaletteIndex = 0;
  key.mScale = scale;
  key.mRotation = local.mRot;
  key.mTranslation = local.mTrans;
  return key;
}

// Reads exactly one line and returns all numbers on it; at end of input the result is empty.
std::vector<double> Numbers(std::istream& in) {
  std::string line;
  std::getline(in, line);
  std::istringstream s(line);
  std::vector<double> out;
  for (double v; s >> v;) out.push_back(v);
  return out;
}

TEST_F(MeshRuntimeTest, SkinningRowsMatchTheReference) {
  for (int seed : {1, 2, 3}) {
    SCOPED_TRACE(seed);
    // Output layout, one line each. Root: quaternion then translation, 7 numbers. Per joint: world
    // quaternion and translation at 0 to 6, bind quaternion and translation at 7 to 13. Extra:
    // scale at 0 to 2, local quaternion at 3 to 6, local translation at 7 to 9.
    auto py = testsupport::RunPython({"Engine/Tests/oracles/skinning.py", std::to_string(seed)});
    ASSERT_EQ(py.exitCode, 0);
    std::istringstream in(py.out);
    auto quat = [](const std::vector<double>& v, size_t at) {
      return Quaternion(float(v[at]), float(v[at + 1]), float(v[at + 2]), float(v[at + 3]));
    };
    auto vec = [](const std::vector<double>& v, size_t at) {
      return Vector3(float(v[at]), float(v[at + 1]), float(v[at + 2]));
    };
    FakeSkeleton skeleton;
    const auto root = Numbers(in);
    skeleton.mRoot = Transform(quat(root, 0), vec(root, 4));
    for (int j = 0; j < 3; ++j) {
      const auto v = Numbers(in);
      skeleton.mJoints.push_back({Transform(quat(v, 0), vec(v, 4)), Transform(quat(v, 7), vec(v, 11))});
    }
    skeleton.mEntryCount = 3;
    skeleton.Install();
    const auto extra = Numbers(in);
    const Vector3 scale = vec(extra, 0);
    const Transform local(quat(extra, 3), vec(extra, 7));
    D3DMesh mesh;
    SetPalette(mesh, {0, 1, 2});
    // Two lookups per seed, with an identity local transform and then the script's local
    // transform. Each is followed by three 12-number lines, one 3 × 4 row block per joint.
    for (const Transform& k : {Transform(), local}) {
      const SkinningCacheNode* node = SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, k));
      ASSERT_NE(node, nullptr);
      ASSERT_EQ(node->mBoneCount, 3);
      for (int j = 0; j < 3; ++j) {
        const auto expected = Numbers(in);
        ASSERT_EQ(expected.size(), 12u);
        // Rows of joint j start at 12 × j in mpRows.
        for (int r = 0; r < 12; ++r) EXPECT_NEAR(node->mpRows[12 * j + r], expected[size_t(r)], 2e-5) << j << " " << r;
      }
    }
    // The cache is keyed by the instance pointer. The next seed's FakeSkeleton may have the same
    // address, and clearing keeps it from hitting this seed's nodes.
    ClearSkinningMatrixCache();
  }
}

TEST_F(MeshRuntimeTest, SkinningFallbacksAndPaletteBounds) {
  // Without a skeleton instance: 22 scale matrices.
  const SkinningCacheNode* none =
      SkinningMatrixCache::FindOrCompute(Key(nullptr, nullptr, Vector3(2.0f, 3.0f, 4.0f), Transform()));
  ASSERT_NE(none, nullptr);
  ASSERT_EQ(none->mBoneCount, 22);
  for (int b = 0; b < 22; ++b) {
    const float* r = none->mpRows + 12 * b;
    const float expected[12] = {2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0};
    EXPECT_EQ(std::memcmp(r, expected, sizeof expected), 0) << b;
  }

  // A bone at its bind pose relative to the root gives identity rows; an
  // unresolved joint and one at or past the entry count take the fallback.
  FakeSkeleton skeleton;
  // Root is turned 90° about z and moved to (1, 2, 3).
  skeleton.mRoot = Transform(Quaternion(0.0f, 0.0f, std::sqrt(0.5f), std::sqrt(0.5f)), Vector3(1.0f, 2.0f, 3.0f));
  const Transform bind(Quaternion(0.6f, 0.0f, 0.0f, 0.8f), Vector3(0.0f, 1.0f, 0.0f));
  // World is the root applied to the bind pose, so world relative to the root equals bind and the
  // skin matrix is identity.
  const Transform world(skeleton.mRoot.mRot * bind.mRot, skeleton.mRoot.ToWorld(bind.mTrans));
  skeleton.mJoints = {{world, bind}, {world, bind}};
  // Both joints exist in the hook, but only one is below the entry count, so joint 1 takes the
  // fallback.
  skeleton.mEntryCount = 1;
  skeleton.Install();
  D3DMesh mesh;
  // Entry 0 is a real joint at bind, entry 1 is unresolved (-1), and entry 2 is at the entry
  // count. With unit scale and identity local, all three come out as identity.
  SetPalette(mesh, {0, -1, 1});
  const SkinningCacheNode* node =
      SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, Vector3(1.0f, 1.0f, 1.0f), Transform()));
  ASSERT_NE(node, nullptr);
  ASSERT_EQ(node->mBoneCount, 3);
  const float identity[12] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0};
  for (int b = 0; b < 3; ++b)
    for (int r = 0; r < 12; ++r) EXPECT_NEAR(node->mpRows[12 * b + r], identity[r], 1e-6) << b << " " << r;
  // With a local transform the fallback is its matrix.
  const Transform local(Quaternion(0.0f, 0.0f, 0.0f, 1.0f), Vector3(5.0f, 6.0f, 7.0f));
  const SkinningCacheNode* moved =
      SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, Vector3(1.0f, 1.0f, 1.0f), local));
  const float translated[12] = {1, 0, 0, 5, 0, 1, 0, 6, 0, 0, 1, 7};
  // Entry 2's fallback is just the local matrix, with (5, 6, 7) in the fourth column.
  for (int r = 0; r < 12; ++r) EXPECT_NEAR(moved->mpRows[12 * 2 + r], translated[r], 1e-6) << r;
  // Entry 0's identity skin followed by the local transform gives the same matrix.
  for (int r = 0; r < 12; ++r) EXPECT_NEAR(moved->mpRows[r], translated[r], 1e-6) << r;

  // A palette the mesh lacks draws nothing; a longer one than the shader's
  // array is cut to it.
  D3DMesh none2;
  // A mesh without palettes gives a node with 0 bones, not a null node.
  EXPECT_EQ(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &none2, Vector3(), Transform()))->mBoneCount,
            0);
  D3DMesh big;
  // 30 entries are cut to GetMaxBonesPerPalette(), which is 22 by default and for 0; 7 gives 28.
  SetPalette(big, std::vector<int32_t>(30, 0));
  EXPECT_EQ(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &big, Vector3(), Transform()))->mBoneCount,
            GetMaxBonesPerPalette());
  EXPECT_EQ(GetMaxBonesPerPalette(), 22);
  EXPECT_EQ(GetMaxBonesPerPalette(7), 28);
  EXPECT_EQ(GetMaxBonesPerPalette(0), 22);
}

TEST_F(MeshRuntimeTest, SkinningCacheHitsWithinTolerance) {
  FakeSkeleton skeleton;
  skeleton.mJoints = {{Transform(), Transform()}};
  skeleton.mEntryCount = 1;
  skeleton.Install();
  D3DMesh mesh;
  SetPalette(mesh, {0});
  const Vector3 scale(1.0f, 1.0f, 1.0f);
  const Transform local(Quaternion(0.0f, 0.6f, 0.0f, 0.8f), Vector3(1.0f, 0.0f, 0.0f));
  const SkinningCacheNode* first = SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, local));
  // The first lookup misses and reads the view once.
  EXPECT_EQ(skeleton.mViews, 1);
  EXPECT_EQ(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, local)), first);
  // Scale and translation within a squared distance of 1e-8 hit.
  EXPECT_EQ(
      SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, Vector3(1.00005f, 1.0f, 1.0f),
                                             Transform(local.mRot, local.mTrans + Vector3(0.0f, 0.00005f, 0.0f)))),
      first);
  EXPECT_EQ(skeleton.mViews, 1);
  // One ulp of rotation misses; so do a far scale and another mesh.
  Transform turned = local;
  // Rotations are compared exactly: a one-ulp change in y misses.
  turned.mRot.y = std::nextafter(turned.mRot.y, 1.0f);
  const SkinningCacheNode* second = SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, turned));
  EXPECT_NE(second, first);
  // A scale off by 0.001 gives a squared distance of 1e-6, past 1e-8.
  EXPECT_NE(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, Vector3(1.001f, 1, 1), local)), first);
  D3DMesh other;
  SetPalette(other, {0});
  EXPECT_NE(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &other, scale, local)), first);
  // Four views, one for each miss: first, turned, far scale and the other mesh.
  EXPECT_EQ(skeleton.mViews, 4);
  // Entries of one instance keep their order: both earlier nodes still hit.
  EXPECT_EQ(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, turned)), second);
  EXPECT_EQ(SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, local)), first);
  EXPECT_FALSE(SkinningMatrixCache::IsEmpty());
  ClearSkinningMatrixCache();
  EXPECT_TRUE(SkinningMatrixCache::IsEmpty());
  // After the clear the same key misses again and reads a fifth view.
  SkinningMatrixCache::FindOrCompute(Key(skeleton.Instance(), &mesh, scale, local));
  EXPECT_EQ(skeleton.mViews, 5);
}

} // namespace
