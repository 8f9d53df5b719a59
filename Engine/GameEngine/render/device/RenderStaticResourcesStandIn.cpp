#include "core/StandInCalls.h"
#include "render/device/RenderResources.h"

using standin::Record;

// The textures are the texture work's; until then each step records itself
// (the quads and the constant-one stream are in StaticQuads.cpp).
namespace StaticResources {
void CreateSolidColorTextures() { Record("StaticResources::CreateSolidColorTextures"); }
void CreateSpotLightTexture() { Record("StaticResources::CreateSpotLightTexture"); }
void CreateBumpmapLookup() { Record("StaticResources::CreateBumpmapLookup"); }
void CreateDiscEnvMaps() { Record("StaticResources::CreateDiscEnvMaps"); }
void CreateToonTextures() { Record("StaticResources::CreateToonTextures"); }
void Release() { Record("StaticResources::Release"); }
} // namespace StaticResources
