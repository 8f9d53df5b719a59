// Writes a texture file ("d3dtx") through the engine's own writer from a
// binary PPM image (P6, 8-bit) or a DDS file. A PPM becomes one X8R8G8B8
// level, or the whole chain box-filtered with --mips; a DDS file keeps its
// format and stored levels. Used by the build to make the sample game's
// textures. With --font it writes a font file ("font") instead: 256 glyphs
// 16 units wide and high, cut from a 16 x 16 grid of the image, its one
// texture page. Usage: kUsage below.
#include "Platform/D3DX/D3DX.h"
#include "PropLines.h"
#include "ToolMain.h"
#include "meta/IntrinsicMeta.h"
#include "meta/MetaStream.h"
#include "render/device/RenderStateTypes.h"
#include "render/device/Z7Texture.h"
#include "render/objects/Font.h"
#include "resource/ObjCacheMgr.h"
#include "resource/io/DiskPath.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

using namespace plat::d3d9;

namespace {

constexpr const char* kTool = "texturetool";

const char kUsage[] =
    "usage: texturetool [--mips] <image.ppm | image.dds> <output.d3dtx>\n"
    "       texturetool --font <image.ppm> <output.font>\n"
    "\n"
    "Writes a texture from a binary PPM image (one level, or with --mips the\n"
    "whole chain) or a DDS file (its format and levels), or a font whose\n"
    "256 glyphs are a 16 x 16 grid of the image.\n";
constexpr uint32_t kMaxSide = 16384;

struct Image {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// The next header field of a PPM: a decimal number after white space and
// "#" comments, ending at white space. A field that is no such number is
// named in the error with its bytes, as far as the next white space.
bool PpmField(const std::string& bytes, size_t& at, const char* field, uint32_t& value, std::string& error) {
  for (;;) {
    while (at < bytes.size() && std::isspace(uint8_t(bytes[at]))) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n') ++at;
      continue;
    }
    break;
  }
  const size_t start = at;
  while (at < bytes.size() && !std::isspace(uint8_t(bytes[at]))) ++at;
  const std::string token = bytes.substr(start, at - start);
  uint64_t v = 0;
  for (const char c : token) {
    if (c < '0' || c > '9' || v > 0xFFFFFFFFull) {
      v = UINT64_MAX;
      break;
    }
    v = v * 10 + uint64_t(c - '0');
  }
  if (token.empty()) {
    error = std::string("the PPM header ends before its ") + field;
    return false;
  }
  if (v > 0xFFFFFFFFull) {
    constexpr size_t kShown = 24; // a binary blob is not worth more
    error = std::string("the PPM header's ") + field + " \"" + token.substr(0, kShown) +
            (token.size() > kShown ? "..." : "") + "\" is not a number";
    return false;
  }
  value = uint32_t(v);
  return true;
}

bool ReadPpm(const std::string& bytes, Image& image, std::string& error) {
  size_t at = 2;
  uint32_t maxval = 0;
  if (!PpmField(bytes, at, "width", image.width, error) || !PpmField(bytes, at, "height", image.height, error) ||
      !PpmField(bytes, at, "maxval", maxval, error))
    return false;
  if (maxval != 255) return error = "only 8-bit PPM images (maxval 255, not " + std::to_string(maxval) + ")", false;
  if (!image.width || !image.height || image.width > kMaxSide || image.height > kMaxSide)
    return error = "image size " + std::to_string(image.width) + " x " + std::to_string(image.height) +
                   " out of range (1 to " + std::to_string(kMaxSide) + " a side)",
           false;
  ++at; // the one white space byte before the pixels
  const uint64_t need = uint64_t(image.width) * image.height * 3;
  if (at > bytes.size() || bytes.size() - at < need) return error = "the image is cut short", false;
  image.rgb.assign(bytes.begin() + long(at), bytes.begin() + long(at + need));
  return true;
}

// What the input is not, when it starts as neither image: told by its
// name's extension, so a damaged ".dds" is not called a damaged PPM.
std::string NeitherImage(const std::string& path, const std::string& bytes) {
  const auto endsWith = [&](std::string_view tail) {
    return path.size() > tail.size() &&
           diskpath::EqualsFolded(std::string_view(path).substr(path.size() - tail.size()), tail);
  };
  if (endsWith(".dds")) return "not a DDS file (it does not start with \"DDS \")";
  if (endsWith(".ppm") || bytes.starts_with("P")) return "not a binary PPM (P6)";
  return "neither a binary PPM (P6) nor a DDS file";
}

Texture* FromPpm(Device* device, const Image& image, bool mips) {
  Texture* texture = nullptr;
  if (D3DXCreateTexture(device, image.width, image.height, mips ? D3DX_DEFAULT : 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                        &texture) != S_OK)
    return nullptr;
  Surface* top = texture->Level(0);
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x) {
      const uint8_t* in = &image.rgb[(size_t(y) * image.width + x) * 3];
      uint8_t* out = top->Bits().data() + size_t(y) * top->Pitch() + x * 4;
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
    }
  for (uint32_t i = 1; i < texture->GetLevelCount(); ++i)
    D3DXLoadSurfaceFromSurface(texture->Level(i), nullptr, nullptr, texture->Level(i - 1), nullptr, nullptr,
                               D3DX_FILTER_BOX, 0);
  return texture;
}

int Main(const toolmain::Args& args) {
  const bool mips = args.Has("--mips");
  const bool font = args.Has("--font");
  if (mips && font) throw toolmain::UsageError("--mips and --font do not go together");
  toolmain::ExpectCount(args, 2);
  toolmain::ExpectExtension(args[1], font ? "a font's name" : "a texture's name", {font ? ".font" : ".d3dtx"});
  const char* imagePath = args[0].c_str();
  const char* outputPath = args[1].c_str();
  const std::string bytes = toolmain::ReadInput(imagePath);
  if (!bytes.starts_with("DDS ") && !bytes.starts_with("P6"))
    return proplines::Fail(imagePath, NeitherImage(imagePath, bytes)), 1;
  RegisterIntrinsicMetaOperations();
  Z7SamplerStateBlock::InitLayout();
  ObjCacheMgr cache;
  Device* device = CreateResourceDevice();
  if (!device) return proplines::Fail(imagePath, "no device"), 1;
  // Released however the run ends: a write that fails throws.
  const std::unique_ptr<Device, void (*)(Device*)> released(device, [](Device* d) { d->Release(); });
  Texture* made = nullptr;
  if (bytes.starts_with("DDS ")) {
    D3DXCreateTextureFromFileInMemoryEx(device, bytes.data(), uint32_t(bytes.size()), D3DX_DEFAULT, D3DX_DEFAULT, 0, 0,
                                        D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr,
                                        nullptr, &made);
    if (!made) return proplines::Fail(imagePath, "not a DDS file D3DX reads"), 1;
  } else {
    Image image;
    std::string error;
    if (!ReadPpm(bytes, image, error)) return proplines::Fail(imagePath, error), 1;
    made = FromPpm(device, image, mips);
    if (!made) return proplines::Fail(imagePath, "the texture cannot be made"), 1;
  }
  int result = 1;
  {
    Z7Texture texture;
    const std::string output = outputPath;
    const size_t slash = output.find_last_of('/');
    texture.mName = output.substr(slash == std::string::npos ? 0 : slash + 1).c_str();
    texture.mpD3DTexture = made;
    texture.RefreshDescription();
    // Each glyph's cell a whole number of texels: a smaller image, or one
    // that does not divide by 16, would cut glyphs between texels.
    if (font && (texture.mWidth % 16 != 0 || texture.mHeight % 16 != 0)) {
      proplines::Fail(imagePath, "a font's image is a 16 x 16 grid of glyphs: its sides are multiples of 16, not " +
                                     std::to_string(texture.mWidth) + " x " + std::to_string(texture.mHeight));
      return 1;
    }
    if (font) {
      Font out;
      out.mName = texture.mName;
      out.mHeight = 16.0f;
      for (int c = 0; c < 256; ++c) {
        const float u = float(c % 16) / 16.0f, v = float(c / 16) / 16.0f;
        out.mGlyphInfo.Append(Font::GlyphInfo{0, TRect<float>{u, u + 1.0f / 16.0f, v, v + 1.0f / 16.0f}, 16.0f, 16.0f});
      }
      out.mTexturePages.Append(texture);
      const std::string bytes = WriteRootToBytes(&out, GetMetaClassDescription<Font>());
      result = proplines::WriteFile(bytes, outputPath) ? 0 : 1;
    } else {
      const std::string out = WriteRootToBytes(&texture, GetMetaClassDescription<Z7Texture>());
      result = proplines::WriteFile(out, outputPath) ? 0 : 1;
    }
  }
  return result;
}

} // namespace

int main(int argc, char** argv) {
  return toolmain::Run(argc, argv, {.mpName = kTool, .mpUsage = kUsage, .mOptions = {{"--mips"}, {"--font"}}}, &Main);
}
