/*
 * Parses the directory of an icon file held in memory and picks the image whose width is closest
 * to a wanted size. ReadIconDirectory checks the little-endian header and every 16-byte entry
 * against the buffer's length before it hands out any entries. ChooseIcon then works on that list
 * and returns an index into it.
 */
#include "Platform/Window/IconFile.h"

#include <cstdlib>
#include <utility>

namespace plat {

namespace {
// Little-endian reads. The caller must make sure the 2 or 4 bytes lie inside the buffer.
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
constexpr size_t kHeaderBytes = 6, kEntryBytes = 16;
} // namespace

bool ReadIconDirectory(const uint8_t* data, size_t size, std::vector<IconDirectoryEntry>& entries) {
  entries.clear();
  if (!data || size < kHeaderBytes) return false;
  const uint16_t count = U16(data + 4);
  if (U16(data) != 0 || U16(data + 2) != 1 || count == 0) return false;
  // Computed in 64 bits, as is offset + bytes below, so that the sums are compared with size
  // without wrapping.
  const uint64_t directoryEnd = kHeaderBytes + uint64_t(count) * kEntryBytes;
  if (directoryEnd > size) return false;
  std::vector<IconDirectoryEntry> read(count);
  for (size_t i = 0; i < count; ++i) {
    const uint8_t* p = data + kHeaderBytes + i * kEntryBytes;
    IconDirectoryEntry& e = read[i];
    e.width = p[0];
    e.height = p[1];
    e.colorCount = p[2];
    e.planes = U16(p + 4);
    e.bitCount = U16(p + 6);
    e.bytes = U32(p + 8);
    e.offset = U32(p + 12);
    // An image must be non-empty, start at or after the end of the directory and end inside the
    // buffer. One bad entry rejects the whole file, and entries stays empty.
    if (e.bytes == 0 || e.offset < directoryEnd || uint64_t(e.offset) + e.bytes > size) return false;
  }
  // entries is filled only after every entry has passed.
  entries = std::move(read);
  return true;
}

int ChooseIcon(const std::vector<IconDirectoryEntry>& entries, int size) {
  int best = -1, bestDistance = 0;
  for (size_t i = 0; i < entries.size(); ++i) {
    const int distance = std::abs(entries[i].Width() - size);
    // Strict less-than keeps the earlier of two equally near images, and a stored width of 0
    // counts as 256 through Width(). Example: widths 16, 32 and 48 with size 40 give distances 24,
    // 8 and 8, so the result is index 1.
    if (best < 0 || distance < bestDistance) {
      best = int(i);
      bestDistance = distance;
    }
  }
  return best;
}

} // namespace plat
