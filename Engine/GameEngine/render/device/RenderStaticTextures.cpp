/*
 * Owns the renderer's fixed textures in one Slots record. The record holds raw owning pointers for
 * solid white and black, a bordered spotlight texture, a bump-map lookup, two disc environment
 * maps and six toon gradients, plus two handles for lookup textures loaded from files. Every
 * Create step stores its result through Replace, which deletes the slot's earlier texture, so
 * running creation again does not leak. Release empties every slot and handle. The getters return
 * the raw pointers, which stay null until creation and become null again after Release.
 */
#include "render/device/RenderStaticTextures.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7Texture.h"
#include "resource/Handle.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace plat::d3d9;

namespace {

// Toon textures cover shade counts 2 to 7; the slot index is the count minus kFirstToon, e.g. 5
// shades is mpToon[3].
constexpr int kFirstToon = 2, kToonCount = 6;

struct Slots {
  Z7Texture* mpWhite = nullptr;
  Z7Texture* mpBlack = nullptr;
  Z7Texture* mpSpotLightWhite = nullptr;
  Z7Texture* mpBumpmapLookup = nullptr;
  Z7Texture* mpDiffuseEnv = nullptr;
  Z7Texture* mpDiffuseBumpEnv = nullptr;
  Z7Texture* mpToon[kToonCount] = {};
  Handle<Z7Texture> mBeckmann;
  Handle<Z7Texture> mMlaa;
};

Slots& GetSlots() {
  // The record is heap-allocated on first call and never deleted, so it stays usable during static
  // destruction.
  static Slots* slots = new Slots;
  return *slots;
}

// The slot's earlier texture goes first.
Z7Texture* Replace(Z7Texture*& slot, Z7Texture* texture) {
  // Deleting null does nothing, so first-time creation needs no special case; the new pointer is
  // returned so callers can configure it in one expression.
  delete slot;
  slot = texture;
  return texture;
}

Z7Texture* SolidColor(float r, float g, float b, const char* name) {
  auto* t = new Z7Texture;
  t->mName = name;
  t->CreateSolidColor(r, g, b);
  return t;
}

// The handle is pointed at the name again only when the cache no longer
// holds its record (unloaded and dropped); a record whose load failed stays
// failed, so the file is not tried again at every use.
Z7Texture* LookupTexture(Handle<Z7Texture>& handle, const char* name) {
  const HandleObjectInfo* info = handle.GetHandleObjectInfo();
  // A handle that was never set has no info, so its first use points it at the file name.
  if (!info || (!info->IsLoaded() && !info->IsLoadable())) handle = Handle<Z7Texture>(String(name));
  return handle.GetObject();
}

} // namespace

namespace StaticResources {

void CreateSolidColorTextures() {
  Replace(GetSlots().mpWhite, SolidColor(1.0f, 1.0f, 1.0f, "Static White Texture"));
  Replace(GetSlots().mpBlack, SolidColor(0.0f, 0.0f, 0.0f, "Static Black Texture"));
}

void CreateSpotLightTexture() {
  Z7Texture* t = Replace(GetSlots().mpSpotLightWhite, SolidColor(1.0f, 1.0f, 1.0f, "Static Spot Light White Texture"));
  // Starts from the default sampler word, so fields not touched here, such as sRGB, keep the
  // default. The texture then gets border addressing, filtering off and border colour 0.
  uint32_t word = Z7SamplerStateBlock::Default().mData;
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressU, Z7SamplerStateBlock::kBorder);
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressV, Z7SamplerStateBlock::kBorder);
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kFilterOn, 0);
  Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kBorderColor, 0);
  t->mSamplerState.mData = word;
}

void CreateBumpmapLookup() {
  Z7Texture* t = Replace(GetSlots().mpBumpmapLookup, new Z7Texture);
  t->SetupBumpmapLookup();
}

void CreateDiscEnvMaps() {
  // Both maps are 128 square. Contrast 127 spans texel values 0 to 254 and contrast 40 spans 87 to
  // 167 (low = 127 - contrast, high = 127 + contrast).
  Replace(GetSlots().mpDiffuseEnv, RenderDevice::CreateDiscEnvTexture(128, 127))->mName = "Static Diffuse Env Map";
  Replace(GetSlots().mpDiffuseBumpEnv, RenderDevice::CreateDiscEnvTexture(128, 40))->mName =
      "Static Diffuse Bump Lightmap Env Map";
}

void CreateToonTextures() { RenderDevice::CreateToonTextures(); }

} // namespace StaticResources

// Maps texel (i, j) to u, v in [-1, 1]; texels outside the unit disc get low. Inside it, value =
// (1 - d) x (high - low) + low, with d the squared radius. Example at contrast 127: the centre
// gives 254 and the rim tends to 0.
Z7Texture* RenderDevice::CreateDiscEnvTexture(uint32_t size, int32_t contrast) {
  auto* t = new Z7Texture;
  t->CreateEmpty(size, size, true, false);
  int32_t pitch = 0;
  auto* bits = static_cast<uint8_t*>(t->LockLevel(0, &pitch));
  // If level 0 cannot be locked, the texture is returned unfilled.
  if (!bits) return t;
  const float low = float(127 - contrast), high = float(127 + contrast);
  // For size 1 the divisor would be 0; using 1 puts the single texel at u = v = -1.
  const float last = float(size > 1 ? size - 1 : 1);
  for (uint32_t j = 0; j < size; ++j)
    for (uint32_t i = 0; i < size; ++i) {
      const float u = float(i) / last * 2.0f - 1.0f, v = float(j) / last * 2.0f - 1.0f;
      const float d = u * u + v * v;
      float value = low;
      if (d < 1.0f) {
        const float s = std::sqrt(1.0f - d);
        const float t255 = std::clamp(s * s * 255.0f, 0.0f, 255.0f);
        value = t255 / 255.0f * (high - low) + low;
      }
      // The pitch gives the bytes per row and each texel takes 4 bytes. Grey goes into the first
      // three bytes, truncated toward zero, and the fourth byte is 0.
      uint8_t* texel = bits + size_t(j) * uint32_t(pitch) + i * 4;
      texel[0] = texel[1] = texel[2] = uint8_t(int32_t(value));
      texel[3] = 0;
    }
  t->UnlockLevel(0);
  return t;
}

// Makes six 64x64 gradients from 0.7 grey to white, passing the shade count n as the last
// argument. Clamped U and V addressing keeps the ends from wrapping into each other.
void RenderDevice::CreateToonTextures() {
  Slots& s = GetSlots();
  for (int n = kFirstToon; n < kFirstToon + kToonCount; ++n) {
    auto* t = new Z7Texture;
    t->CreateGradient(64, 64, Color(0.7f, 0.7f, 0.7f, 1.0f), Color(1.0f, 1.0f, 1.0f, 1.0f), uint32_t(n));
    uint32_t word = t->mSamplerState.mData;
    Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressU, Z7SamplerStateBlock::kClamp);
    Z7SamplerStateBlock::SetField(word, Z7SamplerStateBlock::kAddressV, Z7SamplerStateBlock::kClamp);
    t->mSamplerState.mData = word;
    // The names run from ToonTexture_2 to ToonTexture_7.
    t->mName = ("ToonTexture_" + std::to_string(n)).c_str();
    Replace(s.mpToon[n - kFirstToon], t);
  }
}

Z7Texture* RenderDevice::GetToonTexture(int32_t shades) {
  // Any count other than 2, 3, 5, 6 or 7 falls back to 4; e.g. 9 returns mpToon[2].
  const int32_t n = (shades == 2 || shades == 3 || shades == 5 || shades == 6 || shades == 7) ? shades : 4;
  return GetSlots().mpToon[n - kFirstToon];
}

Z7Texture* RenderDevice::GetBeckmannLookupTexture() {
  return LookupTexture(GetSlots().mBeckmann, "beckmann_lookup.d3dtx");
}
Z7Texture* RenderDevice::GetMlaaLookupTexture() { return LookupTexture(GetSlots().mMlaa, "mlaa_lookup.d3dtx"); }

namespace StaticTextures {

Z7Texture* GetWhite() { return GetSlots().mpWhite; }
Z7Texture* GetBlack() { return GetSlots().mpBlack; }
Z7Texture* GetSpotLightWhite() { return GetSlots().mpSpotLightWhite; }
Z7Texture* GetBumpmapLookup() { return GetSlots().mpBumpmapLookup; }
Z7Texture* GetDiffuseEnvMap() { return GetSlots().mpDiffuseEnv; }
Z7Texture* GetDiffuseBumpLightmapEnvMap() { return GetSlots().mpDiffuseBumpEnv; }

void Release() {
  Slots& s = GetSlots();
  // Replace with null deletes each texture and leaves the slot null.
  for (Z7Texture** slot :
       {&s.mpWhite, &s.mpBlack, &s.mpSpotLightWhite, &s.mpBumpmapLookup, &s.mpDiffuseEnv, &s.mpDiffuseBumpEnv})
    Replace(*slot, nullptr);
  for (Z7Texture*& toon : s.mpToon) Replace(toon, nullptr);
  // Emptied handles have no info, so the next lookup points them at their files again.
  s.mBeckmann = Handle<Z7Texture>();
  s.mMlaa = Handle<Z7Texture>();
}

} // namespace StaticTextures
