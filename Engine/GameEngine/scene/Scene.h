#pragma once
#include "meta/PendingType.h"

// A scene. So far the pending type the registration names and a stand-in
// (SceneStandIn.cpp) for what the lifecycle and the frame loop call: there
// are no open scenes yet.
class Scene {
public:
  ENGINE_PENDING_RESOURCE_TYPE("class Scene", "scene");
  static void CloseAllScenes();
  // The frame loop's step for pending scene opens and adds.
  static void ProcessRequests();

  // The open scenes, in list order.
  static Scene* GetFirstOpenScene();
  Scene* GetNextOpenScene() const;
  bool IsHidden() const;
  // Once per scene: lets its render objects prepare.
  void PrepareRenderObjects();
  // Empties the scene's render-pass lists and those of its viewports.
  void ClearRenderPassLists();

  struct AgentInfo {
    ENGINE_PENDING_META_TYPE("class Scene::AgentInfo");
  };
};
