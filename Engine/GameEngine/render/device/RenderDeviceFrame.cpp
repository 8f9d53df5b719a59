/*
 * Runs the device's per-frame work over the shared DeviceState: viewport and letterbox math,
 * clears that also reach the letterbox bars, render target and depth stencil stacks, the scene
 * bracket, presenting with lost-device recovery, draws counted in the frame statistics, and cached
 * transforms. Every call into the device is skipped while Dev() is null. The letterbox flag and
 * mAspect feed GetAspectRatio, which ComputeLetterbox, SetWindowViewport, ClearLetterboxBars and
 * ComputeTargetViewport all read. Each Push stores one surface reference and each Pop releases it,
 * so pushes and pops must pair.
 */
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/Z7RenderTarget.h"

#include <algorithm>
#include <cmath>

using namespace plat::d3d9;

namespace {

// The device held in the shared state; every caller checks it for null and does nothing when it is
// null.
Device* Dev() { return DeviceState().mpDevice; }

// False when no client-rect hook is set or the hook fails; the rect then keeps whatever the caller
// put in it.
bool DisplayRect(Rect& rect) {
  const auto& get = RenderDevice::Hooks().mGetClientRect;
  return get && get(rect);
}

// Float channels to a byte: clamped first, since converting an
// out-of-range float to an integer is undefined.
uint32_t Channel(float value) {
  // A value in range is truncated, so 0.5 gives 127, not 128.
  if (!(value > 0.0f)) return 0; // NaN too
  if (value >= 1.0f) return 255;
  return uint32_t(value * 255.0f);
}

// A clear over the whole display area while letterboxed, so the bars are
// cleared too.
template <class F>
void ClearWholeDisplay(bool needWindow, F clear) {
  RenderDeviceState& s = DeviceState();
  Rect display;
  const bool haveWindow = DisplayRect(display);
  // Not letterboxed, or the window rectangle is needed but unavailable: a Clear with no rects
  // covers only the current viewport.
  if (!s.mbLetterbox || (needWindow && !haveWindow)) {
    clear();
    return;
  }
  // The viewport is saved and restored so that later draws stay inside the letterbox; the
  // temporary one spans the display from 0,0 with depth 0 to 1.
  RenderViewport saved;
  RenderDevice::GetD3DViewport(saved);
  RenderViewport whole;
  whole.mWidth = display.right - display.left;
  whole.mHeight = display.bottom - display.top;
  whole.mMaxZ = 1.0f;
  RenderDevice::SetD3DViewport(whole);
  clear();
  RenderDevice::SetD3DViewport(saved);
}

// Turns x, y, width, height into left, top, right, bottom edges.
RECT ToRect(const RenderViewport& v) { return {v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight}; }

} // namespace

void RenderDevice::ResetFrameStats() {
  for (int32_t& stat : DeviceState().mFrameStats) stat = 0;
}

const int32_t* RenderDevice::GetFrameStats() { return DeviceState().mFrameStats; }
// Slot 0 counts draw calls, slot 1 primitives and slot 2 state calls.
void RenderDevice::CountStateCall() { ++DeviceState().mFrameStats[2]; }

// ---- viewports

void RenderDevice::GetD3DViewport(RenderViewport& viewport) {
  D3DVIEWPORT9 v;
  // With no device, or when the device call fails, the caller's viewport is left unchanged.
  if (Dev() && Dev()->GetViewport(&v) == S_OK) viewport = RenderViewport::FromD3D(v);
}

void RenderDevice::SetD3DViewport(const RenderViewport& viewport) {
  if (!Dev()) return;
  const D3DVIEWPORT9 v = viewport.ToD3D();
  Dev()->SetViewport(&v);
}

void RenderDevice::SetFullViewport() {
  RenderViewport v;
  v.mWidth = DeviceState().mBackbufferWidth;
  v.mHeight = DeviceState().mBackbufferHeight;
  v.mMaxZ = 1.0f;
  SetD3DViewport(v);
}

void RenderDevice::GetBackbufferSize(int32_t& width, int32_t& height) {
  width = DeviceState().mBackbufferWidth;
  height = DeviceState().mBackbufferHeight;
}

void RenderDevice::GetViewportRect(Rect& rect) {
  if (DeviceState().mbLetterbox && Dev()) {
    RenderViewport v;
    GetD3DViewport(v);
    rect = {v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight};
    return;
  }
  // With no hook the rect stays default-constructed.
  rect = Rect();
  DisplayRect(rect);
}

Rect RenderDevice::GetViewport() {
  Rect rect;
  GetViewportRect(rect);
  return rect;
}

bool RenderDevice::SetWindowViewport() {
  RenderDeviceState& s = DeviceState();
  // Runs once until ResetWindowViewportFlag clears the flag. When not letterboxed, only the flag
  // is set and the viewport is left as it is.
  if (!Dev() || s.mbWindowViewportSet) return false;
  if (s.mbLetterbox) {
    RenderViewport v;
    ComputeLetterbox(s.mBackbufferWidth, s.mBackbufferHeight, v.mX, v.mY, v.mWidth, v.mHeight);
    v.mMaxZ = 1.0f;
    SetD3DViewport(v);
  }
  s.mbWindowViewportSet = true;
  return true;
}

void RenderDevice::ResetWindowViewportFlag() { DeviceState().mbWindowViewportSet = false; }

float RenderDevice::GetAspectRatio() {
  const RenderDeviceState& s = DeviceState();
  // The stored aspect is used only while letterboxed; otherwise the back buffer's own shape
  // applies.
  return s.mbLetterbox ? s.mAspect : GetBackbufferAspectRatio();
}

void RenderDevice::SetAspectRatio(float aspect) { DeviceState().mAspect = aspect; }
float RenderDevice::Get16By9() { return 1.7777778f; }

float RenderDevice::GetBackbufferAspectRatio() {
  const RenderDeviceState& s = DeviceState();
  // A zero height gives 0 and avoids a division by zero.
  return s.mBackbufferHeight != 0 ? float(s.mBackbufferWidth) / float(s.mBackbufferHeight) : 0.0f;
}

bool RenderDevice::IsLetterboxed() { return DeviceState().mbLetterbox; }
void RenderDevice::ForceLetterbox() { DeviceState().mbLetterbox = true; }
void RenderDevice::SetTargetLetterbox(bool on) { DeviceState().mbTargetLetterbox = on; }

void RenderDevice::ComputeLetterbox(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& lw, int32_t& lh) {
  const float a = GetAspectRatio();
  // A size of zero or an aspect that is not a finite positive number (a
  // script may set it) has no letterbox: the whole target.
  if (width <= 0 || height <= 0 || !std::isfinite(a) || !(a > 0.0f)) {
    x = y = 0;
    lw = width;
    lh = height;
    return;
  }
  const float target = float(width) / float(height);
  // The display is wider than the aspect, so the bars go left and right. Example: 1920x800 (2.4)
  // at 16:9 gives lh 800, lw int(1422.2) = 1422, x = (1920 - 1422) / 2 = 249.
  if (a < target) {
    lh = height;
    lw = int32_t(float(height) * a);
    y = 0;
    x = (width - lw) / 2;
  } else {
    // The display is narrower or equal, so the bars go top and bottom. Example: 1280x1024 at 16:9
    // gives lw 1280, lh 720, y = 152.
    lw = width;
    lh = int32_t(double(width) * (1.0 / double(a)));
    x = 0;
    y = (height - lh) / 2;
  }
}

void RenderDevice::ComputeTargetViewport(int32_t width, int32_t height, RenderViewport& out) {
  out = RenderViewport();
  out.mMaxZ = 1.0f;
  // Both flags are needed; the target letterbox flag alone has no effect.
  if (DeviceState().mbLetterbox && DeviceState().mbTargetLetterbox) {
    ComputeLetterbox(width, height, out.mX, out.mY, out.mWidth, out.mHeight);
  } else {
    out.mWidth = width;
    out.mHeight = height;
  }
}

Rect RenderDevice::ComputeTargetViewport() {
  Rect display;
  DisplayRect(display);
  RenderViewport v;
  ComputeTargetViewport(display.Width(), display.Height(), v);
  return {v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight};
}

void RenderDevice::ClearLetterboxBars(int32_t grow) {
  const RenderDeviceState& s = DeviceState();
  if (!s.mbLetterbox || !Dev()) return;
  const int32_t w = s.mBackbufferWidth, h = s.mBackbufferHeight;
  const float a = GetAspectRatio();
  if (w <= 0 || h <= 0 || !std::isfinite(a) || !(a > 0.0f)) return;
  // Only top and bottom bars are cleared here. Example: 1280x1024 at 16:9 gives bar = (1024 - 720)
  // / 2 = 152, and bars of 0 or 1 pixel are skipped.
  if (a < float(w) / float(h)) return; // bars left and right
  const int32_t bar = (h - int32_t(double(w) * (1.0 / double(a)))) / 2;
  if (bar <= 1) return;
  RenderViewport saved;
  GetD3DViewport(saved);
  RenderViewport v;
  v.mWidth = w;
  // grow extends each bar strip that many rows toward the picture, covering the top rows 0 to bar
  // + grow and the same depth at the bottom.
  v.mHeight = bar + grow;
  v.mMaxZ = 1.0f;
  SetD3DViewport(v);
  // ClearColor packs (0,0,0,0), so each bar becomes transparent black over the temporary viewport.
  ClearColor(false, 0.0f, 0.0f, 0.0f, 0.0f);
  v.mY = h - bar - grow;
  SetD3DViewport(v);
  ClearColor(false, 0.0f, 0.0f, 0.0f, 0.0f);
  SetD3DViewport(saved);
}

// ---- clears

uint32_t RenderDevice::PackColor(float r, float g, float b, float a) {
  // Example: (1, 0.5, 0, 1) packs to 0xFF7F0000.
  return (Channel(a) << 24) | (Channel(r) << 16) | (Channel(g) << 8) | Channel(b);
}

namespace {
uint32_t ClearColour() {
  const Color& c = DeviceState().mClearColor;
  return RenderDevice::PackColor(c.r, c.g, c.b, c.a);
}
} // namespace

void RenderDevice::ClearAll() {
  if (!Dev()) return;
  // Colour, depth and stencil are cleared to the clear colour, depth 1 and stencil 0; the whole
  // display is cleared only when the window rectangle is known.
  ClearWholeDisplay(true, [] {
    Dev()->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, ClearColour(), 1.0f, 0);
  });
}

void RenderDevice::ClearDepthStencil() {
  if (!Dev()) return;
  // Unlike ClearAll, this passes false, so it takes the whole-display path even when the window
  // rectangle is unavailable.
  ClearWholeDisplay(false,
                    [] { Dev()->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, ClearColour(), 1.0f, 0); });
}

void RenderDevice::ClearDepthStencilRect(const RenderViewport& rect) {
  if (!Dev()) return;
  const RECT r = ToRect(rect);
  Dev()->Clear(1, &r, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, ClearColour(), 1.0f, 0);
}

void RenderDevice::ClearColor(bool useClearColour, float r, float g, float b, float a) {
  if (!Dev()) return;
  Dev()->Clear(0, nullptr, D3DCLEAR_TARGET, useClearColour ? ClearColour() : PackColor(r, g, b, a), 1.0f, 0);
}

void RenderDevice::ClearColorRect(const RenderViewport& rect, bool useClearColour, float r, float g, float b, float a) {
  if (!Dev()) return;
  const RECT rc = ToRect(rect);
  Dev()->Clear(1, &rc, D3DCLEAR_TARGET, useClearColour ? ClearColour() : PackColor(r, g, b, a), 1.0f, 0);
}

void RenderDevice::ClearZBuffer() {
  // Ignores letterboxing and covers only the current viewport; the colour argument is unused
  // because no target flag is set.
  if (Dev()) Dev()->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

// ---- targets

namespace {
// The surface a render target draws into: its own, or level 0 of its
// texture (a reference the caller releases).
Surface* TargetSurface(Z7RenderTarget* target) {
  if (!target) return nullptr;
  // Both paths return one added reference: AddRef here, and GetSurfaceLevel adds its own.
  if (Surface* wrapped = target->mTexture.mpWrappedSurface) {
    wrapped->AddRef();
    return wrapped;
  }
  Surface* level = nullptr;
  if (target->mTexture.mpD3DTexture) target->mTexture.mpD3DTexture->GetSurfaceLevel(0, &level);
  return level;
}

constexpr int kSamplerSRGBShift = 13;
} // namespace

void RenderDevice::SetRenderTarget(Z7RenderTarget* target, bool unbindDepthStencil, bool clear, float r, float g,
                                   float b, float a, uint32_t slot) {
  if (!Dev() || !target) return;
  // Bit 13 of the target's sampler state marks it as sRGB; sRGB writes are enabled only when both
  // the device and the target use sRGB.
  const bool targetSRGB = (target->mTexture.mSamplerState.mData >> kSamplerSRGBShift) & 1u;
  Surface* surface = TargetSurface(target);
  if (!surface) return;
  Dev()->SetRenderTarget(slot, surface);
  Dev()->SetRenderState(D3DRS_SRGBWRITEENABLE, DeviceState().mbSRGB && targetSRGB ? 1 : 0);
  if (unbindDepthStencil) Dev()->SetDepthStencilSurface(nullptr);
  // Only the target is cleared, so the depth value 0.0 has no effect.
  if (clear) Dev()->Clear(0, nullptr, D3DCLEAR_TARGET, PackColor(r, g, b, a), 0.0f, 0);
  // Drops TargetSurface's reference; the device keeps its own while the surface is bound.
  surface->Release();
}

bool RenderDevice::SetDepthStencil(Z7ZBuffer* zbuffer, bool clear) {
  if (!Dev() || !zbuffer) return false;
  Dev()->SetDepthStencilSurface(zbuffer->mpSurface);
  if (clear) Dev()->Clear(0, nullptr, D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0, 1.0f, 0);
  return true;
}

Surface* RenderDevice::GetBackBuffer() {
  Surface* surface = nullptr;
  if (Dev()) Dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &surface);
  return surface;
}

void RenderDevice::CopyBackBufferTo(Z7RenderTarget* target) {
  if (!Dev() || !target) return;
  Surface* back = GetBackBuffer();
  if (!back) return;
  Surface* dest = TargetSurface(target);
  D3DSURFACE_DESC desc;
  if (dest && back->GetDesc(&desc) == S_OK) {
    const int32_t width = int32_t(target->mTexture.mWidth), height = int32_t(target->mTexture.mHeight);
    // When the sizes match, the whole back buffer is copied; otherwise only the top-left
    // target-sized region is copied unscaled, so 1920x1080 into 1024x512 copies rectangle 0,0 to
    // 1024,512.
    if (int64_t(desc.Width) == width && int64_t(desc.Height) == height) {
      Dev()->StretchRect(back, nullptr, dest, nullptr, D3DTEXF_NONE);
    } else {
      const RECT source{0, 0, width, height};
      Dev()->StretchRect(back, &source, dest, nullptr, D3DTEXF_NONE);
    }
  }
  if (dest) dest->Release();
  back->Release();
}

void RenderDevice::PushRenderTarget() {
  Surface* surface = nullptr;
  // The reference GetRenderTarget adds stays in the stack until PopRenderTarget releases it.
  if (Dev() && Dev()->GetRenderTarget(0, &surface) == S_OK && surface) DeviceState().mTargetStack.push_back(surface);
}

void RenderDevice::PopRenderTarget() {
  RenderDeviceState& s = DeviceState();
  if (s.mTargetStack.empty() || !Dev()) return;
  Surface* surface = s.mTargetStack.back();
  s.mTargetStack.pop_back();
  Dev()->SetRenderTarget(0, surface);
  // sRGB writes are turned back on only when the restored target is the back buffer.
  Dev()->SetRenderState(D3DRS_SRGBWRITEENABLE, s.mbSRGB && surface == s.mpBackBuffer ? 1 : 0);
  surface->Release();
}

void RenderDevice::PushDepthStencilSurface() {
  Surface* surface = nullptr;
  if (Dev() && Dev()->GetDepthStencilSurface(&surface) == S_OK && surface) DeviceState().mDepthStack.push_back(surface);
}

void RenderDevice::PopDepthStencilSurface() {
  RenderDeviceState& s = DeviceState();
  if (s.mDepthStack.empty() || !Dev()) return;
  Surface* surface = s.mDepthStack.back();
  s.mDepthStack.pop_back();
  Dev()->SetDepthStencilSurface(surface);
  surface->Release();
}

// ---- the frame

bool RenderDevice::BeginScene() {
  RenderDeviceState& s = DeviceState();
  // A nested BeginScene is refused with false, and EndScene acts only after a BeginScene that
  // succeeded.
  if (s.mbInScene || !Dev()) return false;
  Dev()->BeginScene();
  s.mbInScene = true;
  return true;
}

void RenderDevice::EndScene() {
  RenderDeviceState& s = DeviceState();
  if (!s.mbInScene) return;
  if (Dev()) Dev()->EndScene();
  s.mbInScene = false;
}

void RenderDevice::Present() {
  RenderDeviceState& s = DeviceState();
  if (!Dev()) return;
  const bool presentable = s.mbPresentable;
  if (presentable) {
    const HRESULT hr = Dev()->Present(nullptr, nullptr, s.mWindow, nullptr);
    // After a lost device nothing is presented; each later call polls TestCooperativeLevel until
    // it reports DEVICENOTRESET, which marks a reset as pending.
    if (hr == D3DERR_DEVICELOST) s.mbPresentable = false;
    else if (hr == S_OK && Hooks().mOnPresent) Hooks().mOnPresent();
  } else if (Dev()->TestCooperativeLevel() == D3DERR_DEVICENOTRESET) {
    s.mbResetPending = true;
    s.mbPresentable = true;
  }
  // Once a reset is pending, CreateDevice is retried on every Present until the cooperative level
  // allows it; per its contract CreateDevice resets an existing device.
  if (s.mbResetPending) {
    const HRESULT level = Dev()->TestCooperativeLevel();
    if (level == D3DERR_DEVICENOTRESET || level == S_OK) CreateDevice(s.mWindow);
  }
}

void RenderDevice::EvictManagedResources() {
  if (Dev()) Dev()->EvictManagedResources();
}

bool RenderDevice::IsInScene() { return DeviceState().mbInScene; }

void RenderDevice::SetGammaValue(float gamma) { DeviceState().mGamma = gamma; }
float RenderDevice::GetGammaValue() { return DeviceState().mGamma; }

void RenderDevice::DrawIndexed(D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                               uint32_t primitiveCount) {
  if (!Dev()) return;
  Dev()->DrawIndexedPrimitive(type, 0, minIndex, vertexCount, startIndex, primitiveCount);
  // Counts one draw call and adds the primitive count, matching Draw below.
  ++DeviceState().mFrameStats[0];
  DeviceState().mFrameStats[1] += int32_t(primitiveCount);
}

void RenderDevice::Draw(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount) {
  if (!Dev()) return;
  Dev()->DrawPrimitive(type, startVertex, primitiveCount);
  ++DeviceState().mFrameStats[0];
  DeviceState().mFrameStats[1] += int32_t(primitiveCount);
}

// ---- transforms

namespace {
void SendTransform(Matrix4& copy, const Matrix4& matrix, D3DTRANSFORMSTATETYPE state) {
  copy = matrix;
  // The copy is kept even without a device, so the getters return the last value that was set.
  if (Dev()) Dev()->SetTransform(state, &copy.m[0][0]);
}
} // namespace

void RenderDevice::SetWorldTransform(const Matrix4& m) { SendTransform(DeviceState().mWorld, m, D3DTS_WORLD); }
void RenderDevice::SetViewTransform(const Matrix4& m) { SendTransform(DeviceState().mView, m, D3DTS_VIEW); }
void RenderDevice::SetProjectionTransform(const Matrix4& m) {
  SendTransform(DeviceState().mProjection, m, D3DTS_PROJECTION);
}
const Matrix4& RenderDevice::GetWorldTransform() { return DeviceState().mWorld; }
const Matrix4& RenderDevice::GetViewTransform() { return DeviceState().mView; }
const Matrix4& RenderDevice::GetProjectionTransform() { return DeviceState().mProjection; }
