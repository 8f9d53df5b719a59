/*
 * Keeps every render resource on one of two intrusive lists and totals the video memory they
 * report. While NotifyDeviceLostAll walks the main list, Link puts newly made resources on a
 * pending list instead, and the walk moves them over when it ends. HandleAllocationFailure logs a
 * Direct3D out-of-memory failure and asks the object cache to free memory so the caller can retry.
 */
#include "render/device/Z7RenderResource.h"

#include "core/ConsoleHook.h"
#include "render/device/FontCache.h"
#include "render/device/RenderDevice.h"
#include "resource/ObjCacheMgr.h"

#include <string>

namespace {

struct ResourceLists {
  LinkedList<Z7RenderResource, 0> mResources;
  LinkedList<Z7RenderResource, 0> mPending;
  // Above 0 while a device-lost walk runs; Link reads it to choose the pending list.
  int32_t mWalkDepth = 0;
  int64_t mTotal = 0;
};

ResourceLists& Lists() {
  static ResourceLists lists;
  return lists;
}

// A linear scan; the destructor uses it to find which of the two lists holds the resource.
bool InList(const LinkedList<Z7RenderResource, 0>& list, const Z7RenderResource* resource) {
  for (Z7RenderResource* r = list.GetHead(); r; r = LinkedList<Z7RenderResource, 0>::Next(r))
    if (r == resource) return true;
  return false;
}

} // namespace

Z7RenderResource::Z7RenderResource() { Link(); }

// A copy joins the lists as a new resource and takes the source's size, so the total counts both
// objects.
Z7RenderResource::Z7RenderResource(const Z7RenderResource& other) : ListNode() {
  Link();
  SetVideoMemorySize(other.mVideoMemorySize);
}

Z7RenderResource::~Z7RenderResource() {
  ResourceLists& l = Lists();
  if (InList(l.mPending, this)) l.mPending.Remove(this);
  else l.mResources.Remove(this);
  // Takes the resource's last reported size back out of the shared total.
  l.mTotal -= mVideoMemorySize;
}

void Z7RenderResource::Link() {
  ResourceLists& l = Lists();
  (l.mWalkDepth > 0 ? l.mPending : l.mResources).PushBack(this);
}

void Z7RenderResource::SetVideoMemorySize(int32_t bytes) {
  // Adds only the difference, so resizing from 100 to 60 bytes lowers the total by 40.
  Lists().mTotal += int64_t(bytes) - mVideoMemorySize;
  mVideoMemorySize = bytes;
}

void Z7RenderResource::AddVideoMemorySize(int32_t bytes) {
  mVideoMemorySize += bytes;
  Lists().mTotal += bytes;
}

void Z7RenderResource::NotifyDeviceLostAll() {
  ResourceLists& l = Lists();
  ++l.mWalkDepth;
  for (Z7RenderResource* r = l.mResources.GetHead(); r;) {
    // The next node is read before OnDeviceLost runs, so the walk does not rely on r's links after
    // the call.
    Z7RenderResource* next = LinkedList<Z7RenderResource, 0>::Next(r);
    r->OnDeviceLost();
    r = next;
  }
  --l.mWalkDepth;
  // Pending resources are appended in the order they were made.
  while (Z7RenderResource* r = l.mPending.GetHead()) {
    l.mPending.Remove(r);
    l.mResources.PushBack(r);
  }
}

int64_t Z7RenderResource::GetVideoMemoryTotal() { return Lists().mTotal; }
const LinkedList<Z7RenderResource, 0>& Z7RenderResource::GetList() { return Lists().mResources; }
const LinkedList<Z7RenderResource, 0>& Z7RenderResource::GetPendingList() { return Lists().mPending; }

bool RenderDevice::HandleAllocationFailure(d3d::HRESULT hr, int64_t bytes) {
  // Only out-of-memory counts as recoverable; any other error returns false, and Create's retry
  // loop stops.
  if (hr != d3d::E_OUTOFMEMORY) return false;
  ConsoleHookPrint(
      0, "Render",
      ("*** D3D allocation of " + std::to_string(bytes) + " bytes failed.  This is NOT a fatal error.\n").c_str());
  ObjCacheMgr* cache = ObjCacheMgr::GetInstance();
  const uint64_t budget = cache ? cache->GetVramTotal() : 0;
  ConsoleHookPrint(0, "Render",
                   ("    Vram usage is currently at " + std::to_string(Z7RenderResource::GetVideoMemoryTotal()) +
                    " / " + std::to_string(budget) + " bytes\n")
                       .c_str());
  if (cache) {
    // Asks for twice the failed size (a 1 MB failure asks for 2 MB), with a negative count taken
    // as 0. A zero VRAM budget means heap memory is reclaimed instead.
    const uint64_t want = uint64_t(bytes > 0 ? bytes : 0) * 2;
    if (budget != 0) cache->ReclaimVramMemory(want, false);
    else cache->ReclaimHeapMemory(want, -1, nullptr, true);
  }
  // True tells the caller to try the allocation again.
  return true;
}

// The headless device makes no fonts, so there is nothing to release.
void FontCache::ReleaseAll() {}
