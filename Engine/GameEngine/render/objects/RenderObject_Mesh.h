#pragma once
// The mesh render object of an agent, object data of the agent's node under
// the empty name. So far the least the animation manager calls: its
// animation entries record their calls (RenderObject_MeshStandIn.cpp) until
// the mesh render object is built.
#include <functional>

class AnimationValueInterfaceBase;
class PlaybackController;

class RenderObject_Mesh {
public:
  static constexpr char kMetaTypeName[] = "class RenderObject_Mesh";

  // A value of kind 16 to 31 (a property of the mesh's triangle sets);
  // true when some texture slot took it.
  bool AddTextureAnimation(PlaybackController* controller, AnimationValueInterfaceBase* value);
  // A value of kind 64 to 96 (vertex positions and normals of a named
  // vertex range); true when taken.
  bool AddVertexAnimationValue(PlaybackController* controller, AnimationValueInterfaceBase* value);
  // Drops the controller's values from every mixer of every mesh instance.
  void RemoveController(PlaybackController* controller);
  // The per-frame update of the animated texture values.
  void ApplyTextureAnimation();
  // Builds the mesh instances not built yet; the mesh's keys reach the
  // agent's properties on the way.
  void PrepareToDraw();
};

// Test switch: what PrepareToDraw does besides recording its call (a test
// brings a mesh key into the agent's properties here). Empty: nothing.
struct RenderObject_MeshStandIn {
  static std::function<void(RenderObject_Mesh&)>& OnPrepareToDraw();
};
