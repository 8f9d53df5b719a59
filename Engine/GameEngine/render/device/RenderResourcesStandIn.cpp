#include "core/StandInCalls.h"
#include "render/device/RenderResources.h"

using standin::Record;

void InitRenderStateLayout() { Record("InitRenderStateLayout"); }
void InitRenderStateMasks() { Record("InitRenderStateMasks"); }
void ClearAfterEffectTrees() { Record("ClearAfterEffectTrees"); }
void ResetRenderPasses() { Record("ResetRenderPasses"); }
void RebuildRenderTargets() { Record("RebuildRenderTargets"); }
void ReleaseRenderTargets() { Record("ReleaseRenderTargets"); }
void ClearSkinningMatrixCache() { Record("ClearSkinningMatrixCache"); }
void CallEffectManagerFrameHooks() { Record("CallEffectManagerFrameHooks"); }
