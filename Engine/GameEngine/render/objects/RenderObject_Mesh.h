#pragma once
// The mesh render object, so far the stand-in (RenderObject_MeshStandIn.cpp)
// of the part the movie player uses: its texture instances by name and the
// movie link of one.
#include "core/Symbol.h"

#include <deque>

class Agent;
class MoviePlayer;

class RenderObject_Mesh {
public:
  class TextureInstance {
  public:
    // Stores the player; when it changed, the owner is asked to update (the
    // stand-in records "RenderObject_Mesh::TextureInstance::SetMoviePlayer
    // <name CRC> <set|null>").
    void SetMoviePlayer(MoviePlayer* player);

    Symbol mName;
    MoviePlayer* mpMoviePlayer = nullptr;
  };

  // The first texture instance named name, over the base mesh and then the
  // further meshes; null when none is.
  TextureInstance* FindTextureInstance(const Symbol& name);
  // The agent's mesh object (its node's object data under the empty
  // Symbol), never created; null without one.
  static RenderObject_Mesh* GetForAgent(Agent* agent);

  // Stand-in: the texture instances of every mesh, in order.
  std::deque<TextureInstance> mTextureInstances;
};

// Stand-in: which agent has which mesh object (tests attach them).
struct RenderObject_MeshStandIn {
  static void Attach(Agent* agent, RenderObject_Mesh* mesh);
  static void DetachAll();
};
