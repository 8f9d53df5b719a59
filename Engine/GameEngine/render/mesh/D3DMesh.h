#pragma once
// The renderable mesh resource (extension "d3dmesh"): geometry in render
// buffers, triangle sets with their materials and optional octrees, bone
// palettes, vertex animations, texture lists and the tool data. Read and
// written by its Serialize (the reflected members, then the buffer
// streams); copied with buffers of its own. Main thread only.
#include "core/Color.h"
#include "core/DArray.h"
#include "core/DCArray.h"
#include "core/Flags.h"
#include "core/FunctionBase.h"
#include "core/Geometry.h"
#include "core/Map.h"
#include "core/Quaternion.h"
#include "core/SArray.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "meta/MetaClassDescription.h"
#include "meta/propertyset/PropertySet.h"
#include "meta/propertyset/ToolProps.h"
#include "render/device/ShaderParams.h"
#include "render/device/VertexSampleTarget.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"

#include <cstdint>

class MetaStream;
class Octree_Triangles;
class Z7Effect;
class Z7IndexBuffer;
class Z7VertexBuffer;
class Z7VertexSampleDataBase;

class D3DMesh : public VertexSampleTarget, public SkinningPaletteSource {
public:
  static constexpr char kMetaTypeName[] = "class D3DMesh";
  // The 38 members, extension "d3dmesh", operations 27, 26, 0, 20 and 54.
  static void InitMetaClassDescription(MetaClassDescription& description);

  // Buffer bits of mFlags; bit 0x20000 says the triangle sets are not
  // skinned per vertex.
  enum : int32_t {
    kIndexBit = 0x1,
    kPositionBit = 0x2,
    kNormalBit = 0x4,
    kSmoothNormalBit = 0x8,
    kBlendWeightBit = 0x10,
    kBlendIndexBit = 0x20,
    kTexCoord0Bit = 0x40,
    kTexCoord1Bit = 0x80,
    kTexCoord2Bit = 0x100,
    kTexCoord3Bit = 0x200,
    kTangentBit = 0x400,
    kVertexAlphaBit = 0x800,
    kRigidSkinningBit = 0x20000,
    kCombined0Bit = 0x200000,
    kCombined1Bit = 0x400000,
  };
  static constexpr int32_t kBufferBits = 0xFFF | kCombined0Bit | kCombined1Bit;
  // The most a mesh's index and vertex buffers may claim together, by their
  // stored sizes (docs/RENDER.md says why 128 MB).
  static constexpr int64_t kStoredBytesLimit = 128ll * 1024 * 1024;

  // One entry of a texture list.
  struct Texture {
    static constexpr char kMetaTypeName[] = "class D3DMesh::Texture";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Handle<Z7Texture> mName;
    Symbol mNameSymbol; // the texture's name without its extension; set when read
    BoundingBox mBoundingBox;
    Sphere mBoundingSphere;
    float mMaxObjAreaPerUVArea = -1.0f;
    bool mbHasLightmap = false;
    bool mbHasNonLightmap = false;

    // Creates the entry's keys of a texture-list kind (0 diffuse, 2 bump
    // map, 3 environment, 4 detail, 5 detail bump, 6 specular, 7 SSS).
    void AddProperties(int kind, PropertySet& set) const;
    // The entry's texture name continued over " - " and the label.
    Symbol GetPropertyKey(const char* label) const;
  };

  struct PaletteEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::PaletteEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mBoneName;
    int32_t mSkeletonIndex = 0; // the agent skeleton's joint; not stored
  };

  struct BoneEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::BoneEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mBoneName;
    uint32_t mSkeletonIndex = 0; // not stored
    uint32_t mTextureIndex = 0;
  };

  struct SkinningEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::SkinningEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    uint32_t mNumVerts = 0;
    uint32_t mBoneCount = 0;
    uint32_t mTextureIndex = 0;
    SArray<uint16_t, 3> mBoneIndex{};
  };

  struct VertexAnimation {
    static constexpr char kMetaTypeName[] = "class D3DMesh::VertexAnimation";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mName;
    Map<Symbol, float> mResourceGroupMembership;
    int32_t mStartIndex = 0; // among the animated vertices
    int32_t mNumVertices = 0;
  };

  struct AnimatedVertexEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::AnimatedVertexEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mGroupName;
    Symbol mSubGroupName;
    DArray<int32_t> mBufferIndices;
    Map<Symbol, float> mResourceGroupMembership;
    int32_t mBufferOffset = -1;
  };

  struct AnimatedVertexSubGroupEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::AnimatedVertexSubGroupEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mName;
    Map<Symbol, float> mResourceGroupMembership;
    DArray<int32_t> mVertexIndices;
    int32_t mVertexOffset = -1;
    int32_t mNumVertices = -1;
  };

  struct AnimatedVertexGroupEntry {
    static constexpr char kMetaTypeName[] = "class D3DMesh::AnimatedVertexGroupEntry";
    static void InitMetaClassDescription(MetaClassDescription& description);
    Symbol mName;
    Map<Symbol, AnimatedVertexSubGroupEntry> mSubEntries;
    int32_t mVertexOffset = -1;
  };

  class TriangleSet;

  D3DMesh();
  // Buffers of its own (each vertex buffer made again from the source's
  // record and bytes; the index buffer shares the Direct3D buffer), shared
  // sample references, no destroy callbacks.
  D3DMesh(const D3DMesh& other);
  D3DMesh& operator=(const D3DMesh&) = delete;
  ~D3DMesh() override;

  // Calls the destroy callbacks with the mesh, frees them, then deletes
  // the fourteen buffers.
  void NotifyDestroyAndReleaseBuffers();

  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  // Of the mesh runtime that loading uses.
  int32_t GetVertexCount() const;
  // The first animation of that name and its index; (null, count) when none.
  VertexAnimation* FindVertexAnimation(const Symbol& name, int32_t* index = nullptr);
  Sphere GetBoundingSphere() const { return mBoundingSphere; }

  // VertexSampleTarget: the stream readers copy the animated vertices.
  int32_t GetAnimatedVertexCount() const override { return mAnimatedVertexCount; }
  void SetPositionSamples(const void* vertices, int32_t stride, int32_t count) override;
  void SetNormalSamples(const void* vertices, int32_t stride, int32_t count) override;

  // The mesh runtime. After loading: the effects of each triangle set,
  // then the property set. RefreshEffects chooses the effects again when
  // the quality index changed.
  void SetupTriangleSetEffects(TriangleSet& set);
  void RefreshEffects();
  void SetupProperties();
  // The mesh key prefix continued over " - " and the label.
  Symbol GetPropertyKey(const char* label) const;
  // The first buffer of the combined ones and the slot's stream buffer
  // whose slot has components; null when none has.
  Z7VertexBuffer* GetVertexBufferForAttribute(int slot) const;
  bool HasVertexAttribute(int slot) const { return GetVertexBufferForAttribute(slot) != nullptr; }

  // Per-vertex alpha: the average (0 for a mesh without vertices), made at
  // 1.0 when the mesh has no alpha buffer; a fade of the vertices inside a
  // sphere by amount × (1 - d / r)², clamped to [0, 1] (nothing without
  // the position and alpha buffers).
  float GetAverageVertexAlpha();
  void CreateVertexAlphaBuffer();
  void FadeVertexAlphaInSphere(const Vector3& center, float radius, float amount);

  // SkinningPaletteSource: joint indices of the palettes, resolved once
  // against a skeleton's joint names (an empty or unloadable skeleton
  // leaves them unresolved).
  int32_t GetBonePaletteEntryCount(int32_t palette) const override;
  int32_t GetBonePaletteJoint(int32_t palette, int32_t entry) const override;
  void SetupBonePalettes(const Handle<Skeleton>& skeleton) override;

  // One pair of angles per vertex (count pairs, count positions) from the
  // triangle sets' valid triangles: averaged face normals, or tangents from
  // the UVs made orthogonal to the normals. Strides in bytes (at least 12,
  // 12 and 8); the normals and UVs hold their own counts of vertices, and
  // a vertex past them reads a zero normal or UV.
  void ComputeNormalReferenceAngles(const uint8_t* positions, int32_t positionStride, const void* indices,
                                    int32_t indexSize, int32_t indexCount, Vector2* out, int32_t count) const;
  void ComputeTangentReferenceAngles(const uint8_t* positions, int32_t positionStride, const uint8_t* normals,
                                     int32_t normalStride, int32_t normalCount, const uint8_t* uvs, int32_t uvStride,
                                     int32_t uvCount, const void* indices, int32_t indexSize, int32_t indexCount,
                                     Vector2* out, int32_t count) const;

  // The fourteen buffers in the order of the stored streams.
  Z7VertexBuffer** VertexBufferSlot(int stream);

  Z7VertexSampleDataBase* mPositionSamples = nullptr;
  Z7VertexSampleDataBase* mNormalSamples = nullptr;
  String mName;
  Symbol mPropertyKeyPrefix;
  int32_t mVersion = 0;
  Flags mFlags;
  int32_t mTriangleStripState = 1;
  int32_t mAnimatedVertexCount = 0;
  BoundingBox mBoundingBox;
  Sphere mBoundingSphere;
  HandleLock<PropertySet> mhMeshProperties;
  int32_t mEffectQualityIndex = 4;
  float mToonOutlineSize = 0.0f;
  float mToonMaxZConstOutlineSize = 0.0f;
  float mToonMinZConstOutlineSize = 0.0f;
  Z7IndexBuffer* mpIndexBuffer = nullptr;
  Z7VertexBuffer* mpPositionBuffer = nullptr;
  Z7VertexBuffer* mpNormalBuffer = nullptr;
  Z7VertexBuffer* mpSmoothNormalBuffer = nullptr;
  Z7VertexBuffer* mpBlendWeightBuffer = nullptr;
  Z7VertexBuffer* mpBlendIndexBuffer = nullptr;
  Z7VertexBuffer* mpTexCoordBuffer0 = nullptr;
  Z7VertexBuffer* mpTexCoordBuffer1 = nullptr;
  Z7VertexBuffer* mpTexCoordBuffer2 = nullptr;
  Z7VertexBuffer* mpTexCoordBuffer3 = nullptr;
  Z7VertexBuffer* mpTangentBuffer = nullptr;
  Z7VertexBuffer* mpVertexAlphaBuffer = nullptr;
  Z7VertexBuffer* mpCombinedBuffer0 = nullptr;
  Z7VertexBuffer* mpCombinedBuffer1 = nullptr;
  DCArray<TriangleSet> mTriangleSets;
  DCArray<VertexAnimation> mVertexAnimations;
  DCArray<DCArray<PaletteEntry>> mBonePalettes;
  DCArray<SkinningEntry> mSkinningData;
  DCArray<BoneEntry> mBoneData;
  Vector2 mDiffuseScale{1.0f, 1.0f};
  Vector2 mLightMapScale{1.0f, 1.0f};
  Vector2 mDetailScale{1.0f, 1.0f};
  DCArray<Texture> mDiffuseTextures;
  DCArray<Texture> mDetailTextures;
  DCArray<Texture> mDetailBumpTextures;
  DCArray<Texture> mLightmapTextures;
  DCArray<Texture> mBumpmapTextures;
  DCArray<Texture> mEnvironmentTextures;
  DCArray<Texture> mSpecularTextures;
  DCArray<Texture> mSSSTextures;
  CallbackList mDestroyCallbacks;
  bool mbManualSort = true;
  bool mbDeformable = false;
  bool mbLightmaps = false;
  bool mbToonRendering = false;
  bool mbToonLighting = false;
  bool mbLowQualityRender = false;
  bool mbVertexAlphaSupport = false;
  bool mbMeshHasVertexAlpha = false;
  bool mbMeshHasSmoothNormalsSupport = false;
  bool mbBonePalettesSetUp = false;
  DCArray<AnimatedVertexEntry> mToolAnimatedVertexEntries;
  Map<Symbol, AnimatedVertexGroupEntry> mToolAnimatedVertexGroupEntries;
  ToolProps mToolProps;
  // What reading into this mesh lets its buffers claim together:
  // kStoredBytesLimit, which tests and fuzz targets may lower so that the
  // limit shows on small files. Neither stored nor copied.
  int64_t mStoredBytesLimit = kStoredBytesLimit;

private:
  // Loading's checks of what the file claims (see D3DMesh.cpp).
  void ClampAnimatedVertices(int32_t vertexCount);
  int32_t CheckTriangleSets();
};

// One run of the mesh's indices drawn with one material.
class D3DMesh::TriangleSet : public ShaderParams {
public:
  static constexpr char kMetaTypeName[] = "class D3DMesh::TriangleSet";
  // The 79 stored members, the three enumerations, Serialize.
  static void InitMetaClassDescription(MetaClassDescription& description);
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  static constexpr int kEffectSlots = 27;
  enum : int32_t {
    kNumToonShades7 = 0,
    kNumToonShades6 = 1,
    kNumToonShades5 = 2,
    kNumToonShades4 = 3,
    kNumToonShades3 = 4,
    kNumToonShades2 = 5,
    kNumToonShadesUseTexture = 6,
  };
  enum : int32_t { eUVGENDefault = 0, eUVGENPositionCameraSpace = 1 };

  TriangleSet() = default;
  // Handles take their own references; the octree is copied whole.
  TriangleSet(const TriangleSet& other);
  TriangleSet& operator=(const TriangleSet& other);
  ~TriangleSet() override;

  // The compiled effect of a slot for a variance word; null for an empty
  // slot or a missing binary.
  Z7Effect* GetEffectVariant(int slot, uint32_t variance);
  void SetToonSphericalNormalCenter(const Vector3& center) { mToonSphericalNormalCenter = center; }

  float GetBumpHeight() const override { return mfBumpHeight; }
  float GetDetailBumpHeight() const override { return mfDetailBumpHeight; }
  Z7Texture* GetBumpMap() override { return mhBumpMap.GetObject(); }
  Z7Texture* GetLightMap() override { return mhLightMap.GetObject(); }
  Z7Texture* GetOutlineDiscontinuityMap() override { return mhOutlineDiscontinuityMap.GetObject(); }
  float GetEccentricity() const override { return mfEccentricity; }
  Color GetSpecularColor() const override { return mSpecularColor; }
  Color GetAmbientColor() const override { return mAmbientColor; }
  bool IsSelfIlluminated() const override { return mbSelfIlluminated; }
  bool HasLightMap() override { return mhLightMap.GetObject() != nullptr; }
  int32_t GetAlphaMode() const override { return mAlphaMode; }
  Z7Texture* GetEnvMap() override { return mhEnvMap.GetObject(); }
  Z7Texture* GetSpecularColorMap() override { return mhSpecularColorMap.GetObject(); }
  Z7Texture* GetAmbientMap() override { return mhAmbientMap.GetObject(); }
  Z7Texture* GetDiffuseMap() override { return mhDiffuseMap.GetObject(); }
  float GetReflectivity() const override { return mfReflectivity; }
  const Matrix4* GetProjectionMatrix() const override;
  const Matrix4* GetViewMatrix() const override;
  const Matrix4* GetWorldMatrix() const override;
  bool GetToonSphericalNormals() const override { return mToonSphericalNormals; }
  String GetToonSphericalNormalBoneName() const override { return mToonSphericalNormalBoneName; }
  Vector3 GetToonSphericalNormalCenter() const override { return mToonSphericalNormalCenter; }
  Vector3 GetBoundingSphereCenter() const override { return mBoundingSphere.mCenter; }
  float GetBoundingSphereRadius() const override { return mBoundingSphere.mRadius; }
  const Symbol* GetLightingGroup() const override { return &mLightingGroup; }
  float GetReceiveShadowIntensity() const override { return mReceiveShadowIntensity; }
  bool GetReceiveShadows() const override { return mReceiveShadows; }
  Z7Texture* GetToonLightQuantizedMap() override { return mhToonLightQuantized.GetObject(); }
  Color GetToonOutlineColor() const override { return mToonOutlineColor; }
  Color GetToonMaterialColor() const override { return mToonMaterialColor; }
  float GetToonOutlineSize() const override { return mToonOutlineSize * 0.5f; }
  Vector2 GetToonOffset() const override { return mToonOffset; }
  float GetToonMaxZConstOutlineSize() const override { return mToonMaxZConstOutlineSize; }
  float GetToonMinZConstOutlineSize() const override { return mToonMinZConstOutlineSize; }
  bool IsToonRendering() const override { return mbToonRendering; }
  float GetSubsurfaceScateringRadius() const override { return mSubsurfaceScateringRadius; }
  Z7Texture* GetSubsurfaceScateringMap() override { return mhSubsurfaceScateringMap.GetObject(); }
  bool NeedSWSkinning() const override { return mNeedSWSkinning; }
  bool NeedComputeOutline() const override { return mNeedComputeOutline; }
  bool NeedRenderOutline() const override { return mNeedRenderOutline; }
  float GetGlowIntensity() const override { return mGlowIntensity; }
  bool IsBumpAsNormalMap() const override { return mbBumpAsNormalMap; }
  float GetSpecularOnAlpha() const override { return mSpecularOnAlpha; }

  Handle<Z7EffectBinary> mhEffects[kEffectSlots];
  uint32_t mEffectFeatures = 0;
  int32_t mLightMapTextureIndex = -1;
  int32_t mDiffuseTextureIndex = -1;
  int32_t mDetailTextureIndex = -1;
  int32_t mDetailBumpTextureIndex = -1;
  int32_t mNormalTextureIndex = -1;
  int32_t mEnvTextureIndex = -1;
  int32_t mSpecularTextureIndex = -1;
  int32_t mSSSTextureIndex = -1;
  Symbol mVertexShaderName;
  Symbol mPixelShaderName;
  int32_t mBonePaletteIndex = -1;
  int32_t mBoneMatrixIndex = -1;
  int32_t mGeometryFormat = 0;
  int32_t mMinVertIndex = 0;
  int32_t mMaxVertIndex = 0;
  int32_t mStartIndex = 0;
  int32_t mNumPrimitives = 0;
  Symbol mLightingGroup{"default"};
  BoundingBox mBoundingBox;
  Sphere mBoundingSphere;
  Octree_Triangles* mpOctree = nullptr;
  bool mbHasOctree = false;
  Handle<Z7Texture> mhDiffuseMap;
  Handle<Z7Texture> mhDetailMap;
  Handle<Z7Texture> mhDetailBumpMap;
  Handle<Z7Texture> mhLightMap;
  Handle<Z7Texture> mhBumpMap;
  Handle<Z7Texture> mhEnvMap;
  Handle<Z7Texture> mhSpecularColorMap;
  Handle<Z7Texture> mhAmbientMap;
  Handle<Z7Texture> mhOutlineDiscontinuityMap;
  bool mbToonRendering = false;
  Handle<Z7Texture> mhToonLightQuantized;
  Color mToonMaterialColor{0.0f, 0.0f, 0.0f, 1.0f};
  Color mToonOutlineColor{1.0f, 0.0f, 0.0f, 1.0f};
  float mToonOutlineSize = 3.0f;
  int32_t mToonNumShades = kNumToonShades4;
  Vector2 mToonOffset;
  bool mToonEnvLighting = false;
  bool mToonNoNormalDeform = false;
  float mToonMaxZConstOutlineSize = 5.0f;
  float mToonMinZConstOutlineSize = 2.0f;
  bool mToonSphericalNormals = false;
  String mToonSphericalNormalBoneName;
  Vector3 mToonSphericalNormalCenter;
  float mSubsurfaceScateringRadius = 0.0f;
  Handle<Z7Texture> mhSubsurfaceScateringMap;
  bool mNeedSWSkinning = false;
  bool mNeedComputeOutline = false;
  bool mNeedRenderOutline = false;
  bool mbVertexAnimation = false;
  bool mbHasPixelShader_RemoveMe = false;
  DCArray<uint16_t> mTriStrips;
  int32_t mNumTotalIndices = 0;
  bool mbDoubleSided = false;
  bool mbBumpEffectsSpecular = true;
  float mfBumpHeight = 1.0f;
  float mfDetailBumpHeight = 1.0f;
  bool mbBumpAsNormalMap = false;
  bool mbDetailBumpAsNormalMap = false;
  float mfEccentricity = 0.0f;
  float mReceiveShadowIntensity = -1.0f;
  bool mReceiveShadows = true;
  bool mCastShadows = true;
  Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mGlowIntensity = 0.0f;
  Color mSpecularColor{0.0f, 0.0f, 0.0f, 1.0f};
  Color mAmbientColor{0.0f, 0.0f, 0.0f, 1.0f};
  bool mbSelfIlluminated = false;
  int32_t mAlphaMode = 3; // RenderDevice::kBlendAlphaTest
  float mfReflectivity = 0.0f;
  float mSpecularOnAlpha = 0.0f;
  bool mbVertexAlpha = false;
  bool mbCameraFacing = false;
  bool mbHasLocalTransform = false;
  int32_t mCameraFacingType = 0;
  Transform mLocalTransform;
  bool mOverride3DAlpha = false;
  float mUVScreenSpaceScaling = 0.5f;
  int32_t mUVGenMode = eUVGENDefault;
  bool mUVScreenSpaceZoom = true;

private:
  void CopyFrom(const TriangleSet& other);
};
