#include "core/StandInCalls.h"
#include "render/objects/RenderObject_Mesh.h"

bool RenderObject_Mesh::AddTextureAnimation(PlaybackController*, AnimationValueInterfaceBase*) {
  standin::Record("RenderObject_Mesh::AddTextureAnimation");
  return false;
}

bool RenderObject_Mesh::AddVertexAnimationValue(PlaybackController*, AnimationValueInterfaceBase*) {
  standin::Record("RenderObject_Mesh::AddVertexAnimationValue");
  return false;
}

void RenderObject_Mesh::RemoveController(PlaybackController*) {
  standin::Record("RenderObject_Mesh::RemoveController");
}

void RenderObject_Mesh::ApplyTextureAnimation() { standin::Record("RenderObject_Mesh::ApplyTextureAnimation"); }

void RenderObject_Mesh::PrepareToDraw() {
  standin::Record("RenderObject_Mesh::PrepareToDraw");
  if (const auto& hook = RenderObject_MeshStandIn::OnPrepareToDraw()) hook(*this);
}

std::function<void(RenderObject_Mesh&)>& RenderObject_MeshStandIn::OnPrepareToDraw() {
  static std::function<void(RenderObject_Mesh&)> hook;
  return hook;
}
