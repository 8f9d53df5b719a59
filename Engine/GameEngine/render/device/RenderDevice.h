#pragma once
// The one render device: its creation and reset from the preferences, the
// settings that reach it through preference key callbacks, and the frame
// operations (viewports and letterboxing, clears, target stacks, scene
// bracket, present with lost-device handling, draws). It runs on the
// headless Direct3D 9 of Platform/Direct3D. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/Color.h"
#include "core/Matrix4.h"
#include "core/Rect.h"
#include "core/String.h"
#include "core/Vector.h"
#include "render/device/RenderHooks.h"

#include <cstdint>
#include <functional>

class Camera;
class Z7EffectBinary;
class Z7RenderTarget;
class Z7Texture;
struct Z7RenderInst;
template <class T>
class Handle;
class Z7ZBuffer;
template <class T>
class DCArray;

namespace d3d = plat::d3d9;

// A viewport: width, height, x, y in pixels, then the depth range.
struct RenderViewport {
  int32_t mWidth = 0, mHeight = 0, mX = 0, mY = 0;
  float mMinZ = 0.0f, mMaxZ = 0.0f;
  int32_t mUnused = 0;

  d3d::D3DVIEWPORT9 ToD3D() const;
  static RenderViewport FromD3D(const d3d::D3DVIEWPORT9& viewport);
};

class RenderDevice {
public:
  enum BlendMode : int32_t {
    kBlendDefault = -1,
    kBlendNormal = 0,
    kBlendAlpha = 1,
    kBlendAlphaAlphaTest = 2,
    kBlendAlphaTest = 3,
    kBlendInvAlphaTest = 4,
    kBlendAdd = 5,
    kBlendMultiply = 6,
    kBlendInvMultiply = 7,
    kBlendAlphaAdd = 8,
    kBlendAlphaSubtract = 9,
  };

  static RenderHooks& Hooks();

  // ---- creation, reset, shutdown
  // Creates the device from "prefs.prop" and "rendering_system.prop", or
  // resets it when it exists. False: fatal for the start-up.
  static bool CreateDevice(uintptr_t windowHandle);
  static bool CheckShaderCaps(const d3d::D3DCAPS9& caps);
  static bool Shutdown();
  // A device exists.
  static bool IsCreated();
  static bool IsReady();
  static bool AcquireBackBuffer();
  static d3d::Device* GetD3DDevice();
  static d3d::Surface* GetBackBufferSurface();

  // ---- display modes of adapter 0 in X8R8G8B8
  static bool IsFullscreenModeSupported(int32_t width, int32_t height);
  static void FindClosestDisplayMode(int32_t& width, int32_t& height);
  static void GetDisplayResolutions(DCArray<Vector2>& list);

  // ---- settings and their preference callbacks
  static int32_t GetFullscreenAAQuality();
  static void ToggleWindowed(bool writePreference);
  static void OnWindowedChanged(bool windowed);
  static void OnWindowSizeChanged(Vector2 size);
  static void OnFullscreenSizeChanged(Vector2* size);
  static void OnFullscreenAAQualityChanged(int quality);
  static void OnFXAntiAliasingChanged(bool on);
  static void OnFXAntiAliasingTypeChanged(int type);
  static void OnBackgroundColorChanged(Color* color);
  static void OnLowQualityRenderChanged(bool on);
  static void OnTextureQualityChanged(int quality);

  static bool IsWindowed();
  static Vector2 GetWindowSize();
  static Vector2 GetFullscreenSize();
  static bool IsResetPending();
  static bool IsSoftwareVertexProcessing();
  static bool AreVertexShadersEmulated();
  static uint32_t GetVertexShaderLevel();
  static uint32_t GetPixelShaderLevel();
  static int32_t GetMultisampleLevel();
  static bool IsSRGBInUse();
  static bool GetForcedAlphaEnablesZWrites();
  static bool GetAutomaticAlphaSort();
  static bool GetExtendedSpecular();
  static bool GetLegacyLightLimits();
  static bool GetFXAntiAliasing();
  static int32_t GetFXAntiAliasingType();
  static bool GetLowQualityRender();
  static int32_t GetTextureQuality();
  static Color GetClearColor();
  static d3d::D3DFORMAT GetBumpmapFormat();
  static d3d::D3DTEXTUREFILTERTYPE GetMinFilter();
  static d3d::D3DTEXTUREFILTERTYPE GetMagFilter();
  static d3d::D3DTEXTUREFILTERTYPE GetMipFilter();
  // The seven vertex component encodings the vertex buffers read.
  static int32_t GetVertexEncoding(int index);
  static int32_t GetRenderQualityLevel();
  static int32_t GetShadowQuality();
  // The shadow rendering quality's internal value (2 - the script's).
  static void SetShadowQuality(int32_t quality);

  // ---- frame statistics: draw calls, primitives, device state calls
  static void ResetFrameStats();
  static const int32_t* GetFrameStats();

  // ---- viewports and letterboxing
  static void GetD3DViewport(RenderViewport& viewport);
  static void SetD3DViewport(const RenderViewport& viewport);
  static void SetFullViewport();
  static void GetBackbufferSize(int32_t& width, int32_t& height);
  // The current viewport while letterboxed, else the game window's display
  // rectangle.
  static void GetViewportRect(Rect& rect);
  static Rect GetViewport();
  static bool SetWindowViewport();
  static void ResetWindowViewportFlag();
  static float GetAspectRatio();
  static void SetAspectRatio(float aspect);
  static float Get16By9();
  static float GetBackbufferAspectRatio();
  static bool IsLetterboxed();
  // Turns letterboxing on (RenderForce_16_by_9_AspectRatio).
  static void ForceLetterbox();
  static void SetTargetLetterbox(bool on);
  static void ComputeLetterbox(int32_t width, int32_t height, int32_t& x, int32_t& y, int32_t& letterboxWidth,
                               int32_t& letterboxHeight);
  static void ComputeTargetViewport(int32_t width, int32_t height, RenderViewport& out);
  // The target viewport of the game window's display area.
  static Rect ComputeTargetViewport();
  static void ClearLetterboxBars(int32_t grow);

  // ---- clears
  static void ClearAll();
  static void ClearDepthStencil();
  static void ClearDepthStencilRect(const RenderViewport& rect);
  static void ClearColor(bool useClearColour, float r, float g, float b, float a);
  static void ClearColorRect(const RenderViewport& rect, bool useClearColour, float r, float g, float b, float a);
  static void ClearZBuffer();
  // A colour as Direct3D packs it: ARGB, each channel clamped to 0..255.
  static uint32_t PackColor(float r, float g, float b, float a);

  // ---- targets
  static void SetRenderTarget(Z7RenderTarget* target, bool unbindDepthStencil, bool clear, float r, float g, float b,
                              float a, uint32_t slot);
  static bool SetDepthStencil(Z7ZBuffer* zbuffer, bool clear);
  static void CopyBackBufferTo(Z7RenderTarget* target);
  // The caller releases the surface.
  static d3d::Surface* GetBackBuffer();
  static void PushRenderTarget();
  static void PopRenderTarget();
  static void PushDepthStencilSurface();
  static void PopDepthStencilSurface();

  // ---- frame
  static bool BeginScene();
  // BeginScene was called and EndScene not yet.
  static bool IsInScene();
  static void EndScene();
  static void Present();
  static void EvictManagedResources();
  static void SetGammaValue(float gamma);
  static float GetGammaValue();
  static void DrawIndexed(d3d::D3DPRIMITIVETYPE type, uint32_t minIndex, uint32_t vertexCount, uint32_t startIndex,
                          uint32_t primitiveCount);
  static void Draw(d3d::D3DPRIMITIVETYPE type, uint32_t startVertex, uint32_t primitiveCount);
  // Counts a device state call in the frame statistics.
  static void CountStateCall();

  // ---- transform copies (identity from start-up)
  static void SetWorldTransform(const Matrix4& matrix);
  static void SetViewTransform(const Matrix4& matrix);
  static void SetProjectionTransform(const Matrix4& matrix);
  static const Matrix4& GetWorldTransform();
  static const Matrix4& GetViewTransform();
  static const Matrix4& GetProjectionTransform();

  // ---- allocation failures (see Z7RenderResource)
  // True when the caller should try the allocation again.
  static bool HandleAllocationFailure(d3d::HRESULT hr, int64_t bytes);

  // ---- fixed textures (RenderStaticTextures.cpp)
  // An N x N disc of brightness 127 + c at the centre falling to 127 - c
  // at the rim (blue, green and red; alpha 0).
  static Z7Texture* CreateDiscEnvTexture(uint32_t size, int32_t contrast);
  // Toon ramps of 2 to 7 shades, "ToonTexture_" + n.
  static void CreateToonTextures();
  // 2, 3, 5, 6 or 7 shades; any other count the 4-shade ramp.
  static Z7Texture* GetToonTexture(int32_t shades);
  // "beckmann_lookup.d3dtx" and "mlaa_lookup.d3dtx", loaded on demand.
  static Z7Texture* GetBeckmannLookupTexture();
  static Z7Texture* GetMlaaLookupTexture();

  // ---- immediate draws (RenderDeviceQuads.cpp)
  // A textured rectangle in pixels: an orthographic screen of the extent
  // (width, height) from the lower-left corner; the quad covers position.xy
  // to position.xy + size.xy at depth size.z.
  static void DrawTexturedQuad(Z7Texture* texture, float width, float height, const Vector3& position,
                               const Vector3& size, const Color& color, int blend);
  // The texture over the whole viewport; with keep16By9 the image keeps a
  // centred 16:9 shape; flip turns it upside down.
  static void DrawFullScreenTexture(Z7Texture* texture, const Color& color, bool keep16By9, bool flip);
  // The "DimSelection.d3dtx" overlay over a rectangle in pixels, y from the
  // top.
  static void DrawDimSelection(float x, float y, float width, float height);
  // One full-screen pass (-1: all passes) of a screen-space effect; camera
  // and template may be null.
  static void DrawScreenSpaceEffect(const Handle<Z7EffectBinary>& binary, Camera* camera, int pass,
                                    const Z7RenderInst* templateInst);
  // Every "kzg_splash*.*" image of the file system in name order, each
  // presented for 2.5 seconds.
  static void ShowSplashScreens();
};

// Test access: back to the start state (the device must be shut down), and
// a stand-in processor count.
struct RenderDeviceTesting {
  static void ResetState();
  // The processor count the next first creation reads (0: the machine's).
  static void SetProcessorCount(int count);
  // The splash screens' clock in seconds (empty: the engine's millisecond
  // clock).
  static void SetSplashClock(std::function<double()> seconds);
};
