#pragma once
// The render state layout and masks, after-effect trees, render passes and
// targets, and the skinning matrix cache, as the lifecycle sets them up and
// clears them. So far a stand-in (RenderResourcesStandIn.cpp) that records
// its calls; ClearAfterEffectTrees empties the real after-effect list
// (render/device/RenderPassInfo.h) before it records.
void InitRenderStateLayout();
void InitRenderStateMasks();
void ClearAfterEffectTrees();
void ResetRenderPasses();
void RebuildRenderTargets();
void ReleaseRenderTargets();
void ClearSkinningMatrixCache();
// The effect managers' per-frame hook (empty in both).
void CallEffectManagerFrameHooks();
