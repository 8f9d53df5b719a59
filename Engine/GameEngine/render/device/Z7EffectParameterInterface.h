#pragma once
// One block of a draw's shader inputs (its matrices, material, lights ...):
// it hashes itself into one state hash, names the variance bits it needs of
// the effect variant, and writes itself into an effect. A render instance
// carries one per slot; an effect writes a slot only when the current pass
// needs it and its hash differs from the one it wrote last in that pass.
// Per-frame interfaces live in the render frame heap and are dropped with
// it. Main thread only.
#include "render/device/FnvHash.h"
#include "render/device/RenderStateTypes.h"

#include <cstdint>

class Z7Effect;

class Z7EffectParameterInterface {
public:
  // The slots of a render instance; slot s is bit (1 << s) of a pass's
  // needed-interface mask.
  enum Slot { kMatrices, kSkinning, kMaterial, kTextures, kLights, kShadows, kSpotLight, kAEScreenSpace, kSlotCount };

  Z7EffectParameterInterface() = default;
  virtual ~Z7EffectParameterInterface() = default;
  // Recomputes the state hash (and, for some, the variance bits) from the
  // block's fields; whoever refills an interface calls it again.
  virtual void ComputeStateHash() {}
  // Writes the block into the effect's current pass; previous is the
  // interface last applied in the same slot of this pass, or null.
  virtual void ApplyToEffect(Z7Effect&, const Z7EffectParameters&, const Z7EffectParameterInterface*) const {}

  // The shared empty block of every unfilled slot: hash 0, so never applied.
  static Z7EffectParameterInterface& NullInterface();

  uint32_t mStateHash = 0;
  uint32_t mVarianceBits = 0;
};
