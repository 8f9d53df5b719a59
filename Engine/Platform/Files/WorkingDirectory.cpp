#include "Platform/Files/WorkingDirectory.h"

#include <atomic>
#include <unistd.h>

namespace plat {
namespace {

std::atomic<bool>& Kept() {
  static std::atomic<bool> sKept{false};
  return sKept;
}

} // namespace

bool EnterWorkingDirectory(const std::string& folder) {
  return Kept().load(std::memory_order_relaxed) || chdir(folder.c_str()) == 0;
}

void KeepWorkingDirectory() { Kept().store(true, std::memory_order_relaxed); }

} // namespace plat
