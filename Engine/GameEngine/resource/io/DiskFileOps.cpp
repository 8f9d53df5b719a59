/*
 * Carries out the disk folder's changes on real paths: it resolves links and checks that a place
 * lies inside a folder, walks or creates folder chains, and replaces files through a temporary
 * file renamed over the target. Copy, move, delete, stale-temporary cleanup and folder emptying
 * are built on these. Each successful change is reported to DiskNameIndex so its cached names stay
 * current. Failures answer an errno, which Fail also records as the platform's last error.
 */
#include "resource/io/DiskFileOps.h"

#include "Platform/Files/TemporaryFiles.h"
#include "Platform/LastError/LastError.h"
#include "resource/io/DiskNameIndex.h"
#include "resource/io/DiskPath.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace diskops {
namespace {

// Answers its argument so callers can write "return Fail(e)".
int Fail(int err) {
  plat::SetLastErrorFromErrno(err);
  return err;
}

// Resumes after short writes and retries EINTR; answers 0 or the errno. Example: writing 10 bytes
// where the first write takes 4 advances p by 4 and writes the other 6.
int WriteAll(int fd, const void* data, size_t n) {
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    ssize_t w = write(fd, p, n);
    if (w < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    p += w;
    n -= size_t(w);
  }
  return 0;
}

} // namespace

// realpath resolves every link, "." and ".."; an empty path answers false without calling it.
bool RealPlace(const std::string& path, std::string& out) {
  char* real = path.empty() ? nullptr : realpath(path.c_str(), nullptr);
  if (!real) return false;
  out = real;
  free(real);
  return true;
}

// Trailing slashes of folderPlace are ignored, and a match must end at a '/' or at the end.
// Example: "/opt/game/" against "/opt/game/Data" is true, but against "/opt/gameX" it is false
// because 'X' follows the prefix.
bool PlaceWithin(std::string_view place, std::string_view folderPlace) {
  while (!folderPlace.empty() && folderPlace.back() == '/') folderPlace.remove_suffix(1);
  return place.substr(0, folderPlace.size()) == folderPlace &&
         (place.size() == folderPlace.size() || place[folderPlace.size()] == '/');
}

// Parts are matched in any case through the index. A part that names a file fails. A missing part
// is created only when create is set, it is a plain name and mayChange allows its parent. The
// final folder must also pass mayChange, and out ends in '/'.
bool WalkFolders(std::string folder, const std::vector<std::string>& parts, size_t count, bool create,
                 const FolderCheck& mayChange, std::string& out) {
  for (size_t i = 0; i < count && i < parts.size(); ++i) {
    DiskNameIndex::Found found;
    if (DiskNameIndex::Lookup(folder, parts[i], found)) {
      if (!found.isFolder) return false;
      folder = found.Path() + "/";
    } else {
      if (!create || !IsPlainFileName(parts[i]) || !mayChange(folder) || MakeFolder(folder, parts[i]) != 0)
        return false;
      folder += parts[i] + "/";
    }
  }
  if (!mayChange(folder)) return false;
  out = folder;
  return true;
}

// Example: "/a/b/c.txt" gives "/a/b/" and "c.txt"; a path without '/' gives an empty folder and
// the whole path as name.
void SplitPath(const std::string& path, std::string& folder, std::string& name) {
  size_t cut = path.rfind('/');
  folder = cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
  name = cut == std::string::npos ? path : path.substr(cut + 1);
}

// ----------------------------------------------------------------- Replacement

int Replacement::Begin(const std::string& folder, std::string_view name) {
  // Drops any unfinished temporary from an earlier Begin first.
  Abandon();
  mFolder = folder;
  mName = std::string(name);
  // The temporary lies in the target's own folder, so the rename at Commit stays within one file
  // system; mTemp receives its name.
  mFd = plat::CreateTemporaryFile(mFolder, name, 0666, mTemp);
  return mFd >= 0 ? 0 : Fail(errno);
}

int Replacement::Write(const void* data, size_t n) {
  if (mFd < 0) return Fail(EBADF);
  if (int e = WriteAll(mFd, data, n)) return Fail(e);
  return 0;
}

void Replacement::SetModificationTime(const timespec& t) {
  mbHaveTime = true;
  mTimeSec = t.tv_sec;
  mTimeNsec = t.tv_nsec;
}

// The mode is the one set, else the existing target's permission bits, else the mode the temporary
// was made with. Any failure unlinks the temporary and leaves the target untouched.
int Replacement::Commit() {
  if (mFd < 0) return Fail(EBADF);
  const std::string target = mFolder + mName;
  struct stat st;
  int e = 0;
  if (mbHaveMode) {
    if (fchmod(mFd, mMode) != 0) e = errno;
  } else if (stat(target.c_str(), &st) == 0) {
    if (fchmod(mFd, st.st_mode & 07777) != 0) e = errno;
  }
  if (!e && mbHaveTime) {
    // UTIME_OMIT keeps the access time, so only the modification time is set.
    timespec times[2] = {{0, UTIME_OMIT}, {mTimeSec, mTimeNsec}};
    if (futimens(mFd, times) != 0) e = errno;
  }
  if (!e && mbFlush && fdatasync(mFd) != 0) e = errno;
  // A close error counts only when nothing failed before, so the first errno is kept.
  if (close(mFd) != 0 && !e) e = errno;
  mFd = -1;
  // rename swaps the content in one step: readers see the old file or the new one.
  if (!e && rename((mFolder + mTemp).c_str(), target.c_str()) != 0) e = errno;
  if (e) {
    unlink((mFolder + mTemp).c_str());
    mTemp.clear();
    return Fail(e);
  }
  mTemp.clear();
  DiskNameIndex::NoteAdded(mFolder, mName, false);
  return 0;
}

void Replacement::Abandon() {
  if (mFd >= 0) close(mFd);
  mFd = -1;
  if (!mTemp.empty()) unlink((mFolder + mTemp).c_str());
  mTemp.clear();
}

int ReplaceFile(const std::string& folder, std::string_view name, const void* data, size_t size) {
  Replacement r;
  if (int e = r.Begin(folder, name)) return e;
  if (int e = r.Write(data, size)) return e;
  return r.Commit();
}

int CopyFile(const std::string& sourcePath, const std::string& folder, std::string_view name) {
  // O_NONBLOCK keeps opening a FIFO or device from blocking; fstat then refuses it (EACCES), or a
  // folder (EISDIR).
  int in = open(sourcePath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (in < 0) return Fail(errno);
  struct stat st;
  int e = fstat(in, &st) != 0 ? errno : 0;
  if (!e && !S_ISREG(st.st_mode)) e = S_ISDIR(st.st_mode) ? EISDIR : EACCES;
  if (e) {
    close(in);
    return Fail(e);
  }
  Replacement out;
  e = out.Begin(folder, name);
  constexpr size_t kChunk = 65536;
  std::unique_ptr<char[]> buffer(new char[kChunk]);
  while (!e) {
    ssize_t n = read(in, buffer.get(), kChunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) e = Fail(errno);
    if (n <= 0) break;
    e = out.Write(buffer.get(), size_t(n));
  }
  close(in);
  if (e) return e;
  // The copy keeps the source's mode and modification time, and appears only at Commit.
  out.SetMode(st.st_mode);
  out.SetModificationTime(st.st_mtim);
  return out.Commit();
}

int MoveEntry(const std::string& sourcePath, const std::string& folder, std::string_view name) {
  const std::string target = folder + std::string(name);
  struct stat st;
  if (lstat(sourcePath.c_str(), &st) != 0) return Fail(errno);
  int e = 0;
  // RENAME_NOREPLACE refuses an existing target with EEXIST rather than overwriting it.
  if (renameat2(AT_FDCWD, sourcePath.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    e = errno;
    if (e == EINVAL || e == ENOSYS) { // the file system cannot refuse by itself
      struct stat existing;
      if (lstat(target.c_str(), &existing) == 0) e = EEXIST;
      else e = rename(sourcePath.c_str(), target.c_str()) == 0 ? 0 : errno;
    }
    // The source is unlinked only after the copy has been committed.
    if (e == EXDEV && S_ISREG(st.st_mode)) { // another device: copy, then remove
      e = CopyFile(sourcePath, folder, name);
      if (!e && unlink(sourcePath.c_str()) != 0) e = errno;
    }
  }
  if (e) return Fail(e);
  std::string srcFolder, srcName;
  SplitPath(sourcePath, srcFolder, srcName);
  // The source name goes, its cached subtree is dropped when it was a folder, and the target is
  // added.
  DiskNameIndex::NoteRemoved(srcFolder, srcName);
  if (S_ISDIR(st.st_mode)) DiskNameIndex::ForgetTree(sourcePath + "/");
  DiskNameIndex::NoteAdded(folder, name, S_ISDIR(st.st_mode));
  return 0;
}

int DeleteFile(const std::string& path) {
  if (unlink(path.c_str()) != 0) return Fail(errno);
  std::string folder, name;
  SplitPath(path, folder, name);
  DiskNameIndex::NoteRemoved(folder, name);
  return 0;
}

// Each temporary not matched to a spared name is deleted; failed deletes are skipped and not
// counted.
int RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& spared) {
  int removed = 0;
  for (const std::string& name : plat::ListTemporaryFiles(folder)) {
    const bool others = std::any_of(spared.begin(), spared.end(),
                                    [&](const std::string& of) { return plat::IsTemporaryFileName(name, of); });
    if (!others && DeleteFile(folder + name) == 0) ++removed;
  }
  return removed;
}

int MakeFolder(const std::string& folder, std::string_view name) {
  const std::string path = folder + std::string(name);
  if (mkdir(path.c_str(), 0777) != 0) {
    int e = errno;
    struct stat st;
    // EEXIST is accepted only when a folder already stands there, so repeating the call succeeds.
    if (e != EEXIST || stat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(e);
  }
  DiskNameIndex::NoteAdded(folder, name, true);
  return 0;
}

namespace {
// Removes everything in an open folder; the first error is answered, the
// rest still goes.
int RemoveAllIn(int dirFd) {
  // fdopendir takes over the fd that closedir later closes, so a duplicate keeps dirFd open for
  // fstatat and unlinkat.
  int listFd = dup(dirFd);
  if (listFd < 0) return errno;
  DIR* dir = fdopendir(listFd);
  if (!dir) {
    int e = errno;
    close(listFd);
    return e;
  }
  // Names are gathered first and removed afterwards, so the listing is not read while entries
  // vanish.
  std::vector<std::string> names;
  while (dirent* de = readdir(dir)) {
    std::string_view n(de->d_name);
    if (n != "." && n != "..") names.emplace_back(n);
  }
  closedir(dir);
  int first = 0;
  for (const std::string& n : names) {
    struct stat st;
    // The link itself is examined, so a link to a folder is unlinked, not entered. ENOENT means
    // the entry is already gone.
    if (fstatat(dirFd, n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
      if (!first && errno != ENOENT) first = errno;
      continue;
    }
    int e = 0;
    if (S_ISDIR(st.st_mode)) {
      int sub = openat(dirFd, n.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
      if (sub < 0) e = errno;
      else {
        e = RemoveAllIn(sub);
        close(sub);
      }
      // A folder is removed only once its contents went.
      if (!e && unlinkat(dirFd, n.c_str(), AT_REMOVEDIR) != 0) e = errno;
    } else if (unlinkat(dirFd, n.c_str(), 0) != 0) {
      e = errno;
    }
    if (!first && e) first = e;
  }
  return first;
}
} // namespace

int DeleteContents(const std::string& folder) {
  std::string path = folder;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // O_NOFOLLOW makes a folder path that is itself a link fail.
  int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return Fail(errno);
  int e = RemoveAllIn(fd);
  close(fd);
  // The cached tree is forgotten even after a partial failure.
  DiskNameIndex::ForgetTree(path + "/");
  return e ? Fail(e) : 0;
}

} // namespace diskops
