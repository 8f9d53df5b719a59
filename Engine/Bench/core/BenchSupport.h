#pragma once
#include <thread>
#include <unistd.h>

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

} // namespace bench
