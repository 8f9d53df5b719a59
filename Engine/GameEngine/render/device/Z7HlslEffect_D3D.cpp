/*
 * Implements the Direct3D 9 HLSL effect. Create turns compiled binary data into passes, each
 * holding vertex and pixel shaders, a register table per parameter, a register range per parameter
 * slot, and sampler state words. At draw time BeginPass binds a pass's shaders, and the Set
 * methods write values into process-wide shadow register arrays and mark them dirty.
 * EndParameterBlock uploads the range of the slot opened by BeginParameterBlock. BindSampler and
 * DrawInstance keep per-stage and last-vertex-array caches in the shared GlobalState to skip
 * repeated device calls, and End drops the shaders and the samplers the last pass bound.
 */
#include "Platform/D3DX/D3DX.h"
#include "core/ConsoleHook.h"
#include "core/String.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStatics.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7EffectBinary.h"
#include "render/device/Z7EffectBinaryData.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderPassLists.h"
#include "render/device/Z7Texture.h"
#include "render/device/Z7VertexArray.h"

#include <algorithm>
#include <cassert>
#include <cmath>
#include <cstring>

namespace d3d = plat::d3d9;
using Registry = Z7EffectParameterRegistry;

// One state for all effects: the shadows, dirty flags, stage caches and last vertex array are
// shared by every effect instance, so one effect's writes and bindings are seen by the next.
Z7HlslEffect_D3D::GlobalState Z7HlslEffect_D3D::sGlobal;

// ------------------------------------------------------------------ passes

Z7HlslEffect_D3D::Pass::Pass() : mStateBlock(Z7RenderStateBlock::Default()), mStateMask(Z7RenderStateBlock::Default()) {
  // -1 marks a parameter the shader does not use; WriteRegisters and SetTexture skip it.
  std::fill(std::begin(mVertexRegisters), std::end(mVertexRegisters), -1);
  std::fill(std::begin(mPixelRegisters), std::end(mPixelRegisters), -1);
}

// The shader pointers move and are nulled in the source, so only the destination pass releases
// them and a vector of passes can move its elements without a double release.
Z7HlslEffect_D3D::Pass::Pass(Pass&& o) noexcept
    : mpVertexShader(o.mpVertexShader),
      mpPixelShader(o.mpPixelShader),
      mStreamFlags(o.mStreamFlags),
      mStateBlock(o.mStateBlock),
      mStateMask(o.mStateMask),
      mParameters(o.mParameters),
      mNeededInterface(o.mNeededInterface),
      mbFixedFunctionFog(o.mbFixedFunctionFog) {
  std::copy(std::begin(o.mVertexRegisters), std::end(o.mVertexRegisters), mVertexRegisters);
  std::copy(std::begin(o.mPixelRegisters), std::end(o.mPixelRegisters), mPixelRegisters);
  std::copy(std::begin(o.mVertexRanges), std::end(o.mVertexRanges), mVertexRanges);
  std::copy(std::begin(o.mPixelRanges), std::end(o.mPixelRanges), mPixelRanges);
  o.mpVertexShader = nullptr;
  o.mpPixelShader = nullptr;
}

Z7HlslEffect_D3D::Pass::~Pass() { ReleaseShaders(); }

// The pointers are nulled after release, so a second call, or the destructor after an explicit
// call, releases nothing more.
void Z7HlslEffect_D3D::Pass::ReleaseShaders() {
  if (mpVertexShader) mpVertexShader->Release();
  if (mpPixelShader) mpPixelShader->Release();
  mpVertexShader = nullptr;
  mpPixelShader = nullptr;
}

// ------------------------------------------------------------------ creation

Z7HlslEffect_D3D::Z7HlslEffect_D3D(int32_t effect, uint32_t variance) : Z7Effect(effect, variance) {
  // These defaults hold only until Create zeroes both arrays and fills the words the binary names.
  const uint32_t word = Z7SamplerStateBlock::Default().mData;
  std::fill(std::begin(mSamplerWords), std::end(mSamplerWords), word);
  std::fill(std::begin(mSamplerMasks), std::end(mSamplerMasks), word);
}

Z7HlslEffect_D3D::~Z7HlslEffect_D3D() = default;

Z7Effect* Z7EffectBinaryDataHlsl_D3D::CreateEffect(Z7EffectBinary& owner) {
  return Z7HlslEffect_D3D::Create(*this, owner);
}

namespace {

// The highest version token a shader level runs (level 3 runs every sound
// one); 0 refuses all.
uint32_t HighestVersion(uint32_t level, bool pixel) {
  // CreateShader checks the kind first, then compares whole tokens against the cap. Level 0
  // returns 0, which no token of either kind lies at or below, and any level above 2 gets the
  // highest cap.
  switch (level) {
    case 0: return 0;
    case 1: return pixel ? 0xFFFF0102u : 0xFFFE0101u;
    case 2: return pixel ? 0xFFFF0200u : 0xFFFE0200u;
    default: return pixel ? 0xFFFF0300u : 0xFFFE0300u;
  }
}

// The bytecode's shader, or null after "Shader compile failed".
template <class Shader>
Shader* CreateShader(const BinaryBuffer& code, bool pixel) {
  // A negative size counts as empty; the copy below takes bytes/4 words, so a trailing partial
  // word is dropped.
  const uint32_t bytes = uint32_t(std::max(0, code.mDataSize));
  const uint32_t version = d3d::D3DXGetShaderVersion(code.mpData, bytes);
  const uint32_t kind = pixel ? 0xFFFF0000u : 0xFFFE0000u;
  const uint32_t level = pixel ? RenderDevice::GetPixelShaderLevel() : RenderDevice::GetVertexShaderLevel();
  Shader* shader = nullptr;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  // The device reads tokens up to the end token: it gets only bytecode whose
  // end token lies inside the buffer.
  if (device && d3d::D3DXIsShaderBytecodeSound(code.mpData, bytes) && (version & 0xFFFF0000u) == kind &&
      version <= HighestVersion(level, pixel)) {
    // The bytecode is copied into 32-bit words before the device reads it.
    std::vector<uint32_t> tokens(bytes / 4);
    std::memcpy(tokens.data(), code.mpData, bytes);
    const d3d::HRESULT hr =
        pixel ? device->CreatePixelShader(tokens.data(), &shader) : device->CreateVertexShader(tokens.data(), &shader);
    // Any failing HRESULT leaves null, so the single message below covers both the rejected and
    // the failed case.
    if (hr != d3d::S_OK) shader = nullptr;
  }
  if (!shader) ConsoleHookPrint(0, "Render", "Shader compile failed\n");
  return shader;
}

// Fills one shader's register table from the compiled locations; entries
// the shadows or the sampler stages cannot hold are left out, silently:
// such compiled data is damaged, and the pass simply never writes them.
void FillRegisters(const DCArray<Z7EffectBinaryDataCg::ParameterLocation>& locations, int platform,
                   int32_t* registers) {
  for (int32_t i = 0; i < locations.mSize; ++i) {
    const int32_t parameter = locations[i].mParameter, location = locations[i].mLocation;
    // The 64-bit sum keeps a large register count from wrapping: with 256 shadow registers,
    // location 250 needing 8 registers fails (258 > 256) and stays -1.
    bool fits = parameter >= 0 && parameter < Registry::kCount && location >= 0;
    // Texture parameters' locations are sampler stages, so they are checked against the stage
    // count instead of the shadows.
    if (fits && Registry::IsTexture(parameter)) fits = location < Z7HlslEffect_D3D::kStageCount;
    else if (fits)
      fits = location < Z7HlslEffect_D3D::kShadowRegisters &&
             int64_t(location) + Registry::GetRegisterCount(parameter, platform) <= Z7HlslEffect_D3D::kShadowRegisters;
    if (fits) registers[parameter] = location;
  }
}

// One contiguous range per parameter slot, derived from the register table; EndParameterBlock
// uploads that range in one call.
void ComputeRanges(const int32_t* registers, int platform, Z7HlslEffect_D3D::Range* ranges) {
  for (int slot = 0; slot < Registry::kSlotCount; ++slot)
    ranges[slot] = Registry::ComputeRange(registers, platform, Registry::GetSlotSet(slot));
}

} // namespace

Z7HlslEffect_D3D* Z7HlslEffect_D3D::Create(const Z7EffectBinaryDataHlsl_D3D& v, const Z7EffectBinary& owner) {
  // The effect is returned even when a shader fails; its passes are then cleared and IsValid
  // answers false.
  auto* effect = new Z7HlslEffect_D3D(owner.mEffectType, v.mVariance);
  effect->mEffectFeatures = owner.mEffectFeatures;
  // Reserving up front means passes are not moved while the loop adds them.
  effect->mPasses.reserve(size_t(std::max(0, v.mPasses.mSize)));
  bool failed = false;
  for (int32_t p = 0; p < v.mPasses.mSize; ++p) {
    const Z7EffectBinaryDataCg::Pass& source = v.mPasses[p];
    Pass& pass = effect->mPasses.emplace_back();
    pass.mStateBlock = source.mStateBlock;
    pass.mStateMask = source.mStateMask;
    pass.mStreamFlags = source.mVertexDecl.mStreamFlags;
    pass.mParameters = source.mParameters;
    pass.mNeededInterface = source.mNeededInterface;
    // A missing program is only reported and leaves a null shader, which IsValid rejects. A
    // program that fails to compile sets failed instead, and that empties every pass.
    if (source.mVertexProgram.mDataSize <= 0) {
      ConsoleHookPrint(0, "Render", "No vertex shader\n");
    } else if ((pass.mpVertexShader = CreateShader<d3d::VertexShader>(source.mVertexProgram, false))) {
      FillRegisters(source.mVertexParameters, v.mPlatform, pass.mVertexRegisters);
      ComputeRanges(pass.mVertexRegisters, v.mPlatform, pass.mVertexRanges);
    } else {
      failed = true;
    }
    if (source.mFragmentProgram.mDataSize <= 0) {
      ConsoleHookPrint(0, "Render", "No pixel shader\n");
    } else if ((pass.mpPixelShader = CreateShader<d3d::PixelShader>(source.mFragmentProgram, true))) {
      FillRegisters(source.mFragmentParameters, v.mPlatform, pass.mPixelRegisters);
      ComputeRanges(pass.mPixelRegisters, v.mPlatform, pass.mPixelRanges);
    } else {
      failed = true;
    }
    // With this variance bit set and no pixel register for the fog colour, the pass uses the
    // device's fog: the bit marks the colour as a parameter so the interfaces still supply it.
    if ((uint32_t(v.mVariance) & 0x10000u) && pass.mPixelRegisters[Registry::kFogColor] < 0) {
      pass.mbFixedFunctionFog = 1;
      pass.mParameters.SetBit(Registry::kFogColor);
      // The fog colour comes from the matrices interface (slot 0), so that
      // slot is needed beside the material slot the fog rule names.
      pass.mNeededInterface |= 0x4u | 0x1u;
    }
  }
  // One failing shader empties the whole effect rather than leaving some passes drawable.
  if (failed) effect->mPasses.clear();
  std::fill(std::begin(effect->mSamplerWords), std::end(effect->mSamplerWords), 0u);
  std::fill(std::begin(effect->mSamplerMasks), std::end(effect->mSamplerMasks), 0u);
  // Only texture parameters listed in the binary get sampler words, indexed from kFirstTexture;
  // all others keep zero word and mask.
  for (int32_t i = 0; i < v.mSamplerState.mSize; ++i) {
    const Z7EffectBinaryDataCg::SamplerState& state = v.mSamplerState[i];
    if (!Registry::IsTexture(state.mParameter)) continue;
    effect->mSamplerWords[state.mParameter - Registry::kFirstTexture] = state.mStateBlock.mData;
    effect->mSamplerMasks[state.mParameter - Registry::kFirstTexture] = state.mStateMask.mData;
  }
  return effect;
}

// ------------------------------------------------------------------ parameters

template <class Write>
bool Z7HlslEffect_D3D::WriteRegisters(int parameter, int registers, Write write) {
  // The write callback receives a destination in the shadows and a register count clipped to the
  // registers left there: 12 registers at location 250 with 256 shadows get 6.
  if (!mpCurrentPass || parameter < 0 || parameter >= kParameterCount || registers <= 0) return false;
  GlobalState& g = sGlobal;
  const int32_t vr = mpCurrentPass->mVertexRegisters[parameter], pr = mpCurrentPass->mPixelRegisters[parameter];
  // Creation keeps every register below the shadows' end; a caller's count
  // is kept inside them too.
  if (vr >= 0 && vr < kShadowRegisters) {
    write(&g.mVertexShadow[vr][0], std::min(registers, kShadowRegisters - vr));
    g.mbVertexDirty = true;
  }
  if (pr >= 0 && pr < kShadowRegisters) {
    write(&g.mPixelShadow[pr][0], std::min(registers, kShadowRegisters - pr));
    g.mbPixelDirty = true;
  }
  // True when either shader uses the parameter.
  return vr >= 0 || pr >= 0;
}

bool Z7HlslEffect_D3D::SetFloat(int parameter, float value) {
  // A scalar fills all four components of its register.
  return WriteRegisters(parameter, 1, [value](float* r, int) { r[0] = r[1] = r[2] = r[3] = value; });
}

bool Z7HlslEffect_D3D::SetVector(int parameter, const float* value) {
  if (!value) return false;
  const bool used = WriteRegisters(parameter, 1, [value](float* r, int) { std::memcpy(r, value, 16); });
  // A fixed-fog pass has no shader register for the colour by definition:
  // the device's fog colour is what it reads, whatever the shaders use.
  if (parameter == Registry::kFogColor && mpCurrentPass && mpCurrentPass->mbFixedFunctionFog) {
    // Example: 0.5 scales to 127.5 and truncates to 127, and 1.0 gives 255; NaN fails the range
    // test and gives 0.
    auto channel = [](float c) -> uint32_t {
      const float scaled = c * 255.0f;
      // Truncation as an integer would do it, kept defined for any float.
      if (!(scaled > -2147483648.0f && scaled < 2147483648.0f)) return 0;
      return uint32_t(int32_t(scaled)) & 0xFFu;
    };
    // Packed as ARGB from an RGBA vector: alpha from component 3, then red, green and blue.
    const uint32_t argb =
        channel(value[3]) << 24 | channel(value[0]) << 16 | channel(value[1]) << 8 | channel(value[2]);
    if (d3d::Device* device = RenderDevice::GetD3DDevice()) device->SetRenderState(d3d::D3DRS_FOGCOLOR, argb);
  }
  return used;
}

bool Z7HlslEffect_D3D::SetVectorArray(int parameter, int count, const float* rows) {
  if (!rows) return false;
  // The count is in float4 registers of 16 bytes: 120 rows copy 1920 bytes, less when
  // WriteRegisters clips them.
  return WriteRegisters(parameter, count, [rows](float* r, int n) { std::memcpy(r, rows, size_t(n) * 16); });
}

bool Z7HlslEffect_D3D::SetMatrix(int parameter, const float* matrix) { return SetMatrixArray(parameter, 1, matrix); }

bool Z7HlslEffect_D3D::SetMatrixArray(int parameter, int count, const float* matrices) {
  // Each matrix takes four registers; the cap bounds count*4 before WriteRegisters clips it to the
  // shadows.
  if (!matrices || count <= 0 || count > kShadowRegisters) return false;
  return WriteRegisters(parameter, count * 4,
                        [matrices](float* r, int n) { std::memcpy(r, matrices, size_t(n) * 16); });
}

bool Z7HlslEffect_D3D::SetTexture(int parameter, Z7Texture* texture) {
  if (!mpCurrentPass || !Registry::IsTexture(parameter)) return false;
  // A parameter that both shaders sample binds both of its stages.
  const int32_t vs = mpCurrentPass->mVertexRegisters[parameter], ps = mpCurrentPass->mPixelRegisters[parameter];
  if (vs >= 0) SetSampler(*this, parameter, uint32_t(vs), texture);
  if (ps >= 0) SetSampler(*this, parameter, uint32_t(ps), texture);
  return vs >= 0 || ps >= 0;
}

// ------------------------------------------------------------------ passes and blocks

void Z7HlslEffect_D3D::BeginPass(int index) {
  // An out-of-range index changes nothing and leaves the previous pass current.
  if (index < 0 || index >= int(mPasses.size())) return;
  Pass& pass = mPasses[size_t(index)];
  if (d3d::Device* device = RenderDevice::GetD3DDevice()) {
    device->SetVertexShader(pass.mpVertexShader);
    device->SetPixelShader(pass.mpPixelShader);
    // Device fog is enabled only for the pass's lifetime; ClosePass turns it off again.
    if (pass.mbFixedFunctionFog) device->SetRenderState(d3d::D3DRS_FOGENABLE, 1);
  }
  mpCurrentPass = &pass;
  // The used-sampler bits restart with each pass, so End unbinds the stages recorded since the
  // last BeginPass.
  mUsedSamplers = 0;
}

void Z7HlslEffect_D3D::ClosePass() {
  if (mpCurrentPass && mpCurrentPass->mbFixedFunctionFog)
    if (d3d::Device* device = RenderDevice::GetD3DDevice()) device->SetRenderState(d3d::D3DRS_FOGENABLE, 0);
  mpCurrentPass = nullptr;
}

void Z7HlslEffect_D3D::End() {
  GlobalState& g = sGlobal;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  if (device) {
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
  }
  // Forgetting the last vertex array makes the next DrawInstance set the declaration, streams and
  // indices again.
  g.mpLastVertexArray = nullptr;
  g.mLastStreamFlags = 0;
  for (uint32_t s = 0; s < uint32_t(kStageCount); ++s) {
    if (!(mUsedSamplers & (1u << s))) continue;
    if (device) device->SetTexture(s, nullptr);
    g.mStageTexture[s] = nullptr;
    g.mStageState[s] = kUnknownSamplerState;
  }
}

void Z7HlslEffect_D3D::BeginParameterBlock(int slot) {
  if (!mpCurrentPass || slot < 0 || slot >= Registry::kSlotCount) return;
  // The ranges point into the current pass, so a block has to open after BeginPass and close
  // before the pass changes.
  mpVertexRange = &mpCurrentPass->mVertexRanges[slot];
  mpPixelRange = &mpCurrentPass->mPixelRanges[slot];
}

void Z7HlslEffect_D3D::EndParameterBlock(int) {
  GlobalState& g = sGlobal;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  // The whole slot range is uploaded from the shadows, not only the registers just written; a
  // write made with no open range stays dirty until some block with a range ends.
  if (device && g.mbVertexDirty && mpVertexRange && mpVertexRange->mCount > 0) {
    device->SetVertexShaderConstantF(uint32_t(mpVertexRange->mStart), &g.mVertexShadow[mpVertexRange->mStart][0],
                                     uint32_t(mpVertexRange->mCount));
    g.mbVertexDirty = false;
  }
  if (device && g.mbPixelDirty && mpPixelRange && mpPixelRange->mCount > 0) {
    device->SetPixelShaderConstantF(uint32_t(mpPixelRange->mStart), &g.mPixelShadow[mpPixelRange->mStart][0],
                                    uint32_t(mpPixelRange->mCount));
    g.mbPixelDirty = false;
  }
  // Both ranges are cleared, so a second EndParameterBlock without a new Begin uploads nothing.
  mpVertexRange = mpPixelRange = nullptr;
}

// False for an emptied effect and for any pass lacking either shader.
bool Z7HlslEffect_D3D::IsValid() {
  if (mPasses.empty()) return false;
  for (const Pass& pass : mPasses)
    if (!pass.mpVertexShader || !pass.mpPixelShader) return false;
  return true;
}

// ------------------------------------------------------------------ samplers

void Z7HlslEffect_D3D::BindSampler(const Z7HlslEffect_D3D& effect, int parameter, uint32_t stage, Z7Texture* texture) {
  GlobalState& g = sGlobal;
  // When the cache is flagged stale, every stage is forgotten, so the next bind of each stage
  // reaches the device.
  if (g.mbSamplerCacheStale) {
    g.mbSamplerCacheStale = false;
    std::fill(std::begin(g.mStageTexture), std::end(g.mStageTexture), nullptr);
    std::fill(std::begin(g.mStageState), std::end(g.mStageState), kUnknownSamplerState);
  }
  // A stage that already holds this texture is left as it is: no device call, no state merge, and
  // no used-sampler bit for this effect.
  if (stage >= uint32_t(kStageCount) || g.mStageTexture[stage] == texture) return;
  d3d::Device* device = RenderDevice::GetD3DDevice();
  if (!device) return;
  // A null texture, or one without a device texture, unbinds the stage but is recorded as the
  // stage's texture.
  if (!texture || !texture->mpD3DTexture) {
    device->SetTexture(stage, nullptr);
    g.mStageTexture[stage] = texture;
    return;
  }
  const int t = parameter - Registry::kFirstTexture;
  // The effect's word for this texture parameter is combined with the texture's own sampler state
  // under the effect's mask.
  const uint32_t merged =
      Z7SamplerStateBlock::Merge(texture->mSamplerState.mData, effect.mSamplerWords[t], effect.mSamplerMasks[t]);
  device->SetTexture(stage, texture->mpD3DTexture);
  const uint32_t old = g.mStageState[stage];
  if (merged != old) {
    // An unknown previous state sends every field; otherwise only fields whose values differ are
    // sent.
    const bool all = old == kUnknownSamplerState;
    auto changed = [&](int field) {
      return all || Z7SamplerStateBlock::GetField(merged, field) != Z7SamplerStateBlock::GetField(old, field);
    };
    // Any mode other than clamp or wrap becomes border addressing.
    auto address = [](uint32_t mode) -> uint32_t {
      return mode == Z7SamplerStateBlock::kClamp  ? d3d::D3DTADDRESS_CLAMP
             : mode == Z7SamplerStateBlock::kWrap ? d3d::D3DTADDRESS_WRAP
                                                  : d3d::D3DTADDRESS_BORDER;
    };
    using F = Z7SamplerStateBlock;
    if (changed(F::kAddressU))
      device->SetSamplerState(stage, d3d::D3DSAMP_ADDRESSU, address(F::GetField(merged, F::kAddressU)));
    if (changed(F::kAddressV))
      device->SetSamplerState(stage, d3d::D3DSAMP_ADDRESSV, address(F::GetField(merged, F::kAddressV)));
    // Border colour 1 gives opaque white; any other value gives 0.
    if (changed(F::kBorderColor))
      device->SetSamplerState(stage, d3d::D3DSAMP_BORDERCOLOR,
                              F::GetField(merged, F::kBorderColor) == 1 ? 0xFFFFFFFFu : 0u);
    // One on/off field drives all three filters: on uses the device's configured filters, off uses
    // point sampling.
    const bool filterOn = F::GetField(merged, F::kFilterOn) != 0;
    if (all || filterOn != (F::GetField(old, F::kFilterOn) != 0)) {
      device->SetSamplerState(stage, d3d::D3DSAMP_MINFILTER,
                              filterOn ? RenderDevice::GetMinFilter() : d3d::D3DTEXF_POINT);
      device->SetSamplerState(stage, d3d::D3DSAMP_MIPFILTER,
                              filterOn ? RenderDevice::GetMipFilter() : d3d::D3DTEXF_POINT);
      device->SetSamplerState(stage, d3d::D3DSAMP_MAGFILTER,
                              filterOn ? RenderDevice::GetMagFilter() : d3d::D3DTEXF_POINT);
    }
    // The sRGB state is sent only while sRGB is in use, but the merged word, including this field,
    // is recorded either way.
    if (RenderDevice::IsSRGBInUse() && changed(F::kSRGB))
      device->SetSamplerState(stage, d3d::D3DSAMP_SRGBTEXTURE, F::GetField(merged, F::kSRGB));
    g.mStageState[stage] = merged;
  }
  effect.mUsedSamplers |= 1u << stage;
  g.mStageTexture[stage] = texture;
}

// ------------------------------------------------------------------ drawing

void Z7HlslEffect_D3D::DrawInstance(Z7RenderInst& instance, int) {
  // Parameter interfaces are applied first so that their Set calls hit this pass's registers. The
  // instance's render state is then merged with the pass state under the pass mask and applied.
  Pass* pass = mpCurrentPass;
  // An instance with an effect always names its vertex array; one that does
  // not is skipped rather than read through.
  assert(instance.mpVertexArray && "a render instance with an effect needs a vertex array");
  if (!pass || !instance.mpVertexArray) return;
  ApplyParameterInterfaces(instance, pass->mParameters, pass->mNeededInterface);
  Z7RenderStateBlock state;
  Z7RenderStateBlock::Merge(state, instance.mStateBlock, pass->mStateBlock, pass->mStateMask);
  Z7RenderStateBlock::Apply(state);

  GlobalState& g = sGlobal;
  Z7VertexArray& array = *instance.mpVertexArray;
  // The declaration, streams and indices are set only when the array or the stream flags differ
  // from the last draw, whichever effect made it.
  if (g.mpLastVertexArray != &array || g.mLastStreamFlags != pass->mStreamFlags) {
    Z7VertexArrayEffectData_D3D* data = array.GetEffectData(kVertexArrayEffectDataKey.GetCRC(), pass->mStreamFlags);
    d3d::Device* device = RenderDevice::GetD3DDevice();
    // Without its declaration the array cannot be drawn.
    if (!data || !device) return;
    device->SetVertexDeclaration(data->mpDeclaration);
    for (uint32_t s = 0; s < data->mStreamCount; ++s)
      device->SetStreamSource(s, data->mpStreams[s], 0, data->mStrides[s]);
    device->SetIndices(data->mpIndexBuffer);
    g.mpLastVertexArray = &array;
    g.mLastStreamFlags = pass->mStreamFlags;
  }
  const bool indexed = array.GetIndexBuffer() != nullptr;
  // The vertex range is inclusive: min 10 and max 19 give 10 vertices.
  const uint32_t vertexCount = instance.mMaxVertex - instance.mMinVertex + 1;
  // Each draw node is its own device call, with its own primitive type, start and count, all
  // sharing the buffers bound above.
  for (const Z7RenderDrawNode* node = instance.mpDraws; node; node = node->mpNext) {
    const auto type = d3d::D3DPRIMITIVETYPE(node->mPrimitive);
    if (indexed) RenderDevice::DrawIndexed(type, instance.mMinVertex, vertexCount, node->mStart, node->mCount);
    else RenderDevice::Draw(type, node->mStart, node->mCount);
  }
}
