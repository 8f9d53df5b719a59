#pragma once
#include <cstddef>
#include <cstdint>
#include <thread>
#include <unistd.h>
#include <vector>

namespace bench {

// Starts one thread that sleeps for the rest of the run. Once a process has
// a second thread, glibc's malloc takes its thread-safe paths, as it does in
// the engine (workers, the sound thread), so comparisons are fair. The thread
// shares nothing with exit-time destructors.
inline void StartIdleThread() {
  static const bool started = [] {
    std::thread([] {
      for (;;) pause();
    }).detach();
    return true;
  }();
  (void)started;
}

// Packs fields low bit first, the order every bit stream of the engine
// reads; a stream read as 32-bit little-endian words is the same bytes,
// padded with PadTo(4).
struct BitWriter {
  std::vector<uint8_t> bytes;
  uint64_t pos = 0;
  void Field(uint32_t v, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i, ++pos) {
      if (pos / 8 >= bytes.size()) bytes.push_back(0);
      bytes[pos / 8] |= uint8_t(((v >> i) & 1) << (pos % 8));
    }
  }
  void PadTo(size_t multiple) {
    while (bytes.size() % multiple) bytes.push_back(0);
  }
};

} // namespace bench
