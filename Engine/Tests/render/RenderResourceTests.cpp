// Render resources: the global list, the pending list during a device-lost
// walk, the video-memory total, and the handler of failed allocations.
#include "RenderDeviceTestKit.h"
#include "render/device/Z7RenderResource.h"

#include <functional>
#include <memory>

using namespace rendertest;

namespace {

struct Probe : Z7RenderResource {
  std::function<void(Probe*)> mOnLost;
  int mLost = 0;
  void OnDeviceLost() override {
    ++mLost;
    if (mOnLost) mOnLost(this);
  }
};

std::vector<const Z7RenderResource*> Items(const LinkedList<Z7RenderResource, 0>& list) {
  std::vector<const Z7RenderResource*> out;
  for (Z7RenderResource* r = list.GetHead(); r; r = LinkedList<Z7RenderResource, 0>::Next(r)) out.push_back(r);
  return out;
}

class RenderResourceTest : public RenderDeviceTest {};

TEST_F(RenderResourceTest, ListsAndTotals) {
  const int64_t base = Z7RenderResource::GetVideoMemoryTotal();
  auto a = std::make_unique<Probe>();
  a->SetVideoMemorySize(1000);
  {
    // A copy counts its own size; both leave the total as they found it.
    Z7RenderResource copy(*a);
    EXPECT_EQ(copy.GetVideoMemorySize(), 1000);
    EXPECT_EQ(Z7RenderResource::GetVideoMemoryTotal(), base + 2000);
  }
  EXPECT_EQ(Z7RenderResource::GetVideoMemoryTotal(), base + 1000);
  a->AddVideoMemorySize(24);
  a->SetVideoMemorySize(2000000000);
  auto big = std::make_unique<Probe>();
  big->SetVideoMemorySize(2000000000);
  EXPECT_EQ(Z7RenderResource::GetVideoMemoryTotal(), base + 4000000000LL); // past 32 bits
  big.reset();

  // A resource made inside the walk is not told, joins at the tail after
  // it; one destroyed while pending still lowers the total.
  Probe* made = nullptr;
  Probe* doomed = nullptr;
  a->mOnLost = [&](Probe*) {
    made = new Probe;
    doomed = new Probe;
    doomed->SetVideoMemorySize(77);
    EXPECT_EQ(Items(Z7RenderResource::GetPendingList()).size(), 2u);
    const int64_t before = Z7RenderResource::GetVideoMemoryTotal();
    delete doomed;
    EXPECT_EQ(Z7RenderResource::GetVideoMemoryTotal(), before - 77);
  };
  Z7RenderResource::NotifyDeviceLostAll();
  EXPECT_EQ(a->mLost, 1);
  EXPECT_EQ(made->mLost, 0);
  EXPECT_TRUE(Items(Z7RenderResource::GetPendingList()).empty());
  EXPECT_EQ(Items(Z7RenderResource::GetList()).back(), made);
  a->mOnLost = nullptr;
  Z7RenderResource::NotifyDeviceLostAll();
  EXPECT_EQ(made->mLost, 1);
  delete made;
  a.reset();
  EXPECT_EQ(Z7RenderResource::GetVideoMemoryTotal(), base);
}

TEST_F(RenderResourceTest, AllocationFailures) {
  // Only out-of-memory asks for a retry, silently otherwise.
  EXPECT_FALSE(RenderDevice::HandleAllocationFailure(d3d::D3DERR_OUTOFVIDEOMEMORY, 1000));
  EXPECT_TRUE(mConsole.Lines().empty());
  EXPECT_TRUE(RenderDevice::HandleAllocationFailure(d3d::E_OUTOFMEMORY, 1000));
  EXPECT_TRUE(mConsole.Has("*** D3D allocation of 1000 bytes failed.  This is NOT a fatal error.\n", "Render"));
  EXPECT_TRUE(mConsole.Has("    Vram usage is currently at ", "Render"));
  // Without a VRAM budget the cache frees twice the size from the heap.
  EXPECT_TRUE(mConsole.Has("(2000 bytes requested)"));
}

} // namespace
