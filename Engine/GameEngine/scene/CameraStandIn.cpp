#include "core/StandInCalls.h"
#include "scene/Camera.h"

void Camera::DestroyAll() { standin::Record("Camera::DestroyAll"); }
