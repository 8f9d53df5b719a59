#include "Platform/Settings/SettingsStore.h"

#include "Platform/Files/TemporaryFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool SettingsStore::SetValue(std::string_view section, std::string_view name, std::string_view value) {
  if (value.size() > kMaxWrittenLength) return false;
  return Write(section, name, value);
}

bool SettingsStore::GetValue(std::string_view section, std::string_view name, std::string& value) {
  std::string found;
  if (!Read(section, name, found) || found.size() > kMaxReadLength) return false;
  value = std::move(found);
  return true;
}

namespace {

enum class FileRead { kRead, kMissing, kFailed };

FileRead ReadWholeFile(const std::string& path, std::string& text) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? FileRead::kMissing : FileRead::kFailed;
  struct stat st;
  FileRead result = FileRead::kFailed;
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) &&
      static_cast<uint64_t>(st.st_size) <= FileSettingsStore::kMaxFileSize) {
    text.clear();
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) break;
      if (n == 0) {
        result = FileRead::kRead;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
      if (text.size() > FileSettingsStore::kMaxFileSize) break; // grew while read
    }
  }
  ::close(fd);
  return result;
}

bool WriteAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A temporary file beside the target, fsync, rename over it, fsync the
// folder. folder ends in '/'.
bool ReplaceFile(const std::string& folder, const std::string& path, const std::string& text) {
  std::string temp;
  int fd = CreateTemporaryFile(folder, FileSettingsStore::kFileName, 0600, temp);
  if (fd < 0) return false;
  temp = folder + temp;
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  ok = (::close(fd) == 0) && ok;
  ok = ok && ::rename(temp.c_str(), path.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename is done; syncing the folder only makes it durable sooner.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}

// What writers killed before their rename left. Called under the lock, so
// no other writer's temporary file is in flight. The fixed name is what
// earlier versions of the store wrote through.
void RemoveStaleTemporaries(const std::string& folder, const std::string& path) {
  for (const std::string& name : ListTemporaryFiles(folder, FileSettingsStore::kFileName))
    ::unlink((folder + name).c_str());
  struct stat st;
  const std::string fixed = path + ".tmp";
  if (::lstat(fixed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fixed.c_str());
}

} // namespace

FileSettingsStore::FileSettingsStore(std::string folder)
    : mFolder(std::move(folder)), mPath((std::filesystem::path(mFolder) / kFileName).string()) {}

bool FileSettingsStore::Write(std::string_view section, std::string_view name, std::string_view value) {
  if (mFolder.empty()) return false; // never a file in whatever folder is current
  std::error_code ec;
  std::filesystem::create_directories(mFolder, ec);
  int lock = ::open((mPath + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) return false;
  int locked;
  while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  bool ok = false;
  std::string text;
  FileRead read = locked == 0 ? ReadWholeFile(mPath, text) : FileRead::kFailed;
  if (read != FileRead::kFailed) {
    const std::string folder = (std::filesystem::path(mFolder) / "").string();
    if (!mbSwept) RemoveStaleTemporaries(folder, mPath);
    mbSwept = true;
    SettingsDocument document(text);
    document.Set(section, name, value);
    ok = ReplaceFile(folder, mPath, document.Text());
  }
  ::close(lock); // releases the flock
  return ok;
}

bool FileSettingsStore::Read(std::string_view section, std::string_view name, std::string& value) {
  std::string text;
  if (mFolder.empty() || ReadWholeFile(mPath, text) != FileRead::kRead) return false;
  return SettingsDocument(text).Find(section, name, value);
}

bool MemorySettingsStore::Write(std::string_view section, std::string_view name, std::string_view value) {
  if (failWrites) return false;
  document.Set(section, name, value);
  return true;
}

bool MemorySettingsStore::Read(std::string_view section, std::string_view name, std::string& value) {
  return document.Find(section, name, value);
}

} // namespace plat
