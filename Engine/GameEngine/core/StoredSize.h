#pragma once
#include <cstdint>

// Blocks whose size a stream states (raw buffers, vertex data) are checked
// before anything is allocated.

// Largest block a stored size may ask for, whatever the stream holds.
inline constexpr uint64_t kStoredBlockLimit = 512ull * 1024 * 1024;

// The byte count of count elements of elementSize bytes as a stream states
// them: true when both are non-negative and the product fits both the bytes
// left in the stream and kStoredBlockLimit. Computed in 64 bits, so no
// 32-bit product can wrap.
inline bool CheckStoredBlockSize(int64_t count, int64_t elementSize, uint64_t bytesLeft, uint32_t& bytes) {
  if (count < 0 || elementSize < 0 || count > INT32_MAX || elementSize > INT32_MAX) return false;
  uint64_t total = static_cast<uint64_t>(count) * static_cast<uint64_t>(elementSize);
  if (total > bytesLeft || total > kStoredBlockLimit) return false;
  bytes = static_cast<uint32_t>(total);
  return true;
}
