/*
 * Implements disk files over POSIX descriptors. An engine path is converted to a Linux path, and
 * its last component is resolved through the name index before open is called. Writes to a missing
 * name in an existing folder create the file and register it in the index. The descriptor and a
 * cached 32-bit position make up the file's state: Seek, Read and Write keep the position current,
 * and a failed seek sets it to -1, which stops further position updates. Removable media errors
 * make open, seek and read loop while ShouldRetry holds.
 */
#include "resource/io/FileWin32.h"

#include "Platform/LastError/LastError.h"
#include "core/ConsoleHook.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

uint64_t FileTimeFromUnix(int64_t seconds, int64_t nanoseconds) {
  // This is the number of seconds from 1601-01-01 to 1970-01-01. For example, seconds 0 and
  // nanoseconds 150 give 11644473600 × 10,000,000 + 1.
  constexpr int64_t kSecondsFrom1601 = 11644473600;
  int64_t s = seconds + kSecondsFrom1601;
  // Times before 1601 clamp to 0.
  if (s < 0) return 0;
  return uint64_t(s) * 10'000'000u + uint64_t(nanoseconds / 100);
}

FileWin32::~FileWin32() {
  // The descriptor is closed directly, without setting the thread's last error.
  if (mFd >= 0) close(mFd);
}

bool FileWin32::ShouldRetry() {
  FileSysBase* fs = FileSysBase::Get();
  return (mFlags & eFileMediaRemovable) && fs && fs->LastErrorIsMediaError();
}

void FileWin32::LogOpenFailure(const String& name) {
  ConsoleHookPrint(0, nullptr, "FileWin32::Open\n");
  LogLastWindowsError();
  String line = "FileWin32::Open:Failed to open " + QuotedName(name) + "\n";
  ConsoleHookPrint(0, "FileSystem", line.c_str());
}

bool FileWin32::Open(const String& name, int mode, uint32_t flags) {
  if (OpenQuiet(name, mode, flags)) return true;
  LogOpenFailure(name);
  return false;
}

namespace {
int AccessFor(int mode) {
  switch (mode) {
    // Each supported mode maps to open flags; any other mode gives -1, which every open path
    // treats as EINVAL.
    case eFileModeWrite: return O_RDWR | O_CREAT | O_TRUNC;
    case eFileModeRead: return O_RDONLY;
    case eFileModeAppend: return O_RDWR | O_CREAT;
    default: return -1;
  }
}
} // namespace

bool FileWin32::OpenQuiet(const String& name, int mode, uint32_t flags) {
  const std::string path = diskpath::ToLinuxPath(std::string_view(name.data(), name.size()));
  const size_t cut = path.rfind('/');
  DiskNameIndex::Found found;
  int err = ENOENT;
  // The mode must be supported and the path must end in a name after a '/'. For example, a path
  // ending in a separator leaves nothing after the cut and fails with ENOENT.
  if (AccessFor(mode) >= 0 && cut != std::string::npos && cut + 1 < path.size()) {
    const std::string_view last = std::string_view(path).substr(cut + 1);
    const std::string folder = path.substr(0, cut + 1);
    // A write takes a link that leads nowhere as the entry it is: where a
    // write may go is for the folder that opens it to decide.
    if (mode == eFileModeRead ? DiskNameIndex::Lookup(folder, last, found, &err)
                              : DiskNameIndex::LookupEntry(folder, last, found, &err))
      return OpenFound(name, found.folder, found.Path(), false, mode, flags);
    // A write or append to a missing name whose folder exists creates the file under the index's
    // real folder path.
    if (mode != eFileModeRead && err == ENOENT && !found.folder.empty())
      return OpenFound(name, found.folder, found.folder + std::string(last), true, mode, flags);
  }
  // A failed open still closes any previous descriptor and records the name and flags. That leaves
  // the object closed rather than still holding the previous file.
  if (mFd >= 0) Close();
  mName = name;
  mFlags = flags;
  plat::SetLastErrorFromErrno(AccessFor(mode) < 0 ? EINVAL : err);
  return false;
}

bool FileWin32::OpenFound(String name, const std::string& folder, const std::string& real, bool isNew, int mode,
                          uint32_t flags) {
  if (mFd >= 0) Close();
  mName = std::move(name);
  mFlags = flags;
  // The position restarts at 0 for the new descriptor; an append moves it to the end below.
  mPosition = 0;
  const int access = AccessFor(mode);
  if (access < 0) {
    plat::SetLastErrorFromErrno(EINVAL);
    return false;
  }
  mFlags |= mode == eFileModeRead ? eFileOpenRead : eFileOpenWrite;
  // Non-blocking so a pipe cannot stall the open; it changes nothing for
  // regular files.
  int fd;
  do {
    fd = open(real.c_str(), access | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) plat::SetLastErrorFromErrno(errno);
  } while (fd < 0 && ShouldRetry());
  if (fd < 0) return false;
  struct stat st;
  int err = fstat(fd, &st) != 0 ? errno : 0;
  // A directory is reported as EISDIR; any other non-regular file is reported as EACCES.
  if (!err && !S_ISREG(st.st_mode)) err = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  if (!err && st.st_size > kMaxSize) err = EFBIG;
  if (err) {
    close(fd);
    plat::SetLastErrorFromErrno(err);
    return false;
  }
  mFd = fd;
  // Only a created file is added to the index, under its real name relative to the folder.
  if (isNew) DiskNameIndex::NoteAdded(folder, std::string_view(real).substr(folder.size()), false);
  // Origin 2 counts back from the end, so an offset of 0 lands on the end of the file.
  if (mode == eFileModeAppend) Seek(0, 2);
  return true;
}

bool FileWin32::Close() {
  if (mFd < 0) return false;
  int r = close(mFd);
  // The descriptor is dropped even when close fails, so a second Close returns false.
  mFd = -1;
  if (r != 0) plat::SetLastErrorFromErrno(errno);
  return r == 0;
}

int32_t FileWin32::Seek(int32_t offset, int origin) {
  if (mFd < 0) return 0;
  // An absolute seek to the cached position skips the system call.
  if (origin == 0 && offset == mPosition) return mPosition;
  int whence = SEEK_SET;
  off_t target = offset;
  if (origin == 1) whence = SEEK_CUR;
  else if (origin == 2) {
    // Back from the end, as every file of the engine seeks.
    whence = SEEK_END;
    // For example, Seek(10, 2) on a 100-byte file targets -10 from the end and returns 90.
    target = -off_t(offset);
  }
  off_t r;
  do {
    r = lseek(mFd, target, whence);
    if (r < 0) plat::SetLastErrorFromErrno(errno);
  } while (r < 0 && ShouldRetry());
  if (r > INT32_MAX) {
    plat::SetLastErrorFromErrno(EFBIG);
    r = -1;
  }
  // A failure stores -1 here; Read and Write then leave the position alone until a later
  // successful seek.
  mPosition = static_cast<int32_t>(r);
  return mPosition;
}

int32_t FileWin32::GetSize() {
  struct stat st;
  if (mFd < 0 || fstat(mFd, &st) != 0) return 0;
  // The size is truncated through 32 bits; sizes are capped at kMaxSize on open.
  return static_cast<int32_t>(static_cast<uint32_t>(st.st_size));
}

int32_t FileWin32::Read(void* buffer, int32_t n) {
  if (mFd < 0 || n <= 0 || !buffer) return 0;
  char* out = static_cast<char*>(buffer);
  int32_t done = 0;
  while (done < n) {
    ssize_t r = read(mFd, out + done, size_t(n - done));
    if (r < 0) {
      plat::SetLastErrorFromErrno(errno);
      // An interrupted or retryable read repeats, while end of file (0) ends the loop with the
      // bytes read so far.
      if (errno == EINTR || ShouldRetry()) continue;
      break;
    }
    if (r == 0) break;
    done += static_cast<int32_t>(r);
  }
  if (mPosition >= 0) mPosition += done;
  return done;
}

int32_t FileWin32::Write(const void* buffer, int32_t n) {
  if (mFd < 0 || n <= 0 || !buffer) return 0;
  // Positions are 32-bit: nothing is written past the largest one.
  if (mPosition >= 0) n = static_cast<int32_t>(std::min<int64_t>(n, kMaxSize - mPosition));
  const char* in = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < n) {
    ssize_t w = write(mFd, in + done, size_t(n - done));
    if (w < 0) {
      if (errno == EINTR) continue;
      plat::SetLastErrorFromErrno(errno);
      break;
    }
    done += static_cast<int32_t>(w);
  }
  if (mPosition >= 0) mPosition += done;
  return done;
}
