/*
 * NavCam's periodic call only records its name and moves nothing.
 */
#include "core/StandInCalls.h"
#include "scene/SceneTypes.h"

void NavCam::PeriodicCall() { standin::Record("NavCam::PeriodicCall"); }
