#pragma once
#include "core/Long32.h"
#include "core/SArray.h"
#include "meta/EnumWrapper.h"

#include <cstdint>

struct MetaClassDescription;

// The packed render-state and sampler-state words, the effect parameter
// set and the vertex declaration, as the reflection layer describes them.
// The render device fills the default blocks during its set-up; until then
// they are zero.

// A texture's addressing, filtering, border colour and sRGB switch in one
// word; the layout is computed once at start-up (InitLayout).
struct Z7SamplerStateBlock {
  static constexpr char kMetaTypeName[] = "class Z7SamplerStateBlock";
  static void InitMetaClassDescription(MetaClassDescription& description);
  enum Field { kAddressU, kAddressV, kFilterOn, kBorderColor, kSRGB, kFieldCount };
  enum Address : uint32_t { kClamp = 0, kWrap = 1, kBorder = 2 };
  // The device's default word: U and V wrap, filtering on (zero until
  // InitLayout).
  static Z7SamplerStateBlock& Default();
  static void InitLayout();
  static void SetField(uint32_t& word, int field, uint32_t value);
  static uint32_t GetField(uint32_t word, int field);
  static uint32_t Merge(uint32_t word, uint32_t other, uint32_t mask);
  static uint32_t FieldMask(int field);

  ULong32 mData{0};
};

// Depth, culling, alpha test, blending, separate alpha blending, stencil
// and depth bias packed into three words: 27 fields, each in one word.
// Apply sends only the fields that differ from the last applied block.
struct Z7RenderStateBlock {
  static constexpr char kMetaTypeName[] = "class Z7RenderStateBlock";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static constexpr int kFieldCount = 27;
  enum Field {
    kMarker,
    kDepthBias,
    kZEnable,
    kZWriteEnable,
    kZFunc,
    kCullMode,
    kCullMirror,
    kAlphaTestEnable,
    kAlphaFunc,
    kAlphaRef,
    kAlphaBlendEnable,
    kBlendOp,
    kSrcBlend,
    kDestBlend,
    kColorWriteEnable,
    kSeparateAlphaBlendEnable,
    kBlendOpAlpha,
    kSrcBlendAlpha,
    kDestBlendAlpha,
    kStencilEnable,
    kStencilFail,
    kStencilZFail,
    kStencilPass,
    kStencilFunc,
    kStencilRef,
    kStencilMask,
    kStencilWriteMask
  };
  struct FieldLayout {
    uint32_t mWord = 0, mShift = 0, mMask = 0;
  };

  // The device's default render state (zero until InitLayout); blocks made
  // through the description start as copies of it.
  static Z7RenderStateBlock& Default();
  // Computes the field layout and the default block, once at start-up.
  static void InitLayout();
  static const FieldLayout& Layout(int field) { return sLayout[field]; }
  // Inline: submission sets a dozen fields per drawn triangle set.
  static void SetField(Z7RenderStateBlock& block, int field, uint32_t value) {
    const FieldLayout& f = sLayout[field];
    const uint32_t word = block.mData[int(f.mWord)];
    block.mData[int(f.mWord)] = (word & ~f.mMask) | ((value << f.mShift) & f.mMask);
  }
  static uint32_t GetField(const Z7RenderStateBlock& block, int field) {
    const FieldLayout& f = sLayout[field];
    return (uint32_t(block.mData[int(f.mWord)]) & f.mMask) >> f.mShift;
  }
  static void Merge(Z7RenderStateBlock& out, const Z7RenderStateBlock& a, const Z7RenderStateBlock& b,
                    const Z7RenderStateBlock& mask);
  static void SetBlendMode(Z7RenderStateBlock& block, int mode, bool hasAlpha);
  // Sends the block's fields that differ from the last applied block to the
  // device; after InvalidateCache every field.
  static void Apply(const Z7RenderStateBlock& block);
  // The cached block becomes all ones (at start and after every creation or
  // reset of the device).
  static void InvalidateCache();
  static const Z7RenderStateBlock& Cached();
  // Variance bits of the effects: 0x80000 alpha, 0x20000 alpha fog.
  static uint32_t GetEffectFeatures(const Z7RenderStateBlock& block);
  // The field widths folded into a running FNV-1 hash.
  static void HashLayout(uint32_t& hash);

  bool operator==(const Z7RenderStateBlock& other) const {
    return mData[0] == other.mData[0] && mData[1] == other.mData[1] && mData[2] == other.mData[2];
  }

  SArray<ULong32, 3> mData{};

private:
  // Filled by InitLayout; all zero before it, so fields set earlier are lost.
  static FieldLayout sLayout[kFieldCount];
};
inline Z7RenderStateBlock::FieldLayout Z7RenderStateBlock::sLayout[Z7RenderStateBlock::kFieldCount];

// One FNV-1 step: hash = (hash * 16777619) XOR value, in 32 bits.
inline void FNV1Step(uint32_t& hash, uint32_t value) { hash = (hash * 16777619u) ^ value; }

// A set of shader parameters: bit (i mod 32) of word (i div 32) is
// registry parameter i (Z7EffectParameterRegistry); 256 bits, of which
// 229 name a parameter.
struct Z7EffectParameters {
  static constexpr char kMetaTypeName[] = "class Z7EffectParameters";
  static void InitMetaClassDescription(MetaClassDescription& description);

  void Clear() {
    for (int i = 0; i < 8; ++i) mParameters[i] = 0;
  }
  void SetBit(int index) { mParameters[index >> 5] = mParameters[index >> 5] | (1u << (index & 31)); }
  void ClearBit(int index) { mParameters[index >> 5] = mParameters[index >> 5] & ~(1u << (index & 31)); }
  bool Test(int index) const { return (uint32_t(mParameters[index >> 5]) >> (index & 31)) & 1u; }
  Z7EffectParameters& operator|=(const Z7EffectParameters& other) {
    for (int i = 0; i < 8; ++i) mParameters[i] = mParameters[i] | other.mParameters[i];
    return *this;
  }
  bool Intersects(const Z7EffectParameters& other) const {
    for (int i = 0; i < 8; ++i)
      if (uint32_t(mParameters[i]) & uint32_t(other.mParameters[i])) return true;
    return false;
  }
  bool operator==(const Z7EffectParameters& other) const {
    for (int i = 0; i < 8; ++i)
      if (mParameters[i] != other.mParameters[i]) return false;
    return true;
  }
  bool operator!=(const Z7EffectParameters& other) const { return !(*this == other); }
  // Eight FNV-1 steps, one per word in order.
  void AddToHash(uint32_t& hash) const {
    for (int i = 0; i < 8; ++i) FNV1Step(hash, mParameters[i]);
  }

  SArray<ULong32, 8> mParameters{};
};

struct Z7VertexDeclaration {
  static constexpr char kMetaTypeName[] = "class Z7VertexDeclaration";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ULong32 mStreamFlags{0};
};

// The blend mode of materials and mesh properties, set from and shown as
// its value names: "Default" (-1, drawn as "Normal") and the device's
// blend modes 0 to 9.
struct BlendMode : EnumBase {
  static constexpr char kMetaTypeName[] = "class BlendMode";
  static constexpr char kEnumShortName[] = "BlendMode";
  static constexpr MetaEnumRow kEnumValues[] = {
      {"Default", -1},           {"Normal", 0}, {"Alpha", 1},    {"Alpha Alpha Test", 2}, {"Alpha Test", 3},
      {"Inverse Alpha Test", 4}, {"Add", 5},    {"Multiply", 6}, {"Inverse Multiply", 7}, {"Alpha Add", 8},
      {"Alpha Subtract", 9}};
  static void InitMetaClassDescription(MetaClassDescription& d) { BuildEnumWrapper<BlendMode>(d); }
  int32_t mVal;
};
