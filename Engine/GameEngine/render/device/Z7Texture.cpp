#include "render/device/Z7Texture.h"

#include "meta/MetaClassDescription.h"

void Z7Texture::InitMetaClassDescription(MetaClassDescription& d) { d.mpFileExtension = "d3dtx"; }
