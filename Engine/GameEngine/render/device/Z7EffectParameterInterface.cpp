/*
 * Holds the shared pieces behind the parameter blocks: the process-wide null block, one record of
 * what each slot last wrote in the current pass, small colour, vector and texture setters, and the
 * loop that writes a render instance's needed blocks. EndPass clears that record, so each pass
 * starts by writing every needed slot whose hash is non-zero.
 */
#include "render/device/Z7EffectParameterInterface.h"

#include "core/Color.h"
#include "core/NeverDestroyed.h"
#include "core/Vector.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7Effect.h"
#include "render/device/Z7RenderPassLists.h"

Z7EffectParameterInterface& Z7EffectParameterInterface::NullInterface() {
  // Kept to program exit: instances of a frame may still point at it.
  static NeverDestroyed<Z7EffectParameterInterface> sNull;
  return *sNull;
}

// One record shared by every effect, not one per effect.
Z7Effect::AppliedSlots& Z7Effect::Applied() {
  static AppliedSlots sApplied;
  return sApplied;
}

bool Z7Effect::SetColor(int parameter, const Color& color, bool isLinear) {
  Color c = color;
  // Colours not flagged linear are converted from gamma only when the device renders in sRGB.
  if (RenderDevice::IsSRGBInUse() && !isLinear) c.GammaToLinear();
  const float v[4] = {c.r, c.g, c.b, c.a};
  return SetVector(parameter, v);
}

bool Z7Effect::SetVector3(int parameter, const Vector3& v, float w) {
  const float r[4] = {v.x, v.y, v.z, w};
  return SetVector(parameter, r);
}

bool Z7Effect::SetTextureIfAny(int parameter, Z7Texture* texture) {
  return texture ? SetTexture(parameter, texture) : false;
}

bool Z7Effect::ApplyParameterInterfaces(Z7RenderInst& instance, const Z7EffectParameters& parameters, uint32_t needed) {
  AppliedSlots& applied = Applied();
  bool any = false;
  for (int slot = 0; slot < Z7EffectParameterInterface::kSlotCount; ++slot) {
    if (!(needed & (1u << slot))) continue;
    // An unresolved slot is the null interface: hash 0, never written.
    const Z7EffectParameterInterface* block = instance.mpInterfaces[slot];
    const uint32_t hash = block ? block->mStateHash : 0;
    // A hash equal to the one last written in this pass skips the slot, so a block shared by
    // several draws is written once per pass.
    if (hash == applied.mHash[slot]) continue;
    // Read before the record is overwritten, so ApplyToEffect receives the block this one
    // replaces.
    const Z7EffectParameterInterface* previous = applied.mpInterface[slot];
    applied.mHash[slot] = hash;
    applied.mpInterface[slot] = block;
    BeginParameterBlock(slot);
    block->ApplyToEffect(*this, parameters, previous);
    EndParameterBlock(slot);
    any = true;
  }
  return any;
}

void Z7Effect::EndPass() {
  ClosePass();
  Applied() = AppliedSlots();
}
