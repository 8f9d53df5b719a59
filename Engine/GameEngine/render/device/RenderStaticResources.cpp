#include "render/device/RenderResources.h"
#include "render/device/RenderStaticTextures.h"
#include "render/device/StaticQuads.h"

// Debug traces mark the start and the end; they do nothing in this build.
void InitStaticResources() {
  StaticResources::CreateStaticQuads();
  StaticResources::CreateSolidColorTextures();
  StaticResources::CreateSpotLightTexture();
  StaticResources::CreateBumpmapLookup();
  StaticResources::CreateDiscEnvMaps();
  StaticResources::CreateConstantOneStream();
  StaticResources::CreateToonTextures();
}

void ReleaseStaticResources() {
  StaticTextures::Release();
  StaticResources::ReleaseStaticQuads();
  StaticResources::ReleaseConstantOneStream();
}
