#pragma once
// Helpers shared by the file-layer tests: console capture, a directory that
// lives in memory, and files on disk.
#include "core/ConsoleHook.h"
#include "resource/io/DiskPath.h"
#include "resource/io/FileSysBase.h"
#include "resource/io/RefusedFiles.h"

#include <csignal>
#include <cstring>
#include <fstream>
#include <linux/capability.h>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace filetest {

// Read-only folders refuse writes even to root once the calling thread
// drops its permission-override capability (capabilities are per thread).
class NoPermissionOverride {
public:
  NoPermissionOverride() {
    if (syscall(SYS_capget, &mHeader, mSaved) != 0) return;
    __user_cap_data_struct reduced[2];
    std::memcpy(reduced, mSaved, sizeof reduced);
    reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE);
    mbChanged = syscall(SYS_capset, &mHeader, reduced) == 0;
  }
  ~NoPermissionOverride() {
    if (mbChanged) syscall(SYS_capset, &mHeader, mSaved);
  }

private:
  __user_cap_header_struct mHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct mSaved[2] = {};
  bool mbChanged = false;
};

// A full disk while alive: no file of the process grows past bytes (the
// soft file-size limit), and a write past it fails instead of ending the
// process (SIGXFSZ ignored). Held() tells whether the limit was set.
class FileSizeLimit {
public:
  explicit FileSizeLimit(rlim_t bytes) : mOldSignal(signal(SIGXFSZ, SIG_IGN)) {
    if (getrlimit(RLIMIT_FSIZE, &mSaved) != 0) return;
    rlimit tiny = mSaved;
    tiny.rlim_cur = bytes;
    mbHeld = setrlimit(RLIMIT_FSIZE, &tiny) == 0;
  }
  ~FileSizeLimit() {
    if (mbHeld) setrlimit(RLIMIT_FSIZE, &mSaved);
    signal(SIGXFSZ, mOldSignal);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;
  bool Held() const { return mbHeld; }

private:
  void (*mOldSignal)(int);
  rlimit mSaved{};
  bool mbHeld = false;
};

// Collects console lines (level, channel, text) while alive. Each capture
// starts as a run does: no file has been named refused yet.
class ConsoleCapture {
public:
  struct Line {
    int level;
    std::string channel;
    std::string text;
  };
  ConsoleCapture() {
    refusedfiles::Forget();
    Current() = this;
    SetConsoleHook(&Hook);
  }
  ~ConsoleCapture() {
    SetConsoleHook(nullptr);
    Current() = nullptr;
  }
  std::vector<Line> Lines() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mLines;
  }
  // Whether some line holds the text (on the channel, when one is given).
  bool Has(const std::string& text, const char* channel = nullptr) {
    for (const Line& l : Lines())
      if (l.text.find(text) != std::string::npos && (!channel || l.channel == channel)) return true;
    return false;
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mMutex);
    mLines.clear();
  }

private:
  static ConsoleCapture*& Current() {
    static ConsoleCapture* sCurrent = nullptr;
    return sCurrent;
  }
  static void Hook(int level, const char* channel, const char* text) {
    if (ConsoleCapture* c = Current()) {
      std::lock_guard<std::mutex> lock(c->mMutex);
      c->mLines.push_back({level, channel ? channel : "", text});
    }
  }
  std::mutex mMutex;
  std::vector<Line> mLines;
};

// A directory held in memory: a set of file names, opened as memory files.
class FakeDirectory : public FileSys_Directory {
public:
  explicit FakeDirectory(const String& path, std::vector<std::string> files = {}) {
    SetPath(path);
    for (auto& f : files) mFiles.insert(f);
  }
  bool Activate() override { return true; }
  FileSys_Directory* CreateSubdirectory(const String&) override { return nullptr; }
  FileSys_Directory* GetSubdirectory(const String& name) override {
    if (!name.empty() && String(name).ToBackslashes().EqualsNoCase(mPath)) return this;
    for (size_t i = 0; i < GetChildCount(); ++i)
      if (FileSys_Directory* d = GetChild(i)->GetSubdirectory(name)) return d;
    return nullptr;
  }
  bool FileExists(const String& name) override {
    if (IsDisabled()) return false;
    for (const auto& f : mFiles)
      if (diskpath::EqualsFolded(f, name.c_str())) return true;
    return false;
  }
  FileInterface* OpenFile(const String& name, int) override {
    if (!FileExists(name)) return nullptr;
    auto* file = new FileMemory();
    file->SetName(mPath + name);
    file->Write(name.c_str(), int32_t(name.size()));
    file->Seek(0, 0);
    return file;
  }
  bool CopyFile(const String&, const String&, FileSys_Directory*) override { return false; }
  bool MoveFile(const String&, const String&, FileSys_Directory*) override { return false; }
  bool DeleteFile(const String&) override { return false; }
  String FindFirstSubdirectory(const String&) override { return String(); }
  String FindNextSubdirectory(const String&) override { return String(); }
  String FindFirstFile(const String& mask) override {
    mSearch.clear();
    if (!IsDisabled())
      for (const auto& f : mFiles)
        if (diskpath::WildcardMatch(f, mask.c_str())) mSearch.push_back(f);
    mNext = 0;
    return FindNextFile(mask);
  }
  String FindNextFile(const String&) override {
    return mNext < mSearch.size() ? String(mSearch[mNext++].c_str()) : String();
  }
  uint32_t GetFileAccess(const String&) override { return 2; }
  bool SetFileAttributes(const String&, uint32_t) override { return false; }

  std::set<std::string> mFiles;

private:
  std::vector<std::string> mSearch;
  size_t mNext = 0;
};

inline void WriteDiskFile(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

inline std::string ReadDiskFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline String Engine(const std::string& linuxPath) { return diskpath::ToEnginePath(linuxPath); }

// A whole file read through the file system; "<none>" when it does not open.
inline std::string ReadThrough(FileSysBase& fileSys, const char* name) {
  FileInterface* f = fileSys.OpenFile(name, eFileModeRead, 0);
  if (!f) return "<none>";
  std::string out(size_t(f->GetSize()), '\0');
  f->Read(out.data(), int32_t(out.size()));
  fileSys.CloseFile(f);
  return out;
}

} // namespace filetest
