/*
 * Records the starting folder once and lets the program either move the working directory or keep
 * it, through a relaxed flag.
 */
#include "Platform/Files/WorkingDirectory.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <unistd.h>

namespace plat {
namespace {

std::atomic<bool>& Kept() {
  static std::atomic<bool> sKept{false};
  return sKept;
}

std::string CurrentFolder() {
  std::string folder(PATH_MAX, '\0');
  while (!::getcwd(folder.data(), folder.size())) {
    // The buffer doubles on ERANGE up to 1 MiB; any other failure gives an empty folder.
    if (errno != ERANGE || folder.size() >= (1u << 20)) return std::string();
    folder.resize(folder.size() * 2);
  }
  folder.resize(folder.find('\0'));
  return folder;
}

} // namespace

bool EnterWorkingDirectory(const std::string& folder) {
  // The start folder is read first, so it is taken before chdir can move the directory.
  StartFolder();
  return Kept().load(std::memory_order_relaxed) || chdir(folder.c_str()) == 0;
}

void KeepWorkingDirectory() { Kept().store(true, std::memory_order_relaxed); }

const std::string& StartFolder() {
  static const std::string sFolder = CurrentFolder();
  return sFolder;
}

std::string FromStartFolder(const std::string& path) {
  const std::string& start = StartFolder();
  if (path.empty() || path[0] == '/' || start.empty()) return path;
  // For example, start "/" with "a" gives "/a", and "/g" with "a" gives "/g/a".
  return start.back() == '/' ? start + path : start + "/" + path;
}

} // namespace plat
