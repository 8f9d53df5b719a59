// Arbitrary bytes as a DDS file handed to D3DX: at the file's size and at
// half of it (the chain filtered or taken as stored), in the file's format
// and converted to A8R8G8B8 and DXT5; each texture made is saved again.
#include "Platform/D3DX/D3DX.h"

#include <cstdint>
#include <vector>

using namespace plat::d3d9;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Device* device = CreateResourceDevice();
  if (!device || size > (1u << 24)) return 0;
  struct Ask {
    uint32_t divide;
    D3DFORMAT format;
  };
  for (const Ask ask : {Ask{1, D3DFMT_UNKNOWN}, Ask{2, D3DFMT_A8R8G8B8}, Ask{1, D3DFMT_DXT5}}) {
    uint32_t width = D3DX_DEFAULT, height = D3DX_DEFAULT;
    if (ask.divide > 1 && size >= 20) {
      const uint32_t h = uint32_t(data[12]) | uint32_t(data[13]) << 8, w = uint32_t(data[16]) | uint32_t(data[17]) << 8;
      width = w / ask.divide ? w / ask.divide : 1;
      height = h / ask.divide ? h / ask.divide : 1;
    }
    Texture* texture = nullptr;
    if (D3DXCreateTextureFromFileInMemoryEx(device, data, uint32_t(size), width, height, D3DX_DEFAULT, 0, ask.format,
                                            D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr,
                                            &texture) == S_OK) {
      std::vector<uint8_t> saved;
      D3DXSaveTextureToFileInMemory(&saved, D3DXIFF_DDS, texture, nullptr);
      texture->Release();
    }
  }
  return 0;
}
