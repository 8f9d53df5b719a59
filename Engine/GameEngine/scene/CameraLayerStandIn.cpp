/*
 * Records the call and its text; no camera layer changes.
 */
#include "core/StandInCalls.h"
#include "scene/Scene.h"

void Scene::OnActiveCameraChanged(const String& text) {
  standin::Record("Scene::OnActiveCameraChanged " + std::string(text.c_str()));
}
