// The mesh render object's answer to the frame driver: every triangle set
// of every visible mesh instance becomes, per pass it takes part in, one
// render instance in the frame heap, with the effect of that pass, its
// parameter blocks, render state, draw commands and sort key. The
// triangle-set blocks (material, textures, lights) live in the triangle-set
// instances and are rebuilt only on their dirty bits; the rest is made
// anew in the frame heap every frame.
#include "animation/SkeletonInstance.h"
#include "core/LinearHeap.h"
#include "core/TempBuffer.h"
#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7EffectSkinningInterface.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/mesh/RenderObject_Mesh.h"
#include "scene/CullingModes.h"
#include "scene/Scene.h"
#include "scene/agent/Agent.h"
#include "scene/modules/Camera.h"

#include <algorithm>
#include <cmath>

namespace {

// Builds this mesh object's render instances for one pass-list request. AddRenderInsts gathers the
// per-call values once into a SubmitContext: pass flags, alpha state, shadow culling, motion-blur
// reuse, object matrices and bone transforms. It then puts the object-level blocks into a template
// instance and hands both to SubmitMeshInstance for each mesh instance. SubmitMeshInstance walks
// the triangle sets, adding a depth-only 3D-alpha round first when needed, and calls
// SubmitTriangleSet. That call chooses blend, depth, shadow and light handling, refreshes the
// cached blocks whose dirty bits are set, and adds copies to the lists whose flag bits the caller
// passed. Light groups are updated before any set is built; their dirty marks and the object's
// update flags are cleared only after every set is submitted, and last-frame camera data is saved
// only on main-pass calls.
constexpr uint32_t kMeshSubmitPrePass = 0x1, kMeshSubmitList1 = 0x2, kMeshSubmitList2 = 0x4, kMeshSubmitMain = 0x8,
                   kMeshSubmitBlurOpaque = 0x10, kMeshSubmitBlurAlpha = 0x20, kMeshSubmitSorted6 = 0x40,
                   kMeshSubmitSorted7 = 0x80, kMeshSubmitGlowOpaque = 0x100, kMeshSubmitSpot = 0x200,
                   kMeshSubmitShadowMap = 0x400, kMeshSubmitReceive = 0x800 | 0x1000, kMeshSubmit3DAlpha = 0x2000,
                   kMeshSubmitAlpha = 0x4000, kMeshSubmitReceiveAlpha = 0x8000, kMeshSubmitGlowAlpha = 0x10000,
                   kMeshSubmitGlow = 0x20000, kMeshSubmit2DShadow = 0x80000, kMeshSubmitBlur = 0x10 | 0x20;
// Direct3D's cull modes and comparison.
constexpr uint32_t kMeshSubmitCullNone = 1, kMeshSubmitCullCW = 2, kMeshSubmitCullCCW = 3, kMeshSubmitLessEqual = 4;

// Component-wise products, used to combine scales and tints; for example (1,2,3) by (2,2,0.5)
// gives (2,4,1.5).
Vector3 MeshSubmitScale(const Vector3& a, const Vector3& b) { return Vector3(a.x * b.x, a.y * b.y, a.z * b.z); }
Color MeshSubmitTint(const Color& a, const Color& b) { return Color(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a); }
Vector2 MeshSubmitScale2(const Vector2& a, const Vector2& b) { return Vector2(a.x * b.x, a.y * b.y); }

Vector3 MeshSubmitViewDirection(Camera* camera) {
  return camera->GetWorldTransform().mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
}

// The sort group of a blend mode: 3 opaque, 2 alpha tested, 1 blended.
int32_t MeshSubmitBlendGroup(int32_t mode) {
  if (mode == RenderDevice::kBlendAlphaTest || mode == RenderDevice::kBlendInvAlphaTest) return 2;
  // Every other mode from 1 to 9 counts as blended; 0 and anything outside 1 to 9 fall into opaque
  // group 3.
  if (mode >= 1 && mode <= 9) return 1;
  return 3;
}

// Writes one field of the instance's render state block; used for the overrides each list applies
// to its own copy.
void MeshSubmitState(Z7RenderInst& inst, int field, uint32_t value) {
  Z7RenderStateBlock::SetField(inst.mStateBlock, field, value);
}

// The UV transform of a texture instance over its drawn texture.
void MeshSubmitUV(const RenderObject_Mesh::TextureInstance& ti, Z7Texture* drawn, const Vector2& meshScale,
                  Z7EffectTexturesInterface& block, bool detail) {
  // Offset starts from the instance's move values, and scale is the instance scale times the
  // mesh's scale for this texture kind.
  Vector2 offset(ti.mMoveU, ti.mMoveV);
  Vector2 scale = MeshSubmitScale2(Vector2(ti.mScaleU, ti.mScaleV), meshScale);
  // The drawn texture's own offset is added and its scale multiplied in; for example move 0.1 with
  // texture offset 0.25 gives 0.35, and scale 2 × mesh 0.5 × texture 0.5 gives 0.5.
  if (drawn) {
    offset = Vector2(offset.x + drawn->mUVOffset.x, offset.y + drawn->mUVOffset.y);
    scale = MeshSubmitScale2(scale, drawn->mUVScale);
  }
  const Vector2 scaleOrigin(ti.mScaleOriginU, ti.mScaleOriginV), shear(ti.mShearU, ti.mShearV),
      shearOrigin(ti.mShearOriginU, ti.mShearOriginV), rotateOrigin(ti.mRotateOriginU, ti.mRotateOriginV);
  // Detail maps use the second UV transform of the block; every other texture kind uses the first.
  if (detail) block.SetUVTransform1(offset, scale, scaleOrigin, shear, shearOrigin, ti.mRotate, rotateOrigin);
  else block.SetUVTransform0(offset, scale, scaleOrigin, shear, shearOrigin, ti.mRotate, rotateOrigin);
}

// Bounds-checked lookup: a negative or too-large index yields null, which every caller reads as
// "this set has no texture of that kind".
RenderObject_Mesh::TextureInstance* MeshSubmitTexture(RenderObject_Mesh::MeshInstance& mi, int kind, int32_t index) {
  DCArray<RenderObject_Mesh::TextureInstance>& list = mi.Textures(kind);
  return index >= 0 && index < list.size() ? &list[index] : nullptr;
}

} // namespace

std::function<bool(MoviePlayer*)>& RenderObject_Mesh::MovieFrameHook() {
  static std::function<bool(MoviePlayer*)> sHook;
  return sHook;
}

// Returns whether the angle between two directions exceeds threshold radians; for example (0,0,1)
// against (1,0,1) gives cosine 0.707 and angle 0.785, which passes a threshold of 0.5.
bool RenderObject_Mesh::CameraTurnedTooFar(const Vector3& now, const Vector3& before, float threshold) {
  const float lengths = now.Length() * before.Length();
  // A zero-length (or NaN-length) vector fails this test and counts as not turned, so no
  // motion-blur reset comes from it.
  if (!(lengths > 0.0f)) return false;
  // Rounding can push the ratio just past ±1, where acos would return NaN; clamping keeps the
  // angle defined.
  const float cosine = std::clamp(Dot(now, before) / lengths, -1.0f, 1.0f);
  return std::acos(cosine) > threshold;
}

// ---------------------------------------------------------------- predicates

bool RenderObject_Mesh::IsConstantAlphaActive() const {
  // Constant alpha counts only for a product in [0, 1); for example 0.8 × 0.5 = 0.4 is active,
  // while 1.0 or any negative product is not.
  const float multiplier = mAlphaMultiply * mAlphaStreamValue;
  return mbConstantAlpha && multiplier >= 0.0f && multiplier < 1.0f;
}

// Forced alpha defers to the device-wide setting; constant 3D alpha writes depth only at exactly 0
// or 1; otherwise the object's own flag decides.
bool RenderObject_Mesh::AlphaWritesDepth() const {
  if (mbForceAsAlpha && RenderDevice::GetForcedAlphaEnablesZWrites()) return true;
  const float multiplier = mAlphaMultiply * mAlphaStreamValue;
  if (mbConstantAlpha && mbZ3DAlpha && (multiplier == 0.0f || multiplier == 1.0f)) return true;
  return mbZWriteAlpha;
}

// The scan runs once and its answer is returned while mbAlphaBlendScanned stays set, so meshes
// that were not loaded at the first call are not counted.
bool RenderObject_Mesh::HasAlphaBlendTriangleSet() {
  if (mbAlphaBlendScanned) return mbHasAlphaBlendTriangleSet;
  mbAlphaBlendScanned = true;
  mbHasAlphaBlendTriangleSet = false;
  ForEachMeshInstance([&](MeshInstance& mi) {
    if (!mi.mhD3DMesh.IsLoaded()) return;
    D3DMesh* mesh = mi.mhD3DMesh.GetObject();
    if (!mesh) return;
    for (const D3DMesh::TriangleSet& set : mesh->mTriangleSets)
      if (set.mAlphaMode == RenderDevice::kBlendAlpha) mbHasAlphaBlendTriangleSet = true;
  });
  return mbHasAlphaBlendTriangleSet;
}

// With a blended triangle set the 3D-alpha depth round follows mbZ3DAlpha alone; without one it
// also needs constant alpha to be active.
bool RenderObject_Mesh::UsesAlphaDepthPrepass() {
  if (HasAlphaBlendTriangleSet()) return mbZ3DAlpha;
  return mbZ3DAlpha && IsConstantAlphaActive();
}

// No scene, or no group found for the name, means no shadow light and so no shadow casting or
// receiving for that group.
bool RenderObject_Mesh::LightGroupCastsShadows(const Symbol& group) const {
  LightGroup* found = mpScene ? mpScene->GetLightGroup(group, false) : nullptr;
  return found && found->HasShadowLight();
}

// Forwards to the free function of the same name, passing whether any mesh of this object is
// deformable.
void RenderObject_Mesh::UpdateLightGroupInstance(LightGroupInstance& instance, Camera* camera) {
  ::UpdateLightGroupInstance(*this, instance, camera, mbAnyDeformable);
}

// ---------------------------------------------------------------- object

void RenderObject_Mesh::AddRenderInsts(RenderInstContext* context) {
  // Nothing is drawn without a context, with drawing switched off, or before the render device
  // exists.
  if (!context || !mbDraw || !RenderDevice::IsCreated()) return;
  Camera* camera = context->mpCamera;
  // A mesh on another agent's joint sees that skeleton's pose of this frame.
  if (Node* node = mpAgent ? mpAgent->GetNode() : nullptr)
    if (Node* parent = node->GetParent())
      if (SkeletonInstance* parentSkeleton = SkeletonInstance::FromAgent(parent->GetAgent()))
        parentSkeleton->UpdatePose();
  // Called before the culling test, so it runs even for objects culled on this call.
  PrepareToDraw();
  // Object-level culling applies only when the object opts in and the context supplies a culling
  // mode.
  if (mbCulling && context->mpCulling && !context->mpCulling->IsObjectVisible(this, camera)) return;
  // Asks each visible instance's mesh handle for its object and discards the result, as the
  // triangle-set code does with drawn textures.
  ForEachMeshInstance([](MeshInstance& mi) {
    if (mi.mbVisible) mi.mhD3DMesh.GetObject();
  });
  const int32_t mark = ThreadTempBuffer::GetMark();

  // Values that are the same for every triangle set are computed once here and read by each
  // SubmitTriangleSet call.
  SubmitContext sc;
  sc.mFlags = context->mFlags;
  sc.mpCamera = camera;
  sc.mpPassLists = context->mpPassLists;
  sc.mpCulling = context->mpCulling;
  sc.mAgentWorld = mpAgent ? mpAgent->GetWorldTransform() : Transform();
  sc.mbConstantAlpha = IsConstantAlphaActive();
  sc.mbAlphaDepthWrite = AlphaWritesDepth();
  sc.mbAlphaBlendSet = HasAlphaBlendTriangleSet();
  sc.mbAmbientOcclusion = mpScene && mpScene->IsAmbientOcclusionActive();
  sc.mbQualityZero = Z7EffectManager::GetCurQualityLevel() == 0;
  if (!mbAnyDeformable && mbReceiveShadowsNew && (sc.mFlags & kMeshSubmitReceive)) {
    Z7CullingModeInterface* shadows = GetCullingMode(2);
    if (shadows && shadows->IsObjectVisible(this, camera)) sc.mpShadowCulling = shadows;
  }

  // Cartoon outline values of the screen-space pass.
  if (mbFXCartoon && mpScene && camera) {
    const float s = std::clamp(mpScene->mFXCartoonSize, 0.0f, 1.0f);
    const float c = std::clamp(mpScene->mFXCartoonColorSize, 0.0f, 1.0f);
    // Smaller sizes give wider fades: size 0.3 gives a = 0.71, and colour size 0.5 gives b = 0.51,
    // before scaling by ten times the camera's pixel scale at the agent.
    float a = (1.0f - s) + 0.01f, b = (1.0f - c) + 0.01f;
    const Vector3 p = sc.mAgentWorld.mTrans;
    const float pixel = 10.0f * camera->GetPixelScale(p);
    a *= pixel;
    b *= pixel;
    int32_t width = 0, height = 0;
    RenderDevice::GetBackbufferSize(width, height);
    // Widths are normalised to a 1024-pixel half width; a 1280-wide backbuffer has half 640, so
    // both values are multiplied by 1.6. A zero width skips this step.
    const int32_t half = width / 2;
    if (half > 0) {
      a *= 1024.0f / float(half);
      b *= 1024.0f / float(half);
    }
    AfterEffectFrameValues& frame = AfterEffectFrame();
    // The faders are reciprocals, so a wider outline distance gives a smaller fade factor.
    frame.mOutlineDistFader = 1.0f / a;
    frame.mOutlineDistFaderColors = 1.0f / b;
    frame.mOutlineAlpha = 1.0f;
    // The cartoon depth window spans 3 units starting 1.5 in front of the agent; for example d = 5
    // gives 3.5 to 6.5, and d = 1 clamps to 0.01 to 3.01.
    const float d = camera->GetWorldTransform().ToLocal(p).z;
    const float nearDepth = std::max(d - 1.5f, 0.01f);
    frame.mCartoonNearZ = nearDepth;
    frame.mCartoonFarZ = nearDepth + 3.0f;
  }

  // May be null; the bone and palette paths below check it before use.
  sc.mpSkeleton = GetSkeletonInstance();

  // Dirty bit 4 means every light group must be refreshed; otherwise only groups flagged by their
  // own mbLightsDirty are updated.
  bool lightsChanged = (mRenderDirty & 4) != 0;
  for (LightGroupInstance& instance : mLightGroupInstances) {
    if (!(mRenderDirty & 4) && !instance.mbLightsDirty) continue;
    UpdateLightGroupInstance(instance, camera);
    instance.mbLightsDirty = true;
    lightsChanged = true;
  }
  // Runs when lights changed or any render dirty bit is set, before any triangle set reads its
  // dirty flags.
  if (lightsChanged || mRenderDirty) PropagateUpdateFlags();

  // Motion blur: whether last frame's matrices may be used.
  if (sc.mFlags & kMeshSubmitBlur) {
    if (camera && camera->GetFXMotionBlurEnabled()) {
      // Last frame's matrices are usable by default once the camera has motion blur; the checks
      // below can revoke that.
      sc.mbUsePrevious = true;
      const Transform cameraWorld = camera->GetWorldTransform();
      // A different camera from last frame always resets; the distance and rotation tests run only
      // while no reset is pending.
      bool reset = camera != mpPrevCamera;
      bool moved = false;
      if (!reset && camera->GetFXMotionBlurMovementThresholdEnabled()) {
        moved = Distance(mPrevCameraPosition, cameraWorld.mTrans) > camera->GetFXMotionBlurMovementThreshold();
        reset = moved;
      }
      if (!reset && camera->GetFXMotionBlurRotationThresholdEnabled()) {
        // The threshold is taken in degrees, made positive and capped at 180; for example -30
        // becomes 30, which is 0.5236 radians.
        const float degrees = std::clamp(std::fabs(camera->GetFXMotionBlurRotationThreshold()), 0.0f, 180.0f);
        reset =
            CameraTurnedTooFar(MeshSubmitViewDirection(camera), mPrevCameraDirection, degrees * 3.14159265f / 180.0f);
      }
      if (reset) {
        sc.mbUsePrevious = false;
        // A reset holds off previous-matrix use for 40 blur calls; the decrement below runs on
        // this call too, so this call and 39 more draw without it.
        mMotionBlurHoldFrames = 40;
      }
    }
    // The counter counts calls carrying a blur flag, not frames, and any nonzero count turns reuse
    // off even when the camera checks passed.
    if (mMotionBlurHoldFrames != 0) {
      --mMotionBlurHoldFrames;
      sc.mbUsePrevious = false;
    }
  }

  // The object-level matrices carry no triangle-set local transform; sets that need one build
  // their own block.
  const Transform identity;
  // The block lives in the frame heap; if allocation fails there is no object matrices block and
  // depth stays 0 for every set.
  auto* matrices = RenderFrameHeap().New<Z7EffectMatricesInterface>();
  float depth = 0.0f;
  if (matrices) {
    matrices->SetWorld(sc.mAgentWorld, camera, mAxisScale, mObjectScale, identity, mbCameraFacing,
                       mCamFacingType.mCameraFacingType);
    const Vector3 centre = sc.mAgentWorld.ToWorld(mObjectBoundingSphere.mCenter);
    // Depth is the negated view-space z of the bounding sphere's centre and serves as the default
    // sort depth of every set.
    if (camera) depth = -camera->GetViewMatrix().TransformPoint(centre).z;
    bool fog = false;
    float fogNear = 0.0f, fogFar = 0.0f;
    Color fogColor;
    // A mesh fog override replaces the scene's fog settings entirely, including switching fog off.
    if (mbFogOverride) {
      fog = mbFogMeshEnabled;
      fogNear = mFogNearPlane;
      fogFar = mFogFarPlane;
      fogColor = mFogColor;
    } else if (mpScene) {
      fog = mpScene->mbFogEnabled;
      fogNear = mpScene->mFogNearPlane;
      fogFar = mpScene->mFogFarPlane;
      fogColor = mpScene->mFogColor;
    }
    // Fog is skipped only when its near plane lies past the sphere's far side; for example depth
    // 10 and radius 2 skip a near plane of 15 but keep one of 11. A NaN comparison keeps fog on.
    if (fog && !(fogNear > depth + mObjectBoundingSphere.mRadius)) matrices->SetFog(fogNear, fogFar, fogColor);
    if (sc.mFlags & kMeshSubmitBlur) {
      // Without usable previous data, the current world and view-projection are passed as
      // previous, so the current and previous positions match.
      if (sc.mbUsePrevious)
        matrices->SetPrevious(mPrevWorldTransform, mpPrevCamera, mPrevAxisScale, mPrevObjectScale, identity,
                              mbCameraFacing, mCamFacingType.mCameraFacingType, mPrevViewProjection);
      else if (camera)
        matrices->SetPrevious(sc.mAgentWorld, camera, mAxisScale, mObjectScale, identity, mbCameraFacing,
                              mCamFacingType.mCameraFacingType,
                              camera->GetViewMatrix() * camera->GetProjectionMatrix());
    }
    // The hash is computed after every setter, so it reflects the final contents of the block.
    mMatricesHash.ComputeStateHash(*matrices);
  }

  // Bone transforms of meshes skinned by triangle set.
  if (mbAnyTriangleSetSkinning && sc.mpSkeleton) {
    const int32_t n = sc.mpSkeleton->GetEntryCount();
    // Both arrays are requested before n is checked; the guard below covers a zero count and a
    // failed allocation.
    auto* transforms = static_cast<Transform*>(ThreadTempBuffer::Allocate(sizeof(Transform) * size_t(n)));
    auto* bones = static_cast<Matrix4*>(ThreadTempBuffer::Allocate(sizeof(Matrix4) * size_t(n)));
    if (n > 0 && transforms && bones) {
      ForEachMeshInstance([&](MeshInstance& mi) {
        // Bone palettes are set up for each loaded mesh against the skeleton before the pose is
        // updated and skinning is computed.
        if (D3DMesh* mesh = mi.mhD3DMesh.IsLoaded() ? mi.mhD3DMesh.GetObject() : nullptr)
          mesh->SetupBonePalettes(sc.mpSkeleton->mhSkeleton);
      });
      sc.mpSkeleton->UpdatePose();
      for (int32_t i = 0; i < n; ++i) {
        // The temp buffer hands out raw memory, so each element is constructed in place before
        // ComputeSkinningTransforms writes it.
        new (transforms + i) Transform();
        new (bones + i) Matrix4();
      }
      sc.mpSkeleton->ComputeSkinningTransforms(transforms, bones);
      sc.mpBoneTransforms = transforms;
      sc.mpBoneMatrices = bones;
      sc.mBoneCount = n;
    }
  }

  // One screen-space block per call, shared by every instance made from the template.
  auto* screen = RenderFrameHeap().New<Z7EffectAEScreenSpaceInterface>();
  if (screen) screen->ComputeStateHash();

  // The template carries the object-level blocks; each triangle set copies it and replaces slots
  // where it needs its own blocks.
  Z7RenderInst templ;
  templ.mpInterfaces[Z7EffectParameterInterface::kMatrices] = matrices;
  templ.mpInterfaces[Z7EffectParameterInterface::kAEScreenSpace] = screen;
  ForEachMeshInstance([&](MeshInstance& mi) { SubmitMeshInstance(mi, sc, templ, depth); });

  // Group marks are cleared only after every set has been submitted, so a refresh seen by one set
  // is seen by all.
  if (lightsChanged)
    for (LightGroupInstance& instance : mLightGroupInstances) instance.mbLightsDirty = false;
  ClearUpdateFlags();
  // Last-frame values are saved only on main-pass calls, so the other passes of the same frame
  // read the same previous matrices.
  if ((sc.mFlags & kMeshSubmitMain) && camera) {
    const Transform cameraWorld = camera->GetWorldTransform();
    mPrevWorldTransform = sc.mAgentWorld;
    mpPrevCamera = camera;
    mPrevObjectScale = mObjectScale;
    mPrevAxisScale = mAxisScale;
    mPrevViewProjection = camera->GetViewMatrix() * camera->GetProjectionMatrix();
    mPrevCameraPosition = cameraWorld.mTrans;
    mPrevCameraDirection = cameraWorld.mRot.Rotate(Vector3(0.0f, 0.0f, 1.0f));
  }
  // Returns the thread temp buffer to its state on entry, freeing the bone arrays.
  ThreadTempBuffer::SetMark(mark);
}

void RenderObject_Mesh::SubmitMeshInstance(MeshInstance& instance, const SubmitContext& context,
                                           const Z7RenderInst& templ, float depth) {
  // Hidden instances and instances whose mesh is unavailable add nothing.
  if (!instance.mbVisible) return;
  D3DMesh* mesh = instance.mhD3DMesh.GetObject();
  if (!mesh) return;
  // Marks the temp buffer so allocations made for this instance are released at the end.
  const int32_t mark = ThreadTempBuffer::GetMark();
  // Effects are refreshed before any set asks its triangle set for an effect variant.
  mesh->RefreshEffects();
  if (instance.mbVertexArraysDirty) BuildVertexArrays(instance, *mesh);
  // The copy taken here is what every triangle set of this instance starts from.
  const Z7RenderInst copy = templ;
  if (mesh->mbDeformable) ApplyVertexAnimations(instance);
  // Uses the shorter of the two lists, so a mesh and instance with different set counts never
  // index past either.
  const int32_t count = std::min(mesh->mTriangleSets.size(), instance.mTriangleSets.size());
  if ((context.mFlags & kMeshSubmitAlpha) && UsesAlphaDepthPrepass()) {
    const float preDepth = mesh->mbManualSort ? 0.0f : depth;
    for (int32_t i = 0; i < count; ++i)
      if (!mesh->mTriangleSets[i].mOverride3DAlpha)
        SubmitTriangleSet(kMeshSubmit3DAlpha, instance, copy, context, 0, preDepth, mesh->mTriangleSets[i],
                          instance.mTriangleSets[i]);
  }
  for (int32_t i = 0; i < count; ++i) {
    // The next set's blocks are cold (each object keeps its own): fetch
    // the words the instance reads of them while this set is built.
    if (i + 1 < count) {
      const TriangleSetInstance& next = instance.mTriangleSets[i + 1];
      __builtin_prefetch(&next.mMaterial.mVarianceBits);
      __builtin_prefetch(&next.mTextures.mVarianceBits);
      __builtin_prefetch(&next.mLights.mVarianceBits);
    }
    // Each set is submitted with the caller's full flags.
    SubmitTriangleSet(context.mFlags, instance, copy, context, i, depth, mesh->mTriangleSets[i],
                      instance.mTriangleSets[i]);
  }
  ThreadTempBuffer::SetMark(mark);
}

// ---------------------------------------------------------------- triangle set

bool RenderObject_Mesh::SubmitTriangleSet(uint32_t flags, MeshInstance& instance, const Z7RenderInst& templ,
                                          const SubmitContext& context, int32_t index, float depth,
                                          D3DMesh::TriangleSet& ts, TriangleSetInstance& tsi) {
  // Returns false when the mesh is missing, the set is frustum-culled or its diffuse texture is
  // hidden; any other path, including skipping a shadow-map pass, returns true.
  D3DMesh* mesh = instance.mhD3DMesh.GetObject();
  if (!mesh) return false;
  Camera* camera = context.mpCamera;
  const float alphaMultiplier = mAlphaMultiply * mAlphaStreamValue;
  const bool constantAlpha = context.mbConstantAlpha;
  const bool alphaDepthWrite = context.mbAlphaDepthWrite;
  const bool deformable = mesh->mbDeformable;
  // With rigid skinning each set follows one bone; otherwise feature bit 0x1 marks a set skinned
  // through a bone palette.
  const bool setSkinning = (mesh->mFlags.mFlags & D3DMesh::kRigidSkinningBit) != 0;
  // The depth-only 3D-alpha copy needs the 3D-alpha flag of this call, mbZ3DAlpha, and either a
  // blended set in the object or active constant alpha.
  const bool pass3DAlpha = mbZ3DAlpha && (context.mbAlphaBlendSet || constantAlpha) && (flags & kMeshSubmit3DAlpha);
  bool ambientOcclusion = context.mbAmbientOcclusion;
  const bool paletteSkinned = !setSkinning && (ts.mEffectFeatures & 0x1);
  const bool list1 = (ts.mEffectFeatures & 0x20) && (flags & kMeshSubmitList1);

  bool cameraFacing = mbCameraFacing;
  int32_t facingType = mCamFacingType.mCameraFacingType;
  bool localTransform = ts.mbHasLocalTransform;
  // Camera facing on the set overrides the object's setting and forces the set through its own
  // matrices block.
  if (ts.mbCameraFacing) {
    facingType = ts.mCameraFacingType;
    cameraFacing = true;
    localTransform = true;
  }

  Transform world = context.mAgentWorld;
  // The set's world is the agent world composed with the set's local transform, then with its bone
  // transform when a valid bone index exists.
  if (ts.mbHasLocalTransform)
    world = Transform(world.mRot * ts.mLocalTransform.mRot, world.ToWorld(ts.mLocalTransform.mTrans));
  const bool hasBone =
      setSkinning && context.mpBoneTransforms && ts.mBoneMatrixIndex >= 0 && ts.mBoneMatrixIndex < context.mBoneCount;
  if (hasBone) {
    const Transform& bone = context.mpBoneTransforms[ts.mBoneMatrixIndex];
    world = Transform(world.mRot * bone.mRot, world.ToWorld(bone.mTrans));
  }

  // Only rigid, non-camera-facing sets of a culling object are frustum-tested, using the set's
  // bounding sphere in world space scaled by object scale × axis scale.
  if (!deformable && mbCulling && !cameraFacing && camera &&
      !camera->IsSphereInFrustum(ts.mBoundingSphere, world, mObjectScale * mAxisScale))
    return false;

  Symbol lightGroupName;
  // The colour starts as object diffuse × set diffuse; the diffuse texture instance may tint and
  // scale it below.
  Color colour = MeshSubmitTint(mDiffuseColor, ts.mDiffuseColor);
  Vector3 renderScale(1.0f, 1.0f, 1.0f);
  float alphaRef = mSortedAlphaRef;
  float glow = ts.mGlowIntensity;
  int32_t lightGroupIndex = -1;
  int32_t blendMode = ts.mAlphaMode;
  float alphaFactor = 1.0f, lightIntensity = 1.0f, specularIntensity = 1.0f;
  bool textureAlpha = false;
  Z7Effect* movieEffect = nullptr;

  TextureInstance* diffuse = MeshSubmitTexture(instance, eKindDiffuse, ts.mDiffuseTextureIndex);
  if (diffuse) {
    // A hidden diffuse texture hides the whole triangle set.
    if (diffuse->mbHidden) return false;
    // The movie effect is used only when the hook exists and reports true for this player;
    // otherwise the set keeps its usual effect.
    if (diffuse->mpMoviePlayer && MovieFrameHook() && MovieFrameHook()(diffuse->mpMoviePlayer)) {
      Handle<Z7EffectBinary> binary = Z7EffectManager::GetEffect(eEffect_Movie, ts.mEffectFeatures);
      if (Z7EffectBinary* object = binary.GetObject()) movieEffect = object->FindOrCreateEffect(0);
    }
    // Negative values on the texture instance mean "keep the set's or object's value".
    if (diffuse->mGlowIntensity >= 0.0f) glow = diffuse->mGlowIntensity;
    if (diffuse->mAlphaRef >= 0.0f) alphaRef = diffuse->mAlphaRef;
    renderScale = diffuse->mRenderScale;
    lightGroupName = diffuse->mLightingGroup;
    alphaFactor = diffuse->mAlpha;
    lightGroupIndex = diffuse->mLightGroupIndex;
    lightIntensity = diffuse->mLightIntensity;
    specularIntensity = diffuse->mLightIntensitySpecular;
    const float d = diffuse->mLightIntensityDiffuse;
    colour = MeshSubmitTint(colour, diffuse->mLightColorDiffuse);
    // The diffuse intensity scales all four channels; for example (1, 0.5, 0.5, 1) at 0.8 becomes
    // (0.8, 0.4, 0.4, 0.8).
    colour = Color(colour.r * d, colour.g * d, colour.b * d, colour.a * d);
    if (diffuse->mAlphaMode >= 0) blendMode = diffuse->mAlphaMode;
    if (Z7Texture* drawn = diffuse->mhCurrentTexture.GetObject()) textureAlpha = drawn->GetAlphaMode() > 0;
  }
  const Vector3 objectScale = MeshSubmitScale(mAxisScale, renderScale) * mObjectScale;
  TextureInstance* lightMap = MeshSubmitTexture(instance, eKindLightMap, ts.mLightMapTextureIndex);
  TextureInstance* detail = MeshSubmitTexture(instance, eKindDetail, ts.mDetailTextureIndex);
  TextureInstance* detailBump = MeshSubmitTexture(instance, eKindDetailBump, ts.mDetailBumpTextureIndex);
  TextureInstance* normal = MeshSubmitTexture(instance, eKindNormal, ts.mNormalTextureIndex);
  TextureInstance* specular = MeshSubmitTexture(instance, eKindSpecular, ts.mSpecularTextureIndex);
  TextureInstance* environment = MeshSubmitTexture(instance, eKindEnvironment, ts.mEnvTextureIndex);
  TextureInstance* sss = MeshSubmitTexture(instance, eKindSSS, ts.mSSSTextureIndex);
  // Each drawn texture is asked for, which keeps it loaded; most sets have
  // none of these, so each is tested on its own.
  if (lightMap) lightMap->mhCurrentTexture.GetObject();
  if (detail) detail->mhCurrentTexture.GetObject();
  if (detailBump) detailBump->mhCurrentTexture.GetObject();
  if (normal) normal->mhCurrentTexture.GetObject();
  if (specular) specular->mhCurrentTexture.GetObject();
  if (environment) environment->mhCurrentTexture.GetObject();
  if (sss) sss->mhCurrentTexture.GetObject();

  const bool mirrored = objectScale.x * objectScale.y * objectScale.z < 0.0f;
  // This alpha classification is taken before the downgrade below, so a downgraded set still takes
  // the alpha lists.
  const bool alpha = (blendMode != RenderDevice::kBlendNormal && blendMode != RenderDevice::kBlendAlphaTest) ||
                     mbConstantAlpha || mbForceAsAlpha;
  // Modes 1 to 3 fall back to normal when nothing supplies alpha: no constant alpha, no vertex
  // alpha and no texture alpha.
  if (!constantAlpha && !ts.mbVertexAlpha && !textureAlpha && blendMode >= 1 && blendMode <= 3)
    blendMode = RenderDevice::kBlendNormal;
  bool sortedAlpha = false;
  // Sorted alpha turns modes 1 to 3 into alpha testing and routes the set to the sorted lists 6
  // and 7.
  if ((flags & kMeshSubmitSorted6) && mbSortedAlpha && blendMode >= 1 && blendMode <= 3 && mpScene &&
      mpScene->IsSortedAlpha()) {
    blendMode = RenderDevice::kBlendAlphaTest;
    sortedAlpha = true;
  }

  // The opaque depth pre-pass needs depth writes and the pre-pass flag; toon sets that also write
  // colour are left out of it.
  const bool prePass = mbZWrite && (flags & kMeshSubmitPrePass) && !(ts.mbToonRendering && mbColorWrite);
  // Ambient occlusion survives only when the set writes depth in its pass and the effect quality
  // level is 0.
  const bool aoDepth = alpha ? (pass3DAlpha || alphaDepthWrite) : mbZWrite;
  if (!(aoDepth && context.mbQualityZero)) ambientOcclusion = false;

  // On shadow-map calls, sets that don't cast, or whose light group has no shadow light, add
  // nothing but still return true.
  if ((flags & kMeshSubmitShadowMap) && !(ts.mCastShadows && mpScene && LightGroupCastsShadows(lightGroupName)))
    return true;

  bool receives = false;
  // Opaque sets receive on receive calls and alpha sets on receive-alpha calls; deformable sets
  // then always receive, while rigid ones need shadow culling to see the part.
  if ((((flags & kMeshSubmitReceive) && !alpha) || ((flags & kMeshSubmitReceiveAlpha) && alpha)) &&
      mbReceiveShadowsNew && ts.mReceiveShadows && LightGroupCastsShadows(lightGroupName))
    receives = deformable || (context.mpShadowCulling && context.mpShadowCulling->IsPartVisible(this, &ts, camera));

  // ---- parameter blocks
  Z7RenderInst work = templ;
  using Slot = Z7EffectParameterInterface::Slot;
  // Rigid-skinned and local-transform sets get a copy of the object's matrices block;
  // palette-skinned sets take identity here and hand ts.mLocalTransform to the skinning block
  // instead.
  if (setSkinning || localTransform) {
    const auto* objectMatrices = static_cast<const Z7EffectMatricesInterface*>(templ.mpInterfaces[Slot::kMatrices]);
    auto* own = objectMatrices ? RenderFrameHeap().New<Z7EffectMatricesInterface>(*objectMatrices)
                               : RenderFrameHeap().New<Z7EffectMatricesInterface>();
    if (own) {
      const Transform local = paletteSkinned ? Transform() : ts.mLocalTransform;
      own->SetWorld(context.mAgentWorld, camera, mAxisScale, mObjectScale, local, cameraFacing, facingType);
      // The call's own flags: the 3D-alpha pre-pass asks for no motion blur.
      if ((flags & kMeshSubmitBlur) && context.mbUsePrevious && camera == mpPrevCamera)
        own->SetPrevious(mPrevWorldTransform, mpPrevCamera, mPrevAxisScale, mPrevObjectScale, local, cameraFacing,
                         facingType, mPrevViewProjection);
      else if (camera)
        own->SetPrevious(context.mAgentWorld, camera, mAxisScale, mObjectScale, local, cameraFacing, facingType,
                         camera->GetViewMatrix() * camera->GetProjectionMatrix());
      // The bone matrix is premultiplied into both current and previous world, so motion blur
      // follows the bone as well.
      if (setSkinning && context.mpBoneMatrices && hasBone) {
        const Matrix4& bone = context.mpBoneMatrices[ts.mBoneMatrixIndex];
        own->mWorld = bone * own->mWorld;
        own->mPreviousWorld = bone * own->mPreviousWorld;
      }
      own->ComputeStateHash();
      work.mpInterfaces[Slot::kMatrices] = own;
    }
  }
  if (paletteSkinned) {
    if (auto* skinning = RenderFrameHeap().New<Z7EffectSkinningInterface>()) {
      skinning->Set(context.mpSkeleton, mesh, ts.mBonePaletteIndex, renderScale, ts.mLocalTransform);
      skinning->ComputeStateHash();
      work.mpInterfaces[Slot::kSkinning] = skinning;
    }
  }
  if (receives) {
    auto* shadows = RenderFrameHeap().New<Z7EffectShadowsInterface>();
    // If no shadow casters can be set, the set stops receiving, and no receive copies are added
    // for it.
    if (shadows && shadows->SetShadowCasters(mpAgent, world, camera, deformable)) {
      shadows->ComputeStateHash();
      work.mpInterfaces[Slot::kShadows] = shadows;
    } else {
      receives = false;
    }
  }
  bool spotLit = false;
  // Light blocks are bound only for a valid light-group index; the block itself is rebuilt only
  // when dirty bit 4 is set.
  if (lightGroupIndex >= 0 && lightGroupIndex < mLightGroupInstances.size()) {
    LightGroupInstance& group = mLightGroupInstances[lightGroupIndex];
    tsi.mLights.mpCamera = camera;
    if (tsi.mDirtyFlags & 4) {
      // Emission is the tinted colour × the object's constant emission; the tinted colour also
      // serves as the diffuse light colour.
      tsi.mLights.SetLights(mpAgent, world, &group, MeshSubmitTint(colour, mConstantEmission), lightIntensity, colour,
                            specularIntensity, ambientOcclusion, ts);
      tsi.mLights.ComputeStateHash();
      tsi.mDirtyFlags &= ~4u;
    }
    work.mpInterfaces[Slot::kLights] = &tsi.mLights;
    // The spot-light answer is cached in the context per group, so consecutive sets sharing a
    // group ask only once.
    if (group.mpGroup != context.mpSpotAsked) {
      context.mpSpotAsked = group.mpGroup;
      context.mbSpotAnswer = group.mpGroup && group.mpGroup->HasSpotLight();
    }
    if (context.mbSpotAnswer) {
      LightGroupRenderView view;
      auto* spot = RenderFrameHeap().New<Z7EffectSpotLightInterface>();
      if (spot && LightGroupInstance::FillRenderView(&group, view) && spot->SetSpotLights(view)) {
        spot->ComputeStateHash();
        work.mpInterfaces[Slot::kSpotLight] = spot;
      }
      // Marked spot-lit even when the spot block could not be built, so list 9 may still receive
      // the set.
      spotLit = true;
    }
  }
  if (tsi.mDirtyFlags & 1) {
    // For example constant alpha with multiplier 0.5 and texture alpha 0.8 gives 0.4; without
    // constant alpha it is 0.8.
    const float materialAlpha = (mbConstantAlpha ? alphaMultiplier : 1.0f) * alphaFactor;
    MaterialObjectValues values;
    values.mSpecularParamW = mSpecularFresnel;
    values.mDefaultReceiveShadowIntensity = mRecShadowsIntensity;
    values.mbColorPlane = mbFXColorActive;
    values.mAOFactors[0] = mAmbientOcclusion;
    values.mAOFactors[1] = mAmbientOcclusionLightmap;
    values.mAOFactors[2] = mAmbientOcclusionFalloff;
    tsi.mMaterial.SetFromTriangleSet(ts, materialAlpha, std::isnan(alphaRef) ? 0.0f : alphaRef, ambientOcclusion,
                                     values, mpScene);
    tsi.mMaterial.mGlowIntensity = glow;
    // Bump heights are scaled by the normal and detail-bump textures' bump scales after the
    // material is filled.
    if (normal) tsi.mMaterial.mBumpHeight *= normal->mBumpScale;
    if (detailBump) tsi.mMaterial.mDetailBumpHeight *= detailBump->mBumpScale;
    tsi.mMaterial.ComputeStateHash();
    tsi.mDirtyFlags &= ~1u;
  }
  // The silhouette size depends on the agent's position and the camera, so it is recomputed on
  // every call regardless of dirty bits.
  if (ts.mbToonRendering) {
    tsi.mMaterial.SetSilhouetteSize(ts, context.mAgentWorld.mTrans, camera);
    tsi.mMaterial.ComputeStateHash();
  }
  work.mpInterfaces[Slot::kMaterial] = &tsi.mMaterial;
  // Textures are rebuilt only on dirty bit 2; toon textures are set again below on every call.
  if (tsi.mDirtyFlags & 2) {
    Z7EffectTexturesInterface& block = tsi.mTextures;
    if (ts.mbToonRendering) block.SetToonTextures(ts, ts.mToonNumShades);
    if (diffuse) {
      Z7Texture* drawn = diffuse->mhCurrentTexture.GetObject();
      if (movieEffect) block.SetMovie(diffuse->mpMoviePlayer);
      else block.SetDiffuseTexture(drawn);
      // Camera-space UV generation projects the diffuse map from the scene's view camera instead
      // of applying the UV transform.
      if (ts.mUVGenMode == D3DMesh::TriangleSet::eUVGENPositionCameraSpace) {
        Camera* view = mpScene ? mpScene->GetViewCamera() : nullptr;
        block.SetScreenSpaceProjection(view, mpAgent, RenderDevice::GetBackbufferAspectRatio(),
                                       ts.mUVScreenSpaceScaling, Vector3(), ts.mUVScreenSpaceZoom);
      } else {
        MeshSubmitUV(*diffuse, drawn, mesh->mDiffuseScale, block, false);
      }
    }
    if (detail) {
      Z7Texture* drawn = detail->mhCurrentTexture.GetObject();
      block.SetDetailMap(drawn);
      MeshSubmitUV(*detail, drawn, mesh->mDetailScale, block, true);
    }
    if (detailBump) block.SetDetailNormalMap(detailBump->mhCurrentTexture.GetObject());
    if (lightMap) {
      Z7Texture* drawn = lightMap->mhCurrentTexture.GetObject();
      block.SetLightMap(drawn);
      // With no drawn texture, the lightmap gets a zero offset and the mesh's lightmap scale
      // alone.
      block.SetLightmapTransform(
          drawn ? drawn->mUVOffset : Vector2(),
          drawn ? MeshSubmitScale2(mesh->mLightMapScale, drawn->mUVScale) : mesh->mLightMapScale);
    }
    if (normal) block.SetNormalMap(normal->mhCurrentTexture.GetObject());
    if (specular) block.SetSpecularMap(specular->mhCurrentTexture.GetObject());
    if (environment) block.SetReflectionMap(environment->mhCurrentTexture.GetObject());
    if (sss) block.SetSubsurfaceMap(sss->mhCurrentTexture.GetObject());
    block.ComputeStateHash();
    tsi.mDirtyFlags &= ~2u;
  }
  if (ts.mbToonRendering) {
    tsi.mTextures.SetToonTextures(ts, ts.mToonNumShades);
    tsi.mTextures.ComputeStateHash();
  }
  work.mpInterfaces[Slot::kTextures] = &tsi.mTextures;

  // Alpha and local-transform sets sort by their own bounding-box centre; manually sorted meshes
  // keep the depth they were given.
  if (!mesh->mbManualSort && (alpha || localTransform) && camera) {
    const Vector3 centre = world.ToWorld((ts.mBoundingBox.mMin + ts.mBoundingBox.mMax) * 0.5f);
    depth = -camera->GetViewMatrix().TransformPoint(centre).z;
  }
  // The keys are made when a list first asks for them.
  uint64_t opaqueKeyValue = 0, alphaKeyValue = 0, depthKeyValue = 0;
  bool opaqueKeyMade = false, alphaKeyMade = false, depthKeyMade = false;
  // One opaque key per blend group is cached in the context's bitmask; for example group 3 sets
  // bit 8 and is then reused by every later set in that group.
  auto opaqueKey = [&] {
    if (!opaqueKeyMade) {
      const int32_t group = MeshSubmitBlendGroup(blendMode);
      if (!(context.mOpaqueKeysMade & (1u << group))) {
        context.mOpaqueKeys[group] = Z7RenderInst::MakeSortKey(group, mRenderLayer, 0, 0.0f, false);
        context.mOpaqueKeysMade |= 1u << group;
      }
      opaqueKeyValue = context.mOpaqueKeys[group];
    }
    opaqueKeyMade = true;
    return opaqueKeyValue;
  };
  auto alphaKey = [&] {
    // The alpha key is made per set from the set index and depth, always in group 1.
    if (!alphaKeyMade) alphaKeyValue = Z7RenderInst::MakeSortKey(1, mRenderLayer, index, depth, true);
    alphaKeyMade = true;
    return alphaKeyValue;
  };
  auto depthKey = [&] {
    if (!depthKeyMade) {
      // The depth key is reused while consecutive sets share the same depth; a NaN depth never
      // compares equal, so the key is remade each time.
      if (!context.mbDepthKeyMade || !(context.mDepthKeyDepth == depth)) {
        context.mDepthKey = Z7RenderInst::MakeSortKey(3, 0, 0, depth, false);
        context.mDepthKeyDepth = depth;
        context.mbDepthKeyMade = true;
      }
      depthKeyValue = context.mDepthKey;
    }
    depthKeyMade = true;
    return depthKeyValue;
  };

  {
    // After a depth pre-pass the main pass writes no depth; sorted alpha sets keep the object's
    // z-write setting.
    const uint32_t zWrite = prePass && !sortedAlpha ? 0 : (mbZWrite ? 1 : 0);
    const uint32_t cull = ts.mbDoubleSided && !ts.mbToonRendering ? kMeshSubmitCullNone
                          : mirrored                              ? kMeshSubmitCullCCW
                                                                  : kMeshSubmitCullCW;
    // The reference is used only for modes 2 to 4; for example alphaRef 0.5 gives 127, since 127.5
    // is truncated.
    const bool alphaTested = blendMode == 2 || blendMode == 3 || blendMode == 4;
    uint32_t ref = 0;
    if (alphaTested) ref = uint32_t((std::isnan(alphaRef) ? 0.0f : std::clamp(alphaRef, 0.0f, 1.0f)) * 255.0f);
    // The last word packs the flags as z-test bit 0, z-write bit 1, constant alpha bit 2 and cull
    // from bit 3; for example test on, write on and cull 2 give 1 | 2 | 16 = 19.
    const uint32_t inputs[7] = {work.mStateBlock.mData[0],
                                work.mStateBlock.mData[1],
                                work.mStateBlock.mData[2],
                                uint32_t(mZFunc.mZTestType),
                                uint32_t(blendMode),
                                ref,
                                (mbZTest ? 1u : 0u) | zWrite << 1 | (constantAlpha ? 4u : 0u) | cull << 3};
    // Word by word: a block compare of the words just made would wait for
    // them to reach memory.
    bool same = tsi.mbStateMade;
    // The cached state is reused only when it was made before and all seven inputs match exactly.
    for (int k = 0; k < 7; ++k) same &= inputs[k] == tsi.mStateInputs[k];
    if (same) {
      for (int w = 0; w < 3; ++w) work.mStateBlock.mData[w] = tsi.mState[w];
    } else {
      MeshSubmitState(work, Z7RenderStateBlock::kZEnable, mbZTest ? 1 : 0);
      MeshSubmitState(work, Z7RenderStateBlock::kZFunc, uint32_t(mZFunc.mZTestType));
      MeshSubmitState(work, Z7RenderStateBlock::kZWriteEnable, zWrite);
      MeshSubmitState(work, Z7RenderStateBlock::kCullMode, cull);
      Z7RenderStateBlock::SetBlendMode(work.mStateBlock, blendMode, constantAlpha);
      MeshSubmitState(work, Z7RenderStateBlock::kColorWriteEnable, 7);
      if (alphaTested) MeshSubmitState(work, Z7RenderStateBlock::kAlphaRef, ref);
      std::copy(inputs, inputs + 7, tsi.mStateInputs);
      for (int w = 0; w < 3; ++w) tsi.mState[w] = work.mStateBlock.mData[w];
      // The effect features of the built state are cached with it, so reuse also skips recomputing
      // them.
      tsi.mStateFeatures = Z7RenderStateBlock::GetEffectFeatures(work.mStateBlock);
      tsi.mbStateMade = true;
    }
  }
  // Variance combines the state's effect features with the bound parameter slots and picks the
  // effect variant of each added copy.
  const uint32_t variance = tsi.mStateFeatures | work.ResolveParameterSlots();
  // Geometry is set once on the working instance, so every copy shares the same vertex array and
  // draws.
  SetDrawGeometry(work, instance, *mesh, ts);

  Z7RenderPassLists& lists = *context.mpPassLists;
  LinearHeap& heap = RenderFrameHeap();
  // Adds a copy with the effect of the slot (or the one given) and the key;
  // the caller adjusts the copy's render state.
  auto add = [&](int list, int slot, uint64_t key, Z7Effect* effect = nullptr) -> Z7RenderInst* {
    // A failed frame-heap allocation returns null; the state helper below ignores null, so later
    // steps of that list are skipped.
    Z7RenderInst* inst = heap.Construct<Z7RenderInst>(work);
    if (!inst) return nullptr;
    inst->mpEffect = effect ? effect : ts.GetEffectVariant(slot, variance);
    inst->mSortKey = key;
    lists.AddInst(list, inst);
    return inst;
  };
  auto state = [](Z7RenderInst* inst, int field, uint32_t value) {
    if (inst) MeshSubmitState(*inst, field, value);
  };

  // The 3D-alpha depth copy goes to list 14 using effect slot 13, with colour writes off.
  if (alpha && pass3DAlpha) state(add(14, 13, depthKey()), Z7RenderStateBlock::kColorWriteEnable, 0);
  // The opaque pre-pass copy goes to list 0 with colour mask 1, writing depth unless the set is
  // sorted alpha.
  if (!alpha && prePass) {
    Z7RenderInst* inst = add(0, 0, depthKey());
    state(inst, Z7RenderStateBlock::kZWriteEnable, sortedAlpha ? 0 : 1);
    state(inst, Z7RenderStateBlock::kColorWriteEnable, 1);
  }
  if (sortedAlpha && (flags & kMeshSubmitSorted6)) add(6, 6, alphaKey());
  if (sortedAlpha && (flags & kMeshSubmitSorted7)) add(7, 7, alphaKey());
  // Sets that write no colour can still cast into the shadow map; nothing else is added for them.
  if (!mbColorWrite) {
    if ((flags & kMeshSubmitShadowMap) && mbCastShadows) add(10, 10, opaqueKey());
    return true;
  }
  if (alpha) {
    if ((flags & kMeshSubmitAlpha) && !sortedAlpha) {
      // The alpha copy in list 14 compares less-or-equal and writes depth only as AlphaWritesDepth
      // allowed.
      Z7RenderInst* inst = add(14, 14, alphaKey(), movieEffect);
      state(inst, Z7RenderStateBlock::kZWriteEnable, alphaDepthWrite ? 1 : 0);
      state(inst, Z7RenderStateBlock::kZFunc, kMeshSubmitLessEqual);
    }
    if (glow > 0.0f && (flags & kMeshSubmitGlowAlpha)) {
      Z7RenderInst* inst = add(16, 16, alphaKey());
      state(inst, Z7RenderStateBlock::kZWriteEnable, 0);
      state(inst, Z7RenderStateBlock::kZEnable, 1);
    }
    // Sets with feature bit 0x20 skip the normal receive lists; on list-1 calls they get list 2
    // instead.
    if (receives && !list1) add(15, 15, alphaKey());
    if ((flags & kMeshSubmitBlurAlpha) && mbMotionBlur) add(5, 5, alphaKey());
  } else {
    // Cartoon and sorted-alpha sets skip main list 3; cartoon sets take lists 21 to 25 instead.
    if ((flags & kMeshSubmitMain) && !mbFXCartoon && !sortedAlpha) add(3, 3, opaqueKey(), movieEffect);
    if (spotLit && (flags & kMeshSubmitSpot)) add(9, 9, opaqueKey());
    if (glow > 0.0f && (flags & kMeshSubmitGlowOpaque)) add(8, 8, opaqueKey());
    if (mbFXCartoon) {
      // These lists are chosen by the flag bit of the same number, with no named constants.
      for (int list : {21, 22, 23, 25})
        if (flags & (1u << list)) add(list, list, opaqueKey());
    } else if (flags & (1u << 26)) {
      add(26, 26, opaqueKey());
    }
    if (mbFXCartoon && (flags & (1u << 24))) {
      // The spherical-normal centre is the named bone's global position, or the origin when there
      // is no skeleton, bone or node; it is written into the mesh's triangle set before list 24 is
      // added.
      Vector3 origin;
      if (context.mpSkeleton)
        if (SklNodeData* joint = context.mpSkeleton->FindNodeData(Symbol(ts.mToonSphericalNormalBoneName.c_str())))
          if (Node* jointNode = joint->mNode.Get()) origin = jointNode->GetGlobalPosition();
      ts.SetToonSphericalNormalCenter(origin);
      add(24, 24, opaqueKey());
    }
    if ((flags & kMeshSubmitBlurOpaque) && mbMotionBlur) add(4, 4, opaqueKey());
    if (receives && !list1) {
      // High-quality shadows use list 12; all others use 11.
      if (mbHighQualityShadow) add(12, 12, opaqueKey());
      else add(11, 11, opaqueKey());
    }
  }
  // Glow list 17, the shadow map and 2D shadows apply to both alpha and opaque sets.
  if ((flags & kMeshSubmitGlow) && glow > 0.0f) add(17, 17, opaqueKey());
  if ((flags & kMeshSubmitShadowMap) && mbCastShadows) add(10, 10, opaqueKey());
  if ((flags & kMeshSubmit2DShadow) && mbCast2DShadows) add(19, 19, opaqueKey());
  if (list1) {
    // List 1 takes the template's sort key rather than one made here.
    add(1, 1, templ.mSortKey);
    if (receives && (flags & kMeshSubmitList2)) {
      // List 2 uses the receive effect of list 12 or 11 with colour mask 15.
      Z7RenderInst* inst = add(2, mbHighQualityShadow ? 12 : 11, opaqueKey());
      state(inst, Z7RenderStateBlock::kColorWriteEnable, 15);
    }
  }
  return true;
}

void RenderObject_Mesh::SetDrawGeometry(Z7RenderInst& inst, MeshInstance& instance, D3DMesh& mesh,
                                        const D3DMesh::TriangleSet& set) {
  // Animated vertex arrays are used only when the set has vertex animation and the instance
  // animates positions or normals.
  const bool animated = set.mbVertexAnimation && (instance.mbPositionsAnimated || instance.mbNormalsAnimated);
  // The one-alpha arrays need both mesh flag bit 0x80000 and the object's constant-alpha flag.
  const bool oneAlpha = (mesh.mFlags.mFlags & 0x80000) && mbConstantAlpha;
  if (animated) inst.mpVertexArray = oneAlpha ? instance.mpAnimatedVertexArrayOneAlpha : instance.mpAnimatedVertexArray;
  else inst.mpVertexArray = oneAlpha ? instance.mpVertexArrayOneAlpha : instance.mpVertexArray;
  inst.SetVertexRange(uint32_t(set.mMinVertIndex), uint32_t(set.mMaxVertIndex));
  if (set.mNumPrimitives > 0) inst.AddDraw(4, uint32_t(set.mStartIndex), uint32_t(set.mNumPrimitives));
  // A pair closer than three indices holds no triangle.
  for (int32_t i = 0; i + 1 < set.mTriStrips.size(); ++i) {
    // Consecutive entries bound one strip, and a strip of k indices holds k - 2 triangles; for
    // example indices 10 to 16 give 6 indices and so 4 triangles.
    const int32_t start = set.mTriStrips[i], end = set.mTriStrips[i + 1];
    if (end - start < 3) continue;
    inst.AddDraw(5, uint32_t(start), uint32_t(end - start - 2));
  }
}
