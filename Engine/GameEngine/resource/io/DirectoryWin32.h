#pragma once
#include "resource/io/DiskNameIndex.h"
#include "resource/io/FileSysDirectory.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The disk folder backend (POSIX underneath; the class keeps the name the
// stored type hashes and the rest of the engine use).
// A folder on disk. Its path is its absolute Linux path in engine form
// ("\opt\game\Data\"); names below it are found in any letter case through
// the shared name index. Activating it makes it the process's working
// directory and the calling thread's current directory.
//
// Install folders may be read-only. A folder marked so sends a write it
// refuses (EACCES, EPERM, EROFS), and any write to a file the overlay
// already holds, to its overlay: the user folder's hidden ".overlay" folder
// followed by this folder's full path. Appending copies the file up first.
// Reads of a marked folder try the overlay first.
//
// Reads follow links, as the mount does. A write, a delete, a move and an
// attribute change reach only a place that lies inside the game's folders
// once every link is resolved: at or below the real place of the folder
// the tree was made on, or of a well-known directory. A link that leads
// inside works as the place it leads to; a change a link would carry
// outside fails as a refused write (EACCES).
class DirectoryWin32 : public FileSys_Directory {
public:
  DirectoryWin32() = default;
  DirectoryWin32(const String& path, bool rescan);
  ~DirectoryWin32() override;

  void SetPath(const String& path) override;
  bool Activate() override;
  void Rescan() override;
  FileSys_Directory* CreateSubdirectory(const String& name) override;
  FileSys_Directory* GetSubdirectory(const String& name) override;
  // Empties the folder on disk. Refused for an empty path, "/", a folder
  // outside the well-known directories or one reached through a link;
  // links inside are removed, never followed.
  void DeleteContents() override;
  bool FileExists(const String& name) override;
  FileInterface* OpenFile(const String& name, int mode) override;
  FileInterface* OpenFileBySymbol(Symbol key, int mode) override;
  bool GetFileInfo(const String& name, FileTimes& out) override;
  bool CopyFile(const String& source, const String& target, FileSys_Directory* targetDirectory) override;
  bool MoveFile(const String& source, const String& target, FileSys_Directory* targetDirectory) override;
  bool DeleteFile(const String& name) override;
  String FindFirstSubdirectory(const String& mask) override;
  String FindNextSubdirectory(const String& mask) override;
  String FindFirstFile(const String& mask) override;
  String FindNextFile(const String& mask) override;
  uint32_t GetFileAccess(const String& name) override;
  bool SetFileAttributes(const String& name, uint32_t mode) override;
  bool ResolveSymbol(FileNameSymbolRecord& record) override;
  void EndSearch() override;

  void SetReadOnlyInstall(bool marked) { mbReadOnlyInstall = marked; }
  bool IsReadOnlyInstall() const { return mbReadOnlyInstall; }
  // The overlay's engine path; empty without a user folder.
  String GetOverlayPath();
  // Replaces a file's whole content: written to a temporary file in the
  // folder (or its overlay) and renamed over the old one when complete.
  bool ReplaceFile(const String& name, const void* data, size_t size);
  // The same for content written piece by piece: a file that only appends
  // (seeks do not move it), whose bytes replace the named file at
  // CommitReplacement. Closing it (CloseFile) without a commit, or after a
  // failed write or commit, leaves the old file as it was.
  virtual FileInterface* OpenReplacement(const String& name);
  virtual bool CommitReplacement(FileInterface* replacement);
  // The same without the flush before the rename (diskops::Replacement::
  // SetRefetchable): for downloads, fetched again when lost.
  FileInterface* OpenRefetchableReplacement(const String& name);
  // Removes the temporary files of replacements a killed run left in this
  // folder (not its subfolders), but for those of the files named in
  // spared; answers how many went.
  int RemoveStaleReplacements(const std::vector<std::string>& spared = {});
  // Why a change to a name this folder holds would land outside the game's
  // folders (kOutsideThroughALink), or null: a delete (the folder the entry
  // is in; a link as the name is itself removed) or a change to the file
  // itself (fileItself: a write in place, attributes), which a link as the
  // name leads to. Null also when the folder does not hold the name.
  const char* WhyNotChange(const String& name, bool fileItself);
  // The same for a copy or move of one of this folder's files to target.
  const char* WhyNotTransferTo(const String& target);

private:
  enum class Target { kFolder, kOverlayHeld, kOverlayNew };
  enum class SearchKind { kFiles, kFolders };

  // A name to read: in the overlay when it holds it, else in the folder.
  // When not found, found.folder is the real folder if that exists. A link
  // that leads nowhere is a missing name, but for entries: the name a
  // write would go through (DiskNameIndex::LookupEntry).
  bool Locate(std::string_view name, DiskNameIndex::Found& found, bool* inOverlay = nullptr, bool entries = false);
  FileInterface* BeginReplacement(const String& name, bool refetchable);
  bool OverlayFolder(std::string& realOut, bool create);
  // Runs op(real folder, real or new name, target) where a write of name
  // goes; op answers 0 or an errno. The errno of the last attempt.
  // inPlace: the op writes into an existing file (which a link as the name
  // leads to) rather than putting a new one in its place.
  template <class Op>
  int WithWriteTarget(const String& name, bool inPlace, Op&& op);
  // A copy or move of source to target in the target folder (this one
  // without one): op(source path, real folder, name) answers 0 or an errno.
  // A move may move folders.
  template <class Op>
  bool Transfer(const char* failure, const String& source, const String& target, FileSys_Directory* targetDirectory,
                bool move, Op&& op);
  bool AnyMatch(const String& pattern);
  String StartSearch(const String& pattern, SearchKind kind);
  String NextMatch(SearchKind kind);
  bool ListMatching(const String& pattern, std::vector<DiskNameIndex::Entry>& out, String& folderPart);

  // A child this folder mounts: it belongs to the same tree.
  DirectoryWin32* NewChild(const String& path);
  // The Linux path of the folder this tree was made on.
  const std::string& TreeTop() const;
  // 0 when a change at a path (a folder an entry is made in or removed
  // from, or a file changed in place) lands inside the game's folders; the
  // refused write's EACCES otherwise, also for a link that leads nowhere.
  int ChangeReach(const std::string& path);

  std::string mLinuxPath;
  std::string mTreeTop; // empty: this folder is the top
  bool mbReadOnlyInstall = false;

  // The running enumeration: a snapshot of the matching names.
  std::mutex mSearchLock;
  std::vector<DiskNameIndex::Entry> mSearchEntries;
  size_t mSearchNext = 0;
  String mSearchFolder; // what subfolder answers start with
  bool mbSearching = false;

  // File names by Symbol, built on the first symbol lookup and then kept.
  std::unordered_map<uint64_t, String> mNameMap;
  bool mbNameMapBuilt = false;
};
