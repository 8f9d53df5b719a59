#include "resource/io/RefusedFiles.h"

#include "core/NeverDestroyed.h"

#include <mutex>
#include <set>
#include <string>

namespace refusedfiles {
namespace {

struct Names {
  std::mutex mLock;
  std::set<std::string> mLowered;
};

// Never destroyed: a sound job may still refuse a file while the process
// ends.
Names& Refused() {
  static NeverDestroyed<Names> sNames;
  return *sNames;
}

} // namespace

bool FirstRefusal(const String& name) {
  String key = name;
  key.ToLower();
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  return names.mLowered.emplace(key.c_str(), key.size()).second;
}

void Forget() {
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  names.mLowered.clear();
}

void Forget(const String& name) {
  String key = name;
  key.ToLower();
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  names.mLowered.erase(std::string(key.c_str(), key.size()));
}

} // namespace refusedfiles
