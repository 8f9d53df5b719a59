/*
 * Stands in for building the pass table by only recording the call.
 */
#include "core/StandInCalls.h"
#include "render/device/RenderPassInfo.h"

void RenderPassInfo::BuildTable() { standin::Record("RenderPassInfo::BuildTable"); }
