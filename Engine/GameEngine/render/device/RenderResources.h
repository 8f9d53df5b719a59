#pragma once
// The render resources the lifecycle, the frame loop and the device set up
// and clear: the after-effect pass table and trees
// (render/device/AfterEffects.h), the render-target table
// (render/device/RenderTargetTable.h), the skinning matrix cache
// (render/device/Z7EffectSkinningInterface.h), the static textures and
// buffers.
#include "render/device/AfterEffects.h"
#include "render/device/RenderTargetTable.h"

void ClearSkinningMatrixCache();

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
