/*
 * Copies, destroys, serializes and describes a mesh triangle set and the optional triangle octree
 * it owns. The copy constructor and assignment copy mTriStrips themselves and leave every other
 * field, the octree included, to CopyFrom. The Serialize meta operation first runs the default
 * member walk over the list built in InitMetaClassDescription. That walk has already restored
 * mbHasPixelShader_RemoveMe and mbHasOctree by the time the operation uses them to decide how many
 * legacy strings to pass and whether an octree follows. A refused octree read leaves the set
 * without a tree and flags the stream.
 */
#include "core/ConsoleHook.h"
#include "meta/MetaBuilder.h"
#include "meta/MetaDefaultOperations.h"
#include "meta/MetaStream.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7EffectBinary.h"
#include "render/mesh/D3DMesh.h"
#include "render/mesh/Octree.h"

// The ShaderParams base and the strips come through the initializer list; CopyFrom then fills the
// remaining fields and gives this set an octree of its own.
D3DMesh::TriangleSet::TriangleSet(const TriangleSet& other) : ShaderParams(other), mTriStrips(other.mTriStrips) {
  CopyFrom(other);
}

D3DMesh::TriangleSet& D3DMesh::TriangleSet::operator=(const TriangleSet& other) {
  // Returning early on self-assignment skips a pointless deep copy of the whole octree.
  if (this == &other) return *this;
  mTriStrips = other.mTriStrips;
  CopyFrom(other);
  return *this;
}

// Everything but the index array; the octree is copied whole, never shared.
void D3DMesh::TriangleSet::CopyFrom(const TriangleSet& o) {
  // Each effect-slot handle is copied element by element; kEffectSlots bounds both arrays.
  for (int i = 0; i < kEffectSlots; ++i) mhEffects[i] = o.mhEffects[i];
  mEffectFeatures = o.mEffectFeatures;
  mLightMapTextureIndex = o.mLightMapTextureIndex;
  mDiffuseTextureIndex = o.mDiffuseTextureIndex;
  mDetailTextureIndex = o.mDetailTextureIndex;
  mDetailBumpTextureIndex = o.mDetailBumpTextureIndex;
  mNormalTextureIndex = o.mNormalTextureIndex;
  mEnvTextureIndex = o.mEnvTextureIndex;
  mSpecularTextureIndex = o.mSpecularTextureIndex;
  mSSSTextureIndex = o.mSSSTextureIndex;
  mVertexShaderName = o.mVertexShaderName;
  mPixelShaderName = o.mPixelShaderName;
  mBonePaletteIndex = o.mBonePaletteIndex;
  mBoneMatrixIndex = o.mBoneMatrixIndex;
  mGeometryFormat = o.mGeometryFormat;
  mMinVertIndex = o.mMinVertIndex;
  mMaxVertIndex = o.mMaxVertIndex;
  mStartIndex = o.mStartIndex;
  mNumPrimitives = o.mNumPrimitives;
  mLightingGroup = o.mLightingGroup;
  mBoundingBox = o.mBoundingBox;
  mBoundingSphere = o.mBoundingSphere;
  // The new tree is built before the old one is deleted, so mpOctree never points at freed memory,
  // even when the source's tree is this set's own. A null source tree gives a null tree here.
  Octree_Triangles* tree = o.mpOctree ? new Octree_Triangles(*o.mpOctree) : nullptr;
  delete mpOctree;
  mpOctree = tree;
  // The flag is copied as it stands, so it can be true while mpOctree is null; the writer in
  // MetaOperation_Serialize covers that case with an empty tree.
  mbHasOctree = o.mbHasOctree;
  mhDiffuseMap = o.mhDiffuseMap;
  mhDetailMap = o.mhDetailMap;
  mhDetailBumpMap = o.mhDetailBumpMap;
  mhLightMap = o.mhLightMap;
  mhBumpMap = o.mhBumpMap;
  mhEnvMap = o.mhEnvMap;
  mhSpecularColorMap = o.mhSpecularColorMap;
  mhAmbientMap = o.mhAmbientMap;
  mhOutlineDiscontinuityMap = o.mhOutlineDiscontinuityMap;
  mbToonRendering = o.mbToonRendering;
  mhToonLightQuantized = o.mhToonLightQuantized;
  mToonMaterialColor = o.mToonMaterialColor;
  mToonOutlineColor = o.mToonOutlineColor;
  mToonOutlineSize = o.mToonOutlineSize;
  mToonNumShades = o.mToonNumShades;
  mToonOffset = o.mToonOffset;
  mToonEnvLighting = o.mToonEnvLighting;
  mToonNoNormalDeform = o.mToonNoNormalDeform;
  mToonMaxZConstOutlineSize = o.mToonMaxZConstOutlineSize;
  mToonMinZConstOutlineSize = o.mToonMinZConstOutlineSize;
  mToonSphericalNormals = o.mToonSphericalNormals;
  mToonSphericalNormalBoneName = o.mToonSphericalNormalBoneName;
  mToonSphericalNormalCenter = o.mToonSphericalNormalCenter;
  mSubsurfaceScateringRadius = o.mSubsurfaceScateringRadius;
  mhSubsurfaceScateringMap = o.mhSubsurfaceScateringMap;
  mNeedSWSkinning = o.mNeedSWSkinning;
  mNeedComputeOutline = o.mNeedComputeOutline;
  mNeedRenderOutline = o.mNeedRenderOutline;
  mbVertexAnimation = o.mbVertexAnimation;
  mbHasPixelShader_RemoveMe = o.mbHasPixelShader_RemoveMe;
  mNumTotalIndices = o.mNumTotalIndices;
  mbDoubleSided = o.mbDoubleSided;
  mbBumpEffectsSpecular = o.mbBumpEffectsSpecular;
  mfBumpHeight = o.mfBumpHeight;
  mfDetailBumpHeight = o.mfDetailBumpHeight;
  mbBumpAsNormalMap = o.mbBumpAsNormalMap;
  mbDetailBumpAsNormalMap = o.mbDetailBumpAsNormalMap;
  mfEccentricity = o.mfEccentricity;
  mReceiveShadowIntensity = o.mReceiveShadowIntensity;
  mReceiveShadows = o.mReceiveShadows;
  mCastShadows = o.mCastShadows;
  mDiffuseColor = o.mDiffuseColor;
  mGlowIntensity = o.mGlowIntensity;
  mSpecularColor = o.mSpecularColor;
  mAmbientColor = o.mAmbientColor;
  mbSelfIlluminated = o.mbSelfIlluminated;
  mAlphaMode = o.mAlphaMode;
  mfReflectivity = o.mfReflectivity;
  mSpecularOnAlpha = o.mSpecularOnAlpha;
  mbVertexAlpha = o.mbVertexAlpha;
  mbCameraFacing = o.mbCameraFacing;
  mbHasLocalTransform = o.mbHasLocalTransform;
  mCameraFacingType = o.mCameraFacingType;
  mLocalTransform = o.mLocalTransform;
  mOverride3DAlpha = o.mOverride3DAlpha;
  mUVScreenSpaceScaling = o.mUVScreenSpaceScaling;
  mUVGenMode = o.mUVGenMode;
  mUVScreenSpaceZoom = o.mUVScreenSpaceZoom;
}

D3DMesh::TriangleSet::~TriangleSet() {
  // Clears and frees the owned tree and resets the pointer; a set without a tree skips this.
  if (mpOctree) {
    mpOctree->Clear();
    delete mpOctree;
    mpOctree = nullptr;
  }
}

Z7Effect* D3DMesh::TriangleSet::GetEffectVariant(int slot, uint32_t variance) {
  // Answers null for a slot outside 0..kEffectSlots-1, for an empty handle, or when the handle
  // yields no binary. Otherwise the binary finds or makes the effect for these variance bits.
  if (slot < 0 || slot >= kEffectSlots || mhEffects[slot].IsEmpty()) return nullptr;
  Z7EffectBinary* binary = mhEffects[slot].GetObject();
  return binary ? binary->FindOrCreateEffect(variance) : nullptr;
}

// These three getters point at the device's current transforms rather than anything stored on the
// set, so each reflects whatever the device holds at the time of the call.
const Matrix4* D3DMesh::TriangleSet::GetProjectionMatrix() const { return &RenderDevice::GetProjectionTransform(); }
const Matrix4* D3DMesh::TriangleSet::GetViewMatrix() const { return &RenderDevice::GetViewTransform(); }
const Matrix4* D3DMesh::TriangleSet::GetWorldMatrix() const { return &RenderDevice::GetWorldTransform(); }

// Runs the default member walk first, so the flags read back from the file are in place before the
// legacy strings and the octree, which follow the members in the stream, are handled.
int D3DMesh::TriangleSet::MetaOperation_Serialize(void* object, MetaClassDescription* type,
                                                  MetaMemberDescription* member, void* userData) {
  auto& set = *static_cast<TriangleSet*>(object);
  auto& stream = *static_cast<MetaStream*>(userData);
  ::MetaOperation_Serialize(object, type, member, userData);
  // The legacy shader names: written empty, read and dropped.
  String legacy;
  // One legacy string is always passed through the stream. A write sends it empty; a read takes it
  // into a local and discards it.
  stream.SerializeString(legacy);
  // A second string exists only when the flag is set. The local is reset so that the second string
  // starts empty in either direction.
  if (set.mbHasPixelShader_RemoveMe) {
    legacy = String();
    stream.SerializeString(legacy);
  }
  if (stream.IsWriting()) {
    // A tree is written only when mbHasOctree promises one. A flagged set with no tree writes an
    // empty Octree_Triangles, so a reader still finds a tree's stored form where the flag says one
    // follows.
    if (set.mbHasOctree) {
      Octree_Triangles empty;
      (set.mpOctree ? *set.mpOctree : empty).Serialize(stream);
    }
    return eMetaOpDone;
  }
  // Any tree the set held before the read is freed first, so a set whose flag reads false ends
  // with no tree.
  delete set.mpOctree;
  set.mpOctree = nullptr;
  if (set.mbHasOctree) {
    // The tree is read into a fresh object and attached only once its Serialize accepts it, so a
    // refused read never leaves a partial tree on the set.
    auto* tree = new Octree_Triangles();
    if (tree->Serialize(stream)) {
      set.mpOctree = tree;
    } else {
      // A refused tree leaves the set without one; its members stay.
      delete tree;
      // Clearing the flag keeps it consistent with the null tree. The operation still answers
      // done, so the failure shows only through the stream's error flag.
      set.mbHasOctree = false;
      stream.SetError();
    }
  }
  return eMetaOpDone;
}

// Builds the reflection description: the enum tables for mAlphaMode, mToonNumShades and
// mUVGenMode, the ordered member list, and the Serialize override.
void D3DMesh::TriangleSet::InitMetaClassDescription(MetaClassDescription& d) {
  // The arrays are static so they outlive this call. Each is sized to exactly its entry count: 10
  // blend modes, 7 shade settings, 2 UV modes, 79 members and 1 operation.
  static constinit MetaEnumDescription sAlpha[10]{}, sShades[7]{}, sUVGen[2]{};
  static constinit MetaMemberDescription sMembers[79]{};
  static constinit MetaOperationDescription sOps[1]{};
  // Each pair names an integer the member stores; a stored mAlphaMode of 3, for example, is shown
  // as RenderDevice::kBlendAlphaTest.
  MetaEnumDescription* alpha = SetMetaEnumValues(sAlpha, {{"RenderDevice::kBlendAlphaSubtract", 9},
                                                          {"RenderDevice::kBlendAlphaAdd", 8},
                                                          {"RenderDevice::kBlendInvMultiply", 7},
                                                          {"RenderDevice::kBlendMultiply", 6},
                                                          {"RenderDevice::kBlendAdd", 5},
                                                          {"RenderDevice::kBlendInvAlphaTest", 4},
                                                          {"RenderDevice::kBlendAlphaTest", 3},
                                                          {"RenderDevice::kBlendAlphaAlphaTest", 2},
                                                          {"RenderDevice::kBlendAlpha", 1},
                                                          {"RenderDevice::kBlendNormal", 0}});
  // For shades the stored value counts down as the shade count rises: 0 is seven shades, 4 is
  // three, and 6 selects the texture.
  MetaEnumDescription* shades = SetMetaEnumValues(sShades, {{"TriangleSet::kNumToonShadesUseTexture", 6},
                                                            {"TriangleSet::kNumToonShades2", 5},
                                                            {"TriangleSet::kNumToonShades3", 4},
                                                            {"TriangleSet::kNumToonShades4", 3},
                                                            {"TriangleSet::kNumToonShades5", 2},
                                                            {"TriangleSet::kNumToonShades6", 1},
                                                            {"TriangleSet::kNumToonShades7", 0}});
  MetaEnumDescription* uvGen =
      SetMetaEnumValues(sUVGen, {{"TriangleSet::eUVGENPositionCameraSpace", 1}, {"TriangleSet::eUVGENDefault", 0}});
  using T = TriangleSet;
  // This order is the order the member walk reads and writes, so inserting, removing or moving an
  // entry changes the stored format. mbHasPixelShader_RemoveMe and mbHasOctree must stay in this
  // list, because MetaOperation_Serialize tests them right after the walk.
  SetMetaMembers(d, sMembers,
                 {META_MEMBER(T, mVertexShaderName),
                  META_MEMBER(T, mPixelShaderName),
                  META_MEMBER(T, mBonePaletteIndex),
                  META_MEMBER(T, mBoneMatrixIndex),
                  META_MEMBER(T, mGeometryFormat),
                  META_MEMBER(T, mMinVertIndex),
                  META_MEMBER(T, mMaxVertIndex),
                  META_MEMBER(T, mStartIndex),
                  META_MEMBER(T, mNumPrimitives),
                  META_MEMBER(T, mLightingGroup),
                  META_MEMBER(T, mBoundingBox),
                  META_MEMBER(T, mBoundingSphere),
                  META_MEMBER(T, mDiffuseTextureIndex),
                  META_MEMBER(T, mLightMapTextureIndex),
                  META_MEMBER(T, mDetailTextureIndex),
                  META_MEMBER(T, mDetailBumpTextureIndex),
                  META_MEMBER(T, mNormalTextureIndex),
                  META_MEMBER(T, mEnvTextureIndex),
                  META_MEMBER(T, mSpecularTextureIndex),
                  META_MEMBER(T, mSSSTextureIndex),
                  META_MEMBER(T, mhDiffuseMap),
                  META_MEMBER(T, mhSpecularColorMap),
                  META_MEMBER(T, mhDetailMap),
                  META_MEMBER(T, mhDetailBumpMap),
                  META_MEMBER(T, mhLightMap),
                  META_MEMBER(T, mhBumpMap),
                  META_MEMBER(T, mhAmbientMap),
                  META_MEMBER(T, mhOutlineDiscontinuityMap),
                  META_MEMBER(T, mhToonLightQuantized),
                  META_MEMBER(T, mbHasPixelShader_RemoveMe),
                  META_MEMBER(T, mTriStrips),
                  META_MEMBER(T, mNumTotalIndices),
                  META_MEMBER(T, mbDoubleSided),
                  META_MEMBER(T, mbBumpEffectsSpecular),
                  META_MEMBER(T, mfBumpHeight),
                  META_MEMBER(T, mfDetailBumpHeight),
                  META_MEMBER(T, mbBumpAsNormalMap),
                  META_MEMBER(T, mbDetailBumpAsNormalMap),
                  META_MEMBER(T, mhEnvMap),
                  META_MEMBER(T, mfEccentricity),
                  META_MEMBER(T, mSpecularColor),
                  META_MEMBER(T, mAmbientColor),
                  META_MEMBER(T, mbSelfIlluminated),
                  META_MEMBER(T, mToonMaterialColor),
                  META_MEMBER(T, mToonOutlineColor),
                  META_MEMBER(T, mToonOutlineSize),
                  META_MEMBER(T, mToonOffset),
                  META_MEMBER(T, mToonEnvLighting),
                  META_MEMBER(T, mToonNoNormalDeform),
                  META_MEMBER(T, mNeedSWSkinning),
                  META_MEMBER(T, mNeedComputeOutline),
                  META_MEMBER(T, mNeedRenderOutline),
                  META_MEMBER(T, mToonMaxZConstOutlineSize),
                  META_MEMBER(T, mToonMinZConstOutlineSize),
                  META_MEMBER(T, mGlowIntensity),
                  META_MEMBER(T, mReceiveShadowIntensity),
                  META_MEMBER(T, mReceiveShadows),
                  META_MEMBER(T, mCastShadows),
                  META_MEMBER(T, mAlphaMode, MetaFlag_EnumMember, alpha),
                  META_MEMBER(T, mfReflectivity),
                  META_MEMBER(T, mToonNumShades, MetaFlag_EnumMember, shades),
                  META_MEMBER(T, mbToonRendering),
                  META_MEMBER(T, mbVertexAnimation),
                  META_MEMBER(T, mUVGenMode, MetaFlag_EnumMember, uvGen),
                  META_MEMBER(T, mUVScreenSpaceScaling),
                  META_MEMBER(T, mUVScreenSpaceZoom),
                  META_MEMBER(T, mbHasOctree),
                  META_MEMBER(T, mSpecularOnAlpha),
                  META_MEMBER(T, mToonSphericalNormals),
                  META_MEMBER(T, mToonSphericalNormalBoneName),
                  META_MEMBER(T, mbVertexAlpha),
                  META_MEMBER(T, mbCameraFacing),
                  META_MEMBER(T, mCameraFacingType),
                  META_MEMBER(T, mLocalTransform),
                  META_MEMBER(T, mbHasLocalTransform),
                  META_MEMBER(T, mSubsurfaceScateringRadius),
                  META_MEMBER(T, mhSubsurfaceScateringMap),
                  META_MEMBER(T, mOverride3DAlpha),
                  META_MEMBER(T, mDiffuseColor)});
  // Serialize is the only operation installed here.
  InstallMetaOperations(d, sOps, {{eMetaOperation_Serialize, TriangleSet::MetaOperation_Serialize}});
  // The members, then at least one legacy string's length.
  MetaDeclareMinSerializedBytes(TriangleSet::MetaOperation_Serialize, 4, true);
}
