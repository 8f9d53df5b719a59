/*
 * Implements the Direct3D 9 objects in memory: surfaces, textures and buffers own byte vectors,
 * lock calls, Clear and StretchRect read and write those bytes, and draws are captured as
 * DrawRecord snapshots of the bound state, not rasterised. Device and Direct3D9 entries pass
 * through Note, which counts the call, forwards and logs it, and returns a failure when
 * ScriptFailure set one for that call number. One process-wide state, made on first use with the
 * "sm3" profile, holds the profile that answers capability queries, the scripted failures and the
 * Recorder. Objects keep two counts, application references from AddRef and Release and internal
 * references the device takes for bindings and ownership, and FreeIfUnused deletes an object only
 * once both are zero. Device calls made from any thread but the one that created the device fail.
 */
#include "Platform/Direct3D/D3D9.h"

#include "Platform/Window/HeadlessDisplay.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace plat::d3d9 {

namespace {

// Number of Unknown-derived objects constructed and not yet destroyed, reported by LiveCount; a
// plain int, so it is changed without synchronisation.
int gLiveObjects = 0;

// A scripted answer: calls of operation numbered first to last inclusive, counted in callNumbers,
// return result instead of S_OK.
struct Failure {
  std::string operation;
  uint64_t first = 0; // call number (from the operation's count when scripted)
  uint64_t last = 0;
  HRESULT result = S_OK;
};

// Everything this module keeps between calls; ResetStandIn puts each part back to its starting
// value.
struct StandInState {
  Profile profile;
  std::vector<Failure> failures;
  Recorder recorder;
  std::map<std::string, uint64_t> callNumbers; // calls of each operation so far
};

// Declared ahead because State below builds its first profile before MakeProfile is defined.
Profile MakeProfile(const std::string& name);

// Made on the first call and never deleted, so calls made while static objects are destroyed at
// exit still find it; the static initialiser runs once even with concurrent first callers.
StandInState& State() {
  static StandInState* state = [] {
    auto* s = new StandInState;
    s->profile = MakeProfile("sm3");
    return s;
  }();
  return *state;
}

// Records a call and answers a scripted failure for it, or S_OK. Some lines
// carry their arguments: "SetRenderTarget <slot> back|<w>x<h>",
// "SetDepthStencilSurface set|none", "Clear <T|Z|S> [l,t,r,b ...]",
// "SetViewport <x> <y> <w> <h>", "SetRenderState <state> <value>".
// The operation's entry, made on its first call only: the name is looked up
// through one kept key, so counting a call makes no string (names such as
// "GetDepthStencilSurface" are longer than a string holds without the heap,
// and a frame that draws shadow maps would allocate for every bind).
uint64_t& CountOf(std::map<std::string, uint64_t>& counts, const char* operation) {
  // Thread-local, so each thread has its own buffer and the 64-byte reserve runs once per thread;
  // assign then reuses that capacity.
  thread_local std::string key = [] {
    std::string k;
    k.reserve(64);
    return k;
  }();
  key.assign(operation);
  auto it = counts.find(key);
  // A new operation starts at 0 and callers pre-increment, so the first call of an operation is
  // numbered 1.
  if (it == counts.end()) it = counts.emplace(key, 0).first;
  return it->second;
}

// Keeps the log bounded: once it holds kCallLogLimit lines, the oldest half goes in one erase, so
// erasing happens once every half-limit pushes, not on every push.
void LogCall(Recorder& r, std::string line) {
  if (!r.logCalls) return;
  if (r.calls.size() >= kCallLogLimit) r.calls.erase(r.calls.begin(), r.calls.begin() + kCallLogLimit / 2);
  r.calls.push_back(std::move(line));
}

// Order matters: the recorder's count and the forward hook see every call, then the log line is
// made, then the call number that selects a scripted failure is advanced.
HRESULT Note(const char* operation, const std::string& detail = std::string()) {
  StandInState& s = State();
  Recorder& r = s.recorder;
  ++CountOf(r.counts, operation);
  if (r.forward) r.forward(operation);
  if (r.logCalls) LogCall(r, detail.empty() ? std::string(operation) : std::string(operation) + " " + detail);
  // Numbered in callNumbers, not in the recorder's counts, so clearing or replacing the Recorder
  // does not shift the numbers that scripted failures were set against.
  const uint64_t n = ++CountOf(s.callNumbers, operation);
  // The first matching Failure in scripting order wins; with one scripted for calls 3 to 4 of
  // "Present", the third and fourth Present return its result and the fifth returns S_OK.
  for (const Failure& f : s.failures)
    if (f.operation == operation && n >= f.first && n <= f.last) return f.result;
  return S_OK;
}

// Bytes per pixel for the uncompressed formats this module can store; 0 for block-compressed and
// unknown formats, which callers treat as not addressable by pixel.
uint32_t BytesPerPixel(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_A32B32G32R32F: return 16;
    case D3DFMT_A16B16G16R16:
    case D3DFMT_A16B16G16R16F:
    case D3DFMT_G32R32F: return 8;
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
    case D3DFMT_A8B8G8R8:
    case D3DFMT_A2B10G10R10:
    case D3DFMT_G16R16:
    case D3DFMT_X8L8V8U8:
    case D3DFMT_Q8W8V8U8:
    case D3DFMT_D24S8:
    case D3DFMT_D24X8:
    case D3DFMT_R32F:
    case D3DFMT_G16R16F:
    case D3DFMT_INTZ: return 4;
    case D3DFMT_R8G8B8: return 3;
    case D3DFMT_R5G6B5:
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
    case D3DFMT_A4R4G4B4:
    case D3DFMT_A8L8:
    case D3DFMT_V8U8:
    case D3DFMT_L6V5U5:
    case D3DFMT_D16:
    case D3DFMT_L16:
    case D3DFMT_R16F: return 2;
    case D3DFMT_A8:
    case D3DFMT_L8: return 1;
    default: return 0;
  }
}

// Bytes per 4x4 block: 8 for DXT1, 16 for DXT2 to DXT5, and 0 for any other format.
uint32_t BlockBytes(D3DFORMAT format) {
  switch (format) {
    case D3DFMT_DXT1: return 8;
    case D3DFMT_DXT2:
    case D3DFMT_DXT3:
    case D3DFMT_DXT4:
    case D3DFMT_DXT5: return 16;
    default: return 0;
  }
}

// The render states a render-state block carries, as a draw records them.
constexpr D3DRENDERSTATETYPE kBlockStates[] = {D3DRS_ZENABLE,
                                               D3DRS_ZFUNC,
                                               D3DRS_ZWRITEENABLE,
                                               D3DRS_ALPHABLENDENABLE,
                                               D3DRS_BLENDOP,
                                               D3DRS_SRCBLEND,
                                               D3DRS_DESTBLEND,
                                               D3DRS_COLORWRITEENABLE,
                                               D3DRS_CULLMODE,
                                               D3DRS_ALPHATESTENABLE,
                                               D3DRS_ALPHAFUNC,
                                               D3DRS_ALPHAREF,
                                               D3DRS_SEPARATEALPHABLENDENABLE,
                                               D3DRS_BLENDOPALPHA,
                                               D3DRS_SRCBLENDALPHA,
                                               D3DRS_DESTBLENDALPHA,
                                               D3DRS_STENCILENABLE,
                                               D3DRS_STENCILFAIL,
                                               D3DRS_STENCILZFAIL,
                                               D3DRS_STENCILPASS,
                                               D3DRS_STENCILFUNC,
                                               D3DRS_STENCILREF,
                                               D3DRS_STENCILMASK,
                                               D3DRS_STENCILWRITEMASK,
                                               D3DRS_DEPTHBIAS};

// Capability masks for the fullest profile; MakeProfile starts every profile from these and
// narrows some of them for the lower profiles.
constexpr uint32_t kAllTextureOps = D3DTEXOPCAPS_MODULATE2X | D3DTEXOPCAPS_MODULATEALPHA_ADDCOLOR |
                                    D3DTEXOPCAPS_BUMPENVMAP | D3DTEXOPCAPS_BUMPENVMAPLUMINANCE;
constexpr uint32_t kAllFilters = D3DPTFILTERCAPS_MINFPOINT | D3DPTFILTERCAPS_MINFLINEAR |
                                 D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MIPFPOINT |
                                 D3DPTFILTERCAPS_MIPFLINEAR | D3DPTFILTERCAPS_MAGFPOINT | D3DPTFILTERCAPS_MAGFLINEAR |
                                 D3DPTFILTERCAPS_MAGFANISOTROPIC;
constexpr uint32_t kAllDeclTypes = D3DDTCAPS_UBYTE4 | D3DDTCAPS_UBYTE4N | D3DDTCAPS_SHORT2N | D3DDTCAPS_SHORT4N |
                                   D3DDTCAPS_USHORT2N | D3DDTCAPS_USHORT4N | D3DDTCAPS_FLOAT16_2 | D3DDTCAPS_FLOAT16_4;

// Builds the sm3 values for any name, then overrides shader versions and some caps for sm2, sm1,
// no-vs and ps11; an unrecognised name gets sm3's values under its own name.
Profile MakeProfile(const std::string& name) {
  Profile p;
  p.name = name;
  p.caps.TextureOpCaps = kAllTextureOps;
  p.caps.TextureFilterCaps = kAllFilters;
  p.caps.MaxAnisotropy = 16;
  p.caps.DeclTypes = kAllDeclTypes;
  p.caps.VertexShaderVersion = D3DVS_VERSION(3, 0);
  p.caps.PixelShaderVersion = D3DPS_VERSION(3, 0);
  p.displayMode = {1920, 1080, 60, D3DFMT_X8R8G8B8};
  for (auto [w, h] : {std::pair{640u, 480u},
                      {800u, 600u},
                      {1024u, 768u},
                      {1280u, 720u},
                      {1280u, 1024u},
                      {1600u, 900u},
                      {1920u, 1080u}})
    p.modes.push_back({w, h, 60, D3DFMT_X8R8G8B8});
  const FormatSupport all{true, true, true, true, false};
  for (D3DFORMAT f : {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_DXT1, D3DFMT_DXT3, D3DFMT_DXT5}) p.formats[f] = all;
  for (D3DFORMAT f : {D3DFMT_R5G6B5, D3DFMT_A1R5G5B5, D3DFMT_A4R4G4B4, D3DFMT_A8, D3DFMT_L8, D3DFMT_A8L8, D3DFMT_V8U8,
                      D3DFMT_L6V5U5, D3DFMT_X8L8V8U8, D3DFMT_DXT2, D3DFMT_DXT4})
    p.formats[f] = {true, false, false, false, false};
  for (D3DFORMAT f : {D3DFMT_R32F, D3DFMT_G16R16F, D3DFMT_A16B16G16R16F, D3DFMT_G16R16, D3DFMT_A2B10G10R10})
    p.formats[f] = {true, false, false, true, false};
  for (D3DFORMAT f : {D3DFMT_D24S8, D3DFMT_D24X8, D3DFMT_D16, D3DFMT_INTZ})
    p.formats[f] = {false, false, false, false, true};
  // Multisample type mapped to its quality-level count, which CheckDeviceMultiSampleType reports;
  // types missing from the map are answered as not available.
  p.multisample = {{D3DMULTISAMPLE_NONMASKABLE, 4}, {2, 1}, {4, 1}, {8, 1}};
  // sm2 keeps sm3's formats and multisampling but has 2.0 shaders and no anisotropic filtering.
  if (name == "sm2") {
    p.caps.VertexShaderVersion = D3DVS_VERSION(2, 0);
    p.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
    p.caps.TextureFilterCaps &= ~(D3DPTFILTERCAPS_MINFANISOTROPIC | D3DPTFILTERCAPS_MAGFANISOTROPIC);
  } else if (name == "sm1") {
    p.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    p.caps.PixelShaderVersion = D3DPS_VERSION(1, 4);
    p.caps.DeclTypes = D3DDTCAPS_UBYTE4;
    p.multisample = {{2, 1}};
  } else if (name == "no-vs") {
    p.caps.VertexShaderVersion = 0;
    p.caps.PixelShaderVersion = D3DPS_VERSION(2, 0);
  } else if (name == "ps11") {
    p.caps.VertexShaderVersion = D3DVS_VERSION(1, 1);
    p.caps.PixelShaderVersion = D3DPS_VERSION(1, 1);
  }
  return p;
}

} // namespace

// Row pitch in bytes: compressed formats count whole 4-pixel blocks, at least one, so DXT1 width
// 10 gives (10+3)/4 = 3 blocks of 8, 24 bytes, while A8R8G8B8 width 10 gives 40. Unknown formats
// give 0, which the Create methods test with width 1 to refuse the format.
uint32_t FormatPitch(D3DFORMAT format, uint32_t width) {
  if (const uint32_t block = BlockBytes(format)) return std::max(1u, (width + 3) / 4) * block;
  return width * BytesPerPixel(format);
}

// Rows of storage: block rows for compressed formats (height 6 gives 2), pixel rows otherwise, and
// 0 for unknown formats, so their surfaces hold no bytes and cannot be locked.
uint32_t FormatRows(D3DFORMAT format, uint32_t height) {
  if (BlockBytes(format)) return std::max(1u, (height + 3) / 4);
  return BytesPerPixel(format) ? height : 0;
}

// ---- reference counts

Unknown::Unknown() { ++gLiveObjects; }
Unknown::~Unknown() { --gLiveObjects; }
int Unknown::LiveCount() { return gLiveObjects; }

// Counts application references only; bindings and ownership use the separate internal count.
uint32_t Unknown::AddRef() { return ++mRefs; }

// Returns the application references left; a Release at zero changes nothing and returns 0 instead
// of wrapping the count.
uint32_t Unknown::Release() {
  if (mRefs == 0) return 0;
  const uint32_t left = --mRefs;
  if (left == 0) {
    ++mInternalRefs; // the object lives through its own clean-up
    // OnLastRelease may drop bindings and resources that lead back to this object (a freed back
    // buffer releases its device); the internal reference taken above keeps those paths from
    // deleting the object mid-call.
    OnLastRelease();
    --mInternalRefs;
    // Deletes now if no internal reference remains; otherwise the last ReleaseInternalRef does it.
    FreeIfUnused();
  }
  return left;
}

// Drops an internal reference, never below zero, and frees the object once both counts are zero.
void Unknown::ReleaseInternalRef() {
  if (mInternalRefs > 0) --mInternalRefs;
  FreeIfUnused();
}

void Unknown::FreeIfUnused() {
  if (mRefs == 0 && mInternalRefs == 0) delete this;
}

// Registers the resource with its device and holds the device by an internal reference, so the
// device lives as long as any resource made from it, even after the application's last Release.
Resource::Resource(Device* device, D3DPOOL pool) : mpDevice(device), mPool(pool) {
  if (mpDevice) {
    mpDevice->AddInternalRef();
    mpDevice->mResources.push_back(this);
  }
}

// Takes the resource off the device's list before letting go of the device, since that release may
// delete the device.
Resource::~Resource() {
  if (mpDevice) {
    auto& list = mpDevice->mResources;
    list.erase(std::remove(list.begin(), list.end(), this), list.end());
    mpDevice->ReleaseInternalRef();
  }
}

// ---- surfaces and textures

Surface::Surface(Device* device, const D3DSURFACE_DESC& desc, Texture* container)
    : Resource(container ? nullptr : device, desc.Pool),
      mDesc(desc),
      mpContainer(container),
      mPitch(FormatPitch(desc.Format, desc.Width)) {
  // Bytes held: pitch times storage rows, so a 16x16 DXT5 level holds 4 blocks of 16 bytes per row
  // times 4 block rows, 256 bytes.
  const size_t size = size_t(mPitch) * FormatRows(desc.Format, desc.Height);
  // Levels pass a null device to Resource, so only their texture is in the device's resource list
  // and counted by DefaultPoolCount.
  if (container) {
    mBits.resize(size);
    mRefs = 0; // a level lives as long as its texture
  } else {
    mBits.assign(size, 0);
  }
}

// A level forwards reference counting to its texture, so taking a level and releasing it changes
// the texture's count.
uint32_t Surface::AddRef() { return mpContainer ? mpContainer->AddRef() : Unknown::AddRef(); }
uint32_t Surface::Release() { return mpContainer ? mpContainer->Release() : Unknown::Release(); }

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  if (!desc) return D3DERR_INVALIDCALL;
  *desc = mDesc;
  return S_OK;
}

// Only one lock at a time, and a surface with no bytes (unknown format) cannot be locked; the
// flags argument is not used.
HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t) {
  if (!locked || mbLocked || mBits.empty()) return D3DERR_INVALIDCALL;
  size_t offset = 0;
  if (rect) {
    const uint32_t bpp = BytesPerPixel(mDesc.Format);
    const bool block = BlockBytes(mDesc.Format) != 0;
    // The rectangle must lie inside the surface and not be inverted; right and bottom are compared
    // as unsigned values against the size.
    if (rect->left < 0 || rect->top < 0 || uint32_t(rect->right) > mDesc.Width ||
        uint32_t(rect->bottom) > mDesc.Height || rect->left > rect->right || rect->top > rect->bottom)
      return D3DERR_INVALIDCALL;
    // Compressed formats address whole blocks: left 9, top 5 on DXT1 start at block row 1, block
    // column 2, offset 1*pitch + 2*8.
    offset = block ? size_t(rect->top / 4) * mPitch + size_t(rect->left / 4) * BlockBytes(mDesc.Format)
                   : size_t(rect->top) * mPitch + size_t(rect->left) * bpp;
  }
  // Clear may leave a full clear pending instead of writing it; WritePendingClear runs before the
  // bytes are handed out.
  WritePendingClear();
  mbLocked = true;
  locked->Pitch = int32_t(mPitch);
  locked->pBits = mBits.data() + offset;
  return S_OK;
}

// Writes value into every pixel of r, which must already lie inside the surface, since Fill does
// not clip.
void Surface::Fill(const RECT& r, uint32_t value) {
  const uint32_t bpp = BytesPerPixel(mDesc.Format);
  // The first row pixel by pixel; for pixels of up to four bytes every other
  // row is then that row's copy (wider pixels keep their bytes past the
  // fourth, so they are filled one by one throughout).
  const int32_t lastFilled = bpp <= 4 ? r.top + 1 : r.bottom;
  for (int32_t y = r.top; y < lastFilled; ++y)
    for (int32_t x = r.left; x < r.right; ++x)
      std::memcpy(mBits.data() + size_t(y) * mPitch + size_t(x) * bpp, &value, std::min<uint32_t>(bpp, 4));
  const uint8_t* first = mBits.data() + size_t(r.top) * mPitch + size_t(r.left) * bpp;
  // Each later row copies the first row's span, so a rectangle 4 pixels wide at 4 bytes copies 16
  // bytes per row.
  for (int32_t y = lastFilled; y < r.bottom; ++y)
    std::memcpy(mBits.data() + size_t(y) * mPitch + size_t(r.left) * bpp, first, size_t(r.right - r.left) * bpp);
}

// Clears the pending flag before filling and fills the whole surface, not only the viewport the
// clear was made in.
void Surface::WriteClear() {
  mbClearPending = false;
  Fill(RECT{0, 0, int32_t(mDesc.Width), int32_t(mDesc.Height)}, mPendingClear);
}

// Fails when not locked; unlocking writes nothing back, since the lock handed out the surface's
// own bytes.
HRESULT Surface::UnlockRect() {
  if (!mbLocked) return D3DERR_INVALIDCALL;
  mbLocked = false;
  return S_OK;
}

Texture::Texture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                 D3DPOOL pool)
    : Resource(device, pool) {
  uint32_t w = width, h = height;
  // levels 0 means a full chain: each side halves, not below 1, until 1x1, so 8x2 gives 8x2, 4x1,
  // 2x1 and 1x1; a count larger than the chain still stops at 1x1.
  for (uint32_t i = 0; levels == 0 || i < levels; ++i) {
    D3DSURFACE_DESC d;
    d.Format = format;
    d.Type = D3DRTYPE_SURFACE;
    d.Usage = usage;
    d.Pool = pool;
    d.Width = w;
    d.Height = h;
    // Levels are owned by the texture and deleted in its destructor, not through their own counts.
    mLevels.push_back(new Surface(device, d, this));
    if (w == 1 && h == 1) break;
    w = std::max(1u, w / 2);
    h = std::max(1u, h / 2);
  }
}

Texture::~Texture() {
  for (Surface* level : mLevels) delete level;
}

HRESULT Texture::GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc) {
  return level < mLevels.size() ? mLevels[level]->GetDesc(desc) : D3DERR_INVALIDCALL;
}

// Hands out the level and adds a reference to the texture, which the level's Release gives back.
HRESULT Texture::GetSurfaceLevel(uint32_t level, Surface** surface) {
  if (!surface || level >= mLevels.size()) return D3DERR_INVALIDCALL;
  *surface = mLevels[level];
  AddRef();
  return S_OK;
}

HRESULT Texture::LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags) {
  return level < mLevels.size() ? mLevels[level]->LockRect(locked, rect, flags) : D3DERR_INVALIDCALL;
}

HRESULT Texture::UnlockRect(uint32_t level) {
  return level < mLevels.size() ? mLevels[level]->UnlockRect() : D3DERR_INVALIDCALL;
}

// ---- buffers, queries, swap chain

Buffer::Buffer(Device* device, uint32_t length, uint32_t usage, D3DPOOL pool)
    : Resource(device, pool), mUsage(usage), mBytes(length) {}

// Size 0 locks from offset to the end, and offset equal to the length is accepted with size 0; a
// second lock before Unlock fails. The flags argument is not used.
HRESULT Buffer::Lock(uint32_t offset, uint32_t size, void** data, uint32_t) {
  if (!data || mbLocked || offset > mBytes.size() || (size && size > mBytes.size() - offset)) return D3DERR_INVALIDCALL;
  mbLocked = true;
  *data = mBytes.data() + offset;
  return S_OK;
}

HRESULT Buffer::Unlock() {
  if (!mbLocked) return D3DERR_INVALIDCALL;
  mbLocked = false;
  return S_OK;
}

// Two-call form: with elements null only the count is reported, and it includes the end element,
// so 3 stored elements report 4.
HRESULT VertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count) {
  if (!count) return D3DERR_INVALIDCALL;
  const uint32_t needed = uint32_t(mElements.size()) + 1;
  if (elements) {
    if (*count < needed) return D3DERR_INVALIDCALL;
    std::copy(mElements.begin(), mElements.end(), elements);
    // Writes the end marker, stream 0xFF with the unused type, after the stored elements.
    elements[needed - 1] = D3DVERTEXELEMENT9{0xFF, 0, D3DDECLTYPE_UNUSED, 0, 0, 0};
  }
  *count = needed;
  return S_OK;
}

// Only an end issue marks the query ready; a begin issue changes nothing.
HRESULT Query::Issue(uint32_t flags) {
  if (flags & D3DISSUE_END) mbIssued = true;
  return S_OK;
}

// S_FALSE until issued; once issued the results are zeros, except an event query's first byte,
// which is 1 to report that it has finished.
HRESULT Query::GetData(void* data, uint32_t size, uint32_t) {
  if (!mbIssued) return S_FALSE;
  if (data && size) std::memset(data, 0, size);
  if (data && mType == D3DQUERYTYPE_EVENT && size >= 1) *static_cast<uint8_t*>(data) = 1;
  return S_OK;
}

// Goes through the device, so the call is counted and logged as GetBackBuffer and adds a reference
// to the back buffer.
HRESULT SwapChain::GetBackBuffer(uint32_t index, uint32_t, Surface** surface) {
  return mpDevice->GetBackBuffer(0, index, D3DBACKBUFFER_TYPE_MONO, surface);
}

// Copies the device's current parameters, which Reset replaces.
HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* parameters) {
  if (!parameters) return D3DERR_INVALIDCALL;
  *parameters = mpDevice->mParameters;
  return S_OK;
}

// ---- the device

// The focus window is not kept: headless, nothing is drawn into it.
Device::Device(Direct3D9* owner, uintptr_t, uint32_t behaviour, const D3DPRESENT_PARAMETERS& parameters)
    : mpOwner(owner), mThread(std::this_thread::get_id()), mBehaviour(behaviour), mParameters(parameters) {
  // Holds the Direct3D9 object internally, so releasing it right after CreateDevice, as
  // CreateResourceDevice does, leaves it alive for the device.
  mpOwner->AddInternalRef();
  mbSoftware = (behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) != 0;
  // The swap chain comes first: it binds the back buffer and depth buffer and sets the viewport,
  // which DefaultStates leaves alone.
  MakeSwapChain();
  DefaultStates();
}

// Runs only once the internal count is zero, which needs every resource to be gone, since each one
// holds the device.
Device::~Device() { mpOwner->ReleaseInternalRef(); }

// On the application's last Release, drops every binding and the swap chain; resources still alive
// keep the device itself until they go.
void Device::OnLastRelease() {
  UnbindAll();
  DropSwapChain();
}

// Note runs before the thread check, so a wrong-thread call is still counted and logged and uses
// up a scripted call number, yet fails with INVALIDCALL whatever was scripted.
HRESULT Device::EnterDetail(const char* operation, const std::string& detail) {
  const HRESULT scripted = Note(operation, detail);
  if (std::this_thread::get_id() != mThread) {
    ++State().recorder.wrongThreadCalls;
    LogCall(State().recorder, std::string("wrong thread: ") + operation);
    return D3DERR_INVALIDCALL;
  }
  return scripted;
}

HRESULT Device::Enter(const char* operation) { return EnterDetail(operation, std::string()); }

// Counts default-pool resources the application still references; swap chain surfaces and those
// held only by bindings are left out, since Reset releases them itself.
int Device::DefaultPoolCount() const {
  int n = 0;
  for (const Resource* r : mResources)
    if (r->mPool == D3DPOOL_DEFAULT && !r->mbSwapChain && r->mRefs > 0) ++n;
  return n;
}

void Device::MakeSwapChain() {
  D3DSURFACE_DESC d;
  // An unknown back buffer format falls back to X8R8G8B8.
  d.Format = mParameters.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : mParameters.BackBufferFormat;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.Pool = D3DPOOL_DEFAULT;
  d.MultiSampleType = mParameters.MultiSampleType;
  d.MultiSampleQuality = mParameters.MultiSampleQuality;
  d.Width = mParameters.BackBufferWidth;
  d.Height = mParameters.BackBufferHeight;
  mpBackBuffer = new Surface(this, d, nullptr);
  mpBackBuffer->mbSwapChain = true;
  // The back buffer starts with no application reference and one internal one, the swap chain's;
  // GetBackBuffer adds application references, which Reset checks.
  mpBackBuffer->mRefs = 0;
  mpBackBuffer->AddInternalRef();
  // The depth buffer reuses the back buffer's size and multisample settings, with only format and
  // usage changed.
  if (mParameters.EnableAutoDepthStencil) {
    d.Format = mParameters.AutoDepthStencilFormat;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    mpAutoDepth = new Surface(this, d, nullptr);
    mpAutoDepth->mbSwapChain = true;
    mpAutoDepth->mRefs = 0;
    mpAutoDepth->AddInternalRef();
  }
  mpSwapChain = new SwapChain(this);
  // Bind adds a second internal reference for each slot, so a surface lives until both the slot
  // and DropSwapChain let it go.
  Bind(mTargets[0], mpBackBuffer);
  Bind(mpDepth, mpAutoDepth);
  // The viewport covers the whole back buffer, with depth range 0 to 1.
  mViewport = {0, 0, d.Width, d.Height, 0.0f, 1.0f};
}

// The members are cleared before the releases run, so no member points at a surface the releases
// free.
void Device::DropSwapChain() {
  if (mpSwapChain) mpSwapChain->Release();
  mpSwapChain = nullptr;
  Surface* back = mpBackBuffer;
  Surface* depth = mpAutoDepth;
  mpBackBuffer = mpAutoDepth = nullptr;
  if (back) back->ReleaseInternalRef();
  if (depth) depth->ReleaseInternalRef();
}

namespace {
// What a binding keeps alive: a texture's level lives as long as its
// texture, so binding the level holds the texture.
Unknown* HolderOf(Unknown* object) { return object; }
Unknown* HolderOf(Surface* surface) {
  if (Texture* container = surface->GetContainer()) return container;
  return surface;
}
} // namespace

// Takes the new reference before dropping the old one, and returns early when the object is
// already bound, so rebinding never frees it in between.
template <class T>
void Device::Bind(T*& slot, T* object) {
  if (slot == object) return;
  // A texture level is held through its texture, so a bound level keeps the whole texture alive.
  if (object) HolderOf(object)->AddInternalRef();
  T* old = slot;
  slot = object;
  if (old) HolderOf(old)->ReleaseInternalRef();
}

// The casts are needed because Bind deduces T from both arguments, and a bare nullptr has a type
// of its own.
void Device::UnbindAll() {
  for (Surface*& t : mTargets) Bind(t, static_cast<Surface*>(nullptr));
  Bind(mpDepth, static_cast<Surface*>(nullptr));
  for (Texture*& t : mTextures) Bind(t, static_cast<Texture*>(nullptr));
  for (VertexBuffer*& b : mStreams) Bind(b, static_cast<VertexBuffer*>(nullptr));
  Bind(mpIndices, static_cast<IndexBuffer*>(nullptr));
  Bind(mpDeclaration, static_cast<VertexDeclaration*>(nullptr));
  Bind(mpVertexShader, static_cast<VertexShader*>(nullptr));
  Bind(mpPixelShader, static_cast<PixelShader*>(nullptr));
}

// Every render and sampler state not set here becomes zero; the depth test starts on only when the
// parameters ask for an automatic depth buffer.
void Device::DefaultStates() {
  mRenderStates.fill(0);
  auto& rs = mRenderStates;
  rs[D3DRS_ZENABLE] = mParameters.EnableAutoDepthStencil ? 1 : 0;
  rs[D3DRS_ZWRITEENABLE] = 1;
  rs[D3DRS_CULLMODE] = D3DCULL_CCW;
  rs[D3DRS_ZFUNC] = D3DCMP_LESSEQUAL;
  rs[D3DRS_SRCBLEND] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLEND] = D3DBLEND_ZERO;
  rs[D3DRS_ALPHAFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_COLORWRITEENABLE] = 0xF;
  rs[D3DRS_BLENDOP] = D3DBLENDOP_ADD;
  rs[D3DRS_STENCILFAIL] = rs[D3DRS_STENCILZFAIL] = rs[D3DRS_STENCILPASS] = D3DSTENCILOP_KEEP;
  rs[D3DRS_STENCILFUNC] = D3DCMP_ALWAYS;
  rs[D3DRS_STENCILMASK] = rs[D3DRS_STENCILWRITEMASK] = 0xFFFFFFFFu;
  rs[D3DRS_LIGHTING] = 1;
  rs[D3DRS_BLENDOPALPHA] = D3DBLENDOP_ADD;
  rs[D3DRS_SRCBLENDALPHA] = D3DBLEND_ONE;
  rs[D3DRS_DESTBLENDALPHA] = D3DBLEND_ZERO;
  for (auto& sampler : mSamplerStates) {
    sampler.fill(0);
    sampler[D3DSAMP_ADDRESSU] = sampler[D3DSAMP_ADDRESSV] = sampler[D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    sampler[D3DSAMP_MAGFILTER] = sampler[D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    sampler[D3DSAMP_MAXANISOTROPY] = 1;
  }
  // An empty transform map makes GetTransform answer identity for every state.
  mTransforms.clear();
}

// A scripted result is returned as it is; otherwise DEVICENOTRESET while the device is lost, which
// only Present sets and only Reset clears.
HRESULT Device::TestCooperativeLevel() {
  const HRESULT hr = Enter("TestCooperativeLevel");
  if (hr != S_OK) return hr;
  return mbLost ? D3DERR_DEVICENOTRESET : S_OK;
}

HRESULT Device::Reset(D3DPRESENT_PARAMETERS* parameters) {
  if (const HRESULT hr = Enter("Reset"); hr != S_OK) return hr;
  if (!parameters) return D3DERR_INVALIDCALL;
  // Direct3D 9 refuses while the application holds default-pool objects or
  // references to the swap chain's surfaces.
  if (DefaultPoolCount() > 0 || (mpBackBuffer && mpBackBuffer->mRefs > 0) || (mpAutoDepth && mpAutoDepth->mRefs > 0))
    return D3DERR_INVALIDCALL;
  // Order: unbind everything, releasing held resources, drop the old swap chain, then build a new
  // one from the new parameters and restore the default states.
  UnbindAll();
  DropSwapChain();
  mParameters = *parameters;
  mbLost = false;
  // A scene left open before Reset is closed.
  mbInScene = false;
  MakeSwapChain();
  DefaultStates();
  return S_OK;
}

HRESULT Device::Present(const RECT*, const RECT*, uintptr_t, const void*) {
  if (const HRESULT hr = Enter("Present"); hr != S_OK) {
    // A scripted DEVICELOST marks the device lost, so later Presents fail and TestCooperativeLevel
    // reports DEVICENOTRESET until Reset.
    if (hr == D3DERR_DEVICELOST) mbLost = true;
    return hr;
  }
  if (mbLost) return D3DERR_DEVICELOST;
  // Stores the back buffer's bytes as the presented frame and counts the present.
  if (mpBackBuffer) mPresented = mpBackBuffer->Bits();
  ++mPresents;
  HeadlessDisplay::Present();
  return S_OK;
}

HRESULT Device::EvictManagedResources() { return Enter("EvictManagedResources"); }

HRESULT Device::SetSoftwareVertexProcessing(bool software) {
  if (const HRESULT hr = EnterDetail("SetSoftwareVertexProcessing", software ? "1" : "0"); hr != S_OK) return hr;
  // Hardware processing can be chosen only on a device created with mixed or hardware processing;
  // software can always be chosen.
  if (!software && !(mBehaviour & (D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING)))
    return D3DERR_INVALIDCALL;
  mbSoftware = software;
  return S_OK;
}

// Counted twice, here and again in Direct3D9::GetDeviceCaps, so one device call uses two
// GetDeviceCaps call numbers: the first call is numbers 1 and 2.
HRESULT Device::GetDeviceCaps(D3DCAPS9* caps) {
  if (const HRESULT hr = Enter("GetDeviceCaps"); hr != S_OK) return hr;
  return mpOwner->GetDeviceCaps(0, D3DDEVTYPE_HAL, caps);
}

HRESULT Device::GetSwapChain(uint32_t index, SwapChain** chain) {
  if (const HRESULT hr = Enter("GetSwapChain"); hr != S_OK) return hr;
  if (!chain || index != 0 || !mpSwapChain) return D3DERR_INVALIDCALL;
  mpSwapChain->AddRef();
  *chain = mpSwapChain;
  return S_OK;
}

HRESULT Device::CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                              D3DPOOL pool, Texture** texture, void*) {
  if (const HRESULT hr = Enter("CreateTexture"); hr != S_OK) return hr;
  // Format pitch 0 at width 1 means a format this module has no size for, and such formats are
  // refused.
  if (!texture || width == 0 || height == 0 || (FormatPitch(format, 1) == 0)) return D3DERR_INVALIDCALL;
  // Render-target, depth-stencil and dynamic textures cannot be in the managed pool.
  if ((usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL | D3DUSAGE_DYNAMIC)) && pool == D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  *texture = new Texture(this, width, height, levels, usage, format, pool);
  return S_OK;
}

HRESULT Device::CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                   uint32_t quality, bool, Surface** surface, void*) {
  if (const HRESULT hr = Enter("CreateRenderTarget"); hr != S_OK) return hr;
  // The lockable argument is not used, and the description's pool is not set here.
  if (!surface || width == 0 || height == 0 || FormatPitch(format, 1) == 0) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d;
  d.Format = format;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.MultiSampleType = multisample;
  d.MultiSampleQuality = quality;
  d.Width = width;
  d.Height = height;
  *surface = new Surface(this, d, nullptr);
  return S_OK;
}

HRESULT Device::CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format,
                                          D3DMULTISAMPLE_TYPE multisample, uint32_t quality, bool, Surface** surface,
                                          void*) {
  if (const HRESULT hr = Enter("CreateDepthStencilSurface"); hr != S_OK) return hr;
  if (!surface || width == 0 || height == 0 || FormatPitch(format, 1) == 0) return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d;
  d.Format = format;
  d.Usage = D3DUSAGE_DEPTHSTENCIL;
  d.MultiSampleType = multisample;
  d.MultiSampleQuality = quality;
  d.Width = width;
  d.Height = height;
  *surface = new Surface(this, d, nullptr);
  return S_OK;
}

HRESULT Device::CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                            Surface** surface, void*) {
  if (const HRESULT hr = Enter("CreateOffscreenPlainSurface"); hr != S_OK) return hr;
  // Plain surfaces cannot be in the managed pool.
  if (!surface || width == 0 || height == 0 || FormatPitch(format, 1) == 0 || pool == D3DPOOL_MANAGED)
    return D3DERR_INVALIDCALL;
  D3DSURFACE_DESC d;
  d.Format = format;
  d.Pool = pool;
  d.Width = width;
  d.Height = height;
  *surface = new Surface(this, d, nullptr);
  return S_OK;
}

HRESULT Device::CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t, D3DPOOL pool, VertexBuffer** buffer,
                                   void*) {
  if (const HRESULT hr = Enter("CreateVertexBuffer"); hr != S_OK) return hr;
  // The FVF argument is not kept.
  if (!buffer || length == 0) return D3DERR_INVALIDCALL;
  *buffer = new VertexBuffer(this, length, usage, pool);
  return S_OK;
}

HRESULT Device::CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer,
                                  void*) {
  if (const HRESULT hr = Enter("CreateIndexBuffer"); hr != S_OK) return hr;
  // Only 16- and 32-bit index formats are accepted.
  if (!buffer || length == 0 || (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32)) return D3DERR_INVALIDCALL;
  *buffer = new IndexBuffer(this, length, usage, format, pool);
  return S_OK;
}

HRESULT Device::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, VertexDeclaration** declaration) {
  if (const HRESULT hr = Enter("CreateVertexDeclaration"); hr != S_OK) return hr;
  if (!elements || !declaration) return D3DERR_INVALIDCALL;
  std::vector<D3DVERTEXELEMENT9> list;
  // The list ends with D3DDECL_END: stream 0xFF, type 17 (unused).
  for (const D3DVERTEXELEMENT9* e = elements; e->Stream != 0xFF; ++e) {
    // At most 64 elements before the end marker; a 65th fails the call.
    if (list.size() >= 64) return D3DERR_INVALIDCALL;
    list.push_back(*e);
  }
  *declaration = new VertexDeclaration(this, std::move(list));
  return S_OK;
}

namespace {
// Shader tokens run up to the end token 0x0000FFFF.
std::vector<uint32_t> ShaderCode(const uint32_t* code) {
  // Copies tokens through the end token inclusive, stopping after 2^20 tokens if none is found.
  std::vector<uint32_t> out;
  for (const uint32_t* t = code; out.size() < (1u << 20); ++t) {
    out.push_back(*t);
    if (*t == 0x0000FFFFu) break;
  }
  return out;
}
} // namespace

// Vertex and pixel shaders both become Shader objects that hold a copy of the tokens.
HRESULT Device::CreateVertexShader(const uint32_t* code, VertexShader** shader) {
  if (const HRESULT hr = Enter("CreateVertexShader"); hr != S_OK) return hr;
  if (!code || !shader) return D3DERR_INVALIDCALL;
  *shader = new Shader(this, ShaderCode(code));
  return S_OK;
}

HRESULT Device::CreatePixelShader(const uint32_t* code, PixelShader** shader) {
  if (const HRESULT hr = Enter("CreatePixelShader"); hr != S_OK) return hr;
  if (!code || !shader) return D3DERR_INVALIDCALL;
  *shader = new Shader(this, ShaderCode(code));
  return S_OK;
}

HRESULT Device::CreateQuery(D3DQUERYTYPE type, Query** query) {
  if (const HRESULT hr = Enter("CreateQuery"); hr != S_OK) return hr;
  // Only event and occlusion queries exist; a null out pointer only asks whether the type is
  // supported.
  if (type != D3DQUERYTYPE_EVENT && type != D3DQUERYTYPE_OCCLUSION) return D3DERR_NOTAVAILABLE;
  if (!query) return S_OK; // a support check
  *query = new Query(this, type);
  return S_OK;
}

HRESULT Device::GetRenderTarget(uint32_t index, Surface** surface) {
  if (const HRESULT hr = Enter("GetRenderTarget"); hr != S_OK) return hr;
  if (!surface || index >= mTargets.size()) return D3DERR_INVALIDCALL;
  *surface = mTargets[index];
  // An empty slot gives NOTFOUND with *surface set to null.
  if (!*surface) return D3DERR_NOTFOUND;
  (*surface)->AddRef();
  return S_OK;
}

HRESULT Device::SetRenderTarget(uint32_t index, Surface* surface) {
  // The log names the surface: the back buffer, or another of its size.
  const std::string target = !surface ? std::string("none")
                             : surface == mpBackBuffer
                                 ? std::string("back")
                                 : std::to_string(surface->mDesc.Width) + "x" + std::to_string(surface->mDesc.Height);
  if (const HRESULT hr = EnterDetail("SetRenderTarget", std::to_string(index) + " " + target); hr != S_OK) return hr;
  // Slot 0 can never be emptied.
  if (index >= mTargets.size() || (index == 0 && !surface)) return D3DERR_INVALIDCALL;
  Bind(mTargets[index], surface);
  // Setting slot 0 resets the viewport to the new target's full size.
  if (index == 0) mViewport = {0, 0, surface->mDesc.Width, surface->mDesc.Height, 0.0f, 1.0f};
  return S_OK;
}

HRESULT Device::GetDepthStencilSurface(Surface** surface) {
  if (const HRESULT hr = Enter("GetDepthStencilSurface"); hr != S_OK) return hr;
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = mpDepth;
  // With no depth buffer bound, *surface is null and the call returns NOTFOUND.
  if (!mpDepth) return D3DERR_NOTFOUND;
  mpDepth->AddRef();
  return S_OK;
}

HRESULT Device::SetDepthStencilSurface(Surface* surface) {
  if (const HRESULT hr = EnterDetail("SetDepthStencilSurface", surface ? "set" : "none"); hr != S_OK) return hr;
  // Null unbinds the depth buffer; its size is not compared with the render target's.
  Bind(mpDepth, surface);
  return S_OK;
}

HRESULT Device::GetBackBuffer(uint32_t chain, uint32_t index, uint32_t, Surface** surface) {
  if (const HRESULT hr = Enter("GetBackBuffer"); hr != S_OK) return hr;
  if (!surface || chain != 0 || index != 0 || !mpBackBuffer) return D3DERR_INVALIDCALL;
  mpBackBuffer->AddRef();
  *surface = mpBackBuffer;
  return S_OK;
}

namespace {
// Clamps r to the surface in place and reports whether anything is left, so {-5,0,10,10} on an 8x8
// surface becomes {0,0,8,8}.
bool ClipRect(RECT& r, int32_t width, int32_t height) {
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, width);
  r.bottom = std::min(r.bottom, height);
  return r.left < r.right && r.top < r.bottom;
}
} // namespace

HRESULT Device::StretchRect(Surface* source, const RECT* sourceRect, Surface* dest, const RECT* destRect,
                            D3DTEXTUREFILTERTYPE) {
  if (const HRESULT hr = Enter("StretchRect"); hr != S_OK) return hr;
  // Copying a surface onto itself is refused.
  if (!source || !dest || source == dest) return D3DERR_INVALIDCALL;
  const D3DSURFACE_DESC& sd = source->mDesc;
  const D3DSURFACE_DESC& dd = dest->mDesc;
  const uint32_t bpp = BytesPerPixel(sd.Format);
  // Both surfaces need the same uncompressed pixel size; formats are not otherwise compared, so
  // bytes are copied as they are.
  if (bpp == 0 || BytesPerPixel(dd.Format) != bpp) return D3DERR_INVALIDCALL;
  // A null rectangle means the whole surface.
  RECT s = sourceRect ? *sourceRect : RECT{0, 0, int32_t(sd.Width), int32_t(sd.Height)};
  RECT d = destRect ? *destRect : RECT{0, 0, int32_t(dd.Width), int32_t(dd.Height)};
  RECT sc = s, dc = d;
  if (!ClipRect(sc, int32_t(sd.Width), int32_t(sd.Height)) || !ClipRect(dc, int32_t(dd.Width), int32_t(dd.Height)))
    return D3DERR_INVALIDCALL;
  // Rectangles must already lie within their surfaces: clipping is used only to find one that does
  // not.
  if (sc.left != s.left || sc.top != s.top || sc.right != s.right || sc.bottom != s.bottom || dc.left != d.left ||
      dc.top != d.top || dc.right != d.right || dc.bottom != d.bottom)
    return D3DERR_INVALIDCALL;
  // Pending clears are written first, so the copy reads real bytes and its writes are not
  // overwritten later by a deferred clear.
  source->WritePendingClear();
  dest->WritePendingClear();
  // Point sampling: each destination pixel takes the source pixel its centre
  // falls on.
  const int64_t sw = s.right - s.left, sh = s.bottom - s.top, dw = d.right - d.left, dh = d.bottom - d.top;
  for (int64_t y = 0; y < dh; ++y) {
    // Products are taken in 64 bits; source height 4 into destination height 8 maps destination
    // rows 0 to 7 to source rows 0,0,1,1,2,2,3,3.
    const int64_t sy = s.top + (y * sh) / dh;
    for (int64_t x = 0; x < dw; ++x) {
      const int64_t sx = s.left + (x * sw) / dw;
      std::memcpy(dest->mBits.data() + size_t(d.top + y) * dest->mPitch + size_t(d.left + x) * bpp,
                  source->mBits.data() + size_t(sy) * source->mPitch + size_t(sx) * bpp, bpp);
    }
  }
  return S_OK;
}

HRESULT Device::Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil) {
  // The log shows what is cleared (T target, Z depth, S stencil) and where.
  std::string detail = std::string(flags & D3DCLEAR_TARGET ? "T" : "") + (flags & D3DCLEAR_ZBUFFER ? "Z" : "") +
                       (flags & D3DCLEAR_STENCIL ? "S" : "");
  // Rectangles are logged only when rects is not null, and before the call is checked.
  for (uint32_t i = 0; rects && i < count; ++i)
    detail += " " + std::to_string(rects[i].left) + "," + std::to_string(rects[i].top) + "," +
              std::to_string(rects[i].right) + "," + std::to_string(rects[i].bottom);
  if (const HRESULT hr = EnterDetail("Clear", detail); hr != S_OK) return hr;
  // A count with no rects fails, but only after the call has been counted and logged.
  if (count > 0 && !rects) return D3DERR_INVALIDCALL;
  // Clears stay inside the viewport; each rect is intersected with it.
  const RECT whole{int32_t(mViewport.X), int32_t(mViewport.Y), int32_t(mViewport.X + mViewport.Width),
                   int32_t(mViewport.Y + mViewport.Height)};
  auto fill = [&](Surface* surface, uint32_t value) {
    if (!surface) return;
    const uint32_t bpp = BytesPerPixel(surface->mDesc.Format);
    if (bpp == 0) return;
    // With count 0 the loop runs once over the whole viewport.
    for (uint32_t i = 0; i < std::max(count, 1u); ++i) {
      RECT r = whole;
      if (count > 0) {
        r.left = std::max(r.left, rects[i].left);
        r.top = std::max(r.top, rects[i].top);
        r.right = std::min(r.right, rects[i].right);
        r.bottom = std::min(r.bottom, rects[i].bottom);
      }
      if (!ClipRect(r, int32_t(surface->mDesc.Width), int32_t(surface->mDesc.Height))) continue;
      // A locked surface's bytes may be written through the lock after the
      // clear: those writes must stay, so its clear is written at once.
      if (!surface->mbLocked && r.left == 0 && r.top == 0 && r.right == int32_t(surface->mDesc.Width) &&
          r.bottom == int32_t(surface->mDesc.Height)) {
        // A clear covering the whole unlocked surface is only recorded; a later full clear
        // replaces it, and the bytes are written when a lock, a copy or a partial clear needs
        // them.
        surface->mbClearPending = true;
        surface->mPendingClear = value;
        continue;
      }
      // A partial clear first writes any pending full clear, so the area outside the rectangle
      // keeps it.
      surface->WritePendingClear();
      surface->Fill(r, value);
    }
  };
  // Only render target 0 is cleared.
  if (flags & D3DCLEAR_TARGET) fill(mTargets[0], color);
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && mpDepth) {
    const float clamped = std::clamp(z, 0.0f, 1.0f);
    // Depth and stencil share one 32-bit value, depth in the top 24 bits and stencil in the low 8;
    // z 0.5 gives 8388607 << 8 | stencil.
    fill(mpDepth, (uint32_t(clamped * 16777215.0f) << 8) | (stencil & 0xFF));
  }
  return S_OK;
}

HRESULT Device::SetViewport(const D3DVIEWPORT9* viewport) {
  const std::string detail = viewport ? std::to_string(viewport->X) + " " + std::to_string(viewport->Y) + " " +
                                            std::to_string(viewport->Width) + " " + std::to_string(viewport->Height)
                                      : std::string();
  if (const HRESULT hr = EnterDetail("SetViewport", detail); hr != S_OK) return hr;
  if (!viewport) return D3DERR_INVALIDCALL;
  // Stored without checks against the render target; Clear clips against the surface instead.
  mViewport = *viewport;
  return S_OK;
}

HRESULT Device::GetViewport(D3DVIEWPORT9* viewport) {
  if (const HRESULT hr = Enter("GetViewport"); hr != S_OK) return hr;
  if (!viewport) return D3DERR_INVALIDCALL;
  *viewport = mViewport;
  return S_OK;
}

HRESULT Device::SetRenderState(D3DRENDERSTATETYPE state, uint32_t value) {
  if (const HRESULT hr = EnterDetail("SetRenderState", std::to_string(state) + " " + std::to_string(value)); hr != S_OK)
    return hr;
  // States at or past kRenderStateLimit fail, after the call has been counted and logged.
  if (state >= kRenderStateLimit) return D3DERR_INVALIDCALL;
  mRenderStates[state] = value;
  return S_OK;
}

// The state getters do not go through Enter: they are not counted, logged, scripted or checked for
// thread.
HRESULT Device::GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value) {
  if (!value || state >= kRenderStateLimit) return D3DERR_INVALIDCALL;
  *value = mRenderStates[state];
  return S_OK;
}

HRESULT Device::SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value) {
  if (const HRESULT hr = EnterDetail(
          "SetSamplerState", std::to_string(sampler) + " " + std::to_string(type) + " " + std::to_string(value));
      hr != S_OK)
    return hr;
  if (sampler >= kSamplerCount || type >= kSamplerStateLimit) return D3DERR_INVALIDCALL;
  mSamplerStates[sampler][type] = value;
  return S_OK;
}

HRESULT Device::GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value) {
  if (!value || sampler >= kSamplerCount || type >= kSamplerStateLimit) return D3DERR_INVALIDCALL;
  *value = mSamplerStates[sampler][type];
  return S_OK;
}

HRESULT Device::SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16) {
  if (const HRESULT hr = Enter("SetTransform"); hr != S_OK) return hr;
  if (!matrix16) return D3DERR_INVALIDCALL;
  // Copies 16 floats into the map entry for state, making the entry if it is missing.
  std::copy(matrix16, matrix16 + 16, mTransforms[state].begin());
  return S_OK;
}

HRESULT Device::GetTransform(D3DTRANSFORMSTATETYPE state, float* matrix16) {
  if (!matrix16) return D3DERR_INVALIDCALL;
  auto it = mTransforms.find(state);
  // A transform never set reads as identity: elements 0, 5, 10 and 15 are 1, the rest 0.
  for (int i = 0; i < 16; ++i) matrix16[i] = it != mTransforms.end() ? it->second[i] : (i % 5 == 0 ? 1.0f : 0.0f);
  return S_OK;
}

HRESULT Device::SetTexture(uint32_t stage, Texture* texture) {
  if (const HRESULT hr = Enter("SetTexture"); hr != S_OK) return hr;
  if (stage >= kSamplerCount) return D3DERR_INVALIDCALL;
  // Binding holds the texture by an internal reference until it is replaced or unbound.
  Bind(mTextures[stage], texture);
  return S_OK;
}

HRESULT Device::SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t, uint32_t) {
  if (const HRESULT hr = Enter("SetStreamSource"); hr != S_OK) return hr;
  if (stream >= mStreams.size()) return D3DERR_INVALIDCALL;
  Bind(mStreams[stream], buffer);
  return S_OK;
}

HRESULT Device::SetIndices(IndexBuffer* buffer) {
  if (const HRESULT hr = Enter("SetIndices"); hr != S_OK) return hr;
  Bind(mpIndices, buffer);
  return S_OK;
}

HRESULT Device::SetVertexDeclaration(VertexDeclaration* declaration) {
  if (const HRESULT hr = Enter("SetVertexDeclaration"); hr != S_OK) return hr;
  Bind(mpDeclaration, declaration);
  return S_OK;
}

HRESULT Device::SetVertexShader(VertexShader* shader) {
  if (const HRESULT hr = Enter("SetVertexShader"); hr != S_OK) return hr;
  Bind(mpVertexShader, shader);
  return S_OK;
}

HRESULT Device::SetPixelShader(PixelShader* shader) {
  if (const HRESULT hr = Enter("SetPixelShader"); hr != S_OK) return hr;
  Bind(mpPixelShader, shader);
  return S_OK;
}

// Only while draws are recorded: the range joins the pending list the next draw takes, and count
// registers of 4 floats are appended to constantUploads, so count 2 copies 8 floats.
void Device::RecordUpload(bool pixel, uint32_t start, const float* data, uint32_t count) {
  Recorder& r = GetRecorder();
  if (!r.recordDraws) return;
  (pixel ? mPixelConstants : mVertexConstants).emplace_back(start, count);
  r.constantUploads.push_back({pixel, start, std::vector<float>(data, data + size_t(count) * 4)});
}

HRESULT Device::SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (const HRESULT hr = Enter("SetVertexShaderConstantF"); hr != S_OK) return hr;
  if (!data) return D3DERR_INVALIDCALL;
  RecordUpload(false, start, data, count);
  return S_OK;
}

HRESULT Device::SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) {
  if (const HRESULT hr = Enter("SetPixelShaderConstantF"); hr != S_OK) return hr;
  if (!data) return D3DERR_INVALIDCALL;
  RecordUpload(true, start, data, count);
  return S_OK;
}

HRESULT Device::BeginScene() {
  if (const HRESULT hr = Enter("BeginScene"); hr != S_OK) return hr;
  // Scenes do not nest.
  if (mbInScene) return D3DERR_INVALIDCALL;
  mbInScene = true;
  return S_OK;
}

HRESULT Device::EndScene() {
  if (const HRESULT hr = Enter("EndScene"); hr != S_OK) return hr;
  if (!mbInScene) return D3DERR_INVALIDCALL;
  mbInScene = false;
  return S_OK;
}

HRESULT Device::DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t count) {
  if (const HRESULT hr = Enter("DrawPrimitive"); hr != S_OK) return hr;
  // Draws need an open scene.
  if (!mbInScene) return D3DERR_INVALIDCALL;
  if (!GetRecorder().recordDraws) {
    // Recording may have stopped with uploads gathered for the next draw.
    mVertexConstants.clear();
    mPixelConstants.clear();
    return S_OK;
  }
  DrawRecord r;
  r.primitive = type;
  r.primitiveCount = count;
  r.start = startVertex;
  r.vertexShader = mpVertexShader;
  r.pixelShader = mpPixelShader;
  r.declaration = mpDeclaration;
  for (size_t i = 0; i < mStreams.size(); ++i) r.streams[i] = mStreams[i];
  r.indices = mpIndices;
  // Only the render states in kBlockStates are captured.
  for (D3DRENDERSTATETYPE s : kBlockStates) r.renderStates[s] = mRenderStates[s];
  for (size_t i = 0; i < kSamplerCount; ++i) r.textures[i] = mTextures[i];
  r.samplerStates = mSamplerStates;
  r.viewport = mViewport;
  r.renderTarget0 = mTargets[0];
  // Swapping hands the uploads gathered since the last draw to this record and leaves the pending
  // lists empty.
  r.vertexConstants.swap(mVertexConstants);
  r.pixelConstants.swap(mPixelConstants);
  State().recorder.draws.push_back(std::move(r));
  return S_OK;
}

// Without an index buffer, counted under its own name and fails; otherwise it runs as
// DrawPrimitive, so it is counted, logged and scripted as DrawPrimitive, with startIndex in the
// record's start field.
HRESULT Device::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t, uint32_t minIndex, uint32_t vertexCount,
                                     uint32_t startIndex, uint32_t count) {
  if (!mpIndices) {
    Note("DrawIndexedPrimitive");
    return D3DERR_INVALIDCALL;
  }
  const HRESULT hr = DrawPrimitive(type, startIndex, count);
  // Checked again because DrawPrimitive adds a record only while recording is on.
  if (hr == S_OK && GetRecorder().recordDraws) {
    DrawRecord& r = State().recorder.draws.back();
    r.indexed = true;
    r.minIndex = minIndex;
    r.vertexCount = vertexCount;
  }
  return hr;
}

// ---- Direct3D

uint32_t Direct3D9::GetAdapterCount() {
  // One adapter, number 0; the call is counted, but a scripted result is not used.
  Note("GetAdapterCount");
  return 1;
}

HRESULT Direct3D9::GetAdapterIdentifier(uint32_t adapter, uint32_t, D3DADAPTER_IDENTIFIER9* identifier) {
  if (const HRESULT hr = Note("GetAdapterIdentifier"); hr != S_OK) return hr;
  if (adapter != 0 || !identifier) return D3DERR_INVALIDCALL;
  *identifier = D3DADAPTER_IDENTIFIER9();
  std::snprintf(identifier->Driver, sizeof identifier->Driver, "headless");
  std::snprintf(identifier->Description, sizeof identifier->Description, "Headless adapter (%s)",
                State().profile.name.c_str());
  return S_OK;
}

HRESULT Direct3D9::GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps) {
  if (const HRESULT hr = Note("GetDeviceCaps"); hr != S_OK) return hr;
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !caps) return D3DERR_INVALIDCALL;
  *caps = State().profile.caps;
  return S_OK;
}

HRESULT Direct3D9::GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode) {
  if (const HRESULT hr = Note("GetAdapterDisplayMode"); hr != S_OK) return hr;
  if (adapter != 0 || !mode) return D3DERR_INVALIDCALL;
  *mode = State().profile.displayMode;
  return S_OK;
}

uint32_t Direct3D9::GetAdapterModeCount(uint32_t adapter, D3DFORMAT format) {
  Note("GetAdapterModeCount");
  // Modes exist only for X8R8G8B8 on adapter 0; any other format has none.
  return adapter == 0 && format == D3DFMT_X8R8G8B8 ? uint32_t(State().profile.modes.size()) : 0;
}

HRESULT Direct3D9::EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode) {
  if (const HRESULT hr = Note("EnumAdapterModes"); hr != S_OK) return hr;
  const auto& modes = State().profile.modes;
  if (adapter != 0 || format != D3DFMT_X8R8G8B8 || !mode || index >= modes.size()) return D3DERR_INVALIDCALL;
  *mode = modes[index];
  return S_OK;
}

HRESULT Direct3D9::CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, uint32_t usage, D3DRESOURCETYPE,
                                     D3DFORMAT format) {
  if (const HRESULT hr = Note("CheckDeviceFormat", std::to_string(format) + " " + std::to_string(usage)); hr != S_OK)
    return hr;
  // Only the checked format and usage matter; the adapter format and resource type are not used.
  if (adapter != 0) return D3DERR_INVALIDCALL;
  const auto& formats = State().profile.formats;
  auto it = formats.find(format);
  if (it == formats.end()) return D3DERR_NOTAVAILABLE;
  const FormatSupport& f = it->second;
  // Depth-stencil usage takes precedence over render target, which takes precedence over a plain
  // texture; sRGB query bits must also be supported.
  bool ok = (usage & D3DUSAGE_DEPTHSTENCIL)   ? f.depthStencil
            : (usage & D3DUSAGE_RENDERTARGET) ? f.renderTarget
                                              : f.texture;
  if (usage & D3DUSAGE_QUERY_SRGBREAD) ok = ok && f.srgbRead;
  if (usage & D3DUSAGE_QUERY_SRGBWRITE) ok = ok && f.srgbWrite;
  return ok ? S_OK : D3DERR_NOTAVAILABLE;
}

HRESULT Direct3D9::CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE, D3DFORMAT, bool,
                                              D3DMULTISAMPLE_TYPE multisample, uint32_t* qualityLevels) {
  if (const HRESULT hr = Note("CheckDeviceMultiSampleType"); hr != S_OK) return hr;
  if (adapter != 0) return D3DERR_INVALIDCALL;
  const auto& types = State().profile.multisample;
  auto it = types.find(multisample);
  if (it == types.end()) return D3DERR_NOTAVAILABLE;
  // Quality levels are written only when asked for.
  if (qualityLevels) *qualityLevels = it->second;
  return S_OK;
}

HRESULT Direct3D9::CreateDevice(uint32_t adapter, D3DDEVTYPE type, uintptr_t window, uint32_t behaviour,
                                D3DPRESENT_PARAMETERS* parameters, Device** device) {
  if (const HRESULT hr = Note("CreateDevice"); hr != S_OK) return hr;
  if (adapter != 0 || type != D3DDEVTYPE_HAL || !parameters || !device) return D3DERR_INVALIDCALL;
  // At least one vertex processing flag is required.
  if (!(behaviour &
        (D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MIXED_VERTEXPROCESSING | D3DCREATE_HARDWARE_VERTEXPROCESSING)))
    return D3DERR_INVALIDCALL;
  // Hardware or mixed processing is refused when the profile's vertex shader version number is
  // below 0x101.
  if (!(behaviour & D3DCREATE_SOFTWARE_VERTEXPROCESSING) &&
      ShaderVersionNumber(State().profile.caps.VertexShaderVersion) < 0x101)
    return D3DERR_NOTAVAILABLE;
  *device = new Device(this, window ? window : parameters->hDeviceWindow, behaviour, *parameters);
  return S_OK;
}

// Returns null on a scripted failure or a wrong SDK version; no error code is given either way.
Direct3D9* Direct3DCreate9(uint32_t sdkVersion) {
  if (Note("Direct3DCreate9") != S_OK || sdkVersion != D3D_SDK_VERSION) return nullptr;
  return new Direct3D9;
}

// Makes a windowed device with window handle 1 and mixed processing, and releases its Direct3D9 at
// once, which the device keeps alive through its internal reference; null if either creation
// fails.
Device* CreateResourceDevice(uint32_t backBufferWidth, uint32_t backBufferHeight) {
  Direct3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
  if (!d3d) return nullptr;
  D3DPRESENT_PARAMETERS pp;
  pp.Windowed = true;
  pp.BackBufferWidth = backBufferWidth;
  pp.BackBufferHeight = backBufferHeight;
  pp.BackBufferFormat = D3DFMT_A8R8G8B8;
  Device* device = nullptr;
  if (d3d->CreateDevice(0, D3DDEVTYPE_HAL, 1, D3DCREATE_MIXED_VERTEXPROCESSING, &pp, &device) != S_OK) device = nullptr;
  d3d->Release();
  return device;
}

// ---- test controls

bool SelectProfile(const std::string& name) {
  // Names outside the five built profiles are refused, and the current profile stays.
  if (name != "sm3" && name != "sm2" && name != "sm1" && name != "no-vs" && name != "ps11") return false;
  // Replaces the whole profile, dropping any edits made through CurrentProfile.
  State().profile = MakeProfile(name);
  return true;
}

Profile& CurrentProfile() { return State().profile; }

// nth counts from the calls already made: with 5 Present calls so far, nth 2 and repeats 3 fail
// calls 7, 8 and 9; values below 1 count as 1.
void ScriptFailure(const std::string& operation, int nth, HRESULT result, int repeats) {
  StandInState& s = State();
  // operator[] makes the entry at 0 for an operation not yet called.
  const uint64_t done = s.callNumbers[operation];
  Failure f;
  f.operation = operation;
  f.first = done + uint64_t(std::max(nth, 1));
  f.last = f.first + uint64_t(std::max(repeats, 1)) - 1;
  f.result = result;
  // Earlier scripts are kept and are checked first.
  s.failures.push_back(f);
}

Recorder& GetRecorder() { return State().recorder; }

// Restores the sm3 profile and drops scripts, recorder contents and call numbers; live objects and
// their state are left as they are.
void ResetStandIn() {
  StandInState& s = State();
  s.profile = MakeProfile("sm3");
  s.failures.clear();
  s.recorder = Recorder();
  s.callNumbers.clear();
}

} // namespace plat::d3d9
