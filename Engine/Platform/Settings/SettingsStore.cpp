/*
 * Applies the store's length limits around the virtual Write and Read, and implements the file and
 * memory backings. A file write runs Replace: it creates the folder, takes an exclusive flock on
 * the lock file, reads the file again, changes one value through SettingsDocument, writes a
 * temporary file and renames it over the file. Reads go through ReadText and Parse without the
 * lock. Warnings about an unreadable file or unreadable lines are told once per store, through
 * flags, and once per process, through FirstTelling's set, while failed writes are told every
 * time.
 */
#include "Platform/Settings/SettingsStore.h"

#include "Platform/Files/RegularFile.h"
#include "Platform/Files/TemporaryFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <set>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace plat {

bool SettingsStore::SetValue(std::string_view section, std::string_view name, std::string_view value) {
  // A value of 256 characters is refused before any file is touched; 255 passes.
  if (value.size() > kMaxWrittenLength) return false;
  return Write(section, name, value);
}

bool SettingsStore::GetValue(std::string_view section, std::string_view name, std::string& value) {
  std::string found;
  // The value is read into found first, so a value of 1024 characters reads as absent and the
  // caller's string stays unchanged.
  if (!Read(section, name, found) || found.size() > kMaxReadLength) return false;
  value = std::move(found);
  return true;
}

namespace {

enum class FileRead { kRead, kMissing, kFailed };

FileRead ReadWholeFile(const std::string& path, std::string& text, std::string& reason) {
  // Nothing but a file is read, and a pipe by the name is not waited on.
  bool notAFile = false;
  int fd = OpenRegularFile(path.c_str(), &notAFile);
  if (fd < 0) {
    if (notAFile) {
      reason = "it is not a file";
      return FileRead::kFailed;
    }
    // Only ENOENT counts as missing; every other open error is a failure that blocks rewriting.
    if (errno == ENOENT) return FileRead::kMissing;
    reason = std::strerror(errno);
    return FileRead::kFailed;
  }
  struct stat st;
  FileRead result = FileRead::kFailed;
  if (::fstat(fd, &st) != 0) {
    reason = "it is not a file";
  } else if (static_cast<uint64_t>(st.st_size) > FileSettingsStore::kMaxFileSize) {
    reason = "it is larger than 16 MiB";
  } else {
    text.clear();
    char buf[16384];
    for (;;) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      // A read interrupted by a signal is retried; result stays kFailed unless end of file is
      // reached.
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        reason = std::strerror(errno);
        break;
      }
      if (n == 0) {
        result = FileRead::kRead;
        break;
      }
      text.append(buf, static_cast<size_t>(n));
      if (text.size() > FileSettingsStore::kMaxFileSize) { // grew while read
        reason = "it is larger than 16 MiB";
        break;
      }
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
    // A write of zero bytes ends the loop with false instead of retrying; errno may then be unset,
    // which is why the caller falls back to EIO.
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// A temporary file beside the target, fsync, rename over it, fsync the
// folder. folder ends in '/'. 0, or the error that stopped it.
int ReplaceFile(const std::string& folder, const std::string& path, const std::string& text) {
  std::string temp;
  int fd = CreateTemporaryFile(folder, FileSettingsStore::kFileName, 0600, temp);
  if (fd < 0) return errno;
  temp = folder + temp;
  int error = 0;
  // errno is cleared so that a failure which leaves it at 0 is reported as EIO rather than as
  // success.
  errno = 0;
  if (!WriteAll(fd, text) || ::fsync(fd) != 0) error = errno ? errno : EIO;
  // A failing close also fails the replace, but the first error is kept.
  if (::close(fd) != 0 && !error) error = errno;
  // The rename happens only when everything before it succeeded, so on any error the old file
  // stays whole and the temporary file is removed.
  if (!error && ::rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error) {
    ::unlink(temp.c_str());
    return error;
  }
  // The rename is done; syncing the folder only makes it durable sooner.
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return 0;
}

// What writers killed before their rename left. Called under the lock, so
// no other writer's temporary file is in flight. The fixed name is what
// earlier versions of the store wrote through.
void RemoveStaleTemporaries(const std::string& folder, const std::string& path) {
  for (const std::string& name : ListTemporaryFiles(folder, FileSettingsStore::kFileName))
    ::unlink((folder + name).c_str());
  struct stat st;
  const std::string fixed = path + ".tmp";
  // Only a regular file at the fixed name is removed; a symbolic link or folder there is left
  // alone.
  if (::lstat(fixed.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(fixed.c_str());
}

// Whether the line has not been told yet in this process: a store is made
// again for each engine cycle, and a file that stays as it was is named
// once.
bool FirstTelling(const std::string& line) {
  static std::mutex sLock;
  static std::set<std::string>* sTold = new std::set<std::string>(); // never destroyed: any thread, to the end
  std::lock_guard<std::mutex> lock(sLock);
  // insert's second member is true only the first time a given text is seen.
  return sTold->insert(line).second;
}

} // namespace

// An empty folder makes mPath just "settings.ini", relative to the working directory, which is why
// Read and Replace refuse an empty mFolder.
FileSettingsStore::FileSettingsStore(std::string folder)
    : mFolder(std::move(folder)), mPath((std::filesystem::path(mFolder) / kFileName).string()) {}

void FileSettingsStore::Tell(const std::string& line) const {
  if (mReport) mReport(line);
}

bool FileSettingsStore::ReadText(std::string& text, bool& missing, std::string& reason) {
  missing = false;
  switch (ReadWholeFile(mPath, text, reason)) {
    case FileRead::kRead: return true;
    // A missing file is not an error and is never told; the writer then starts from empty text.
    case FileRead::kMissing: missing = true; return false;
    case FileRead::kFailed: break;
  }
  const std::string line =
      "Warning, unable to read \"" + mPath + "\": " + reason + "; its settings are not used and it is not rewritten.";
  // The flag is set even when another store already told the line, so this store stops checking.
  if (!mbToldUnreadableFile && FirstTelling(line)) Tell(line);
  mbToldUnreadableFile = true;
  return false;
}

SettingsDocument FileSettingsStore::Parse(const std::string& text) {
  SettingsDocument document(text);
  if (mbToldUnreadableLines) return document;
  const std::vector<size_t> lines = document.UnreadableLines();
  if (lines.empty()) return document;
  mbToldUnreadableLines = true;
  constexpr size_t kNamed = 5;
  const size_t named = std::min(lines.size(), kNamed);
  std::string list;
  for (size_t i = 0; i < named; ++i) {
    // For lines {2, 8} this gives "2 and 8"; for {3, 4, 5, 6, 7, 9, 12} it gives "3, 4, 5, 6, 7"
    // and then " and 2 more".
    if (i > 0) list += i + 1 == named && named == lines.size() ? " and " : ", ";
    list += std::to_string(lines[i]);
  }
  if (lines.size() > named) list += " and " + std::to_string(lines.size() - named) + " more";
  const std::string line = "Warning, \"" + mPath + "\" line" + (lines.size() > 1 ? "s " : " ") + list +
                           (lines.size() > 1 ? " cannot be read; they are kept as they are and skipped."
                                             : " cannot be read; it is kept as it is and skipped.");
  if (FirstTelling(line)) Tell(line);
  return document;
}

bool FileSettingsStore::Replace(std::string_view section, std::string_view name, std::string_view value,
                                std::string& reason) {
  if (mFolder.empty()) { // never a file in whatever folder is current
    reason = "there is no documents folder";
    return false;
  }
  std::error_code ec;
  std::filesystem::create_directories(mFolder, ec);
  if (ec) {
    reason = ec.message();
    return false;
  }
  // The lock lives in a separate file, because a lock on the settings file would stay with the old
  // file once the rename replaces it.
  int lock = ::open((std::filesystem::path(mFolder) / kLockFileName).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0) {
    reason = std::strerror(errno);
    return false;
  }
  int locked;
  while ((locked = ::flock(lock, LOCK_EX)) != 0 && errno == EINTR) {
  }
  bool ok = false;
  std::string text;
  bool missing = false;
  if (locked != 0) {
    reason = std::strerror(errno);
  } else if (ReadText(text, missing, reason) || missing) {
    const std::string folder = (std::filesystem::path(mFolder) / "").string();
    // The sweep runs at most once per store and only while the lock is held.
    if (!mbSwept) RemoveStaleTemporaries(folder, mPath);
    mbSwept = true;
    SettingsDocument document = Parse(text);
    document.Set(section, name, value);
    const int error = ReplaceFile(folder, mPath, document.Text());
    ok = error == 0;
    if (!ok) reason = std::strerror(error);
  }
  ::close(lock); // releases the flock
  return ok;
}

bool FileSettingsStore::Write(std::string_view section, std::string_view name, std::string_view value) {
  std::string reason;
  if (Replace(section, name, value, reason)) return true;
  // Section and name are escaped so that control bytes cannot break the one-line message.
  Tell("Warning, unable to write [" + SettingsDocument::Escaped(section) + "] " + SettingsDocument::Escaped(name) +
       " to \"" + mPath + "\": " + reason + ".");
  return false;
}

bool FileSettingsStore::Read(std::string_view section, std::string_view name, std::string& value) {
  std::string text, reason;
  bool missing = false;
  // Reads take no lock, and a missing file reads as absent without a warning.
  if (mFolder.empty() || !ReadText(text, missing, reason)) return false;
  return Parse(text).Find(section, name, value);
}

bool MemorySettingsStore::Write(std::string_view section, std::string_view name, std::string_view value) {
  // failWrites leaves the document untouched.
  if (failWrites) return false;
  document.Set(section, name, value);
  return true;
}

bool MemorySettingsStore::Read(std::string_view section, std::string_view name, std::string& value) {
  return document.Find(section, name, value);
}

} // namespace plat
