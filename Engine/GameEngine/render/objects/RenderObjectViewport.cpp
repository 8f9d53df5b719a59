// The viewport render object's keys, rectangle and description.
#include "render/objects/RenderObjectViewport.h"

#include "core/Ptr.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "render/device/RenderDevice.h"

#include <algorithm>
#include <cstdint>

namespace {

// DeleteViewport frees the object, while DestroyViewport only runs its destructor and leaves the
// storage to its caller. Both run ~RenderObject_Viewport, which unbinds the keys and leaves the
// scene's viewport list.
void DeleteViewport(void* object) { delete static_cast<RenderObject_Viewport*>(object); }
void DestroyViewport(void* object) { static_cast<RenderObject_Viewport*>(object)->~RenderObject_Viewport(); }

using Viewport = RenderObject_Viewport;

} // namespace

void RenderObject_Viewport::InitMetaClassDescription(MetaClassDescription& d) {
  // Static so that the pointer stored in d.mpFunctions stays valid for the whole program.
  static constexpr MetaClassFunctionTable kFunctions{nullptr,          &DeleteViewport,  &MetaConstructNothing,
                                                     &MetaCopyNothing, &DestroyViewport, nullptr};
  d.mpFunctions = &kFunctions;
  // Four slots, one for each member passed below.
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(RenderObject_Viewport, mViewportOrigin), META_MEMBER(RenderObject_Viewport, mViewportSize),
       META_MEMBER(RenderObject_Viewport, mbViewportRelative), META_MEMBER(RenderObject_Viewport, mCamera)});
}

void RenderObject_Viewport::SetAgent(Agent* agent, const Handle<PropertySet>& agentProps) {
  // Unbinds any earlier set first, so moving to a new set, or to none, leaves no callbacks on the
  // old set that still point at this object.
  ReleaseKeys();
  mpAgent = agent;
  PropertySet* props = agentProps.GetObject();
  // Without a property set the agent is still stored, but no keys are bound and mhKeyProps stays
  // empty.
  if (!props) return;
  mhKeyProps = agentProps;
  props->AddKeyCallback(Symbol("Viewport Origin"),
                        new Method1<Viewport, Vector2, Ptr<Viewport>>(this, &Viewport::SetViewportOrigin));
  props->AddKeyCallback(Symbol("Viewport Size"),
                        new Method1<Viewport, Vector2, Ptr<Viewport>>(this, &Viewport::SetViewportSize));
  props->AddKeyCallback(Symbol("Viewport Camera"),
                        new Method1<Viewport, String, Ptr<Viewport>>(this, &Viewport::SetCamera));
  props->AddKeyCallback(Symbol("Viewport Relative"),
                        new Method1<Viewport, bool, Ptr<Viewport>>(this, &Viewport::SetViewportRelative));
  // Runs the callbacks just added, so the four fields take the set's current values without
  // waiting for a key to change.
  props->CallAllCallbacks(this);
}

void RenderObject_Viewport::ReleaseKeys() {
  // The handle may point to nothing, either never bound or already released. Clearing it
  // afterwards makes a second call harmless, as when SetAgent ran before the destructor.
  if (PropertySet* props = mhKeyProps.GetObject()) props->RemoveAllCallbacks(this);
  mhKeyProps.Clear();
}

namespace {
// Truncation toward zero, which C++ leaves undefined for a value that is no
// number or lies outside the int range: no number gives 0, others clamp.
int32_t ToPixels(float value) {
  // NaN is the only value that compares unequal to itself.
  if (!(value == value)) return 0;
  // 2147483647.0f rounds up to 2^31 as a float, so anything at or above it would overflow the
  // cast.
  if (value >= 2147483647.0f) return INT32_MAX;
  if (value <= -2147483648.0f) return INT32_MIN;
  return int32_t(value);
}
// Adds in 64 bits and clamps, so a corner plus an extent near the int limits saturates instead of
// overflowing; 2147483000 + 1000 gives INT32_MAX.
int32_t Offset(int32_t base, int32_t delta) {
  return int32_t(std::clamp<int64_t>(int64_t(base) + delta, INT32_MIN, INT32_MAX));
}
} // namespace

void RenderObject_Viewport::ToPixels(const Rect& target, int32_t& x, int32_t& y, int32_t& width,
                                     int32_t& height) const {
  x = ::ToPixels(mViewportOrigin.x), y = ::ToPixels(mViewportOrigin.y);
  width = ::ToPixels(mViewportSize.x), height = ::ToPixels(mViewportSize.y);
  // Absolute values are already pixels, so the target is ignored.
  if (!mbViewportRelative) return;
  const float targetWidth = float(target.Width()), targetHeight = float(target.Height());
  // The target's corner joins before the truncation: a fraction that lands
  // left of or above it still rounds toward zero as one pixel position.
  x = ::ToPixels(targetWidth * mViewportOrigin.x + float(target.left));
  y = ::ToPixels(targetHeight * mViewportOrigin.y + float(target.top));
  // Example: with a target 1280 wide and left edge 100, origin.x 0.25 gives x = 0.25*1280+100 =
  // 420, and size.x 0.5 gives width 640.
  width = ::ToPixels(targetWidth * mViewportSize.x);
  height = ::ToPixels(targetHeight * mViewportSize.y);
}

Rect RenderObject_Viewport::GetViewport() const {
  int32_t x = 0, y = 0, width = 0, height = 0;
  // An absolute viewport never reads the target, so the device is asked for it only when the
  // viewport is relative.
  ToPixels(mbViewportRelative ? RenderDevice::ComputeTargetViewport() : Rect(), x, y, width, height);
  // Right and bottom are the corner plus the extent, saturated by Offset.
  return Rect{x, y, Offset(x, width), Offset(y, height)};
}

void RenderObject_Viewport::GetViewport(RenderViewport& out) const {
  Rect target;
  if (mbViewportRelative) {
    int32_t width = 0, height = 0;
    RenderDevice::GetBackbufferSize(width, height);
    RenderViewport v;
    RenderDevice::ComputeTargetViewport(width, height, v);
    // The device gives its viewport as a corner and a size; ToPixels wants a Rect's edges.
    target = Rect{v.mX, v.mY, v.mX + v.mWidth, v.mY + v.mHeight};
  }
  // Reset first, so the fields ToPixels does not write start from RenderViewport's defaults;
  // afterwards only the maximum depth is set.
  out = RenderViewport();
  ToPixels(target, out.mX, out.mY, out.mWidth, out.mHeight);
  out.mMaxZ = 1.0f;
}
