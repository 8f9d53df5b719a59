#include "core/StandInCalls.h"
#include "render/device/RenderPassInfo.h"
#include "render/device/RenderResources.h"

using standin::Record;

// The pass records are real; the per-frame trees are the render work's.
void ClearAfterEffectTrees() {
  ClearAfterEffectList(RenderPassInfo::GetList());
  Record("ClearAfterEffectTrees");
}
void ResetRenderPasses() { Record("ResetRenderPasses"); }
void RebuildRenderTargets() { Record("RebuildRenderTargets"); }
void ReleaseRenderTargets() { Record("ReleaseRenderTargets"); }
void ClearSkinningMatrixCache() { Record("ClearSkinningMatrixCache"); }
void RenderTargetTable::Reset() { Record("RenderTargetTable::Reset"); }
void RenderTargetTable::ReleaseAll() { Record("RenderTargetTable::ReleaseAll"); }
