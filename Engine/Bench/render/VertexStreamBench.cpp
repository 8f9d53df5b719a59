// Mesh streams on load. A plain 100,000-vertex stream whose layout the
// device takes as stored is read straight into the locked buffer: it must
// run at least 0.8 times as fast as a memcpy of the same bytes, same run.
// Delta-coded normals of the same vertex count are decoded at a throughput
// stated beside zlib inflating the same number of output bytes.
#include "BenchDevice.h"
#include "InflatePeer.h"
#include "core/BitBuffer.h"
#include "meta/MetaStream.h"
#include "render/device/MeshStreamDecoders.h"
#include "render/device/RenderDevice.h"
#include "render/device/Z7VertexBuffer.h"
#include "resource/io/FileInterface.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <vector>

namespace {

constexpr int32_t kVertices = 100000;
constexpr int32_t kStride = 32; // position, normal, texture coordinates: floats

void Setup() { SetupBenchDevice(); }

std::vector<uint8_t> Vertices() {
  std::vector<uint8_t> bytes(size_t(kVertices) * kStride);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 2654435761u >> 24);
  return bytes;
}

// The stream file: a header naming no classes, then the vertex bytes.
FileMemory& StreamFile() {
  static FileMemory* file = [] {
    auto* f = new FileMemory;
    f->Write("ERTM\0\0\0\0", 8);
    const auto bytes = Vertices();
    f->Write(bytes.data(), int32_t(bytes.size()));
    return f;
  }();
  return *file;
}

void Layout(Z7VertexBuffer& b) {
  b.mNumVerts = kVertices;
  b.mVertSize = kStride;
  b.SetAttributeFormat(0, 0, 3, eVTypeFloat);
  b.SetAttributeFormat(2, 12, 3, eVTypeFloat);
  b.SetAttributeFormat(1, 24, 2, eVTypeFloat);
}

void BM_PlainStreamIntoBuffer(benchmark::State& state) {
  Setup();
  Z7VertexBuffer b;
  for (auto _ : state) {
    state.PauseTiming();
    StreamFile().Seek(0, 0);
    MetaStream stream;
    stream.ReadHeader(&StreamFile(), eMetaStreamMode_Read);
    Layout(b);
    state.ResumeTiming();
    benchmark::DoNotOptimize(b.SerializeVertexData(stream));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * kStride);
}
BENCHMARK(BM_PlainStreamIntoBuffer)->Unit(benchmark::kMicrosecond);

// The peer: memcpy of the same bytes between two warm blocks.
void BM_MemcpySameBytes(benchmark::State& state) {
  const auto from = Vertices();
  std::vector<uint8_t> to(from.size());
  for (auto _ : state) {
    std::memcpy(to.data(), from.data(), from.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * kStride);
}
BENCHMARK(BM_MemcpySameBytes)->Unit(benchmark::kMicrosecond);

// What the headless device costs of the first: making the buffer (its
// memory is not cleared, as a driver's is not) and a memcpy into it.
void BM_CreateBufferThenMemcpy(benchmark::State& state) {
  Setup();
  const auto from = Vertices();
  Z7VertexBuffer b;
  for (auto _ : state) {
    b.Create(kVertices, kStride, Z7VertexBuffer::kPositions, 0);
    b.Lock(false);
    std::memcpy(b.GetLockedData(), from.data(), from.size());
    b.Unlock();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * kStride);
}
BENCHMARK(BM_CreateBufferThenMemcpy)->Unit(benchmark::kMicrosecond);

// A delta normal stream: blocks of 31 vertices, 10-bit codes, a reference
// base every fourth vertex.
struct NormalStream {
  DeltaStreamHeader header;
  std::vector<uint8_t> bytes;
  std::vector<Vector2> reference;
  NormalStream() {
    header = {8, 4, 4, 5, 0.0f, 0.1f, 0.3f, 1.2f};
    BitBuffer bits;
    bits.AllocateBits(uint32_t(kVertices) * 24 + 64 * ((kVertices / 31) + 1));
    uint32_t seed = 51;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (int32_t done = 1; done < kVertices;) {
      bits.WriteBits(1, 1);
      bits.WriteBits(next() >> 24, 8);
      bits.WriteBits(10, 4);
      bits.WriteBits(10, 4);
      bits.WriteBits(31, 5);
      for (int i = 0; i < 31 && done < kVertices; ++i, ++done) {
        bits.WriteBits(done % 4 != 0, 1);
        bits.WriteBits(next() >> 22, 10);
        bits.WriteBits(next() >> 22, 10);
      }
    }
    bytes.assign(bits.mpData, bits.mpData + (bits.mBitPos + 7) / 8);
    for (int32_t i = 0; i < kVertices; ++i) reference.emplace_back(0.001f * float(i % 1000), 1.0f);
  }
};

void BM_DecodeDeltaNormals(benchmark::State& state) {
  static const NormalStream s;
  std::vector<float> out(size_t(kVertices) * 3);
  BitBuffer bits;
  bits.SetBuffer(const_cast<uint8_t*>(s.bytes.data()), uint32_t(s.bytes.size()));
  for (auto _ : state) {
    bits.SetPosition(0);
    DecodeDeltaStream(DeltaStreamKind::kNormals, s.header, bits, out.data(), kVertices, 12, s.reference.data(),
                      kVertices);
    benchmark::ClobberMemory();
  }
  state.counters["vertices/s"] =
      benchmark::Counter(double(state.iterations()) * kVertices, benchmark::Counter::kIsRate);
  state.counters["stream bytes"] = double(s.bytes.size());
  state.SetBytesProcessed(int64_t(state.iterations()) * kVertices * 12);
}
BENCHMARK(BM_DecodeDeltaNormals)->Unit(benchmark::kMicrosecond);

// The peer: zlib inflating the same number of output bytes (the decoded
// normals, deflated at the default level).
void BM_InflateSameBytes(benchmark::State& state) {
  std::vector<float> normals(size_t(kVertices) * 3);
  {
    static const NormalStream s;
    BitBuffer bits;
    bits.SetBuffer(const_cast<uint8_t*>(s.bytes.data()), uint32_t(s.bytes.size()));
    DecodeDeltaStream(DeltaStreamKind::kNormals, s.header, bits, normals.data(), kVertices, 12, s.reference.data(),
                      kVertices);
  }
  RunInflatePeer(state, normals.data(), normals.size() * 4);
}
BENCHMARK(BM_InflateSameBytes)->Unit(benchmark::kMicrosecond);

} // namespace
