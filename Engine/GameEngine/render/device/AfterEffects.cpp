/*
 * Keeps the after-effect passes and the per-frame work on them, all in the AfterEffects() state.
 * BuildTable makes one RenderPassInfo per row of a fixed table. SelectScenePasses then requests
 * passes into two queues, based on scene, camera and quality settings, and sets the feature mask.
 * BuildAfterEffectTrees turns each queued pass into a node tree through the device hooks, or into
 * headless nodes when the hooks are empty. RenderAfterEffectTree draws queue 0 trees by slot, and
 * RenderQueuedPass draws queue 1 trees by pass id.
 */
#include "render/device/AfterEffects.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderHooks.h"
#include "render/device/Z7EffectManager.h"

#include <initializer_list>
#include <new>
#include <vector>

AfterEffectState& AfterEffects() {
  static AfterEffectState state;
  return state;
}

AfterEffectFrameValues& AfterEffectFrame() {
  static AfterEffectFrameValues values;
  return values;
}

// ------------------------------------------------------------------ pass table

namespace {

// One pass: its id, the target ids it reads, the one it writes, and whether it ping-pongs (true
// unless a row says otherwise).
struct PassRow {
  int32_t mPassId;
  std::initializer_list<int32_t> mInputs;
  int32_t mOutput;
  bool mbPingPong = true;
};

// In the order made; FindByOutput takes the first writer of an id.
const PassRow kPassTable[] = {
    {36, {0}, 0},           {32, {0, 35}, 1},        {33, {1, 35}, 2},   {34, {2, 35}, 3},  {35, {3, 35}, 4},
    {30, {23, 0, 2, 1}, 0}, {29, {0, 4}, 0},         {31, {6, 0}, 0},    {27, {7, 3}, 8},   {28, {0, 8}, 0},
    {19, {0, 35}, 11},      {20, {0, 35}, 12},       {21, {0, 35}, 13},  {22, {0, 35}, 14}, {23, {0, 35}, 15},
    {24, {0, 35}, 16},      {25, {0, 35}, 17},       {26, {0, 35}, 18},  {38, {0}, 0},      {39, {0}, 0},
    {45, {0, 21}, 20},      {47, {20, 35}, 20},      {46, {0, 20}, 0},   {56, {0, 22}, 0},  {58, {0, 23}, 26},
    {59, {26}, 27},         {57, {0, 27}, 0, false}, {66, {0}, 0},       {60, {0}, 0},      {61, {0}, 0},
    {64, {23, 35}, 25},     {65, {24, 35}, 31},      {68, {31, 23}, 30}, {67, {23}, 24},
};

// Inputs the scene draws (or nothing is bound to): no producing pass.
bool NeedsNoProducer(int32_t id) {
  return id == 0 || id == 6 || id == 7 || (id >= 19 && id <= 23) || id == 28 || id == 35;
}

// The tree node of a device without the engine's nodes (their hooks
// empty): the pass and its producers. A tree builds only when every input
// has a producer; rendering it draws nothing.
struct HeadlessNode {
  RenderPassInfo* mpPass;
  std::vector<HeadlessNode*> mChildren;
  ~HeadlessNode() {
    for (HeadlessNode* child : mChildren) delete child;
  }
};

// Producer chains of the table are at most four deep; a table that loops
// fails instead of recursing.
constexpr int kMaxTreeDepth = 16;

// Recurses through producers. For pass 28 (inputs 0 and 8), input 0 is skipped and 8 leads to pass
// 27; 27's input 3 leads to 34, then 33 and 32, and 32's input 0 ends the chain at depth 4.
HeadlessNode* MakeHeadlessNode(RenderPassInfo& pass, int depth) {
  if (depth > kMaxTreeDepth) return nullptr;
  auto* node = new (std::nothrow) HeadlessNode{&pass, {}};
  if (!node) return nullptr;
  for (int32_t input : pass.mInputIds) {
    if (NeedsNoProducer(input)) continue;
    RenderPassInfo* producer = RenderPassInfo::FindByOutput(input);
    HeadlessNode* child = producer ? MakeHeadlessNode(*producer, depth + 1) : nullptr;
    if (!child) {
      // Deleting the node also deletes the children already attached, so a failed input frees the
      // whole partial tree.
      delete node;
      return nullptr;
    }
    node->mChildren.push_back(child);
  }
  return node;
}

void* CreateNode(RenderPassInfo& pass) {
  const auto& hook = RenderDevice::Hooks().mCreateAfterEffectNode;
  return hook ? hook(pass) : MakeHeadlessNode(pass, 0);
}

bool RenderNode(void* node, bool toMain) {
  const auto& hook = RenderDevice::Hooks().mRenderAfterEffectNode;
  // Without a render hook, rendering a node reports success and draws nothing.
  return hook ? hook(node, toMain) : true;
}

void DestroyNode(void* node) {
  if (!node) return;
  const auto& hook = RenderDevice::Hooks().mDestroyAfterEffectNode;
  // When the hook is set the node goes to it; when it is empty the node is taken to be a
  // HeadlessNode, so the hooks must not change while trees exist.
  if (hook) hook(node);
  else delete static_cast<HeadlessNode*>(node);
}

void DestroyTrees(int queue) {
  AfterEffectState& s = AfterEffects();
  for (int slot = 0; slot < AfterEffectState::kTreeSlots; ++slot) {
    // Each slot is cleared before its node is destroyed, and all kTreeSlots are visited, not only
    // the counted ones.
    void* tree = s.mpTrees[queue][slot];
    s.mpTrees[queue][slot] = nullptr;
    s.mpTreeRoots[queue][slot] = nullptr;
    DestroyNode(tree);
  }
  s.mTreeCounts[queue] = 0;
}

} // namespace

bool RenderPassInfo::BuildTable() {
  ClearAfterEffectTrees();
  for (const PassRow& row : kPassTable) {
    RenderPassInfo* info = Create(row.mPassId);
    // A failed Create stops the build with false; rows already made stay in the list.
    if (!info) return false;
    for (int32_t input : row.mInputs) info->AddInput(input);
    info->AddOutput(row.mOutput);
    info->mbPingPong = row.mbPingPong;
  }
  AfterEffectState& s = AfterEffects();
  for (int q = 0; q < 2; ++q) DestroyTrees(q);
  s.mFeatureMask = 0;
  return true;
}

RenderPassInfo* RenderPassInfo::FindByOutput(int32_t targetId) {
  for (RenderPassInfo* r = GetList().mpHead; r; r = r->mpNext)
    for (int32_t output : r->mOutputIds)
      if (output == targetId) return r;
  return nullptr;
}

bool RenderPassInfo::Request(int32_t passId, int queue) {
  RenderPassInfo* info = Find(passId);
  if (!info) return false;
  info->mbRequested = true;
  // Any queue other than 1 goes to queue 0; an unknown id returns false and queues nothing.
  AfterEffects().mQueues[queue == 1 ? 1 : 0].push_back(info);
  return true;
}

// ------------------------------------------------------------------ the frame

void SelectScenePasses(Scene* scene) {
  using namespace AfterEffectPass;
  AfterEffectState& s = AfterEffects();
  const RenderHooks& hooks = RenderDevice::Hooks();
  SceneRenderView sv;
  if (scene && hooks.mSceneView) hooks.mSceneView(scene, sv);
  // Without a view camera its conditions are skipped.
  CameraRenderView cv;
  // Camera conditions count only when there is a view camera, a camera hook, and the hook
  // succeeds.
  const bool camera = sv.mpViewCamera && hooks.mCameraView && hooks.mCameraView(sv.mpViewCamera, cv);
  s.mpFrameCamera = sv.mpViewCamera;
  s.mbFrameCameraView = camera;
  s.mFrameCameraView = cv;
  s.mAmbientOcclusionRadius = sv.mAmbientOcclusionRadius;

  const int32_t quality = Z7EffectManager::GetCurQualityIndex();
  // Quality index 0 is full quality and 3 is the lowest; some effects need full quality and some
  // are barred at lowest.
  const bool full = quality == 0, lowest = quality == 3, on = s.mbEnabled;
  uint32_t mask = 0;
  auto request = [&mask](int32_t pass, uint32_t bits, int queue = 0) {
    RenderPassInfo::Request(pass, queue);
    mask |= bits;
  };
  if (sv.mbSortedAlpha) request(kSortedAlpha, kRenderFrameSortedAlpha);
  if (s.mDimAmount > 0.0f && full && on) request(kDimSelection, kRenderFrameDimSelection);
  if (sv.mb2DShadow && full && on) request(k2DShadowFinal, kRenderFrame2DShadow);
  // Glow is skipped whenever dim was requested: mDimAmount 0.5 at quality 0 with effects on
  // requests dim and no glow.
  if (!(mask & kRenderFrameDimSelection) && full && on) request(kGlow, kRenderFrameGlow);
  if (full && camera && cv.mbDOFEnabled && on) request(kDepthOfField, kRenderFrameDepthOfField);
  // Color needs the lowest quality and Levels is barred at it, so at most one of the two is
  // requested.
  if (lowest && ((camera && cv.mbFXColorActive) || sv.mbFXColor)) request(kColor, kRenderFrameColor);
  // Occlusion upsampling goes to queue 1, drawn by RenderQueuedPass, and sets no mask bit.
  if (full && sv.mbAmbientOcclusion) request(kOcclusionUpSample, 0, 1);
  if (!lowest && ((camera && cv.mbFXLevelsActive) || sv.mbFXLevels)) request(kLevels, kRenderFrameLevels);
  if (full && camera && cv.mbFXRadialBlurActive && on) request(kRadialBlur, kRenderFrameRadialBlur);
  if (full && camera && cv.mbFXMotionBlurEnabled && on) request(kMotionBlur, kRenderFrameMotionBlur);
  if (!lowest && sv.mbOutline && Z7EffectManager::GetAfterEffectQuality() != 3) {
    request(kOutline, 0);
    request(kFinalOutline, 0);
  }
  // Type 0 at full quality uses kAntialias; every other case uses FXAA unless quality is lowest,
  // where no anti-aliasing pass is requested.
  if (RenderDevice::GetFXAntiAliasing()) {
    if (full && RenderDevice::GetFXAntiAliasingType() == 0) request(kAntialias, kRenderFrameAntiAliasing);
    else if (!lowest) request(kFXAA, kRenderFrameAntiAliasing);
  }
  // The mask is replaced whole, dropping bits set earlier through SetRenderFrameFlags.
  s.mFeatureMask = mask;
}

bool BuildAfterEffectTrees() {
  AfterEffectState& s = AfterEffects();
  for (int q = 0; q < 2; ++q) {
    DestroyTrees(q);
    AfterEffectState::Queue& queue = s.mQueues[q];
    // Drains the queue front to back and fills slots in that order, so queue 0 slot numbers follow
    // request order.
    while (!queue.empty()) {
      // On a full slot table or a failed node this returns false at once, leaving the rest of this
      // queue unbuilt, and queue 1 too when this is queue 0.
      if (s.mTreeCounts[q] >= AfterEffectState::kTreeSlots) return false;
      RenderPassInfo* entry = queue.front();
      queue.pop_front();
      if (!entry) continue;
      void* tree = CreateNode(*entry);
      if (!tree) return false;
      const int slot = s.mTreeCounts[q]++;
      s.mpTrees[q][slot] = tree;
      s.mpTreeRoots[q][slot] = entry;
    }
  }
  return true;
}

void ClearAfterEffectQueues() {
  AfterEffectState& s = AfterEffects();
  s.mpFrameCamera = nullptr;
  s.mbFrameCameraView = false;
  for (int q = 0; q < 2; ++q) {
    s.mQueues[q].clear();
    DestroyTrees(q);
  }
}

void ClearAfterEffectTrees() {
  ClearAfterEffectList(RenderPassInfo::GetList());
  for (int q = 0; q < 2; ++q) DestroyTrees(q);
}

bool RenderAfterEffectTree(int slot, bool toMain, bool& writesMain) {
  AfterEffectState& s = AfterEffects();
  // Only queue 0 trees are drawn by slot; an out-of-range or empty slot returns false with
  // writesMain untouched.
  if (slot < 0 || slot >= AfterEffectState::kTreeSlots || !s.mpTrees[0][slot]) return false;
  RenderPassInfo* root = s.mpTreeRoots[0][slot];
  s.mCurrentPass = root->mPassId;
  writesMain = root->mbWritesMainTarget;
  if (root->mPassId == AfterEffectPass::kMotionBlur) RenderDevice::ClearLetterboxBars(0);
  return RenderNode(s.mpTrees[0][slot], toMain);
}

bool RenderQueuedPass(int32_t passId, bool toMain) {
  AfterEffectState& s = AfterEffects();
  // Draws the first queue 1 tree rooted at this pass id, with target letterboxing off for the draw
  // and restored after; false when none matches.
  for (int slot = 0; slot < s.mTreeCounts[1]; ++slot) {
    RenderPassInfo* root = s.mpTreeRoots[1][slot];
    if (!root || root->mPassId != passId || !s.mpTrees[1][slot]) continue;
    s.mCurrentPass = passId;
    const bool letterbox = DeviceState().mbTargetLetterbox;
    RenderDevice::SetTargetLetterbox(false);
    const bool ok = RenderNode(s.mpTrees[1][slot], toMain);
    RenderDevice::SetTargetLetterbox(letterbox);
    return ok;
  }
  return false;
}

uint32_t SetRenderFrameFlags(uint32_t bits, bool on) {
  AfterEffectState& s = AfterEffects();
  if (on) s.mFeatureMask |= bits;
  else s.mFeatureMask &= ~bits;
  // Returns the bits given, not the resulting mask.
  return bits;
}

bool TestRenderFrameFlags(uint32_t bits) { return (AfterEffects().mFeatureMask & bits) != 0; }

void SetDimAmount(float amount) { AfterEffects().mDimAmount = amount; }

bool GetAfterEffectCameraView(CameraRenderView& view) {
  const AfterEffectState& s = AfterEffects();
  if (!s.mbFrameCameraView) return false;
  view = s.mFrameCameraView;
  return true;
}

float GetAfterEffectAmbientOcclusionRadius() { return AfterEffects().mAmbientOcclusionRadius; }
