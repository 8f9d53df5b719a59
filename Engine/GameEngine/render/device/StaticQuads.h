#pragma once
// The device's static vertex data: the unit quad ((0,0)-(1,1) at depth 1),
// the screen quad (clip space, shifted half a pixel so texels meet pixel
// centres) and the constant-one stream (65,535 vertices of the float 1.0
// in slot 5, the vertex alpha of meshes that carry none). Made by the
// device's static-resource set-up after every creation or reset, released
// at shutdown. Main thread only.
#include "render/device/RenderResources.h" // CreateStaticQuads, CreateConstantOneStream

class Z7VertexArray;
class Z7VertexBuffer;

namespace StaticResources {
// CreateStaticQuads makes the quads' buffers and arrays that are missing,
// then rewrites all four buffers (the screen quad follows the back-buffer
// size); CreateConstantOneStream makes the stream when missing.
void ReleaseStaticQuads();
void ReleaseConstantOneStream();

Z7VertexArray* GetUnitQuad();
Z7VertexArray* GetScreenQuad();
Z7VertexBuffer* GetConstantOneStream();
} // namespace StaticResources
