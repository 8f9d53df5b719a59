/*
 * Pools render targets and depth-stencil surfaces so that passes can reuse ones nobody holds.
 * Acquire returns the first free entry that matches size and kind (or multisampling), or makes a
 * new one. Either way the entry is marked in use and stamped with the frame count. Release only
 * clears the flag and leaves the object in its pool. Each constructor appends the object to its
 * pool list and each destructor removes it, which is what lets DestroyAll empty the pools by
 * deleting the head.
 */
#include "render/device/Z7RenderTarget.h"

#include "core/Timer.h"
#include "render/device/RenderDevice.h"
#include "resource/ObjCacheMgr.h"

using namespace plat::d3d9;

namespace {

struct Pools {
  LinkedList<Z7RenderTarget, 0> mTargets;
  LinkedList<Z7ZBuffer, 0> mZBuffers;
  Z7RenderTarget* mpDefault = nullptr;
  Z7RenderTarget* mpTable[2] = {};
};

Pools& GetPools() {
  // Made once on first use and never freed.
  static Pools* pools = new Pools;
  return *pools;
}

struct KindSampler {
  uint32_t u, v, filter, border, srgb;
  int formatIndex;
};

// Maps a kind to addressing, filtering, border colour, sRGB and the format index for
// CreateRenderTarget. Kinds 4 and 6 give the same values, and any other kind takes the clamped
// default with format index 0.
KindSampler SamplerOfKind(int kind) {
  using S = Z7SamplerStateBlock;
  switch (kind) {
    case 1: return {S::kClamp, S::kClamp, 1, 0, 1, 0};
    case 2: return {S::kBorder, S::kBorder, 0, 1, 0, 3};
    case 3: return {S::kBorder, S::kBorder, 1, 1, 0, 2};
    case 4: return {S::kClamp, S::kClamp, 1, 0, 0, 2};
    case 5: return {S::kClamp, S::kClamp, 1, 0, 0, 3};
    case 6: return {S::kClamp, S::kClamp, 1, 0, 0, 2};
    default: return {S::kClamp, S::kClamp, 1, 0, 0, 0};
  }
}

uint32_t SamplerWord(const KindSampler& k) {
  using S = Z7SamplerStateBlock;
  // Starts from the default word, so any field not set here keeps its default value.
  uint32_t word = S::Default().mData;
  S::SetField(word, S::kAddressU, k.u);
  S::SetField(word, S::kAddressV, k.v);
  S::SetField(word, S::kFilterOn, k.filter);
  S::SetField(word, S::kBorderColor, k.border);
  S::SetField(word, S::kSRGB, k.srgb);
  return word;
}

// U and V clamped, sRGB read: the default and table targets.
uint32_t ClampedSRGBWord() {
  return SamplerWord({Z7SamplerStateBlock::kClamp, Z7SamplerStateBlock::kClamp, 1, 0, 1, 0});
}

// The first free entry of a pool that matches, marked in use.
template <class T, class Match>
T* FindFreeEntry(const LinkedList<T, 0>& pool, Match match) {
  // List order decides which entry wins when several match.
  for (T* entry = pool.GetHead(); entry; entry = LinkedList<T, 0>::Next(entry))
    if (!entry->mbInUse && match(*entry)) {
      T::MarkInUse(entry);
      return entry;
    }
  return nullptr;
}

// A free matching entry, else a new one marked in use; null when it cannot
// be made.
template <class T>
T* AcquireEntry(T* found, T* made) {
  // A found entry was already marked by FindFreeEntry; only a newly made one still needs marking.
  if (found) return found;
  if (made) T::MarkInUse(made);
  return made;
}

template <class T>
bool MarkEntry(T* entry) {
  // Refuses a null or already-held entry; the stamp records the frame in which it was taken.
  if (!entry || entry->mbInUse) return false;
  entry->mbInUse = true;
  entry->mUseStamp = int32_t(FrameClock::GetFrameCount());
  return true;
}

template <class T>
bool ReleaseEntry(T* entry) {
  // False for null or an entry that is not held, so releasing twice reports failure.
  if (!entry || !entry->mbInUse) return false;
  entry->mbInUse = false;
  return true;
}

} // namespace

Z7RenderTarget::Z7RenderTarget() { GetPools().mTargets.PushBack(this); }

Z7RenderTarget::~Z7RenderTarget() {
  Pools& p = GetPools();
  p.mTargets.Remove(this);
  // Clears the cached pointers so later getters make a new target instead of returning a deleted
  // one.
  if (p.mpDefault == this) p.mpDefault = nullptr;
  for (Z7RenderTarget*& entry : p.mpTable)
    if (entry == this) entry = nullptr;
}

const LinkedList<Z7RenderTarget, 0>& Z7RenderTarget::GetList() { return GetPools().mTargets; }

Z7RenderTarget* Z7RenderTarget::GetDefaultTarget() {
  Pools& p = GetPools();
  if (!p.mpDefault) {
    p.mpDefault = new Z7RenderTarget;
    p.mpDefault->InitDefault();
  }
  return p.mpDefault;
}

void Z7RenderTarget::InitDefault() {
  mTexture.WrapBackBuffer();
  mTexture.mSamplerState.mData = ClampedSRGBWord();
  // Kind 0 keeps this target out of reuse, because FindFree only matches nonzero kinds.
  mKind = 0;
}

Z7RenderTarget* Z7RenderTarget::GetTableTarget(int index) {
  if (index < 0 || index > 1) return nullptr;
  Z7RenderTarget*& entry = GetPools().mpTable[index];
  if (!entry) {
    entry = new Z7RenderTarget;
    entry->mTexture.mSamplerState.mData = ClampedSRGBWord();
    entry->mKind = 0;
  }
  return nullptr;
}

bool Z7RenderTarget::CreateSurface(uint32_t width, uint32_t height, int kind) {
  // The cache may free memory before a new surface is allocated.
  if (ObjCacheMgr* cache = ObjCacheMgr::GetInstance()) cache->ManageMemory();
  const KindSampler k = SamplerOfKind(kind);
  const bool ok = mTexture.CreateRenderTarget(width, height, k.formatIndex);
  // The sampler word and kind are set even when the surface could not be made.
  mTexture.mSamplerState.mData = SamplerWord(k);
  mKind = kind;
  return ok;
}

Z7RenderTarget* Z7RenderTarget::Create(uint32_t width, uint32_t height, int kind) {
  auto* target = new Z7RenderTarget;
  if (target->CreateSurface(width, height, kind)) return target;
  // Deleting the failed target also removes it from the pool list.
  delete target;
  return nullptr;
}

Z7RenderTarget* Z7RenderTarget::FindFree(uint32_t width, uint32_t height, int kind) {
  return FindFreeEntry(GetPools().mTargets, [&](const Z7RenderTarget& t) {
    // The nonzero-kind test skips the default and table targets.
    return t.mKind != 0 && t.mTexture.mWidth == width && t.mTexture.mHeight == height && t.mKind == kind;
  });
}

Z7RenderTarget* Z7RenderTarget::Acquire(uint32_t width, uint32_t height, int kind) {
  Z7RenderTarget* found = FindFree(width, height, kind);
  return AcquireEntry(found, found ? nullptr : Create(width, height, kind));
}

bool Z7RenderTarget::MarkInUse(Z7RenderTarget* target) { return MarkEntry(target); }
bool Z7RenderTarget::Release(Z7RenderTarget* target) { return ReleaseEntry(target); }

bool Z7RenderTarget::AreAllReleased() {
  for (Z7RenderTarget* t = GetPools().mTargets.GetHead(); t; t = LinkedList<Z7RenderTarget, 0>::Next(t))
    if (t->mbInUse) return false;
  for (Z7ZBuffer* z = GetPools().mZBuffers.GetHead(); z; z = LinkedList<Z7ZBuffer, 0>::Next(z))
    if (z->mbInUse) return false;
  return true;
}

void Z7RenderTarget::DestroyAll() {
  // Each delete removes the head through the destructor, so looping on the head empties both
  // lists.
  Pools& p = GetPools();
  while (Z7RenderTarget* t = p.mTargets.GetHead()) delete t;
  while (Z7ZBuffer* z = p.mZBuffers.GetHead()) delete z;
  p.mpDefault = nullptr;
  p.mpTable[0] = p.mpTable[1] = nullptr;
}

// ---- Z-buffers

Z7ZBuffer::Z7ZBuffer() { GetPools().mZBuffers.PushBack(this); }

Z7ZBuffer::~Z7ZBuffer() {
  GetPools().mZBuffers.Remove(this);
  // The depth surface is the only Direct3D object a Z-buffer holds.
  if (mpSurface) mpSurface->Release();
}

const LinkedList<Z7ZBuffer, 0>& Z7ZBuffer::GetList() { return GetPools().mZBuffers; }

bool Z7ZBuffer::Create(uint32_t width, uint32_t height, bool multisample) {
  // Size and multisampling are stored before any failure return, so an entry whose surface failed
  // still carries these values.
  mWidth = int32_t(width);
  mHeight = int32_t(height);
  mbMultisample = multisample;
  // Releases any earlier surface before a new one is made.
  if (mpSurface) {
    mpSurface->Release();
    mpSurface = nullptr;
  }
  Device* device = RenderDevice::GetD3DDevice();
  if (!device) return false;
  D3DMULTISAMPLE_TYPE type = D3DMULTISAMPLE_NONE;
  uint32_t quality = 0;
  SwapChain* chain = nullptr;
  // A multisampled buffer copies swap chain 0's sample type and quality. If that query fails it
  // stays unsampled.
  if (multisample && device->GetSwapChain(0, &chain) == S_OK && chain) {
    D3DPRESENT_PARAMETERS pp;
    if (chain->GetPresentParameters(&pp) == S_OK) {
      type = pp.MultiSampleType;
      quality = pp.MultiSampleQuality;
    }
    // Drops the reference that GetSwapChain added.
    chain->Release();
  }
  // Always 24-bit depth with 8-bit stencil.
  return device->CreateDepthStencilSurface(width, height, D3DFMT_D24S8, type, quality, false, &mpSurface, nullptr) ==
         S_OK;
}

Z7ZBuffer* Z7ZBuffer::CreateNew(uint32_t width, uint32_t height, bool multisample) {
  auto* zbuffer = new Z7ZBuffer;
  if (zbuffer->Create(width, height, multisample)) return zbuffer;
  delete zbuffer;
  return nullptr;
}

Z7ZBuffer* Z7ZBuffer::FindFree(uint32_t width, uint32_t height, bool multisample) {
  // Needs an exact match on width, height and multisampling.
  for (Z7ZBuffer* z = GetPools().mZBuffers.GetHead(); z; z = LinkedList<Z7ZBuffer, 0>::Next(z))
    if (!z->mbInUse && z->mWidth == int32_t(width) && z->mHeight == int32_t(height) &&
        z->mbMultisample == multisample) {
      MarkInUse(z);
      return z;
    }
  return nullptr;
}

Z7ZBuffer* Z7ZBuffer::Acquire(uint32_t width, uint32_t height, bool multisample) {
  if (Z7ZBuffer* found = FindFree(width, height, multisample)) return found;
  Z7ZBuffer* made = CreateNew(width, height, multisample);
  // Marks a newly made buffer in use; a found one was already marked by FindFree.
  if (made) MarkInUse(made);
  return made;
}

bool Z7ZBuffer::MarkInUse(Z7ZBuffer* zbuffer) { return MarkEntry(zbuffer); }
bool Z7ZBuffer::Release(Z7ZBuffer* zbuffer) { return ReleaseEntry(zbuffer); }
