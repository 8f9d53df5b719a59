#pragma once
// Synchronised remote file systems: named collections of files that the
// engine mirrors from the metadata service into the user folder and that
// the file system serves before the game's own data.
//
// Folders below the user directory: "SyncFs/Data/<name>/" holds each file
// system's installed files, "SyncFs/Temp/" downloaded contents named by
// their MD5, "SyncFs/Meta/" each file system's installed manifest
// (<name>.json) and a freshly downloaded one (<name>.updated.json).
//
// A manifest is JSON: {"fsk": text, "objects": [{"name", "url", "md5",
// "content-length"}, ...]}. Refreshes run one at a time: the manifest and
// the changed contents download on a thread-pool worker, and the main
// thread's per-frame step installs them and tells the script's callback.
//
// The service is the trust anchor: manifests come only over verified TLS,
// and contents are checked against their manifest's MD5. Manifest names
// and MD5s become file names, so a manifest whose entries are not single
// path components or lower-case 32-digit MD5s is refused whole.
#include "core/Map.h"
#include "core/String.h"
#include "online/Json.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <vector>

class FileInterface;
class FileSys_Directory;
class HttpRequest;

// What the sync file systems ask of the engine above them; empty members
// answer nothing.
struct SyncFsHooks {
  // The preference "Project Name", or null.
  std::function<const char*()> mGetProjectName;
  // Whether this copy holds its user folder's lock, so what a download
  // left half written in Temp/ or Meta/ is no running copy's; empty: it
  // does not, and nothing is swept.
  std::function<bool()> mOwnsUserFolder;
};
SyncFsHooks& GetSyncFsHooks();

namespace SyncFs {

class FileSystem;
class Manager;

// Why a name from the server or a script is no file name the sync folders
// can hold and find again (the phrases of the shared name checks: empty,
// "." or "..", a '/', '\\', NUL or control character, or a drive such as
// "C:x", which the file layer reads as one); null when it is one. Any other
// ':' is a character like the rest.
const char* WhyNotSafeFileName(const String& name);
inline bool IsSafeFileName(const String& name) { return !WhyNotSafeFileName(name); }
// True for 32 lower-case hexadecimal digits.
bool IsMD5Text(const String& text);

// The order of String's compare (bytes as unsigned, then the shorter
// first), eight bytes at a time.
struct TextLess {
  bool operator()(std::string_view a, std::string_view b) const {
    const size_t n = std::min(a.size(), b.size());
    size_t i = 0;
    for (; i + 8 <= n; i += 8) {
      uint64_t x, y;
      std::memcpy(&x, a.data() + i, 8);
      std::memcpy(&y, b.data() + i, 8);
      if (x == y) continue;
      if constexpr (std::endian::native == std::endian::little) return __builtin_bswap64(x) < __builtin_bswap64(y);
      return x < y;
    }
    for (; i < n; ++i)
      if (a[i] != b[i]) return uint8_t(a[i]) < uint8_t(b[i]);
    return a.size() < b.size();
  }
};

struct FileInfo {
  String mName;
  String mUrl;
  String mMD5;
  int mContentLength = 0;
  FileInfo* mpNext = nullptr; // the next older entry with the same MD5
};

class Manifest {
public:
  Manifest() = default;
  ~Manifest() { Clear(); }
  Manifest(const Manifest&) = delete;
  Manifest& operator=(const Manifest& other);

  // Reads the whole file in 1024-byte blocks; the valid flag.
  bool Parse(FileInterface* file);
  // Opens, parses and closes the file; the valid flag (unchanged when the
  // file does not open).
  bool LoadFromFile(FileSys_Directory* directory, const String& fileName);
  // Deletes the entries and clears the valid flag; "fsk" and the entity
  // tag stay.
  void Clear();
  // Takes ownership; the entry becomes the newest of its MD5.
  void Add(FileInfo* entry);
  FileInfo* FindByMD5(const String& md5) const;
  bool ContainsMD5(const String& md5) const { return FindByMD5(md5) != nullptr; }
  // Both invalid, or both valid with the same entries in the same order
  // ("fsk" and the entity tag aside).
  bool operator==(const Manifest& other) const;
  bool operator!=(const Manifest& other) const { return !(*this == other); }

  bool mbValid = false;
  String mFsk;
  String mETag;
  std::vector<std::unique_ptr<FileInfo>> mEntries; // document order
  // The newest entry of each MD5 in MD5 order (TextLess).
  std::vector<FileInfo*> NewestByMD5() const;

  // The newest entry of each MD5, keyed by the text of its mMD5.
  std::unordered_map<std::string_view, FileInfo*> mByMD5;
};

// The end marker closing a path pattern, beyond the parser's kinds.
inline constexpr int kPatternEnd = 10;

// Builds a manifest from parser events, keeping the path of open objects,
// keys and arrays.
class ManifestParser : public JsonEvent::Handler {
public:
  explicit ManifestParser(Manifest* manifest) : mpManifest(manifest) {}
  void OnEvent(const JsonValue& value) override;
  // Moves the texts it keeps out of the event.
  void TakeEvent(JsonValue& value) override;
  // Feeds the file to a parser; true when it parsed without error and
  // closed everything it opened.
  bool ParseStream(FileInterface* file);

  bool IsKey(std::string_view text, int depth) const;
  void OnRootValue(JsonValue& value, int depth);
  void OnObjectsEntry(JsonValue& value, int depth);
  void PushPath(const JsonValue& value);
  void PopPath();

  std::vector<JsonValue> mPath;
  // Each path pattern's common prefix with mPath (root, then "objects").
  static constexpr int kPatternCount = 2;
  int mMatched[kPatternCount] = {};
  Manifest* mpManifest;
  std::unique_ptr<FileInfo> mpCurrent; // the element being read
};

struct UpdateContext {
  Manifest mManifest;              // the downloaded manifest
  Manifest* mpChosen = &mManifest; // what the install puts in place
};

class FileSystem {
public:
  enum State : int { eNew = 0, eValid = 1, eInvalid = 2 };

  FileSystem(const String& name, Manager* manager);
  ~FileSystem() = default;
  FileSystem(const FileSystem&) = delete;
  FileSystem& operator=(const FileSystem&) = delete;

  bool IsValid() const { return mState == eValid; }
  bool Validate();
  void UnloadResources();
  // The state change that ends validations and installs.
  void SetValid(bool valid);

  // Worker thread: fetches the manifest and the contents it lacks; true
  // when the chosen manifest is ready to install.
  bool DownloadUpdate(UpdateContext& context);
  bool DownloadFiles(HttpRequest& request, Manifest& manifest);
  // Main thread: installs the chosen manifest and keeps its file.
  bool ApplyUpdate(UpdateContext& context);
  bool Install(Manifest& manifest);
  // Both halves on the calling thread.
  bool Refresh();

  int mState = eNew;
  String mName;
  Manager* mpManager;
  Manifest mCurrent;
  FileSys_Directory* mpFolder = nullptr;
  Map<String, String> mInstalled; // file name -> MD5
};

struct Request {
  String mName;
  String mCallback;
};

class DownloadJob {
public:
  // Main thread, under the manager's lock.
  bool Start(const Request& request);
  // The pool's entry; job is the DownloadJob.
  static void Run(void* job);
  // Main thread, once Done is seen.
  bool Finish();

  String mCallback;
  FileSystem* mpFileSystem = nullptr;
  UpdateContext mContext;
  std::atomic<bool> mbDone{false};
  bool mbResult = false;
};

class Manager {
public:
  static Manager& Get();
  ~Manager();

  void Initialize();
  void Clear();
  void Update();
  void QueueRefresh(const String& name, const String& callback);
  void Erase(const String&) {}
  // The named file system, made when new; null when it cannot be made.
  FileSystem* GetFileSystem(const String& name);
  String GetManifestURL(const String& name);
  String GetManifestETag(const String& name);
  void SetManifestETag(const String& name, const String& tag);
  const std::list<String>& GetRequestHeaders();
  static String ComputeFileMD5(FileSys_Directory* directory, const String& name);
  FileSys_Directory* GetDataDirectory() const { return mpData; }
  FileSys_Directory* GetMetaDirectory() const { return mpMeta; }
  FileSys_Directory* GetTempDirectory() const { return mpTemp; }
  bool IsBusy() const { return mbBusy; }

private:
  Manager() = default;

  FileSys_Directory* mpData = nullptr;
  FileSys_Directory* mpMeta = nullptr;
  FileSys_Directory* mpTemp = nullptr;
  Map<String, String> mManifestETags;
  std::map<String, FileSystem*> mFileSystems;
  std::list<String> mRequestHeaders;
  bool mbBusy = false;
  std::vector<Request> mQueue;
  std::recursive_mutex mLock;
  DownloadJob mJob;
};

void UnloadCachedResource(const String& name);
void DeleteFileAndUnload(FileSys_Directory* directory, const String& name);

} // namespace SyncFs
