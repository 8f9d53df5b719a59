/*
 * Runs one bucket's frame of drawing. The constructors fix the target, the depth buffer and the
 * viewport, and the Add calls queue records taken from the render frame heap. Render then runs
 * Begin, DrawInstances and, when asked, End, and it unlinks the records on every path. Begin
 * decides through mbCopyAtEnd whether End copies the back buffer into the target, so End depends
 * on Begin having run first. PushViewport and PopViewport share mSavedViewport and
 * mbViewportPushed, so each push must be popped before the next push.
 */
#include "render/objects/Z7RenderBucket.h"

#include "core/LinearHeap.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7RenderTarget.h"

Z7RenderBucket::Z7RenderBucket(Z7RenderTarget* target, bool bindOwnTarget, RenderViewport* viewport)
    : mpTarget(target), mbBindOwnTarget(bindOwnTarget), mpViewport(viewport) {
  // TakeRenderTarget sets mbOwnsDefaultTarget, which keeps Begin off the back-buffer branch and
  // stops End from copying.
  if (!mpTarget) TakeRenderTarget();
}

Z7RenderBucket::Z7RenderBucket(Z7RenderTarget* target, Z7ZBuffer* depthBuffer, RenderViewport* viewport)
    : mpTarget(target), mpDepthBuffer(depthBuffer), mbBindOwnTarget(true), mpViewport(viewport) {
  if (!mpTarget) TakeRenderTarget();
}

Z7RenderBucket::~Z7RenderBucket() { ClearPasses(); }

Z7RenderBucket& Z7RenderBucket::AddPassLists(Z7RenderPassLists* passLists) {
  // Registered like the quad records, so the frame heap's reset is what ends
  // them whatever they hold.
  if (auto* pass = RenderFrameHeap().New<ManagerPass>()) {
    pass->mpPassLists = passLists;
    mManagerPasses.PushBack(pass);
  }
  return *this;
}

Z7RenderBucket& Z7RenderBucket::AddPass(int pass) {
  ManagerPass* last = mManagerPasses.GetTail();
  // A pass outside 0..31 would shift past the 32-bit mask, so it is dropped; for example,
  // AddPass(3) sets 0x8 in the tail record's mask.
  if (last && pass >= 0 && pass < 32) last->mPassMask |= 1u << pass;
  return *this;
}

Z7RenderBucket& Z7RenderBucket::AddQuadPass(const Handle<Z7EffectBinary>& effect, Camera* camera, int pass,
                                            const Z7RenderInst* templateInst) {
  if (auto* quad = RenderFrameHeap().New<QuadPass>()) {
    quad->mhEffect = effect;
    quad->mpCamera = camera;
    quad->mpTemplate = templateInst;
    quad->mPass = pass;
    mQuadPasses.PushBack(quad);
  }
  return *this;
}

void Z7RenderBucket::ClearPasses() {
  while (ManagerPass* pass = mManagerPasses.GetHead()) mManagerPasses.Remove(pass);
  while (QuadPass* quad = mQuadPasses.GetHead()) mQuadPasses.Remove(quad);
}

bool Z7RenderBucket::Render(bool finish) {
  if (mManagerPasses.GetCount() == 0 && mQuadPasses.GetCount() == 0) {
    ClearPasses();
    return false;
  }
  // mpTarget is public, so it can be null here; then Begin and End are skipped and drawing goes
  // into whatever target the device already has bound.
  if ((mpTarget && !Begin()) || !DrawInstances()) {
    ClearPasses();
    return false;
  }
  ClearPasses();
  if (mpTarget && finish) return End();
  return true;
}

bool Z7RenderBucket::Begin() {
  if (!mpTarget) return false;
  // The caller's viewport is saved here and restored just before returning, so the full-target
  // viewport set below only covers the clears.
  RenderViewport saved;
  RenderDevice::GetD3DViewport(saved);
  // The clears below reach the whole target unless a rectangle limits them.
  RenderViewport whole;
  whole.mWidth = int32_t(mpTarget->mTexture.mWidth);
  whole.mHeight = int32_t(mpTarget->mTexture.mHeight);
  whole.mMaxZ = 1.0f;
  RenderDevice::SetD3DViewport(whole);

  const Color color = mbUseGlobalClearColor ? RenderDevice::GetClearColor() : mClearColor;
  auto clearColor = [&] {
    if (!mbClearColor) return;
    if (mpViewport) RenderDevice::ClearColorRect(*mpViewport, false, color.r, color.g, color.b, color.a);
    else RenderDevice::ClearColor(false, color.r, color.g, color.b, color.a);
  };
  auto clearDepth = [&] {
    if (!mbClearDepth) return;
    if (mpViewport) RenderDevice::ClearDepthStencilRect(*mpViewport);
    else RenderDevice::ClearZBuffer();
  };
  // Example: with bindOwnTarget false, multisampling at 4 and a target passed in, the back buffer
  // is bound and cleared and End copies it into mpTarget; with multisampling 0 the target itself
  // is bound.
  if (!mbBindOwnTarget && RenderDevice::GetMultisampleLevel() != 0 && !mbOwnsDefaultTarget) {
    // Drawn with the back buffer's multisampling; End resolves it into the
    // target.
    RenderDevice::SetRenderTarget(Z7RenderTarget::GetDefaultTarget(), false, false, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    clearColor();
    clearDepth();
    mbCopyAtEnd = true;
  } else {
    RenderDevice::SetRenderTarget(mpTarget, false, false, 0.0f, 0.0f, 0.0f, 0.0f, 0);
    clearColor();
    // The depth buffer is bound after the colour clear and before the depth clear, so the depth
    // clear reaches this buffer.
    if (mpDepthBuffer && !mbOwnsDefaultTarget) RenderDevice::SetDepthStencil(mpDepthBuffer, false);
    clearDepth();
    mbCopyAtEnd = false;
  }
  RenderDevice::SetD3DViewport(saved);
  return true;
}

bool Z7RenderBucket::DrawInstances() {
  RenderViewport whole;
  // A record's own viewport wins, then the bucket's; otherwise the full target's viewport is
  // computed into the local whole, which stays default-built when there is no target.
  auto pick = [&](RenderViewport* own) -> RenderViewport* {
    if (own) return own;
    if (mpViewport) return mpViewport;
    if (mpTarget)
      RenderDevice::ComputeTargetViewport(int32_t(mpTarget->mTexture.mWidth), int32_t(mpTarget->mTexture.mHeight),
                                          whole);
    return &whole;
  };
  // Quads first, whatever the order they were queued in.
  for (QuadPass* quad = mQuadPasses.GetHead(); quad; quad = LinkedList<QuadPass, 0>::Next(quad)) {
    PushViewport(pick(quad->mpViewport));
    RenderDevice::DrawScreenSpaceEffect(quad->mhEffect, quad->mpCamera, quad->mPass, quad->mpTemplate);
    PopViewport();
  }
  for (ManagerPass* pass = mManagerPasses.GetHead(); pass; pass = LinkedList<ManagerPass, 0>::Next(pass)) {
    PushViewport(pick(pass->mpViewport));
    if (pass->mpPassLists) pass->mpPassLists->DrawPasses(pass->mPassMask);
    PopViewport();
  }
  return true;
}

bool Z7RenderBucket::End() {
  // mbCopyAtEnd comes from the last Begin.
  if (mbCopyAtEnd && !mbOwnsDefaultTarget) RenderDevice::CopyBackBufferTo(mpTarget);
  return true;
}

void Z7RenderBucket::TakeRenderTarget() {
  mpTarget = Z7RenderTarget::GetDefaultTarget();
  mbOwnsDefaultTarget = true;
}

void Z7RenderBucket::PushViewport(RenderViewport* viewport) {
  // A null viewport records that nothing was pushed, so the matching PopViewport leaves the device
  // viewport alone.
  if (!viewport) {
    mbViewportPushed = false;
    return;
  }
  mbViewportPushed = true;
  RenderDevice::GetD3DViewport(mSavedViewport);
  RenderDevice::SetD3DViewport(*viewport);
}

void Z7RenderBucket::PopViewport() {
  if (!mbViewportPushed) return;
  mbViewportPushed = false;
  RenderDevice::SetD3DViewport(mSavedViewport);
}
