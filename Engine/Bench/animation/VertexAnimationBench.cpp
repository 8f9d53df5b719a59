// Vertex animation against hand-written peers over the same data.
// - One relative position frame of 10,000 vertices (blocks of 250, 8-bit
//   codes, no coincident vertices) decoded by DecodeVertexPositionDeltas,
//   against a hand-written decoder of the same bits (the header and block
//   layout known in advance, plain bit reads, the formulas inline) and a
//   memcpy of 12 bytes per vertex.
// - The position mixer with two values of 10,000 vertices at one priority
//   against a hand-written loop over float arrays that forms the same level
//   (half of each) and copies it out; the "heap" counter must stay 0.
#include "../core/BenchSupport.h"
#include "MixerBenchKit.h"
#include "animation/codecs/VertexFrameDecoders.h"
#include "animation/values/SingleValue.h"
#include "animation/values/VertexSample.h"
#include "core/Thread.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <random>
#include <vector>

namespace {

constexpr int kVertices = 10000;
constexpr int kBlock = 250;
constexpr int kCodeBits = 8;
constexpr float kScale = 0.01f;

struct Frame : bench::BitWriter {
  std::vector<float> previous = std::vector<float>(size_t(kVertices) * 3);
  void Float(float x) {
    uint32_t b;
    std::memcpy(&b, &x, 4);
    Field(b, 32);
  }
  Frame() {
    std::mt19937 rng(48);
    for (size_t i = 0; i < previous.size(); ++i) previous[i] = float(i % 997) * 0.01f + float(i / 3) * 0.001f;
    Field(0, 4);
    for (int k = 0; k < 3; ++k) Field(4, 3);
    Field(8, 4);
    Float(0.0f);
    Float(1.0f);
    for (int v = 0; v < kVertices; v += kBlock) {
      Field(0, 1);
      Float(kScale);
      for (int k = 0; k < 3; ++k) Field(kCodeBits, 4);
      Field(kBlock, 8);
      for (int i = 0; i < kBlock * 3; ++i) Field(uint32_t(rng()) & 0xFF, kCodeBits);
    }
    bytes.resize(bytes.size() + 8, 0);
  }
};

const Frame& TheFrame() {
  static const Frame f;
  return f;
}

void BM_RelativePositionFrame(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::vector<float> out(size_t(kVertices) * 3);
  BitBuffer bits;
  bits.SetBuffer(const_cast<uint8_t*>(f.bytes.data()), uint32_t(f.bytes.size()));
  for (auto _ : state) {
    bits.mBitPos = 0;
    DecodeVertexPositionDeltas(out.data(), f.previous.data(), kVertices, 12, 12, bits);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RelativePositionFrame);

// The same bits read by a decoder that knows the layout: 76 header bits,
// then per block 1 + 32 + 12 + 8 bits and 250 vertices of three 8-bit codes.
void BM_RelativePositionFrameByHand(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::vector<float> out(size_t(kVertices) * 3);
  const uint8_t* data = f.bytes.data();
  auto read = [data](uint64_t pos, uint32_t n) {
    uint64_t word;
    std::memcpy(&word, data + pos / 8, 8);
    return uint32_t((word >> (pos % 8)) & ((uint64_t(1) << n) - 1));
  };
  for (auto _ : state) {
    uint64_t pos = 17 + 64;
    float* o = out.data();
    const float* p = f.previous.data();
    for (int v = 0; v < kVertices; v += kBlock) {
      const uint32_t raw = read(pos + 1, 32);
      float s;
      std::memcpy(&s, &raw, 4);
      pos += 1 + 32 + 12 + 8;
      const float low = -s, span = 2.0f * s;
      for (int i = 0; i < kBlock * 3; ++i, pos += kCodeBits)
        o[i] = p[i] + float(double(low) + double(span) * (double(read(pos, kCodeBits)) / 255.0));
      o += kBlock * 3;
      p += kBlock * 3;
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RelativePositionFrameByHand);

void BM_RelativePositionFrameMemcpy(benchmark::State& state) {
  const Frame& f = TheFrame();
  std::vector<float> out(size_t(kVertices) * 3);
  for (auto _ : state) {
    std::memcpy(out.data(), f.previous.data(), size_t(kVertices) * 12);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_RelativePositionFrameMemcpy);

Z7PositionSample Positions(float seed) {
  Z7PositionSample s;
  Z7VertexSampleDataBase* d = s.MakeUnique();
  d->Resize(kVertices);
  auto* f = static_cast<float*>(d->mpData);
  for (int i = 0; i < kVertices * 3; ++i) f[i] = seed + float(i) * 0.001f;
  return s;
}

void BM_PositionMixerTwoValues(benchmark::State& state) {
  InitMainThread();
  Ptr<PlaybackController> controller(new PlaybackController);
  controller->SetLength(10.0f);
  controller->Play();
  SingleValue<Z7PositionSample> a, b;
  a.mValue = Positions(1.0f);
  b.mValue = Positions(2.0f);
  AnimationMixer<Z7PositionSample> mixer;
  mixer.AddValue(controller.Get(), &a, kDefaultContributions.data(), 1);
  mixer.AddValue(controller.Get(), &b, kDefaultContributions.data(), 1);
  TimeMixer(state, mixer);
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
  mixer.RemoveController(controller.Get());
}
BENCHMARK(BM_PositionMixerTwoValues);

void BM_PositionMixerTwoValuesByHand(benchmark::State& state) {
  std::vector<float> a(size_t(kVertices) * 3), b(a.size()), level(a.size()), out(a.size());
  for (size_t i = 0; i < a.size(); ++i) a[i] = 1.0f + float(i) * 0.001f, b[i] = 2.0f + float(i) * 0.001f;
  for (auto _ : state) {
    std::fill(level.begin(), level.end(), 0.0f);
    for (size_t i = 0; i < level.size(); ++i) level[i] += 0.5f * a[i];
    for (size_t i = 0; i < level.size(); ++i) level[i] += 0.5f * b[i];
    std::memcpy(out.data(), level.data(), out.size() * 4);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kVertices);
}
BENCHMARK(BM_PositionMixerTwoValuesByHand);

} // namespace
