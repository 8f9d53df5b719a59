// The reflected layouts of the scene types described beside the meshes
// (walk-box parts, skeletons and their bones, skeleton instances, cameras,
// scene agent entries, bounds, sampler states), checked against the
// layouts their files need: members in order, the flags that change the
// stored form (0x1 not stored, 0x10 base class, 0x40 enumeration), the
// enumerations' value names and the operations each installs, and the two
// enumerations of the mesh render object's keys. The light groups and the
// mesh render object with its instances are checked once their owners
// describe them whole.
#include "animation/Skeleton.h"
#include "animation/SkeletonInstance.h"
#include "core/Geometry.h"
#include "meta/MetaClassDescription.h"
#include "meta/MetaOperation.h"
#include "navigation/WalkBoxes.h"
#include "render/device/RenderStateTypes.h"
#include "render/objects/RenderObjectTypes.h"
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

} // namespace
