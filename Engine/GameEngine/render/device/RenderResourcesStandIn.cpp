/*
 * Stands in for clearing the skinning cache by recording the call.
 */
#include "core/StandInCalls.h"
#include "render/device/RenderResources.h"

using standin::Record;

void ClearSkinningMatrixCache() { Record("ClearSkinningMatrixCache"); }
