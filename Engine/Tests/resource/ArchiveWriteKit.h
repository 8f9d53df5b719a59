#pragma once
// Helpers of the archive writing and building tests: disk folders that can
// be told to fail an open, a read, a write or the final rename, and a file
// system of three such folders ("user", "tool" as the tool directory, "src").
#include "core/PlatformHooks.h"
#include "resource/ArchiveTestKit.h"
#include "resource/io/DirectoryWin32.h"

#include <filesystem>
#include <memory>

namespace archivetest {

// One failure to inject. Reads and writes of the named file stop short at
// byte atByte of it; an open in that mode fails; a commit fails.
struct Fault {
  enum Kind { kNone, kOpen, kRead, kWrite, kCommit };
  static constexpr int kReplacement = -1; // the mode of a replacement's writes

  Kind kind = kNone;
  std::string name; // file name, any case
  int mode = 0;     // eFileModeRead, eFileModeWrite or kReplacement
  int64_t atByte = 0;
  bool hit = false; // the failure happened

  bool Applies(Kind k, const String& file, int fileMode) const {
    return kind == k && mode == fileMode && diskpath::EqualsFolded(name, diskpath::FileNameView(file.c_str()));
  }
};

// A fault as a test table gives it: atByte counts from the start of the
// file, or (when negative) -atByte bytes past the archive's data offset.
struct FaultAt {
  Fault::Kind kind = Fault::kNone;
  const char* name = "";
  int mode = 0;
  int64_t atByte = 0;
  Fault For(int64_t dataOffset) const { return Fault{kind, name, mode, atByte < 0 ? dataOffset - atByte : atByte}; }
};

// Forwards to a file of the folder, failing as the fault says.
class FaultyFile final : public FileInterface {
public:
  FaultyFile(FileInterface* inner, Fault* fault, int mode) : mpInner(inner), mpFault(fault), mMode(mode) {
    SetName(inner->GetName());
    SetFlags(inner->GetFlags());
  }
  ~FaultyFile() override { delete mpInner; }
  FileInterface* Inner() const { return mpInner; }

  bool Open(const String& name, int mode, uint32_t flags) override { return mpInner->Open(name, mode, flags); }
  bool Close() override { return mpInner->Close(); }
  int32_t Seek(int32_t offset, int origin) override { return mpInner->Seek(offset, origin); }
  int32_t GetPosition() override { return mpInner->GetPosition(); }
  int32_t GetSize() override { return mpInner->GetSize(); }
  bool ReadAhead(int32_t offset, int32_t length, int32_t priority) override {
    return mpInner->ReadAhead(offset, length, priority);
  }
  int32_t Read(void* buffer, int32_t n) override { return mpInner->Read(buffer, Allowed(Fault::kRead, n)); }
  int32_t Write(const void* buffer, int32_t n) override { return mpInner->Write(buffer, Allowed(Fault::kWrite, n)); }
  bool ShouldRetry() override { return false; }

private:
  int32_t Allowed(Fault::Kind kind, int32_t n) {
    if (!mpFault->Applies(kind, GetName(), mMode)) return n;
    const int64_t left = mpFault->atByte - mpInner->GetPosition();
    if (left >= n) return n;
    mpFault->hit = true;
    return static_cast<int32_t>(std::max<int64_t>(left, 0));
  }
  FileInterface* mpInner;
  Fault* mpFault;
  int mMode;
};

class FaultyFolder final : public DirectoryWin32 {
public:
  FaultyFolder(const String& path, Fault* fault) : DirectoryWin32(path, true), mpFault(fault) {}

  FileInterface* OpenFile(const String& name, int mode) override {
    mStorageBracketAtOpen = GetStorageInUseCount();
    if (mpFault->Applies(Fault::kOpen, name, mode)) {
      mpFault->hit = true;
      return nullptr;
    }
    return Wrap(DirectoryWin32::OpenFile(name, mode), mode);
  }
  FileInterface* OpenReplacement(const String& name) override {
    return Wrap(DirectoryWin32::OpenReplacement(name), Fault::kReplacement);
  }
  bool CommitReplacement(FileInterface* file) override {
    if (mpFault->kind == Fault::kCommit) {
      mpFault->hit = true;
      return false;
    }
    return DirectoryWin32::CommitReplacement(static_cast<FaultyFile*>(file)->Inner());
  }

  int32_t mStorageBracketAtOpen = -1; // the storage bracket's depth at the last open

private:
  FileInterface* Wrap(FileInterface* inner, int mode) {
    if (!inner) return nullptr;
    auto* file = new FaultyFile(inner, mpFault, mode);
    file->SetOwnerDirectory(this);
    return file;
  }
  Fault* mpFault;
};

// A file system over three disk folders of a fresh temporary folder:
// "user\" and "src\" on the search list, "tool\" on it too and in the tool
// slot. "src\" is the game-data directory.
struct DiskSetup {
  testsupport::TempDir temp;
  FileSysBase fileSys;
  Fault fault;
  std::unique_ptr<FaultyFolder> user, tool, src;

  DiskSetup() {
    for (const char* name : {"user", "tool", "src"}) std::filesystem::create_directory(temp.Path() + "/" + name);
    user = std::make_unique<FaultyFolder>(EnginePath("user/"), &fault);
    tool = std::make_unique<FaultyFolder>(EnginePath("tool/"), &fault);
    src = std::make_unique<FaultyFolder>(EnginePath("src/"), &fault);
    for (FaultyFolder* folder : {user.get(), tool.get(), src.get()}) fileSys.AddSearchDirectory(folder, false);
    fileSys.SetDirectory(FileSysBase::eToolDirectory, tool.get());
    fileSys.SetDirectory(FileSysBase::eGameDataDirectory, src.get());
  }
  std::string Path(const std::string& relative) const { return temp.Path() + "/" + relative; }
  String EnginePath(const std::string& relative) const { return filetest::Engine(Path(relative)); }
  // Writes a file below the temporary folder, making its folders. New
  // folders of "src\" join the tree at src->Rescan().
  void Put(const std::string& relative, const std::string& bytes) {
    std::filesystem::create_directories(std::filesystem::path(Path(relative)).parent_path());
    WriteBytes(Path(relative), bytes);
  }
  std::vector<std::string> List(const std::string& relative) const {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Path(relative))) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
};

// Files packed in this order, as (name, bytes).
using Files = std::vector<std::pair<std::string, std::string>>;

inline std::string HexOf(const std::string& bytes) {
  return testsupport::Hex(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
}

// The python writer's description of an archive of these files, records
// in the engine's order.
inline std::string DescribeSorted(const std::string& out, const Files& files, const std::string& extra = "") {
  std::string json = "{\"out\": " + Quote(out) + ", \"records_sorted\": true" + extra + ", \"files\": [";
  for (size_t i = 0; i < files.size(); ++i)
    json += (i ? ", " : "") + std::string("{\"name\": ") + Quote(files[i].first) + ", \"hex\": \"" +
            HexOf(files[i].second) + "\"}";
  return json + "]}";
}

// The archive's table as (name, offset, size), in table order.
struct Entry {
  std::string name;
  uint32_t offset, size;
  bool operator==(const Entry&) const = default;
};
inline std::vector<Entry> Table(const KZArchive& archive) {
  std::vector<Entry> out;
  for (const KZArchive::FileInfo& f : archive.GetFiles()) out.push_back({f.mpName, f.mOffset, f.mSize});
  return out;
}
inline std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << e.name << "@" << e.offset << "+" << e.size;
}

// A name read whole through the archive's open; "<none>" when it does not open.
inline std::string ReadName(FileSys_Directory& directory, const std::string& name) {
  FileInterface* file = directory.OpenFile(name.c_str(), eFileModeRead);
  if (!file) return "<none>";
  std::string out = ReadAll(file);
  directory.CloseFile(file);
  return out;
}

} // namespace archivetest
