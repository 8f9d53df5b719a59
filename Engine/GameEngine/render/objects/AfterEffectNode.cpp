/*
 * Builds and renders after-effect pass trees and installs the device hooks that create, render and
 * destroy them. Build links each pass to the producers of its inputs through
 * RenderPassInfo::FindByOutput, skipping inputs the scene draws, and recurses until the chain ends
 * or reaches kMaxDepth. Render draws the children first, then runs this node's passes, flipping
 * between two buffers of its output when the effect ping-pongs. Every pass resets the shared input
 * switches, and only the first pass sets one.
 */
#include "render/objects/AfterEffectNode.h"

#include "render/device/AfterEffects.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/RenderTargetTable.h"
#include "render/objects/Z7RenderBucket.h"

#include <new>

namespace {

// Inputs the scene stages draw (and 35, which the effect parameters give
// meaning): no producing pass.
bool DrawnByTheScene(int32_t id) {
  switch (id) {
    case 0:
    case 6:
    case 7:
    case 19:
    case 20:
    case 21:
    case 22:
    case 23:
    case 28:
    case 35: return true;
    default: return false;
  }
}

// On pass 0 the blur passes read their source through one of the input
// switches: the glow tree's and the 2D-shadow tree's first blur, and each
// shadow map's blur.
void SetInputSwitches(int32_t effect, bool first) {
  bool* switches = RenderTargetTable::Substitutions();
  // Clearing every switch before each pass keeps a flag from an earlier pass or effect from
  // leaking. On pass 0, effect 21 raises switch 2 + (21 - 19) = 4.
  for (int k = 0; k < RenderTargetTable::kSubstitutionCount; ++k) switches[k] = false;
  if (!first) return;
  const int32_t root = AfterEffects().mCurrentPass;
  if (effect == 32 && root == AfterEffectPass::kGlow) switches[0] = true;
  else if (effect == 32 && root == AfterEffectPass::k2DShadowFinal) switches[1] = true;
  else if (effect >= 19 && effect <= 26) switches[2 + (effect - 19)] = true;
}

} // namespace

AfterEffectNode::~AfterEffectNode() {
  for (AfterEffectNode* child : mChildren) delete child;
  std::vector<AfterEffectNode*>().swap(mChildren);
}

bool AfterEffectNode::Build(int depth) {
  if (!mpEffect) return false;
  for (int32_t input : mpEffect->mInputIds) {
    if (DrawnByTheScene(input)) continue;
    RenderPassInfo* producer = RenderPassInfo::FindByOutput(input);
    // A missing producer fails the whole tree. The depth cap turns a producer loop into a failure
    // instead of endless recursion.
    if (!producer || depth >= kMaxDepth) return false;
    auto* child = new (std::nothrow) AfterEffectNode(producer);
    if (!child) return false;
    // A failed child is deleted here because it never joined mChildren, which the destructor
    // walks.
    if (!child->Build(depth + 1)) {
      delete child;
      return false;
    }
    mChildren.push_back(child);
  }
  return true;
}

bool AfterEffectNode::Render(bool toScreen) {
  if (!mpEffect) return false;
  for (AfterEffectNode* child : mChildren) {
    if (child->mpEffect && child->mpEffect->HasUsedOutput()) continue;
    if (!child->Render(false)) return false;
  }
  if (mpEffect->mOutputIds.empty()) return true;
  const int32_t n = mpEffect->GetPassCount();
  const bool flip = mpEffect->mbPingPong;
  const int32_t out = mpEffect->mOutputIds.front();
  // Main target 0 is double-buffered by the frame itself.
  const bool ownSecond = n > 1 && flip && out != 0;
  if (ownSecond) RenderTargetTable::EnsureDoubleBuffered(out, n);
  AfterEffectFrame().mEffectType = mpEffect->mPassId;
  RenderTargetEntry& entry = RenderTargetTable::GetEntry(out);
  for (int32_t p = 0; p < n; ++p) {
    if (n == 1) {
      RenderViewport whole;
      RenderDevice::GetBackbufferSize(whole.mWidth, whole.mHeight);
      whole.mMaxZ = 1.0f;
      RenderDevice::SetD3DViewport(whole);
    }
    SetInputSwitches(mpEffect->mPassId, p == 0);
    Z7RenderTarget* target = nullptr; // the back buffer
    // With toScreen set, the last pass goes to the back buffer, as does every pass when not
    // flipping. For n = 3 with flip, passes 0 and 1 go into out and pass 2 goes to the screen.
    if (toScreen && (p == n - 1 || !flip)) {
      RenderTargetTable::SetTexelSize(0);
    } else {
      RenderTargetTable::EnsureTarget(out);
      target = RenderTargetEntry::GetCurrent(entry);
      RenderTargetTable::SetTexelSize(out);
    }
    Z7RenderBucket bucket(target, true, nullptr);
    // Without flipping the passes accumulate in one target.
    if (!flip && p != 0) bucket.mbClearColor = false;
    bucket.AddQuadPass(mpEffect->GetEffect(), AfterEffects().mpFrameCamera, p, nullptr);
    bucket.Render(true);
    // Swapping after every pass but the last makes the next pass's target the other buffer of the
    // pair.
    if (n > 1 && p != n - 1 && flip) RenderTargetEntry::Swap(entry);
  }
  entry.mbWritten = true;
  if (ownSecond) RenderTargetTable::EndDoubleBuffered(out);
  return true;
}

void InstallAfterEffectNodeHooks() {
  RenderHooks& hooks = RenderDevice::Hooks();
  hooks.mCreateAfterEffectNode = [](RenderPassInfo& pass) -> void* {
    auto* node = new (std::nothrow) AfterEffectNode(&pass);
    // A node whose Build fails is deleted, so the hook answers null instead of a partial tree.
    if (node && !node->Build()) {
      delete node;
      node = nullptr;
    }
    return node;
  };
  hooks.mRenderAfterEffectNode = [](void* node, bool toScreen) {
    return node && static_cast<AfterEffectNode*>(node)->Render(toScreen);
  };
  hooks.mDestroyAfterEffectNode = [](void* node) { delete static_cast<AfterEffectNode*>(node); };
}
