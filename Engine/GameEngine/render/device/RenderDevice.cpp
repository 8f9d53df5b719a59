/*
 * Creates, resets and shuts down the Direct3D 9 device, and keeps all of its settings in one
 * process-wide RenderDeviceState. CreateDevice reads the preferences and rendering_system.prop,
 * picks an adapter and checks shader caps, and fills the present parameters. It then either
 * creates the device and registers the preference callbacks, or resets the device that already
 * exists. Afterwards it derives the formats, filters, vertex encodings and quality level, and
 * rebuilds the pass and target tables. The preference callbacks only change the state and set
 * mbResetPending, which CreateDevice clears once it succeeds. The RenderHooks supply the window,
 * preference and notification functions, and CreateDevice skips any that are empty.
 */
#include "render/device/RenderDevice.h"

#include "Platform/SystemInfo/SystemInfo.h"
#include "core/ConsoleHook.h"
#include "meta/propertyset/PropertySet.h"
#include "render/device/FontCache.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderResources.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/RenderStatics.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderResource.h"
#include "render/device/Z7RenderTarget.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileSysBase.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace plat::d3d9;

namespace {

// These keys are symbols of these exact texts, so changing a text no longer matches the
// preferences already stored under it.
constexpr Symbol kPrefForceSoftwareVP = MakeSymbol("Force software vertex processing");
constexpr Symbol kPrefLowQualityRender = MakeSymbol("Low Quality Render");
constexpr Symbol kPrefAAQuality = MakeSymbol("Fullscreen anti-aliasing quality");
constexpr Symbol kPrefFXAA = MakeSymbol("FX anti-aliasing");
constexpr Symbol kPrefFXAAType = MakeSymbol("FX anti-aliasing Type");
constexpr Symbol kPrefBackgroundColor = MakeSymbol("Background Color");
constexpr Symbol kPrefTextureQuality = MakeSymbol("Texture Quality");

void Log(int level, const char* channel, const std::string& text) { ConsoleHookPrint(level, channel, text.c_str()); }

// An empty hook is skipped, so the optional driver hooks need no check at their call sites.
void Call(const std::function<void()>& hook) {
  if (hook) hook();
}

template <class T>
void Release(T*& object) {
  // The pointer is nulled after the release, so a second call on the same field does nothing.
  if (object) object->Release();
  object = nullptr;
}

void ReleaseDirect3D(RenderDeviceState& s) { Release(s.mpD3D); }

int ProcessorCount(const RenderDeviceState& s) {
  // The test override, when positive, wins over the driver hook, which in turn wins over the
  // platform count; step 28 reads the result.
  if (s.mProcessorCountOverride > 0) return s.mProcessorCountOverride;
  if (const auto& hook = RenderDevice::Hooks().mProcessorCount) return hook();
  return plat::ProcessorCount();
}

// Step 18's message endings, by result.
const char* CreateFailureEnding(HRESULT hr) {
  // Each ending closes the parenthesis that step 18's message opens and ends the line; any result
  // not listed ends as "Unknown error)".
  switch (hr) {
    case D3DERR_DEVICELOST: return "D3DERR_DEVICELOST)\n";
    case D3DERR_OUTOFVIDEOMEMORY: return "D3DERR_OUTOFVIDEOMEMORY)\n";
    case D3DERR_NOTAVAILABLE: return "D3DERR_NOTAVAILABLE)\n";
    case D3DERR_INVALIDCALL: return "D3DERR_INVALIDCALL)\n";
    default: return "Unknown error)\n";
  }
}

// All eight callbacks are removed. Shutdown calls this, and so does RegisterCallbacks before it
// adds them again.
void RemoveCallbacks(PropertySet& prefs) {
  prefs.RemoveKeyCallback(kRenderPrefWindowed, Function1<bool>(&RenderDevice::OnWindowedChanged));
  prefs.RemoveKeyCallback(kPrefAAQuality, Function1<int>(&RenderDevice::OnFullscreenAAQualityChanged));
  prefs.RemoveKeyCallback(kPrefFXAA, Function1<bool>(&RenderDevice::OnFXAntiAliasingChanged));
  prefs.RemoveKeyCallback(kPrefFXAAType, Function1<int>(&RenderDevice::OnFXAntiAliasingTypeChanged));
  prefs.RemoveKeyCallback(kPrefBackgroundColor, Function1<Color>(&RenderDevice::OnBackgroundColorChanged));
  prefs.RemoveKeyCallback(kRenderPrefFullscreenSize, Function1<Vector2>(&RenderDevice::OnFullscreenSizeChanged));
  prefs.RemoveKeyCallback(kPrefLowQualityRender, Function1<bool>(&RenderDevice::OnLowQualityRenderChanged));
  prefs.RemoveKeyCallback(kPrefTextureQuality, Function1<int>(&RenderDevice::OnTextureQualityChanged));
}

void RegisterCallbacks(PropertySet& prefs) {
  // Removing first means a repeated registration leaves each callback attached once.
  RemoveCallbacks(prefs);
  prefs.AddKeyCallbackFunction<bool>(kPrefFXAA, &RenderDevice::OnFXAntiAliasingChanged);
  prefs.AddKeyCallbackFunction<int>(kPrefFXAAType, &RenderDevice::OnFXAntiAliasingTypeChanged);
  prefs.AddKeyCallbackFunction<Color>(kPrefBackgroundColor, &RenderDevice::OnBackgroundColorChanged);
  prefs.AddKeyCallbackFunction<int>(kPrefTextureQuality, &RenderDevice::OnTextureQualityChanged);
  // The four above take the stored values now; the rest act on changes.
  prefs.CallAllCallbacks(nullptr);
  // These are added after CallAllCallbacks so that creation does not run them.
  // OnFullscreenAAQualityChanged, for one, would write its preference back and set mbResetPending.
  prefs.AddKeyCallbackFunction<bool>(kRenderPrefWindowed, &RenderDevice::OnWindowedChanged);
  prefs.AddKeyCallbackFunction<int>(kPrefAAQuality, &RenderDevice::OnFullscreenAAQualityChanged);
  prefs.AddKeyCallbackFunction<bool>(kPrefLowQualityRender, &RenderDevice::OnLowQualityRenderChanged);
  prefs.AddKeyCallbackFunction<Vector2>(kRenderPrefFullscreenSize, &RenderDevice::OnFullscreenSizeChanged);
}

// Releases what a device holds across a reset, before Reset or creation.
void ReleaseDeviceObjects(RenderDeviceState& s) {
  FontCache::ReleaseAll();
  Release(s.mpBackBuffer);
  // Each stacked surface holds one reference, which is released before the stacks are emptied.
  for (d3d::Surface* surface : s.mTargetStack) surface->Release();
  for (d3d::Surface* surface : s.mDepthStack) surface->Release();
  s.mTargetStack.clear();
  s.mDepthStack.clear();
  // The target table, the after-effect trees and the render targets are released only while the
  // effect manager exists.
  if (Z7EffectManager::Exists()) {
    RenderTargetTable::ReleaseAll();
    ClearAfterEffectTrees();
    Z7RenderTarget::DestroyAll();
  }
}

// Step 16: the multisample type and quality for the back buffer.
void ChooseMultisample(RenderDeviceState& s, D3DPRESENT_PARAMETERS& pp, const D3DDISPLAYMODE&) {
  const int32_t level = RenderDevice::GetFullscreenAAQuality();
  s.mMultisampleLevel = 0;
  // A level of 0 or below, or software vertex processing, leaves the multisample fields of pp
  // untouched and the level at 0.
  if (level <= 0 || s.mbSoftwareVP) return;
  // Every supported type is taken in turn; the search ends at the
  // non-maskable type, or once the types taken before this one reach the
  // level.
  int taken = 0;
  bool any = false;
  for (uint32_t t = 1; t <= 15; ++t) {
    uint32_t qualities = 0;
    if (s.mpD3D->CheckDeviceMultiSampleType(s.mAdapter, D3DDEVTYPE_HAL, pp.BackBufferFormat, pp.Windowed,
                                            D3DMULTISAMPLE_TYPE(t), &qualities) != S_OK)
      continue;
    pp.MultiSampleType = D3DMULTISAMPLE_TYPE(t);
    // Quality is min(level, max(qualities, 1)) - 1: level 4 with 8 qualities gives 3, and a type
    // reporting 0 qualities gives 0.
    pp.MultiSampleQuality = uint32_t(std::min<int64_t>(level, std::max<uint32_t>(qualities, 1)) - 1);
    any = true;
    // Type 1 comes first, so when it is supported the search stops there. Otherwise, with level 2
    // and types 2, 4 and 8 supported, type 8 is the one kept.
    if (t == 1 || taken++ >= level) break;
  }
  // The stored level is the quality index plus 1, or 0 when no type passed the check.
  s.mMultisampleLevel = any ? int32_t(pp.MultiSampleQuality) + 1 : 0;
}

} // namespace

// The state is created on first use and never deleted, so calls made during static destruction
// still find it.
RenderDeviceState& DeviceState() {
  static RenderDeviceState* state = new RenderDeviceState;
  return *state;
}

PropertySet* RenderPreferences() {
  const auto& get = RenderDevice::Hooks().mPreferences;
  // Null without the hook; every caller checks for it.
  return get ? get() : nullptr;
}

RenderHooks& RenderDevice::Hooks() {
  static RenderHooks hooks;
  return hooks;
}

d3d::D3DVIEWPORT9 RenderViewport::ToD3D() const {
  return {uint32_t(mX), uint32_t(mY), uint32_t(mWidth), uint32_t(mHeight), mMinZ, mMaxZ};
}

RenderViewport RenderViewport::FromD3D(const d3d::D3DVIEWPORT9& v) {
  RenderViewport r;
  r.mWidth = int32_t(v.Width);
  r.mHeight = int32_t(v.Height);
  r.mX = int32_t(v.X);
  r.mY = int32_t(v.Y);
  r.mMinZ = v.MinZ;
  r.mMaxZ = v.MaxZ;
  return r;
}

// Levels come from version thresholds (0x300 gives 3, 0x200 gives 2). Pixel shaders below 0x102
// fail the check. Without hardware vertex shaders, the vertex level copies the pixel level and is
// marked emulated. Otherwise both drop to the smaller level: vertex 0x300 with pixel 0x200 gives
// level 2 for both.
bool RenderDevice::CheckShaderCaps(const D3DCAPS9& caps) {
  RenderDeviceState& s = DeviceState();
  const uint32_t vs = ShaderVersionNumber(caps.VertexShaderVersion);
  const uint32_t ps = ShaderVersionNumber(caps.PixelShaderVersion);
  s.mVertexShaderLevel = vs >= 0x300 ? 3 : vs >= 0x200 ? 2 : vs >= 0x100 ? 1 : 0;
  if (ps >= 0x300) s.mPixelShaderLevel = 3;
  else if (ps >= 0x200) s.mPixelShaderLevel = 2;
  else if (ps >= 0x102) s.mPixelShaderLevel = 1;
  else {
    s.mPixelShaderLevel = 0;
    Log(0, "Render", "WARNING: Can't use new renderign system -  PS version < 1.2 \n");
    return false;
  }
  if (s.mVertexShaderLevel == 0) {
    s.mVertexShaderLevel = s.mPixelShaderLevel;
    s.mbVertexShadersEmulated = true;
  } else {
    s.mVertexShaderLevel = s.mPixelShaderLevel = std::min(s.mVertexShaderLevel, s.mPixelShaderLevel);
    s.mbVertexShadersEmulated = false;
  }
  return true;
}

bool RenderDevice::CreateDevice(uintptr_t window) {
  RenderDeviceState& s = DeviceState();
  // 1-2
  s.mbReady = false;
  PropertySet* prefs = RenderPreferences();
  bool forceSoftware = false;
  if (prefs) {
    prefs->GetKeyValue<bool>(kRenderPrefWindowed, s.mbWindowed, 1);
    prefs->GetKeyValue<bool>(kPrefForceSoftwareVP, forceSoftware, 1);
    prefs->GetKeyValue<bool>(kPrefLowQualityRender, s.mbLowQualityRender, 1);
    prefs->GetKeyValue<Vector2>(kRenderPrefWindowSize, s.mWindowSize, 1);
    prefs->GetKeyValue<Vector2>(kRenderPrefFullscreenSize, s.mFullscreenSize, 1);
  }
  // 3
  s.mbLegacyLightLimits = true;
  bool gammaCorrect = false;
  {
    Handle<PropertySet> settings(String("rendering_system.prop"));
    if (PropertySet* set = settings.GetObject()) {
      set->GetKeyValue<bool>(kRenderPrefForcedAlphaEnablesZWrites, s.mbForcedAlphaZWrites, 1);
      set->GetKeyValue<bool>(kRenderPrefGammaCorrect, gammaCorrect, 1);
      set->GetKeyValue<bool>(kRenderPrefLegacyLightLimits, s.mbLegacyLightLimits, 1);
      set->GetKeyValue<bool>(kRenderPrefAutomaticAlphaSort, s.mbAutomaticAlphaSort, 1);
      set->GetKeyValue<bool>(kRenderPrefExtendedSpecular, s.mbExtendedSpecular, 1);
    }
  }
  // 4-5
  if (window) s.mWindow = window;
  // The Direct3D object is created once and kept across resets.
  if (!s.mpD3D) {
    s.mpD3D = Direct3DCreate9(D3D_SDK_VERSION);
    if (!s.mpD3D) return false;
  }
  // 6
  s.mAdapter = 0;
  const uint32_t adapters = s.mpD3D->GetAdapterCount();
  // The first adapter whose HAL caps query succeeds is taken; when none succeeds, adapter 0 is
  // used.
  for (uint32_t a = 0; a < adapters; ++a) {
    D3DADAPTER_IDENTIFIER9 identifier;
    s.mpD3D->GetAdapterIdentifier(a, 0, &identifier);
    D3DCAPS9 caps;
    if (s.mpD3D->GetDeviceCaps(a, D3DDEVTYPE_HAL, &caps) == S_OK) {
      s.mAdapter = a;
      break;
    }
  }
  // The caps are zeroed first, so a failed query leaves a pixel shader version that
  // CheckShaderCaps rejects.
  s.mCaps = D3DCAPS9();
  s.mpD3D->GetDeviceCaps(s.mAdapter, D3DDEVTYPE_HAL, &s.mCaps);
  // 7
  if (!CheckShaderCaps(s.mCaps)) {
    // Direct3D is released on failure, so the next call creates it again.
    ReleaseDirect3D(s);
    return false;
  }
  // 8
  if (!s.mbWindowed) {
    int32_t w = int32_t(s.mFullscreenSize.x), h = int32_t(s.mFullscreenSize.y);
    // An unsupported fullscreen size is replaced by the closest mode. When preferences exist, the
    // window size is also reset to 800x450 and both sizes are written back.
    if (!IsFullscreenModeSupported(w, h)) {
      Log(0, nullptr, "Display does not support " + std::to_string(w) + "x" + std::to_string(h) + " in fullscreen.\n");
      FindClosestDisplayMode(w, h);
      s.mFullscreenSize = Vector2(float(w), float(h));
      Log(0, nullptr, "Switching to " + std::to_string(w) + "x" + std::to_string(h) + ".\n");
      if (prefs) {
        s.mWindowSize = Vector2(800.0f, 450.0f);
        prefs->SetKeyValue<Vector2>(kRenderPrefWindowSize, &s.mWindowSize, true);
        prefs->SetKeyValue<Vector2>(kRenderPrefFullscreenSize, &s.mFullscreenSize, true);
      }
    }
  }
  // 9
  D3DDISPLAYMODE mode;
  if (s.mpD3D->GetAdapterDisplayMode(s.mAdapter, &mode) != S_OK) {
    ReleaseDirect3D(s);
    return false;
  }
  // 10
  ReleaseDeviceObjects(s);
  // 11-12
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = s.mbWindowed;
  pp.hDeviceWindow = s.mWindow;
  const Vector2& size = s.mbWindowed ? s.mWindowSize : s.mFullscreenSize;
  s.mBackbufferWidth = int32_t(size.x);
  s.mBackbufferHeight = int32_t(size.y);
  pp.BackBufferWidth = uint32_t(s.mBackbufferWidth);
  pp.BackBufferHeight = uint32_t(s.mBackbufferHeight);
  pp.EnableAutoDepthStencil = true;
  pp.AutoDepthStencilFormat = D3DFMT_D24S8;
  // Other desktop formats give D3DFMT_UNKNOWN, which Direct3D 9 accepts in windowed mode as the
  // desktop format.
  pp.BackBufferFormat =
      mode.Format == D3DFMT_X8R8G8B8 || mode.Format == D3DFMT_A8R8G8B8 ? D3DFMT_A8R8G8B8 : D3DFMT_UNKNOWN;
  // Windowed presents at once, while fullscreen waits one refresh interval per present.
  pp.PresentationInterval = s.mbWindowed ? D3DPRESENT_INTERVAL_IMMEDIATE : D3DPRESENT_INTERVAL_ONE;
  pp.Flags = D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL;
  pp.BackBufferCount = 1;
  pp.FullScreen_RefreshRateInHz = 0;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  Log(2, nullptr,
      "sBackbufferWidth=" + std::to_string(s.mBackbufferWidth) +
          ",sBackbufferHeight=" + std::to_string(s.mBackbufferHeight) + ",\n");
  // 13-14
  const uint32_t vs = ShaderVersionNumber(s.mCaps.VertexShaderVersion);
  if (ShaderVersionNumber(s.mCaps.PixelShaderVersion) < 0x101)
    Log(0, nullptr, "Display adapter does not support pixel shaders. Using fixed pipeline.\n");
  // Software processing is used when the vertex shader version is below 0x101 or the preference
  // forces it.
  s.mbSoftwareVP = !(vs >= 0x101 && !forceSoftware);
  if (s.mbSoftwareVP) Log(0, nullptr, "Display adapter does not support vertex shaders. Using software processing.\n");
  // 15
  s.mbSRGB = false;
  // sRGB needs both the prop setting and sRGB writes to the back buffer format. A failed sRGB read
  // check on any of the five texture formats turns it off again.
  if (gammaCorrect && s.mpD3D->CheckDeviceFormat(s.mAdapter, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_QUERY_SRGBWRITE,
                                                 D3DRTYPE_TEXTURE, pp.BackBufferFormat) == S_OK) {
    s.mbSRGB = true;
    for (D3DFORMAT f : {D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5, D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8})
      if (s.mpD3D->CheckDeviceFormat(s.mAdapter, D3DDEVTYPE_HAL, mode.Format, D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE,
                                     f) != S_OK)
        s.mbSRGB = false;
  }
  // 16
  ChooseMultisample(s, pp, mode);
  // mParameters keeps the parameters exactly as filled here, with the multisample choice included.
  s.mParameters = pp;
  bool reset = false;
  if (!s.mpDevice) {
    // 18
    const uint32_t flags =
        (vs >= 0x101 ? D3DCREATE_MIXED_VERTEXPROCESSING : D3DCREATE_SOFTWARE_VERTEXPROCESSING) | D3DCREATE_FPU_PRESERVE;
    const HRESULT hr = s.mpD3D->CreateDevice(s.mAdapter, D3DDEVTYPE_HAL, s.mWindow, flags, &pp, &s.mpDevice);
    // The device pointer is nulled on failure, so a later call tries creation again; in that case
    // no callbacks are registered.
    if (hr != S_OK || !s.mpDevice) {
      s.mpDevice = nullptr;
      Log(0, nullptr, std::string("Failed to create D3D device! (") + CreateFailureEnding(hr));
      return false;
    }
    // 19
    s.mpDevice->SetSoftwareVertexProcessing(s.mbSoftwareVP);
    // Callbacks are registered only on first creation; the reset path keeps the ones already
    // registered.
    if (prefs) RegisterCallbacks(*prefs);
  } else {
    // 20: Reset's answer is not looked at: a failed Reset heals at the next
    // present, which finds the device lost; the creation answers success.
    s.mpDevice->SetSoftwareVertexProcessing(s.mbSoftwareVP);
    // Resources are notified as lost before Reset, while the reset itself is still to come.
    Z7RenderResource::NotifyDeviceLostAll();
    s.mpDevice->Reset(&pp);
    reset = true;
  }
  // 21
  s.mpDevice->SetRenderState(D3DRS_SRGBWRITEENABLE, s.mbSRGB ? 1 : 0);
  // The back buffer is fetched again, because step 10 released the old one.
  AcquireBackBuffer();
  // 22
  if (s.mCaps.MaxTextureBlendStages < 4 || s.mCaps.MaxSimultaneousTextures < 4 ||
      !(s.mCaps.TextureOpCaps & D3DTEXOPCAPS_MODULATE2X) ||
      !(s.mCaps.TextureOpCaps & D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR))
    Log(0, nullptr, "Forcing low quality render mode because of the video hardware caps\n");
  // 23
  auto accepted = [&](D3DFORMAT f) {
    return s.mpD3D->CheckDeviceFormat(s.mCaps.AdapterOrdinal, s.mCaps.DeviceType, mode.Format, 0, D3DRTYPE_TEXTURE,
                                      f) == S_OK;
  };
  const bool v8u8 = accepted(D3DFMT_V8U8), l6v5u5 = accepted(D3DFMT_L6V5U5), x8l8 = accepted(D3DFMT_X8L8V8U8);
  const bool luminance = (s.mCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAPLUMINANCE) != 0;
  // The luminance formats need the luminance bump op, V8U8 needs the plain bump op, and X8R8G8B8
  // is the fallback.
  if (x8l8 && luminance) s.mBumpFormat = D3DFMT_X8L8V8U8;
  else if (l6v5u5 && luminance) s.mBumpFormat = D3DFMT_L6V5U5;
  else if (v8u8 && (s.mCaps.TextureOpCaps & D3DTEXOPCAPS_BUMPENVMAP)) s.mBumpFormat = D3DFMT_V8U8;
  else s.mBumpFormat = D3DFMT_X8R8G8B8;
  // 24-25
  const uint32_t filters = s.mCaps.TextureFilterCaps;
  // Anisotropic filtering needs pixel level 3 and the cap. Maximum anisotropy is capped at 4 on
  // all 16 samplers, so a cap of 16 sets 4.
  s.mMinFilter =
      s.mPixelShaderLevel == 3 && (filters & D3DPTFILTERCAPS_MINFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  s.mMagFilter =
      s.mPixelShaderLevel == 3 && (filters & D3DPTFILTERCAPS_MAGFANISOTROPIC) ? D3DTEXF_ANISOTROPIC : D3DTEXF_LINEAR;
  s.mMipFilter = (filters & D3DPTFILTERCAPS_MIPFLINEAR) ? D3DTEXF_LINEAR : D3DTEXF_POINT;
  if (s.mMinFilter == D3DTEXF_ANISOTROPIC || s.mMagFilter == D3DTEXF_ANISOTROPIC)
    for (uint32_t sampler = 0; sampler < 16; ++sampler)
      s.mpDevice->SetSamplerState(sampler, D3DSAMP_MAXANISOTROPY, std::min<uint32_t>(s.mCaps.MaxAnisotropy, 4));
  // 26
  const int32_t encodings[7] = {0, 1, 1, 3, 1, 1, 1};
  std::copy(std::begin(encodings), std::end(encodings), s.mVertexEncodings);
  if (s.mVertexShaderLevel >= 2) {
    if ((s.mCaps.DeclTypes & D3DDTCAPS_SHORT2N) && (s.mCaps.DeclTypes & D3DDTCAPS_SHORT4N))
      s.mVertexEncodings[2] = s.mVertexEncodings[4] = 4;
    if ((s.mCaps.DeclTypes & D3DDTCAPS_USHORT2N) && (s.mCaps.DeclTypes & D3DDTCAPS_USHORT4N)) s.mVertexEncodings[5] = 5;
  }
  // 27
  Z7EffectManager::Initialize();
  Z7EffectManager::MarkSamplerCacheStale();
  // 28
  if (!s.mbEffectQualityInitialised) {
    s.mbEffectQualityInitialised = true;
    s.mRenderQualityLevel = s.mbVertexShadersEmulated ? 3 : ProcessorCount(s) < 2 ? 4 : 5;
    s.mShadowQuality = 2;
    Z7EffectManager::SetCurQualityLevel(s.mRenderQualityLevel);
  }
  // 29
  RenderPassInfo::BuildTable();
  RenderTargetTable::Reset();
  InitStaticResources();
  // 30
  if (s.mbWindowed) Call(Hooks().mRestoreWindowPosition);
  // 31
  s.mpDevice->SetRenderState(D3DRS_LIGHTING, 0);
  if (FileSysBase* fs = FileSysBase::Get()) fs->SetCurrentDirectoryByIndex(2);
  s.mpDevice->EvictManagedResources();
  // 32
  if (!s.mbWindowed) Call(Hooks().mApplyFullscreenStyles);
  if (const auto& foreground = Hooks().mSetForeground) foreground(s.mWindow);
  Call(Hooks().mUpdateAllProjections);
  // 33
  if (s.mbLetterbox) {
    RenderViewport v;
    ComputeLetterbox(s.mBackbufferWidth, s.mBackbufferHeight, v.mX, v.mY, v.mWidth, v.mHeight);
    v.mMinZ = 0.0f;
    v.mMaxZ = 1.0f;
    SetD3DViewport(v);
  }
  // 34
  Z7RenderStateBlock::InvalidateCache();
  s.mbResetPending = false;
  s.mbReady = true;
  // Reset listeners take no arguments; the creation listener gets the sizes, the flags and the
  // levels.
  if (reset) {
    if (const auto& listener = Hooks().mOnReset) listener();
  } else if (const auto& listener = Hooks().mOnCreated) {
    listener(s.mBackbufferWidth, s.mBackbufferHeight, s.mbWindowed, s.mbSRGB, s.mVertexShaderLevel, s.mPixelShaderLevel,
             s.mRenderQualityLevel);
  }
  return true;
}

bool RenderDevice::Shutdown() {
  RenderDeviceState& s = DeviceState();
  // The order is static resources, then surfaces, fonts, effect manager and targets, then
  // callbacks, and last the device and Direct3D; it always answers true.
  ReleaseStaticResources();
  Release(s.mpBackBuffer);
  for (d3d::Surface* surface : s.mTargetStack) surface->Release();
  for (d3d::Surface* surface : s.mDepthStack) surface->Release();
  s.mTargetStack.clear();
  s.mDepthStack.clear();
  FontCache::ReleaseAll();
  if (Z7EffectManager::Exists()) {
    Z7EffectManager::Shutdown();
    RenderTargetTable::ReleaseAll();
    ClearAfterEffectTrees();
    Z7RenderTarget::DestroyAll();
  }
  // Callbacks are removed only while a device exists, because only device creation registered
  // them.
  if (PropertySet* prefs = s.mpDevice ? RenderPreferences() : nullptr) RemoveCallbacks(*prefs);
  Release(s.mpDevice);
  ReleaseDirect3D(s);
  s.mbReady = false;
  s.mbInScene = false;
  if (const auto& listener = Hooks().mOnShutdown) listener();
  return true;
}

bool RenderDevice::IsCreated() { return DeviceState().mpDevice != nullptr; }
bool RenderDevice::IsReady() { return DeviceState().mbReady; }
d3d::Device* RenderDevice::GetD3DDevice() { return DeviceState().mpDevice; }
d3d::Surface* RenderDevice::GetBackBufferSurface() { return DeviceState().mpBackBuffer; }

bool RenderDevice::AcquireBackBuffer() {
  RenderDeviceState& s = DeviceState();
  // The previous reference is released first, so repeated calls hold only one back-buffer
  // reference.
  Release(s.mpBackBuffer);
  if (!s.mpDevice) return false;
  s.mpDevice->GetRenderTarget(0, &s.mpBackBuffer);
  return s.mpBackBuffer != nullptr;
}

// ---- display modes

bool RenderDevice::IsFullscreenModeSupported(int32_t width, int32_t height) {
  RenderDeviceState& s = DeviceState();
  // Only adapter 0's X8R8G8B8 modes are checked, by exact width and height; the refresh rate is
  // ignored.
  if (!s.mpD3D) return false;
  const uint32_t count = s.mpD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (s.mpD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode) == S_OK && int64_t(mode.Width) == width &&
        int64_t(mode.Height) == height)
      return true;
  }
  return false;
}

// Each size is appended once, so modes that differ only in refresh rate collapse into one entry;
// entries already in list count as known.
void RenderDevice::GetDisplayResolutions(DCArray<Vector2>& list) {
  RenderDeviceState& s = DeviceState();
  if (!s.mpD3D) return;
  const uint32_t count = s.mpD3D->GetAdapterModeCount(0, D3DFMT_X8R8G8B8);
  for (uint32_t i = 0; i < count; ++i) {
    D3DDISPLAYMODE mode;
    if (s.mpD3D->EnumAdapterModes(0, D3DFMT_X8R8G8B8, i, &mode) != S_OK) continue;
    const Vector2 v(float(mode.Width), float(mode.Height));
    bool known = false;
    for (int32_t k = 0; k < list.GetSize() && !known; ++k) {
      const float dx = list[k].x - v.x, dy = list[k].y - v.y;
      known = dx * dx + dy * dy < 1e-6f;
    }
    if (!known) list.Append(v);
  }
}

// The smallest width difference wins, and a smaller one resets the height bound. Among equal width
// differences, the last with the smallest height difference wins. For 1366x768 against 1280x720,
// 1360x768 and 1920x1080, the answer is 1360x768. An empty list leaves the sizes unchanged.
void RenderDevice::FindClosestDisplayMode(int32_t& width, int32_t& height) {
  DCArray<Vector2> list;
  GetDisplayResolutions(list);
  int64_t bestW = 999999, bestH = 999999;
  int32_t w = width, h = height;
  for (int32_t i = 0; i < list.GetSize(); ++i) {
    const int64_t mw = int64_t(list[i].x), mh = int64_t(list[i].y);
    const int64_t dw = std::llabs(mw - width), dh = std::llabs(mh - height);
    if (dw < bestW) bestH = 999999;
    if (dw <= bestW && dh <= bestH) {
      bestW = dw;
      bestH = dh;
      w = int32_t(mw);
      h = int32_t(mh);
    }
  }
  width = w;
  height = h;
}

// ---- settings

int32_t RenderDevice::GetFullscreenAAQuality() {
  int quality = 0;
  if (PropertySet* prefs = RenderPreferences()) prefs->GetKeyValue<int>(kPrefAAQuality, quality, 1);
  // A stored -1 reads as 1, and missing preferences read as 0.
  return quality == -1 ? 1 : quality;
}

void RenderDevice::ToggleWindowed(bool writePreference) {
  RenderDeviceState& s = DeviceState();
  s.mbWindowed = !s.mbWindowed;
  if (PropertySet* prefs = writePreference ? RenderPreferences() : nullptr)
    prefs->SetKeyValue<bool>(kRenderPrefWindowed, &s.mbWindowed, true);
  // Only the switch to windowed applies styles here; fullscreen styles are applied at step 32 of
  // CreateDevice.
  if (s.mbWindowed) Call(Hooks().mApplyWindowedStyles);
  s.mbResetPending = true;
}

void RenderDevice::OnWindowedChanged(bool windowed) {
  // Comparing first makes a repeated value do nothing, so the preference that ToggleWindowed
  // writes back cannot toggle again.
  if (windowed != DeviceState().mbWindowed) ToggleWindowed(true);
}

namespace {
// The size callbacks: a change of at least 1e-6 (squared) is stored,
// written back and asks for a reset.
void TakeSize(Vector2& current, const Vector2& size, const Symbol& key) {
  const float dx = size.x - current.x, dy = size.y - current.y;
  // A move from 1280 to 1280.0005 is ignored, because its squared change is 2.5e-7.
  if (dx * dx + dy * dy < 1e-6f) return;
  current = size;
  if (PropertySet* prefs = RenderPreferences()) prefs->SetKeyValue<Vector2>(key, &current, true);
  DeviceState().mbResetPending = true;
}
} // namespace

void RenderDevice::OnWindowSizeChanged(Vector2 size) {
  TakeSize(DeviceState().mWindowSize, size, kRenderPrefWindowSize);
}

void RenderDevice::OnFullscreenSizeChanged(Vector2* size) {
  if (size) TakeSize(DeviceState().mFullscreenSize, *size, kRenderPrefFullscreenSize);
}

void RenderDevice::OnFullscreenAAQualityChanged(int quality) {
  // Values below -1 are clamped: -5 is stored as -1, which GetFullscreenAAQuality reads as 1. A
  // reset is asked for even when the value is unchanged.
  const int clamped = std::max(quality, -1);
  if (PropertySet* prefs = RenderPreferences()) prefs->SetKeyValue<int>(kPrefAAQuality, &clamped, true);
  DeviceState().mbResetPending = true;
}

void RenderDevice::OnFXAntiAliasingChanged(bool on) { DeviceState().mbFXAA = on; }
void RenderDevice::OnFXAntiAliasingTypeChanged(int type) { DeviceState().mFXAAType = type; }

void RenderDevice::OnBackgroundColorChanged(Color* color) {
  if (!color) return;
  Color& c = DeviceState().mClearColor;
  // Only red, green and blue are copied; the clear color keeps its alpha.
  c.r = color->r;
  c.g = color->g;
  c.b = color->b;
}

void RenderDevice::OnLowQualityRenderChanged(bool on) { DeviceState().mbLowQualityRender = on; }

void RenderDevice::OnTextureQualityChanged(int quality) {
  RenderDeviceState& s = DeviceState();
  if (quality == s.mTextureQuality) return;
  s.mTextureQuality = quality;
  // A new quality unloads every cached Z7Texture, so textures load again under it.
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->UnloadAllOfType(GetMetaClassDescription<Z7Texture>());
}

bool RenderDevice::IsWindowed() { return DeviceState().mbWindowed; }
Vector2 RenderDevice::GetWindowSize() { return DeviceState().mWindowSize; }
Vector2 RenderDevice::GetFullscreenSize() { return DeviceState().mFullscreenSize; }
bool RenderDevice::IsResetPending() { return DeviceState().mbResetPending; }
bool RenderDevice::IsSoftwareVertexProcessing() { return DeviceState().mbSoftwareVP; }
bool RenderDevice::AreVertexShadersEmulated() { return DeviceState().mbVertexShadersEmulated; }
uint32_t RenderDevice::GetVertexShaderLevel() { return DeviceState().mVertexShaderLevel; }
uint32_t RenderDevice::GetPixelShaderLevel() { return DeviceState().mPixelShaderLevel; }
int32_t RenderDevice::GetMultisampleLevel() { return DeviceState().mMultisampleLevel; }
bool RenderDevice::IsSRGBInUse() { return DeviceState().mbSRGB; }
bool RenderDevice::GetForcedAlphaEnablesZWrites() { return DeviceState().mbForcedAlphaZWrites; }
bool RenderDevice::GetAutomaticAlphaSort() { return DeviceState().mbAutomaticAlphaSort; }
bool RenderDevice::GetExtendedSpecular() { return DeviceState().mbExtendedSpecular; }
bool RenderDevice::GetLegacyLightLimits() { return DeviceState().mbLegacyLightLimits; }
bool RenderDevice::GetFXAntiAliasing() { return DeviceState().mbFXAA; }
int32_t RenderDevice::GetFXAntiAliasingType() { return DeviceState().mFXAAType; }
bool RenderDevice::GetLowQualityRender() { return DeviceState().mbLowQualityRender; }
int32_t RenderDevice::GetTextureQuality() { return DeviceState().mTextureQuality; }
Color RenderDevice::GetClearColor() { return DeviceState().mClearColor; }
d3d::D3DFORMAT RenderDevice::GetBumpmapFormat() { return DeviceState().mBumpFormat; }
d3d::D3DTEXTUREFILTERTYPE RenderDevice::GetMinFilter() { return DeviceState().mMinFilter; }
d3d::D3DTEXTUREFILTERTYPE RenderDevice::GetMagFilter() { return DeviceState().mMagFilter; }
d3d::D3DTEXTUREFILTERTYPE RenderDevice::GetMipFilter() { return DeviceState().mMipFilter; }
int32_t RenderDevice::GetVertexEncoding(int index) {
  // An index outside 0 to 6 returns 0.
  return index >= 0 && index < 7 ? DeviceState().mVertexEncodings[index] : 0;
}
int32_t RenderDevice::GetRenderQualityLevel() { return DeviceState().mRenderQualityLevel; }
int32_t RenderDevice::GetShadowQuality() { return DeviceState().mShadowQuality; }
void RenderDevice::SetShadowQuality(int32_t quality) { DeviceState().mShadowQuality = quality; }

void RenderDeviceTesting::ResetState() {
  RenderDeviceState& s = DeviceState();
  // Everything is shut down first, then the state is replaced by defaults. The processor override
  // survives, so a test keeps it across the reset.
  if (s.mpDevice || s.mpD3D) RenderDevice::Shutdown();
  const int processors = s.mProcessorCountOverride;
  s = RenderDeviceState();
  s.mProcessorCountOverride = processors;
  Z7RenderStateBlock::InvalidateCache();
}

void RenderDeviceTesting::SetProcessorCount(int count) { DeviceState().mProcessorCountOverride = count; }
