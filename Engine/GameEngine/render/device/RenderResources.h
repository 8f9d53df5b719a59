#pragma once
// The render resources the lifecycle, the frame loop and the device set up
// and clear: after-effect trees, render passes and targets, the skinning
// matrix cache, the static textures and buffers. So far mostly stand-ins
// (RenderResourcesStandIn.cpp, RenderStaticResourcesStandIn.cpp) that
// record their calls; the static quads and the constant-one stream are
// real (render/device/StaticQuads.h). ClearAfterEffectTrees empties the
// real after-effect list (render/device/RenderPassInfo.h) before it records.
void ClearAfterEffectTrees();
void ResetRenderPasses();
void RebuildRenderTargets();
void ReleaseRenderTargets();
void ClearSkinningMatrixCache();

// The table of numbered full-screen targets of the after effects.
struct RenderTargetTable {
  static void Reset();
  static void ReleaseAll();
};

// The renderer's fixed textures and buffers, made after every creation or
// reset in this order, and released at shutdown.
void InitStaticResources();
void ReleaseStaticResources();
namespace StaticResources {
void CreateStaticQuads();
void CreateSolidColorTextures();
void CreateSpotLightTexture();
void CreateBumpmapLookup();
void CreateDiscEnvMaps();
void CreateConstantOneStream();
void CreateToonTextures();
} // namespace StaticResources
