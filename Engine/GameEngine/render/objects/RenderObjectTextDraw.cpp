// Text drawing: places the anchor on screen through the scene's view
// camera, builds the orthographic screen space of the reference height and
// queues the background, shadow and text instances into pass 14, each text
// instance limited to the glyphs revealed so far on its texture page.
#include "core/LinearHeap.h"
#include "core/Matrix4.h"
#include "core/Quaternion.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/RenderViews.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/objects/RenderObjectText.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int32_t kTextEffect = 3;
constexpr int kTextPass = 14;
// The bit of pass 14 in the context's pass flags (1 << 14); AddRenderInsts queues nothing when the
// context leaves this bit clear.
constexpr uint32_t kTextPassBit = 1u << kTextPass;
constexpr int kTriangleList = 4;

// The view camera of the agent's scene and its matrices; false without
// one.
bool ViewOf(Agent* agent, Camera*& camera, CameraRenderView& view) {
  const RenderHooks& hooks = RenderDevice::Hooks();
  // A missing hook gives false rather than a call through an empty hook.
  if (!agent || !hooks.mAgentScene || !hooks.mSceneView || !hooks.mCameraView) return false;
  Scene* scene = hooks.mAgentScene(agent);
  SceneRenderView sceneView;
  if (!scene || !hooks.mSceneView(scene, sceneView) || !sceneView.mpViewCamera) return false;
  camera = sceneView.mpViewCamera;
  // The camera is stored before the view hook runs, so it is set even when that hook answers
  // false.
  return hooks.mCameraView(camera, view);
}

// One instance of the text effect: its blocks, state, key and pass.
struct InstanceSetup {
  Z7VertexArray* mpArray;
  Z7Texture* mpTexture;
  Color mColor;
  Vector3 mPosition;
  Vector3 mScale;
  Camera* mpCamera;
  Z7EffectBinary* mpBinary;
  int32_t mLayer;
  int32_t mSubOrder;
  float mDepth;
  // The last vertex the draw may reference, its first index and its triangle count; a page of n
  // glyph quads draws 2 * n triangles.
  uint32_t mMaxVertex;
  uint32_t mFirstIndex;
  uint32_t mTriangles;
};

void QueueInstance(Z7RenderPassLists& lists, const InstanceSetup& s) {
  LinearHeap& heap = RenderFrameHeap();
  Z7RenderInst* inst = Z7RenderInst::Create();
  auto* matrices = heap.New<Z7EffectMatricesInterface>();
  auto* textures = heap.New<Z7EffectTexturesInterface>();
  auto* material = heap.New<Z7EffectMaterialInterface>();
  // If any frame allocation fails, this instance is dropped and nothing is queued.
  if (!inst || !matrices || !textures || !material) return;
  // The world matrix carries position and scale only; the identity quaternion leaves the quads
  // unrotated.
  matrices->SetWorldMatrix(s.mPosition, Quaternion(), s.mScale);
  matrices->mpCamera = s.mpCamera;
  matrices->ComputeStateHash();
  textures->SetDiffuseTexture(s.mpTexture);
  textures->ComputeStateHash();
  material->mDiffuseColor = s.mColor;
  material->ComputeStateHash();
  inst->mpInterfaces[Z7EffectParameterInterface::kMatrices] = matrices;
  inst->mpInterfaces[Z7EffectParameterInterface::kTextures] = textures;
  inst->mpInterfaces[Z7EffectParameterInterface::kMaterial] = material;
  Z7RenderStateBlock& state = inst->mStateBlock;
  Z7RenderStateBlock::SetBlendMode(state, RenderDevice::kBlendAlpha, false);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZEnable, 1);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZFunc, 4);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZWriteEnable, 0);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kCullMode, 1);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kColorWriteEnable, 7);
  // Resolving must follow the three interface assignments: the variance it answers picks the
  // effect variant, and a missing binary leaves the instance with no effect.
  const uint32_t variance = inst->ResolveParameterInterfaces();
  inst->mpEffect = s.mpBinary ? s.mpBinary->FindOrCreateEffect(variance) : nullptr;
  inst->mpVertexArray = s.mpArray;
  inst->SetVertexRange(0, s.mMaxVertex);
  inst->AddDraw(kTriangleList, s.mFirstIndex, s.mTriangles);
  inst->SetSortKey(1, s.mLayer, s.mSubOrder, s.mDepth, true);
  lists.AddInst(kTextPass, inst);
}

} // namespace

void RenderObject_Text::AddRenderInsts(RenderInstContext* context) {
  if (!context || !context->mpPassLists || !GetFont()) return;
  // Text whose combined alpha is below 1e-6 is skipped unless it has a background. For example, an
  // alpha multiply of 0.5 with a colour alpha of 0 draws nothing without kBackground.
  if (mAlphaMultiply * mColor.a < 0.000001f && !HasFlag(kBackground)) return;
  if (!(context->mFlags & kTextPassBit)) return;
  const TextRenderHooks& hooks = RenderHooks();
  if (!hooks.mGameWindowExists || !hooks.mGameWindowExists()) return;
  Camera* camera = nullptr;
  CameraRenderView view;
  if (!ViewOf(mpAgent, camera, view)) return;
  SubmitRenderInsts(context);
}

void RenderObject_Text::SubmitRenderInsts(RenderInstContext* context) {
  if (!context || !context->mpPassLists) return;
  // The object rebuilds when it is dirty, when the displayed page changed, or when it was built
  // before the refresh frame. Both frames are compared as signed 64-bit values.
  if (mbDirty || GetPageFromDisplay() != mCurrentPage || int64_t(mBuildFrame) < int64_t(RefreshFrame())) Rebuild();
  const bool background = HasFlag(kBackground);
  // Empty text still draws when it has a background with a minimum width or height of at least
  // 1e-6.
  if (mText.empty() && !(background && (mMinWidth >= 0.000001f || mMinHeight >= 0.000001f))) return;
  Font* font = GetFont();
  if (!font) return;
  const TextRenderHooks& hooks = RenderHooks();
  Camera* viewCamera = nullptr;
  CameraRenderView view;
  if (!ViewOf(mpAgent, viewCamera, view)) return;

  // The anchor in the agent's space, moved to the selectable's box by the
  // alignment.
  Vector3 local = mOffset;
  Vector3 centre, half;
  // The box counts only when the hook exists and succeeds; otherwise the offset stays unmoved.
  const bool box = hooks.mSelectableBox && hooks.mSelectableBox(mpAgent, centre, half);
  if (box && HasFlag(kVerticalMask)) {
    local.y += centre.y;
    if (HasFlag(kAlignTop)) local.y += half.y;
    else if (HasFlag(kAlignBottom)) local.y -= half.y;
  }
  if (box && HasFlag(kConfine)) {
    local.x += centre.x;
    local.z += centre.z;
    if (HasFlag(kAlignLeft)) local.x -= half.x;
    else if (HasFlag(kAlignRight)) local.x += half.x;
  }
  Transform world;
  const auto& agentWorld = RenderDevice::Hooks().mAgentWorld;
  // Without an agent transform, the anchor is placed with the identity Transform.
  if (!agentWorld || !agentWorld(mpAgent, world)) world = Transform();
  Vector3 rotated;
  Quaternion::RotateVector(rotated, local, world.mRot);
  const Vector3 anchor = rotated + world.mTrans;
  Vector3 screen = hooks.mWorldToViewport ? hooks.mWorldToViewport(viewCamera, anchor) : Vector3();
  // The viewport y is flipped so that it grows with the projection's 0..H range.
  float sx = screen.x, sy = 1.0f - screen.y;
  if (HasFlag(kConfine)) {
    const float w = GetFirstLineWidth() * 0.001f, h = GetTextHeight() * 0.001f / 2.0f;
    if (HasFlag(kAlignLeft)) sx = std::min(std::max(sx, 0.025f), 0.975f - w);
    else if (HasFlag(kAlignCentered)) sx = std::min(std::max(sx, 0.025f + w / 2.0f), 0.975f - w / 2.0f);
    else sx = std::min(std::max(sx, 0.025f + w), 0.975f);
    sy = std::min(std::max(sy, 0.025f + h), 0.975f - h);
  }

  // The screen space: the reference height fills the viewport's height.
  Rect viewport;
  RenderDevice::GetViewportRect(viewport);
  const float vw = float(viewport.Width()), vh = float(viewport.Height());
  const float H = mReferenceScreenSize.y;
  // The width keeps the viewport's aspect. For example, at 1280x720 with H = 480, E is about
  // 853.3.
  const float E = H * (vw / vh);
  float nearClip = 0.0f, farClip = 100.0f;
  if (mbWorldSpaceZ && hooks.mClipPlanes) hooks.mClipPlanes(viewCamera, nearClip, farClip);
  Matrix4 projection;
  projection.SetOrthoOffCenterLH(0.0f, E, 0.0f, H, nearClip, farClip);
  if (mbWorldSpaceZ) {
    projection.m[2][2] = 1.0f;
    // With world-space Z, the projection passes z through unchanged, so the depth placed below
    // reaches the screen as given.
    projection.m[3][2] = 0.0f;
  }
  // An empty viewport or a reference height of 0 (or NaN) gives no screen
  // to place the text on: the projection would hold infinities or NaN.
  if (!projection.IsFinite()) return;
  const auto& cameraFor = RenderDevice::Hooks().mCameraForProjection;
  Camera* screenCamera = cameraFor ? cameraFor(projection) : nullptr;

  float zOffset = 0.0f, sortDepth = 0.0f;
  if (mbWorldSpaceZ) {
    const Matrix4 viewProjection = view.mView * view.mProjection;
    float clip[4];
    for (int j = 0; j < 4; ++j)
      clip[j] = anchor.x * viewProjection.m[0][j] + anchor.y * viewProjection.m[1][j] +
                anchor.z * viewProjection.m[2][j] + viewProjection.m[3][j];
    const float viewZ = anchor.x * view.mView.m[0][2] + anchor.y * view.mView.m[1][2] + anchor.z * view.mView.m[2][2] +
                        view.mView.m[3][2];
    // The glyph and panel vertices sit at z = 1, so adding ndcZ - 1 puts them at the anchor's own
    // depth. For example, ndcZ = 0.9 gives an offset of -0.1. A clip w of 0 gives -1.
    zOffset = (clip[3] != 0.0f ? clip[2] / clip[3] : 0.0f) - 1.0f;
    // The distance along the view axis is used as the sort depth, so nearer and farther labels
    // order consistently.
    sortDepth = std::fabs(viewZ);
  }

  Handle<Z7EffectBinary> binary = Z7EffectManager::GetEffect(kTextEffect, 0);
  Z7EffectBinary* fxb = binary.GetObject();
  Z7RenderPassLists& lists = *context->mpPassLists;
  const Vector3& nps = mNonProportionalScale;
  // With world-space Z, the z scale stays 1 so that scaling does not move the depth offset.
  auto scaleOf = [&](float s) { return Vector3(s * nps.x, s * nps.y, mbWorldSpaceZ ? 1.0f : s * nps.z); };
  int32_t subOrder = 0;
  if (background) {
    Color panel = mBackgroundColor;
    panel.a *= mBackgroundAlphaMultiply;
    // The panel is queued first, with sub-order 0, so it sorts beneath the text. It uses 12
    // vertices and 14 triangles, textured white and tinted by the background colour.
    QueueInstance(lists, {&mBackgroundVertexArray, StaticTextures::GetWhite(), panel, Vector3(sx * E, sy * H, zOffset),
                          scaleOf(mScale), screenCamera, fxb, mRenderLayer, subOrder++, sortDepth,
                          uint32_t(kPanelVertices - 1), 0, 14});
  }
  if (mText.empty()) return;
  const int passes = HasFlag(kShadow) ? 2 : 1;
  const int pages = std::min(font->GetPageCount(), int32_t(kMaxTexturePages));
  const Vector3 glyphScale = scaleOf(font->mFontScale * mScale);
  for (int p = 0; p < passes; ++p) {
    // The shadow is pass 0, so the text pass that follows sorts over it.
    const bool shadow = passes == 2 && p == 0;
    Color color = mColor;
    float x = sx, y = sy;
    if (shadow) {
      // The shadow's alpha follows the text colour's alpha, so fading the text also fades its
      // shadow.
      color = Color(mShadowColor.r, mShadowColor.g, mShadowColor.b, mShadowColor.a * mColor.a);
      x += mShadowHeight / E;
      // The shadow height is in screen units and is turned into a screen fraction. For example, a
      // height of 2 with H = 480 moves the shadow 2/480 ≈ 0.0042 down.
      y -= mShadowHeight / H;
    }
    color.a *= mAlphaMultiply;
    int32_t previousEnd = 0;
    for (int t = 0; t < pages; ++t) {
      // Page ends are cumulative index counts, six per quad. A page that ends no further than the
      // one before it holds no quads.
      if (mTexturePageEnds[t] <= previousEnd) continue;
      const int32_t n = CountShownGlyphs(t);
      if (n > 0)
        QueueInstance(lists, {&mTextVertexArray, &font->mTexturePages[t], color, Vector3(x * E, y * H, zOffset),
                              glyphScale, screenCamera, fxb, mRenderLayer, subOrder++, sortDepth,
                              uint32_t(std::max(mGlyphVertexCount - 1, 0)), uint32_t(previousEnd), uint32_t(2 * n)});
      previousEnd = mTexturePageEnds[t];
    }
  }
}
