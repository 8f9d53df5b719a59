// The reflected layouts of the scene types described beside the meshes
// (walk-box parts, skeletons and their bones, skeleton instances, cameras,
// scene agent entries, bounds, sampler states), checked against the
// layouts their files need: members in order, the flags that change the
// stored form (0x1 not stored, 0x10 base class, 0x40 enumeration), the
// enumerations' value names and the operations each installs, the mesh
// render object with its instances and the light-group instance, the two
// enumerations of the mesh object's keys, and the reflected containers of
// these types.
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "animation/values/AnimatedValue.h"
#include "core/Geometry.h"
#include "meta/Containers.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "navigation/WalkBoxes.h"
#include "render/device/RenderStateTypes.h"
#include "render/objects/RenderObjectTypes.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "scene/Scene.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <cstdio>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct Layout {
  const char* mName;
  MetaClassDescription* (*mpType)();
  // "name" for a stored member, "name/0x.." with its stored-form flags.
  std::vector<std::string> mMembers;
  std::vector<int> mOwnOperations;
};

template <class T>
MetaClassDescription* TypeOf() {
  return GetMetaClassDescription<T>();
}

std::vector<std::string> MembersOf(MetaClassDescription* d) {
  std::vector<std::string> out;
  for (MetaMemberDescription* m = d->mpMembers; m; m = m->mpNext) {
    std::string entry = m->mpName;
    const uint32_t flags = m->mFlags & (MetaFlag_NotSerialized | MetaFlag_BaseSubobject | 0x40u);
    if (flags) {
      char hex[16];
      std::snprintf(hex, sizeof hex, "/0x%x", flags);
      entry += hex;
    }
    out.push_back(entry);
  }
  return out;
}

TEST(NeighbourLayouts, MembersFlagsAndOperations) {
  const Layout layouts[] = {
      {"WalkBoxes::Tri",
       TypeOf<WalkBoxes::Tri>,
       {"mFlags", "mNormal", "mQuadBuddy", "mMaxRadius", "mVerts", "mEdgeInfo", "mVertOffsets", "mVertScales"},
       {}},
      {"WalkBoxes::Vert", TypeOf<WalkBoxes::Vert>, {"mFlags", "mPos"}, {}},
      // The walk box's own description flags mQuads 0x20 (its owner's
      // layout); the stored-form flags are none.
      {"WalkBoxes", TypeOf<WalkBoxes>, {"mName", "mTris", "mVerts", "mNormals", "mQuads"}, {}},
      {"WalkBoxes::Quad", TypeOf<WalkBoxes::Quad>, {"mVerts"}, {}},
      {"Skeleton::Entry",
       TypeOf<Skeleton::Entry>,
       {"mJointName", "mParentName", "mParentIndex", "mBoneLength/0x1", "mLocalPos", "mLocalQuat", "mRestXform",
        "mGlobalTranslationScale", "mLocalTranslationScale", "mAnimTranslationScale", "mResourceGroupMembership",
        "mConstraints", "mFlags"},
       {}},
      {"BoneContraints", TypeOf<BoneContraints>, {"mBoneType/0x40", "mHingeAxis", "mAxisRange"}, {}},
      {"SkeletonInstance", TypeOf<SkeletonInstance>, {"mpAgent", "mhSkeleton", "mNodes"}, {}},
      {"SklNodeData", TypeOf<SklNodeData>, {"mNode"}, {}},
      {"Camera",
       TypeOf<Camera>,
       {"mpAgent",
        "mHFOV",
        "mNearClip",
        "mFarClip",
        "mDOFNear",
        "mDOFFar",
        "mDOFNearRamp",
        "mDOFFarRamp",
        "mbDOFEnabled",
        "mFXColorActive",
        "mFXColor",
        "mFXColorOpacity",
        "mFXLevelsActive",
        "mFXLevelsBlack",
        "mFXLevelsWhite",
        "mFXLevelsIntensity",
        "mFXRadialBlurActive",
        "mFXRadialBlurInnerRadius",
        "mFXRadialBlurOuterRadius",
        "mFXRadialBlurIntensity",
        "mFXRadialBlurTint",
        "mFXRadialBlurTintIntensity",
        "mFXRadialBlurScale"},
       {}},
      {"Scene::AgentInfo", TypeOf<Scene::AgentInfo>, {"mpAgent", "mAgentName", "mAgentSceneProps"}, {20}},
      {"BoundingBox", TypeOf<BoundingBox>, {"mMin", "mMax"}, {}},
      {"Sphere", TypeOf<Sphere>, {"mCenter", "mRadius"}, {}},
      {"Z7SamplerStateBlock", TypeOf<Z7SamplerStateBlock>, {"mData"}, {}},
      {"ZTestFunction", TypeOf<ZTestFunction>, {"mZTestType"}, {4, 34}},
      {"CameraFacingTypes", TypeOf<CameraFacingTypes>, {"mCameraFacingType"}, {4}},
      // Its stored form is empty: the owner binds and selects again.
      {"LightGroupInstance", TypeOf<LightGroupInstance>, {}, {}},
      {"RenderObject_Mesh::TextureInstance", TypeOf<RenderObject_Mesh::TextureInstance>, {}, {}},
      {"RenderObject_Mesh::VertexAnimationInstance", TypeOf<RenderObject_Mesh::VertexAnimationInstance>, {}, {}},
      {"RenderObject_Mesh::MeshInstance",
       TypeOf<RenderObject_Mesh::MeshInstance>,
       {"mhD3DMesh", "mhSceneProperties", "mBoundingSphere", "mBoundingBox", "mTriangleSets", "mTextureInstances",
        "mLightMapTextureInstances", "mDetailTextureInstances", "mDetailBumpTextureInstances",
        "mNormalTextureInstances", "mSpecularTextureInstances", "mEnvTextureInstances", "mSSSTextureInstances",
        "mVertexAnimationInstances", "mbDeformable", "mbTriangleSetSkinning", "mbVisible"},
       {}},
      {"RenderObject_Mesh",
       TypeOf<RenderObject_Mesh>,
       {"Baseclass_RenderObjectInterface/0x10",
        "mBaseMeshInstance",
        "mMeshInstanceList",
        "mbDraw",
        "mbCameraFacing",
        "mCamFacingType",
        "mbZTest",
        "mbZWrite",
        "mbZWriteAlpha",
        "mbZ3DAlpha",
        "mZFunc",
        "mbColorWrite",
        "mbCulling",
        "mbShowNormals",
        "mbShowTangents",
        "mbShowBounds",
        "mObjectScale",
        "mAxisScale",
        "mSharedSkeletonAgentName",
        "mbShareSkeleton",
        "mbPreparedToDraw",
        "mbCastShadows",
        "mbReceiveShadowsNew",
        "mbCast2DShadows",
        "mRecShadowsIntensity",
        "mbConstantAlpha",
        "mAlphaStreamValue",
        "mAlphaMultiply",
        "mbForceAsAlpha",
        "mbHasGlow",
        "mbHasAlpha",
        "mSpecularFresnel",
        "mbFXColorActive",
        "mConstantEmission",
        "mDiffuseColor",
        "mLightGroupInstances",
        "mLightGroups"},
       {54}},
  };
  for (const Layout& layout : layouts) {
    SCOPED_TRACE(layout.mName);
    MetaClassDescription* d = layout.mpType();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(MembersOf(d), layout.mMembers);
    for (int op : layout.mOwnOperations) EXPECT_NE(d->GetOperation(op), nullptr) << op;
  }
  // The skeleton's one stored member follows an unreflected word.
  MetaClassDescription* skeleton = GetMetaClassDescription<Skeleton>();
  ASSERT_NE(skeleton->mpMembers, nullptr);
  EXPECT_STREQ(skeleton->mpMembers->mpName, "mEntries");
  // The bone type's value names.
  MetaMemberDescription* boneType = GetMetaClassDescription<BoneContraints>()->mpMembers;
  std::vector<std::pair<std::string, int>> names;
  for (MetaEnumDescription* e = boneType->mpEnumValues; e; e = e->mpNext) names.push_back({e->mpName, e->mValue});
  std::sort(names.begin(), names.end(), [](auto& a, auto& b) { return a.second < b.second; });
  EXPECT_EQ(names, (std::vector<std::pair<std::string, int>>{{"eBoneType_Hinge", 0}, {"eBoneType_Ball", 1}}));
}

// Members land where the object keeps them: the eight texture arrays are
// one array by kind in memory, named in the description's order.
TEST(NeighbourLayouts, MeshInstanceMembersPointAtTheirFields) {
  using Instance = RenderObject_Mesh::MeshInstance;
  Instance instance;
  const auto at = [&](const char* name) -> void* {
    for (MetaMemberDescription* m = GetMetaClassDescription<Instance>()->mpMembers; m; m = m->mpNext)
      if (std::string(m->mpName) == name) return reinterpret_cast<char*>(&instance) + m->mOffset;
    return nullptr;
  };
  const std::pair<const char*, int> kinds[] = {{"mTextureInstances", RenderObject_Mesh::eKindDiffuse},
                                               {"mLightMapTextureInstances", RenderObject_Mesh::eKindLightMap},
                                               {"mDetailTextureInstances", RenderObject_Mesh::eKindDetail},
                                               {"mDetailBumpTextureInstances", RenderObject_Mesh::eKindDetailBump},
                                               {"mNormalTextureInstances", RenderObject_Mesh::eKindNormal},
                                               {"mSpecularTextureInstances", RenderObject_Mesh::eKindSpecular},
                                               {"mEnvTextureInstances", RenderObject_Mesh::eKindEnvironment},
                                               {"mSSSTextureInstances", RenderObject_Mesh::eKindSSS}};
  for (const auto& [name, kind] : kinds) EXPECT_EQ(at(name), &instance.Textures(kind)) << name;
  EXPECT_EQ(at("mbVisible"), &instance.mbVisible);

  // The object cannot be made through its description; its instances can.
  const MetaClassFunctionTable* object = GetMetaClassDescription<RenderObject_Mesh>()->mpFunctions;
  EXPECT_EQ(object->New, nullptr);
  void* made = GetMetaClassDescription<Instance>()->mpFunctions->New();
  ASSERT_NE(made, nullptr);
  EXPECT_TRUE(static_cast<Instance*>(made)->mbVisible);
  GetMetaClassDescription<Instance>()->mpFunctions->Delete(made);
}

// The reflected containers of the mesh and scene-object types: each is a
// container described by its base and two counts, with the stored-form
// operations, and reports its element's description.
template <class T>
void ExpectArrayRow(const char* element) {
  SCOPED_TRACE(element);
  MetaClassDescription* d = GetMetaClassDescription<DCArray<T>>();
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->mFlags & MetaFlag_Container);
  EXPECT_EQ(MembersOf(d), (std::vector<std::string>{"Baseclass_ContainerInterface/0x10", "mSize", "mCapacity"}));
  for (int op : {20, 15, 9, 10, 23}) EXPECT_NE(d->GetOperation(op), nullptr) << op;
  DCArray<T> probe;
  EXPECT_STREQ(probe.GetElementDescription()->mpRawTypeName, element);
  // Made and copied through the description, as readers make them.
  void* made = d->mpFunctions->New();
  ASSERT_NE(made, nullptr);
  static_cast<DCArray<T>*>(made)->AddElement(0, nullptr, nullptr, nullptr);
  EXPECT_EQ(static_cast<DCArray<T>*>(made)->mCapacity, 4);
  d->mpFunctions->Delete(made);
}

TEST(NeighbourLayouts, ContainerRowsOfTheMeshAndSceneTypes) {
  ExpectArrayRow<uint16_t>("unsigned short");
  ExpectArrayRow<Vector2>("class Vector2");
  ExpectArrayRow<Vector3>("class Vector3");
  ExpectArrayRow<HandleLock<Scene>>("class HandleLock<class Scene>");
  ExpectArrayRow<D3DMesh::PaletteEntry>("class D3DMesh::PaletteEntry");
  ExpectArrayRow<DCArray<D3DMesh::PaletteEntry>>("class DCArray<class D3DMesh::PaletteEntry>");
  ExpectArrayRow<D3DMesh::SkinningEntry>("class D3DMesh::SkinningEntry");
  ExpectArrayRow<D3DMesh::BoneEntry>("class D3DMesh::BoneEntry");
  ExpectArrayRow<D3DMesh::Texture>("class D3DMesh::Texture");
  ExpectArrayRow<D3DMesh::TriangleSet>("class D3DMesh::TriangleSet");
  ExpectArrayRow<D3DMesh::VertexAnimation>("class D3DMesh::VertexAnimation");
  ExpectArrayRow<D3DMesh::AnimatedVertexEntry>("class D3DMesh::AnimatedVertexEntry");
  ExpectArrayRow<SklNodeData>("class SklNodeData");
  ExpectArrayRow<Skeleton::Entry>("class Skeleton::Entry");
  ExpectArrayRow<LightGroupInstance>("class LightGroupInstance");
  ExpectArrayRow<RenderObject_Mesh::MeshInstance>("class RenderObject_Mesh::MeshInstance");
  ExpectArrayRow<RenderObject_Mesh::TriangleSetInstance>("struct RenderObject_Mesh::TriangleSetInstance");
  ExpectArrayRow<RenderObject_Mesh::TextureInstance>("class RenderObject_Mesh::TextureInstance");
  ExpectArrayRow<RenderObject_Mesh::VertexAnimationInstance>("struct RenderObject_Mesh::VertexAnimationInstance");
  ExpectArrayRow<WalkBoxes::Tri>("struct WalkBoxes::Tri");
  ExpectArrayRow<WalkBoxes::Vert>("struct WalkBoxes::Vert");
  ExpectArrayRow<WalkBoxes::Quad>("struct WalkBoxes::Quad");
}

// The keyed rows: a container base only, the stored-form operations, and
// the table entries that make and copy a map.
template <class M>
void ExpectMapRow(const char* name) {
  SCOPED_TRACE(name);
  MetaClassDescription* d = GetMetaClassDescription<M>();
  EXPECT_TRUE(d->mFlags & MetaFlag_Container);
  EXPECT_EQ(MembersOf(d), (std::vector<std::string>{"Baseclass_ContainerInterface/0x10"}));
  for (int op : {20, 15, 9}) EXPECT_NE(d->GetOperation(op), nullptr) << op;
  EXPECT_NE(d->mpFunctions->New, nullptr);
  EXPECT_NE(d->mpFunctions->Construct, nullptr);
  EXPECT_NE(d->mpFunctions->CopyConstruct, nullptr);
}

TEST(NeighbourLayouts, MapAndHandleRowsOfTheMeshAndSceneTypes) {
  ExpectMapRow<Map<Symbol, float>>("Map<Symbol,float>");
  ExpectMapRow<Map<Symbol, Symbol>>("Map<Symbol,Symbol>");
  ExpectMapRow<Map<String, float>>("Map<String,float>");
  ExpectMapRow<Map<Symbol, D3DMesh::AnimatedVertexSubGroupEntry>>("Map<Symbol,AnimatedVertexSubGroupEntry>");
  ExpectMapRow<Map<Symbol, D3DMesh::AnimatedVertexGroupEntry>>("Map<Symbol,AnimatedVertexGroupEntry>");
  // The handles store their resource names and convert from a String.
  for (MetaClassDescription* d :
       {GetMetaClassDescription<Handle<D3DMesh>>(), GetMetaClassDescription<Handle<Scene>>(),
        GetMetaClassDescription<Handle<Skeleton>>(), GetMetaClassDescription<HandleLock<Skeleton>>()}) {
    SCOPED_TRACE(d->mpRawTypeName);
    for (int op : {20, 6, 10}) EXPECT_NE(d->GetOperation(op), nullptr) << op;
  }
}

// Growing an array of light-group instances copies them: a copy starts
// unbound, so the mesh object makes room for all before binding any.
TEST(NeighbourLayouts, ArrayElementsCopyAsTheirOwnersSay) {
  DCArray<RenderObject_Mesh::VertexAnimationInstance> animations;
  animations.Resize(1);
  struct Counted : AnimationValueInterfaceBase {
    MetaClassDescription* GetValueDescription() const override { return nullptr; }
    void ComputeValue(void*, float, const float*) override {}
  };
  animations[0].mpPositionMixer = new Counted;
  // A copy takes no mixer (each has one owner); growth moves them along.
  DCArray<RenderObject_Mesh::VertexAnimationInstance> copy(animations);
  EXPECT_EQ(copy[0].mpPositionMixer, nullptr);
  AnimationValueInterfaceBase* mixer = animations[0].mpPositionMixer;
  animations.AddElement(1, nullptr, nullptr, nullptr);
  EXPECT_EQ(animations[0].mpPositionMixer, mixer);
  EXPECT_EQ(animations[1].mpPositionMixer, nullptr);
}

} // namespace
