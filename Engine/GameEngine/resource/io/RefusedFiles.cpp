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

// Names are kept in one letter case: the engine finds files in any.
std::string KeyOf(const String& name) {
  String key = name;
  key.ToLower();
  return std::string(key.c_str(), key.size());
}

} // namespace

bool FirstRefusal(const String& name) {
  const std::string key = KeyOf(name);
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  return names.mLowered.insert(key).second;
}

void Forget() {
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  names.mLowered.clear();
}

void Forget(const String& name) {
  const std::string key = KeyOf(name);
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  names.mLowered.erase(key);
}

} // namespace refusedfiles
