// Loading a mesh file: a synthetic 100,000-vertex mesh (plain positions,
// delta-coded normals, plain texture coordinates, 16-bit indices, two
// triangle sets) read from memory by the mesh's Serialize, reference
// angles included. Stated in MB/s of file bytes beside zlib inflating the
// same number of bytes (the file itself, deflated), same run; the aim is
// half inflate's speed.
#include "../core/BenchSupport.h"
#include "BenchDevice.h"
#include "InflatePeer.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaOperation.h"
#include "meta/MetaStream.h"
#include "render/device/Z7IndexBuffer.h"
#include "render/device/Z7VertexBuffer.h"
#include "render/mesh/D3DMesh.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/FileInterface.h"

#include <benchmark/benchmark.h>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr int32_t kVertices = 100000;
constexpr int32_t kTriangles = 60000; // over the first 65,536 vertices (16-bit indices)

// A delta-coded normal stream: widths (scale 6, deltas 8 and 8, run 5),
// the scale range, the first pair, then blocks of 31 vertices, each vertex
// based on its reference angles with two 8-bit deltas.
std::string NormalStream() {
  bench::BitWriter bits;
  uint32_t seed = 12345;
  auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 24; };
  for (int32_t done = 1; done < kVertices;) {
    const int32_t run = std::min(31, kVertices - done);
    bits.Field(1, 1);
    bits.Field(5, 6);
    bits.Field(8, 6);
    bits.Field(8, 6);
    bits.Field(uint32_t(run), 5);
    for (int32_t i = 0; i < run; ++i) {
      bits.Field(0, 1);
      bits.Field(next(), 8);
      bits.Field(next(), 8);
    }
    done += run;
  }
  std::string out("\x06\x08\x08\x05", 4);
  const float header[4] = {0.0f, 0.1f, 0.5f, 1.0f};
  out.append(reinterpret_cast<const char*>(header), 16);
  bits.PadTo(4); // the stream is read as 32-bit words
  const uint32_t size = uint32_t(bits.bytes.size());
  out.append(reinterpret_cast<const char*>(&size), 4);
  out.append(reinterpret_cast<const char*>(bits.bytes.data()), size);
  return out;
}

Z7VertexBuffer* Buffer(int32_t stride, int slot, int components, const std::vector<float>& values) {
  auto* b = new Z7VertexBuffer();
  b->Create(kVertices, stride, 0, 0);
  b->SetAttributeFormat(slot, 0, components, eVTypeFloat);
  b->Lock(false);
  std::memcpy(b->GetLockedData(), values.data(), size_t(kVertices) * size_t(stride));
  b->Unlock();
  return b;
}

// The engine writes everything but the compressed normals (a compressed
// stream cannot be written): their record is followed by no data, and the
// stream goes in there, before the texture coordinates' record and data.
const std::string& MeshFile() {
  static const std::string file = [] {
    D3DMesh mesh;
    mesh.mName = "bench.d3dmesh";
    std::vector<float> positions(size_t(kVertices) * 3), uvs(size_t(kVertices) * 2);
    for (int32_t v = 0; v < kVertices; ++v) {
      positions[3 * v] = float(v % 256);
      positions[3 * v + 1] = float(v / 256);
      positions[3 * v + 2] = std::sin(float(v) * 0.01f);
      uvs[2 * v] = float(v % 256) / 256.0f;
      uvs[2 * v + 1] = float(v / 256) / 400.0f;
    }
    mesh.mpPositionBuffer = Buffer(12, 0, 3, positions);
    mesh.mpTexCoordBuffer0 = Buffer(8, 1, 2, uvs);
    mesh.mpNormalBuffer = new Z7VertexBuffer();
    mesh.mpNormalBuffer->mNumVerts = kVertices;
    mesh.mpNormalBuffer->mVertSize = 12;
    mesh.mpNormalBuffer->mFlags.mFlags = Z7VertexBuffer::kFlagCompressed;
    mesh.mpIndexBuffer = new Z7IndexBuffer();
    mesh.mpIndexBuffer->Create(kTriangles * 3, Z7IndexBuffer::kFormat16, 0);
    mesh.mpIndexBuffer->Lock();
    for (int32_t t = 0; t < kTriangles; ++t) {
      const uint32_t a = uint32_t(t) % 65280u; // a grid row of 256 further on stays below 65,536
      mesh.mpIndexBuffer->SetIndex(3 * t, a);
      mesh.mpIndexBuffer->SetIndex(3 * t + 1, a + 1);
      mesh.mpIndexBuffer->SetIndex(3 * t + 2, a + 256);
    }
    mesh.mpIndexBuffer->Unlock();
    mesh.mTriangleSets.Resize(2);
    mesh.mTriangleSets[0].mNumPrimitives = kTriangles / 2;
    mesh.mTriangleSets[1].mStartIndex = kTriangles / 2 * 3;
    mesh.mTriangleSets[1].mNumPrimitives = kTriangles / 2;
    std::string bytes = WriteRootToBytes(&mesh, GetMetaClassDescription<D3DMesh>());
    // The texture coordinates' record: five words and a block of 13 slots.
    const size_t uvPart = 5 * 4 + 4 + 13 * 12 + size_t(kVertices) * 8;
    bytes.insert(bytes.size() - uvPart, NormalStream());
    return bytes;
  }();
  return file;
}

void BM_LoadMesh(benchmark::State& state) {
  SetupBenchDevice();
  static ObjCacheMgr* cache = new ObjCacheMgr();
  (void)cache;
  RegisterIntrinsicMetaOperations();
  const std::string& bytes = MeshFile();
  FileMemory file;
  file.Write(bytes.data(), int32_t(bytes.size()));
  {
    // The file must read whole: every buffer there and the normals decoded.
    file.Seek(0, 0);
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Read);
    D3DMesh mesh;
    PerformMetaOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOperation_Serialize, &stream);
    if (stream.HasError() || !mesh.mpNormalBuffer || !mesh.mpTexCoordBuffer0 || stream.GetBytesLeft() != 0)
      state.SkipWithError("the synthetic mesh does not read whole");
  }
  for (auto _ : state) {
    file.Seek(0, 0);
    MetaStream stream;
    stream.ReadHeader(&file, eMetaStreamMode_Read);
    D3DMesh mesh;
    PerformMetaOperation(&mesh, GetMetaClassDescription<D3DMesh>(), nullptr, eMetaOperation_Serialize, &stream);
    benchmark::DoNotOptimize(mesh.mpNormalBuffer);
  }
  state.counters["file bytes"] = double(bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(BM_LoadMesh)->Unit(benchmark::kMillisecond);

// The peer: zlib inflating the mesh file's bytes (deflated at the default
// level).
void BM_InflateMeshBytes(benchmark::State& state) {
  SetupBenchDevice();
  RegisterIntrinsicMetaOperations();
  const std::string& bytes = MeshFile();
  RunInflatePeer(state, bytes.data(), bytes.size());
}
BENCHMARK(BM_InflateMeshBytes)->Unit(benchmark::kMillisecond);

} // namespace
