// The viewport render object's keys, rectangle and description.
#include "render/objects/RenderObjectViewport.h"

#include "core/Ptr.h"
#include "core/runtime/Callbacks.h"
#include "meta/MetaBuilder.h"
#include "render/device/RenderDevice.h"

namespace {

void ConstructNothing(void*) {}
void CopyNothing(void*, const void*) {}
void DeleteViewport(void* object) { delete static_cast<RenderObject_Viewport*>(object); }
void DestroyViewport(void* object) { static_cast<RenderObject_Viewport*>(object)->~RenderObject_Viewport(); }

using Viewport = RenderObject_Viewport;

} // namespace

void RenderObject_Viewport::InitMetaClassDescription(MetaClassDescription& d) {
  static constexpr MetaClassFunctionTable kFunctions{nullptr,      &DeleteViewport,  &ConstructNothing,
                                                     &CopyNothing, &DestroyViewport, nullptr};
  d.mpFunctions = &kFunctions;
  static constinit MetaMemberDescription sMembers[4]{};
  SetMetaMembers(
      d, sMembers,
      {META_MEMBER(RenderObject_Viewport, mViewportOrigin), META_MEMBER(RenderObject_Viewport, mViewportSize),
       META_MEMBER(RenderObject_Viewport, mbViewportRelative), META_MEMBER(RenderObject_Viewport, mCamera)});
}

void RenderObject_Viewport::SetAgent(Agent* agent, const Handle<PropertySet>& agentProps) {
  ReleaseKeys();
  mpAgent = agent;
  PropertySet* props = agentProps.GetObject();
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
  props->CallAllCallbacks(this);
}

void RenderObject_Viewport::ReleaseKeys() {
  if (PropertySet* props = mhKeyProps.GetObject()) props->RemoveAllCallbacks(this);
  mhKeyProps.Clear();
}

Rect RenderObject_Viewport::GetViewport() const {
  float x = mViewportOrigin.x, y = mViewportOrigin.y, width = mViewportSize.x, height = mViewportSize.y;
  if (mbViewportRelative) {
    const Rect target = RenderDevice::ComputeTargetViewport();
    const float targetWidth = float(target.Width()), targetHeight = float(target.Height());
    x = x * targetWidth + float(target.left);
    y = y * targetHeight + float(target.top);
    width *= targetWidth;
    height *= targetHeight;
  }
  const int32_t left = int32_t(x), top = int32_t(y);
  return Rect{left, top, left + int32_t(width), top + int32_t(height)};
}
