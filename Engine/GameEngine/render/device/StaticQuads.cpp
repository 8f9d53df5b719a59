/*
 * Builds, rewrites and frees the static vertex data handed out by StaticResources. All of it is
 * held in one function-local StaticQuads object, so each getter returns null until its Create call
 * and again after its Release. FillQuad makes missing buffers and arrays once but rewrites their
 * vertices on every call. Calling CreateStaticQuads again, for example after the back buffer
 * changes size, therefore only refreshes the data.
 */
#include "render/device/StaticQuads.h"

#include "render/device/RenderDevice.h"
#include "render/device/RenderResources.h"
#include "render/device/Z7VertexArray.h"
#include "render/device/Z7VertexBuffer.h"

namespace {

struct Quad {
  Z7VertexBuffer* mpPositions = nullptr;
  Z7VertexBuffer* mpTexCoords = nullptr;
  Z7VertexArray* mpArray = nullptr;
};

struct StaticQuads {
  Quad mUnit, mScreen;
  Z7VertexBuffer* mpConstantOne = nullptr;
};

// Constructed on first use. The pointers start null, which the Create functions read as "not made
// yet".
StaticQuads& Statics() {
  static StaticQuads sQuads;
  return sQuads;
}

constexpr int32_t kStatic = 0;

// Makes what is missing, then writes four vertices of each buffer.
void FillQuad(Quad& quad, const float (&positions)[4][3]) {
  // Vertex i gets these coordinates. With the unit corners (0,0),(0,1),(1,1),(1,0) this gives v =
  // 1 - y, so the top of the quad samples the top of the texture.
  static constexpr float kTexCoords[4][2] = {{0, 1}, {0, 0}, {1, 0}, {1, 1}};
  if (!quad.mpPositions) {
    quad.mpPositions = new Z7VertexBuffer;
    quad.mpPositions->SetAttributeFormat(0, 0, 3, eVTypeFloat);
    // Four vertices of 12 bytes, three floats each, in the position slot.
    quad.mpPositions->Create(4, 12, Z7VertexBuffer::kPositions, kStatic);
  }
  if (!quad.mpTexCoords) {
    quad.mpTexCoords = new Z7VertexBuffer;
    quad.mpTexCoords->SetAttributeFormat(1, 0, 2, eVTypeFloat);
    // Eight bytes per vertex: two floats of texture coordinate.
    quad.mpTexCoords->Create(4, 8, Z7VertexBuffer::kTexCoords, kStatic);
  }
  if (!quad.mpArray) {
    quad.mpArray = new Z7VertexArray;
    // The array references both buffers. ReleaseQuad therefore deletes it before them.
    quad.mpArray->SetVertexBuffer(quad.mpPositions);
    quad.mpArray->SetVertexBuffer(quad.mpTexCoords);
  }
  // If Lock fails, the buffer keeps its previous contents.
  if (quad.mpPositions->Lock(false)) {
    for (int i = 0; i < 4; ++i) quad.mpPositions->SetVertex(i, positions[i]);
    quad.mpPositions->Unlock();
  }
  if (quad.mpTexCoords->Lock(false)) {
    for (int i = 0; i < 4; ++i) quad.mpTexCoords->SetVertex(i, kTexCoords[i]);
    quad.mpTexCoords->Unlock();
  }
}

// Deletes the array first, then its buffers. Resetting to an empty Quad lets the next FillQuad
// rebuild everything.
void ReleaseQuad(Quad& quad) {
  delete quad.mpArray;
  delete quad.mpPositions;
  delete quad.mpTexCoords;
  quad = Quad();
}

} // namespace

namespace StaticResources {

void CreateStaticQuads() {
  static constexpr float kUnit[4][3] = {{0, 0, 1}, {0, 1, 1}, {1, 1, 1}, {1, 0, 1}};
  FillQuad(Statics().mUnit, kUnit);
  int32_t w = 0, h = 0;
  RenderDevice::GetBackbufferSize(w, h);
  // A pixel spans 2/w in clip space, so 1/w is half a pixel; for w = 1280, dx = 1/1280. A zero
  // size gives no shift.
  const float dx = w > 0 ? 1.0f / float(w) : 0.0f;
  const float dy = h > 0 ? 1.0f / float(h) : 0.0f;
  const float screen[4][3] = {{-1.0f - dx, -1.0f + dy, 0.5f},
                              {-1.0f - dx, 1.0f + dy, 0.5f},
                              {1.0f - dx, 1.0f + dy, 0.5f},
                              {1.0f - dx, -1.0f + dy, 0.5f}};
  FillQuad(Statics().mScreen, screen);
}

void ReleaseStaticQuads() {
  ReleaseQuad(Statics().mUnit);
  ReleaseQuad(Statics().mScreen);
}

void CreateConstantOneStream() {
  StaticQuads& s = Statics();
  // Returns early when the stream exists, so repeated calls keep the single buffer.
  if (s.mpConstantOne) return;
  s.mpConstantOne = new Z7VertexBuffer;
  // 65,535 vertices of 4 bytes: one float each.
  s.mpConstantOne->Create(65535, 4, Z7VertexBuffer::kVertexAlpha, kStatic);
  if (s.mpConstantOne->Lock(false)) {
    const float one = 1.0f;
    for (int32_t i = 0; i < 65535; ++i) s.mpConstantOne->SetVertex(i, &one);
    s.mpConstantOne->Unlock();
  }
  s.mpConstantOne->SetAttributeFormat(5, 0, 1, eVTypeFloat);
}

void ReleaseConstantOneStream() {
  delete Statics().mpConstantOne;
  // Nulled so CreateConstantOneStream makes the stream again instead of returning early.
  Statics().mpConstantOne = nullptr;
}

Z7VertexArray* GetUnitQuad() { return Statics().mUnit.mpArray; }
Z7VertexArray* GetScreenQuad() { return Statics().mScreen.mpArray; }
Z7VertexBuffer* GetConstantOneStream() { return Statics().mpConstantOne; }

} // namespace StaticResources
