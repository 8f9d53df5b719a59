#pragma once
// The renderer's fixed textures, made after every device creation or reset
// (the texture steps of InitStaticResources) and released at shutdown.
class Z7Texture;

namespace StaticTextures {
// Null until the device made them.
Z7Texture* GetWhite();
Z7Texture* GetBlack();
Z7Texture* GetSpotLightWhite();
Z7Texture* GetBumpmapLookup();
Z7Texture* GetDiffuseEnvMap();
Z7Texture* GetDiffuseBumpLightmapEnvMap();
// Releases every fixed texture and the lookup-texture handles.
void Release();
} // namespace StaticTextures
