#pragma once
#include <cstdint>
#include <vector>

struct MetaClassDescription;
struct MetaMemberDescription;

// A texture resource (extension "d3dtx"). Stand-in until the texture work:
// handles to textures ("Reset Texture" of the platform settings) can be
// made, read and compared by name, and a texture holds one opaque byte
// block, which the frame-copy stand-in fills and which serialises as a
// 32-bit size followed by the bytes, so save images travel whole.
class Z7Texture {
public:
  static constexpr char kMetaTypeName[] = "class Z7Texture";
  static void InitMetaClassDescription(MetaClassDescription& description);
  static int MetaOperation_Serialize(void* object, MetaClassDescription* type, MetaMemberDescription* member,
                                     void* userData);

  bool HasImage() const { return !mImage.empty(); }
  void Clear() { mImage.clear(); }
  // Stand-in of the render device's frame copy: a small fixed pattern.
  void CopyCurrentFrame();

  std::vector<uint8_t> mImage;
};
