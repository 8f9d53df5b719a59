#include "core/StandInCalls.h"
#include "scene/Scene.h"

void Scene::CloseAllScenes() { standin::Record("Scene::CloseAllScenes"); }
void Scene::ProcessRequests() { standin::Record("Scene::ProcessRequests"); }
void Scene::PrepareRenderObjects() { standin::Record("Scene::PrepareRenderObjects"); }
void Scene::ClearRenderPassLists() { standin::Record("Scene::ClearRenderPassLists"); }
