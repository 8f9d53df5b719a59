#pragma once
#include "core/Long32.h"
#include "core/SArray.h"
#include "meta/PendingType.h"

#include <cstdint>

struct MetaClassDescription;

// The packed render-state and sampler-state words, the effect parameter
// set and the vertex declaration, as the reflection layer describes them.
// The render device fills the default blocks during its set-up; until then
// they are zero.

struct Z7SamplerStateBlock {
  static constexpr char kMetaTypeName[] = "class Z7SamplerStateBlock";
  static void InitMetaClassDescription(MetaClassDescription& description);
  // The device's default sampler word (zero until the device sets it up).
  static Z7SamplerStateBlock& Default();

  ULong32 mData{0};
};

struct Z7RenderStateBlock {
  static constexpr char kMetaTypeName[] = "class Z7RenderStateBlock";
  static void InitMetaClassDescription(MetaClassDescription& description);
  // The device's default render state (zero until the device sets it up);
  // blocks made through the description start as copies of it.
  static Z7RenderStateBlock& Default();
  // Sends the block's fields that differ from the last applied block to the
  // device (a stand-in so far: RenderStateBlockStandIn.cpp).
  static void Apply(const Z7RenderStateBlock& block);

  SArray<ULong32, 3> mData{};
};

struct Z7EffectParameters {
  static constexpr char kMetaTypeName[] = "class Z7EffectParameters";
  static void InitMetaClassDescription(MetaClassDescription& description);

  SArray<ULong32, 8> mParameters{};
};

struct Z7VertexDeclaration {
  static constexpr char kMetaTypeName[] = "class Z7VertexDeclaration";
  static void InitMetaClassDescription(MetaClassDescription& description);

  ULong32 mStreamFlags{0};
};

// Render resources that the type registration names before the render
// work builds them.
class Z7EffectBinary {
public:
  ENGINE_PENDING_META_TYPE("class Z7EffectBinary");
};
class BlendMode {
public:
  ENGINE_PENDING_META_TYPE("class BlendMode");
};
