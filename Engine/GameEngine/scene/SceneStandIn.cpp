/*
 * Clearing the scene's render-pass lists only records the call's name.
 */
#include "core/StandInCalls.h"
#include "scene/Scene.h"

void Scene::ClearRenderPassLists() { standin::Record("Scene::ClearRenderPassLists"); }
