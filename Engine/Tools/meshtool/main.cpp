// Writes a plain mesh file ("d3dmesh") through the engine's own writer from
// a text description; the build makes the sample game's meshes with it.
// Usage: kUsage below; the description's form: kFormat, which --help
// prints after the usage.
#include "PropLines.h"
#include "ToolMain.h"
#include "core/Thread.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "render/device/RenderDevice.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/ObjCacheMgr.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

constexpr const char* kTool = "meshtool";

const char kUsage[] =
    "usage: meshtool <description.txt> <output.d3dmesh>\n"
    "\n"
    "Writes a plain mesh from a description of its vertices, triangles and\n"
    "triangle sets.\n";

const char kFormat[] =
    "The description: one directive a line ('#' starts a comment anywhere):\n"
    "  v <x y z> <nx ny nz> <u v>        a vertex: position, normal, UV\n"
    "  t <a> <b> <c>                     a triangle of vertex numbers (from 0)\n"
    "  set <first triangle> <count> [<diffuse texture>]\n"
    "                                    a triangle set over a run of\n"
    "                                    triangles, drawn with that texture\n"
    "The mesh is named after the output file; its bounds are the vertices'.\n"
    "A texture a set names must be a file in or below the output's folder.\n";

// count is the number of whole vertices; the stride is components floats of 4 bytes each. For
// example, 12 position floats with 3 components give count 4, stride 12 and 48 bytes copied. The
// copy happens only when there is at least one vertex and the lock succeeds.
Z7VertexBuffer* MakeBuffer(const std::vector<float>& values, int components, int slot) {
  const int32_t count = int32_t(values.size()) / components;
  auto* b = new Z7VertexBuffer();
  b->Create(count, components * 4, 0, 0);
  b->SetAttributeFormat(slot, 0, components, eVTypeFloat);
  if (count && b->Lock(false)) {
    std::memcpy(b->GetLockedData(), values.data(), values.size() * 4);
    b->Unlock();
  }
  return b;
}

// "<input>:<line>: <why>"; the exit code of a description that cannot be read.
int FailAt(const char* input, int line, const std::string& why) {
  proplines::Fail(std::string(input) + ":" + std::to_string(line), why);
  return 1;
}

int Main(const toolmain::Args& args) {
  toolmain::ExpectCount(args, 2);
  // The extension is checked before the description is read.
  toolmain::ExpectExtension(args[1], "a mesh's name", {".d3dmesh"});
  const char* input = args[0].c_str();
  const char* output = args[1].c_str();
  std::ifstream in = toolmain::OpenInput(input);
  InitMainThread();
  RegisterIntrinsicMetaOperations();
  Z7SamplerStateBlock::InitLayout();
  ObjCacheMgr cache; // texture names get records
  // The buffers below are created after this device; without it the tool stops before any line is
  // read.
  if (!RenderDevice::CreateDevice(7)) return proplines::Fail(output, "no headless device"), 1;
  // Set inside the block so the mesh and its buffers go out of scope before Shutdown runs below.
  int status = 0;
  {
    D3DMesh mesh;
    proplines::References refs;
    // Parallel arrays holding 3, 3 and 2 floats per vertex.
    std::vector<float> positions, normals, uvs;
    // 16-bit indices, which is why a triangle's vertex numbers are limited to 65535.
    std::vector<uint16_t> indices;
    // The line of each triangle and set, for the checks that need the whole
    // file read first.
    std::vector<int> triangleLines, setLines;
    int lineNumber = 0;
    for (std::string line; std::getline(in, line);) {
      ++lineNumber;
      line = line.substr(0, line.find('#'));
      std::istringstream words(line);
      std::string key;
      if (!(words >> key)) continue;
      const std::string where = std::string(input) + ":" + std::to_string(lineNumber);
      auto fail = [&](const std::string& why) { return FailAt(input, lineNumber, why); };
      // Each line takes its words and no more: a word left over is a slip
      // (a quad for a triangle), not something to drop.
      auto nothingLeft = [&] { return proplines::NothingLeft(words, where); };
      if (key == "v") {
        // Read in the order x y z, nx ny nz, u v, then split into the three arrays below.
        float f[8];
        for (float& x : f) {
          std::string number;
          if (!(words >> number)) return fail("a vertex takes eight numbers");
          if (!proplines::ParseFloat(number, x))
            return proplines::FailValue(where, "a vertex takes eight finite numbers", number), 1;
        }
        if (!nothingLeft()) return 1;
        positions.insert(positions.end(), f, f + 3);
        normals.insert(normals.end(), f + 3, f + 6);
        uvs.insert(uvs.end(), f + 6, f + 8);
      } else if (key == "t") {
        for (int k = 0; k < 3; ++k) {
          long v = -1;
          // Only the 16-bit range is checked here. Whether the vertex exists is checked after the
          // whole file is read, since vertices may come after the triangles that use them.
          if (!(words >> v) || v < 0 || v > 65535) return fail("a triangle takes three vertex numbers");
          indices.push_back(uint16_t(v));
        }
        if (!nothingLeft()) return 1;
        // One entry per triangle, so index i belongs to triangle i/3 and to that triangle's line.
        triangleLines.push_back(lineNumber);
      } else if (key == "set") {
        int32_t first = -1, count = -1;
        std::string texture;
        // The first triangle is capped at INT32_MAX/3 so that first*3 below cannot overflow.
        if (!(words >> first >> count) || first < 0 || count < 0 || first > INT32_MAX / 3)
          return fail("a set takes a first triangle and a count");
        // The texture word is optional; without it the string stays empty and the set has no
        // diffuse map.
        words >> texture;
        if (!nothingLeft()) return 1;
        // The name goes on as a C string, which a NUL would cut.
        if (texture.find('\0') != std::string::npos)
          return proplines::FailValue(where, "a texture's name holds no NUL byte", texture), 1;
        D3DMesh::TriangleSet set;
        // Triangles become index positions. For example, "set 2 4" starts at index 6 and covers
        // indices 6 to 17.
        set.mStartIndex = first * 3;
        set.mNumPrimitives = count;
        if (!texture.empty()) {
          refs.Add(texture, where);
          D3DMesh::Texture entry;
          entry.mName = Handle<Z7Texture>(String(texture.c_str()));
          entry.mbHasNonLightmap = true;
          // Each set naming a texture appends its own entry, even when the name repeats. The set's
          // index is that entry's position in the list.
          set.mDiffuseTextureIndex = mesh.mDiffuseTextures.mSize;
          set.mhDiffuseMap = entry.mName;
          mesh.mDiffuseTextures.Append(entry);
        }
        mesh.mTriangleSets.Append(set);
        setLines.push_back(lineNumber);
      } else {
        return fail("unknown directive \"" + key + "\"");
      }
    }
    // A mesh without a triangle draws nothing: no file a game would want.
    if (indices.empty()) return proplines::Fail(input, "no triangle: a mesh needs a \"t <a> <b> <c>\" line"), 1;
    const int32_t vertices = int32_t(positions.size() / 3);
    // For example, with indices [0 1 2 0 2 5] and four vertices, i=5 fails and the message shows
    // the line of triangle 5/3, the second triangle.
    for (size_t i = 0; i < indices.size(); ++i)
      if (indices[i] >= vertices)
        return FailAt(input, triangleLines[i / 3], "a triangle names a vertex that is not there");
    for (int32_t s = 0; s < mesh.mTriangleSets.mSize; ++s) {
      const D3DMesh::TriangleSet& set = mesh.mTriangleSets[s];
      // Computed in 64 bits so a huge count cannot wrap. For example, with 12 indices, "set 2 3"
      // needs 6+9=15 and fails.
      if (int64_t(set.mStartIndex) + 3 * int64_t(set.mNumPrimitives) > int64_t(indices.size()))
        return FailAt(input, setLines[size_t(s)], "a set runs past the triangles");
    }
    if (!refs.FoundBeside(output)) return 1;
    std::string name = output;
    // Keeps the text after the last '/'. With no '/', npos+1 wraps to 0 and the whole path is
    // kept.
    name = name.substr(name.find_last_of('/') + 1);
    mesh.mName = name.c_str();
    if (vertices) {
      // Seeded with the first vertex so the box grows from a real point rather than from an empty
      // or origin box.
      BoundingBox box(Vector3(positions[0], positions[1], positions[2]),
                      Vector3(positions[0], positions[1], positions[2]));
      for (int32_t v = 0; v < vertices; ++v)
        box.GrowToInclude(Vector3(positions[3 * v], positions[3 * v + 1], positions[3 * v + 2]));
      mesh.mBoundingBox = box;
      box.GetBoundingSphere(mesh.mBoundingSphere);
      // Positions go to slot 0, UVs to slot 1 and normals to slot 2.
      mesh.mpPositionBuffer = MakeBuffer(positions, 3, 0);
      mesh.mpNormalBuffer = MakeBuffer(normals, 3, 2);
      mesh.mpTexCoordBuffer0 = MakeBuffer(uvs, 2, 1);
    }
    if (!indices.empty()) {
      mesh.mpIndexBuffer = new Z7IndexBuffer();
      // The 16-bit format matches the uint16_t indices gathered above.
      mesh.mpIndexBuffer->Create(int32_t(indices.size()), Z7IndexBuffer::kFormat16, 0);
      if (mesh.mpIndexBuffer->Lock()) {
        for (size_t i = 0; i < indices.size(); ++i) mesh.mpIndexBuffer->SetIndex(int32_t(i), indices[i]);
        mesh.mpIndexBuffer->Unlock();
      }
    }
    const std::string out = WriteRootToBytes(&mesh, GetMetaClassDescription<D3DMesh>());
    status = proplines::WriteFile(out, output) ? 0 : 1;
  }
  // Reached once the mesh has been destroyed at the end of the block above.
  RenderDevice::Shutdown();
  return status;
}

} // namespace

int main(int argc, char** argv) {
  return toolmain::Run(argc, argv, {.mpName = kTool, .mpUsage = kUsage, .mpFormat = kFormat}, &Main);
}
