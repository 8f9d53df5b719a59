// Loading a texture file: a 2048 x 2048 DXT5 texture with its stored chain
// must load at least half as fast as a memcpy of the file's bytes, same
// run; the A8R8G8B8 case with one level dropped ("Texture Quality" 1) is
// stated for the record.
#include "BenchDevice.h"
#include "Platform/D3DX/D3DX.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "meta/MetaTypes.h"
#include "render/device/Z7Texture.h"
#include "resource/io/FileInterface.h"

#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <string>

namespace {

void Setup() {
  SetupBenchDevice();
  static const bool ready = [] {
    RegisterIntrinsicMetaOperations();
    return true;
  }();
  (void)ready;
}

// A 2048 x 2048 texture file with the full chain in the format.
const std::string& File(plat::d3d9::D3DFORMAT format) {
  static std::string files[2];
  std::string& file = files[format == plat::d3d9::D3DFMT_DXT5 ? 0 : 1];
  if (file.empty()) {
    Setup();
    plat::d3d9::Texture* made = nullptr;
    plat::d3d9::D3DXCreateTexture(RenderDevice::GetD3DDevice(), 2048, 2048, 0, 0, format, plat::d3d9::D3DPOOL_MANAGED,
                                  &made);
    for (uint32_t i = 0; i < made->GetLevelCount(); ++i)
      for (size_t b = 0; b < made->Level(i)->Bits().size(); ++b) made->Level(i)->Bits()[b] = uint8_t(b * 31 + i);
    Z7Texture texture;
    texture.mpD3DTexture = made;
    texture.RefreshDescription();
    texture.mFlags.mFlags = Z7Texture::kFlagDropAllowed;
    file = WriteRootToBytes(&texture, GetMetaClassDescription<Z7Texture>());
  }
  return file;
}

void Load(const std::string& file) {
  FileInterface_MemBuffer memory;
  memory.SetBuffer(const_cast<char*>(file.data()), int32_t(file.size()), 0, false);
  MetaStream stream;
  Z7Texture texture;
  stream.ReadHeader(&memory, eMetaStreamMode_Read);
  PerformMetaOperation(&texture, GetMetaClassDescription<Z7Texture>(), nullptr, eMetaOperation_Serialize, &stream);
  benchmark::DoNotOptimize(texture.mpD3DTexture);
}

void BM_LoadDXT5Chain(benchmark::State& state) {
  const std::string& file = File(plat::d3d9::D3DFMT_DXT5);
  RenderDevice::OnTextureQualityChanged(0);
  for (auto _ : state) Load(file);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadDXT5Chain)->Unit(benchmark::kMillisecond);

void BM_LoadA8R8G8B8DropOneLevel(benchmark::State& state) {
  const std::string& file = File(plat::d3d9::D3DFMT_A8R8G8B8);
  RenderDevice::OnTextureQualityChanged(1);
  for (auto _ : state) Load(file);
  RenderDevice::OnTextureQualityChanged(0);
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_LoadA8R8G8B8DropOneLevel)->Unit(benchmark::kMillisecond);

// The peer: a memcpy of the DXT5 file's bytes into new memory (a load
// makes a new texture too).
void BM_MemcpyOfTheDXT5File(benchmark::State& state) {
  const std::string& file = File(plat::d3d9::D3DFMT_DXT5);
  for (auto _ : state) {
    std::unique_ptr<char[]> copy(new char[file.size()]);
    std::memcpy(copy.get(), file.data(), file.size());
    benchmark::DoNotOptimize(copy.get());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(file.size()));
}
BENCHMARK(BM_MemcpyOfTheDXT5File)->Unit(benchmark::kMillisecond);

} // namespace
