// Draws made at once, outside the scenes' pass lists: textured quads in
// pixels, a texture over the whole target, the dim-selection overlay, one
// full-screen screen-space pass, and the splash screens. Each builds one
// render instance on the stack, draws it through every pass of its effect
// and drops it.
#include "Platform/Time/Clock.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderDeviceState.h"
#include "render/device/StaticQuads.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7EffectMaterialInterface.h"
#include "render/device/Z7EffectMatricesInterface.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"
#include "resource/io/FileSysBase.h"

#include <algorithm>
#include <functional>

namespace {

constexpr int32_t kTextEffect = 3;
constexpr uint32_t kCullNone = 1, kLessEqual = 4;
constexpr double kSplashSeconds = 2.5;

std::function<double()>& SplashClock() {
  static std::function<double()> clock;
  return clock;
}

// Seconds on the engine's millisecond clock, which a headless run steps
// once per present, so a splash lasts the same number of frames each run.
double SplashSeconds() {
  if (const auto& clock = SplashClock()) return clock();
  return double(plat::Milliseconds()) / 1000.0;
}

Camera* CameraFor(const Matrix4& projection) {
  const auto& hook = RenderDevice::Hooks().mCameraForProjection;
  return hook ? hook(projection) : nullptr;
}

void SetQuadState(Z7RenderStateBlock& state, int blend, bool stencilOff) {
  Z7RenderStateBlock::SetBlendMode(state, blend, false);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kCullMode, kCullNone);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZEnable, 0);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZWriteEnable, 0);
  if (stencilOff) Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kStencilEnable, 0);
  Z7RenderStateBlock::SetField(state, Z7RenderStateBlock::kZFunc, kLessEqual);
}

// Draws the instance with pass `only` of the effect, or every pass (-1).
void DrawWithEffect(Z7Effect& effect, Z7RenderInst& inst, int only) {
  const int passes = effect.GetPassCount();
  for (int pass = 0; pass < passes; ++pass) {
    if (only >= 0 && pass != only) continue;
    effect.BeginPass(pass);
    effect.DrawInstance(inst, -1);
    effect.EndPass();
  }
  effect.End();
}

// The shared steps of the textured draws: the "Text" effect with the
// texture, the camera of the projection, the world and the colour.
void DrawTextured(Z7Texture* texture, const Matrix4& projection, const Matrix4* world, const Color& color, int blend) {
  // A texture that did not load draws nothing (not the black stand-in).
  if (!texture) return;
  Handle<Z7EffectBinary> binary = Z7EffectManager::GetEffect(kTextEffect, 0);
  Z7EffectBinary* fxb = binary.GetObject();
  if (!fxb) return;
  Z7RenderInst inst;
  Z7EffectTexturesInterface textures;
  textures.SetDiffuseTexture(texture);
  textures.ComputeStateHash();
  Z7EffectMatricesInterface matrices;
  matrices.mpCamera = CameraFor(projection);
  if (world) matrices.mWorld = *world;
  matrices.ComputeStateHash();
  Z7EffectMaterialInterface material;
  material.mDiffuseColor = color;
  material.ComputeStateHash();
  inst.mpInterfaces[Z7EffectParameterInterface::kTextures] = &textures;
  inst.mpInterfaces[Z7EffectParameterInterface::kMatrices] = &matrices;
  inst.mpInterfaces[Z7EffectParameterInterface::kMaterial] = &material;
  const uint32_t variance = inst.ResolveParameterInterfaces();
  Z7Effect* effect = fxb->FindOrCreateEffect(variance);
  if (!effect) return;
  SetQuadState(inst.mStateBlock, blend, false);
  inst.mpVertexArray = StaticResources::GetUnitQuad();
  Z7RenderDrawNode draw;
  draw.mPrimitive = int16_t(plat::d3d9::D3DPT_TRIANGLEFAN);
  draw.mCount = 2;
  inst.mpDraws = &draw;
  texture->EnsureAllMipsLoaded();
  inst.mpEffect = effect;
  DrawWithEffect(*effect, inst, -1);
}

} // namespace

void RenderDevice::DrawTexturedQuad(Z7Texture* texture, float width, float height, const Vector3& position,
                                    const Vector3& size, const Color& color, int blend) {
  if (const auto& trace = Hooks().mOnTexturedQuad) trace(texture, position, size, color);
  Matrix4 projection, world;
  projection.SetOrthoOffCenterLH(0.0f, width, 0.0f, height, 0.0f, 1.0f);
  world.Compose(size, Quaternion(), position);
  DrawTextured(texture, projection, &world, color, blend);
}

void RenderDevice::DrawFullScreenTexture(Z7Texture* texture, const Color& color, bool keep16By9, bool flip) {
  float r = 1.0f;
  if (keep16By9) {
    RenderViewport v;
    GetD3DViewport(v);
    // A viewport without height keeps the whole image.
    if (v.mHeight > 0) r = (float(v.mWidth) / float(v.mHeight)) / (16.0f / 9.0f);
  }
  const float left = (1.0f - r) * 0.5f;
  Matrix4 projection;
  projection.SetOrthoOffCenterLH(left, left + r, flip ? 1.0f : 0.0f, flip ? 0.0f : 1.0f, 0.0f, 1.0f);
  DrawTextured(texture, projection, nullptr, color, kBlendNormal);
}

void RenderDevice::DrawDimSelection(float x, float y, float width, float height) {
  Rect rect;
  GetViewportRect(rect);
  const float w = float(rect.Width()), h = float(rect.Height());
  if (!IsLetterboxed()) {
    x = std::clamp(x, 0.0f, w);
    y = std::clamp(y, 0.0f, h);
  }
  Handle<Z7Texture> texture{String("DimSelection.d3dtx")};
  DrawTexturedQuad(texture.GetObject(), w, h, Vector3(x, h - y - height, 0.0f), Vector3(width, height, 1.0f),
                   Color(1.0f, 1.0f, 1.0f, 1.0f), kBlendAlpha);
}

void RenderDevice::DrawScreenSpaceEffect(const Handle<Z7EffectBinary>& binary, Camera* camera, int pass,
                                         const Z7RenderInst* templateInst) {
  Z7EffectBinary* fxb = binary.GetObject();
  if (!fxb) return;
  Z7RenderInst inst;
  if (templateInst) inst = *templateInst;
  Z7EffectAEScreenSpaceInterface screen;
  screen.ComputeStateHash();
  inst.mpInterfaces[Z7EffectParameterInterface::kAEScreenSpace] = &screen;
  Z7EffectMatricesInterface matrices;
  if (!inst.mpInterfaces[Z7EffectParameterInterface::kMatrices]) {
    matrices.mpCamera = camera ? camera : CameraFor(Matrix4());
    matrices.ComputeStateHash();
    inst.mpInterfaces[Z7EffectParameterInterface::kMatrices] = &matrices;
  }
  const uint32_t variance = inst.ResolveParameterInterfaces();
  Z7Effect* effect = fxb->FindOrCreateEffect(variance);
  if (!effect) return;
  SetQuadState(inst.mStateBlock, kBlendNormal, true);
  inst.mpVertexArray = StaticResources::GetScreenQuad();
  Z7RenderDrawNode draw;
  draw.mPrimitive = int16_t(plat::d3d9::D3DPT_TRIANGLEFAN);
  draw.mCount = 2;
  inst.mpDraws = &draw;
  inst.mpEffect = effect;
  DrawWithEffect(*effect, inst, pass);
}

void RenderDevice::ShowSplashScreens() {
  FileSysBase* fs = FileSysBase::Get();
  if (!fs) return;
  FileNameSet names;
  fs->CollectResourceNames(names, "kzg_splash*.*");
  for (const String& name : names) {
    Handle<Z7Texture> handle{name};
    Z7Texture* texture = handle.GetObject();
    if (!texture) continue;
    if (const auto& shown = Hooks().mOnSplash) shown(name);
    const double start = SplashSeconds();
    while (SplashSeconds() - start < kSplashSeconds) {
      SetWindowViewport();
      // The device draws only between the scene's brackets, and the frame
      // loop shows the splash outside its render frame.
      const bool scene = !IsInScene() && BeginScene();
      DrawFullScreenTexture(texture, Color(1.0f, 1.0f, 1.0f, 1.0f), true, false);
      if (scene) EndScene();
      ResetWindowViewportFlag();
      Present();
      if (const auto& offer = Hooks().mOfferHardwareExit) offer();
    }
  }
}

void RenderDeviceTesting::SetSplashClock(std::function<double()> seconds) { SplashClock() = std::move(seconds); }
