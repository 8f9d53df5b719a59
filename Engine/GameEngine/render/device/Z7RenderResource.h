#pragma once
// The base of every object that holds Direct3D memory. All of them are on
// one list, so a device reset can tell each to give up its default-pool
// objects, and the video memory they say they use is totalled for the
// resource cache. Main thread only.
#include "core/LinkedList.h"

#include <cstdint>

class Z7RenderResource : public ListNode<Z7RenderResource, 0> {
public:
  Z7RenderResource();
  Z7RenderResource(const Z7RenderResource& other);
  Z7RenderResource& operator=(const Z7RenderResource&) = delete;
  virtual ~Z7RenderResource();
  // Releases every Direct3D object in the default pool (or otherwise lost by
  // a reset), to be made again on next use.
  virtual void OnDeviceLost() {}

  void Link();
  int32_t GetVideoMemorySize() const { return mVideoMemorySize; }
  void SetVideoMemorySize(int32_t bytes);
  void AddVideoMemorySize(int32_t bytes);

  // Before IDirect3DDevice9::Reset: every resource's OnDeviceLost, in list
  // order. Resources made meanwhile join the list afterwards.
  static void NotifyDeviceLostAll();
  // The sum of the live resources' sizes (64-bit: the sum of 32-bit sizes
  // passes 2 GB).
  static int64_t GetVideoMemoryTotal();
  static const LinkedList<Z7RenderResource, 0>& GetList();
  static const LinkedList<Z7RenderResource, 0>& GetPendingList();

private:
  int32_t mVideoMemorySize = 0;
};
