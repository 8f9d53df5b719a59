/*
 * Stands in for the mesh render object. Each animation entry point records its call and takes
 * nothing. Texture instances are looked up by name in a plain deque. Agents are linked to meshes
 * by a process-wide map that tests fill through Attach. SetMoviePlayer records only real changes
 * and tags the record with the name's CRC in hex. PrepareToDraw records its call and then runs the
 * test hook when one is set.
 */
#include "core/StandInCalls.h"
#include "render/objects/RenderObject_Mesh.h"

#include <cstdio>
#include <map>

namespace {
// A function-local static, so the map exists on first use whatever the order of static
// initialisation.
std::map<Agent*, RenderObject_Mesh*>& Attached() {
  static std::map<Agent*, RenderObject_Mesh*> attached;
  return attached;
}
} // namespace

void RenderObject_Mesh::TextureInstance::SetMoviePlayer(MoviePlayer* player) {
  // Setting the same player again changes nothing and records nothing.
  if (player == mpMoviePlayer) return;
  mpMoviePlayer = player;
  char crc[17];
  // Sixteen hex digits plus the terminator fill the 17-byte buffer exactly.
  std::snprintf(crc, sizeof crc, "%016llx", static_cast<unsigned long long>(mName.GetCRC()));
  standin::Record(std::string("RenderObject_Mesh::TextureInstance::SetMoviePlayer ") + crc +
                  (player ? " set" : " null"));
}

RenderObject_Mesh::TextureInstance* RenderObject_Mesh::FindTextureInstance(const Symbol& name) {
  for (TextureInstance& instance : mTextureInstances)
    if (instance.mName == name) return &instance;
  return nullptr;
}

RenderObject_Mesh* RenderObject_Mesh::GetForAgent(Agent* agent) {
  const auto found = Attached().find(agent);
  return found == Attached().end() ? nullptr : found->second;
}

void RenderObject_MeshStandIn::Attach(Agent* agent, RenderObject_Mesh* mesh) {
  // A null mesh removes the agent's entry instead of storing null.
  if (mesh) Attached()[agent] = mesh;
  else Attached().erase(agent);
}

void RenderObject_MeshStandIn::DetachAll() { Attached().clear(); }

bool RenderObject_Mesh::AddTextureAnimation(PlaybackController*, AnimationValueInterfaceBase*) {
  standin::Record("RenderObject_Mesh::AddTextureAnimation");
  // False tells the caller that no texture slot took the value.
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
