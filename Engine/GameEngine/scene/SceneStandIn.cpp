#include "core/StandInCalls.h"
#include "scene/Scene.h"

void Scene::CloseAllScenes() { standin::Record("Scene::CloseAllScenes"); }
