#pragma once

struct MetaClassDescription;

// A texture resource (extension "d3dtx"). Stand-in until the texture work:
// only its type description exists, so handles to textures ("Reset Texture"
// of the platform settings) can be made, read and compared by name.
class Z7Texture {
public:
  static constexpr char kMetaTypeName[] = "class Z7Texture";
  static void InitMetaClassDescription(MetaClassDescription& description);
};
