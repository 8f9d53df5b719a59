#pragma once
#include "meta/MetaBuilder.h"

class Agent;
class Scene;

// The scene module's object on the scene agent's node: binds the scene
// keys of the agent property set to the scene's setters for as long as it
// lives. Its description has no members; deleting or destroying it
// through the description unbinds the keys.
class SceneInstData {
public:
  static constexpr char kMetaTypeName[] = "class SceneInstData";
  static void InitMetaClassDescription(MetaClassDescription& d);

  // Binds every scene key (each key's callback owned by the scene) and
  // applies the current values at once.
  explicit SceneInstData(Agent* agent);
  SceneInstData(const SceneInstData&) = delete;
  SceneInstData& operator=(const SceneInstData&) = delete;
  ~SceneInstData() { Clear(); }

  // Removes every key callback the scene owns on the agent property set.
  void Clear();

  Agent* mpAgent = nullptr; // uncounted
  Scene* mpScene = nullptr;
};
