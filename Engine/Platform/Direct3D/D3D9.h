#pragma once
// A headless Direct3D 9 of our own: objects shaped like the ones the
// renderer calls, with reference counts (Release answers the new count; the
// last one frees), real memory behind every surface, texture level and
// buffer, the adapter described by a named profile, failures a test can
// script, and a recorder of calls and draws. Nothing reaches a screen.
#include "Platform/Direct3D/D3D9Constants.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace plat::d3d9 {

// Memory as a driver hands it out: new bytes are not cleared, their
// contents being undefined. Sanitizer builds fill them with a junk byte so
// that code reading what it never wrote fails its tests instead of seeing
// zeros by luck.
template <class T>
struct UndefinedContentsAllocator {
  using value_type = T;
  static constexpr uint8_t kJunk = 0xCD;
  UndefinedContentsAllocator() = default;
  template <class U>
  UndefinedContentsAllocator(const UndefinedContentsAllocator<U>&) noexcept {}
  T* allocate(size_t n) {
    T* p = std::allocator<T>().allocate(n);
#if defined(ENGINE_SANITIZE)
    std::memset(static_cast<void*>(p), kJunk, n * sizeof(T));
#endif
    return p;
  }
  void deallocate(T* p, size_t n) noexcept { std::allocator<T>().deallocate(p, n); }
  // Default insertion leaves the value as it is.
  template <class U>
  void construct(U* p) noexcept {
    ::new (static_cast<void*>(p)) U;
  }
  template <class U, class... A>
  void construct(U* p, A&&... a) {
    ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
  }
  friend bool operator==(const UndefinedContentsAllocator&, const UndefinedContentsAllocator&) { return true; }
};
// The bytes behind a surface or buffer.
using ResourceBytes = std::vector<uint8_t, UndefinedContentsAllocator<uint8_t>>;

struct RECT {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

struct D3DVIEWPORT9 {
  uint32_t X = 0, Y = 0, Width = 0, Height = 0;
  float MinZ = 0.0f, MaxZ = 1.0f;
};

struct D3DDISPLAYMODE {
  uint32_t Width = 0, Height = 0, RefreshRate = 0;
  D3DFORMAT Format = D3DFMT_UNKNOWN;
};

struct D3DADAPTER_IDENTIFIER9 {
  char Driver[512] = {};
  char Description[512] = {};
  uint32_t VendorId = 0, DeviceId = 0;
};

// The capability fields the renderer reads.
struct D3DCAPS9 {
  D3DDEVTYPE DeviceType = D3DDEVTYPE_HAL;
  uint32_t AdapterOrdinal = 0;
  uint32_t TextureOpCaps = 0;
  uint32_t TextureFilterCaps = 0;
  uint32_t MaxAnisotropy = 1;
  uint32_t MaxTextureBlendStages = 8;
  uint32_t MaxSimultaneousTextures = 8;
  uint32_t VertexShaderVersion = 0;
  uint32_t PixelShaderVersion = 0;
  uint32_t DeclTypes = 0;
};

struct D3DPRESENT_PARAMETERS {
  uint32_t BackBufferWidth = 0, BackBufferHeight = 0;
  D3DFORMAT BackBufferFormat = D3DFMT_UNKNOWN;
  uint32_t BackBufferCount = 0;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  D3DSWAPEFFECT SwapEffect = D3DSWAPEFFECT(0);
  uintptr_t hDeviceWindow = 0;
  bool Windowed = false;
  bool EnableAutoDepthStencil = false;
  D3DFORMAT AutoDepthStencilFormat = D3DFMT_UNKNOWN;
  uint32_t Flags = 0;
  uint32_t FullScreen_RefreshRateInHz = 0;
  uint32_t PresentationInterval = 0;
};

struct D3DSURFACE_DESC {
  D3DFORMAT Format = D3DFMT_UNKNOWN;
  D3DRESOURCETYPE Type = D3DRTYPE_SURFACE;
  uint32_t Usage = 0;
  D3DPOOL Pool = D3DPOOL_DEFAULT;
  D3DMULTISAMPLE_TYPE MultiSampleType = D3DMULTISAMPLE_NONE;
  uint32_t MultiSampleQuality = 0;
  uint32_t Width = 0, Height = 0;
};

struct D3DLOCKED_RECT {
  int32_t Pitch = 0;
  void* pBits = nullptr;
};

struct D3DVERTEXELEMENT9 {
  uint16_t Stream = 0, Offset = 0;
  uint8_t Type = 0, Method = 0, Usage = 0, UsageIndex = 0;
};

// Bytes per row of a format at a width (DXT formats in rows of 4x4 blocks),
// and the rows a height makes; 0 for a format without a layout.
uint32_t FormatPitch(D3DFORMAT format, uint32_t width);
uint32_t FormatRows(D3DFORMAT format, uint32_t height);

class Device;
class Texture;

// The reference count every object shares. Objects a device keeps bound
// hold an internal reference the count does not show, as Direct3D 9's do.
class Unknown {
public:
  virtual uint32_t AddRef();
  virtual uint32_t Release();
  uint32_t GetRefCount() const { return mRefs; }
  // Live objects of this stand-in, of every kind.
  static int LiveCount();

protected:
  Unknown();
  virtual ~Unknown();
  void AddInternalRef() { ++mInternalRefs; }
  void ReleaseInternalRef();
  // The last counted reference went; internal ones may remain.
  virtual void OnLastRelease() {}
  friend class Device;
  friend class Direct3D9;
  friend class Resource;

  void FreeIfUnused();
  uint32_t mRefs = 1;
  uint32_t mInternalRefs = 0;
};

// A resource a device made; it counts towards the device's default-pool
// objects while it is alive and in that pool.
class Resource : public Unknown {
public:
  D3DPOOL GetPool() const { return mPool; }
  Device* GetDeviceObject() const { return mpDevice; }

protected:
  Resource(Device* device, D3DPOOL pool);
  ~Resource() override;
  Device* mpDevice;
  D3DPOOL mPool;
  // Held by the swap chain: not among the default-pool objects that stop a
  // reset.
  bool mbSwapChain = false;
  friend class Device;
};

// A texture's levels hold undefined bytes until written; surfaces of their
// own (the swap chain's, render targets, depth buffers, plain surfaces)
// start cleared.
class Surface : public Resource {
public:
  // A level's references are its texture's.
  uint32_t AddRef() override;
  uint32_t Release() override;
  HRESULT GetDesc(D3DSURFACE_DESC* desc);
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  HRESULT UnlockRect();
  // The texture this surface is a level of, or null.
  Texture* GetContainer() const { return mpContainer; }
  // Test access to the memory (a pending clear written first).
  ResourceBytes& Bits() {
    WritePendingClear();
    return mBits;
  }
  uint32_t Pitch() const { return mPitch; }
  const D3DSURFACE_DESC& Desc() const { return mDesc; }

private:
  friend class Device;
  friend class Texture;
  Surface(Device* device, const D3DSURFACE_DESC& desc, Texture* container);
  // Writes value's first min(pixel size, 4) bytes into every pixel of r
  // (inside the surface): wider pixels keep their other bytes.
  void Fill(const RECT& r, uint32_t value);
  // A clear of the whole surface is only remembered: a frame clears a full
  // back buffer and depth buffer that nothing may read, and memory traffic
  // is no part of what the stand-in models. Every reader of the bytes (a
  // lock, a copy from or into the surface, a present, a clear of part of
  // it, Bits) writes it first, so they see the same bytes as if written at
  // once. A later whole clear replaces a pending one: it writes the same
  // bytes of every pixel.
  void WritePendingClear() {
    if (mbClearPending) WriteClear();
  }
  void WriteClear();
  D3DSURFACE_DESC mDesc;
  Texture* mpContainer;
  uint32_t mPitch;
  ResourceBytes mBits;
  bool mbLocked = false;
  bool mbClearPending = false;
  uint32_t mPendingClear = 0;
};

class Texture : public Resource {
public:
  uint32_t GetLevelCount() const { return uint32_t(mLevels.size()); }
  HRESULT GetLevelDesc(uint32_t level, D3DSURFACE_DESC* desc);
  HRESULT GetSurfaceLevel(uint32_t level, Surface** surface);
  HRESULT LockRect(uint32_t level, D3DLOCKED_RECT* locked, const RECT* rect, uint32_t flags);
  HRESULT UnlockRect(uint32_t level);
  Surface* Level(uint32_t level) const { return level < mLevels.size() ? mLevels[level] : nullptr; }

private:
  friend class Device;
  Texture(Device* device, uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
          D3DPOOL pool);
  ~Texture() override;
  std::vector<Surface*> mLevels;
};

class Buffer : public Resource {
public:
  HRESULT Lock(uint32_t offset, uint32_t size, void** data, uint32_t flags);
  HRESULT Unlock();
  uint32_t GetSize() const { return uint32_t(mBytes.size()); }
  uint32_t GetUsage() const { return mUsage; }
  ResourceBytes& Bytes() { return mBytes; }

protected:
  // The contents are undefined until written, as a driver's are.
  Buffer(Device* device, uint32_t length, uint32_t usage, D3DPOOL pool);
  uint32_t mUsage;
  ResourceBytes mBytes;
  bool mbLocked = false;
};

class VertexBuffer : public Buffer {
  friend class Device;
  using Buffer::Buffer;
};

class IndexBuffer : public Buffer {
public:
  D3DFORMAT GetFormat() const { return mFormat; }

private:
  friend class Device;
  IndexBuffer(Device* device, uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool)
      : Buffer(device, length, usage, pool), mFormat(format) {}
  D3DFORMAT mFormat;
};

class VertexDeclaration : public Resource {
public:
  const std::vector<D3DVERTEXELEMENT9>& Elements() const { return mElements; }
  // The elements and the end element; with a null array only the count
  // (elements + 1). count holds the room on entry.
  HRESULT GetDeclaration(D3DVERTEXELEMENT9* elements, uint32_t* count);

private:
  friend class Device;
  VertexDeclaration(Device* device, std::vector<D3DVERTEXELEMENT9> elements)
      : Resource(device, D3DPOOL_MANAGED), mElements(std::move(elements)) {}
  std::vector<D3DVERTEXELEMENT9> mElements;
};

class Shader : public Resource {
public:
  const std::vector<uint32_t>& Code() const { return mCode; }

private:
  friend class Device;
  Shader(Device* device, std::vector<uint32_t> code) : Resource(device, D3DPOOL_MANAGED), mCode(std::move(code)) {}
  std::vector<uint32_t> mCode;
};
using VertexShader = Shader;
using PixelShader = Shader;

class Query : public Resource {
public:
  D3DQUERYTYPE GetType() const { return mType; }
  HRESULT Issue(uint32_t flags);
  // Occlusion queries answer 0 pixels; events answer done.
  HRESULT GetData(void* data, uint32_t size, uint32_t flags);

private:
  friend class Device;
  Query(Device* device, D3DQUERYTYPE type) : Resource(device, D3DPOOL_DEFAULT), mType(type) {}
  D3DQUERYTYPE mType;
  bool mbIssued = false;
};

class SwapChain : public Unknown {
public:
  HRESULT GetBackBuffer(uint32_t index, uint32_t type, Surface** surface);
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* parameters);

private:
  friend class Device;
  explicit SwapChain(Device* device) : mpDevice(device) {}
  Device* mpDevice;
};

// One draw as the device saw it.
struct DrawRecord {
  D3DPRIMITIVETYPE primitive = D3DPRIMITIVETYPE(0);
  uint32_t primitiveCount = 0;
  bool indexed = false;
  // The start vertex of a plain draw, the start index of an indexed one;
  // an indexed draw's vertex range.
  uint32_t start = 0;
  uint32_t minIndex = 0, vertexCount = 0;
  const void* vertexShader = nullptr;
  const void* pixelShader = nullptr;
  const void* declaration = nullptr;
  std::array<const void*, 16> streams{};
  const void* indices = nullptr;
  // The render states of the render-state block, by state id.
  std::map<uint32_t, uint32_t> renderStates;
  std::array<const void*, kSamplerCount> textures{};
  std::array<std::array<uint32_t, kSamplerStateLimit>, kSamplerCount> samplerStates{};
  D3DVIEWPORT9 viewport;
  const void* renderTarget0 = nullptr;
  // Constant registers uploaded since the previous draw: (first register,
  // count), vertex shader then pixel shader.
  std::vector<std::pair<uint32_t, uint32_t>> vertexConstants, pixelConstants;
};

class Device : public Unknown {
public:
  // ---- life
  HRESULT TestCooperativeLevel();
  HRESULT Reset(D3DPRESENT_PARAMETERS* parameters);
  HRESULT Present(const RECT* source, const RECT* dest, uintptr_t window, const void* dirty);
  HRESULT EvictManagedResources();
  HRESULT SetSoftwareVertexProcessing(bool software);
  bool GetSoftwareVertexProcessing() const { return mbSoftware; }
  HRESULT GetDeviceCaps(D3DCAPS9* caps);
  HRESULT GetSwapChain(uint32_t index, SwapChain** chain);

  // ---- creation
  HRESULT CreateTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage, D3DFORMAT format,
                        D3DPOOL pool, Texture** texture, void* shared);
  HRESULT CreateRenderTarget(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                             uint32_t quality, bool lockable, Surface** surface, void* shared);
  HRESULT CreateDepthStencilSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multisample,
                                    uint32_t quality, bool discard, Surface** surface, void* shared);
  HRESULT CreateOffscreenPlainSurface(uint32_t width, uint32_t height, D3DFORMAT format, D3DPOOL pool,
                                      Surface** surface, void* shared);
  HRESULT CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, D3DPOOL pool, VertexBuffer** buffer,
                             void* shared);
  HRESULT CreateIndexBuffer(uint32_t length, uint32_t usage, D3DFORMAT format, D3DPOOL pool, IndexBuffer** buffer,
                            void* shared);
  HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, VertexDeclaration** declaration);
  HRESULT CreateVertexShader(const uint32_t* code, VertexShader** shader);
  HRESULT CreatePixelShader(const uint32_t* code, PixelShader** shader);
  HRESULT CreateQuery(D3DQUERYTYPE type, Query** query);

  // ---- targets and copies
  HRESULT GetRenderTarget(uint32_t index, Surface** surface);
  HRESULT SetRenderTarget(uint32_t index, Surface* surface);
  HRESULT GetDepthStencilSurface(Surface** surface);
  HRESULT SetDepthStencilSurface(Surface* surface);
  HRESULT GetBackBuffer(uint32_t chain, uint32_t index, uint32_t type, Surface** surface);
  HRESULT StretchRect(Surface* source, const RECT* sourceRect, Surface* dest, const RECT* destRect,
                      D3DTEXTUREFILTERTYPE filter);
  HRESULT Clear(uint32_t count, const RECT* rects, uint32_t flags, uint32_t color, float z, uint32_t stencil);

  // ---- state
  HRESULT SetViewport(const D3DVIEWPORT9* viewport);
  HRESULT GetViewport(D3DVIEWPORT9* viewport);
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, uint32_t value);
  HRESULT GetRenderState(D3DRENDERSTATETYPE state, uint32_t* value);
  HRESULT SetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t value);
  HRESULT GetSamplerState(uint32_t sampler, D3DSAMPLERSTATETYPE type, uint32_t* value);
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const float* matrix16);
  HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, float* matrix16);
  HRESULT SetTexture(uint32_t stage, Texture* texture);
  HRESULT SetStreamSource(uint32_t stream, VertexBuffer* buffer, uint32_t offset, uint32_t stride);
  HRESULT SetIndices(IndexBuffer* buffer);
  HRESULT SetVertexDeclaration(VertexDeclaration* declaration);
  HRESULT SetVertexShader(VertexShader* shader);
  HRESULT SetPixelShader(PixelShader* shader);
  HRESULT SetVertexShaderConstantF(uint32_t start, const float* data, uint32_t count);
  HRESULT SetPixelShaderConstantF(uint32_t start, const float* data, uint32_t count);

  // ---- frame
  HRESULT BeginScene();
  HRESULT EndScene();
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, uint32_t start, uint32_t count);
  HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE type, int32_t baseVertex, uint32_t minIndex, uint32_t vertices,
                               uint32_t startIndex, uint32_t count);

  // ---- test access
  const D3DPRESENT_PARAMETERS& Parameters() const { return mParameters; }
  uint32_t BehaviourFlags() const { return mBehaviour; }
  Surface* BackBufferSurface() const { return mpBackBuffer; }
  Surface* AutoDepthStencil() const { return mpAutoDepth; }
  // The back buffer as it was at the last present (empty before one).
  const ResourceBytes& PresentedImage() const { return mPresented; }
  uint32_t PresentCount() const { return mPresents; }
  // Live default-pool objects other than the swap chain's.
  int DefaultPoolCount() const;
  bool InScene() const { return mbInScene; }

private:
  friend class Direct3D9;
  friend class Resource;
  friend class SwapChain;
  Device(class Direct3D9* owner, uintptr_t window, uint32_t behaviour, const D3DPRESENT_PARAMETERS& parameters);
  ~Device() override;
  void MakeSwapChain();
  void DropSwapChain();
  template <class T>
  void Bind(T*& slot, T* object);
  void UnbindAll();
  void DefaultStates();
  void OnLastRelease() override;
  HRESULT Enter(const char* operation);
  HRESULT EnterDetail(const char* operation, const std::string& detail);
  // Keeps an upload for the recorder and the next draw's record, while the
  // recorder keeps draws.
  void RecordUpload(bool pixel, uint32_t start, const float* data, uint32_t count);

  Direct3D9* mpOwner;
  std::thread::id mThread;
  uint32_t mBehaviour;
  D3DPRESENT_PARAMETERS mParameters;
  bool mbSoftware = false;
  bool mbInScene = false;
  Surface* mpBackBuffer = nullptr;
  Surface* mpAutoDepth = nullptr;
  SwapChain* mpSwapChain = nullptr;
  std::array<Surface*, 4> mTargets{};
  Surface* mpDepth = nullptr;
  std::array<Texture*, kSamplerCount> mTextures{};
  std::array<VertexBuffer*, 16> mStreams{};
  IndexBuffer* mpIndices = nullptr;
  VertexDeclaration* mpDeclaration = nullptr;
  VertexShader* mpVertexShader = nullptr;
  PixelShader* mpPixelShader = nullptr;
  D3DVIEWPORT9 mViewport;
  std::array<uint32_t, kRenderStateLimit> mRenderStates{};
  std::array<std::array<uint32_t, kSamplerStateLimit>, kSamplerCount> mSamplerStates{};
  std::map<uint32_t, std::array<float, 16>> mTransforms;
  std::vector<std::pair<uint32_t, uint32_t>> mVertexConstants, mPixelConstants;
  ResourceBytes mPresented;
  uint32_t mPresents = 0;
  bool mbLost = false;
  std::vector<Resource*> mResources;
};

// The adapter and its modes, formats and multisampling, as a profile says.
class Direct3D9 : public Unknown {
public:
  uint32_t GetAdapterCount();
  HRESULT GetAdapterIdentifier(uint32_t adapter, uint32_t flags, D3DADAPTER_IDENTIFIER9* identifier);
  HRESULT GetDeviceCaps(uint32_t adapter, D3DDEVTYPE type, D3DCAPS9* caps);
  HRESULT GetAdapterDisplayMode(uint32_t adapter, D3DDISPLAYMODE* mode);
  uint32_t GetAdapterModeCount(uint32_t adapter, D3DFORMAT format);
  HRESULT EnumAdapterModes(uint32_t adapter, D3DFORMAT format, uint32_t index, D3DDISPLAYMODE* mode);
  HRESULT CheckDeviceFormat(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, uint32_t usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT format);
  HRESULT CheckDeviceMultiSampleType(uint32_t adapter, D3DDEVTYPE type, D3DFORMAT format, bool windowed,
                                     D3DMULTISAMPLE_TYPE multisample, uint32_t* qualityLevels);
  HRESULT CreateDevice(uint32_t adapter, D3DDEVTYPE type, uintptr_t window, uint32_t behaviour,
                       D3DPRESENT_PARAMETERS* parameters, Device** device);

private:
  friend Direct3D9* Direct3DCreate9(uint32_t sdkVersion);
  Direct3D9() = default;
};

// Null when the SDK version is not 32 or a test made creation fail.
Direct3D9* Direct3DCreate9(uint32_t sdkVersion);

// A windowed device with a small A8R8G8B8 back buffer, for code that only
// makes and reads resources (image tools, fuzz targets, tests): null when
// creation fails. The device keeps its Direct3D object; releasing the
// device frees both.
Device* CreateResourceDevice(uint32_t backBufferWidth = 16, uint32_t backBufferHeight = 16);

// ---- the adapter a run sees

struct FormatSupport {
  bool texture = false;
  bool srgbRead = false;
  bool srgbWrite = false;
  bool renderTarget = false;
  bool depthStencil = false;
};

struct Profile {
  std::string name;
  D3DCAPS9 caps;
  D3DDISPLAYMODE displayMode;
  std::vector<D3DDISPLAYMODE> modes; // in D3DFMT_X8R8G8B8
  std::map<uint32_t, FormatSupport> formats;
  // Supported multisample types and their quality levels.
  std::map<uint32_t, uint32_t> multisample;
  // Bytes of video memory, 0 when the adapter does not say.
  uint64_t videoMemory = 0;
};

// "sm3" (the default), "sm2", "sm1", "no-vs" (pixel shaders 2.0 only),
// "ps11" (pixel shaders 1.1); false for another name.
bool SelectProfile(const std::string& name);
// The profile the next Direct3DCreate9 takes; tests may edit it.
Profile& CurrentProfile();

// Scripted failures: the n-th call (from 1, counted from now) of an
// operation answers result, and so do the next repeats - 1 calls. The
// operations are the method names ("CreateTexture", "Reset", "Present",
// "TestCooperativeLevel", "GetAdapterDisplayMode", "CreateDevice",
// "Direct3DCreate9", ...).
void ScriptFailure(const std::string& operation, int nth, HRESULT result, int repeats = 1);

// What the stand-in saw: a count per operation, always; and, only while a
// test asks for them, one line per call (the newer half kept once it passes
// kCallLogLimit lines), every draw and every constant upload. A game that
// runs for hours reads none of it, so it pays for none of it.
constexpr size_t kCallLogLimit = 65536;
struct Recorder {
  bool logCalls = false;
  std::vector<std::string> calls;
  std::map<std::string, uint64_t> counts;
  // Calls refused because they came from another thread than the device's.
  uint64_t wrongThreadCalls = 0;
  // Told every operation's name as it is called (tests interleave them with
  // their own records).
  std::function<void(const char*)> forward;
  // Every draw with the state it drew with, and every constant upload with
  // its values, in call order, while set.
  bool recordDraws = false;
  std::vector<DrawRecord> draws;
  struct ConstantUpload {
    bool pixel = false;
    uint32_t start = 0;
    std::vector<float> values;
  };
  std::vector<ConstantUpload> constantUploads;
};
Recorder& GetRecorder();

// Back to the start: default profile, no failures, an empty recorder that
// keeps only counts.
void ResetStandIn();

} // namespace plat::d3d9
