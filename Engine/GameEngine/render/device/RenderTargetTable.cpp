/*
 * Keeps a map of numbered after-effect targets, each entry sized from the back buffer. An entry
 * acquires its pooled target lazily through EnsureTarget. Double-buffering adds a second target
 * that Swap alternates with the first. A frame runs BeginFrame, which clears the written flags and
 * double-buffers id 0, then EndFrame, which gives back every target while the entries stay. The
 * texel size set for one target is kept in a single shared value that the screen-space effects
 * read.
 */
#include "render/device/RenderTargetTable.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderHooks.h"
#include "render/device/Z7EffectManager.h"
#include "render/device/Z7RenderTarget.h"

namespace {

// The shared texel size stays zero until SetTexelSize first finds a sized target.
struct TexelSize {
  float u = 0.0f, v = 0.0f;
};
TexelSize& Texel() {
  static TexelSize texel;
  return texel;
}

// Ids 11 to 18 are the shadow maps; together with the blur chain 1 to 4 they are square.
bool IsShadowMapId(int32_t id) { return id >= 11 && id <= 18; }
bool IsSquareId(int32_t id) { return (id >= 1 && id <= 4) || IsShadowMapId(id); }

uint32_t GlowSize() {
  int32_t w = 0, h = 0;
  RenderDevice::GetBackbufferSize(w, h);
  const int32_t larger = w > h ? w : h;
  // Examples: 1280x720 gives 512, 800x600 gives 256 and 480x320 gives 128.
  return larger >= 1028 ? 512u : larger >= 516 ? 256u : 128u;
}

// Null-safe, and it always leaves the pointer null.
void Release(Z7RenderTarget*& target) {
  if (target) Z7RenderTarget::Release(target);
  target = nullptr;
}

} // namespace

// ------------------------------------------------------------------ entries

bool RenderTargetEntry::AllocSecond(RenderTargetEntry& entry, int mode) {
  Release(entry.mpSecond);
  // A shadow map's second target is 1024 square of kind 3, not the kind 2 of its first target; id
  // 25 takes kind 5 and every other id kind 1.
  if (IsShadowMapId(entry.mId)) entry.mpSecond = Z7RenderTarget::Acquire(1024, 1024, 3);
  else entry.mpSecond = Z7RenderTarget::Acquire(entry.mWidth, entry.mHeight, entry.mId == 25 ? 5 : 1);
  if (!entry.mpSecond) return false;
  if (mode & 1) {
    entry.mpCurrent = entry.mpTarget;
    entry.mpPrevious = nullptr;
  } else {
    entry.mpCurrent = entry.mpSecond;
    entry.mpPrevious = entry.mpTarget;
  }
  return true;
}

void RenderTargetEntry::ReleaseSecond(RenderTargetEntry& entry) {
  Release(entry.mpSecond);
  // With mpSecond null, GetCurrent falls back to mpTarget.
  entry.mpCurrent = entry.mpPrevious = nullptr;
}

bool RenderTargetEntry::Swap(RenderTargetEntry& entry) {
  if (!entry.mpSecond) return false;
  entry.mpPrevious = entry.mpCurrent;
  // Example: current is mpTarget, so mpSecond becomes current and mpTarget previous.
  entry.mpCurrent = entry.mpCurrent == entry.mpTarget ? entry.mpSecond : entry.mpTarget;
  return true;
}

Z7RenderTarget* RenderTargetEntry::GetCurrent(const RenderTargetEntry& entry) {
  return entry.mpSecond ? entry.mpCurrent : entry.mpTarget;
}

// ------------------------------------------------------------------ table

std::map<int32_t, RenderTargetEntry>& RenderTargetTable::Entries() {
  static std::map<int32_t, RenderTargetEntry> entries;
  return entries;
}

bool* RenderTargetTable::Substitutions() {
  // Ten switches, all false at start.
  static bool switches[kSubstitutionCount] = {};
  return switches;
}

int RenderTargetTable::GetKind(int32_t id) {
  if (IsShadowMapId(id)) return 2;
  if (id >= 23 && id <= 25) return 5;
  if (id == 28 || id == 29) return 4;
  if (id == 32 || id == 33) return 6;
  return 1;
}

void RenderTargetTable::Reset() {
  Entries().clear();
  // Remakes entries 0 to 33 so each holds its id, then sizes them.
  for (int32_t id = 0; id <= kLastId; ++id) GetEntry(id);
  SetSizes();
}

void RenderTargetTable::SetSizes() {
  int32_t w = 0, h = 0;
  RenderDevice::GetBackbufferSize(w, h);
  // Negative back-buffer sizes count as 0.
  const uint32_t W = uint32_t(w > 0 ? w : 0), H = uint32_t(h > 0 ? h : 0), S = GlowSize();
  for (auto& [id, entry] : Entries()) {
    // Entries that GetEntry made for other ids keep their sizes.
    if (id < 0 || id > kLastId) continue;
    uint32_t width = W, height = H;
    // With a glow size of 512, ids 1 to 4 are 512, 256, 128 and 64.
    if (id >= 1 && id <= 4) width = height = S >> (id - 1);
    else if (IsShadowMapId(id)) width = height = 1024;
    else if (id == 24 || id == 31) width = W >> 1, height = H >> 1;
    entry.mWidth = width;
    entry.mHeight = height;
  }
}

RenderTargetEntry& RenderTargetTable::GetEntry(int32_t id) {
  // Inserts only when absent, so an existing entry keeps its targets and sizes.
  auto [it, made] = Entries().try_emplace(id);
  if (made) it->second.mId = id;
  return it->second;
}

bool RenderTargetTable::EnsureTarget(int32_t id) {
  RenderTargetEntry& entry = GetEntry(id);
  // An existing target is kept as it is, even after SetSizes has changed the entry's size.
  if (entry.mpTarget) return true;
  // The outline target is drawn at twice the size where the shaders and the
  // after-effect quality allow it.
  if (id == 20 && RenderDevice::GetPixelShaderLevel() >= 3 && Z7EffectManager::GetAfterEffectQuality() <= 1)
    entry.mpTarget = Z7RenderTarget::Acquire(entry.mWidth * 2, entry.mHeight * 2, 1);
  // Falls back to the normal size when id 20 doesn't qualify for double size or that acquire
  // failed.
  if (!entry.mpTarget) entry.mpTarget = Z7RenderTarget::Acquire(entry.mWidth, entry.mHeight, GetKind(id));
  return entry.mpTarget != nullptr;
}

Z7Texture* RenderTargetTable::GetTexture(int32_t id) {
  // The range is checked first, so out-of-range ids never create entries.
  if (id < 0 || id > kLastId || !EnsureTarget(id)) return nullptr;
  Z7RenderTarget* target = RenderTargetEntry::GetCurrent(GetEntry(id));
  return target ? &target->mTexture : nullptr;
}

Z7Texture* RenderTargetTable::GetInputTexture(int32_t id) {
  // The lowest set switch wins: 0 reads id 6, 1 reads id 7, and k from 2 to 9 reads shadow map k -
  // 1 through the hook, which gives null when no hook is set.
  if (id == 0)
    for (int k = 0; k < kSubstitutionCount; ++k) {
      if (!Substitutions()[k]) continue;
      if (k == 0) return GetTexture(6);
      if (k == 1) return GetTexture(7);
      const auto& shadowMap = RenderDevice::Hooks().mSceneShadowMap;
      return shadowMap ? shadowMap(k - 1) : nullptr;
    }
  if (id < 0 || id > kLastId) return nullptr;
  RenderTargetEntry& entry = GetEntry(id);
  // During ping-pong passes the last-drawn target is read, not the one being drawn into.
  if (entry.mpPrevious) return &entry.mpPrevious->mTexture;
  return GetTexture(id);
}

void RenderTargetTable::ReleaseAll() {
  for (auto& [id, entry] : Entries()) {
    RenderTargetEntry::ReleaseSecond(entry);
    Release(entry.mpTarget);
  }
}

void RenderTargetTable::ReleaseTransient(bool swapMainFirst) {
  if (swapMainFirst) RenderTargetEntry::Swap(GetEntry(0));
  // Shadow maps and the remaining ids keep their targets across this call.
  for (int32_t id : {1, 2, 3, 4, 5, 8, 9, 10, 24, 25, 26, 27, 30, 31}) {
    RenderTargetEntry& entry = GetEntry(id);
    RenderTargetEntry::ReleaseSecond(entry);
    Release(entry.mpTarget);
    entry.mbWritten = false;
  }
}

void RenderTargetTable::SwapMain(bool swap) {
  if (swap) RenderTargetEntry::Swap(GetEntry(0));
}

void RenderTargetTable::ClearWrittenFlags() {
  for (auto& [id, entry] : Entries()) entry.mbWritten = false;
}

bool RenderTargetTable::BeginFrame() {
  ClearWrittenFlags();
  // AllocSecond runs only when id 0 has a target; mode 0 makes the second target current and the
  // first previous.
  return EnsureTarget(0) && RenderTargetEntry::AllocSecond(GetEntry(0), 0);
}

void RenderTargetTable::EndFrame() {
  RenderTargetEntry::ReleaseSecond(GetEntry(0));
  ReleaseAll();
}

bool RenderTargetTable::EnsureDoubleBuffered(int32_t id, int mode) {
  return EnsureTarget(id) && RenderTargetEntry::AllocSecond(GetEntry(id), mode);
}

void RenderTargetTable::EndDoubleBuffered(int32_t id) { RenderTargetEntry::ReleaseSecond(GetEntry(id)); }

void RenderTargetTable::SetTexelSize(int32_t id) {
  if (id < 0 || id > kLastId) return;
  Z7RenderTarget* target = GetEntry(id).mpTarget;
  // An absent or zero-sized target leaves the earlier texel size in place.
  if (!target || !target->mTexture.mWidth || !target->mTexture.mHeight) return;
  const float width = float(target->mTexture.mWidth), height = float(target->mTexture.mHeight);
  Texel().u = 1.0f / width;
  // Square targets use 1 / width for both axes.
  Texel().v = IsSquareId(id) ? 1.0f / width : 1.0f / height;
}

void RenderTargetTable::GetTexelSize(float& u, float& v) {
  u = Texel().u;
  v = Texel().v;
}

void RenderTargetTable::GetGlowSize(uint32_t& width, uint32_t& height) { width = height = GlowSize(); }
