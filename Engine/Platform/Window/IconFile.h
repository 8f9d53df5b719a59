#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

// The directory of an icon file (".ico"): a 6-byte header (reserved 0,
// type 1, image count), then one 16-byte entry per image, little-endian.
namespace plat {

struct IconDirectoryEntry {
  uint8_t width = 0, height = 0; // 0 stands for 256
  uint8_t colorCount = 0;
  uint16_t planes = 0, bitCount = 0;
  uint32_t bytes = 0, offset = 0;

  int Width() const { return width ? width : 256; }
  int Height() const { return height ? height : 256; }
};

// Reads the directory. False, with no entries, unless the header is an
// icon file's, it holds at least one image, the directory fits in the
// bytes and every image lies after it and inside them.
bool ReadIconDirectory(const uint8_t* data, size_t size, std::vector<IconDirectoryEntry>& entries);

// The image whose width is nearest the given size (the first of equals);
// -1 when there is none.
int ChooseIcon(const std::vector<IconDirectoryEntry>& entries, int size);

} // namespace plat
