#pragma once
// The texture binding area (texture queries and settings, pixel-mask
// collisions, and the photo functions this platform answers with nothing)
// and the mesh binding area (vertex count, blend mode and diffuse texture
// of every triangle set).
void RegisterTextureScriptFunctions();
void RegisterMeshScriptFunctions();
