/*
 * Apply does no device work here; it only records its qualified name.
 */
#include "core/StandInCalls.h"
#include "render/device/RenderStateTypes.h"

void Z7RenderStateBlock::Apply(const Z7RenderStateBlock&) { standin::Record("Z7RenderStateBlock::Apply"); }
