/*
 * Packs render and sampler states into bit fields of 32-bit words, builds their default blocks,
 * maps blend modes onto fields and sends a block to the Direct3D device. InitLayout must run
 * before SetField or GetField, since both read the layouts it computes from the width tables.
 * Apply compares each field with a cached copy of the last block sent and issues only the changed
 * states.
 */
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"

#include <cstring>

using namespace plat::d3d9;

namespace {

// Bit width of each render-state field, in field order. These 27 widths fill three words: word 0
// ends exactly at bit 32 after 13 fields, word 1 takes 10 fields up to bit 30, and word 2 takes
// the last 4 fields up to bit 27.
constexpr uint32_t kRenderWidths[Z7RenderStateBlock::kFieldCount] = {1, 1, 1, 1, 4, 2, 1, 1, 4, 8, 1, 3, 4, 4,
                                                                     4, 1, 3, 4, 4, 1, 3, 3, 3, 3, 8, 8, 8};
// These widths total 14 bits, so all five fields fit in the one word of a sampler block.
constexpr uint32_t kSamplerWidths[Z7SamplerStateBlock::kFieldCount] = {4, 4, 1, 4, 1};

Z7RenderStateBlock::FieldLayout gSamplerLayout[Z7SamplerStateBlock::kFieldCount];

const Z7RenderStateBlock kAllOnes = [] {
  Z7RenderStateBlock b;
  for (int i = 0; i < 3; ++i) b.mData[i] = 0xFFFFFFFFu;
  return b;
}();

// All ones from the start: the first Apply sends every field.
Z7RenderStateBlock gCached = kAllOnes; // same file, defined after it

template <size_t N>
void ComputeLayout(const uint32_t (&widths)[N], Z7RenderStateBlock::FieldLayout* out) {
  uint32_t word = 0, bit = 0;
  for (size_t i = 0; i < N; ++i) {
    // A field never straddles two words; one that would run past bit 31 starts the next word at
    // bit 0, and the remaining bits stay unused.
    if (bit + widths[i] > 32) {
      ++word;
      bit = 0;
    }
    out[i].mWord = word;
    out[i].mShift = bit;
    // A full-word field is handled apart because 1u << 32 is undefined. For example, width 3 at
    // bit 12 gives the mask 0x7000.
    out[i].mMask = widths[i] >= 32 ? 0xFFFFFFFFu : ((1u << widths[i]) - 1u) << bit;
    bit += widths[i];
  }
}

uint32_t DepthBiasBits(bool on) {
  // The block only stores whether bias is on; the on state sends a fixed bias of 9.6e-7.
  // D3DRS_DEPTHBIAS takes the float's bit pattern as a DWORD, and memcpy copies those bits without
  // aliasing the float.
  const float bias = on ? 9.6e-7f : 0.0f;
  uint32_t bits;
  std::memcpy(&bits, &bias, sizeof bits);
  return bits;
}

} // namespace

// ---- sampler words

void Z7SamplerStateBlock::InitLayout() {
  ComputeLayout(kSamplerWidths, gSamplerLayout);
  uint32_t word = 0;
  SetField(word, kAddressU, kWrap);
  SetField(word, kAddressV, kWrap);
  SetField(word, kFilterOn, 1);
  Default().mData = word;
}

uint32_t Z7SamplerStateBlock::FieldMask(int field) { return gSamplerLayout[field].mMask; }

void Z7SamplerStateBlock::SetField(uint32_t& word, int field, uint32_t value) {
  const auto& f = gSamplerLayout[field];
  word = (word & ~f.mMask) | ((value << f.mShift) & f.mMask);
}

uint32_t Z7SamplerStateBlock::GetField(uint32_t word, int field) {
  const auto& f = gSamplerLayout[field];
  return (word & f.mMask) >> f.mShift;
}

uint32_t Z7SamplerStateBlock::Merge(uint32_t word, uint32_t other, uint32_t mask) {
  return (word & ~mask) | (other & mask);
}

// ---- render-state blocks

void Z7RenderStateBlock::InitLayout() {
  ComputeLayout(kRenderWidths, sLayout);
  Z7RenderStateBlock b;
  SetField(b, kMarker, 1);
  SetField(b, kZEnable, 1);
  SetField(b, kZFunc, D3DCMP_LESSEQUAL);
  SetField(b, kCullMode, D3DCULL_CW);
  SetField(b, kAlphaFunc, 1);
  SetField(b, kBlendOp, D3DBLENDOP_ADD);
  SetField(b, kSrcBlend, D3DBLEND_ONE);
  SetField(b, kDestBlend, D3DBLEND_ZERO);
  SetField(b, kColorWriteEnable, 15);
  Default() = b;
}

void Z7RenderStateBlock::Merge(Z7RenderStateBlock& out, const Z7RenderStateBlock& a, const Z7RenderStateBlock& b,
                               const Z7RenderStateBlock& mask) {
  // Each set bit in mask takes its value from b, and each clear bit keeps a. out may alias a or b,
  // since each word is read before it is written.
  for (int i = 0; i < 3; ++i) out.mData[i] = (a.mData[i] & ~uint32_t(mask.mData[i])) | (b.mData[i] & mask.mData[i]);
}

void Z7RenderStateBlock::SetBlendMode(Z7RenderStateBlock& block, int mode, bool hasAlpha) {
  // With alpha, the opaque and plain add modes become their alpha-blended counterparts. For
  // example, kBlendAdd becomes kBlendAlphaAdd, which scales the source by its alpha.
  if (hasAlpha) {
    if (mode == RenderDevice::kBlendNormal || mode == RenderDevice::kBlendDefault) mode = RenderDevice::kBlendAlpha;
    else if (mode == RenderDevice::kBlendAlphaTest) mode = RenderDevice::kBlendAlphaAlphaTest;
    else if (mode == RenderDevice::kBlendAdd) mode = RenderDevice::kBlendAlphaAdd;
  }
  auto blend = [&](uint32_t op, uint32_t src, uint32_t dest) {
    SetField(block, kAlphaBlendEnable, 1);
    SetField(block, kBlendOp, op);
    SetField(block, kSrcBlend, src);
    SetField(block, kDestBlend, dest);
  };
  auto alphaTest = [&](uint32_t on, uint32_t func, uint32_t ref) {
    SetField(block, kAlphaTestEnable, on);
    if (on) {
      SetField(block, kAlphaFunc, func);
      SetField(block, kAlphaRef, ref);
    }
  };
  // Unlisted modes leave the block as it was. The modes that switch blending off keep the old
  // blend op and factors in the block.
  switch (mode) {
    case RenderDevice::kBlendDefault:
    case RenderDevice::kBlendNormal:
      SetField(block, kAlphaTestEnable, 0);
      SetField(block, kAlphaBlendEnable, 0);
      break;
    case RenderDevice::kBlendAlpha:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      break;
    case RenderDevice::kBlendAlphaAlphaTest:
      // The alpha test passes alpha above 127; kBlendInvAlphaTest keeps alpha below 128, the exact
      // complement.
      alphaTest(1, D3DCMP_GREATER, 127);
      blend(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA);
      break;
    case RenderDevice::kBlendAlphaTest:
      alphaTest(1, D3DCMP_GREATER, 127);
      SetField(block, kAlphaBlendEnable, 0);
      break;
    case RenderDevice::kBlendInvAlphaTest:
      alphaTest(1, D3DCMP_LESS, 128);
      SetField(block, kAlphaBlendEnable, 0);
      break;
    case RenderDevice::kBlendAdd:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ONE);
      break;
    case RenderDevice::kBlendMultiply:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_ADD, D3DBLEND_DESTCOLOR, D3DBLEND_ZERO);
      break;
    case RenderDevice::kBlendInvMultiply:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR);
      break;
    case RenderDevice::kBlendAlphaAdd:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
      break;
    case RenderDevice::kBlendAlphaSubtract:
      alphaTest(0, 0, 0);
      blend(D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE);
      break;
    default: break;
  }
}

uint32_t Z7RenderStateBlock::GetEffectFeatures(const Z7RenderStateBlock& block) {
  const bool blending = GetField(block, kAlphaBlendEnable) != 0;
  auto alphaFactor = [&](int field) {
    const uint32_t v = GetField(block, field);
    return v == D3DBLEND_SRCALPHA || v == D3DBLEND_INVSRCALPHA;
  };
  uint32_t features = 0;
  // kBlendAlpha yields 0x80000 alone. kBlendAdd yields 0x20000, plus 0x80000 only if a
  // separate-alpha factor uses source alpha.
  if (GetField(block, kAlphaTestEnable) || (blending && (alphaFactor(kSrcBlend) || alphaFactor(kDestBlend) ||
                                                         alphaFactor(kSrcBlendAlpha) || alphaFactor(kDestBlendAlpha))))
    features |= 0x80000;
  if (blending && GetField(block, kSrcBlend) != D3DBLEND_SRCALPHA) features |= 0x20000;
  return features;
}

void Z7RenderStateBlock::HashLayout(uint32_t& hash) {
  for (uint32_t width : kRenderWidths) FNV1Step(hash, width);
}

// Call this when the device's states may no longer match the cache; otherwise Apply skips states
// it wrongly takes as set.
void Z7RenderStateBlock::InvalidateCache() { gCached = kAllOnes; }
const Z7RenderStateBlock& Z7RenderStateBlock::Cached() { return gCached; }

void Z7RenderStateBlock::Apply(const Z7RenderStateBlock& block) {
  // No valid block is all ones, so an equal block is never the forced case.
  if (block == gCached) return;
  Device* device = RenderDevice::GetD3DDevice();
  // Returns before updating the cache, so as far as the cache knows this block was never sent.
  if (!device) return;
  // Forced after start-up or InvalidateCache, which sends every field without comparing.
  const bool forced = gCached == kAllOnes;
  auto send = [&](D3DRENDERSTATETYPE state, uint32_t value) {
    device->SetRenderState(state, value);
    RenderDevice::CountStateCall();
  };
  auto field = [&](D3DRENDERSTATETYPE state, int f, uint32_t offset = 0) {
    const uint32_t value = GetField(block, f);
    // The offset applies only to the sent value. The stencil op and func fields store values one
    // below the Direct3D ones, so a stored 0 sends 1.
    if (forced || value != GetField(gCached, f)) send(state, value + offset);
  };
  field(D3DRS_ZENABLE, kZEnable);
  field(D3DRS_ZFUNC, kZFunc);
  field(D3DRS_ZWRITEENABLE, kZWriteEnable);
  field(D3DRS_ALPHABLENDENABLE, kAlphaBlendEnable);
  field(D3DRS_BLENDOP, kBlendOp);
  field(D3DRS_SRCBLEND, kSrcBlend);
  field(D3DRS_DESTBLEND, kDestBlend);
  field(D3DRS_COLORWRITEENABLE, kColorWriteEnable);
  // Cull mode and mirror share one device state, so a change in either resends it. Mirror 1 swaps
  // clockwise and counter-clockwise, and any other cull value passes through unchanged.
  const uint32_t cull = GetField(block, kCullMode), mirror = GetField(block, kCullMirror);
  if (forced || cull != GetField(gCached, kCullMode) || mirror != GetField(gCached, kCullMirror)) {
    uint32_t value = cull;
    if (mirror == 1 && cull == D3DCULL_CW) value = D3DCULL_CCW;
    else if (mirror == 1 && cull == D3DCULL_CCW) value = D3DCULL_CW;
    send(D3DRS_CULLMODE, value);
  }
  field(D3DRS_ALPHATESTENABLE, kAlphaTestEnable);
  field(D3DRS_ALPHAFUNC, kAlphaFunc);
  field(D3DRS_ALPHAREF, kAlphaRef);
  field(D3DRS_SEPARATEALPHABLENDENABLE, kSeparateAlphaBlendEnable);
  field(D3DRS_BLENDOPALPHA, kBlendOpAlpha);
  field(D3DRS_SRCBLENDALPHA, kSrcBlendAlpha);
  field(D3DRS_DESTBLENDALPHA, kDestBlendAlpha);
  field(D3DRS_STENCILENABLE, kStencilEnable);
  field(D3DRS_STENCILFAIL, kStencilFail, 1);
  field(D3DRS_STENCILZFAIL, kStencilZFail, 1);
  field(D3DRS_STENCILPASS, kStencilPass, 1);
  field(D3DRS_STENCILFUNC, kStencilFunc, 1);
  field(D3DRS_STENCILREF, kStencilRef);
  field(D3DRS_STENCILMASK, kStencilMask);
  field(D3DRS_STENCILWRITEMASK, kStencilWriteMask);
  const uint32_t bias = GetField(block, kDepthBias);
  if (forced || bias != GetField(gCached, kDepthBias)) send(D3DRS_DEPTHBIAS, DepthBiasBits(bias != 0));
  // The cache takes the whole block, including fields that send no device state, such as kMarker.
  gCached = block;
}
