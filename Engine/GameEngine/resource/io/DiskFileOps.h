#pragma once
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

// Operations on real Linux paths (folders '/'-terminated) that keep the name
// index (DiskNameIndex) current. Each answers 0 or the errno that stopped it,
// which is also recorded as the thread's last error.
namespace diskops {

// A new content for a file, written beside it under a hidden temporary name
// and renamed over it only once it is complete and flushed, so a failed or
// interrupted write leaves the old file whole. Every whole-file rewrite
// (checksum stamps, copies, archive and preference rewrites) goes through it.
class Replacement {
public:
  Replacement() = default;
  ~Replacement() { Abandon(); }
  Replacement(const Replacement&) = delete;
  Replacement& operator=(const Replacement&) = delete;

  // folder: the real folder; name: the target's real name, or a new one.
  int Begin(const std::string& folder, std::string_view name);
  int Write(const void* data, size_t n);
  // Permission bits to give the file (default: the target's, or the
  // process's default for a new file) and its modification time.
  void SetMode(mode_t mode) {
    mMode = mode & 07777;
    mbHaveMode = true;
  }
  void SetModificationTime(const struct timespec& t);
  // Skips the flush before the rename, for content that is fetched again
  // when lost and checked when read (downloads): a flush of a large file
  // costs more than the whole transfer. A failed or interrupted write still
  // leaves the old file whole; only a system crash soon after the rename
  // can leave the new file short.
  void SetRefetchable() { mbFlush = false; }
  int Commit();
  void Abandon();

private:
  std::string mFolder, mName, mTemp;
  int mFd = -1;
  mode_t mMode = 0;
  bool mbHaveMode = false;
  bool mbHaveTime = false;
  bool mbFlush = true;
  long mTimeSec = 0, mTimeNsec = 0;
};

int ReplaceFile(const std::string& folder, std::string_view name, const void* data, size_t size);
// Copies a file's bytes, permission bits and modification time over (or to)
// folder + name.
int CopyFile(const std::string& sourcePath, const std::string& folder, std::string_view name);
// Moves a file or folder; never replaces an existing target.
int MoveEntry(const std::string& sourcePath, const std::string& folder, std::string_view name);
int DeleteFile(const std::string& path);
// Removes the temporary files a Replacement left in a folder when the
// process was killed before its rename (plat::ListTemporaryFiles), but for
// those of the files named in spared, which other writers own; answers how
// many went.
int RemoveStaleTemporaries(const std::string& folder, const std::vector<std::string>& spared = {});
// Creates folder + name; an existing folder is fine.
int MakeFolder(const std::string& folder, std::string_view name);
// Removes everything inside a folder, keeping the folder. Symbolic links are
// removed, never followed; the folder itself must not be a link.
int DeleteContents(const std::string& folder);

// The real place of a path: absolute, with every link, "." and ".."
// resolved, without a trailing '/'. False when it cannot be found: a missing
// part, or a link that leads nowhere.
bool RealPlace(const std::string& path, std::string& out);
// Whether a real place is a folder's real place or lies below it.
bool PlaceWithin(std::string_view place, std::string_view folderPlace);

// Walks the first `count` components below a real folder, each a folder in
// any case (a link to a folder leads the walk on where it points), making
// the missing ones when `create`. A folder is made only inside a folder
// `mayChange` takes, and the folder reached must be one it takes. The real
// folder reached goes to `out`.
using FolderCheck = std::function<bool(const std::string& folder)>;
bool WalkFolders(std::string folder, const std::vector<std::string>& parts, size_t count, bool create,
                 const FolderCheck& mayChange, std::string& out);

// Splits a real path into its folder ('/'-terminated) and last name.
void SplitPath(const std::string& path, std::string& folder, std::string& name);

} // namespace diskops
