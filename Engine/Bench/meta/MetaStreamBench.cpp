// Meta-stream reads against their floors: a bulk array of floats against
// memcpy of the same bytes (plain) and against the block transform alone
// (scrambled); 100k objects of eight members against a hand-written decoder
// of the same bytes.
#include "../core/BenchSupport.h"
#include "meta/Containers.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "resource/io/Blowfish.h"
#include "resource/io/FileInterface.h"

#include <array>
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

// 2.5 million floats, which is 10,000,000 payload bytes. That is the figure the byte throughput is
// reported against.
constexpr int kFloats = 2500000;
constexpr int kObjects = 100000;

// Registers the intrinsic operations before writing, then serialises the value as a root object,
// scrambled or not.
template <class T>
std::string StreamOf(T& value, bool scrambled) {
  RegisterIntrinsicMetaOperations();
  return WriteRootToBytes(&value, GetMetaClassDescription<T>(), scrambled);
}

// Both streams are built once, from the same values i * 0.5 (0, 0.5, 1.0, …). Index 1 holds the
// scrambled stream.
const std::string& FloatStream(bool scrambled) {
  static const std::array<std::string, 2> streams = [] {
    DCArray<float> values;
    values.GrowTo(kFloats);
    for (int i = 0; i < kFloats; ++i) values.Append(float(i) * 0.5f);
    return std::array<std::string, 2>{StreamOf(values, false), StreamOf(values, true)};
  }();
  return streams[scrambled ? 1 : 0];
}

// Wraps the bytes in a memory file, reads the stream header, then runs Serialize in read mode into
// the value. The size is passed as int32_t.
template <class T>
void ReadInto(std::string& bytes, T& value) {
  FileInterface_MemBuffer file;
  file.SetBuffer(bytes.data(), int32_t(bytes.size()), 0, false);
  MetaStream s;
  s.ReadHeader(&file, eMetaStreamMode_Read);
  PerformMetaOperation(&value, GetMetaClassDescription<T>(), nullptr, eMetaOperation_Serialize, &s);
}

void BM_FloatArrayPlainStream(benchmark::State& state) {
  bench::StartIdleThread();
  std::string bytes = FloatStream(false);
  for (auto _ : state) {
    DCArray<float> values;
    ReadInto(bytes, values);
    benchmark::DoNotOptimize(values.mpStorage);
  }
  // Only the float payload (kFloats * 4 bytes) is counted, not the header.
  state.SetBytesProcessed(int64_t(state.iterations()) * kFloats * 4);
}

void BM_FloatArrayMemcpy(benchmark::State& state) {
  bench::StartIdleThread();
  std::string bytes = FloatStream(false);
  std::vector<float> to(kFloats);
  for (auto _ : state) {
    // Copies the last 10,000,000 bytes of the stream. Taking the array as the stream's tail skips
    // the header and element count ahead of it.
    std::memcpy(to.data(), bytes.data() + bytes.size() - size_t(kFloats) * 4, size_t(kFloats) * 4);
    benchmark::DoNotOptimize(to.data());
    // Makes the copied memory count as observed, so the copy cannot be dropped.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFloats * 4);
}

void BM_FloatArrayScrambledStream(benchmark::State& state) {
  bench::StartIdleThread();
  std::string bytes = FloatStream(true);
  for (auto _ : state) {
    DCArray<float> values;
    ReadInto(bytes, values);
    benchmark::DoNotOptimize(values.mpStorage);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFloats * 4);
}

// The transform alone, in place over the same number of bytes.
void BM_FloatArrayTransformOnly(benchmark::State& state) {
  bench::StartIdleThread();
  std::string bytes = FloatStream(true);
  Blowfish cipher;
  // The cipher is set up once, outside the timed loop.
  cipher.Initialize();
  for (auto _ : state) {
    uint32_t counter = 0;
    // Starts at offset 4, steps in 256-byte blocks numbered 0, 1, 2, …, and stops when fewer than
    // 256 bytes remain. For a 1,000-byte buffer, blocks start at 4, 260 and 516, and the last 228
    // bytes are left.
    for (size_t at = 4; at + 256 <= bytes.size(); at += 256)
      MetaStream::UnscrambleBlock(cipher, &bytes[at], 256, counter++);
    benchmark::DoNotOptimize(bytes.data());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kFloats * 4);
}

// ---------------------------------------------------- property-heavy read

struct BenchInner {
  static constexpr char kMetaTypeName[] = "struct BenchInner";
  int mX = 0;
  float mY = 0;
  // The member records are static so they outlive the call. Each record's fifth field links to the
  // next record, the last link is null, and d.mpMembers heads the list.
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[2];
    m[0] = {"mX",    int32_t(offsetof(BenchInner, mX)), 0,      &d, &m[1], nullptr,
            nullptr, GetMetaClassDescription<int>,      nullptr};
    m[1] = {"mY",    int32_t(offsetof(BenchInner, mY)), 0,      &d, nullptr, nullptr,
            nullptr, GetMetaClassDescription<float>,    nullptr};
    d.mpMembers = &m[0];
  }
};

struct BenchObject {
  static constexpr char kMetaTypeName[] = "struct BenchObject";
  int mA = 0;
  float mB = 0;
  bool mC = false;
  uint64_t mD = 0;
  String mE;
  Symbol mF;
  BenchInner mG;
  int mH = 0;
  static void InitMetaClassDescription(MetaClassDescription& d) {
    static MetaMemberDescription m[8];
    // Holds the name, offset and type for each of the eight members. The loop below turns these
    // into the linked records, with only the last one linking to nothing.
    const struct {
      const char* mpName;
      size_t mOffset;
      MetaClassDescription* (*mpType)();
    } specs[] = {{"mA", offsetof(BenchObject, mA), GetMetaClassDescription<int>},
                 {"mB", offsetof(BenchObject, mB), GetMetaClassDescription<float>},
                 {"mC", offsetof(BenchObject, mC), GetMetaClassDescription<bool>},
                 {"mD", offsetof(BenchObject, mD), GetMetaClassDescription<uint64_t>},
                 {"mE", offsetof(BenchObject, mE), GetMetaClassDescription<String>},
                 {"mF", offsetof(BenchObject, mF), GetMetaClassDescription<Symbol>},
                 {"mG", offsetof(BenchObject, mG), GetMetaClassDescription<BenchInner>},
                 {"mH", offsetof(BenchObject, mH), GetMetaClassDescription<int>}};
    for (int i = 0; i < 8; ++i)
      m[i] = {specs[i].mpName, int32_t(specs[i].mOffset), 0,      &d, i < 7 ? &m[i + 1] : nullptr, nullptr,
              nullptr,         specs[i].mpType,           nullptr};
    d.mpMembers = &m[0];
  }
};

// Built once and unscrambled. Objects whose index is a multiple of 3 get the 34-character name,
// and the others get the 10-character one.
std::string& ObjectStream() {
  static std::string bytes = [] {
    DCArray<BenchObject> objects;
    for (int i = 0; i < kObjects; ++i) {
      BenchObject o;
      o.mA = i;
      o.mB = float(i) * 0.25f;
      o.mC = i & 1;
      o.mD = uint64_t(i) << 20;
      o.mE = (i % 3) ? "short name" : "a name longer than the inline part";
      o.mF = Symbol("symbol");
      o.mG = {i * 2, 1.5f};
      o.mH = -i;
      objects.Append(o);
    }
    return StreamOf(objects, false);
  }();
  return bytes;
}

void BM_ObjectsThroughReflection(benchmark::State& state) {
  bench::StartIdleThread();
  std::string& bytes = ObjectStream();
  for (auto _ : state) {
    DCArray<BenchObject> objects;
    ReadInto(bytes, objects);
    benchmark::DoNotOptimize(objects.mpStorage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

// The same bytes decoded by hand: the header skipped, then the count and
// each object's fields at the offsets the layout gives.
void BM_ObjectsHandDecoded(benchmark::State& state) {
  bench::StartIdleThread();
  std::string& bytes = ObjectStream();
  for (auto _ : state) {
    const char* p = bytes.data() + 4;
    uint32_t entries;
    std::memcpy(&entries, p, 4);
    // Skips a table of 12-byte entries, whose count precedes it.
    p += 4 + 12 * entries;
    int32_t count;
    std::memcpy(&count, p, 4);
    p += 4;
    DCArray<BenchObject> objects;
    objects.GrowTo(count);
    for (int32_t i = 0; i < count; ++i) {
      // Constructs each object in place in the storage reserved by GrowTo(count), bumping mSize as
      // it goes.
      BenchObject& o = *new (objects.mpStorage + objects.mSize++) BenchObject();
      std::memcpy(&o.mA, p, 4);
      std::memcpy(&o.mB, p + 4, 4);
      // The bool is stored as one character, '1' for true.
      o.mC = p[8] == '1';
      std::memcpy(&o.mD, p + 9, 8);
      p += 17;
      uint32_t length;
      std::memcpy(&length, p + 4, 4); // after the block size
      // The string's own 4-byte block size at p is skipped, and its length is read from p + 4.
      o.mE.assign(p + 8, length);
      p += 8 + length;
      std::memcpy(&o.mF.mCrc64, p, 8);
      p += 12;                         // the hash and the empty debug string
      std::memcpy(&o.mG.mX, p + 4, 4); // after the block size
      std::memcpy(&o.mG.mY, p + 8, 4);
      p += 12;
      std::memcpy(&o.mH, p, 4);
      p += 4;
    }
    benchmark::DoNotOptimize(objects.mpStorage);
  }
  state.SetItemsProcessed(int64_t(state.iterations()) * kObjects);
}

} // namespace

// All six are reported in microseconds.
BENCHMARK(BM_FloatArrayPlainStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatArrayMemcpy)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatArrayScrambledStream)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FloatArrayTransformOnly)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectsThroughReflection)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ObjectsHandDecoded)->Unit(benchmark::kMicrosecond);
