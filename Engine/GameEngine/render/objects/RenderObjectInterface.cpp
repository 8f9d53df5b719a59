// The base object's gathering: two default instances, so that an object
// of no concrete kind still shows up in the opaque and alpha passes.
#include "render/objects/RenderObjectInterface.h"

#include "render/device/Z7RenderPassLists.h"

namespace {

void AddDefaultInst(RenderInstContext* context, int32_t group, int32_t layer, int pass) {
  Z7RenderInst* inst = Z7RenderInst::Create();
  if (!inst) return;
  inst->SetSortKey(group, layer, 0, 0.0f, true);
  inst->ResolveParameterInterfaces();
  context->mpPassLists->AddInst(pass, inst);
}

} // namespace

void RenderObjectInterface::AddRenderInsts(RenderInstContext* context) {
  if (!context || !context->mpPassLists) return;
  AddDefaultInst(context, 3, mRenderLayer, 3);
  AddDefaultInst(context, 1, mRenderLayer, 14);
}
