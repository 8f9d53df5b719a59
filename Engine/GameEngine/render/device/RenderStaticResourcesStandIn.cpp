#include "core/StandInCalls.h"
#include "render/device/RenderResources.h"

using standin::Record;

// The textures are the texture work's, the quads and the constant-one
// stream the vertex-buffer work's; until then each step records itself.
namespace StaticResources {
void CreateStaticQuads() { Record("StaticResources::CreateStaticQuads"); }
void CreateSolidColorTextures() { Record("StaticResources::CreateSolidColorTextures"); }
void CreateSpotLightTexture() { Record("StaticResources::CreateSpotLightTexture"); }
void CreateBumpmapLookup() { Record("StaticResources::CreateBumpmapLookup"); }
void CreateDiscEnvMaps() { Record("StaticResources::CreateDiscEnvMaps"); }
void CreateConstantOneStream() { Record("StaticResources::CreateConstantOneStream"); }
void CreateToonTextures() { Record("StaticResources::CreateToonTextures"); }
void Release() { Record("StaticResources::Release"); }
} // namespace StaticResources
