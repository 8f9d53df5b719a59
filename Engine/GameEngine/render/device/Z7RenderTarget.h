#pragma once
// Pooled render targets and depth-stencil surfaces. A render target embeds
// a texture made with render-target usage (or, for the default target,
// wrapping the back buffer); passes take a target of a size and kind from
// the pool, mark it in use and give it back. Both pools are plain lists
// searched from the head. Main thread only.
#include "Platform/Direct3D/D3D9.h"
#include "core/LinkedList.h"
#include "core/WeakPtr.h"
#include "render/device/Z7RenderResource.h"
#include "render/device/Z7Texture.h"

#include <cstdint>

class Z7RenderTarget : public WeakPointerID, public ListNode<Z7RenderTarget, 0> {
public:
  // Kinds: 0 not pooled; 1 A8R8G8B8 sRGB; 2 R32F shadow maps (border,
  // point); 3 A16B16G16R16F bordered; 4 and 6 A16B16G16R16F; 5 R32F.
  Z7RenderTarget();
  Z7RenderTarget(const Z7RenderTarget&) = delete;
  Z7RenderTarget& operator=(const Z7RenderTarget&) = delete;
  ~Z7RenderTarget() override;

  // The target that wraps the back buffer, made on first use.
  static Z7RenderTarget* GetDefaultTarget();
  void InitDefault();
  // Table targets are not available here: always null.
  static Z7RenderTarget* GetTableTarget(int index);
  static bool IsTableTargetAvailable() { return false; }
  static Z7RenderTarget* Create(uint32_t width, uint32_t height, int kind);
  bool CreateSurface(uint32_t width, uint32_t height, int kind);
  static Z7RenderTarget* FindFree(uint32_t width, uint32_t height, int kind);
  static Z7RenderTarget* Acquire(uint32_t width, uint32_t height, int kind);
  static bool MarkInUse(Z7RenderTarget* target);
  static bool Release(Z7RenderTarget* target);
  static bool AreAllReleased();
  // Deletes every target and Z-buffer (before a device reset or release);
  // the default target is made again on next use.
  static void DestroyAll();
  static const LinkedList<Z7RenderTarget, 0>& GetList();

  Z7Texture mTexture;
  int32_t mKind = -1;
  bool mbInUse = false;
  int32_t mUseStamp = 0;
};

class Z7ZBuffer : public WeakPointerID, public Z7RenderResource, public ListNode<Z7ZBuffer, 0> {
public:
  Z7ZBuffer();
  Z7ZBuffer(const Z7ZBuffer&) = delete;
  Z7ZBuffer& operator=(const Z7ZBuffer&) = delete;
  ~Z7ZBuffer() override;

  // A D24S8 surface; with the flag, the back buffer's multisampling.
  bool Create(uint32_t width, uint32_t height, bool multisample);
  static Z7ZBuffer* CreateNew(uint32_t width, uint32_t height, bool multisample);
  static Z7ZBuffer* FindFree(uint32_t width, uint32_t height, bool multisample);
  static Z7ZBuffer* Acquire(uint32_t width, uint32_t height, bool multisample);
  static bool MarkInUse(Z7ZBuffer* zbuffer);
  static bool Release(Z7ZBuffer* zbuffer);
  static const LinkedList<Z7ZBuffer, 0>& GetList();

  plat::d3d9::Surface* mpSurface = nullptr;
  int32_t mWidth = 0, mHeight = 0;
  bool mbMultisample = false;
  bool mbInUse = false;
  int32_t mUseStamp = 0;
};
