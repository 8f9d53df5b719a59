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

// A file is known by its file name, in one letter case: the engine finds
// files by name in any case, and a reader knows a file by its bare name
// where the one who asked gave a path.
std::string KeyOf(const String& name) {
  String key = name.FileName();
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

bool Named(const String& name) {
  const std::string key = KeyOf(name);
  Names& names = Refused();
  std::lock_guard<std::mutex> lock(names.mLock);
  return names.mLowered.count(key) != 0;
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
