#pragma once
#include "meta/PendingType.h"

// A scene. So far the pending type the registration names and a stand-in
// (SceneStandIn.cpp) for what the lifecycle calls.
class Scene {
public:
  ENGINE_PENDING_META_TYPE("class Scene");
  static void CloseAllScenes();
  struct AgentInfo {
    ENGINE_PENDING_META_TYPE("class Scene::AgentInfo");
  };
};
