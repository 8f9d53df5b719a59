#pragma once
// The mesh render object: the agent module that makes an agent visible as
// one or more meshes. It listens to the agent's node, sits in its scene's
// render-object list and takes every setting from the agent's property
// keys, whose callbacks copy the value and raise the update bits the next
// submission redoes. Each mesh gets a mesh instance holding the agent's own
// state of the shared resource: one texture instance per texture the mesh
// names, one triangle-set instance per triangle set.
#include "core/Color.h"
#include "core/DCArray.h"
#include "core/Geometry.h"
#include "core/LinkedList.h"
#include "core/Map.h"
#include "core/Matrix4.h"
#include "core/Pool.h"
#include "core/Quaternion.h"
#include "core/String.h"
#include "core/Symbol.h"
#include "core/Vector.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7EffectLightsInterface.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7Texture.h"
#include "render/mesh/D3DMesh.h"
#include "render/objects/RenderObjectInterface.h"
#include "render/objects/RenderObjectTypes.h"
#include "resource/Handle.h"
#include "scene/agent/Node.h"
#include "scene/modules/LightGroup.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class Agent;
class Camera;
class Z7RenderPassLists;
class AnimationValueInterfaceBase;
class MoviePlayer;
class PlaybackController;
class PropertySet;
class SkeletonInstance;
class Z7CullingModeInterface;
class Z7EffectAEScreenSpaceInterface;
class Z7EffectMatricesInterface;
class Z7VertexArray;
class Z7VertexBuffer;
struct Z7RenderInst;

// Key setters compare colours exactly, component by component.
inline bool SameColor(const Color& a, const Color& b) { return a.r == b.r && a.g == b.g && a.b == b.b && a.a == b.a; }
// Colour keys that keep the stored alpha copy red, green and blue only.
inline void CopyRgb(const Color& from, Color& to) {
  to.r = from.r;
  to.g = from.g;
  to.b = from.b;
}

// Empties an array and makes count default records in a block of exactly
// that size: records bound by address never move afterwards, and remaking
// an array again and again does not let its block creep.
template <class T>
void RemakeArray(DCArray<T>& array, int32_t count) {
  array.Clear();
  array.GrowTo(0);
  array.Resize(count);
}

class RenderObject_Mesh : public NodeListener, public RenderObjectInterface, public ListNode<RenderObject_Mesh, 0> {
public:
  static constexpr char kMetaTypeName[] = "class RenderObject_Mesh";
  static constexpr char kTemplateName[] = "module_renderable.prop";
  static void InitMetaClassDescription(MetaClassDescription& d);

  static Pool& GetPool() { return DeclareClassPool<RenderObject_Mesh>("RenderObject_Mesh", 1024, 64); }
  static void* operator new(size_t n) { return PoolOperatorNew(GetPool(), n); }
  static void operator delete(void* p) { PoolOperatorDelete(GetPool(), p); }

  // Texture kinds: the index of a texture list of the mesh.
  enum TextureKind {
    eKindDiffuse = 0,
    eKindLightMap = 1,
    eKindNormal = 2,
    eKindEnvironment = 3,
    eKindDetail = 4,
    eKindDetailBump = 5,
    eKindSpecular = 6,
    eKindSSS = 7,
    kKindCount
  };

  class TextureInstance {
  public:
    // Described by its function table alone.
    static constexpr char kMetaTypeName[] = "class RenderObject_Mesh::TextureInstance";
    static void InitMetaClassDescription(MetaClassDescription&) {}
    TextureInstance() = default;
    // Copies share the mixers; moves take them (an array growing moves its
    // records, and a mixer must have one owner to be deleted once).
    TextureInstance(const TextureInstance& other);
    TextureInstance& operator=(const TextureInstance& other);
    TextureInstance(TextureInstance&& other) noexcept;
    TextureInstance& operator=(TextureInstance&& other) noexcept;
    ~TextureInstance();

    void Init(RenderObject_Mesh* owner, int32_t index, const D3DMesh::Texture& entry);
    // Binds the per-texture keys of the kind ("<texture> - <suffix>").
    void RegisterKeys(int kind, const D3DMesh::Texture& entry, PropertySet& props);
    // The drawn texture, subscribing to its change list on first use.
    Z7Texture* GetTexture();
    void SetCurrentTexture(const Handle<Z7Texture>& texture);
    // The "Texture" key: a loadable texture overrides, anything else
    // returns the slot to the mesh's own.
    void SetTexture(Handle<Z7Texture>* texture);
    void SetHidden(bool hidden) {
      mbHidden = hidden;
      mbTextureOverridden = true;
    }
    // Unbinds the keys, stops listening and forgets the owner.
    void Detach(PropertySet* props);
    void SetMoviePlayer(MoviePlayer* player);
    void OnTextureChanged(Z7Texture* texture);

    // Float keys compare first and raise their flag on the owner.
    template <float TextureInstance::*Member, uint32_t Flag>
    void SetFloat(float value) {
      if (this->*Member == value) return;
      this->*Member = value;
      RaiseFlags(Flag);
    }
    void SetAlphaMode(BlendMode mode) { mAlphaMode = mode.mVal; }
    void SetLightColorDiffuse(Color* color);
    void SetVisible(bool visible) { mbHidden = !visible; }

    Handle<Z7Texture> mhTexture;
    Symbol mTextureName;
    Symbol mLightingGroup = Symbol("default");
    int32_t mLightGroupIndex = -1;
    bool mbHidden = false;
    bool mbTextureOverridden = false;
    Vector3 mRenderScale{1.0f, 1.0f, 1.0f};
    int32_t mAlphaMode = -1;
    float mMoveU = 0.0f, mMoveV = 0.0f;
    float mScaleU = 1.0f, mScaleV = 1.0f;
    float mScaleOriginU = 0.0f, mScaleOriginV = 0.0f;
    float mShearU = 0.0f, mShearV = 0.0f;
    float mShearOriginU = 0.0f, mShearOriginV = 0.0f;
    float mRotate = 0.0f;
    float mRotateOriginU = 0.0f, mRotateOriginV = 0.0f;
    float mAlpha = 1.0f;
    float mAlphaRef = -1.0f;
    float mGlowIntensity = -1.0f;
    float mBumpScale = 1.0f;
    float mLightIntensityDiffuse = 1.0f;
    float mLightIntensitySpecular = 1.0f;
    float mLightIntensity = 1.0f;
    Color mLightColorDiffuse{1.0f, 1.0f, 1.0f, 1.0f};
    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    // Texture animation: one mixer per animatable property, owned.
    std::array<AnimationValueInterfaceBase*, 15> mAnimatedValues{};
    RenderObject_Mesh* mpOwner = nullptr;
    int32_t mTextureIndex = -1;
    Handle<Z7Texture> mhCurrentTexture;
    Z7Texture* mpListenedTexture = nullptr;
    MoviePlayer* mpMoviePlayer = nullptr;

  private:
    void RaiseFlags(uint32_t bits);
    void StopListening();
    void DeleteMixers();
  };

  // A plain record: a copy takes every value. The three blocks keep their
  // contents between frames; the dirty bits say which to rebuild (1
  // material, 2 textures, 4 lights).
  struct TriangleSetInstance {
    static constexpr char kMetaTypeName[] = "struct RenderObject_Mesh::TriangleSetInstance";
    static void InitMetaClassDescription(MetaClassDescription&) {}
    int32_t mDiffuseTextureIndex = -1;
    int32_t mLightGroupInstanceIndex = -1;
    uint32_t mDirtyFlags = 7;
    // The render state the set was last drawn with and what it was made
    // of (the template's words and the set's depth, cull and blend
    // settings): the same inputs give the same words.
    uint32_t mStateInputs[7] = {};
    uint32_t mState[3] = {};
    uint32_t mStateFeatures = 0; // the effect variance bits of the state
    bool mbStateMade = false;
    Z7EffectMaterialInterface mMaterial;
    Z7EffectTexturesInterface mTextures;
    Z7EffectLightsInterface mLights;
  };

  struct VertexAnimationInstance {
    static constexpr char kMetaTypeName[] = "struct RenderObject_Mesh::VertexAnimationInstance";
    static void InitMetaClassDescription(MetaClassDescription&) {}
    VertexAnimationInstance() = default;
    // Each mixer has one owner: a copy starts without any, a move takes
    // them.
    VertexAnimationInstance(const VertexAnimationInstance&) {}
    VertexAnimationInstance& operator=(const VertexAnimationInstance& other);
    VertexAnimationInstance(VertexAnimationInstance&& other) noexcept;
    VertexAnimationInstance& operator=(VertexAnimationInstance&& other) noexcept;
    ~VertexAnimationInstance();
    AnimationValueInterfaceBase* mpPositionMixer = nullptr;
    AnimationValueInterfaceBase* mpNormalMixer = nullptr;
  };

  class MeshInstance {
  public:
    static constexpr char kMetaTypeName[] = "class RenderObject_Mesh::MeshInstance";
    static void InitMetaClassDescription(MetaClassDescription& d);

    MeshInstance() = default;
    // A copy takes the values and records (texture instances without
    // mixers, listener or movie link; vertex-animation records without
    // mixers) and locks of its own. The vertex buffers and arrays are its
    // source's alone, so a copy has none and dirty arrays; key bindings and
    // the scene set's parent link stay with the source as well. The object
    // itself copies and moves only released instances.
    MeshInstance(const MeshInstance& other) { CopyFrom(other); }
    MeshInstance& operator=(const MeshInstance& other);
    // A move takes everything, the buffers and arrays included.
    MeshInstance(MeshInstance&& other) noexcept { TakeFrom(other); }
    MeshInstance& operator=(MeshInstance&& other) noexcept;
    ~MeshInstance() { DeleteVertexData(); }

    void SetVisible(bool visible) { mbVisible = visible; }
    DCArray<TextureInstance>& Textures(int kind) { return mTextureLists[size_t(kind)]; }
    // The mesh fired its change list: the arrays are made again before the
    // next draw.
    void OnMeshChanged(D3DMesh* mesh);
    void DeleteVertexArrays();
    // The arrays, then the animated position and normal buffers.
    void DeleteVertexData();

    Sphere mBoundingSphere;
    BoundingBox mBoundingBox;
    Handle<D3DMesh> mhD3DMesh;
    HandleLock<PropertySet> mhSceneProperties;
    HandleLock<PropertySet> mhMeshProperties;
    DCArray<TriangleSetInstance> mTriangleSets;
    // By kind (TextureKind): diffuse, light map, normal, environment,
    // detail, detail bump, specular, SSS.
    std::array<DCArray<TextureInstance>, kKindCount> mTextureLists;
    DCArray<VertexAnimationInstance> mVertexAnimationInstances;
    // Owned; made by the build (buffers) and the first draw (arrays).
    Z7VertexBuffer* mpAnimatedPositions = nullptr;
    Z7VertexBuffer* mpAnimatedNormals = nullptr;
    Z7VertexArray* mpVertexArray = nullptr;
    Z7VertexArray* mpVertexArrayOneAlpha = nullptr;
    Z7VertexArray* mpAnimatedVertexArray = nullptr;
    Z7VertexArray* mpAnimatedVertexArrayOneAlpha = nullptr;
    // The mesh whose change list holds this instance's listener.
    D3DMesh* mpListenedMesh = nullptr;
    bool mbVertexArraysDirty = true;
    bool mbPositionsAnimated = false;
    bool mbNormalsAnimated = false;
    bool mbDeformable = false;
    bool mbTriangleSetSkinning = false;
    bool mbBuilt = false;
    bool mbVisible = true;

  private:
    void CopyFrom(const MeshInstance& other);
    void TakeFrom(MeshInstance& other);
  };

  explicit RenderObject_Mesh(Scene* scene);
  ~RenderObject_Mesh() override;

  // The renderable module's row: a new object for an agent that descends
  // from "module_renderable.prop".
  static void SetupAgentModule(const Ptr<Agent>& agent, const Handle<PropertySet>& moduleTemplate);
  // The 46 keys with their template defaults.
  static void CreateModuleProps(PropertySet& props);
  // Writes the template file into the game data folder's module
  // templates, read-only; true when it was written.
  static bool CreateModuleProps();
  // The key texts in table order (46).
  static const char* const* GetKeyNames(int& count);
  // Fills the renderable row, the scene's mesh slots and the shadow maps'
  // hooks (ShadowMapPass::InstallHooks); Remove empties them.
  static void InstallHooks();
  static void RemoveHooks();

  // The agent's mesh object (its node's object data under the empty
  // Symbol), never created; null without one.
  static RenderObject_Mesh* GetForAgent(Agent* agent);

  // What one submission hands down to its mesh and triangle-set steps.
  struct SubmitContext {
    uint32_t mFlags = 0;
    Camera* mpCamera = nullptr;
    Z7RenderPassLists* mpPassLists = nullptr;
    Z7CullingModeInterface* mpCulling = nullptr;
    Z7CullingModeInterface* mpShadowCulling = nullptr;
    SkeletonInstance* mpSkeleton = nullptr;
    const Transform* mpBoneTransforms = nullptr;
    const Matrix4* mpBoneMatrices = nullptr;
    int32_t mBoneCount = 0;
    bool mbUsePrevious = false;
    // What holds for every set of the object in one submission: constant
    // alpha, depth writes of alpha, a blended set, ambient occlusion in the
    // scene and the lowest effect quality.
    bool mbConstantAlpha = false, mbAlphaDepthWrite = false, mbAlphaBlendSet = false, mbAmbientOcclusion = false,
         mbQualityZero = false;
    Transform mAgentWorld;
    // The last light group asked whether it holds a spot light, and its
    // answer (the sets of an object mostly share one group).
    mutable const LightGroup* mpSpotAsked = nullptr;
    mutable bool mbSpotAnswer = false;
    // The object's opaque keys by sort group (bit g of the mask when made)
    // and its last depth key with the depth it was made of: the sets of an
    // object mostly share them.
    mutable uint64_t mOpaqueKeys[4] = {};
    mutable uint32_t mOpaqueKeysMade = 0;
    mutable uint64_t mDepthKey = 0;
    mutable float mDepthKeyDepth = 0.0f;
    mutable bool mbDepthKeyMade = false;
  };

  // NodeListener
  void NodeChanged() override { SetUpdateFlags(4); }
  // RenderObjectInterface
  RenderObjectInterface* GetObject() override { return this; }
  void Prepare() override { PrepareToDraw(); }
  bool DrawSelection() override;
  void Notify(void*) override {}
  void SetAgent(Agent* agent) override;
  void AddRenderInsts(RenderInstContext* context) override;
  const BoundingBox* GetBoundingBox() override { return &mObjectBoundingBox; }
  float GetObjectScale() override { return mObjectScale; }
  Vector3 GetAxisScale() override { return mAxisScale; }

  void UpdateBounds();
  Sphere GetBoundingSphere() const { return mObjectBoundingSphere; }
  Handle<D3DMesh> GetD3DMesh() const { return mBaseMeshInstance.mhD3DMesh; }

  // Key setters.
  void SetD3DMesh(Handle<D3DMesh>& mesh);
  void SetD3DMeshList(DCArray<Handle<D3DMesh>>& list);
  void SetTextureOverrides(Map<String, String>* overrides);
  void SetLightMapOverrides(Map<String, String>* overrides);
  void SetLightGroups(Map<Symbol, Symbol>* groups);
  void SetSharedSkeletonAgent(String* name);
  void SetConstantAlpha(float value);
  void SetForceAsAlpha(bool value);
  void SetRenderLayerKey(int32_t layer) { SetRenderLayer(layer); }
  void SetCameraFacingType(CameraFacingTypes type) { mCamFacingType = type; }
  void SetZFunc(ZTestFunction function) { mZFunc = function; }
  void SetAxisScale(Vector3* scale) { mAxisScale = *scale; }
  void SetFogColor(Color* color);
  void SetEmissionColor(Color* color);
  void SetDiffuseColor(Color* color);
  void SetColorCorrection(float value);
  template <bool RenderObject_Mesh::*Member>
  void SetBool(bool value) {
    this->*Member = value;
  }
  template <float RenderObject_Mesh::*Member>
  void SetFloat(float value) {
    this->*Member = value;
  }
  // Compared first; raises Flag when it changed.
  template <float RenderObject_Mesh::*Member, uint32_t Flag>
  void SetFloatFlagged(float value) {
    if (this->*Member == value) return;
    this->*Member = value;
    SetUpdateFlags(Flag);
  }
  template <bool RenderObject_Mesh::*Member, uint32_t Flag>
  void SetBoolFlagged(bool value) {
    if (this->*Member == value) return;
    this->*Member = value;
    SetUpdateFlags(Flag);
  }

  // Instances.
  void BuildMeshInstance(MeshInstance& instance);
  void ReleaseMeshInstance(MeshInstance& instance);
  void PropagateUpdateFlags();
  // The four vertex arrays of a built instance over its mesh's buffers,
  // and the instance's listener on the mesh's change list.
  void BuildVertexArrays(MeshInstance& instance, D3DMesh& mesh);
  // Base first, then the list.
  template <class F>
  void ForEachMeshInstance(F&& f) {
    f(mBaseMeshInstance);
    for (MeshInstance& instance : mMeshInstanceList) f(instance);
  }

  // Preparation.
  void PrepareToDraw();
  void BuildLightGroupInstances();
  SkeletonInstance* GetSkeletonInstance();
  void GetLightGroups(Map<Symbol, Symbol>& out) const {
    if (&out != &mLightGroups) out = mLightGroups;
  }

  // Look-ups of the script functions (each prepares first).
  TextureInstance* FindTextureInstance(const HandleBase& texture);
  TextureInstance* FindTextureInstanceByName(const Symbol& name);
  int32_t GetTextureInstanceCount();
  TextureInstance* GetTextureInstance(int32_t index);
  int32_t GetLightMapTextureInstanceCount();
  TextureInstance* GetLightMapTextureInstance(int32_t index);
  // The mean alpha over every vertex of every mesh (1 when there is none).
  float GetAverageAlpha();
  // Fades the vertex alpha of every mesh around the local point.
  void AdjustAlpha(const Vector3& localPoint, float radius, float amount);
  // Forced to alpha, or some triangle set of some mesh alpha blended
  // (scanned once).
  bool HasAlphaBlendedTexture();

  // Submission (RenderObject_MeshSubmit.cpp).
  void SubmitMeshInstance(MeshInstance& instance, const SubmitContext& context, const Z7RenderInst& templ, float depth);
  // False when the triangle set was culled or its diffuse texture hidden.
  bool SubmitTriangleSet(uint32_t flags, MeshInstance& instance, const Z7RenderInst& templ,
                         const SubmitContext& context, int32_t index, float depth, D3DMesh::TriangleSet& set,
                         TriangleSetInstance& setInstance);
  void SetDrawGeometry(Z7RenderInst& inst, MeshInstance& instance, D3DMesh& mesh, const D3DMesh::TriangleSet& set);
  bool IsConstantAlphaActive() const;
  bool AlphaWritesDepth() const;
  bool UsesAlphaDepthPrepass();
  bool HasAlphaBlendTriangleSet();
  bool LightGroupCastsShadows(const Symbol& group) const;
  void UpdateLightGroupInstance(LightGroupInstance& instance, Camera* camera);
  // Blends the instance's vertex animations over the rest pose into its
  // animated buffers (RenderObject_MeshAnimation.cpp).
  void ApplyVertexAnimations(MeshInstance& instance);
  // The view direction test of the motion blur: true when the angle between
  // the two directions is above the threshold (radians).
  static bool CameraTurnedTooFar(const Vector3& now, const Vector3& before, float threshold);
  // Whether a movie player has a decoded frame to draw; the player sits
  // above this object and fills the hook (empty: no movie).
  static std::function<bool(MoviePlayer*)>& MovieFrameHook();

  // The animation manager's entries (RenderObject_MeshAnimation.cpp).
  bool AddTextureAnimation(PlaybackController* controller, AnimationValueInterfaceBase* value);
  bool AddVertexAnimationValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  void RemoveController(PlaybackController* controller);
  void ApplyTextureAnimation();

  // A String-valued animated value at time: its result when it contributes
  // 0.5 or more, else fallback (texture animation samples texture names).
  static String SampleStringValue(AnimationValueInterfaceBase* value, const String& fallback, float time);

  // The movie player learns here that a texture instance it plays into is
  // gone (the player sits above this object).
  static std::function<void(MoviePlayer*, TextureInstance*)>& MoviePlayerUnlinkHook();

  DCArray<LightGroupInstance> mLightGroupInstances;
  MeshInstance mBaseMeshInstance;
  DCArray<MeshInstance> mMeshInstanceList;
  Sphere mObjectBoundingSphere;
  BoundingBox mObjectBoundingBox;
  bool mbAnyDeformable = false;
  bool mbAnyTriangleSetSkinning = false;
  int32_t mDiffuseTextureInstanceCount = 0;
  int32_t mLightMapTextureInstanceCount = 0;
  bool mbDraw = true;
  bool mbCameraFacing = false;
  CameraFacingTypes mCamFacingType;
  bool mbZTest = true;
  bool mbZWrite = true;
  bool mbZWriteAlpha = false;
  bool mbZ3DAlpha = false;
  ZTestFunction mZFunc;
  bool mbColorWrite = true;
  bool mbShowNormals = false, mbShowTangents = false, mbShowBounds = false;
  bool mbCulling = true;
  bool mbForceAsAlpha = false;
  bool mbHasGlow = false, mbHasAlpha = false;
  float mObjectScale = 1.0f;
  Vector3 mAxisScale{1.0f, 1.0f, 1.0f};
  String mSharedSkeletonAgentName;
  bool mbShareSkeleton = false;
  bool mbSortedAlpha = false;
  float mSortedAlphaRef = 0.0f;
  Color mConstantEmission{0.0f, 0.0f, 0.0f, 1.0f};
  Color mDiffuseColor{1.0f, 1.0f, 1.0f, 1.0f};
  Map<Symbol, Symbol> mLightGroups;
  Transform mPrevWorldTransform;
  Camera* mpPrevCamera = nullptr;
  float mPrevObjectScale = 0.0f;
  Vector3 mPrevAxisScale;
  Matrix4 mPrevViewProjection;
  // The object's matrices block of the last submission, whose hash a
  // block with the same fields takes over.
  Z7MatricesHashCache mMatricesHash;
  int32_t mMotionBlurHoldFrames = 0;
  Vector3 mPrevCameraPosition;
  Vector3 mPrevCameraDirection;
  bool mbCastShadows = false;
  bool mbHighQualityShadow = false;
  bool mbReceiveShadowsNew = true;
  float mRecShadowsIntensity = 1.0f;
  bool mbMotionBlur = false;
  bool mbFogOverride = false;
  bool mbFogMeshEnabled = false;
  Color mFogColor{1.0f, 1.0f, 1.0f, 1.0f};
  float mFogNearPlane = 10.0f;
  float mFogFarPlane = 100.0f;
  bool mbCast2DShadows = false;
  bool mbFXColorActive = false;
  bool mbFXCartoon = false;
  float mAlphaStreamValue = -1.0f;
  float mAlphaMultiply = 1.0f;
  bool mbConstantAlpha = false;
  float mSpecularFresnel = 0.0f;
  float mAmbientOcclusion = 0.0f;
  float mAmbientOcclusionLightmap = 0.0f;
  float mAmbientOcclusionFalloff = 0.0f;
  bool mbPreparedToDraw = false;
  bool mbAlphaBlendScanned = false;
  bool mbHasAlphaBlendTriangleSet = false;

private:
  // The first diffuse texture instance, over the mesh instances in order,
  // that matches (after preparing).
  template <class Match>
  TextureInstance* FindDiffuse(Match match);
  // The property set the keys are bound on (the agent's own).
  PropertySet* AgentProps() const { return mhKeyProps.GetObject(); }
  Handle<PropertySet> mhKeyProps;
  void ApplyOverrides(const Map<String, String>& overrides, bool lightMaps);
};
