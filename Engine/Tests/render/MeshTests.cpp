// Mesh resources on the headless Direct3D: the d3dmesh format both ways,
// triangle sets and their octrees, vertex animations, the reference angles,
// copies and destruction, and the checks of damaged files.
#include "MeshTestKit.h"
#include "RenderDeviceTestKit.h"
#include "core/Heap.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/device/Z7VertexSampleDataBase.h"
#include "render/mesh/D3DMesh.h"
#include "render/mesh/Octree.h"
#include "resource/io/FileInterface.h"
#include "support/TestSupport.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

using namespace rendertest;

namespace {

class MeshTest : public RenderDeviceTest {
protected:
  void SetUp() override {
    RenderDeviceTest::SetUp();
    RegisterIntrinsicMetaOperations();
    ASSERT_TRUE(Create());
  }

  static Z7VertexBuffer* Buffer(int32_t count, int32_t stride, int slot, int components,
                                const std::vector<float>& values) {
    return FloatBuffer(count, stride, slot, components, values);
  }
  static Z7IndexBuffer* Indices(const std::vector<uint16_t>& values) {
    auto* b = new Z7IndexBuffer();
    b->Create(int32_t(values.size()), Z7IndexBuffer::kFormat16, 0);
    EXPECT_TRUE(b->Lock());
    for (size_t i = 0; i < values.size(); ++i) b->SetIndex(int32_t(i), values[i]);
    b->Unlock();
    return b;
  }
  static std::vector<float> Floats(Z7VertexBuffer* b, int slot, int components) {
    std::vector<float> out(size_t(b->mNumVerts) * size_t(components));
    EXPECT_TRUE(b->ReadAttributeAsFloats(out.data(), components * 4, b->mNumVerts, slot));
    return out;
  }
  static std::string Write(D3DMesh& mesh) { return WriteRootToBytes(&mesh, GetMetaClassDescription<D3DMesh>()); }
  static bool Read(const std::string& bytes, D3DMesh& mesh, bool* error = nullptr, std::string* reason = nullptr) {
    FileMemory file;
    file.Write(bytes.data(), int32_t(bytes.size()));
    file.Seek(0, 0);
    MetaStream stream;
    if (!stream.ReadHeader(&file, eMetaStreamMode_Read)) return false;
    const int result =
        PerformMetaOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOperation_Serialize, &stream);
    if (error) *error = stream.HasError();
    if (reason && stream.HasError()) *reason = stream.GetErrorReason();
    return result == eMetaOpDone;
  }

  // A quad of four vertices in two triangle sets, with normals, UVs, an
  // animated first vertex pair and tool data.
  static void MakeQuad(D3DMesh& m) {
    m.mName = "quad.d3dmesh";
    m.mpIndexBuffer = Indices({0, 1, 2, 2, 1, 3});
    m.mpPositionBuffer = Buffer(4, 12, 0, 3, {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0});
    m.mpNormalBuffer = Buffer(4, 12, 2, 3, {0, 0, 1, 0, 0, 1, 0, 0, 1, 0, 0, 1});
    m.mpTexCoordBuffer0 = Buffer(4, 8, 1, 2, {0, 0, 1, 0, 0, 1, 1, 1});
    m.mAnimatedVertexCount = 2;
    m.mTriangleSets.Resize(2);
    m.mTriangleSets[0].mNumPrimitives = 1;
    m.mTriangleSets[0].mDiffuseTextureIndex = 0;
    m.mTriangleSets[0].mAlphaMode = 5;
    m.mTriangleSets[0].mhDiffuseMap = Handle<Z7Texture>();
    m.mTriangleSets[1].mStartIndex = 3;
    m.mTriangleSets[1].mNumPrimitives = 1;
    m.mTriangleSets[1].mTriStrips.Append(7);
    m.mTriangleSets[1].mbHasPixelShader_RemoveMe = true;
    m.mTriangleSets[1].mToonSphericalNormalBoneName = "head";
    D3DMesh::VertexAnimation a;
    a.mName = Symbol("blink");
    a.mStartIndex = 0;
    a.mNumVertices = 2;
    a.mResourceGroupMembership[Symbol("face")] = 0.5f;
    m.mVertexAnimations.Append(a);
    D3DMesh::Texture t;
    t.mMaxObjAreaPerUVArea = 2.5f;
    t.mbHasNonLightmap = true;
    m.mDiffuseTextures.Append(t);
    DCArray<D3DMesh::PaletteEntry> palette;
    D3DMesh::PaletteEntry bone;
    bone.mBoneName = Symbol("root");
    palette.Append(bone);
    m.mBonePalettes.Append(palette);
    // Groups inserted out of key order are written in key order.
    for (const char* name : {"zeta", "alpha", "mid"}) {
      D3DMesh::AnimatedVertexGroupEntry g;
      g.mName = Symbol(name);
      g.mVertexOffset = 3;
      g.mSubEntries[Symbol("sub")].mVertexIndices.Append(4);
      m.mToolAnimatedVertexGroupEntries[Symbol(name)] = g;
    }
    D3DMesh::AnimatedVertexEntry e;
    e.mBufferIndices.Append(1);
    e.mBufferIndices.Append(2);
    m.mToolAnimatedVertexEntries.Append(e);
  }
};

// With ENGINE_D3DMESH_CORPUS naming a folder, the fixtures below are
// also written there as seeds of the fuzz target fuzz_d3dmesh.
void Seed(const std::string& name, const std::string& bytes) {
  const char* folder = std::getenv("ENGINE_D3DMESH_CORPUS");
  if (!folder) return;
  std::string file = name;
  std::replace(file.begin(), file.end(), ' ', '-');
  FILE* f = std::fopen((std::string(folder) + "/" + file).c_str(), "wb");
  if (!f) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// The same stored form (the default equivalence of classes compares
// bytes, pointers included).
template <class T>
bool SameStored(T& a, T& b) {
  return WriteRootToBytes(&a, GetMetaClassDescription<T>()) == WriteRootToBytes(&b, GetMetaClassDescription<T>());
}

bool Equivalent(void* a, void* b, MetaClassDescription* type) {
  EquivalenceRecord record{false, b};
  PerformMetaOperation(a, type, nullptr, eMetaOperation_Equivalence, &record);
  return record.mbEqual;
}

TEST_F(MeshTest, MeshesWriteAndReadBackEqual) {
  D3DMesh source;
  MakeQuad(source);
  const std::string bytes = Write(source);
  Seed("quad", bytes);
  Seed("quad-cut", bytes.substr(0, bytes.size() * 2 / 3));
  EXPECT_EQ(source.mVersion, 2);
  EXPECT_EQ(source.mFlags.mFlags,
            D3DMesh::kIndexBit | D3DMesh::kPositionBit | D3DMesh::kNormalBit | D3DMesh::kTexCoord0Bit);
  D3DMesh read;
  ASSERT_TRUE(Read(bytes, read));
  EXPECT_EQ(read.mName, "quad.d3dmesh");
  EXPECT_EQ(read.mVersion, 2);
  EXPECT_EQ(read.mFlags.mFlags, source.mFlags.mFlags);
  ASSERT_EQ(read.mTriangleSets.mSize, 2);
  EXPECT_TRUE(SameStored(source.mTriangleSets, read.mTriangleSets));
  EXPECT_EQ(read.mTriangleSets[0].mAlphaMode, 5);
  EXPECT_EQ(read.mTriangleSets[1].mTriStrips.mSize, 1);
  EXPECT_EQ(read.mTriangleSets[1].mToonSphericalNormalBoneName, "head");
  EXPECT_TRUE(SameStored(source.mVertexAnimations, read.mVertexAnimations));
  EXPECT_TRUE(SameStored(source.mToolAnimatedVertexGroupEntries, read.mToolAnimatedVertexGroupEntries));
  EXPECT_TRUE(SameStored(source.mToolAnimatedVertexEntries, read.mToolAnimatedVertexEntries));
  ASSERT_EQ(read.mDiffuseTextures.mSize, 1);
  EXPECT_EQ(read.mDiffuseTextures[0].mMaxObjAreaPerUVArea, 2.5f);
  ASSERT_EQ(read.mBonePalettes.mSize, 1);
  EXPECT_EQ(read.mBonePalettes[0][0].mBoneName, Symbol("root"));
  // The buffers, through their attribute slots.
  ASSERT_TRUE(read.mpPositionBuffer && read.mpNormalBuffer && read.mpTexCoordBuffer0 && read.mpIndexBuffer);
  EXPECT_EQ(Floats(read.mpPositionBuffer, 0, 3), Floats(source.mpPositionBuffer, 0, 3));
  EXPECT_EQ(Floats(read.mpNormalBuffer, 2, 3), Floats(source.mpNormalBuffer, 2, 3));
  EXPECT_EQ(Floats(read.mpTexCoordBuffer0, 1, 2), Floats(source.mpTexCoordBuffer0, 1, 2));
  EXPECT_EQ(read.mpPositionBuffer->mType, Z7VertexBuffer::kPositions);
  EXPECT_EQ(read.mpTexCoordBuffer0->mType, Z7VertexBuffer::kTexCoords);
  EXPECT_EQ(read.mpIndexBuffer->mNumIndicies, 6);
  EXPECT_EQ(read.GetVertexCount(), 4);
  // The animated vertices reach the samples.
  ASSERT_TRUE(read.mPositionSamples && read.mNormalSamples);
  ASSERT_EQ(read.mPositionSamples->mNumVerts, 2);
  EXPECT_EQ(static_cast<float*>(read.mPositionSamples->mpData)[3], 1.0f);
  EXPECT_EQ(static_cast<float*>(read.mNormalSamples->mpData)[5], 1.0f);
  // The post-load steps ran: effects at the load quality, the key prefix.
  EXPECT_EQ(read.mEffectQualityIndex, 4);
  EXPECT_EQ(read.mPropertyKeyPrefix, Symbol("Mesh quad"));
  // Read and written again, the bytes stay the same (the first read set
  // the buffers' stream types).
  D3DMesh again;
  ASSERT_TRUE(Read(Write(read), again));
  EXPECT_EQ(Write(again), Write(read));
  int32_t index = -1;
  EXPECT_EQ(read.FindVertexAnimation(Symbol("blink"), &index), &read.mVertexAnimations[0]);
  EXPECT_EQ(index, 0);
  EXPECT_EQ(read.FindVertexAnimation(Symbol("none"), &index), nullptr);
  EXPECT_EQ(index, 1);
}

using testsupport::FromHex;

// The stream buffer that loading gives an attribute slot.
Z7VertexBuffer* StreamOfSlot(D3DMesh& m, int slot) {
  switch (slot) {
    case 0: return m.mpPositionBuffer;
    case 1: return m.mpTexCoordBuffer0;
    case 2: return m.mpNormalBuffer;
    case 3: return m.mpBlendWeightBuffer;
    case 5: return m.mpVertexAlphaBuffer;
    case 7: return m.mpTangentBuffer;
    case 9: return m.mpTexCoordBuffer1;
    default: return nullptr;
  }
}

using testsupport::ReadFile;

// The oracle's fixtures (written from the stored layout alone) read equal
// to what it says they hold; the plain ones, written again by the engine,
// read equal in the oracle.
TEST_F(MeshTest, OracleFixturesReadEqualAndWriteBack) {
  testsupport::TempDir dir;
  auto py = testsupport::RunPython({"Engine/Tests/oracles/d3dmesh.py", "write", dir.Path()});
  ASSERT_EQ(py.exitCode, 0);
  std::map<std::string, std::unique_ptr<D3DMesh>> meshes;
  std::istringstream lines(py.out);
  std::string line;
  int checks = 0;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string name, kind;
    words >> name >> kind;
    SCOPED_TRACE(line.substr(0, 80));
    auto& mesh = meshes[name];
    if (!mesh) {
      mesh = std::make_unique<D3DMesh>();
      bool error = true;
      ASSERT_TRUE(Read(ReadFile(dir.Path() + "/" + name + ".d3dmesh"), *mesh, &error));
      EXPECT_FALSE(error);
    }
    ++checks;
    if (kind == "member") {
      std::string member;
      int32_t value = 0;
      words >> member >> value;
      const std::map<std::string, int32_t> got = {{"mTriangleSets", mesh->mTriangleSets.mSize},
                                                  {"mVertexAnimations", mesh->mVertexAnimations.mSize},
                                                  {"mbDeformable", int32_t(mesh->mbDeformable)}};
      EXPECT_EQ(got.at(member), value);
    } else if (kind == "indices") {
      std::string hex;
      words >> hex;
      const std::string expected = FromHex(hex);
      ASSERT_TRUE(mesh->mpIndexBuffer);
      ASSERT_EQ(size_t(mesh->mpIndexBuffer->mNumIndicies) * 2, expected.size());
      ASSERT_TRUE(mesh->mpIndexBuffer->Lock());
      EXPECT_EQ(std::memcmp(mesh->mpIndexBuffer->GetLockedData(), expected.data(), expected.size()), 0);
      mesh->mpIndexBuffer->Unlock();
    } else if (kind == "slot") {
      int slot = 0, components = 0;
      std::string hex;
      words >> slot >> components >> hex;
      const std::string bytes = FromHex(hex);
      std::vector<float> expected(bytes.size() / 4);
      std::memcpy(expected.data(), bytes.data(), bytes.size());
      Z7VertexBuffer* b = StreamOfSlot(*mesh, slot);
      ASSERT_TRUE(b);
      const std::vector<float> got = Floats(b, slot, components);
      ASSERT_EQ(got.size(), expected.size());
      // Compressed normals and tangents rest on reference angles the
      // engine computes in its own order of operations.
      const float tolerance = b->IsCompressed() ? 2e-5f : 0.0f;
      for (size_t i = 0; i < got.size(); ++i) EXPECT_NEAR(got[i], expected[i], tolerance) << "value " << i;
    }
  }
  EXPECT_GT(checks, 20);
  for (const char* name : {"plain", "alpha-unsupported", "deformable", "octree"}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(meshes[name]);
    const std::string path = dir.Path() + "/engine-" + name + ".d3dmesh";
    std::ofstream(path, std::ios::binary) << Write(*meshes[name]);
    auto same = testsupport::RunPython({"Engine/Tests/oracles/d3dmesh.py", "same", name, path});
    EXPECT_EQ(same.exitCode, 0) << same.out;
  }
}

TEST_F(MeshTest, StreamFlagsAndTheEmptyMesh) {
  struct Case {
    const char* name;
    int32_t flags;
    bool alphaSupport, deformableMember;
    bool alphaBuffer, deformable;
  };
  const Case cases[] = {
      {"no buffers", 0, false, false, false, false},
      {"alpha stream skipped", D3DMesh::kVertexAlphaBit, false, false, false, false},
      {"alpha stream read", D3DMesh::kVertexAlphaBit, true, false, true, false},
      {"deformable forced", D3DMesh::kBlendWeightBit, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DMesh source;
    source.mName = "m";
    source.mbVertexAlphaSupport = c.alphaSupport;
    if (c.flags & D3DMesh::kVertexAlphaBit) source.mpVertexAlphaBuffer = Buffer(2, 4, 5, 1, {0.25f, 0.75f});
    if (c.flags & D3DMesh::kBlendWeightBit) source.mpBlendWeightBuffer = Buffer(2, 12, 3, 3, std::vector<float>(6, 0));
    std::string bytes = Write(source);
    Seed(std::string("flags-") + c.name, bytes);
    // The member says not deformable.
    D3DMesh read;
    bool error = true;
    ASSERT_TRUE(Read(bytes, read, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(read.mpVertexAlphaBuffer != nullptr, c.alphaBuffer);
    EXPECT_EQ(read.mbDeformable, c.deformable);
    EXPECT_EQ(read.mFlags.mFlags, c.flags);
    if (c.flags == 0) {
      EXPECT_EQ(read.GetVertexCount(), 0);
      EXPECT_EQ(read.mpIndexBuffer, nullptr);
    }
    if (c.alphaBuffer) {
      EXPECT_EQ(Floats(read.mpVertexAlphaBuffer, 5, 1), (std::vector<float>{0.25f, 0.75f}));
    }
  }
}

// A stored alpha stream may be wider than its one float (the file gives
// the stride): the average reads and the fade writes each vertex's float
// alone, and the rest of every vertex stays as it was read.
TEST_F(MeshTest, VertexAlphaOfAnyStoredStride) {
  for (const int32_t stride : {4, 8, 1 << 20}) {
    SCOPED_TRACE(stride);
    D3DMesh source;
    source.mName = "alpha.d3dmesh";
    source.mbVertexAlphaSupport = true;
    // The sphere the fuzz target fades in.
    source.mBoundingSphere.mRadius = 1.0f;
    source.mpPositionBuffer = Buffer(3, 12, 0, 3, {0, 0, 0, 0.5f, 0, 0, 3, 0, 0});
    auto* alpha = new Z7VertexBuffer();
    alpha->Create(3, stride, 0, 0);
    alpha->SetAttributeFormat(5, 0, 1, eVTypeFloat);
    source.mpVertexAlphaBuffer = alpha;
    ASSERT_TRUE(alpha->Lock(false));
    auto* bytes = static_cast<uint8_t*>(alpha->GetLockedData());
    std::memset(bytes, 0x5A, size_t(3) * size_t(stride));
    const float stored[3] = {1.0f, 1.0f, 0.25f};
    for (int i = 0; i < 3; ++i) std::memcpy(bytes + size_t(i) * size_t(stride), &stored[i], 4);
    alpha->Unlock();
    const std::string file = Write(source);
    if (stride == 8) Seed("alpha-stride-8", file);

    D3DMesh read;
    bool error = true;
    ASSERT_TRUE(Read(file, read, &error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(read.mpVertexAlphaBuffer);
    ASSERT_EQ(read.mpVertexAlphaBuffer->mVertSize, stride);
    EXPECT_EQ(read.GetAverageVertexAlpha(), 0.75f);
    // Centre to 0, half way 1 - 2 x 0.25, past the radius unchanged.
    read.FadeVertexAlphaInSphere(Vector3(), 1.0f, -2.0f);
    EXPECT_EQ(read.GetAverageVertexAlpha(), 0.25f);
    ASSERT_TRUE(read.mpVertexAlphaBuffer->Lock(true));
    const auto* faded = static_cast<const uint8_t*>(read.mpVertexAlphaBuffer->GetLockedData());
    const float expected[3] = {0.0f, 0.5f, 0.25f};
    for (int i = 0; i < 3; ++i) {
      const uint8_t* vertex = faded + size_t(i) * size_t(stride);
      float a = -1.0f;
      std::memcpy(&a, vertex, 4);
      EXPECT_EQ(a, expected[i]) << i;
      const auto past = std::find_if(vertex + 4, vertex + stride, [](uint8_t b) { return b != 0x5A; });
      EXPECT_EQ(past, vertex + stride) << "vertex " << i << " changed at byte " << (past - vertex);
    }
    read.mpVertexAlphaBuffer->Unlock();
  }
}

TEST_F(MeshTest, ReferenceAngles) {
  // Vertex 0 and vertex 3 are used by no triangle; triangle (1, 2, 2) is
  // degenerate and still counts for its corners.
  D3DMesh m;
  m.mTriangleSets.Resize(1);
  m.mTriangleSets[0].mNumPrimitives = 2;
  const float p[] = {5, 5, 5, 0, 0, 0, 1, 0, 0, 0, 1, 0, 9, 9, 9};
  const uint16_t ix[] = {1, 2, 4, 1, 2, 2};
  Vector2 out[5];
  m.ComputeNormalReferenceAngles(reinterpret_cast<const uint8_t*>(p), 12, ix, 2, 6, out, 5);
  EXPECT_EQ(out[0].x, 0.0f);
  EXPECT_EQ(out[0].y, 0.0f);
  EXPECT_EQ(out[3].x, out[2].x); // copies the vertex before it
  EXPECT_EQ(out[3].y, out[2].y);
  // Vertex 4 has one face normal; vertices 1 and 2 average it with zero.
  Vector2 expect;
  const Vector3 face = Cross(Vector3(0, 0, 0) - Vector3(1, 0, 0), Vector3(0, 0, 0) - Vector3(9, 9, 9));
  NormalToSpherical(expect, face * (1.0f / std::sqrt(Dot(face, face))));
  EXPECT_FLOAT_EQ(out[4].x, expect.x);
  EXPECT_FLOAT_EQ(out[4].y, expect.y);
  EXPECT_FLOAT_EQ(out[1].x, expect.x);
  EXPECT_FLOAT_EQ(out[1].y, expect.y);

  // Tangents: a unit quad in the xy plane, u along x: tangent +x.
  const float q[] = {0, 0, 0, 1, 0, 0, 0, 1, 0};
  const float n[] = {0, 0, 1, 0, 0, 1, 0, 0, 1};
  const float uv[] = {0, 0, 1, 0, 0, 1};
  const uint16_t tri[] = {0, 1, 2};
  m.mTriangleSets[0].mNumPrimitives = 1;
  Vector2 t[3];
  m.ComputeTangentReferenceAngles(reinterpret_cast<const uint8_t*>(q), 12, reinterpret_cast<const uint8_t*>(n), 12, 3,
                                  reinterpret_cast<const uint8_t*>(uv), 8, 3, tri, 2, 3, t, 3);
  NormalToSpherical(expect, Vector3(1, 0, 0));
  for (const Vector2& a : t) {
    EXPECT_FLOAT_EQ(a.x, expect.x);
    EXPECT_FLOAT_EQ(a.y, expect.y);
  }
  // Normals and UVs shorter than the positions are read only as far as
  // they go (the arrays hold just their counts, so a read past them is a
  // sanitizer's error): vertex 2 reads UV (0, 0), which leaves the triangle
  // no UV area (d = 0, t = 0), and a zero normal.
  const std::vector<float> twoNormals(n, n + 6), twoUVs(uv, uv + 4);
  Vector2 shortT[3];
  m.ComputeTangentReferenceAngles(reinterpret_cast<const uint8_t*>(q), 12,
                                  reinterpret_cast<const uint8_t*>(twoNormals.data()), 12, 2,
                                  reinterpret_cast<const uint8_t*>(twoUVs.data()), 8, 2, tri, 2, 3, shortT, 3);
  NormalToSpherical(expect, Vector3(0, 0, 0));
  EXPECT_FLOAT_EQ(shortT[2].x, expect.x);
  EXPECT_FLOAT_EQ(shortT[2].y, expect.y);
}

TEST_F(MeshTest, DamagedFilesStayInsideTheirData) {
  D3DMesh source;
  MakeQuad(source);
  source.mAnimatedVertexCount = 9;              // more than the 4 vertices
  source.mVertexAnimations[0].mStartIndex = -3; // a negative run
  source.mVertexAnimations[0].mNumVertices = 100;
  source.mTriangleSets[1].mStartIndex = 4; // 4 + 3 > 6 indices
  D3DMesh::TriangleSet far;
  far.mNumPrimitives = 1;
  source.mTriangleSets.Append(far);
  source.mpIndexBuffer->Lock();
  source.mpIndexBuffer->SetIndex(2, 40); // a corner past the vertices
  source.mpIndexBuffer->Unlock();
  TakeLines();
  D3DMesh read;
  Seed("damaged", Write(source));
  ASSERT_TRUE(Read(Write(source), read));
  EXPECT_EQ(read.mAnimatedVertexCount, 4);
  EXPECT_EQ(read.mVertexAnimations[0].mStartIndex, 0);
  EXPECT_EQ(read.mVertexAnimations[0].mNumVertices, 4);
  EXPECT_EQ(read.mTriangleSets[0].mNumPrimitives, 0);
  EXPECT_EQ(read.mTriangleSets[1].mNumPrimitives, 0);
  EXPECT_EQ(read.mTriangleSets[2].mNumPrimitives, 0);
  int warnings = 0;
  for (const std::string& line : TakeLines()) warnings += line.rfind("Warning, mesh quad.d3dmesh", 0) == 0;
  EXPECT_EQ(warnings, 1);
}

// A texture entry read from a file keys its properties by the texture's
// name as the mesh stores it, without the extension alone.
TEST_F(MeshTest, TextureEntriesKeyByTheirNameWithoutTheExtension) {
  const struct {
    const char* stored;
    const char* key;
  } rows[] = {{"wood.d3dtx", "wood"}, {"maps/wood.d3dtx", "maps/wood"}, {"maps/oak.old.d3dtx", "maps/oak.old"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.stored);
    D3DMesh source;
    MakeQuad(source);
    source.mDiffuseTextures[0].mName = Handle<Z7Texture>(String(row.stored));
    D3DMesh read;
    ASSERT_TRUE(Read(Write(source), read));
    ASSERT_EQ(read.mDiffuseTextures.mSize, 1);
    EXPECT_EQ(read.mDiffuseTextures[0].mNameSymbol, Symbol(row.key));
    EXPECT_EQ(read.mDiffuseTextures[0].GetPropertyKey("Alpha"), Symbol((std::string(row.key) + " - Alpha").c_str()));
  }
  TakeLines();
}

// Indices stored in a format no index buffer has (neither 16 nor 32 bits)
// take four bytes each: they are used up though no buffer can be made of
// them, and the streams after them read as written.
TEST_F(MeshTest, IndicesOfAnUnknownFormatAreSkippedWhole) {
  D3DMesh source;
  MakeQuad(source);
  auto* wide = new Z7IndexBuffer();
  wide->Create(6, Z7IndexBuffer::kFormat32, 0);
  ASSERT_TRUE(wide->Lock());
  for (int32_t i = 0; i < 6; ++i) wide->SetIndex(i, uint32_t(i % 4));
  wide->Unlock();
  delete source.mpIndexBuffer;
  source.mpIndexBuffer = wide;
  for (const int32_t format : {Z7IndexBuffer::kFormat32, 0, 50}) {
    SCOPED_TRACE(format);
    wide->mFormat = format;
    D3DMesh read;
    bool error = true;
    ASSERT_TRUE(Read(Write(source), read, &error));
    EXPECT_FALSE(error);
    ASSERT_TRUE(read.mpIndexBuffer);
    EXPECT_EQ(read.mpIndexBuffer->GetIndexSize(), 4);
    EXPECT_EQ(read.mpIndexBuffer->GetD3DBuffer() != nullptr, format == Z7IndexBuffer::kFormat32);
    ASSERT_TRUE(read.mpPositionBuffer && read.mpTexCoordBuffer0);
    EXPECT_EQ(Floats(read.mpPositionBuffer, 0, 3), Floats(source.mpPositionBuffer, 0, 3));
    EXPECT_EQ(Floats(read.mpTexCoordBuffer0, 1, 2), Floats(source.mpTexCoordBuffer0, 1, 2));
  }
  TakeLines();
}

// Damaged meshes that would write or read past a buffer (a converted layout
// outgrowing its stride, tangent angles walking the position count over
// shorter normals and UVs) or make buffers far larger than their bytes (a
// count compressed bits cannot produce, buffers past the mesh limit) are
// refused, and no buffer of the size they claim is made.
TEST_F(MeshTest, DamagedBuffersAreRefused) {
  testsupport::TempDir dir;
  auto py = testsupport::RunPython({"Engine/Tests/oracles/d3dmesh.py", "damaged", dir.Path()});
  ASSERT_EQ(py.exitCode, 0);
  std::istringstream lines(py.out);
  std::string name, reason;
  int cases = 0;
  while (lines >> name && std::getline(lines >> std::ws, reason)) {
    SCOPED_TRACE(name);
    ++cases;
    D3DMesh mesh;
    bool error = false;
    std::string why;
    ASSERT_TRUE(Read(ReadFile(dir.Path() + "/" + name + ".d3dmesh"), mesh, &error, &why));
    EXPECT_TRUE(error);
    EXPECT_EQ(why, reason);
    uint64_t made = 0;
    for (int i = 1; i < 14; ++i)
      if (Z7VertexBuffer* b = *mesh.VertexBufferSlot(i); b && b->GetD3DBuffer()) made += b->GetD3DBuffer()->GetSize();
    if (mesh.mpIndexBuffer && mesh.mpIndexBuffer->GetD3DBuffer()) made += mesh.mpIndexBuffer->GetD3DBuffer()->GetSize();
    EXPECT_LT(made, 4096u);
  }
  EXPECT_EQ(cases, 5);

  // A mesh's own limit, lowered, applies the same way to what it reads: the
  // quad's buffers claim 12 + 48 + 48 + 32 = 140 bytes.
  D3DMesh source;
  MakeQuad(source);
  const std::string quad = Write(source);
  for (const int64_t limit : {int64_t(139), int64_t(140)}) {
    SCOPED_TRACE(limit);
    D3DMesh mesh;
    mesh.mStoredBytesLimit = limit;
    bool error = false;
    std::string why;
    ASSERT_TRUE(Read(quad, mesh, &error, &why));
    EXPECT_EQ(error, limit < 140);
    if (error) {
      EXPECT_EQ(why, "a mesh whose buffers together are larger than a mesh may be");
    }
  }
}

// A corner may name the last vertex; one naming the vertex count is outside
// the mesh: its set is not drawn, and the reference angles of compressed
// normals (worked out while loading) skip the triangle.
TEST_F(MeshTest, ATriangleCornerAtTheVertexCountIsRefused) {
  const struct {
    uint16_t corner;
    bool drawn;
  } rows[] = {{3, true}, {4, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.corner);
    D3DMesh source;
    MakeQuad(source);
    source.mpIndexBuffer->Lock();
    source.mpIndexBuffer->SetIndex(5, row.corner);
    source.mpIndexBuffer->Unlock();
    TakeLines();
    D3DMesh read;
    bool error = true;
    ASSERT_TRUE(Read(Write(source), read, &error));
    EXPECT_FALSE(error);
    EXPECT_EQ(read.mTriangleSets[0].mNumPrimitives, 1);
    EXPECT_EQ(read.mTriangleSets[1].mNumPrimitives, row.drawn ? 1 : 0);
    const std::vector<std::string> lines = TakeLines();
    const std::string warning =
        "Warning, mesh quad.d3dmesh: 1 triangle set(s) name indices or vertices outside the mesh and are not drawn\n";
    EXPECT_EQ(std::count(lines.begin(), lines.end(), warning), row.drawn ? 0 : 1);

    // The reference angles over the same triangles: vertex 3 has a normal
    // only from a triangle that names it.
    const float p[] = {0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0};
    const uint16_t ix[] = {0, 1, 2, 2, 1, row.corner};
    Vector2 out[4];
    source.ComputeNormalReferenceAngles(reinterpret_cast<const uint8_t*>(p), 12, ix, 2, 6, out, 4);
    if (!row.drawn) {
      EXPECT_EQ(out[3].x, out[2].x);
      EXPECT_EQ(out[3].y, out[2].y);
    }
  }
}

TEST_F(MeshTest, OctreesLoadStayAndAreRefused) {
  auto tree = [](int32_t buffers, int depth, int32_t indices) {
    auto* t = new Octree_Triangles();
    t->mpRoot = new Octree_Triangles::OTNode();
    Octree_Triangles::OTNode* node = t->mpRoot;
    for (int d = 0; d < depth; ++d) {
      node->mbHasChildren = true;
      for (auto*& c : node->mpChildren) c = new Octree_Triangles::OTNode();
      node = node->mpChildren[3];
    }
    node->mNumPrimitives = 2;
    node->mbHasIndexBuffer = true;
    t->mNumIndexBuffers = buffers;
    for (int i = 0; i < std::min(buffers, 10); ++i) {
      t->mpIndexBuffers[i] = new Octree_Triangles::SWIndexBuffer();
      t->mpIndexBuffers[i]->mNumIndex = indices;
      if (indices > 0) {
        t->mpIndexBuffers[i]->mpData = static_cast<uint16_t*>(Heap::Alloc(size_t(indices) * 2));
        for (int k = 0; k < indices; ++k) t->mpIndexBuffers[i]->mpData[k] = uint16_t(k);
      }
    }
    return t;
  };
  struct Case {
    const char* name;
    int32_t buffers;
    int depth;
    int32_t indices;
    bool kept;
  };
  const Case cases[] = {{"root only", 0, 0, 0, true},
                        {"two levels", 1, 2, 6, true},
                        {"empty buffer", 1, 0, 0, true},
                        {"too many buffers", 11, 0, 0, false},
                        {"too deep", 1, 17, 3, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    D3DMesh source;
    source.mName = "tree";
    source.mTriangleSets.Resize(2);
    source.mTriangleSets[0].mbHasOctree = true;
    source.mTriangleSets[0].mpOctree = tree(c.buffers, c.depth, c.indices);
    source.mTriangleSets[1].mAlphaMode = 7; // the element after the tree
    // Copies have their own trees.
    D3DMesh copy(source);
    ASSERT_NE(copy.mTriangleSets[0].mpOctree, source.mTriangleSets[0].mpOctree);
    D3DMesh read;
    bool error = false;
    Seed(std::string("octree-") + c.name, Write(copy));
    Read(Write(copy), read, &error);
    EXPECT_EQ(error, !c.kept);
    EXPECT_EQ(read.mTriangleSets[0].mbHasOctree, c.kept);
    EXPECT_EQ(read.mTriangleSets[0].mpOctree != nullptr, c.kept);
    if (!c.kept) continue;
    EXPECT_EQ(read.mTriangleSets[1].mAlphaMode, 7);
    Octree_Triangles* t = read.mTriangleSets[0].mpOctree;
    EXPECT_EQ(t->mNumIndexBuffers, c.buffers);
    Octree_Triangles::OTNode* node = t->mpRoot;
    for (int d = 0; d < c.depth; ++d) node = node->mpChildren[3];
    EXPECT_EQ(node->mNumPrimitives, 2);
    if (c.indices) {
      EXPECT_EQ(t->mpIndexBuffers[0]->mpData[5], 5);
    }
  }
  // The smallest tree: one int and the root's members, nothing else.
  D3DMesh::TriangleSet plain, withTree;
  withTree.mbHasOctree = true;
  withTree.mpOctree = tree(0, 0, 0);
  const size_t a = WriteRootToBytes(&plain, GetMetaClassDescription<D3DMesh::TriangleSet>()).size();
  const size_t b = WriteRootToBytes(&withTree, GetMetaClassDescription<D3DMesh::TriangleSet>()).size();
  // Two more classes in the header (12 bytes each), then the count, the
  // box in its block, two bools and five words.
  EXPECT_EQ(b - a, size_t(2 * 12 + 4 + (4 + 24) + 2 + 5 * 4));
  // Marked as holding a tree but holding none: an empty tree is written,
  // so the flag and the data after it stay in step.
  D3DMesh::TriangleSet flagOnly;
  flagOnly.mbHasOctree = true;
  EXPECT_EQ(WriteRootToBytes(&flagOnly, GetMetaClassDescription<D3DMesh::TriangleSet>()).size(), b);
}

TEST_F(MeshTest, TriangleSetAnswers) {
  D3DMesh::TriangleSet set;
  ShaderParams base;
  struct Row {
    const char* name;
    float set, base;
  };
  const Row floats[] = {{"GetToonOutlineSize", set.GetToonOutlineSize(), 1.0f},
                        {"GetReceiveShadowIntensity", set.GetReceiveShadowIntensity(), 1.0f},
                        {"GetBumpHeight", set.GetBumpHeight(), 0.0f},
                        {"GetAlphaMode", float(set.GetAlphaMode()), 0.0f}};
  const float expected[] = {1.5f, -1.0f, 1.0f, 3.0f};
  const float baseAnswers[] = {base.GetToonOutlineSize(), base.GetReceiveShadowIntensity(), base.GetBumpHeight(),
                               float(base.GetAlphaMode())};
  for (size_t i = 0; i < std::size(floats); ++i) {
    SCOPED_TRACE(floats[i].name);
    EXPECT_EQ(floats[i].set, expected[i]);
    EXPECT_EQ(baseAnswers[i], floats[i].base);
  }
  EXPECT_TRUE(set.GetToonMaterialColor() == Color(0, 0, 0, 1));
  EXPECT_TRUE(set.GetToonOutlineColor() == Color(1, 0, 0, 1));
  EXPECT_TRUE(set.GetReceiveShadows() && base.GetReceiveShadows());
  EXPECT_FALSE(set.HasLightMap());
  EXPECT_EQ(*set.GetLightingGroup(), Symbol("default"));
  EXPECT_EQ(set.GetDiffuseMap(), nullptr);
  EXPECT_EQ(set.mSSSTextureIndex, -1);
  EXPECT_EQ(base.GetProjectionMatrix(), nullptr);
  EXPECT_NE(set.GetProjectionMatrix(), nullptr);
  EXPECT_EQ(set.GetEffectVariant(0, 0), nullptr);
  // One legacy string, or two with the pixel-shader flag.
  D3DMesh::TriangleSet two;
  two.mbHasPixelShader_RemoveMe = true;
  EXPECT_EQ(WriteRootToBytes(&two, GetMetaClassDescription<D3DMesh::TriangleSet>()).size(),
            WriteRootToBytes(&set, GetMetaClassDescription<D3DMesh::TriangleSet>()).size() + 4);
  // Copies with indices set and an empty strip array.
  D3DMesh::TriangleSet indexed;
  indexed.mDiffuseTextureIndex = 1;
  indexed.mSSSTextureIndex = 8;
  D3DMesh::TriangleSet copy(indexed);
  EXPECT_TRUE(SameStored(copy, indexed));
  EXPECT_EQ(copy.mTriStrips.mpStorage, nullptr);
}

struct CountingCallback : FunctionBase {
  int* mpCalls;
  MetaClassDescription** mpType;
  CountingCallback(int* calls, MetaClassDescription** type) : mpCalls(calls), mpType(type) {}
  bool Equals(const FunctionBase&) const override { return false; }
  void Call(void*, MetaClassDescription* type) override {
    ++*mpCalls;
    *mpType = type;
  }
};

TEST_F(MeshTest, CopiesOwnTheirBuffersAndCallbacksRunOnce) {
  int calls = 0;
  MetaClassDescription* type = nullptr;
  {
    auto* source = new D3DMesh();
    MakeQuad(*source);
    source->mDestroyCallbacks.PushBack(new CountingCallback(&calls, &type));
    D3DMesh read;
    ASSERT_TRUE(Read(Write(*source), read));
    auto* copy = new D3DMesh(read);
    EXPECT_NE(copy->mpPositionBuffer, read.mpPositionBuffer);
    EXPECT_EQ(Floats(copy->mpPositionBuffer, 0, 3), Floats(read.mpPositionBuffer, 0, 3));
    EXPECT_EQ(copy->mPositionSamples, read.mPositionSamples);
    EXPECT_EQ(read.mPositionSamples->mRefCount, 2);
    EXPECT_EQ(copy->mDestroyCallbacks.GetCount(), 0);
    EXPECT_TRUE(SameStored(copy->mTriangleSets, read.mTriangleSets));
    delete copy;
    EXPECT_EQ(read.mPositionSamples->mRefCount, 1);
    delete source;
  }
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(type, GetMetaClassDescription<D3DMesh>());
}

TEST_F(MeshTest, VertexAnimationRecords) {
  D3DMesh::AnimatedVertexEntry entry;
  D3DMesh::AnimatedVertexSubGroupEntry sub;
  D3DMesh::AnimatedVertexGroupEntry group;
  EXPECT_EQ(entry.mBufferOffset, -1);
  EXPECT_EQ(sub.mVertexOffset, -1);
  EXPECT_EQ(sub.mNumVertices, -1);
  EXPECT_EQ(group.mVertexOffset, -1);
  // Lists of different lengths are never equivalent; two empty ones are.
  DCArray<D3DMesh::VertexAnimation> a, b;
  auto* type = GetMetaClassDescription<DCArray<D3DMesh::VertexAnimation>>();
  EXPECT_TRUE(Equivalent(&a, &b, type));
  a.Resize(1);
  EXPECT_FALSE(Equivalent(&a, &b, type));
  // Two animations of one name: the first is found.
  D3DMesh m;
  m.mVertexAnimations.Resize(3);
  m.mVertexAnimations[1].mName = m.mVertexAnimations[2].mName = Symbol("x");
  int32_t index = 0;
  EXPECT_EQ(m.FindVertexAnimation(Symbol("x"), &index), &m.mVertexAnimations[1]);
  EXPECT_EQ(index, 1);
  // Reading appends after the elements there; a negative count is none.
  D3DMesh source;
  source.mName = "v";
  source.mVertexAnimations.Resize(5);
  for (int i = 0; i < 5; ++i) source.mVertexAnimations[i].mName = Symbol(int32_t(i) == 0 ? "a" : "b");
  D3DMesh read;
  ASSERT_TRUE(Read(Write(source), read));
  EXPECT_EQ(read.mVertexAnimations.mSize, 5);
  EXPECT_EQ(read.mVertexAnimations.mCapacity, 5);
}

} // namespace
