/*
 * Builds hidden temporary names from a target name plus a 48-bit salt, creates a file exclusively
 * under such a name, and later recognises and lists names of that form. CreateTemporaryFile
 * retries with a fresh salt while the name exists. IsTemporaryFileName checks MakeName's layout,
 * and ListTemporaryFiles filters a folder's entries through it.
 */
#include "Platform/Files/TemporaryFiles.h"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {
namespace {

// The part of the target's name a temporary name keeps: a long name must
// still leave room for the tail within the system's name limit.
constexpr size_t kKeptNameLength = 200;
// "." + 12 hex digits + ".tmp"
constexpr size_t kTailLength = 1 + 12 + 4;

std::string MakeName(std::string_view name) {
  static std::atomic<uint64_t> sCounter{0};
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // Time, process id and a per-process counter are mixed so that two calls within one nanosecond
  // still differ. Only the low 48 bits are printed, as 12 hex digits, so "save.dat" becomes
  // ".save.dat." followed by the digits and ".tmp".
  const uint64_t salt = (uint64_t(now.tv_nsec) << 20) ^ (uint64_t(getpid()) << 40) ^ sCounter.fetch_add(1);
  char tail[24];
  std::snprintf(tail, sizeof tail, ".%012llx.tmp", static_cast<unsigned long long>(salt & 0xFFFFFFFFFFFFull));
  return "." + std::string(name.substr(0, kKeptNameLength)) + tail;
}

} // namespace

int CreateTemporaryFile(const std::string& folder, std::string_view name, mode_t mode, std::string& temp) {
  for (int attempt = 0; attempt < 64; ++attempt) {
    temp = MakeName(name);
    const int fd = open((folder + temp).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0) return fd;
    // Any error other than an existing name stops at once with open's errno. After 64 collisions
    // in a row the function ends with errno EEXIST.
    if (errno != EEXIST) break;
  }
  temp.clear();
  return -1;
}

bool IsTemporaryFileName(std::string_view name, std::string_view of) {
  // The name needs at least 19 characters: the leading dot, one name character and the
  // 17-character tail.
  if (name.size() < 1 + 1 + kTailLength || name[0] != '.' || name.substr(name.size() - 4) != ".tmp" ||
      name[name.size() - kTailLength] != '.')
    return false;
  for (char c : name.substr(name.size() - kTailLength + 1, 12))
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return of.empty() || name.substr(1, name.size() - 1 - kTailLength) == of.substr(0, kKeptNameLength);
}

std::vector<std::string> ListTemporaryFiles(const std::string& folder, std::string_view of) {
  std::vector<std::string> found;
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(folder.c_str()), closedir);
  if (!dir) return found;
  while (dirent* entry = readdir(dir.get())) {
    struct stat st;
    // lstat does not follow links, so a link to a plain file is not listed.
    if (IsTemporaryFileName(entry->d_name, of) && lstat((folder + entry->d_name).c_str(), &st) == 0 &&
        S_ISREG(st.st_mode))
      found.emplace_back(entry->d_name);
  }
  return found;
}

} // namespace plat
