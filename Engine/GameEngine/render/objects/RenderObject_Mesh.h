#pragma once
// The mesh render object of an agent, object data of the agent's node under
// the empty name. So far the stand-in (RenderObject_MeshStandIn.cpp) of the
// least its users call: the animation manager's entries record their calls,
// and the movie player finds texture instances by name and links one.
#include "core/Symbol.h"

#include <deque>
#include <functional>

class Agent;
class AnimationValueInterfaceBase;
class MoviePlayer;
class PlaybackController;

class RenderObject_Mesh {
public:
  static constexpr char kMetaTypeName[] = "class RenderObject_Mesh";

  class TextureInstance {
  public:
    // Stores the player; when it changed, the owner is asked to update (the
    // stand-in records "RenderObject_Mesh::TextureInstance::SetMoviePlayer
    // <name CRC> <set|null>").
    void SetMoviePlayer(MoviePlayer* player);

    Symbol mName;
    MoviePlayer* mpMoviePlayer = nullptr;
  };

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

  // The first texture instance named name, over the base mesh and then the
  // further meshes; null when none is.
  TextureInstance* FindTextureInstance(const Symbol& name);
  // The agent's mesh object (its node's object data under the empty
  // Symbol), never created; null without one.
  static RenderObject_Mesh* GetForAgent(Agent* agent);

  // Stand-in: the texture instances of every mesh, in order.
  std::deque<TextureInstance> mTextureInstances;
};

struct RenderObject_MeshStandIn {
  // Which agent has which mesh object (tests attach them).
  static void Attach(Agent* agent, RenderObject_Mesh* mesh);
  static void DetachAll();
  // Test switch: what PrepareToDraw does besides recording its call (a test
  // brings a mesh key into the agent's properties here). Empty: nothing.
  static std::function<void(RenderObject_Mesh&)>& OnPrepareToDraw();
};
